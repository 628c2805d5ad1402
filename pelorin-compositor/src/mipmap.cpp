/*
 * Builds reduced copies of a video plane for minified drawing: a separate texture whose level 0 is
 * half the plane's size, with each level rendered by sampling the level above it, or the plane
 * itself for level 0. ReducedPlane.made counts the levels already encoded, so repeated calls only
 * add the missing ones, and made_levels hands out a view over those. The lod helpers decide how
 * many levels a draw needs and which of them it reads.
 */
#include "mipmap.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace pelorin::compositor {
namespace {

// Halves rounding down, but never below 1: 5 gives 2, and 1 gives 1.
std::uint32_t half_of(std::uint32_t n) { return std::max<std::uint32_t>(1, n / 2); }

// Views over a single level serve both as a render target and as the source for the next level.
std::expected<wgpu::OwnedTextureView, CompositorError> levels_view(wgpu::Texture texture, std::uint32_t base,
                                                                   std::uint32_t count) {
  wgpu::TextureViewDescriptor desc;
  desc.label = wgpu::view_of("pelorin.mip.view");
  desc.dimension = wgpu::TextureViewDimension::D2;
  desc.base_mip_level = base;
  desc.mip_level_count = count;
  desc.array_layer_count = 1;
  wgpu::OwnedTextureView view(wgpu::api()->texture_create_view(texture, &desc));
  if (!view) return std::unexpected(CompositorError::gpu("pelorin.mip.view not created"));
  return view;
}

}  // namespace

std::uint32_t levels_below(std::uint32_t w, std::uint32_t h) {
  // Counts how many halvings the longer side takes to reach 1: for 1920 x 1080, bit_width(1920) =
  // 11, so 10 levels; the 1u keeps a 0 x 0 plane at 0.
  return static_cast<std::uint32_t>(std::bit_width(std::max({w, h, 1u}))) - 1;
}

std::expected<std::size_t, CompositorError> mipmap_format_index(wgpu::TextureFormat format) {
  const auto* found = std::find(kMipmapFormats.begin(), kMipmapFormats.end(), format);
  if (found == kMipmapFormats.end()) return std::unexpected(CompositorError::gpu("no mipmap for this format"));
  return static_cast<std::size_t>(found - kMipmapFormats.begin());
}

bool near_whole_level(float lod) { return std::fabs(lod - std::round(lod)) <= kWholeLevelTolerance; }

LevelsRead levels_read(float lod) {
  // The negated comparison sends NaN, as well as any lod near or below 0, to Near; from 1 minus
  // the tolerance upward the result is Far.
  if (!(lod > kWholeLevelTolerance)) return LevelsRead::Near;
  return lod >= 1.0f - kWholeLevelTolerance ? LevelsRead::Far : LevelsRead::Mix;
}

std::uint32_t levels_needed(float lod, std::uint32_t w, std::uint32_t h) {
  if (!(lod > 0.0f)) return 0;
  // For lod 2.3 the draw needs ceil = 3 levels, capped at what the plane can have; NaN and
  // non-positive lod need none.
  return static_cast<std::uint32_t>(std::min<double>(std::ceil(static_cast<double>(lod)), levels_below(w, h)));
}

bool minified(float lod, std::uint32_t w, std::uint32_t h) {
  return lod > kMinifiedAbove && levels_needed(lod, w, h) > 0;
}

