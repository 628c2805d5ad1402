#pragma once
// The compositor's device objects, shared by set-up and the composite pass.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu_internal.hpp"
#include "handles.hpp"
#include "import.hpp"
#include "ink.hpp"
#include "mipmap.hpp"
#include "pelorin/compositor/compositor.hpp"

namespace pelorin::compositor {

class ZeroCopyImporter;

struct ReadBack {
  wgpu::OwnedBuffer buffer;  // "pelorin.readback"
  bool pending = false;      // a submitted frame's map is requested or held
};

// Render target and read-back buffers of one canvas size.
struct CanvasTarget {
  wgpu::OwnedTexture texture;  // "pelorin.canvas"
  wgpu::OwnedTextureView view;
  std::array<ReadBack, 2> read_backs;
  std::size_t next_read_back = 0;
  PendingComposite::State* on_canvas = nullptr;  // the frame whose picture is not copied yet
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t padded_row_bytes = 0;
};

enum class PipelineKind : std::uint8_t { Yuv = 0, Rgba = 1, Solid = 2, Sdf = 3 };
inline constexpr std::size_t kLayoutCount = 4;  // one per PipelineKind

// Video and bitmaps are drawn by one of several pipelines, one per choice of reads (the
// shader's override constants) and blending, shapes by one per fragment entry point: a branch
// on a value in the shader would cost every pixel every path on the CPU rasteriser.
// Variants of one kind are numbered by these functions; the other kinds have one.
inline constexpr std::size_t kYuvVariants = 8;
inline std::size_t yuv_variant(bool nv12, bool direct, bool opaque) {
  return (nv12 ? 1u : 0u) | (direct ? 2u : 0u) | (opaque ? 4u : 0u);
}
inline constexpr std::size_t kRgbaVariants = 4;
inline std::size_t rgba_variant(bool direct, bool opaque) { return (direct ? 1u : 0u) | (opaque ? 2u : 0u); }
// Shapes: 0 draws any kind, 1 + kind draws that kind alone; the shader reads a kind past
// the last as the last.
inline constexpr std::size_t kSdfVariants = 7;
inline std::size_t sdf_variant(std::optional<shapes::SdfShapeKind> kind) {
  constexpr auto last = static_cast<std::uint32_t>(shapes::SdfShapeKind::Heart);
  return kind ? 1u + std::min(static_cast<std::uint32_t>(*kind), last) : 0u;
}
inline constexpr std::size_t variant_count(PipelineKind kind) {
  return kind == PipelineKind::Yuv    ? kYuvVariants
         : kind == PipelineKind::Rgba ? kRgbaVariants
         : kind == PipelineKind::Sdf  ? kSdfVariants
                                      : 1;
}
inline constexpr std::size_t kPipelineCount = kLayoutCount + kYuvVariants + kRgbaVariants + kSdfVariants - 3;

// The premultiplied texture of one bitmap and what was found of its pixels when it was made.
struct KeptTexture {
  std::shared_ptr<const PlaneTexture> texture;
  bool opaque = false;         // every alpha is 255
  std::vector<TexelRect> ink;  // where any alpha is not 0
  // Its mipmap below level 0, made as far down as a draw has needed; shared by every copy.
  std::shared_ptr<ReducedPlane> reduced = std::make_shared<ReducedPlane>();
};

// A kept texture with the image it was made from. The image is not held: whoever keeps it
// (the renderer's stills, the text and path caches) keeps its texture with it, within their
// own bounds, and an entry whose image has gone goes at the next frame. While the image
// lives its address passes to no other; another image with the same pixels is found by
// comparing them.
struct BitmapTexture {
  std::weak_ptr<const core::RgbaImage> image;
  std::uint64_t fingerprint = 0;
  std::uint64_t bytes = 0;  // kept_bitmap_bytes of the image
  std::uint64_t drawn = 0;  // the cache's frame count when a frame last drew it
  KeptTexture kept;
};

// Stills, text and path images mostly stay the same from frame to frame; an unchanged one is
// then neither premultiplied nor uploaded again. At most kBitmapTextureLimit entries and
// kBitmapTextureBytes counted (kept_bitmap_bytes of each: its image, its texture and its
// levels); a new entry that would pass either lets go of those least recently drawn first,
// never of one the current frame draws, and is not kept when that leaves no room.
inline constexpr std::size_t kBitmapTextureLimit = 64;
inline constexpr std::size_t kBitmapTextureBytes = std::size_t{512} << 20;
struct BitmapTextureCache {
  std::vector<BitmapTexture> entries;
  std::size_t bytes = 0;
  std::uint64_t frame = 0;  // frames begun (begin_bitmap_frame)
};

// Starts a frame's use of the cache: lets go of the textures whose images have gone.
void begin_bitmap_frame(BitmapTextureCache& cache);

// RGBA video is uploaded into textures kept from frame to frame: making one costs the device
// an allocation and a clear of its memory, more than the upload. A texture holds one layer's
// picture per composite, so two layers of one size in a frame fill two. At most
// kVideoTextureLimit are kept, of kVideoTextureBytes together, those least recently filled
// given up first; a larger one is made for its frame alone.
inline constexpr std::size_t kVideoTextureLimit = 8;
inline constexpr std::uint64_t kVideoTextureBytes = std::uint64_t{256} << 20;
struct VideoTexture {
  PlaneTexture plane;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t filled = 0;  // the composite that last filled it
};
struct VideoTextureCache {
  std::vector<VideoTexture> entries;
  std::uint64_t composites = 0;  // composites begun
};

// One entry of a bind group, bound in order: a texture view, a sampler or a whole buffer.
struct GroupEntry {
  wgpu::TextureView view = nullptr;
  wgpu::Sampler sampler = nullptr;
  wgpu::Buffer buffer = nullptr;
  friend bool operator==(const GroupEntry&, const GroupEntry&) = default;
};

// A draw's uniform buffer and bind group, kept for the draw of the same place in a later
// composite: making them costs the device more than writing the block again. The bind group
// holds what it binds, so no other object takes their addresses while it is kept.
struct DrawSlot {
  wgpu::OwnedBuffer uniforms;
  std::vector<std::uint8_t> block;  // what the buffer holds
  std::size_t layout = 0;           // index_of its kind
  std::vector<GroupEntry> entries;  // what the bind group binds
  wgpu::OwnedBindGroup bind_group;
};
// Composites take turns between two sets, so that a block is not written while the
// composite before, still rendering, reads it; each set keeps the slots of its last
// composite's draws alone.
struct DrawSlots {
  std::array<std::vector<DrawSlot>, 2> sets;
  std::size_t set = 0;   // the current composite's
  std::size_t used = 0;  // its draws prepared so far
};

// Video: five pairs of luma and chroma levels read, NV12 or I420, blended or not; bitmaps:
// two ways of reading, blended or not.
inline constexpr std::size_t kShrunkPipelines = 5 * 2 * 2 + 2 * 2;

// new_compositor over shader sources from elsewhere: lets tests hand in a faulty program.
using ShaderLookup = std::function<std::optional<std::string_view>(std::string_view stem)>;

struct Compositor::State {
  std::array<wgpu::OwnedBindGroupLayout, kLayoutCount> layouts;  // indexed by PipelineKind
  std::array<wgpu::OwnedRenderPipeline, kPipelineCount> pipelines;  // indexed by pipeline_slot
  wgpu::OwnedSampler sampler;  // "pelorin.sampler"
  wgpu::OwnedSampler sampler_less;  // "pelorin.sampler.less": a mipmap's levels, linear between them
  // Pictures drawn smaller than their size are rare next to the others: their pipelines, and
  // those that make mipmap levels, are made on first use, from these sources, so that
  // set-up compiles no more than before.
  ShaderLookup sources;
  std::array<wgpu::OwnedShaderModule, 3> shrunk_modules;  // yuv, rgba, mip; on first use
  std::array<wgpu::OwnedRenderPipeline, kShrunkPipelines> shrunk_pipelines;  // on first use
  MipmapPipelines mipmap;
  std::unique_ptr<ZeroCopyImporter> importer;
  std::shared_ptr<CanvasTarget> target;  // shared with frames still reading it back
  BitmapTextureCache bitmaps;
  VideoTextureCache video_textures;
  DrawSlots draws;
  // Direct texel reads, unblended opaque layers, shapes drawn by their own kind's entry point
  // and draws that leave out what an opaque layer hides: each gives the bytes of the general
  // path. Off only where tests compare.
  bool shortcuts = true;
  // Pictures drawn smaller than their size filtered over their mipmaps. Off only where tests
  // compare with the plain bilinear draw.
  bool mipmaps = true;

