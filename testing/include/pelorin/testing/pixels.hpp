#pragma once
// Reading and comparing pixels of rendered RGBA images in tests.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pelorin/core/image.hpp"

namespace pelorin::test_support {

// A read-back pixel, comparable and indexable.
using Rgba8 = std::array<std::uint8_t, 4>;

inline Rgba8 pixel(const core::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Each channel within `tolerance` of the expected one.
inline ::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 1) {
  for (int c = 0; c < 4; ++c) {
    if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
      return ::testing::AssertionFailure()
             << "got (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ", "
             << int(actual[3]) << "), expected (" << int(expected[0]) << ", " << int(expected[1]) << ", "
             << int(expected[2]) << ", " << int(expected[3]) << ") within " << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pelorin::test_support
