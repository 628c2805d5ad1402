#include "shape_reach.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ink.hpp"

namespace pelorin::compositor {
namespace {

// Rows of one band, a multiple of the rasteriser's 4 x 4 blocks, and the most bands drawn.
constexpr std::uint32_t kBandRows = 8;
constexpr std::uint32_t kMaxBands = 32;
// The bands must stay under this share of the quad's pixels to be worth their draws.
constexpr double kWorthShare = 0.85;
// The shader's anti-alias ramp ends this far outside the outline.
constexpr double kRamp = 1.0;

struct Point {
  double x = 0.0, y = 0.0;
};

// The corners of a star's outline as the shader builds them, in quad-local pixels (y down),
// before it grows them by `rounding`; none for a shape it would not draw as a star.
std::optional<std::vector<Point>> star_corners(const SdfShapeLayer& shape, double& rounding) {
  const double hw = shape.half_width, hh = shape.half_height;
  const double inner_in = shape.params.inner, round_in = shape.params.rounding;
  if (!(hw > 0.0 && hh > 0.0 && std::isfinite(hw) && std::isfinite(hh) && std::isfinite(inner_in) &&
        std::isfinite(round_in)))
    return std::nullopt;
  rounding = std::min(std::max(round_in, 0.0), std::min(hw, hh));
  const double n = star_points_drawn(shape.params.points);
  const double inner = std::clamp(inner_in, 0.05, 1.0);
  const double hx = std::max(hw - rounding, 0.5), hy = std::max(hh - rounding, 0.5);
  const int count = 2 * static_cast<int>(n);
  std::vector<Point> corners;
  for (int k = 0; k < count; ++k) {
    const double t = -std::numbers::pi / 2.0 + (std::numbers::pi / n) * k;
    const double radius = (k & 1) == 1 ? inner : 1.0;
    corners.push_back({std::cos(t) * radius * hx, std::sin(t) * radius * hy});
  }
  return corners;
}

// The least and greatest x of the polygon's edges inside rows [y0, y1]; none when none reaches.
std::optional<std::pair<double, double>> reach_across(const std::vector<Point>& poly, double y0, double y1) {
  double lo = INFINITY, hi = -INFINITY;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Point a = poly[i], b = poly[(i + 1) % poly.size()];
    if (std::max(a.y, b.y) < y0 || std::min(a.y, b.y) > y1) continue;
    // x runs linearly along the edge: its ends inside the rows are its extremes there.
    const double dy = b.y - a.y;
    const double ta = dy == 0.0 ? 0.0 : std::clamp((y0 - a.y) / dy, 0.0, 1.0);
    const double tb = dy == 0.0 ? 1.0 : std::clamp((y1 - a.y) / dy, 0.0, 1.0);
    for (const double t : {ta, tb}) {
      const double x = a.x + (b.x - a.x) * t;
      lo = std::min(lo, x), hi = std::max(hi, x);
    }
  }
  if (!(lo <= hi)) return std::nullopt;
  return std::make_pair(lo, hi);
}

}  // namespace

std::optional<std::vector<PixelRect>> shape_scissors(const SdfShapeLayer& shape, const LayerPlacement& p,
                                                     std::uint32_t canvas_w, std::uint32_t canvas_h) {
  if (shape.params.kind != shapes::SdfShapeKind::Star) return std::nullopt;
  const std::optional<double> margin = placement_margin(p);
  if (!margin) return std::nullopt;
  double rounding = 0.0;
  const std::optional<std::vector<Point>> corners = star_corners(shape, rounding);
  if (!corners) return std::nullopt;
  double stroke = 0.0;
  if (shape.stroke && shape.stroke->width > 0.0f) {
    if (!std::isfinite(shape.stroke->width)) return std::nullopt;
    stroke = shape.stroke->width / 2.0;
  }
  // Every pixel drawn lies this near the polygon, or inside it.
  const double reach = rounding + kRamp + stroke + *margin;

  const double c = std::cos(double{p.rotation}), s = std::sin(double{p.rotation});
  std::vector<Point> poly;
  double top = INFINITY, bottom = -INFINITY;
  for (const Point& q : *corners) {
    poly.push_back({p.center_x + c * q.x - s * q.y, p.center_y + s * q.x + c * q.y});
    top = std::min(top, poly.back().y), bottom = std::max(bottom, poly.back().y);
  }
  const PixelRect quad = placement_pixels(p, canvas_w, canvas_h);
  const double quad_area = static_cast<double>(quad.width) * quad.height;
  const double first = std::max<double>(quad.y, std::floor(top - reach));
  const double last = std::min<double>(quad.y + quad.height, std::ceil(bottom + reach));
  std::vector<PixelRect> bands;
  if (!(first < last)) return bands;
  const auto y_begin = static_cast<std::uint32_t>(first), y_end = static_cast<std::uint32_t>(last);
  std::uint32_t rows = (y_end - y_begin + kMaxBands - 1) / kMaxBands;
  rows = std::max(kBandRows, (rows + kBandRows - 1) / kBandRows * kBandRows);
  double area = 0.0;
  for (std::uint32_t y = y_begin; y < y_end;) {
    const std::uint32_t next = std::min(y_end, (y / rows + 1) * rows);
    // Pixel centres of the band lie in [y + 0.5, next - 0.5]; the outline within `reach` of them
    // lies in these rows.
    const auto across = reach_across(poly, y + 0.5 - reach, next - 0.5 + reach);
    if (across) {
      const double x0 = std::max<double>(quad.x, std::floor(across->first - reach));
      const double x1 = std::min<double>(quad.x + quad.width, std::ceil(across->second + reach));
      if (x0 < x1) {
        const auto l = static_cast<std::uint32_t>(x0), r = static_cast<std::uint32_t>(x1);
        bands.push_back({l, y, r - l, next - y});
        area += static_cast<double>(r - l) * (next - y);
      }
    }
    y = next;
  }
  if (area >= kWorthShare * quad_area) return std::nullopt;
  return bands;
}

}  // namespace pelorin::compositor
