#pragma once
// Mipmaps of textures drawn smaller than their size. WebGPU makes no levels by itself: each
// is drawn from the one above it by a render pass whose texels are the means of the source
// texels they cover. The levels below a plane's own live in a texture of their own, so that
// the plane stays as it was uploaded or imported and is drawn as before where it is not
// shrunk.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "gpu_internal.hpp"
#include "handles.hpp"
#include "import.hpp"
#include "pelorin/compositor/error.hpp"

namespace pelorin::compositor {

// A plane's levels below its own: level k of `texture` is level k + 1 of the plane's mipmap.
struct ReducedPlane {
  wgpu::OwnedTexture texture;  // none until a draw needs it
  std::uint32_t made = 0;      // levels drawn so far, from the top
};

// The formats whose planes get mipmaps: video planes and premultiplied bitmaps.
inline constexpr std::array<wgpu::TextureFormat, 3> kMipmapFormats = {
    wgpu::TextureFormat::R8Unorm, wgpu::TextureFormat::RG8Unorm, wgpu::TextureFormat::RGBA8Unorm};

// The pipelines that draw a level: one per format, for sources even on both axes (2 x 2
// texels each) and for any others.
struct MipmapPipelines {
  wgpu::OwnedBindGroupLayout layout;  // "pelorin.mip.bgl": the source level
  std::array<wgpu::OwnedRenderPipeline, 2 * kMipmapFormats.size()> pipelines;
};
inline constexpr std::size_t mipmap_slot(std::size_t format_index, bool even) {
  return 2 * format_index + (even ? 1 : 0);
}

// Which of kMipmapFormats `format` is; refused for a format that gets no mipmap.
std::expected<std::size_t, CompositorError> mipmap_format_index(wgpu::TextureFormat format);

// Levels of detail, as level_of_detail (uniforms.hpp) gives them, decide everything below:
// whether a draw is filtered over a mipmap, which levels its pipeline reads and which are made.

// At or under this level of detail (1.02 texels to a pixel) a draw is not filtered over a
// mipmap: its nearest level would be its own and the next would weigh a few hundredths.
inline constexpr float kMinifiedAbove = 0.0285691f;

// Within this much of a whole level, the other level weighs less than the rounding of a byte.
inline constexpr float kWholeLevelTolerance = 1.0f / 256;
bool near_whole_level(float lod);

// Which levels a draw at a level of detail weighs: level 0 alone (as unshrunk), levels 0 and
// 1, or levels 1 and below. A placed quad has one level of detail all over.
enum class LevelsRead : std::uint8_t { Near = 0, Mix = 1, Far = 2 };
LevelsRead levels_read(float lod);

// How many levels below its own the mipmap of a w x h plane has (down to 1 x 1).
std::uint32_t levels_below(std::uint32_t w, std::uint32_t h);

// The levels below its own that a w x h plane drawn at `lod` needs: down to the first whose
// texels are no larger than pixels; none when it is not shrunk.
std::uint32_t levels_needed(float lod, std::uint32_t w, std::uint32_t h);

// True when a w x h plane drawn at `lod` is filtered over its mipmap.
bool minified(float lod, std::uint32_t w, std::uint32_t h);

// Encodes into `encoder` the drawing of `reduced`'s levels from the first not made down to
// `levels`, from `base` (w x h, of kMipmapFormats[format_index]). A `reduced` without texture
// first gets one of `allocate` levels (at least `levels`).
std::expected<void, CompositorError> encode_levels(const MipmapPipelines& mipmap, const GpuContext& gpu,
                                                   wgpu::CommandEncoder encoder, const PlaneTexture& base,
                                                   std::size_t format_index, std::uint32_t w, std::uint32_t h,
                                                   std::uint32_t levels, std::uint32_t allocate,
                                                   ReducedPlane& reduced);

// The texture and a view of the levels of `reduced` made so far (at least one).
std::expected<PlaneTexture, CompositorError> made_levels(const ReducedPlane& reduced);

}  // namespace pelorin::compositor