std::expected<void, CompositorError> encode_levels(const MipmapPipelines& mipmap, const GpuContext& gpu,
                                                   wgpu::CommandEncoder encoder, const PlaneTexture& base,
                                                   std::size_t format_index, std::uint32_t w, std::uint32_t h,
                                                   std::uint32_t levels, std::uint32_t allocate,
                                                   ReducedPlane& reduced) {
  const wgpu::Api& a = *wgpu::api();
  levels = std::min(levels, levels_below(w, h));
  // Levels already made are reused, so calling again with the same number of levels or fewer
  // encodes nothing.
  if (levels <= reduced.made) return {};
  if (!reduced.texture) {
    wgpu::TextureDescriptor desc;
    desc.label = wgpu::view_of("pelorin.mip");
    desc.usage = wgpu::texture_usage::TextureBinding | wgpu::texture_usage::RenderAttachment;
    desc.dimension = wgpu::TextureDimension::D2;
    desc.size = {half_of(w), half_of(h), 1};
    desc.format = kMipmapFormats[format_index];
    // Allocates the larger of the levels wanted now and the allocate hint (capped), so later calls
    // can add levels without recreating the texture.
    desc.mip_level_count = std::max(levels, std::min(allocate, levels_below(w, h)));
    reduced.texture = wgpu::OwnedTexture(a.device_create_texture(gpu.device.get(), &desc));
    if (!reduced.texture) return std::unexpected(CompositorError::gpu("pelorin.mip not created"));
    reduced.made = 0;
  }
  std::uint32_t sw = w, sh = h;
  // sw x sh tracks the size of the source being read: the base for level 0, then halved once for
  // each level already made.
  for (std::uint32_t k = 0; k < reduced.made; ++k) sw = half_of(sw), sh = half_of(sh);
  for (std::uint32_t k = reduced.made; k < levels; ++k) {
    wgpu::OwnedTextureView above;
    if (k > 0) {
      auto view = levels_view(reduced.texture.get(), k - 1, 1);
      if (!view) return std::unexpected(view.error());
      above = std::move(*view);
    }
    auto target = levels_view(reduced.texture.get(), k, 1);
    if (!target) return std::unexpected(target.error());

    wgpu::BindGroupEntry entry;
    entry.binding = 0;
    entry.texture_view = k > 0 ? above.get() : base.view.get();
    wgpu::BindGroupDescriptor group_desc;
    group_desc.label = wgpu::view_of("pelorin.mip.bg");
    group_desc.layout = mipmap.layout.get();
    group_desc.entry_count = 1;
    group_desc.entries = &entry;
    wgpu::OwnedBindGroup group(a.device_create_bind_group(gpu.device.get(), &group_desc));
    if (!group) return std::unexpected(CompositorError::gpu("pelorin.mip.bg not created"));

    wgpu::RenderPassColorAttachment attachment;
    attachment.view = target->get();
    attachment.load = wgpu::LoadOp::Clear;
    attachment.store = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor pass_desc;
    pass_desc.label = wgpu::view_of("pelorin.mip.pass");
    pass_desc.color_attachment_count = 1;
    pass_desc.color_attachments = &attachment;
    wgpu::OwnedRenderPass pass(a.command_encoder_begin_render_pass(encoder, &pass_desc));
    if (!pass) return std::unexpected(CompositorError::gpu("pelorin.mip.pass not created"));
    // The pipeline variant depends on whether the source level has an even width and height; a 5 x
    // 4 source picks the uneven one.
    const bool even = sw % 2 == 0 && sh % 2 == 0;
    a.render_pass_set_pipeline(pass.get(), mipmap.pipelines[mipmap_slot(format_index, even)].get());
    a.render_pass_set_bind_group(pass.get(), 0, group.get(), 0, nullptr);
    a.render_pass_draw(pass.get(), 6, 1, 0, 0);
    a.render_pass_end(pass.get());
    sw = half_of(sw), sh = half_of(sh);
    // Counted per level, so an error later in the loop leaves the finished levels recorded.
    reduced.made = k + 1;
  }
  return {};
}

std::expected<PlaneTexture, CompositorError> made_levels(const ReducedPlane& reduced) {
  if (!reduced.texture || reduced.made == 0) return std::unexpected(CompositorError::gpu("no mipmap levels made"));
  auto view = levels_view(reduced.texture.get(), 0, reduced.made);
  if (!view) return std::unexpected(view.error());
  // The extra reference lets the returned plane and reduced each release their own.
  wgpu::api()->texture_add_ref(reduced.texture.get());
  return PlaneTexture{wgpu::OwnedTexture(reduced.texture.get()), std::move(*view)};
}

}  // namespace pelorin::compositor
