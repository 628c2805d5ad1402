#include "pelorin/shapes/path.hpp"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "path_cache_entries.hpp"
#include "path_pixels.hpp"
#include "pelorin/core/c_handle.hpp"
#include "pelorin/core/events.hpp"

namespace pelorin::shapes {
namespace {

using models::ShapePathPoint;
using models::Vec2;

constexpr std::string_view kTarget = "pelorin_shapes::path";

using SurfacePtr = core::CHandle<cairo_surface_t, cairo_surface_destroy>;
using ContextPtr = core::CHandle<cairo_t, cairo_destroy>;

float effective_scale(float scale) { return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f; }

// Float to an unsigned 32-bit count: NaN and negatives give 0, too large gives the maximum.
std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Compared as the model holds them, before scaling; a NaN never equals, so it makes a curve.
bool is_straight(const ShapePathPoint& from, const ShapePathPoint& to) {
  return from.handle_out.x == from.anchor.x && from.handle_out.y == from.anchor.y &&
         to.handle_in.x == to.anchor.x && to.handle_in.y == to.anchor.y;
}

struct Segment {
  bool curve = false;
  Vec2 c1, c2, end;  // scaled; the control points only for curves
};

// The path as the rasteriser receives it, already scaled, with the bounds of every point
// that defines it (anchors and the control points of its curves).
struct Outline {
  Vec2 start;
  std::vector<Segment> segments;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

class OutlineBuilder {
 public:
  explicit OutlineBuilder(float s) : s_(s) {}

  bool start(const ShapePathPoint& p) {
    out_.start = scaled(p.anchor);
    out_.left = out_.right = out_.start.x;
    out_.top = out_.bottom = out_.start.y;
    return include(out_.start);
  }

  bool segment(const ShapePathPoint& from, const ShapePathPoint& to) {
    Segment seg;
    seg.curve = !is_straight(from, to);
    seg.end = scaled(to.anchor);
    bool ok = include(seg.end);
    if (seg.curve) {
      seg.c1 = scaled(from.handle_out);
      seg.c2 = scaled(to.handle_in);
      ok = include(seg.c1) && include(seg.c2) && ok;
    }
    out_.segments.push_back(seg);
    return ok;
  }

  Outline take() { return std::move(out_); }

 private:
  Vec2 scaled(Vec2 v) const { return Vec2{v.x * s_, v.y * s_}; }

  // A coordinate that is not finite (or became infinite when scaled) cannot be drawn.
  bool include(Vec2 v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    out_.left = std::min(out_.left, v.x);
    out_.right = std::max(out_.right, v.x);
    out_.top = std::min(out_.top, v.y);
    out_.bottom = std::max(out_.bottom, v.y);
    return true;
  }

