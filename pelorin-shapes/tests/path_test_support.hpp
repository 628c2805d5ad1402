// Small helpers for the path rasteriser tests: building points and reading pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "pelorin/core/image.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/shapes/path.hpp"

namespace pelorin::shapes::test {

using models::Color;
using models::ShapePathPoint;
using models::Vec2;

// A corner: both handles on the anchor, so the segments through it are straight.
inline ShapePathPoint corner(float x, float y) { return ShapePathPoint{{x, y}, {x, y}, {x, y}}; }

inline ShapePathPoint smooth(Vec2 anchor, Vec2 in, Vec2 out) { return ShapePathPoint{anchor, in, out}; }

inline std::vector<ShapePathPoint> polyline(std::initializer_list<Vec2> anchors) {
  std::vector<ShapePathPoint> out;
  for (Vec2 a : anchors) out.push_back(corner(a.x, a.y));
  return out;
}

inline ShapeStyle fill_only(Color c) { return ShapeStyle{std::nullopt, c}; }
inline ShapeStyle stroke_only(Color c, float width) { return ShapeStyle{StrokeStyle{c, width}, std::nullopt}; }

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline void PrintTo(const Rgba& p, std::ostream* os) {
  *os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

inline Rgba pixel(const core::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * img.width + x) * 4;
  return Rgba{img.pixels.at(i), img.pixels.at(i + 1), img.pixels.at(i + 2), img.pixels.at(i + 3)};
}

inline constexpr Rgba kClear{0, 0, 0, 0};

// Sum of alpha / 255 over the image: the covered area in pixels.
inline double covered_area(const core::RgbaImage& img) {
  double sum = 0.0;
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) sum += img.pixels[i] / 255.0;
  return sum;
}

// The smallest rectangle holding every pixel with alpha above 0, as [x0, x1) x [y0, y1).
struct Extent {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline Extent painted_extent(const core::RgbaImage& img) {
  Extent e{img.width, img.height, 0, 0};
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      if (pixel(img, x, y).a == 0) continue;
      e.x0 = std::min(e.x0, x);
      e.y0 = std::min(e.y0, y);
      e.x1 = std::max(e.x1, x + 1);
      e.y1 = std::max(e.y1, y + 1);
    }
  }
  return e;
}

inline bool is_empty(const core::RgbaImage& img) {
  return img.width == 0 && img.height == 0 && img.pixels.empty();
}

}  // namespace pelorin::shapes::test
