#include "ink.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace pelorin::compositor {
namespace {

// Tiles of the first ink search, in texels, and cells of the finest canvas grid tried, in
// pixels; the coarser grids tried have cells up to 16 times as wide.
constexpr std::uint32_t kInkTile = 16;
constexpr std::uint32_t kCanvasCell = 16;
// Canvas grids of more cells than this are not tried.
constexpr std::uint64_t kCanvasCellLimit = 1 << 16;
// What one more draw costs the rasteriser, in pixels drawn, and the share of the layer's
// pixels the scissored draws must stay under to be worth their number.
constexpr double kDrawCostPixels = 2048.0;
constexpr double kWorthShare = 0.85;
// Beyond this, in canvas pixels, single-precision placement is too coarse to bound by a
// margin of pixels.
constexpr double kReach = 1.0e7;

// A grid of cells `side` wide over a width x height area, one byte per cell, set when taken.
struct CellGrid {
  std::uint32_t side = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> taken;
};

std::uint32_t cells_over(std::uint32_t length, std::uint32_t side) {
  return length / side + (length % side != 0 ? 1 : 0);
}

// Where cell edge `cell` of cells `side` wide lies, clipped to an area `end` long.
std::uint32_t cell_edge(std::uint32_t cell, std::uint32_t side, std::uint32_t end) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{cell} * side, end));
}

CellGrid empty_grid(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  CellGrid g;
  g.side = side;
  g.cols = cells_over(width, side);
  g.rows = cells_over(height, side);
  g.taken.assign(std::size_t{g.cols} * g.rows, 0);
  return g;
}

// The same area in cells twice as wide, each taken when any cell under it is.
CellGrid coarser(const CellGrid& g) {
  CellGrid out;
  out.side = g.side * 2;
  out.cols = cells_over(g.cols, 2);
  out.rows = cells_over(g.rows, 2);
  out.taken.assign(std::size_t{out.cols} * out.rows, 0);
  for (std::uint32_t y = 0; y < g.rows; ++y)
    for (std::uint32_t x = 0; x < g.cols; ++x)
      out.taken[std::size_t{y / 2} * out.cols + x / 2] |= g.taken[std::size_t{y} * g.cols + x];
  return out;
}

// Disjoint rectangles of whole cells covering the taken ones exactly: the runs of each row,
// a run with the very ends of one in the row above extending that one down. None when they
// would number more than `limit`.
std::optional<std::vector<TexelRect>> cell_rects(const CellGrid& g, std::size_t limit) {
  std::vector<TexelRect> done, open, next;  // open: those that reach the row above, left to right
  for (std::uint32_t y = 0; y < g.rows; ++y) {
    const std::uint8_t* row = g.taken.data() + std::size_t{y} * g.cols;
    std::size_t k = 0;
    next.clear();
    for (std::uint32_t x = 0; x < g.cols;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const std::uint32_t start = x;
      while (x < g.cols && row[x] != 0) ++x;
      while (k < open.size() && open[k].x0 < start) done.push_back(open[k++]);
      if (k < open.size() && open[k].x0 == start && open[k].x1 == x) {
        next.push_back(open[k++]);
        next.back().y1 = y + 1;
      } else {
        next.push_back({start, y, x, y + 1});
      }
      if (done.size() + next.size() + (open.size() - k) > limit) return std::nullopt;
    }
    while (k < open.size()) done.push_back(open[k++]);
    std::swap(open, next);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

// The cell rectangles of `g`, in units of its area, clipped to width x height; the grid made
// coarser until they number at most `limit`. A grid of one cell always fits.
std::vector<TexelRect> area_rects(CellGrid g, std::size_t limit, std::uint32_t width, std::uint32_t height) {
  for (;;) {
    if (auto rects = cell_rects(g, limit)) {
      for (TexelRect& r : *rects)
        r = {cell_edge(r.x0, g.side, width), cell_edge(r.y0, g.side, height), cell_edge(r.x1, g.side, width),
             cell_edge(r.y1, g.side, height)};
      return std::move(*rects);
    }
    g = coarser(g);
  }
}

bool finite(const LayerPlacement& p) {
  return std::isfinite(p.center_x) && std::isfinite(p.center_y) && std::isfinite(p.width) && std::isfinite(p.height) &&
         std::isfinite(p.rotation) && std::isfinite(p.opacity);
}

// A rectangle of canvas pixels in real numbers, before rounding.
struct Box {
  double x0, y0, x1, y1;
};

// The canvas box around the part of the layer whose local coordinates lie in [s0, s1] x
// [t0, t1] (0 to 1 across the quad, as its texture coordinates run).
Box placed_box(const LayerPlacement& p, double s0, double t0, double s1, double t1) {
  const double c = std::cos(double{p.rotation}), s = std::sin(double{p.rotation});
  const double w = p.width, h = p.height;
  Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const double qs : {s0, s1})
    for (const double qt : {t0, t1}) {
      const double lx = (qs - 0.5) * w, ly = (qt - 0.5) * h;
      const double x = p.center_x + c * lx - s * ly, y = p.center_y + s * lx + c * ly;
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
  return b;
}

}  // namespace

std::optional<double> placement_margin(const LayerPlacement& p) {
  if (!finite(p)) return std::nullopt;
  const double reach = std::abs(p.center_x) + std::abs(p.center_y) + std::abs(p.width) + std::abs(p.height);
  if (reach > kReach) return std::nullopt;
  return 2.0 + reach * 1.0e-5;
}

std::vector<TexelRect> ink_rects(const core::RgbaImage& image) {
  const std::uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return {};
  CellGrid g = empty_grid(w, h, kInkTile);
  bool any_ink = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{y} * w * 4;
    std::uint8_t* tiles = g.taken.data() + std::size_t{y / kInkTile} * g.cols;
    for (std::uint32_t t = 0; t < g.cols; ++t) {
      if (tiles[t] != 0) continue;
      const std::uint32_t x0 = t * kInkTile, x1 = x0 + std::min(kInkTile, w - x0);
      unsigned alpha = 0;
      for (std::uint32_t x = x0; x < x1; ++x) alpha |= row[std::size_t{x} * 4 + 3];
      tiles[t] = alpha != 0 ? 1 : 0;
      any_ink = any_ink || alpha != 0;
    }
  }
  if (!any_ink) return {};
  return area_rects(std::move(g), kInkRectLimit, w, h);
}

