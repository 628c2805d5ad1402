#include "pelorin/encoder/nv12_turn.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pelorin::encoder {
namespace {

// A plane of samples of `size` bytes each, as (column, row) order, packed.
struct Plane {
  std::uint32_t w = 0, h = 0, size = 1;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return bytes.data() + (y * w + x) * size; }
};

// A quarter turn clockwise: the left column becomes the top row, read upwards.
Plane quarter_turn(const Plane& p) {
  Plane out{p.h, p.w, p.size, std::vector<std::uint8_t>(p.bytes.size())};
  for (std::uint32_t y = 0; y < out.h; ++y)
    for (std::uint32_t x = 0; x < out.w; ++x)
      std::copy_n(p.at(y, p.h - 1 - x), p.size, out.bytes.data() + (y * out.w + x) * p.size);
  return out;
}

Plane mirror(const Plane& p) {
  Plane out = p;
  for (std::uint32_t y = 0; y < p.h; ++y)
    for (std::uint32_t x = 0; x < p.w; ++x)
      std::copy_n(p.at(p.w - 1 - x, y), p.size, out.bytes.data() + (y * p.w + x) * p.size);
  return out;
}

Plane laid(Plane p, PictureTurn turn) {
  for (int i = 0; i < turn.quarters; ++i) p = quarter_turn(p);
  return turn.mirrored ? mirror(p) : p;
}

constexpr PictureTurn kTurns[] = {{0, false}, {1, false}, {2, false}, {3, false},
                                  {0, true},  {1, true},  {2, true},  {3, true}};

// The turn's direction, pinned on a picture small enough to read: its chroma pair goes with it.
TEST(LayNv12, AQuarterTurnIsClockwise) {
  const std::vector<std::uint8_t> luma{1, 2, 3, 4, 5, 6, 7, 8}, chroma{10, 11, 20, 21};
  const std::vector<std::uint8_t> want{5, 1, 6, 2, 7, 3, 8, 4, 10, 11, 20, 21};
  EXPECT_EQ(laid_nv12({luma, chroma, 4, 4, 2, {1, false}}), want);
  const std::vector<std::uint8_t> mirrored{4, 3, 2, 1, 8, 7, 6, 5, 20, 21, 10, 11};
  EXPECT_EQ(laid_nv12({luma, chroma, 4, 4, 2, {0, true}}), mirrored);
}

// Every turn of pictures whose sides leave partial blocks and tiles, in padded rows: each
// plane is laid as turning it a quarter at a time and then mirroring it.
TEST(LayNv12, EveryTurnMovesEachSampleWhereTurningStepByStepPutsIt) {
  const struct {
    std::uint32_t w, h, stride;
  } sizes[] = {{2, 2, 2}, {16, 8, 16}, {18, 6, 21}, {64, 64, 64}, {150, 134, 160}, {200, 66, 200}};
  std::uint32_t state = 3;
  const auto noise = [&](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    return v;
  };
  for (const auto& s : sizes) {
    const Plane y{s.w, s.h, 1, noise(std::size_t{s.w} * s.h)};
    const Plane uv{s.w / 2, s.h / 2, 2, noise(std::size_t{s.w} * s.h / 2)};
    // The planes in padded rows; the padding holds a value no sample has.
    std::vector<std::uint8_t> luma(std::size_t{s.stride} * s.h, 0), chroma(std::size_t{s.stride} * s.h / 2, 0);
    for (std::uint32_t r = 0; r < s.h; ++r) std::copy_n(y.at(0, r), s.w, luma.data() + r * s.stride);
    for (std::uint32_t r = 0; r < s.h / 2; ++r) std::copy_n(uv.at(0, r), s.w, chroma.data() + r * s.stride);
    for (const PictureTurn turn : kTurns) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " turned " << int{turn.quarters}
                                        << (turn.mirrored ? " mirrored" : ""));
      const Nv12Rows rows{luma, chroma, s.stride, s.w, s.h, turn};
      std::vector<std::uint8_t> want = laid(y, turn).bytes;
      const std::vector<std::uint8_t> want_uv = laid(uv, turn).bytes;
      want.insert(want.end(), want_uv.begin(), want_uv.end());
      const PictureSize size = picture_size(rows);
      EXPECT_EQ(size, (turn.quarters % 2 ? PictureSize{s.h, s.w} : PictureSize{s.w, s.h}));
      EXPECT_EQ(laid_nv12(rows), want);
    }
  }
}

}  // namespace
}  // namespace pelorin::encoder
