// The composite pass: per-layer uploads, one render pass over the cleared canvas (or from the
// top opaque layer that covers it), one copy into the read-back buffer, and the rows handed to
// the sink.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "compositor_state.hpp"
#include "import.hpp"
#include "shape_reach.hpp"
#include "uniforms.hpp"

namespace pelorin::compositor {
namespace {

using std::to_string;

// One layer ready to draw; holds what its bind group references until the work is submitted.
struct PreparedDraw {
  PipelineKind kind = PipelineKind::Solid;
  std::size_t variant = 0;  // which of its kind's pipelines
  bool hides_below = false;  // opaque over every pixel: nothing drawn under it shows
  // For a bitmap that hides the canvas texel for pixel: the texel on the canvas's top left.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> copy_from;
  std::vector<PlaneTexture> textures;
  std::shared_ptr<const PlaneTexture> kept;  // a texture the bitmap cache holds as well
  wgpu::BindGroup bind_group = nullptr;  // its draw slot's
  wgpu::RenderPipeline shrunk = nullptr;  // drawn by this pipeline of the compositor's instead
  // A blended bitmap or shape drawn only inside these, once in each, instead of once over the canvas.
  std::optional<std::vector<PixelRect>> scissors;
};

using Prepared = std::expected<PreparedDraw, CompositorError>;

CompositorError not_created(std::string_view what) { return CompositorError::gpu(std::string(what) + " not created"); }

std::expected<wgpu::OwnedCommandEncoder, CompositorError> begin_commands(const GpuContext& gpu, std::string_view label) {
  wgpu::CommandEncoderDescriptor desc;
  desc.label = wgpu::view_of(label);
  wgpu::OwnedCommandEncoder encoder(wgpu::api()->device_create_command_encoder(gpu.device.get(), &desc));
  if (!encoder) return std::unexpected(not_created(label));
  return encoder;
}

// Errors of the submitted work itself are caught by the caller's error capture.
std::expected<void, CompositorError> submit_commands(const GpuContext& gpu, const wgpu::OwnedCommandEncoder& encoder) {
  const wgpu::Api& a = *wgpu::api();
  wgpu::CommandBufferDescriptor desc;
  wgpu::OwnedCommandBuffer commands(a.command_encoder_finish(encoder.get(), &desc));
  if (!commands) return std::unexpected(not_created("command buffer"));
  const wgpu::CommandBuffer submitted[] = {commands.get()};
  a.queue_submit(gpu.queue.get(), 1, submitted);
  return {};
}

std::expected<wgpu::OwnedBuffer, CompositorError> uniform_buffer(const GpuContext& gpu, std::string_view label,
                                                                 std::span<const std::uint8_t> block) {
  const wgpu::Api& a = *wgpu::api();
  wgpu::BufferDescriptor desc;
  desc.label = wgpu::view_of(label);
  desc.usage = wgpu::buffer_usage::Uniform | wgpu::buffer_usage::CopyDst;
  desc.size = block.size();
  desc.mapped_at_creation = 1;
  wgpu::OwnedBuffer buffer(a.device_create_buffer(gpu.device.get(), &desc));
  if (!buffer) return std::unexpected(not_created(label));
  void* mapped = a.buffer_get_mapped_range(buffer.get(), 0, block.size());
  if (mapped == nullptr) return std::unexpected(not_created(label));
  std::memcpy(mapped, block.data(), block.size());
  a.buffer_unmap(buffer.get());
  return buffer;
}

std::expected<wgpu::OwnedBindGroup, CompositorError> bind_group(const GpuContext& gpu, std::string_view label,
                                                                const wgpu::OwnedBindGroupLayout& layout,
                                                                std::span<const GroupEntry> items) {
  std::vector<wgpu::BindGroupEntry> entries;
  std::uint32_t binding = 0;
  for (const GroupEntry& item : items) {
    wgpu::BindGroupEntry e;
    e.binding = binding++;
    e.texture_view = item.view;
    e.sampler = item.sampler;
    e.buffer = item.buffer;
    e.offset = 0;
    e.size = wgpu::kWholeSize;
    entries.push_back(e);
  }
  wgpu::BindGroupDescriptor desc;
  desc.label = wgpu::view_of(label);
  desc.layout = layout.get();
  desc.entry_count = entries.size();
  desc.entries = entries.data();
  wgpu::OwnedBindGroup group(wgpu::api()->device_create_bind_group(gpu.device.get(), &desc));
  if (!group) return std::unexpected(not_created(label));
  return group;
}

std::expected<PlaneTexture, CompositorError> texture_with(const GpuContext& gpu, std::string_view label,
                                                          wgpu::TextureFormat format, std::uint32_t width,
                                                          std::uint32_t height, const void* data,
                                                          std::size_t size, std::uint32_t bytes_per_row) {
  auto made = make_plane(gpu, label, format, width, height);
  if (made) fill_plane(gpu, *made, {static_cast<const std::uint8_t*>(data), size}, bytes_per_row, width, height);
  return made;
}

std::string size_text(std::uint64_t w, std::uint64_t h) { return to_string(w) + "x" + to_string(h); }

// The device refuses textures beyond its limit only through its error channel, which
// would leave the canvas showing stale pixels; such sizes are refused up front.
bool fits_texture(const GpuContext& gpu, std::uint32_t w, std::uint32_t h) {
  return w <= gpu.limits.max_texture_dimension_2d && h <= gpu.limits.max_texture_dimension_2d;
}

struct PlaneSpec {
  std::string_view name;  // "y", "u", "v" or "uv"
  std::uint32_t width;    // the whole plane
  std::uint32_t height;
  wgpu::TextureFormat format;
  std::uint32_t texel_bytes;
  PlaneArea area;  // the part uploaded, inside the plane
};

// The bytes of `spec.area` in `plane`, from its first texel to the plane's end, refused when
// the plane is too short for its rows or its stride for a row.
std::expected<std::span<const std::uint8_t>, CompositorError> area_bytes(const PlaneSpec& spec,
                                                                         const core::Plane& plane) {
  const std::string name(spec.name);
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(plane.stride, static_cast<std::uint64_t>(spec.height), &needed))
    return std::unexpected(CompositorError::malformed_frame("plane size overflow"));
  const std::uint64_t n = plane.data.size();
  if (n < needed)
    return std::unexpected(CompositorError::malformed_frame(name + " plane: " + to_string(n) + " bytes < stride " +
                                                            to_string(plane.stride) + " \u00d7 " +
                                                            to_string(spec.height) + " rows"));
  // A stride shorter than a row would make rows overlap: the picture would be garbage.
  const std::uint64_t row = static_cast<std::uint64_t>(spec.width) * spec.texel_bytes;
  if (plane.stride < row)
    return std::unexpected(CompositorError::malformed_frame(name + " plane: stride " + to_string(plane.stride) +
                                                            " < row of " + to_string(row) + " bytes"));
  if (plane.stride > UINT32_MAX)
    return std::unexpected(
        CompositorError::malformed_frame(name + " plane: stride " + to_string(plane.stride) + " is too large"));
  // The area lies inside the plane, whose rows all lie inside the data.
  const PlaneArea& a = spec.area;
  const std::size_t first = static_cast<std::size_t>(a.y * plane.stride + std::uint64_t{a.x} * spec.texel_bytes);
  return std::span<const std::uint8_t>(plane.data).subspan(first);
}

std::expected<PlaneTexture, CompositorError> upload_plane(const GpuContext& gpu, const PlaneSpec& spec,
                                                          const core::Plane& plane) {
  auto bytes = area_bytes(spec, plane);
  if (!bytes) return std::unexpected(bytes.error());
  return texture_with(gpu, spec.name, spec.format, spec.area.width, spec.area.height, bytes->data(), bytes->size(),
                      static_cast<std::uint32_t>(plane.stride));
}

std::expected<std::vector<PlaneTexture>, CompositorError> cpu_planes(const GpuContext& gpu, const core::Frame& frame,
                                                                     const std::vector<core::Plane>& planes,
                                                                     bool& nv12) {
  const std::uint32_t cw = frame.coded_width, ch = frame.coded_height;
  const std::uint32_t hw = cw / 2 + cw % 2, hh = ch / 2 + ch % 2;
  const PlaneArea luma = uploaded_luma(frame), chroma = uploaded_chroma(luma);
  std::vector<PlaneSpec> specs;
  switch (frame.format) {
    case core::PixelFormat::Nv12:
      nv12 = true;
      specs = {{"y", cw, ch, wgpu::TextureFormat::R8Unorm, 1, luma},
               {"uv", hw, hh, wgpu::TextureFormat::RG8Unorm, 2, chroma}};
      break;
    case core::PixelFormat::Yuv420p:
      nv12 = false;
      specs = {{"y", cw, ch, wgpu::TextureFormat::R8Unorm, 1, luma},
               {"u", hw, hh, wgpu::TextureFormat::R8Unorm, 1, chroma},
               {"v", hw, hh, wgpu::TextureFormat::R8Unorm, 1, chroma}};
      break;
    default:
      return std::unexpected(CompositorError::unsupported_frame(
          std::string(core::pixel_format_name(frame.format)) +
          " is not handled by the compositor yet (8-bit NV12 / I420 / RGBA only)"));
  }
  if (planes.size() != specs.size())
    return std::unexpected(CompositorError::malformed_frame(std::string(core::pixel_format_name(frame.format)) +
                                                            " needs " + to_string(specs.size()) + " planes, got " +
                                                            to_string(planes.size())));
  std::vector<PlaneTexture> out;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    auto t = upload_plane(gpu, specs[i], planes[i]);
    if (!t) return std::unexpected(t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

std::expected<std::vector<PlaneTexture>, CompositorError> surface_planes(const Compositor::State& state,
                                                                         const GpuContext& gpu,
                                                                         const core::Frame& frame,
                                                                         const core::GpuSurface& surface,
                                                                         std::optional<std::span<const PlaneArea>> parts) {
  if (surface.kind() != core::GpuSurfaceKind::D3D11Texture2D)
    return std::unexpected(CompositorError::unsupported_frame(
        "GPU surface kind " + std::string(core::gpu_surface_kind_name(surface.kind())) +
        " import is not implemented yet"));
  if (frame.format != core::PixelFormat::Nv12)
    return std::unexpected(CompositorError::unsupported_frame(
        "zero-copy import supports NV12 D3D11 surfaces; got " + std::string(core::pixel_format_name(frame.format))));
  if (!state.importer)
    return std::unexpected(CompositorError::unsupported_frame("D3D12 surface import is unavailable on this device"));
  auto planes = state.importer->import_nv12(gpu, surface.d3d11_surface(), frame.coded_width, frame.coded_height,
                                            uploaded_luma(frame), parts);
  if (!planes) return std::unexpected(planes.error());
  std::vector<PlaneTexture> out;
  out.push_back(std::move(planes->y));
  out.push_back(std::move(planes->uv));
  return out;
}

struct Canvas {
  float w;
  float h;
  std::uint32_t width;
  std::uint32_t height;
};
static_assert(sizeof(shapes::Sdf) == 96);

// The draw slot of the current composite's next draw, holding `block` in its uniform buffer:
// the kept buffer, written only when it held other bytes, or a new one.
std::expected<DrawSlot*, CompositorError> next_slot(Compositor::State& state, const GpuContext& gpu,
                                                    std::string_view label, std::span<const std::uint8_t> block) {
  std::vector<DrawSlot>& set = state.draws.sets[state.draws.set];
  if (state.draws.used == set.size()) set.emplace_back();
  DrawSlot& slot = set[state.draws.used];
  if (!slot.uniforms || slot.block.size() != block.size()) {
    slot = {};
    auto buffer = uniform_buffer(gpu, label, block);
    if (!buffer) return std::unexpected(buffer.error());
    slot.uniforms = std::move(*buffer);
  } else if (!std::ranges::equal(slot.block, block)) {
    wgpu::api()->queue_write_buffer(gpu.queue.get(), slot.uniforms.get(), 0, block.data(), block.size());
  }
  slot.block.assign(block.begin(), block.end());
  ++state.draws.used;
  return &slot;
}

// The tail every draw shares: its uniform block in its slot's buffer, then its bind group of
// `resources` (textures, sampler), that buffer and `after`, both labelled by the draw's kind;
// the slot's bind group when it binds the same.
template <typename Block>
Prepared with_uniforms(PreparedDraw d, Compositor::State& state, const GpuContext& gpu, const Block& block,
                       std::initializer_list<GroupEntry> resources = {},
                       std::initializer_list<GroupEntry> after = {}) {
  static_assert(std::is_trivially_copyable_v<Block>);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, kLayoutCount> kLabels = {{
      {"pelorin.yuv.uniforms", "pelorin.yuv.bg"},
      {"pelorin.rgba.uniforms", "pelorin.rgba.bg"},
      {"pelorin.solid.uniforms", "pelorin.solid.bg"},
      {"pelorin.sdf.uniforms", "pelorin.sdf.bg"},
  }};
  const auto& [uniforms_label, group_label] = kLabels[index_of(d.kind)];
  auto slot = next_slot(state, gpu, uniforms_label,
                        {reinterpret_cast<const std::uint8_t*>(&block), sizeof(Block)});
  if (!slot) return std::unexpected(slot.error());
  DrawSlot& s = **slot;
  std::vector<GroupEntry> entries(resources);
  entries.push_back({.buffer = s.uniforms.get()});
  entries.insert(entries.end(), after);
  if (!s.bind_group || s.layout != index_of(d.kind) || s.entries != entries) {
    s.bind_group.reset();
    auto group = bind_group(gpu, group_label, state.layouts[index_of(d.kind)], entries);
    if (!group) return std::unexpected(group.error());
    s.bind_group = std::move(*group);
    s.layout = index_of(d.kind);
    s.entries = std::move(entries);
  }
  d.bind_group = s.bind_group.get();
  return d;
}

Prepared prepare(Compositor::State& state, const GpuContext& gpu, Canvas canvas, const LayerPlacement& p,
                 const SolidLayer& solid) {
  PreparedDraw d;
  d.kind = PipelineKind::Solid;
  d.hides_below = state.shortcuts && solid.color.a == 255 && full_opacity(p) && covers_canvas(p, canvas.w, canvas.h);
  return with_uniforms(std::move(d), state, gpu, solid_uniform(p, solid.color, canvas.w, canvas.h));
}

Prepared prepare(Compositor::State& state, const GpuContext& gpu, Canvas canvas, const LayerPlacement& p,
                 const SdfShapeLayer& shape) {
  shapes::SdfLayer layer;
  layer.center_x = p.center_x;
  layer.center_y = p.center_y;
  layer.width = p.width;
  layer.height = p.height;
  layer.rotation = p.rotation;
  layer.opacity = p.opacity;
  layer.params = shape.params;
  layer.half_width = shape.half_width;
  layer.half_height = shape.half_height;
  layer.fill = shape.fill;
  layer.stroke = shape.stroke;
  PreparedDraw d;
  d.kind = PipelineKind::Sdf;
  d.variant = state.shortcuts ? sdf_variant(shape.params.kind) : sdf_variant(std::nullopt);
  if (state.shortcuts) d.scissors = shape_scissors(shape, p, canvas.width, canvas.height);
  return with_uniforms(std::move(d), state, gpu, shapes::sdf_uniform(layer, canvas.width, canvas.height));
}

// The sampler of the levels below level 0: at a whole level of detail, the sampler of one
// level reads the same texels at a bilinear sample's cost; otherwise the one that mixes two.
wgpu::Sampler levels_sampler(const Compositor::State& state, std::initializer_list<float> lods) {
  for (const float lod : lods)
    if (!near_whole_level(lod)) return state.sampler_less.get();
  return state.sampler.get();
}

// A plane drawn smaller than its size, and where its levels below its own go.
struct PlaneToReduce {
  const PlaneTexture* base = nullptr;
  wgpu::TextureFormat format = wgpu::TextureFormat::R8Unorm;
  std::uint32_t width = 0, height = 0;
  float lod = 0.0f;  // the level of detail it is drawn at
  ReducedPlane* reduced = nullptr;
  std::uint32_t allocate = 0;  // levels to make room for, when it has no texture yet
  std::size_t plane = 0;       // which of the draw's planes
};

// Makes the levels each plane needs that are not made yet, in one submission ahead of the
// frame's pass, and gives a view of each plane's levels.
std::expected<std::vector<PlaneTexture>, CompositorError> reduce_planes(Compositor::State& state,
                                                                        const GpuContext& gpu,
                                                                        std::span<const PlaneToReduce> planes) {
  auto encoder = begin_commands(gpu, "pelorin.mip.encoder");
  if (!encoder) return std::unexpected(encoder.error());
  for (const PlaneToReduce& plane : planes) {
    const auto format = mipmap_format_index(plane.format);
    if (!format) return std::unexpected(format.error());
    auto pipelines = make_mipmap_pipelines(state, gpu, *format);
    if (!pipelines) return std::unexpected(pipelines.error());
    const std::uint32_t levels = levels_needed(plane.lod, plane.width, plane.height);
    auto made = encode_levels(state.mipmap, gpu, encoder->get(), *plane.base, *format, plane.width, plane.height,
                              levels, plane.allocate, *plane.reduced);
    if (!made) return std::unexpected(made.error());
  }
  if (auto submitted = submit_commands(gpu, *encoder); !submitted) return std::unexpected(submitted.error());
  std::vector<PlaneTexture> views;
  for (const PlaneToReduce& plane : planes) {
    auto view = made_levels(*plane.reduced);
    if (!view) return std::unexpected(view.error());
    views.push_back(std::move(*view));
  }
  return views;
}

// Sampled words of the pixels: cheap to take, it tells most different bitmaps apart before
// the full comparison.
std::uint64_t fingerprint(const std::uint8_t* pixels, std::size_t bytes) {
  constexpr std::size_t kSamples = 1024;
  std::uint64_t h = 0xcbf29ce484222325ull ^ bytes;
  const std::size_t words = bytes / 8;
  const std::size_t step = words > kSamples ? words / kSamples : 1;
  for (std::size_t w = 0; w < words; w += step) {
    std::uint64_t v;
    std::memcpy(&v, pixels + w * 8, 8);
    h = (h ^ v) * 0x100000001b3ull;
  }
  for (std::size_t i = words * 8; i < bytes; ++i) h = (h ^ pixels[i]) * 0x100000001b3ull;
  return h;
}

// Where the canvas's top-left pixel lands in the texels of a layer that shows them one to one
// and covers the canvas, when the canvas-sized block from there lies inside the texture: the
// pixels drawn are then the texels themselves.
std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas_origin_texel(const LayerPlacement& p, TexelArea area,
                                                                           UvRect crop, Canvas canvas) {
  const float x = area.x + crop.u0 * area.width - (p.center_x - 0.5f * p.width);
  const float y = area.y + crop.v0 * area.height - (p.center_y - 0.5f * p.height);
  if (!(x >= 0.0f && y >= 0.0f && x + canvas.w <= area.width && y + canvas.h <= area.height)) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// Of a cache's entries, the one least recently used, `used` being when each was last and `now`
// the current frame or composite; none (end) when every entry is in use now.
template <class Entry>
auto least_recently_used(std::vector<Entry>& entries, std::uint64_t Entry::*used, std::uint64_t now) {
  auto oldest = entries.end();
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if ((*it).*used < now && (oldest == entries.end() || (*it).*used < (*oldest).*used)) oldest = it;
  return oldest;
}

// Lets go of the entry least recently drawn, save those the current frame draws; false when
// there is none such.
bool drop_least_recently_drawn(BitmapTextureCache& cache) {
  const auto oldest = least_recently_used(cache.entries, &BitmapTexture::drawn, cache.frame);
  if (oldest == cache.entries.end()) return false;
  cache.bytes -= static_cast<std::size_t>(oldest->bytes);
  cache.entries.erase(oldest);
  return true;
}

// The premultiplied texture of the first `bytes` bytes of `image`, from the cache when the
// same image, or the same pixels, were uploaded before.
std::expected<KeptTexture, CompositorError> bitmap_texture(Compositor::State& state, const GpuContext& gpu,
                                                           const std::shared_ptr<const core::RgbaImage>& shared,
                                                           std::size_t bytes) {
  const core::RgbaImage& image = *shared;
  BitmapTextureCache& cache = state.bitmaps;
  const auto drawn_now = [&](BitmapTexture& e) {
    e.drawn = cache.frame;
    return e.kept;
  };
  for (BitmapTexture& e : cache.entries)
    if (e.image.lock() == shared) return drawn_now(e);
  const std::uint8_t* pixels = image.pixels.data();
  const std::uint64_t print = fingerprint(pixels, bytes);
  for (BitmapTexture& e : cache.entries) {
    const std::shared_ptr<const core::RgbaImage> held = e.image.lock();
    if (held != nullptr && e.fingerprint == print && held->width == image.width && held->height == image.height &&
        std::memcmp(held->pixels.data(), pixels, bytes) == 0)
      return drawn_now(e);
  }
  const std::vector<std::uint8_t> premultiplied = premultiplied_pixels(image);
  auto texture = texture_with(gpu, "pelorin.rgba.tex", wgpu::TextureFormat::RGBA8Unorm, image.width, image.height,
                              premultiplied.data(), premultiplied.size(), image.width * 4);
  if (!texture) return std::unexpected(texture.error());
  KeptTexture kept{std::make_shared<const PlaneTexture>(std::move(*texture)), every_pixel_opaque(image), {}};
  kept.ink = kept.opaque ? std::vector<TexelRect>{{0, 0, image.width, image.height}} : ink_rects(image);
  const std::uint64_t held = kept_bitmap_bytes(image.width, image.height);
  if (held > kBitmapTextureBytes) return kept;  // a bitmap that would fill the cache alone passes by
  while (cache.entries.size() >= kBitmapTextureLimit || cache.bytes + held > kBitmapTextureBytes)
    if (!drop_least_recently_drawn(cache)) return kept;  // drawn all the same, uploaded again next time
  cache.entries.push_back({shared, print, held, cache.frame, kept});
  cache.bytes += static_cast<std::size_t>(held);
  return kept;
}

Prepared prepare(Compositor::State& state, const GpuContext& gpu, Canvas canvas, const LayerPlacement& p,
                 const BitmapLayer& bitmap) {
  if (bitmap.image == nullptr) return std::unexpected(CompositorError::malformed_frame("bitmap layer has no image"));
  const core::RgbaImage& image = *bitmap.image;
  const std::uint32_t iw = image.width, ih = image.height;
  if (iw == 0 || ih == 0) return std::unexpected(CompositorError::malformed_frame("rgba bitmap is " + size_text(iw, ih)));
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(iw), static_cast<std::uint64_t>(ih), &needed) ||
      __builtin_mul_overflow(needed, std::uint64_t{4}, &needed))
    return std::unexpected(CompositorError::malformed_frame("rgba bitmap size overflow"));
  const std::uint64_t n = image.pixels.size();
  if (n < needed)
    return std::unexpected(CompositorError::malformed_frame("rgba bitmap: " + to_string(n) + " bytes < " +
                                                            to_string(iw) + "\u00d7" + to_string(ih) + "\u00d74"));
  if (!fits_texture(gpu, iw, ih))
    return std::unexpected(CompositorError::malformed_frame("rgba bitmap " + size_text(iw, ih) +
                                                            " exceeds the GPU texture limit " +
                                                            to_string(gpu.limits.max_texture_dimension_2d)));
  PreparedDraw d;
  d.kind = PipelineKind::Rgba;
  auto texture = bitmap_texture(state, gpu, bitmap.image, static_cast<std::size_t>(needed));
  if (!texture) return std::unexpected(texture.error());
  d.kept = std::move(texture->texture);
  const BitmapPlacement block = bitmap_uniform(p, bitmap.uv, float(iw), float(ih), canvas.w, canvas.h);
  const float lod = block.lod.x;
  wgpu::TextureView less = d.kept->view.get();
  wgpu::Sampler less_sampler = state.sampler_less.get();
  const bool filtered = state.mipmaps && minified(lod, iw, ih);
  if (filtered) {
    // The levels stay with the cached texture: a still is reduced once, down as far as its
    // smallest draw so far; a deeper one adds the levels below.
    const PlaneToReduce plane[] = {{.base = d.kept.get(), .format = wgpu::TextureFormat::RGBA8Unorm, .width = iw,
                                    .height = ih, .lod = lod, .reduced = texture->reduced.get(),
                                    .allocate = levels_below(iw, ih)}};
    auto levels = reduce_planes(state, gpu, plane);
    if (!levels) return std::unexpected(levels.error());
    d.textures = std::move(*levels);
    less = d.textures[0].view.get();
    less_sampler = levels_sampler(state, {lod});
  }
  if (state.shortcuts) {
    const bool opaque = texture->opaque && full_opacity(p);
    const TexelArea whole{0.0f, 0.0f, static_cast<float>(iw), static_cast<float>(ih)};
    const bool direct = texels_one_to_one(p, whole, bitmap.uv);
    d.variant = rgba_variant(direct, opaque);
    d.hides_below = opaque && covers_canvas(p, canvas.w, canvas.h);
    if (d.hides_below && direct) d.copy_from = canvas_origin_texel(p, whole, bitmap.uv, canvas);
    // The levels below spread ink further than the bounds of the scissors allow for.
    if (!opaque && !filtered) d.scissors = ink_scissors(texture->ink, iw, ih, p, bitmap.uv, canvas.width, canvas.height);
  }
  if (filtered) {
    auto pipeline = shrunk_pipeline(state, gpu, PipelineKind::Rgba, false, d.variant == rgba_variant(false, true),
                                    levels_read(lod), LevelsRead::Near);
    if (!pipeline) return std::unexpected(pipeline.error());
    d.shrunk = *pipeline;
  }
  const wgpu::TextureView view = d.kept->view.get();
  return with_uniforms(std::move(d), state, gpu, block, {{.view = view}, {.sampler = state.sampler.get()}},
                       {{.view = less}, {.sampler = less_sampler}});
}

// A video frame's coded size, refused when it is empty or no texture can hold it.
std::expected<void, CompositorError> drawable_size(const GpuContext& gpu, const core::Frame& frame) {
  const std::uint32_t cw = frame.coded_width, ch = frame.coded_height;
  if (cw == 0 || ch == 0) return std::unexpected(CompositorError::malformed_frame("coded size is " + size_text(cw, ch)));
  if (!fits_texture(gpu, cw, ch))
    return std::unexpected(CompositorError::malformed_frame("coded size " + size_text(cw, ch) +
                                                            " exceeds the GPU texture limit " +
                                                            to_string(gpu.limits.max_texture_dimension_2d)));
  return {};
}

// A video layer's planes, uploaded or imported; `nv12` tells which chroma layout they have.
// Of an imported surface, `parts` alone when there are any (read_parts).
std::expected<std::vector<PlaneTexture>, CompositorError> video_planes(const Compositor::State& state,
                                                                       const GpuContext& gpu, const core::Frame& frame,
                                                                       bool& nv12,
                                                                       std::optional<std::span<const PlaneArea>> parts) {
  if (auto drawable = drawable_size(gpu, frame); !drawable) return std::unexpected(drawable.error());
  nv12 = true;
  return frame.surface() != nullptr ? surface_planes(state, gpu, frame, *frame.surface(), parts)
                                    : cpu_planes(gpu, frame, *frame.planes(), nv12);
}

// Texels of luma beyond a read rectangle's edge that its pixels may take: the one of a direct
// read, rounded, and the chroma samples a filtered read takes beside its own.
constexpr std::uint32_t kReadMargin = 4;

// The parts of the frame's luma plane that the pixels in `read_only` read, when the frame is
// drawn upright and uncropped, texel for pixel: each rectangle's own texels and a margin.
// None, for the whole plane, when it is drawn otherwise or every pixel is read.
std::optional<std::vector<PlaneArea>> read_parts(const LayerPlacement& p, const core::Frame& frame, UvRect crop,
                                                 std::span<const PixelRect> read_only) {
  if (read_only.empty() || crop != UvRect{} || !video_one_to_one(p, frame, crop)) return std::nullopt;
  const PlaneArea luma = uploaded_luma(frame);
  // Whole numbers, as the draw is texel for pixel: canvas pixel x shows texel x - left.
  const double left = double{p.center_x} - 0.5 * p.width, top = double{p.center_y} - 0.5 * p.height;
  std::vector<PlaneArea> parts;
  for (const PixelRect& r : read_only) {
    const double x0 = std::max(0.0, r.x - left - kReadMargin);
    const double x1 = std::min<double>(luma.width, r.x + static_cast<double>(r.width) - left + kReadMargin);
    const double y0 = std::max(0.0, r.y - top - kReadMargin);
    const double y1 = std::min<double>(luma.height, r.y + static_cast<double>(r.height) - top + kReadMargin);
    if (!(x0 < x1 && y0 < y1)) continue;
    const auto at = [](double v) { return static_cast<std::uint32_t>(v); };
    parts.push_back({luma.x + at(x0), luma.y + at(y0), at(x1) - at(x0), at(y1) - at(y0)});
  }
  return parts;
}

// For a frame drawn smaller than its size, at the levels of detail `lod`: each plane's levels
// below its own (chroma, half as wide, needs one level less than luma), kept after the planes
// in the draw's textures, in `less`; a plane that needs none keeps itself there.
std::expected<void, CompositorError> video_levels(Compositor::State& state, const GpuContext& gpu, PreparedDraw& d,
                                                  const core::Frame& frame, Vec4 lod, bool nv12,
                                                  std::array<wgpu::TextureView, 3>& less) {
  const PlaneArea luma = uploaded_luma(frame), chroma = uploaded_chroma(luma);
  const std::size_t plane_count = d.textures.size();
  std::vector<PlaneToReduce> wanted;
  std::array<ReducedPlane, 3> reduced;
  for (std::size_t i = 0; i < plane_count; ++i) {
    const std::uint32_t pw = i == 0 ? luma.width : chroma.width, ph = i == 0 ? luma.height : chroma.height;
    const float plane_lod = i == 0 ? lod.x : lod.y;
    if (levels_needed(plane_lod, pw, ph) == 0) continue;
    wanted.push_back({.base = &d.textures[i],
                      .format = i == 0 || !nv12 ? wgpu::TextureFormat::R8Unorm : wgpu::TextureFormat::RG8Unorm,
                      .width = pw, .height = ph, .lod = plane_lod, .reduced = &reduced[i], .allocate = 0,
                      .plane = i});
  }
  auto levels = reduce_planes(state, gpu, wanted);
  if (!levels) return std::unexpected(levels.error());
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    less[wanted[k].plane] = (*levels)[k].view.get();
    d.textures.push_back(std::move((*levels)[k]));
  }
  return {};
}

// A w x h RGBA texture for one video layer of the composite begun last: a kept one of that
// size that no other layer of it holds, else a new one, kept in place of those least recently
// filled as the cache's bounds require; one that cannot be kept is the draw's alone.
std::expected<PlaneTexture, CompositorError> video_texture(Compositor::State& state, const GpuContext& gpu,
                                                           std::uint32_t w, std::uint32_t h) {
  VideoTextureCache& cache = state.video_textures;
  for (VideoTexture& kept : cache.entries) {
    if (kept.filled != cache.composites && kept.width == w && kept.height == h) {
      kept.filled = cache.composites;
      return share(kept.plane);
    }
  }
  auto made = make_plane(gpu, "pelorin.video.rgba", wgpu::TextureFormat::RGBA8Unorm, w, h);
  if (!made) return made;
  const std::uint64_t bytes = std::uint64_t{w} * h * 4;
  if (bytes > kVideoTextureBytes) return made;
  const auto held = [&] {
    std::uint64_t sum = bytes;
    for (const VideoTexture& kept : cache.entries) sum += std::uint64_t{kept.width} * kept.height * 4;
    return sum;
  };
  while (cache.entries.size() >= kVideoTextureLimit || held() > kVideoTextureBytes) {
    const auto oldest = least_recently_used(cache.entries, &VideoTexture::filled, cache.composites);
    if (oldest == cache.entries.end()) return made;
    cache.entries.erase(oldest);
  }
  cache.entries.push_back({share(*made), w, h, cache.composites});
  return made;
}

// A video frame of RGBA samples (pictures coded as RGB or palette indices), opaque: drawn as
// an opaque bitmap is, placed, turned and cropped as video is, each pixel its own colour.
Prepared prepare_rgba_video(Compositor::State& state, const GpuContext& gpu, Canvas canvas, const LayerPlacement& p,
                            const VideoLayer& video) {
  const core::Frame& frame = *video.frame;
  const std::vector<core::Plane>* planes = frame.planes();
  if (planes == nullptr)
    return std::unexpected(CompositorError::unsupported_frame("zero-copy import supports NV12 D3D11 surfaces; got " +
                                                              std::string(core::pixel_format_name(frame.format))));
  if (auto drawable = drawable_size(gpu, frame); !drawable) return std::unexpected(drawable.error());
  if (planes->size() != 1)
    return std::unexpected(CompositorError::malformed_frame("Rgba8 needs 1 plane, got " + to_string(planes->size())));
  const PlaneArea area = uploaded_luma(frame);
  const PlaneSpec spec{"rgba", frame.coded_width, frame.coded_height, wgpu::TextureFormat::RGBA8Unorm, 4, area};
  auto bytes = area_bytes(spec, (*planes)[0]);
  if (!bytes) return std::unexpected(bytes.error());
  auto texture = video_texture(state, gpu, area.width, area.height);
  if (!texture) return std::unexpected(texture.error());
  fill_plane(gpu, *texture, *bytes, (*planes)[0].stride, area.width, area.height);
  PreparedDraw d;
  d.kind = PipelineKind::Rgba;
  d.textures.push_back(std::move(*texture));
  const VideoPlacement placed = video_uniform(p, frame, video.crop, false, canvas.w, canvas.h);
  const BitmapPlacement block{placed.linear, placed.trans_opacity, placed.uv_rect, Vec4{placed.lod.x}};
  const float lod = block.lod.x;
  const bool opaque = full_opacity(p);
  if (state.shortcuts) {
    d.variant = rgba_variant(video_one_to_one(p, frame, video.crop), opaque);
    d.hides_below = opaque && covers_canvas(p, canvas.w, canvas.h);
  }
  const wgpu::TextureView view = d.textures[0].view.get();
  wgpu::TextureView less = view;
  wgpu::Sampler less_sampler = state.sampler_less.get();
  if (state.mipmaps && minified(lod, area.width, area.height)) {
    ReducedPlane reduced;
    const PlaneToReduce plane[] = {{.base = &d.textures[0], .format = wgpu::TextureFormat::RGBA8Unorm,
                                    .width = area.width, .height = area.height, .lod = lod, .reduced = &reduced,
                                    .allocate = 0}};
    auto levels = reduce_planes(state, gpu, plane);
    if (!levels) return std::unexpected(levels.error());
    less = (*levels)[0].view.get();
    d.textures.push_back(std::move((*levels)[0]));
    less_sampler = levels_sampler(state, {lod});
    auto pipeline = shrunk_pipeline(state, gpu, PipelineKind::Rgba, false, d.variant == rgba_variant(false, true),
                                    levels_read(lod), LevelsRead::Near);
    if (!pipeline) return std::unexpected(pipeline.error());
    d.shrunk = *pipeline;
  }
  return with_uniforms(std::move(d), state, gpu, block, {{.view = view}, {.sampler = state.sampler.get()}},
                       {{.view = less}, {.sampler = less_sampler}});
}

// Only the pixels in `read_only` are read, when there are any.
Prepared prepare(Compositor::State& state, const GpuContext& gpu, Canvas canvas, const LayerPlacement& p,
                 const VideoLayer& video, std::span<const PixelRect> read_only) {
  if (video.frame == nullptr) return std::unexpected(CompositorError::malformed_frame("video layer has no frame"));
  const core::Frame& frame = *video.frame;
  if (frame.format == core::PixelFormat::Rgba8) return prepare_rgba_video(state, gpu, canvas, p, video);
  PreparedDraw d;
  d.kind = PipelineKind::Yuv;
  bool nv12 = true;
  const std::optional<std::vector<PlaneArea>> parts =
      state.shortcuts ? read_parts(p, frame, video.crop, read_only) : std::nullopt;
  auto planes = video_planes(state, gpu, frame, nv12, parts);
  if (!planes) return std::unexpected(planes.error());
  d.textures = std::move(*planes);
  const VideoPlacement block = video_uniform(p, frame, video.crop, nv12, canvas.w, canvas.h);
  d.variant = state.shortcuts ? yuv_variant(nv12, video_one_to_one(p, frame, video.crop), full_opacity(p))
                              : yuv_variant(nv12, false, false);
  d.hides_below = state.shortcuts && full_opacity(p) && covers_canvas(p, canvas.w, canvas.h);
  std::array<wgpu::TextureView, 3> less{};
  for (std::size_t i = 0; i < d.textures.size(); ++i) less[i] = d.textures[i].view.get();
  wgpu::Sampler less_sampler = state.sampler_less.get();
  const PlaneArea luma = uploaded_luma(frame);
  if (state.mipmaps && minified(block.lod.x, luma.width, luma.height)) {
    auto pipeline = shrunk_pipeline(state, gpu, PipelineKind::Yuv, nv12, d.variant == yuv_variant(nv12, false, true),
                                    levels_read(block.lod.x), levels_read(block.lod.y));
    if (!pipeline) return std::unexpected(pipeline.error());
    d.shrunk = *pipeline;
    less_sampler = levels_sampler(state, {block.lod.x, block.lod.y});
    if (auto made = video_levels(state, gpu, d, frame, block.lod, nv12, less); !made)
      return std::unexpected(made.error());
  }
  const wgpu::TextureView y = d.textures[0].view.get();
  const wgpu::TextureView u = d.textures[1].view.get();
  const wgpu::TextureView v = nv12 ? u : d.textures[2].view.get();
  if (nv12) less[2] = less[1];
  return with_uniforms(std::move(d), state, gpu, block,
                       {{.view = y}, {.view = u}, {.view = v}, {.sampler = state.sampler.get()}},
                       {{.view = less[0]}, {.view = less[1]}, {.view = less[2]}, {.sampler = less_sampler}});
}

std::expected<std::shared_ptr<CanvasTarget>, CompositorError> make_target(const GpuContext& gpu, std::uint32_t width,
                                                                          std::uint32_t height,
                                                                          std::uint64_t padded_row) {
  const wgpu::Api& a = *wgpu::api();
  auto made = std::make_shared<CanvasTarget>();
  CanvasTarget& t = *made;
  t.width = width;
  t.height = height;
  t.padded_row_bytes = static_cast<std::uint32_t>(padded_row);
  wgpu::TextureDescriptor tex;
  tex.label = wgpu::view_of("pelorin.canvas");
  tex.usage = wgpu::texture_usage::RenderAttachment | wgpu::texture_usage::CopySrc | wgpu::texture_usage::CopyDst;
  tex.dimension = wgpu::TextureDimension::D2;
  tex.size = {width, height, 1};
  tex.format = wgpu::TextureFormat::RGBA8Unorm;
  t.texture = wgpu::OwnedTexture(a.device_create_texture(gpu.device.get(), &tex));
  if (!t.texture) return std::unexpected(not_created("pelorin.canvas"));
  t.view = wgpu::OwnedTextureView(a.texture_create_view(t.texture.get(), nullptr));
  if (!t.view) return std::unexpected(not_created("pelorin.canvas view"));
  wgpu::BufferDescriptor buf;
  buf.label = wgpu::view_of("pelorin.readback");
  buf.usage = wgpu::buffer_usage::MapRead | wgpu::buffer_usage::CopyDst;
  buf.size = padded_row * height;
  buf.mapped_at_creation = 0;
  for (ReadBack& r : t.read_backs) {
    r.buffer = wgpu::OwnedBuffer(a.device_create_buffer(gpu.device.get(), &buf));
    if (!r.buffer) return std::unexpected(not_created("pelorin.readback"));
  }
  return made;
}

struct MapResult {
  bool done = false;
  wgpu::MapAsyncStatus status{};
};

void on_mapped(wgpu::MapAsyncStatus status, wgpu::StringView, void* out, void*) {
  auto r = CallbackSlot<MapResult>::take(out);
  r->done = true;
  r->status = status;
}

// Holds a buffer mapped for reading and unmaps it when it goes; the buffer outlives it.
using BufferMapping = wgpu::Owned<wgpu::Buffer, &wgpu::Api::buffer_unmap>;

}  // namespace

