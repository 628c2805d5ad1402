/*
 * Tests image sizing: new images are zeroed and exactly width * height * 4 bytes, overflowing
 * sizes are refused, and has_exact_size catches buffers that are too long or too short.
 */
#include "pelorin/core/image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace core = pelorin::core;

TEST(RgbaImage, NewImageIsZeroedAndExactlySized) {
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
  };
  // A zero side on either axis gives an empty buffer that still counts as exactly sized; 2x3 gives
  // 6 pixels and 24 bytes.
  for (const Case c : {Case{0, 5, 0}, Case{5, 0, 0}, Case{0, 0, 0}, Case{2, 3, 24}, Case{1, 1, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto image = core::new_rgba_image(c.width, c.height);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.pixels.size(), c.bytes);
    EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(core::has_exact_size(image));
  }
}

TEST(RgbaImage, ByteCountIsCheckedBeyondSixtyFourBits) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // 2^32-1 squared times 4 does not fit in 64 bits: it must be refused, not wrapped.
  EXPECT_EQ(core::rgba_byte_count(kMax, kMax), std::nullopt);
  // (2^32-1) * 1 * 4 fits in 64 bits, so a real count comes back rather than none.
  EXPECT_EQ(core::rgba_byte_count(kMax, 1), std::optional<std::size_t>(std::size_t{kMax} * 4));
  EXPECT_THROW(core::new_rgba_image(kMax, kMax), std::length_error);
}

TEST(RgbaImage, ExactSizeCheckSeesPaddingAndShortBuffers) {
  core::RgbaImage image = core::new_rgba_image(3, 2);
  image.pixels.push_back(0);
  // 3x2 needs 24 bytes, so one extra byte (25) fails, and so does a short buffer of 20.
  EXPECT_FALSE(core::has_exact_size(image));
  image.pixels.resize(20);
  EXPECT_FALSE(core::has_exact_size(image));
}
