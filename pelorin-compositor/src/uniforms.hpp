#pragma once
// The CPU side of the shaders' uniform blocks: placement arithmetic in single precision and
// the premultiplied upload of bitmaps.

#include <cstdint>
#include <utility>
#include <vector>

#include "import.hpp"
#include "pelorin/compositor/compositor.hpp"

namespace pelorin::compositor {

struct Vec4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

struct VideoPlacement {  // "pelorin.yuv.wgsl" Placement
  Vec4 linear, trans_opacity, uv_rect, coeffs;
  Vec4 chroma_rect;  // the chroma texture's coordinates at the corners of uv_rect
  Vec4 lod;          // level of detail of luma (x) and chroma (y), as level_of_detail gives it
};
struct BitmapPlacement {  // "pelorin.rgba.wgsl" Placement
  Vec4 linear, trans_opacity, uv_rect;
  Vec4 lod;  // level of detail of the bitmap (x), as level_of_detail gives it
};
struct SolidUniform {  // "pelorin.solid.wgsl" Solid
  Vec4 color, linear, trans_opacity;
};
static_assert(sizeof(VideoPlacement) == 96 && sizeof(BitmapPlacement) == 64 && sizeof(SolidUniform) == 48);

// Columns of the unit-quad to clip-space matrix for a w x h quad turned by `theta` radians
// (clockwise on screen) on a canvas_w x canvas_h canvas.
Vec4 placement_linear(float w, float h, float theta, float canvas_w, float canvas_h);
// Clip-space centre and opacity; w is left 0.
Vec4 placement_translation(float cx, float cy, float opacity, float canvas_w, float canvas_h);

SolidUniform solid_uniform(const LayerPlacement& p, Color color, float canvas_w, float canvas_h);
// A bitmap of image_w x image_h texels.
BitmapPlacement bitmap_uniform(const LayerPlacement& p, UvRect uv, float image_w, float image_h, float canvas_w,
                               float canvas_h);
// `nv12` selects the biplanar chroma read (NV12 CPU planes or an imported surface). `crop` is
// taken across the picture as it is shown, after the frame's orientation. The textures hold
// the frame's uploaded areas.
VideoPlacement video_uniform(const LayerPlacement& p, const core::Frame& frame, UvRect crop, bool nv12,
                             float canvas_w, float canvas_h);

// The level of detail at which a tex_w x tex_h texture is sampled on a quad placed by `linear`
// on a canvas_w x canvas_h canvas showing `uv_rect`, taken as the GPU takes it for isotropic
// filtering: log2 of the longer of the two steps, in texels, that one canvas pixel across and
// one down make in the texture. It follows the scale of both axes and the turn, so that a
// picture shrunk more down than across (non-square samples), turned, gets the level its
// samples need. Above 0 where the picture is drawn smaller than its size; 0 for a quad that
// covers nothing, or a placement that is not a number. The pipeline, the levels made and the
// shader's sampling all follow this one value.
float level_of_detail(const Vec4& linear, const Vec4& uv_rect, float tex_w, float tex_h, float canvas_w,
                      float canvas_h);

// The parts of a frame's planes that are uploaded, so that no filter reads the samples its
// stream crops away (the sampler clamps to the texture's edge): the visible rectangle, and
// the chroma samples that share a place with it. A visible rectangle that leaves the coded
// picture, or holds nothing, gives the whole planes.
PlaneArea uploaded_luma(const core::Frame& frame);

// A rectangle of texels: the part of a texture a layer shows before its crop.
struct TexelArea {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// True when the layer shows the texels of `crop` inside `area` each on exactly one canvas
// pixel (upright, unscaled, not mirrored, on whole pixels): every pixel centre then falls on
// a texel centre, where filtering returns the texel itself.
bool texels_one_to_one(const LayerPlacement& p, TexelArea area, UvRect crop);

// The same for a video layer, whose area is the frame's visible rectangle, and which must
// not be turned by the frame's orientation either.
bool video_one_to_one(const LayerPlacement& p, const core::Frame& frame, UvRect crop);

// At full opacity an opaque source hides what lies under it: the blend leaves it as it is.
bool full_opacity(const LayerPlacement& p);

// True when the upright layer reaches every pixel centre of a canvas_w x canvas_h canvas.
bool covers_canvas(const LayerPlacement& p, float canvas_w, float canvas_h);

// Luma coefficients Kr, Kb of a frame's matrix (BT.709 for anything unnamed).
std::pair<float, float> luma_coefficients(core::ColorMatrix matrix);

// The first width * height pixels of `image`, each colour channel scaled by alpha and
// rounded to nearest. The caller has checked that the image holds that many bytes.
std::vector<std::uint8_t> premultiplied_pixels(const core::RgbaImage& image);

// Bytes per read-back row: width * 4 rounded up to a multiple of 256.
std::uint64_t padded_row_bytes(std::uint32_t width);

// True when every alpha of the first width * height pixels of `image` is 255.
bool every_pixel_opaque(const core::RgbaImage& image);

}  // namespace pelorin::compositor
