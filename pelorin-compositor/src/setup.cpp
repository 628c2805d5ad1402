// Compositor set-up: bind-group layouts, shader modules, the pipelines and the sampler.

#include <span>
#include <string>
#include <vector>

#include "compositor_state.hpp"
#include "import.hpp"
#include "shader_sources.hpp"

namespace pelorin::compositor {
namespace {

enum class Binding { Texture, Sampler, Uniform };

struct EntrySpec {
  Binding kind;
  wgpu::Flags visibility;
};

constexpr wgpu::Flags kFragment = wgpu::shader_stage::Fragment;
constexpr wgpu::Flags kBoth = wgpu::shader_stage::Vertex | wgpu::shader_stage::Fragment;

// Builds one bind-group layout whose binding numbers are the positions of `specs` in the list,
// counted from 0, so the order given must match the shader's @binding numbers. Texture entries are
// filterable-float 2D views without multisampling, sampler entries are filtering samplers, and
// uniform entries have no dynamic offset and a minimum size of 0, so the layout checks no buffer
// size. The result may be empty; make_layouts checks each one.
wgpu::OwnedBindGroupLayout make_layout(const GpuContext& gpu, std::string_view label,
                                       std::initializer_list<EntrySpec> specs) {
  // Holds the entries until the create call reads them through `desc.entries`.
  std::vector<wgpu::BindGroupLayoutEntry> entries;
  std::uint32_t binding = 0;
  for (const EntrySpec& spec : specs) {
    wgpu::BindGroupLayoutEntry e;
    e.binding = binding++;
    e.visibility = spec.visibility;
    switch (spec.kind) {
      case Binding::Texture:
        e.texture.sample_type = wgpu::TextureSampleType::Float;
        e.texture.view_dimension = wgpu::TextureViewDimension::D2;
        e.texture.multisampled = 0;
        break;
      case Binding::Sampler: e.sampler.type = wgpu::SamplerBindingType::Filtering; break;
      case Binding::Uniform:
        e.buffer.type = wgpu::BufferBindingType::Uniform;
        e.buffer.has_dynamic_offset = 0;
        e.buffer.min_binding_size = 0;
        break;
    }
    entries.push_back(e);
  }
  wgpu::BindGroupLayoutDescriptor desc;
  desc.label = wgpu::view_of(label);
  desc.entry_count = entries.size();
  desc.entries = entries.data();
  return wgpu::OwnedBindGroupLayout(wgpu::api()->device_create_bind_group_layout(gpu.device.get(), &desc));
}

// Chains the WGSL source onto the descriptor through `next`; `wgsl` and the views of `label` and
// `source` must stay alive until the create call returns.
wgpu::OwnedShaderModule make_module(const GpuContext& gpu, std::string_view label, std::string_view source) {
  wgpu::WgslSource wgsl;
  wgsl.code = wgpu::view_of(source);
  wgpu::ShaderModuleDescriptor desc;
  desc.next = &wgsl.chain;
  desc.label = wgpu::view_of(label);
  return wgpu::OwnedShaderModule(wgpu::api()->device_create_shader_module(gpu.device.get(), &desc));
}

constexpr wgpu::BlendState kStraightOver{
    {wgpu::BlendOperation::Add, wgpu::BlendFactor::SrcAlpha, wgpu::BlendFactor::OneMinusSrcAlpha},
    {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::OneMinusSrcAlpha}};
// For premultiplied colour the source already carries its alpha, so its colour factor is One;
// alpha blends the same way as in kStraightOver.
constexpr wgpu::BlendState kPremultipliedOver{
    {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::OneMinusSrcAlpha},
    {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::OneMinusSrcAlpha}};

// Makes a render pipeline with one bind group (group 0, `layout`), one colour target of `format`
// that writes all channels, and vertex and fragment stages from the same module. A null `blend`
// makes the fragment replace the target. The pipeline layout is local and only describes the
// pipeline for its creation.
wgpu::OwnedRenderPipeline make_pipeline(const GpuContext& gpu, std::string_view label,
                                        const wgpu::OwnedBindGroupLayout& layout,
                                        wgpu::ShaderModule module, std::string_view entry,
                                        const wgpu::BlendState* blend, wgpu::TextureFormat format,
                                        std::span<const wgpu::ConstantEntry> constants,
                                        std::string_view vertex_entry = "vs",
                                        std::span<const wgpu::ConstantEntry> vertex_constants = {}) {
  const wgpu::Api& a = *wgpu::api();
  const wgpu::BindGroupLayout groups[] = {layout.get()};
  wgpu::PipelineLayoutDescriptor layout_desc;
  layout_desc.label = wgpu::view_of(label);
  layout_desc.bind_group_layout_count = 1;
  layout_desc.bind_group_layouts = groups;
  layout_desc.immediate_size = 0;
  wgpu::OwnedPipelineLayout pipeline_layout(a.device_create_pipeline_layout(gpu.device.get(), &layout_desc));

  wgpu::ColorTargetState target;
  target.format = format;
  target.blend = blend;
  target.write_mask = wgpu::kColorWriteAll;
  wgpu::FragmentState fragment;
  fragment.module = module;
  fragment.entry_point = wgpu::view_of(entry);
  fragment.constant_count = constants.size();
  fragment.constants = constants.data();
  fragment.target_count = 1;
  fragment.targets = &target;

  wgpu::RenderPipelineDescriptor desc;
  desc.label = wgpu::view_of(label);
  desc.layout = pipeline_layout.get();
  desc.vertex.module = module;
  desc.vertex.entry_point = wgpu::view_of(vertex_entry);
  desc.vertex.constant_count = vertex_constants.size();
  desc.vertex.constants = vertex_constants.data();
  // Quads are drawn as triangle lists with no culling, so either winding is drawn; a strip index
  // format applies only to strips, so it is left undefined.
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.primitive.strip_index_format = wgpu::IndexFormat::Undefined;
  desc.primitive.front_face = wgpu::FrontFace::Ccw;
  desc.primitive.cull_mode = wgpu::CullMode::None;
  desc.primitive.unclipped_depth = 0;
  desc.multisample.count = 1;
  // Every sample bit is set: with one sample, each fragment is written.
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.multisample.alpha_to_coverage = 0;
  desc.fragment = &fragment;
  return wgpu::OwnedRenderPipeline(a.device_create_render_pipeline(gpu.device.get(), &desc));
}

struct PipelineSpec {
  PipelineKind kind;
  std::string_view label;
  std::string_view shader_stem;
  std::string_view module_label;
  const wgpu::BlendState* blend;  // none: the fragment replaces what is there
};

// build_compositor makes these in this order. Only bitmaps blend as premultiplied; video, solids
// and shapes blend as straight alpha.
constexpr PipelineSpec kPipelines[] = {
    {PipelineKind::Yuv, "pelorin.yuv", "yuv", "pelorin.yuv.wgsl", &kStraightOver},
    {PipelineKind::Rgba, "pelorin.rgba", "rgba", "pelorin.rgba.wgsl", &kPremultipliedOver},
    {PipelineKind::Solid, "pelorin.solid", "solid", "pelorin.solid.wgsl", &kStraightOver},
    {PipelineKind::Sdf, "pelorin.sdf", "shape", "pelorin.shape.wgsl", &kStraightOver},
};

// One pipeline of a kind: its label, fragment entry point, the values of its shader's
// override constants, and its blending.
struct VariantSpec {
  std::string label;
  std::string_view entry = "fs";
  std::vector<wgpu::ConstantEntry> constants;
  bool opaque = false;  // drawn without blending
};

// LevelsRead values 0, 1 and 2 serve both as indices into the label name tables and as the
// shader's level constants.
std::size_t level_index(LevelsRead levels) { return static_cast<std::size_t>(levels); }

// The key is only viewed, not copied, so every caller passes a string literal that outlives
// pipeline creation.
wgpu::ConstantEntry constant(std::string_view key, double value) {
  wgpu::ConstantEntry c;
  c.key = wgpu::view_of(key);
  c.value = value;
  return c;
}

// Video and bitmaps: which planes a pipeline reads and how, named in its label as well.
VariantSpec video_spec(bool nv12, bool direct, LevelsRead luma, LevelsRead chroma, bool opaque) {
  static constexpr std::string_view kLevelNames[] = {"near", "mix", "far"};
  VariantSpec v;
  // For example, video_spec(true, false, Mix, Near, true) gives
  // "pelorin.yuv.nv12.mix.near.opaque".
  v.label = std::string("pelorin.yuv.") + (nv12 ? "nv12" : "i420") + (direct ? ".direct" : "");
  // Levels are named only when luma reads below level 0; the chroma name is then always added,
  // even when it is "near".
  if (luma != LevelsRead::Near)
    v.label += "." + std::string(kLevelNames[level_index(luma)]) + "." + std::string(kLevelNames[level_index(chroma)]);
  if (opaque) v.label += ".opaque";
  // Flags become 0.0 or 1.0, and levels become 0, 1 or 2, as the shader's override constants.
  v.constants = {constant("nv12", nv12 ? 1.0 : 0.0), constant("luma_direct", direct ? 1.0 : 0.0),
                 constant("luma_levels", double(level_index(luma))),
                 constant("chroma_levels", double(level_index(chroma)))};
  v.opaque = opaque;
  return v;
}

VariantSpec bitmap_spec(bool direct, LevelsRead levels, bool opaque) {
  // Near adds nothing, so an unshrunk bitmap keeps the plain label; bitmap_spec(true, Far, false)
  // gives "pelorin.rgba.direct.far".
  static constexpr std::string_view kLevelNames[] = {"", ".mix", ".far"};
  VariantSpec v;
  v.label = std::string("pelorin.rgba") + (direct ? ".direct" : "") + std::string(kLevelNames[level_index(levels)]) +
            (opaque ? ".opaque" : "");
  v.constants = {constant("direct", direct ? 1.0 : 0.0), constant("levels", double(level_index(levels)))};
  v.opaque = opaque;
  return v;
}

// Each of a kind's pipelines made at set-up, numbered as yuv_variant and rgba_variant number
// them.
VariantSpec variant_spec(const PipelineSpec& spec, std::size_t variant) {
  // Each flag is read by masking the variant number with the number yuv_variant or rgba_variant
  // gives for that flag alone. Pipelines made at set-up read level 0 only; pipelines for shrunk
  // draws are made later by shrunk_pipeline.
  switch (spec.kind) {
    case PipelineKind::Yuv:
      return video_spec((variant & yuv_variant(true, false, false)) != 0,
                        (variant & yuv_variant(false, true, false)) != 0, LevelsRead::Near, LevelsRead::Near,
                        (variant & yuv_variant(false, false, true)) != 0);
    case PipelineKind::Rgba:
      return bitmap_spec((variant & rgba_variant(true, false)) != 0, LevelsRead::Near,
                         (variant & rgba_variant(false, true)) != 0);
    // The variant picks the fragment entry point, so variant_count for Sdf must not exceed these
    // seven entries.
    case PipelineKind::Sdf: {
      static constexpr std::string_view kSdfEntries[] = {"fs",       "fs_round_rect", "fs_ellipse", "fs_star",
                                                         "fs_line", "fs_arrow",      "fs_heart"};
      return {std::string(spec.label), kSdfEntries[variant], {}, false};
    }
    // Solid, and any kind not listed, uses entry "fs" with no constants and with blending.
    default: return {std::string(spec.label), "fs", {}, false};
  }
}

// Dawn reports a rejected shader or pipeline only through the device's error channel; each
// step is checked so that the failure names what was rejected.
template <typename Make>
std::expected<void, CompositorError> checked(const GpuContext& gpu, std::string_view what, Make&& make) {
  // The capture spans only `make`. An error reported on the device channel is returned before a
  // null result is checked, so the device's own message is kept.
  ErrorCapture capture(gpu);
  const bool made = make();
  if (auto error = capture.finish()) return std::unexpected(CompositorError::gpu(std::string(what) + ": " + *error));
  if (!made) return std::unexpected(CompositorError::gpu(std::string(what) + ": not created"));
  return {};
}

// Layout binding numbers follow list order. The yuv layout has textures at 0–2, a sampler at 3,
// the uniforms at 4, textures at 5–7, a sampler at 8, a texture at 9 and a sampler at 10. The rgba
// layout has a texture, a sampler, the uniforms, then a texture and a sampler.
std::expected<void, CompositorError> make_layouts(Compositor::State& state, const GpuContext& gpu) {
  return checked(gpu, "bind-group layouts", [&] {
    auto& l = state.layouts;
    // After the uniforms: the planes' levels below their own, the sampler of those, and luma
    // with the nearest sampler.
    l[index_of(PipelineKind::Yuv)] =
        make_layout(gpu, "pelorin.yuv.bgl",
                    {{Binding::Texture, kFragment}, {Binding::Texture, kFragment}, {Binding::Texture, kFragment},
                     {Binding::Sampler, kFragment}, {Binding::Uniform, kBoth}, {Binding::Texture, kFragment},
                     {Binding::Texture, kFragment}, {Binding::Texture, kFragment}, {Binding::Sampler, kFragment},
                     {Binding::Texture, kFragment}, {Binding::Sampler, kFragment}});
    l[index_of(PipelineKind::Rgba)] =
        make_layout(gpu, "pelorin.rgba.bgl",
                    {{Binding::Texture, kFragment}, {Binding::Sampler, kFragment}, {Binding::Uniform, kBoth},
                     {Binding::Texture, kFragment}, {Binding::Sampler, kFragment}});
    state.mipmap.layout = make_layout(gpu, "pelorin.mip.bgl", {{Binding::Texture, kFragment}});
    // The mipmap layout is not in `l`, so the loop below would not check it; returning false here
    // makes checked report "not created".
    if (!state.mipmap.layout) return false;
    l[index_of(PipelineKind::Solid)] = make_layout(gpu, "pelorin.solid.bgl", {{Binding::Uniform, kBoth}});
    l[index_of(PipelineKind::Sdf)] = make_layout(gpu, "pelorin.sdf.bgl", {{Binding::Uniform, kBoth}});
    for (const auto& layout : l)
      if (!layout) return false;
    return true;
  });
}

// The module of one kind and every pipeline of that kind.
std::expected<void, CompositorError> make_kind_pipelines(Compositor::State& state, const GpuContext& gpu,
                                                         const ShaderLookup& sources, const PipelineSpec& spec) {
  // A missing source fails before any GPU call is made.
  const std::optional<std::string_view> source = sources(spec.shader_stem);
  if (!source) return std::unexpected(CompositorError::gpu(std::string(spec.module_label) + ": source missing"));
  wgpu::OwnedShaderModule module;
  auto made = checked(gpu, spec.module_label, [&] {
    module = make_module(gpu, spec.module_label, *source);
    return static_cast<bool>(module);
  });
  if (!made) return made;
  // Each variant is stored at pipeline_slot(kind, v). The first failure ends set-up, and
  // build_compositor then drops the whole state, including pipelines already made.
  for (std::size_t v = 0; v < variant_count(spec.kind); ++v) {
    // Over an opaque source, either blend leaves the source as it is: blending would only
    // read the canvas for nothing.
    const VariantSpec variant = variant_spec(spec, v);
    made = checked(gpu, spec.label, [&] {
      auto& pipeline = state.pipelines[pipeline_slot(spec.kind, v)];
      // Every pipeline made at set-up draws into RGBA8Unorm; opaque variants pass no blend state.
      pipeline = make_pipeline(gpu, variant.label, state.layouts[index_of(spec.kind)], module.get(), variant.entry,
                               variant.opaque ? nullptr : spec.blend, wgpu::TextureFormat::RGBA8Unorm,
                               variant.constants);
      return static_cast<bool>(pipeline);
    });
    if (!made) return made;
  }
  return {};
}

// The bilinear sampler of level 0, the trilinear one of the levels below it, and the nearest
// one of level 0.
std::expected<void, CompositorError> make_samplers(Compositor::State& state, const GpuContext& gpu) {
  // `sampler` refers to a field of `state`, so each pass of the loop fills in that state's
  // sampler.
  struct Made {
    std::string_view label;
    wgpu::OwnedSampler& sampler;
    wgpu::FilterMode filter;
    wgpu::MipmapFilterMode between_levels;
  };
  using enum wgpu::FilterMode;
  const Made samplers[] = {{"pelorin.sampler", state.sampler, Linear, wgpu::MipmapFilterMode::Nearest},
                           {"pelorin.sampler.less", state.sampler_less, Linear, wgpu::MipmapFilterMode::Linear},
                           {"pelorin.sampler.texel", state.sampler_texel, Nearest, wgpu::MipmapFilterMode::Nearest}};
  for (const auto& [label, sampler, filter, between_levels] : samplers) {
    auto made = checked(gpu, label, [&] {
      wgpu::SamplerDescriptor desc;
      desc.label = wgpu::view_of(label);
      // Clamping keeps filtering at a plane's edge from wrapping round to the opposite edge.
      desc.address_u = desc.address_v = desc.address_w = wgpu::AddressMode::ClampToEdge;
      desc.mag_filter = filter;
      desc.min_filter = filter;
      desc.mipmap_filter = between_levels;
      desc.lod_min_clamp = 0.0f;
      // A range of 0 to 32 leaves every level reachable, so only the texture's own level count
      // limits sampling.
      desc.lod_max_clamp = 32.0f;
      desc.compare = wgpu::CompareFunction::Undefined;
      desc.max_anisotropy = 1;
      sampler = wgpu::OwnedSampler(wgpu::api()->device_create_sampler(gpu.device.get(), &desc));
      return static_cast<bool>(sampler);
    });
    if (!made) return made;
  }
  return {};
}

}  // namespace

// These are defaulted here, where State is a complete type, as std::unique_ptr<State> requires in
// order to destroy it.
Compositor::State::~State() = default;

Compositor::Compositor(std::unique_ptr<State> state) : state_(std::move(state)) {}
Compositor::Compositor(Compositor&&) noexcept = default;
Compositor& Compositor::operator=(Compositor&&) noexcept = default;
Compositor::~Compositor() = default;

// Dereferences `state_` without a check, so the compositor must hold a state, as each one returned
// by build_compositor does.
Compositor::State& state_of(Compositor& compositor) noexcept { return *compositor.state_; }
const Compositor::State& state_of(const Compositor& compositor) noexcept { return *compositor.state_; }

// None until a target has been set on the state.
std::optional<std::pair<std::uint32_t, std::uint32_t>> target_size(const Compositor& compositor) {
  const Compositor::State& state = state_of(compositor);
  if (!state.target) return std::nullopt;
  return std::make_pair(state.target->width, state.target->height);
}

// Ownership of the importer stays with the state; the pointer lives only as long as the compositor
// does.
ZeroCopyImporter* importer_of(const Compositor& compositor) { return state_of(compositor).importer.get(); }

// Uses the shaders built into the library; build_compositor accepts any other lookup.
std::expected<Compositor, CompositorError> new_compositor(const GpuContext& gpu) {
  return build_compositor(gpu, shader_source);
}

// Layouts come first because every pipeline is made against one. The lookup is kept for the
// modules and pipelines made on first use. Any failure returns before a Compositor exists, and the
// partly built state is freed with its unique_ptr.
std::expected<Compositor, CompositorError> build_compositor(const GpuContext& gpu, const ShaderLookup& sources) {
  auto state = std::make_unique<Compositor::State>();
  if (auto made = make_layouts(*state, gpu); !made) return std::unexpected(made.error());
  for (const PipelineSpec& spec : kPipelines)
    if (auto made = make_kind_pipelines(*state, gpu, sources, spec); !made) return std::unexpected(made.error());
  if (auto made = make_samplers(*state, gpu); !made) return std::unexpected(made.error());
  state->sources = sources;
  state->importer = new_zero_copy_importer(gpu);
  return Compositor(std::move(state));
}

namespace {

// The module of `stem` ("yuv", "rgba", "mip" or "shape") for the pipelines made on first use.
std::expected<wgpu::ShaderModule, CompositorError> shrunk_module(Compositor::State& state, const GpuContext& gpu,
                                                                 std::string_view stem) {
  // Any stem other than "yuv", "rgba" or "mip" uses the fourth slot, the shape module.
  const std::size_t index = stem == "yuv" ? 0 : stem == "rgba" ? 1 : stem == "mip" ? 2 : 3;
  wgpu::OwnedShaderModule& module = state.shrunk_modules[index];
  // Each module is compiled once and then reused by every pipeline made later.
  if (module) return module.get();
  const std::string label = "pelorin." + std::string(stem) + ".wgsl";
  // A state with no lookup counts as a missing source.
  const std::optional<std::string_view> source = state.sources ? state.sources(stem) : std::nullopt;
  if (!source) return std::unexpected(CompositorError::gpu(label + ": source missing"));
  ErrorCapture capture(gpu);
  module = make_module(gpu, label, *source);
  // An erroneous module is reset so that it is not cached, and the next call compiles it again.
  if (auto error = capture.finish()) {
    module.reset();
    return std::unexpected(CompositorError::gpu(label + ": " + *error));
  }
  if (!module) return std::unexpected(CompositorError::gpu(label + ": not created"));
  return module.get();
}

// Works like checked, but also resets `pipeline` on a device error, so the cache slot stays empty
// and a later call tries again.
std::expected<void, CompositorError> made_pipeline(const GpuContext& gpu, wgpu::OwnedRenderPipeline& pipeline,
                                                   std::string_view label, const wgpu::OwnedBindGroupLayout& layout,
                                                   wgpu::ShaderModule module, std::string_view entry,
                                                   const wgpu::BlendState* blend, wgpu::TextureFormat format,
                                                   std::span<const wgpu::ConstantEntry> constants = {},
                                                   std::string_view vertex_entry = "vs",
                                                   std::span<const wgpu::ConstantEntry> vertex_constants = {}) {
  ErrorCapture capture(gpu);
  pipeline = make_pipeline(gpu, label, layout, module, entry, blend, format, constants, vertex_entry,
                           vertex_constants);
  if (auto error = capture.finish()) {
    pipeline.reset();
    return std::unexpected(CompositorError::gpu(std::string(label) + ": " + *error));
  }
  if (!pipeline) return std::unexpected(CompositorError::gpu(std::string(label) + ": not created"));
  return {};
}

}  // namespace

// Pipelines for shrunk draws are made on first use and cached in state.shrunk_pipelines. For
// video, slot = (pair × 2 + nv12) × 2 + opaque, giving 0–19; for example Far, Mix (pair 3), NV12,
// blended gives (3 × 2 + 1) × 2 + 0 = 14. Any other kind is drawn as a bitmap, chroma is ignored,
// and only Mix or Far luma is accepted, giving slots 20–21 for Mix and 22–23 for Far. Luma Near
// has no pair, so it is refused.
std::expected<wgpu::RenderPipeline, CompositorError> shrunk_pipeline(Compositor::State& state, const GpuContext& gpu,
                                                                     PipelineKind kind, bool nv12, bool opaque,
                                                                     LevelsRead luma, LevelsRead chroma) {
  using enum LevelsRead;
  static constexpr std::pair<LevelsRead, LevelsRead> kPairs[] = {{Mix, Near}, {Mix, Mix}, {Far, Near}, {Far, Mix},
                                                                 {Far, Far}};
  const bool video = kind == PipelineKind::Yuv;
  std::size_t pair = 0;
  while (pair < std::size(kPairs) && kPairs[pair] != std::pair{luma, video ? chroma : Near}) ++pair;
  if (pair == std::size(kPairs) || (!video && pair > 2))
    return std::unexpected(CompositorError::gpu("no pipeline reads these mipmap levels"));
  // None of these pipelines reads luma directly: `direct` is always false below.
  const std::size_t slot = video ? ((pair * 2 + (nv12 ? 1 : 0)) * 2 + (opaque ? 1 : 0))
                                 : 20 + (luma == Far ? 2 : 0) + (opaque ? 1 : 0);
  wgpu::OwnedRenderPipeline& pipeline = state.shrunk_pipelines[slot];
  if (pipeline) return pipeline.get();
  auto module = shrunk_module(state, gpu, video ? "yuv" : "rgba");
  if (!module) return std::unexpected(module.error());
  const VariantSpec variant =
      video ? video_spec(nv12, false, luma, chroma, opaque) : bitmap_spec(false, luma, opaque);
  // Opaque variants replace the target. Otherwise video blends straight and bitmaps blend
  // premultiplied, as their set-up pipelines do.
  const wgpu::BlendState* blend = opaque ? nullptr : video ? &kStraightOver : &kPremultipliedOver;
  auto made = made_pipeline(gpu, pipeline, variant.label, state.layouts[index_of(kind)], *module, variant.entry,
                            blend, wgpu::TextureFormat::RGBA8Unorm, variant.constants);
  if (!made) return std::unexpected(made.error());
  return pipeline.get();
}

// Each point count from kMinStarPoints to kMaxStarPointsMade gets its own pipeline, cached at
// points − kMinStarPoints. The vertex count, twice the points, is set as a constant in both
// stages; 5 points gives 10 vertices and the label "pelorin.sdf.star.5".
std::expected<wgpu::RenderPipeline, CompositorError> star_pipeline(Compositor::State& state, const GpuContext& gpu,
                                                                   std::uint32_t points) {
  if (points < kMinStarPoints || points > kMaxStarPointsMade)
    return std::unexpected(CompositorError::gpu("no pipeline draws a star of " + std::to_string(points) + " points"));
  wgpu::OwnedRenderPipeline& pipeline = state.star_pipelines[points - kMinStarPoints];
  if (pipeline) return pipeline.get();
  auto module = shrunk_module(state, gpu, "shape");
  if (!module) return std::unexpected(module.error());
  const wgpu::ConstantEntry vertices[] = {constant("star_vertices", 2.0 * points)};
  auto made = made_pipeline(gpu, pipeline, "pelorin.sdf.star." + std::to_string(points),
                            state.layouts[index_of(PipelineKind::Sdf)], *module, "fs_star_made", &kStraightOver,
                            wgpu::TextureFormat::RGBA8Unorm, vertices, "vs_star", vertices);
  if (!made) return std::unexpected(made.error());
  return pipeline.get();
}

// Makes the two pipelines that draw a level in kMipmapFormats[format_index], so format_index must
// be below 3. "fs_half" handles sources even on both axes and "fs_area" handles the rest. Neither
// blends, so each draw replaces the level, and each draws into the format itself. Pipelines
// already made are skipped, so calling again is harmless. For example, format 2, even, uses slot 2
// × 2 + 1 = 5.
std::expected<void, CompositorError> make_mipmap_pipelines(Compositor::State& state, const GpuContext& gpu,
                                                           std::size_t format_index) {
  for (const bool even : {false, true}) {
    wgpu::OwnedRenderPipeline& pipeline = state.mipmap.pipelines[mipmap_slot(format_index, even)];
    if (pipeline) continue;
    auto module = shrunk_module(state, gpu, "mip");
    if (!module) return std::unexpected(module.error());
    auto made = made_pipeline(gpu, pipeline, "pelorin.mip", state.mipmap.layout, *module,
                              even ? "fs_half" : "fs_area", nullptr, kMipmapFormats[format_index]);
    if (!made) return std::unexpected(made.error());
  }
  return {};
}

}  // namespace pelorin::compositor