std::span<std::uint8_t> ImageSink::prepare_rgba(std::uint32_t width, std::uint32_t height) {
  image = core::new_rgba_image(width, height);
  return image->pixels;
}

// A frame's picture stays on the canvas until its copy into its read-back buffer is
// submitted: by map_composite, or before the next frame's pass when that comes first.
// Only that copy waits for the GPU, so the pass renders while the caller works.
struct PendingComposite::State {
  const GpuContext* gpu = nullptr;
  std::shared_ptr<CanvasTarget> target;
  std::size_t read_back = 0;
  bool copied = false;    // the copy is submitted and the map requested
  bool failed = false;    // the picture was lost with a rejected submission
  bool waited = false;    // the map request has completed, mapped or not
  bool released = false;  // the buffer is handed back
  wgpu::Future mapped{};
  CallbackSlot<MapResult> slot;
  BufferMapping mapping;  // while the picture is read where it lies

  wgpu::Buffer buffer() const { return target->read_backs[read_back].buffer.get(); }
  // The next pass may draw over the canvas: this picture is copied aside, or lost.
  void leave_canvas() {
    if (target->on_canvas == this) target->on_canvas = nullptr;
  }
  std::uint64_t buffer_size() const { return std::uint64_t{target->padded_row_bytes} * target->height; }

