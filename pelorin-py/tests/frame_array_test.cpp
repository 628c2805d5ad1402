// Rendered pictures handed to NumPy: the array views the image's own bytes, and a buffer
// that does not fit its stated size is refused instead of being read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "embedded.hpp"
#include "project_io.hpp"

namespace pelorin::py {
namespace {

using testing::describe;
using testing::run;

// Fills byte i with i mod 256, so each byte shows its own offset. The byte count is taken
// separately from the size so that mismatched buffers can be built.
core::RgbaImage image(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  core::RgbaImage result;
  result.width = width;
  result.height = height;
  result.pixels.resize(bytes);
  for (std::size_t i = 0; i < bytes; ++i) result.pixels[i] = static_cast<std::uint8_t>(i);
  return result;
}

// The data address matches the one taken before the move, so the array reads the image's own
// buffer. With width 3 the strides are 12, 4 and 1, so row 1, column 2 starts at byte (1·3 + 2)·4
// = 20. A slice still reads those bytes after frame is deleted.
TEST(FrameArray, ViewsTheImageBytesWithoutACopy) {
  core::RgbaImage picture = image(3, 2, 24);
  const auto address = reinterpret_cast<std::uintptr_t>(picture.pixels.data());
  auto array = frame_to_array(std::move(picture));
  ASSERT_TRUE(array) << describe(std::move(array));
  testing::define("frame", array->get());
  EXPECT_EQ(run("result = frame.__array_interface__['data'][0]"), std::to_string(address));
  EXPECT_EQ(run("result = (frame.shape, str(frame.dtype), frame.strides)"), "((2, 3, 4), 'uint8', (12, 4, 1))");
  EXPECT_EQ(run("result = (frame.flags.writeable, frame.flags.owndata, frame.flags.c_contiguous)"),
            "(True, False, True)");
  EXPECT_EQ(run("result = frame[1, 2].tolist()"), "[20, 21, 22, 23]");
  EXPECT_EQ(run("view = frame[1:, 1:]\ndel frame\nresult = view[0, 1].tolist()"), "[20, 21, 22, 23]");
}

TEST(FrameArray, ABufferThatDoesNotFitItsSizeIsRefused) {
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    const char* text;
  };
  // A 3×2 picture with 4 channels needs exactly 24 bytes, so both 23 and 25 are refused. The last
  // case's stated size far exceeds its 16 bytes, and the message shows the full shape.
  for (const Case& c : {Case{3, 2, 23, "RuntimeError: frame buffer/shape mismatch: a buffer of 23 bytes cannot be "
                                       "viewed as (2, 3, 4)"},
                        Case{3, 2, 25, "RuntimeError: frame buffer/shape mismatch: a buffer of 25 bytes cannot be "
                                       "viewed as (2, 3, 4)"},
                        Case{4294967295u, 4294967295u, 16,
                             "RuntimeError: frame buffer/shape mismatch: a buffer of 16 bytes cannot be viewed as "
                             "(4294967295, 4294967295, 4)"}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(describe(frame_to_array(image(c.width, c.height, c.bytes))), c.text);
  }
}

// Zero width and height give shape (0, 0, 4) with no elements.
TEST(FrameArray, AnEmptyPictureIsAnEmptyArray) {
  auto array = frame_to_array(image(0, 0, 0));
  ASSERT_TRUE(array) << describe(std::move(array));
  testing::define("empty", array->get());
  EXPECT_EQ(run("result = (empty.shape, empty.size)"), "((0, 0, 4), 0)");
}

}  // namespace
}  // namespace pelorin::py
