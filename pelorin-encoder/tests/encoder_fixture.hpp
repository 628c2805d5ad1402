#pragma once
// Shared pieces of the encoder tests: a scratch directory and solid RGBA frames.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "pelorin/core/frame.hpp"
#include "pelorin/testing/temp_dir.hpp"

namespace pelorin::encoder::test {

using pelorin::test_support::TempDir;

// An export-shaped frame of one colour; `stride` 0 means 4 x width.
inline core::Frame make_rgba_frame(std::uint32_t w, std::uint32_t h, models::RationalTime time,
                                   std::array<std::uint8_t, 3> rgb, std::uint64_t stride = 0) {
  if (stride == 0) stride = std::uint64_t{w} * 4;
  core::Plane plane;
  plane.stride = stride;
  plane.rows = h;
  plane.data.assign(stride * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = plane.data.data() + y * stride + x * 4;
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = 255;
    }
  }
  core::Frame f;
  std::vector<core::Plane> planes;
  planes.push_back(std::move(plane));
  f.storage = std::move(planes);
  f.timestamp = time;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.format = core::PixelFormat::Rgba8;
  return f;
}

}  // namespace pelorin::encoder::test