  // The rectangles the caller reads, each where it lies in the whole picture; none: all.
  std::vector<PixelRect> read_only;

  void encode_copy(wgpu::CommandEncoder encoder) const {
    const auto copy = [&](const PixelRect& r) {
      if (r.width == 0 || r.height == 0) return;
      wgpu::TexelCopyTextureInfo src;
      src.texture = target->texture.get();
      src.origin = {r.x, r.y, 0};
      wgpu::TexelCopyBufferInfo dst;
      dst.buffer = buffer();
      dst.layout.offset = std::uint64_t{r.y} * target->padded_row_bytes + std::uint64_t{r.x} * 4;
      dst.layout.bytes_per_row = target->padded_row_bytes;
      dst.layout.rows_per_image = r.height;
      const wgpu::Extent3D extent{r.width, r.height, 1};
      wgpu::api()->command_encoder_copy_texture_to_buffer(encoder, &src, &dst, &extent);
    };
    if (read_only.empty()) copy({0, 0, target->width, target->height});
    for (const PixelRect& r : read_only) copy(r);
  }
  // Submits the copy on its own, so that reading the picture back waits for nothing submitted
  // after it, and asks for the mapping; once. A copy that fails loses the picture.
  std::expected<void, CompositorError> copy_aside() {
    if (copied) return {};
    const auto lost = [&](CompositorError error) -> std::unexpected<CompositorError> {
      copied = true;
      failed = true;
      leave_canvas();
      return std::unexpected(std::move(error));
    };
    ErrorCapture capture(*gpu);
    auto encoder = begin_commands(*gpu, "pelorin.readback.encoder");
    if (!encoder) return lost(encoder.error());
    encode_copy(encoder->get());
    if (auto submitted = submit_commands(*gpu, *encoder); !submitted) return lost(submitted.error());
    if (auto error = capture.finish()) return lost(CompositorError::gpu(*error));
    request_map();
    return {};
  }
  // After the copy is submitted.
  void request_map() {
    copied = true;
    leave_canvas();
    wgpu::CallbackInfo<wgpu::BufferMapFn> cb;
    cb.mode = wgpu::CallbackMode::WaitAnyOnly;
    cb.callback = on_mapped;
    cb.userdata1 = slot.userdata();
    mapped = wgpu::api()->buffer_map_async(buffer(), wgpu::kMapRead, 0, buffer_size(), cb);
  }
  // Waits for the read-back, once; `mapping` holds the buffer when it is mapped.
  void wait() {
    if (waited || !copied || failed) return;
    waited = true;
    if (wait_future(*gpu, mapped) && slot.result->done && slot.result->status == wgpu::MapAsyncStatus::Success)
      mapping = BufferMapping(buffer());
  }
  // Hands the buffer back, unmapped, once.
  void release() {
    if (released) return;
    released = true;
    leave_canvas();
    mapping.reset();
    target->read_backs[read_back].pending = false;
  }
  ~State() {
    // A requested map completes before the buffer is handed back, so that it can be unmapped.
    wait();
    release();
  }
};

