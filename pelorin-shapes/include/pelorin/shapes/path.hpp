// Free-form vector shapes drawn on the CPU into straight-alpha bitmaps.
//
// Drawing is anti-aliased with source-over blending: a closed path is filled by the non-zero
// winding rule, then stroked over the fill with round caps and joins (miter limit 4). The
// rasteriser works in premultiplied alpha; each colour channel c of a pixel of alpha a comes
// back as c / (a / 255) rounded half up and held to 0..255, exact for a = 255, and all four
// channels 0 for a = 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pelorin/core/image.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/shapes/path_cache.hpp"

namespace pelorin::shapes {

struct StrokeStyle {
  models::Color rgba{};  // straight alpha
  float width = 0.0f;    // path units, before scaling
};

// Fill and stroke of a path layer. The frame pass sets `fill` only when its alpha is above 0.
struct ShapeStyle {
  std::optional<StrokeStyle> stroke;
  std::optional<models::Color> fill;
};

// Bitmaps larger than this are refused (drawn as 0 x 0) rather than allocated: a side
// beyond what the rasteriser addresses, or more pixels than a frame could ever need.
inline constexpr std::uint32_t kMaxPathBitmapSide = 32767;
inline constexpr std::uint64_t kMaxPathBitmapPixels = std::uint64_t{1} << 25;  // 128 MiB of RGBA
// Paths with more points are refused (the renderer fails the frame naming the count): far
// more than traced or freehand outlines hold, and such paths come only from project files.
inline constexpr std::size_t kMaxPathPoints = std::size_t{1} << 20;
// Drawing costs time in proportion to the edges the rasteriser meets on each pixel row, and
// more than that on rows crowded with edges, rather than to the points: an outline whose
// every segment crosses the picture costs as much as points x rows, and more, and so does
// every join of a wide stroke. A path whose `path_raster_work` is beyond this has its points
// closer than a quarter of a pixel merged, and is refused when still beyond it (the renderer
// fails the frame naming both): every traced, freehand or hatched outline is far below it,
// and the worst path within it draws in about a second.
inline constexpr std::uint64_t kMaxPathRasterWork = std::uint64_t{1} << 24;

// The rasteriser's work, in edge-rows, for the path's bitmap as `rasterize_path_bitmap` draws
// it (`draw_path` at `scale`, or at the reduced resolution; of the merged points when beyond
// the bound): on each pixel row, the edges of the fill (one per segment crossing it, none
// for a level one) and of the stroke (two sides per segment but a level one; two for each
// join or cap over as much of the stroke's width as the path turns there; four for each turn
// of a curve's control polygon likewise; and two for the inside of each join, from the path
// to the sides half the stroke's width away), where a curve reaches as far as its control
// polygon's larger extent; a row of k edges counts k + k^2 / 4096. 0 when nothing would be
// drawn.
std::uint64_t path_raster_work(std::span<const models::ShapePathPoint> points, bool closed, const ShapeStyle& style,
                               float scale);

// Draws the path at `scale` canvas pixels per path unit (a non-finite or non-positive scale
// draws at 1) with the bounds of the path centred in the bitmap. A path beyond the work bound
// is drawn with its points closer than a quarter of a pixel merged. Nothing to draw, a path
// with a non-finite coordinate, too many points or too much work, and a bitmap beyond the
// bounds above or too large to allocate all give a 0 x 0 image.
// Never fails and never throws but for std::bad_alloc outside the bitmap itself.
core::RgbaImage draw_path(std::span<const models::ShapePathPoint> points, bool closed,
                          const ShapeStyle& style, float scale);

// `draw_path` through the cache: an unchanged input costs one lookup and a copy.
core::RgbaImage rasterize_path(PathRasterCache& cache, std::span<const models::ShapePathPoint> points,
                               bool closed, const ShapeStyle& style, float scale);
core::RgbaImage rasterize_path(PathRasterCache& cache, const models::ShapePath& path,
                               const ShapeStyle& style, float scale);

// The resolution (bitmap pixels per canvas pixel) at which the path's bitmap keeps within a
// layer bitmap's bounds: a side of at most core::kMaxLayerBitmapSide and at most
// kMaxPathBitmapPixels pixels, or core::kMaxReducedLayerPixels when drawn smaller. 1 when it
// fits at full size, or when `draw_path` draws nothing anyway (a coordinate or stroke that is
// not finite once scaled); 0 when the path would be shown larger than a float holds.
double path_resolution(std::span<const models::ShapePathPoint> points, bool closed, const ShapeStyle& style,
                       float scale);

// A path layer's bitmap: `rasterize_path` at full size when it fits, otherwise drawn at the
// scale times `path_resolution` (its stroke too, the 2-pixel padding kept whole) with a WARN
// event "path drawn at reduced resolution" (target pelorin_shapes::path) when drawn afresh;
// the compositor shows it at the path's own size. Its box is the path's bounds: the layer is
// sized and anchored by them, its stroke and the anti-alias padding reaching past them. A resolution of 0 gives a 0 x 0 image and
// a WARN event "path too large to draw". `work`, when given, is set to its `path_raster_work`
// alike whether drawn afresh or found in the cache, which keeps it with the image (estimated
// once per entry): beyond kMaxPathRasterWork when refused for it, 0 when nothing is drawn.
core::LayerBitmap rasterize_path_bitmap(PathRasterCache& cache, std::span<const models::ShapePathPoint> points,
                                       bool closed, const ShapeStyle& style, float scale,
                                       std::uint64_t* work = nullptr);

}  // namespace pelorin::shapes