  float s_;
  Outline out_;
};

std::optional<Outline> build_outline(std::span<const ShapePathPoint> points, bool closed, float s) {
  OutlineBuilder builder(s);
  if (!builder.start(points.front())) return std::nullopt;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (!builder.segment(points[i - 1], points[i])) return std::nullopt;
  }
  if (closed && !builder.segment(points.back(), points.front())) return std::nullopt;
  return builder.take();
}

void set_source(cairo_t* cr, models::Color c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

core::RgbaImage empty_image() { return core::RgbaImage{}; }

// A segment at `s` pixels per unit as the estimate sees it: its vertical reach, its ends and
// its directions there. A curve is flattened into as many lines as its size allows, so it
// reaches as far down as its control polygon's larger extent; and the sides of its stroke
// sweep round as far as its control polygon turns at its two inner corners.
struct Reach {
  struct Corner {
    double y = 0.0, share = 0.0;
  };
  double top = 0.0, bottom = 0.0;
  double left = 0.0, right = 0.0, lowest = 0.0;  // the bounds of the points that define it
  double start_y = 0.0, end_y = 0.0;
  double leave_x = 0.0, leave_y = 0.0, arrive_x = 0.0, arrive_y = 0.0;
  bool curve = false;
  std::array<Corner, 2> corners{};  // curves only
};

// The turn from one direction to the next as a share of a half turn.
double turn_share(std::pair<double, double> a, std::pair<double, double> b) {
  return std::atan2(std::abs(a.first * b.second - a.second * b.first), a.first * b.first + a.second * b.second) /
         std::numbers::pi;
}

// None when a point is not finite once scaled: `draw_path` then draws nothing.
std::optional<Reach> segment_reach(const ShapePathPoint& from, const ShapePathPoint& to, float s) {
  const bool straight = is_straight(from, to);
  double top = std::numeric_limits<double>::infinity(), bottom = -top, left = top, right = -top;
  bool finite = true;
  auto include = [&](Vec2 v) {
    const float x = v.x * s, y = v.y * s;
    finite = finite && std::isfinite(x) && std::isfinite(y);
    top = std::min<double>(top, y), bottom = std::max<double>(bottom, y);
    left = std::min<double>(left, x), right = std::max<double>(right, x);
    return std::pair<double, double>{x, y};
  };
  const auto [x0, y0] = include(from.anchor);
  const auto [x3, y3] = include(to.anchor);
  Reach r;
  r.start_y = y0, r.end_y = y3;
  r.leave_x = r.arrive_x = x3 - x0, r.leave_y = r.arrive_y = y3 - y0;
  if (!straight) {
    const auto p1 = include(from.handle_out);
    const auto p2 = include(to.handle_in);
    const auto [x1, y1] = p1;
    const auto [x2, y2] = p2;
    if (x1 != x0 || y1 != y0) r.leave_x = x1 - x0, r.leave_y = y1 - y0;
    if (x2 != x3 || y2 != y3) r.arrive_x = x3 - x2, r.arrive_y = y3 - y2;
    r.curve = true;
    // The turns of the control polygon, its legs of no length passed over: the curve's
    // tangent turns no further than they do.
    const std::pair<double, double> polygon[] = {{x0, y0}, p1, p2, {x3, y3}};
    std::optional<std::pair<double, double>> last;
    std::size_t corner = 0;
    for (std::size_t i = 1; i < 4; ++i) {
      const std::pair<double, double> leg{polygon[i].first - polygon[i - 1].first,
                                          polygon[i].second - polygon[i - 1].second};
      if (leg.first == 0.0 && leg.second == 0.0) continue;
      if (last && corner < r.corners.size()) r.corners[corner++] = {polygon[i - 1].second, turn_share(*last, leg)};
      last = leg;
    }
  }
  if (!finite) return std::nullopt;
  r.top = top;
  r.bottom = straight ? bottom : top + std::max(bottom - top, right - left);
  r.left = left, r.right = right, r.lowest = bottom;
  return r;
}

// The rasteriser sorts a row's edges as they cross one another, in time growing with their
// square: beyond this many on one row, each costs more than walking its row.
constexpr std::uint64_t kCrowdedRowEdges = 1024;
// Clearing, covering and converting the bitmap's pixels: as much as an edge-row for this many.
constexpr double kPixelsPerEdgeRow = 2.0;

// The reach of segment i, from point i to the next (the first after the last).
std::optional<Reach> reach_of(std::span<const ShapePathPoint> points, std::size_t i, float s) {
  return segment_reach(points[i], points[(i + 1) % points.size()], s);
}

// The bounds of the path's first `count` segments as the estimate sees them: how far down
// they reach, and the bounds of the points that define them. None when a point is not finite
// once scaled.
struct PathReach {
  double top = 0.0, bottom = 0.0;
  double left = 0.0, right = 0.0, lowest = 0.0;
};

std::optional<PathReach> path_reach(std::span<const ShapePathPoint> points, std::size_t count, float s) {
  double top = std::numeric_limits<double>::infinity(), bottom = -top, left = top, right = -top, lowest = -top;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<Reach> r = reach_of(points, i, s);
    if (!r) return std::nullopt;
    top = std::min(top, r->top), bottom = std::max(bottom, r->bottom);
    left = std::min(left, r->left), right = std::max(right, r->right), lowest = std::max(lowest, r->lowest);
  }
  return PathReach{top, bottom, left, right, lowest};
}

// The edges on each pixel row, from the row of `origin` down, held as the change from each row
// to the next; no bitmap drawn has more than kMaxPathBitmapSide rows.
struct RowEdges {
  double origin = 0.0;
  std::vector<std::int64_t> starts;
};

std::size_t row_of(const RowEdges& rows, double y) {
  constexpr double kLastRow = kMaxPathBitmapSide;
  return static_cast<std::size_t>(std::clamp(std::floor(y) - rows.origin, 0.0, kLastRow));
}

// No edges yet on the rows from height `top` to height `bottom`.
RowEdges rows_between(double top, double bottom) {
  RowEdges rows{std::floor(top), {}};
  rows.starts.assign(row_of(rows, bottom) + 2, 0);
  return rows;
}

// `edges` more on each row from height `from` to height `to`, either way round.
void add_edges(RowEdges& rows, double from, double to, std::int64_t edges) {
  rows.starts[row_of(rows, std::min(from, to))] += edges;
  rows.starts[row_of(rows, std::max(from, to)) + 1] -= edges;
}

using Direction = std::pair<double, double>;

// How far down the rows the side of a stroke lies from the path, `half` its width away, for a
// direction of travel, on the side the path turns towards (rows grow downwards).
double side_drop(double half, Direction d, double turn) {
  const double drop = half * d.first / std::hypot(d.first, d.second);
  return turn < 0.0 ? -drop : drop;
}

// A join at height `y` of a stroke `half` its width to each side: its round end over as much
// of the width as the path turns, and the inside's way back to the path and out again.
void add_join(RowEdges& rows, double half, double y, Direction in, Direction out) {
  const double share = turn_share(in, out);
  add_edges(rows, y - half * share, y + half * share, 2);
  const double turn = in.first * out.second - in.second * out.first;
  add_edges(rows, y, y + side_drop(half, in, turn), 1);
  add_edges(rows, y, y + side_drop(half, out, turn), 1);
}

void add_cap(RowEdges& rows, double half, double y) { add_edges(rows, y - half, y + half, 2); }

// One segment's own edges: the fill's, and a stroke's sides and the sweeps of a curve's sides.
void add_segment(RowEdges& rows, const Reach& r, bool fill, bool stroke, double half) {
  // A level line, and a stroke's sides along it, make no edge.
  const bool level = r.top == r.bottom;
  if (fill && !level) add_edges(rows, r.top, r.bottom, 1);
  if (!stroke) return;
  if (!level) add_edges(rows, r.top, r.bottom, 2);
  // A sweep of less than half a row reaches no row that the sides do not.
  if (r.curve)
    for (const Reach::Corner& c : r.corners)
      if (half * c.share >= 0.5) add_edges(rows, c.y - half * c.share, c.y + half * c.share, 4);
}

// The edges of the path's first `count` segments, and of a stroke's joins between them and its
// closing join or its two caps.
void add_path(RowEdges& rows, std::span<const ShapePathPoint> points, bool closed, std::size_t count, float s,
              bool fill, bool stroke, double half) {
  // The rasteriser passes over segments of no length: a join is where the outline turns
  // from the last direction it had.
  const auto some = [](double x, double y) {
    return x != 0.0 || y != 0.0 ? std::optional{Direction{x, y}} : std::nullopt;
  };
  std::optional<Direction> arrived;
  for (std::size_t i = 0; i < count; ++i) {
    const Reach r = *reach_of(points, i, s);
    add_segment(rows, r, fill, stroke, half);
    if (!stroke) continue;
    const std::optional<Direction> leaving = some(r.leave_x, r.leave_y);
    if (i > 0 && arrived && leaving) add_join(rows, half, r.start_y, *arrived, *leaving);
    if (const auto d = some(r.arrive_x, r.arrive_y)) arrived = d;
  }
  if (stroke && closed) {
    const Reach first = *reach_of(points, 0, s);
    if (const auto leaving = some(first.leave_x, first.leave_y); arrived && leaving)
      add_join(rows, half, first.start_y, *arrived, *leaving);
  } else if (stroke) {
    add_cap(rows, half, reach_of(points, 0, s)->start_y);
    add_cap(rows, half, reach_of(points, count - 1, s)->end_y);
  }
}

// The work of the rows' edges, a row of k edges counting k + k^2 / kCrowdedRowEdges, and of
// `pixels` pixels; at most the largest count.
std::uint64_t rows_work(const RowEdges& rows, double pixels) {
  std::uint64_t work = static_cast<std::uint64_t>(pixels / kPixelsPerEdgeRow);
  std::int64_t edges = 0;
  for (std::int64_t start : rows.starts) {
    edges += start;
    const auto k = static_cast<std::uint64_t>(edges);  // at most 15 per segment, never below 0
    const std::uint64_t row = k + k * k / kCrowdedRowEdges;
    work = row > std::numeric_limits<std::uint64_t>::max() - work ? std::numeric_limits<std::uint64_t>::max()
                                                                   : work + row;
  }
  return work;
}

// The estimate at `s` pixels per unit and a stroke `sw` pixels wide, from the edges on each
// pixel row: the fill's one per segment over its rows; the stroke's two sides over the
// segment's rows (none for level segments), and two for each join or cap over the rows its
// round end covers, as much of the stroke's width as the path turns there (all of it for a
// full reversal); four more over the rows a curve's sides sweep at each turn of its control
// polygon. On the inside of every join the stroker runs its side back to the path and out
// again, two edges as long as half the stroke's width in the directions of the sides there,
// however little the path turns. A row of k edges counts k + k^2 / kCrowdedRowEdges. 0 when
// `draw_path` draws nothing.
std::uint64_t raster_work(std::span<const ShapePathPoint> points, bool closed, const ShapeStyle& style, float s,
                          float sw) {
  const bool fill = closed && style.fill;
  const bool stroke = style.stroke && sw > 0.0f;
  if (points.size() < 2 || points.size() > kMaxPathPoints || (!fill && !stroke) || !std::isfinite(sw)) return 0;
  const std::size_t count = closed ? points.size() : points.size() - 1;
  const std::optional<PathReach> reach = path_reach(points, count, s);
  if (!reach) return 0;
  // Rows from the highest a stroke reaches.
  const double half = stroke ? sw / 2.0 : 0.0;
  RowEdges rows = rows_between(reach->top - half, reach->bottom + half);
  add_path(rows, points, closed, count, s, fill, stroke, half);
  // The bitmap's padded bounds, no more than a bitmap drawn may have.
  const double pixels = std::min((reach->right - reach->left + sw + 4.0) * (reach->lowest - reach->top + sw + 4.0),
                                 static_cast<double>(kMaxPathBitmapPixels));
  return rows_work(rows, pixels);
}

// Points this close, in pixels at the drawing scale, change nothing that shows; yet each join
// of a wide stroke costs the rasteriser edges as long as half its width.
constexpr double kMergeReach = 0.25;

// The path with each point that lies, handles and all, within kMergeReach of the last point
// kept (whose own leaving handle is as close) merged into it: the kept point leaves by the
// merged point's handle, or straight when that point left straight. The outline moves by less
// than twice the reach. At least two points are kept.
std::vector<ShapePathPoint> merge_close_points(std::span<const ShapePathPoint> points, float s) {
  const double reach = kMergeReach / s;
  const auto near = [&](Vec2 a, Vec2 b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y) <= reach;
  };
  std::vector<ShapePathPoint> kept;
  kept.reserve(points.size());
  kept.push_back(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) {
    const ShapePathPoint& p = points[i];
    ShapePathPoint& last = kept.back();
    if (near(p.anchor, last.anchor) && near(p.handle_in, last.anchor) && near(p.handle_out, last.anchor) &&
        near(last.handle_out, last.anchor)) {
      last.handle_out = p.handle_out == p.anchor ? last.anchor : p.handle_out;
    } else {
      kept.push_back(p);
    }
  }
  if (kept.size() < 2) kept.push_back(points.back());
  return kept;
}

}  // namespace