PendingComposite::PendingComposite(std::unique_ptr<State> state) : state_(std::move(state)) {}
PendingComposite::PendingComposite(PendingComposite&&) noexcept = default;
PendingComposite& PendingComposite::operator=(PendingComposite&&) noexcept = default;
PendingComposite::~PendingComposite() = default;

namespace {

std::expected<std::vector<PreparedDraw>, CompositorError> prepare_draws(Compositor::State& state,
                                                                        const GpuContext& gpu, Canvas size,
                                                                        std::span<const CompositorLayer> layers,
                                                                        std::span<const PixelRect> read_only) {
  state.draws.set = 1 - state.draws.set;
  state.draws.used = 0;
  std::vector<PreparedDraw> draws;
  draws.reserve(layers.size());
  for (const CompositorLayer& layer : layers) {
    Prepared d = std::visit(
        [&](const auto& body) {
          if constexpr (std::is_same_v<std::decay_t<decltype(body)>, VideoLayer>)
            return prepare(state, gpu, size, layer.placement, body, read_only);
          else
            return prepare(state, gpu, size, layer.placement, body);
        },
        layer.body);
    if (!d) return std::unexpected(d.error());
    draws.push_back(std::move(*d));
  }
  // Slots past this composite's draws would keep what they bind alive for nothing.
  state.draws.sets[state.draws.set].resize(state.draws.used);
  return draws;
}

// The cached target, made anew for another canvas size.
std::expected<std::shared_ptr<CanvasTarget>, CompositorError> target_of_size(Compositor::State& state,
                                                                             const GpuContext& gpu, Canvas size,
                                                                             std::uint64_t padded_row) {
  if (!state.target || state.target->width != size.width || state.target->height != size.height) {
    state.target.reset();
    auto target = make_target(gpu, size.width, size.height, padded_row);
    if (!target) return std::unexpected(target.error());
    state.target = std::move(*target);
  }
  return state.target;
}

// Two read-back buffers, so that one frame's picture can be read while the next one renders;
// a third frame in flight would find both taken.
std::expected<std::size_t, CompositorError> free_read_back(const CanvasTarget& target) {
  std::size_t turn = target.next_read_back;
  if (target.read_backs[turn].pending) turn = (turn + 1) % target.read_backs.size();
  if (target.read_backs[turn].pending)
    return std::unexpected(CompositorError::gpu("both read-back buffers are in use"));
  return turn;
}

// The top layer that hides everything under it leaves the clear and the layers below unseen:
// the pass starts from it over whatever the canvas held, copied there when it is a bitmap
// that lies texel for pixel. The first draw the pass makes, and whether it loads the canvas.
std::pair<std::size_t, bool> encode_hidden_start(wgpu::CommandEncoder encoder, const CanvasTarget& target,
                                                 const std::vector<PreparedDraw>& draws) {
  std::size_t first = draws.size();
  while (first > 0 && !draws[first - 1].hides_below) --first;
  const bool hidden = first > 0;
  if (hidden) --first;
  if (hidden && draws[first].copy_from) {
    wgpu::TexelCopyTextureInfo src;
    src.texture = draws[first].kept->texture.get();
    src.origin = {draws[first].copy_from->first, draws[first].copy_from->second, 0};
    wgpu::TexelCopyTextureInfo dst;
    dst.texture = target.texture.get();
    const wgpu::Extent3D extent{target.width, target.height, 1};
    wgpu::api()->command_encoder_copy_texture_to_texture(encoder, &src, &dst, &extent);
    ++first;
  }
  return {first, hidden};
}

std::expected<void, CompositorError> encode_pass(const Compositor::State& state, wgpu::CommandEncoder encoder,
                                                 const CanvasSpec& canvas, const CanvasTarget& target,
                                                 std::vector<PreparedDraw>& draws,
                                                 std::span<const PixelRect> read_only) {
  const wgpu::Api& a = *wgpu::api();
  const auto [first, hidden] = encode_hidden_start(encoder, target, draws);
  // The hiding layer, drawn unblended, gives the same bytes in every pixel it is held to.
  if (hidden && !read_only.empty() && first < draws.size() && draws[first].hides_below && !draws[first].scissors)
    draws[first].scissors.emplace(read_only.begin(), read_only.end());
  wgpu::RenderPassColorAttachment attachment;
  attachment.view = target.view.get();
  attachment.load = hidden ? wgpu::LoadOp::Load : wgpu::LoadOp::Clear;
  attachment.store = wgpu::StoreOp::Store;
  attachment.clear_value = {canvas.background.r / 255.0, canvas.background.g / 255.0,
                            canvas.background.b / 255.0, canvas.background.a / 255.0};
  wgpu::RenderPassDescriptor pass_desc;
  pass_desc.label = wgpu::view_of("pelorin.pass");
  pass_desc.color_attachment_count = 1;
  pass_desc.color_attachments = &attachment;
  wgpu::OwnedRenderPass pass(a.command_encoder_begin_render_pass(encoder, &pass_desc));
  if (!pass) return std::unexpected(not_created("pelorin.pass"));
  bool scissored = false;  // the pass's scissor is narrower than the canvas
  for (std::size_t i = first; i < draws.size(); ++i) {
    const PreparedDraw& d = draws[i];
    a.render_pass_set_pipeline(pass.get(),
                               d.shrunk != nullptr ? d.shrunk : state.pipelines[pipeline_slot(d.kind, d.variant)].get());
    a.render_pass_set_bind_group(pass.get(), 0, d.bind_group, 0, nullptr);
    if (d.scissors) {
      // The same quad each time: the scissor only leaves out pixels, so those drawn are the
      // very ones one draw gives; the rectangles are disjoint, so none is blended twice.
      for (const PixelRect& r : *d.scissors) {
        a.render_pass_set_scissor_rect(pass.get(), r.x, r.y, r.width, r.height);
        a.render_pass_draw(pass.get(), 6, 1, 0, 0);
      }
      scissored = true;
      continue;
    }
    if (scissored) a.render_pass_set_scissor_rect(pass.get(), 0, 0, target.width, target.height);
    scissored = false;
    a.render_pass_draw(pass.get(), 6, 1, 0, 0);
  }
  a.render_pass_end(pass.get());
  return {};
}

// The submitted frame: it holds read-back buffer `turn` and its picture is on the canvas.
PendingComposite pending_on_canvas(const GpuContext& gpu, const std::shared_ptr<CanvasTarget>& target,
                                   std::size_t turn, std::span<const PixelRect> read_only) {
  auto pending = std::make_unique<PendingComposite::State>();
  pending->gpu = &gpu;
  pending->target = target;
  pending->read_back = turn;
  pending->read_only.assign(read_only.begin(), read_only.end());
  target->read_backs[turn].pending = true;
  target->next_read_back = (turn + 1) % target->read_backs.size();
  target->on_canvas = pending.get();
  return PendingComposite(std::move(pending));
}

}  // namespace

