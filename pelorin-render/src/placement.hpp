#pragma once
// Where a scene layer lands on the canvas, and which part of its picture it keeps there.

#include <cstdint>
#include <optional>
#include <utility>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/decoder/still_image.hpp"
#include "pelorin/models/clip.hpp"
#include "pelorin/render/scene.hpp"

namespace pelorin::render {

// The texture rectangle of a clip's crop and flips, u or v exchanged where flipped. This is
// where a crop's bounds are held: each inside [0, 1], a NaN bound counting as 0, and a crop of
// negative size keeping nothing. Everything below takes a rectangle held so.
compositor::UvRect crop_uv(const models::CropRect& crop, bool flip_h, bool flip_v) noexcept;

// Where a scene layer lands on the canvas. `bitmap` is the size, in canvas pixels, of the
// bitmap that a text or path layer rasterised to (its pixel size divided by the resolution it
// was drawn at); a Scale size applies to it.
compositor::LayerPlacement layer_placement(const SceneLayer& layer, std::uint32_t scene_width,
                                           std::uint32_t scene_height,
                                           std::optional<std::pair<float, float>> bitmap);

// A bitmap drawn against a box of its own (a text block's layout box): the box is sized by
// the layer's Scale and placed by its anchor like any bitmap; the image is drawn where it lies
// against it, overhanging it where its ink does. The crop is a part of the box (reaching on
// to the image's edges where it reaches the box's), a flip mirrors about the crop's middle.
// None when the crop keeps nothing of the image.
struct BitmapInBox {
  compositor::LayerPlacement placement;  // the image's whole quad, for kept_part
  compositor::UvRect uv;                 // the part of the image kept, swapped where flipped
};
std::optional<BitmapInBox> bitmap_in_box(const SceneLayer& layer, std::uint32_t scene_width,
                                         std::uint32_t scene_height, const core::LayerBitmap::Box& box,
                                         std::uint32_t image_width, std::uint32_t image_height, float resolution);

// The part of a picture a layer keeps, and where it lands: `uv` (a crop, u or v exchanged when
// flipped) is taken inside the layer's whole box `box`, whose placement, turn and scale it keeps,
// so that the kept part shows exactly where it shows uncropped, unstretched; a flip mirrors it
// within its own region. None when nothing is left.
struct KeptPart {
  compositor::LayerPlacement placement;
  compositor::UvRect uv;
};
std::optional<KeptPart> kept_part(const compositor::LayerPlacement& box, compositor::UvRect uv);

// Texture coordinates of a still (fractions of the picture) as fractions of the image decoded
// for it, whose edges may reach past the picture's own.
compositor::UvRect in_decoded_still(compositor::UvRect uv, const decoder::StillEdges& edges) noexcept;

}  // namespace pelorin::render