PathRasterKey path_raster_key(std::span<const ShapePathPoint> points, bool closed,
                              const ShapeStyle& style, float scale) {
  PathRasterKey key;
  key.point_bits.reserve(points.size() * 6);
  for (const ShapePathPoint& p : points) {
    for (Vec2 v : {p.anchor, p.handle_in, p.handle_out}) {
      key.point_bits.push_back(std::bit_cast<std::uint32_t>(v.x));
      key.point_bits.push_back(std::bit_cast<std::uint32_t>(v.y));
    }
  }
  key.closed = closed;
  if (style.stroke) {
    key.has_stroke = true;
    key.stroke_rgba = style.stroke->rgba;
    key.stroke_width_bits = std::bit_cast<std::uint32_t>(style.stroke->width);
  }
  if (style.fill) {
    key.has_fill = true;
    key.fill_rgba = *style.fill;
  }
  key.scale_bits = std::bit_cast<std::uint32_t>(scale);
  return key;
}

namespace {

// The bitmap's size: the outline's bounds with `pad` pixels all round, or none beyond the
// bitmap bounds.
std::optional<std::pair<std::uint32_t, std::uint32_t>> bitmap_size(const Outline& outline, float pad) {
  const std::uint32_t width = saturate_u32(std::max(std::ceil(outline.right - outline.left + 2.0f * pad), 1.0f));
  const std::uint32_t height = saturate_u32(std::max(std::ceil(outline.bottom - outline.top + 2.0f * pad), 1.0f));
  if (width > kMaxPathBitmapSide || height > kMaxPathBitmapSide ||
      std::uint64_t{width} * height > kMaxPathBitmapPixels) {
    return std::nullopt;
  }
  return std::pair{width, height};
}

// A cleared bitmap, or none when it cannot be allocated.
std::optional<core::RgbaImage> new_bitmap(std::uint32_t width, std::uint32_t height) {
  try {
    return core::new_rgba_image(width, height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

// Adds the outline to the context's path with its bounds centred in the width x height bitmap.
void trace_outline(cairo_t* c, const Outline& outline, bool closed, std::uint32_t width, std::uint32_t height) {
  // Centre the bounds: tx = (W - (right - left)) / 2 - left, added here in double precision
  // as (x - left) + (W - (right - left)) / 2 so that a path far from the origin keeps its shape.
  const float path_w = outline.right - outline.left;
  const float path_h = outline.bottom - outline.top;
  const double ox = (static_cast<double>(width) - static_cast<double>(path_w)) / 2.0;
  const double oy = (static_cast<double>(height) - static_cast<double>(path_h)) / 2.0;
  const double left = outline.left;
  const double top = outline.top;
  auto dx = [&](float x) { return (static_cast<double>(x) - left) + ox; };
  auto dy = [&](float y) { return (static_cast<double>(y) - top) + oy; };

  cairo_new_path(c);
  cairo_move_to(c, dx(outline.start.x), dy(outline.start.y));
  for (const Segment& seg : outline.segments) {
    if (seg.curve) {
      cairo_curve_to(c, dx(seg.c1.x), dy(seg.c1.y), dx(seg.c2.x), dy(seg.c2.y), dx(seg.end.x), dy(seg.end.y));
    } else {
      cairo_line_to(c, dx(seg.end.x), dy(seg.end.y));
    }
  }
  if (closed) cairo_close_path(c);
}

// Fills (closed paths only), then strokes `stroke_width` pixels wide over the fill.
void paint_outline(cairo_t* c, bool closed, const ShapeStyle& style, float stroke_width) {
  if (closed && style.fill) {
    set_source(c, *style.fill);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
    cairo_fill_preserve(c);
  }
  if (style.stroke && stroke_width > 0.0f) {
    set_source(c, style.stroke->rgba);
    cairo_set_line_width(c, stroke_width);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(c, 4.0);
    cairo_set_dash(c, nullptr, 0, 0.0);
    cairo_stroke_preserve(c);
  }
  cairo_new_path(c);
}

// Draws into the bitmap's own buffer, used as the rasteriser's premultiplied pixmap; false
// when the rasteriser fails.
bool rasterise_into(core::RgbaImage& image, const Outline& outline, bool closed, const ShapeStyle& style,
                    float stroke_width) {
  const auto width = static_cast<int>(image.width);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride < 0 || static_cast<std::uint64_t>(stride) != std::uint64_t{image.width} * 4) return false;
  SurfacePtr surface(cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32, width,
                                                         static_cast<int>(image.height), stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  ContextPtr cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  trace_outline(cr.get(), outline, closed, image.width, image.height);
  paint_outline(cr.get(), closed, style, stroke_width);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  cr.reset();
  cairo_surface_flush(surface.get());
  cairo_surface_finish(surface.get());
  return true;
}

}  // namespace

namespace {

// `draw_path`, with where the path's bounds lie in the image, and its work at `scale` (of its
// merged points when beyond the bound) whether it was drawn or refused for it.
struct DrawnPath {
  core::RgbaImage image;
  core::LayerBitmap::Box bounds;
  std::uint64_t work = 0;
};

DrawnPath draw_counted(std::span<const ShapePathPoint> points, bool closed, const ShapeStyle& style, float scale) {
  const float s = effective_scale(scale);
  // std::max with 0 first gives 0 for a NaN width.
  const float sw = style.stroke ? std::max(0.0f, style.stroke->width * s) : 0.0f;
  const auto empty = [](std::uint64_t work) { return DrawnPath{empty_image(), {}, work}; };
  if (points.size() < 2 || points.size() > kMaxPathPoints) return empty(0);
  std::optional<Outline> outline = build_outline(points, closed, s);
  if (!outline) return empty(0);
  if (!style.stroke && !style.fill) return empty(0);
  std::uint64_t work = raster_work(points, closed, style, s, sw);
  if (work > kMaxPathRasterWork) {
    const std::vector<ShapePathPoint> merged = merge_close_points(points, s);
    work = raster_work(merged, closed, style, s, sw);
    if (work > kMaxPathRasterWork) return empty(work);
    outline = build_outline(merged, closed, s);
    if (!outline) return empty(work);
  }

  const auto size = bitmap_size(*outline, sw * 0.5f + 2.0f);
  if (!size) return empty(work);
  std::optional<core::RgbaImage> image = new_bitmap(size->first, size->second);
  if (!image || !rasterise_into(*image, *outline, closed, style, sw)) return empty(work);
  premultiplied_argb32_to_straight_rgba(image->pixels);
  // Centred as trace_outline centres them.
  const float path_w = outline->right - outline->left, path_h = outline->bottom - outline->top;
  const core::LayerBitmap::Box bounds{(static_cast<float>(size->first) - path_w) / 2.0f,
                                      (static_cast<float>(size->second) - path_h) / 2.0f, path_w, path_h};
  return {std::move(*image), bounds, work};
}

}  // namespace

core::RgbaImage draw_path(std::span<const ShapePathPoint> points, bool closed, const ShapeStyle& style,
                          float scale) {
  return std::move(draw_counted(points, closed, style, scale).image);
}

double path_resolution(std::span<const ShapePathPoint> points, bool closed, const ShapeStyle& style, float scale) {
  const float s = effective_scale(scale);
  const float sw = style.stroke ? std::max(0.0f, style.stroke->width * s) : 0.0f;
  if (points.size() < 2 || points.size() > kMaxPathPoints || (!style.stroke && !style.fill)) return 1.0;
  const std::optional<Outline> outline = build_outline(points, closed, s);
  if (!outline || !std::isfinite(sw)) return 1.0;  // draw_path refuses it as it stands
  // The drawn size is (extent x r + stroke x r + 4) on each side, the padding of 2 being
  // whole pixels at every resolution; the extent is taken in double, where no float overflows.
  const double w = static_cast<double>(outline->right) - static_cast<double>(outline->left) + sw;
  const double h = static_cast<double>(outline->bottom) - static_cast<double>(outline->top) + sw;
  // A bitmap shown larger than a float holds cannot be placed.
  if (!std::isfinite(static_cast<float>(w + 4.0)) || !std::isfinite(static_cast<float>(h + 4.0))) return 0.0;
  constexpr double kSlack = 8.0;  // the padding, rounding up, and the float error of scaled points
  const double side = std::min<double>(kMaxPathBitmapSide, core::kMaxLayerBitmapSide) - kSlack;
  auto fits_in = [&](double r, std::uint64_t pixels) {
    const double bw = w * r + kSlack, bh = h * r + kSlack;
    return bw <= side + kSlack && bh <= side + kSlack && bw * bh <= static_cast<double>(pixels);
  };
  if (fits_in(1.0, kMaxPathBitmapPixels)) return 1.0;
  const auto pixels = static_cast<double>(core::kMaxReducedLayerPixels);
  auto fits = [&](double r) { return fits_in(r, core::kMaxReducedLayerPixels); };
  double r = std::min({1.0, w > 0.0 ? side / w : 1.0, h > 0.0 ? side / h : 1.0});
  // The padding makes the pixel count shrink more slowly than r squared: a few steps settle it.
  for (int step = 0; step < 64 && !fits(r); ++step) {
    const double bw = w * r + kSlack, bh = h * r + kSlack;
    r *= std::min(0.99, std::sqrt(pixels / (bw * bh)));
  }
  // A scale that underflows would draw at scale 1.
  if (!fits(r) || !(static_cast<float>(static_cast<double>(s) * r) > 0.0f)) return 0.0;
  return r;
}

namespace {

// The scale `rasterize_path_bitmap` draws at when it draws at resolution r below 1.
float reduced_scale(float scale, double r) {
  return static_cast<float>(static_cast<double>(effective_scale(scale)) * r);
}

}  // namespace

std::uint64_t path_raster_work(std::span<const ShapePathPoint> points, bool closed, const ShapeStyle& style,
                               float scale) {
  const double r = path_resolution(points, closed, style, scale);
  if (r <= 0.0) return 0;
  const float s = r >= 1.0 ? effective_scale(scale) : reduced_scale(scale, r);
  const float sw = style.stroke ? std::max(0.0f, style.stroke->width * s) : 0.0f;
  const std::uint64_t work = raster_work(points, closed, style, s, sw);
  if (work <= kMaxPathRasterWork) return work;
  return raster_work(merge_close_points(points, s), closed, style, s, sw);
}

namespace {

struct CachedRaster {
  PathRaster raster;
  bool drawn = false;  // not found in the cache
};

// The path drawn at `scale`, from the cache or drawn and stored.
CachedRaster cached_path_raster(PathRasterCache& cache, std::span<const ShapePathPoint> points, bool closed,
                                const ShapeStyle& style, float scale) {
  PathRasterKey key = path_raster_key(points, closed, style, scale);
  if (std::optional<PathRaster> hit = find_path_raster(cache, key)) return {std::move(*hit), false};
  DrawnPath path = draw_counted(points, closed, style, scale);
  PathRaster drawn{std::make_shared<const core::RgbaImage>(std::move(path.image)), path.work, path.bounds};
  store_path_raster(cache, std::move(key), drawn);
  return {std::move(drawn), true};
}

}  // namespace

core::LayerBitmap rasterize_path_bitmap(PathRasterCache& cache, std::span<const ShapePathPoint> points, bool closed,
                                       const ShapeStyle& style, float scale, std::uint64_t* work) {
  if (work != nullptr) *work = 0;
  const double r = path_resolution(points, closed, style, scale);
  if (r <= 0.0) {
    events::emit(kTarget, events::Level::Warn, "path too large to draw", {{"points", std::uint64_t{points.size()}}});
    return {};
  }
  const bool reduced = r < 1.0;
  auto [raster, drawn] = cached_path_raster(cache, points, closed, style, reduced ? reduced_scale(scale, r) : scale);
  std::shared_ptr<const core::RgbaImage>& image = raster.image;
  if (work != nullptr) *work = raster.work;
  if (!reduced) return {std::move(image), 1.0f, raster.bounds};
  if (drawn)
    events::emit(kTarget, events::Level::Warn, "path drawn at reduced resolution",
                 {{"resolution", r}, {"width", std::uint64_t{image->width}}, {"height", std::uint64_t{image->height}}});
  return {std::move(image), static_cast<float>(r), raster.bounds};
}

core::RgbaImage rasterize_path(PathRasterCache& cache, std::span<const ShapePathPoint> points, bool closed,
                               const ShapeStyle& style, float scale) {
  return *cached_path_raster(cache, points, closed, style, scale).raster.image;
}

core::RgbaImage rasterize_path(PathRasterCache& cache, const models::ShapePath& path, const ShapeStyle& style,
                               float scale) {
  return rasterize_path(cache, path.points, path.closed, style, scale);
}

}  // namespace pelorin::shapes