std::expected<PendingComposite, CompositorError> submit_composite(Compositor& compositor, const GpuContext& gpu,
                                                                  const CanvasSpec& canvas,
                                                                  std::span<const CompositorLayer> layers,
                                                                  std::span<const PixelRect> read_only) {
  const std::uint32_t width = canvas.width, height = canvas.height;
  if (width == 0 || height == 0) return std::unexpected(CompositorError::invalid_canvas(width, height));
  // Beyond the device's limits the canvas texture would be invalid and read back nothing.
  const std::uint64_t padded_row = padded_row_bytes(width);
  if (!fits_texture(gpu, width, height) || padded_row * height > gpu.limits.max_buffer_size)
    return std::unexpected(CompositorError::invalid_canvas(width, height));
  for (const PixelRect& r : read_only) {
    if (r.x > width || r.width > width - r.x || r.y > height || r.height > height - r.y)
      return std::unexpected(CompositorError::gpu("a rectangle read lies outside the canvas"));
  }

  Compositor::State& state = state_of(compositor);
  ErrorCapture capture(gpu);
  const Canvas size{static_cast<float>(width), static_cast<float>(height), width, height};
  begin_bitmap_frame(state.bitmaps);
  ++state.video_textures.composites;
  auto draws = prepare_draws(state, gpu, size, layers, read_only);
  if (!draws) return std::unexpected(draws.error());
  auto target = target_of_size(state, gpu, size, padded_row);
  if (!target) return std::unexpected(target.error());
  auto turn = free_read_back(**target);
  if (!turn) return std::unexpected(turn.error());

  // The previous frame's picture leaves the canvas before this pass draws over it.
  if (PendingComposite::State* previous = (*target)->on_canvas) {
    if (auto copied = previous->copy_aside(); !copied) {
      state.target.reset();
      return std::unexpected(copied.error());
    }
  }

  auto began = begin_commands(gpu, "pelorin.encoder");
  if (!began) return std::unexpected(began.error());
  const wgpu::OwnedCommandEncoder encoder = std::move(*began);
  if (auto encoded = encode_pass(state, encoder.get(), canvas, **target, *draws, read_only); !encoded)
    return std::unexpected(encoded.error());
  if (auto submitted = submit_commands(gpu, encoder); !submitted) return std::unexpected(submitted.error());

  // Anything the device rejected this frame means the canvas does not show the layers.
  if (auto error = capture.finish()) {
    state.target.reset();
    state.bitmaps = {};
    state.video_textures.entries.clear();
    state.draws = {};
    return std::unexpected(CompositorError::gpu(*error));
  }
  return pending_on_canvas(gpu, *target, *turn, read_only);
}