std::optional<std::vector<PixelRect>> ink_scissors(std::span<const TexelRect> ink, std::uint32_t width,
                                                   std::uint32_t height, const LayerPlacement& p, UvRect uv,
                                                   std::uint32_t canvas_w, std::uint32_t canvas_h) {
  if (!finite(p) || width == 0 || height == 0 || canvas_w == 0 || canvas_h == 0) return std::nullopt;
  if (ink.empty()) return std::vector<PixelRect>{};
  const double du = double{uv.u1} - uv.u0, dv = double{uv.v1} - uv.v0;
  if (!std::isfinite(du) || !std::isfinite(dv) || du == 0.0 || dv == 0.0) return std::nullopt;
  const std::optional<double> reach_margin = placement_margin(p);
  if (!reach_margin) return std::nullopt;
  const double margin = *reach_margin;
  const auto clip_x = [&](double v) { return std::clamp(v, 0.0, static_cast<double>(canvas_w)); };
  const auto clip_y = [&](double v) { return std::clamp(v, 0.0, static_cast<double>(canvas_h)); };

  // The canvas pixels each inked rectangle can change, whole pixels on the canvas.
  std::vector<TexelRect> boxes;
  // Where on the quad texel coordinate v of a texture `size` across lies, 0 to 1.
  const auto local = [](double v, std::uint32_t size, double start, double span) { return (v / size - start) / span; };
  for (const TexelRect& r : ink) {
    // A filtered sample takes texels up to half a texel away; samples beyond an edge of the
    // texture take its edge texels.
    const double tx0 = r.x0 == 0 ? -INFINITY : r.x0 - 1.0, tx1 = r.x1 >= width ? INFINITY : r.x1 + 1.0;
    const double ty0 = r.y0 == 0 ? -INFINITY : r.y0 - 1.0, ty1 = r.y1 >= height ? INFINITY : r.y1 + 1.0;
    const double sa = local(tx0, width, uv.u0, du), sb = local(tx1, width, uv.u0, du);
    const double ta = local(ty0, height, uv.v0, dv), tb = local(ty1, height, uv.v0, dv);
    const double s0 = std::max(0.0, std::min(sa, sb)), s1 = std::min(1.0, std::max(sa, sb));
    const double t0 = std::max(0.0, std::min(ta, tb)), t1 = std::min(1.0, std::max(ta, tb));
    if (!(s0 <= s1 && t0 <= t1)) continue;  // outside the crop
    const Box b = placed_box(p, s0, t0, s1, t1);
    const double x0 = clip_x(std::floor(b.x0 - margin)), x1 = clip_x(std::ceil(b.x1 + margin));
    const double y0 = clip_y(std::floor(b.y0 - margin)), y1 = clip_y(std::ceil(b.y1 + margin));
    if (!(x0 < x1 && y0 < y1)) continue;  // off the canvas
    boxes.push_back({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1),
                     static_cast<std::uint32_t>(y1)});
  }
  if (boxes.empty()) return std::vector<PixelRect>{};

  // One draw over the quad's box on the canvas is what the draws by ink compete with.
  const Box quad = placed_box(p, 0.0, 0.0, 1.0, 1.0);
  double best = kWorthShare * (clip_x(quad.x1) - clip_x(quad.x0)) * (clip_y(quad.y1) - clip_y(quad.y0));
  std::optional<std::vector<PixelRect>> chosen;
  // Finer cells fit the ink closer, coarser ones take fewer draws: the cheapest wins.
  for (std::uint32_t side = kCanvasCell; side <= kCanvasCell << 4; side *= 2) {
    if (std::uint64_t{cells_over(canvas_w, side)} * cells_over(canvas_h, side) > kCanvasCellLimit) continue;
    CellGrid cells = empty_grid(canvas_w, canvas_h, side);
    for (const TexelRect& b : boxes) {
      const std::uint32_t cx0 = b.x0 / side, cx1 = cells_over(b.x1, side);
      for (std::uint32_t cy = b.y0 / side; cy < cells_over(b.y1, side); ++cy)
        std::memset(cells.taken.data() + std::size_t{cy} * cells.cols + cx0, 1, cx1 - cx0);
    }
    const auto rects = cell_rects(cells, kInkDrawLimit);
    if (!rects) continue;
    std::vector<PixelRect> out;
    double cost = 0.0;
    for (const TexelRect& c : *rects) {
      // Each group of cells shrinks to the box around the ink boxes' parts inside it: a part
      // of a rectangle stays apart from the others.
      const std::uint32_t cx0 = cell_edge(c.x0, side, canvas_w), cy0 = cell_edge(c.y0, side, canvas_h);
      const std::uint32_t cx1 = cell_edge(c.x1, side, canvas_w), cy1 = cell_edge(c.y1, side, canvas_h);
      TexelRect t{UINT32_MAX, UINT32_MAX, 0, 0};
      for (const TexelRect& b : boxes) {
        const std::uint32_t x0 = std::max(b.x0, cx0), x1 = std::min(b.x1, cx1);
        const std::uint32_t y0 = std::max(b.y0, cy0), y1 = std::min(b.y1, cy1);
        if (x0 >= x1 || y0 >= y1) continue;
        t = {std::min(t.x0, x0), std::min(t.y0, y0), std::max(t.x1, x1), std::max(t.y1, y1)};
      }
      if (t.x0 >= t.x1) continue;
      out.push_back({t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0});
      cost += static_cast<double>(t.x1 - t.x0) * (t.y1 - t.y0) + kDrawCostPixels;
    }
    if (cost < best) {
      best = cost;
      chosen = std::move(out);
    }
  }
  return chosen;
}

PixelRect placement_pixels(const LayerPlacement& p, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const std::optional<double> margin = placement_margin(p);
  if (!margin) return {0, 0, canvas_w, canvas_h};
  const Box b = placed_box(p, 0.0, 0.0, 1.0, 1.0);
  const double x0 = std::clamp(std::floor(b.x0 - *margin), 0.0, static_cast<double>(canvas_w));
  const double x1 = std::clamp(std::ceil(b.x1 + *margin), 0.0, static_cast<double>(canvas_w));
  const double y0 = std::clamp(std::floor(b.y0 - *margin), 0.0, static_cast<double>(canvas_h));
  const double y1 = std::clamp(std::ceil(b.y1 + *margin), 0.0, static_cast<double>(canvas_h));
  if (!(x0 < x1 && y0 < y1)) return {};
  const auto whole = [](double v) { return static_cast<std::uint32_t>(v); };
  return {whole(x0), whole(y0), whole(x1) - whole(x0), whole(y1) - whole(y0)};
}

}  // namespace pelorin::compositor