  ~State();
};

inline constexpr std::size_t index_of(PipelineKind kind) { return static_cast<std::size_t>(kind); }
// The kinds' variants one after another, in the order of PipelineKind.
inline constexpr std::size_t pipeline_slot(PipelineKind kind, std::size_t variant = 0) {
  std::size_t slot = variant;
  for (std::size_t k = 0; k < index_of(kind); ++k) slot += variant_count(static_cast<PipelineKind>(k));
  return slot;
}
static_assert(pipeline_slot(PipelineKind::Sdf) + kSdfVariants == kPipelineCount);

// The state of a live compositor (not of one moved from).
Compositor::State& state_of(Compositor& compositor) noexcept;
const Compositor::State& state_of(const Compositor& compositor) noexcept;

// Size of the cached canvas target, if one exists.
std::optional<std::pair<std::uint32_t, std::uint32_t>> target_size(const Compositor& compositor);
// The importer of shared decoder surfaces, if this compositor has one.
ZeroCopyImporter* importer_of(const Compositor& compositor);

std::expected<Compositor, CompositorError> build_compositor(const GpuContext& gpu, const ShaderLookup& sources);

// The pipeline that draws a video (NV12 or I420) or bitmap layer smaller than its size,
// filtered over its mipmap, blended or not, reading `luma` levels of luma (or of the bitmap)
// and `chroma` levels of chroma; made on first use. Luma is never read Near, and chroma no
// further than luma; other pairs are refused.
std::expected<wgpu::RenderPipeline, CompositorError> shrunk_pipeline(Compositor::State& state, const GpuContext& gpu,
                                                                     PipelineKind kind, bool nv12, bool opaque,
                                                                     LevelsRead luma, LevelsRead chroma);
// Makes, on first use, the pipelines that draw mipmap levels of kMipmapFormats[format_index].
std::expected<void, CompositorError> make_mipmap_pipelines(Compositor::State& state, const GpuContext& gpu,
                                                           std::size_t format_index);

}  // namespace pelorin::compositor
