#pragma once
// Integer steps of the decoder's and the encoder's time arithmetic, done in 128 bits so that a
// product of a 64-bit time and a rate cannot overflow.

namespace pelorin::av {

using i128 = __int128;

// Floor division for a positive divisor.
constexpr i128 floor_div(i128 a, i128 b) noexcept {
  i128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// Division rounded to the nearest integer, halves away from zero, for a positive divisor.
constexpr i128 round_div(i128 a, i128 b) noexcept {
  i128 q = a / b;
  const i128 r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) q += a < 0 ? -1 : 1;
  return q;
}

}  // namespace pelorin::av