std::expected<core::RgbaRows, CompositorError> map_composite(Compositor& compositor, PendingComposite& frame) {
  Compositor::State& state = state_of(compositor);
  PendingComposite::State* pending = frame.state_.get();
  if (pending == nullptr || pending->released || pending->waited)
    return std::unexpected(CompositorError::gpu("the frame was finished before"));
  // A failure gives the buffer back at once and drops a target whose picture may be lost.
  const auto fail = [&](CompositorError error) -> std::unexpected<CompositorError> {
    pending->release();
    if (state.target == pending->target) state.target.reset();
    return std::unexpected(std::move(error));
  };
  if (auto copied = pending->copy_aside(); !copied) return fail(copied.error());
  pending->wait();
  if (!pending->mapping) return fail(CompositorError::buffer_map());
  const std::uint64_t size = pending->buffer_size();
  const auto* bytes =
      static_cast<const std::uint8_t*>(wgpu::api()->buffer_get_const_mapped_range(pending->buffer(), 0, size));
  if (bytes == nullptr) return fail(CompositorError::buffer_map());
  const CanvasTarget& target = *pending->target;
  return core::RgbaRows{{bytes, static_cast<std::size_t>(size)}, target.padded_row_bytes, target.width, target.height};
}

std::expected<void, CompositorError> finish_composite(Compositor& compositor, PendingComposite& frame,
                                                      FrameSink& sink) {
  auto rows = map_composite(compositor, frame);
  if (!rows) return std::unexpected(rows.error());
  PendingComposite::State& pending = *frame.state_;
  const std::uint32_t width = rows->width, height = rows->height;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::span<std::uint8_t> out = sink.prepare_rgba(width, height);
  if (out.size() < row * height) {
    pending.release();
    return std::unexpected(CompositorError::gpu("frame sink gave " + to_string(out.size()) + " bytes, " +
                                                to_string(row * height) + " needed"));
  }
  if (row == rows->stride) {
    std::memcpy(out.data(), rows->bytes.data(), row * height);
  } else {
    for (std::uint32_t y = 0; y < height; ++y)
      std::memcpy(out.data() + y * row, rows->bytes.data() + y * rows->stride, row);
  }
  pending.release();
  return {};
}

std::expected<void, CompositorError> composite(Compositor& compositor, const GpuContext& gpu,
                                               const CanvasSpec& canvas, std::span<const CompositorLayer> layers,
                                               FrameSink& sink) {
  auto pending = submit_composite(compositor, gpu, canvas, layers);
  if (!pending) return std::unexpected(pending.error());
  return finish_composite(compositor, *pending, sink);
}

void begin_bitmap_frame(BitmapTextureCache& cache) {
  ++cache.frame;
  std::erase_if(cache.entries, [&](const BitmapTexture& e) {
    if (!e.image.expired()) return false;
    cache.bytes -= static_cast<std::size_t>(e.bytes);
    return true;
  });
}

std::uint64_t kept_bitmap_bytes(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t image = std::uint64_t{width} * height * 4;
  std::uint64_t levels = 0;
  std::uint64_t w = width, h = height;
  for (std::uint32_t k = levels_below(width, height); k > 0; --k) {
    w = std::max<std::uint64_t>(1, w / 2), h = std::max<std::uint64_t>(1, h / 2);
    levels += w * h * 4;
  }
  return 2 * image + levels;
}

}  // namespace pelorin::compositor
