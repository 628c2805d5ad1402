#include "timing/video_seek.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pelorin/av/wide_math.hpp"

namespace pelorin::decoder {

namespace {

using av::i128;

bool positive_rate(models::Rational r) noexcept { return r.num > 0 && r.den > 0; }

// a - b in seconds as numerator / (a.num x b.num): the numerator only; the denominator is
// positive when both rates are. Each product is below 2^125, so the difference fits.
i128 difference_numerator(models::RationalTime a, models::RationalTime b) noexcept {
  return i128{a.value} * a.rate.den * b.rate.num - i128{b.value} * b.rate.den * a.rate.num;
}

}  // namespace

double seek_fps(models::Rational frame_rate) noexcept {
  if (!positive_rate(frame_rate)) return 30.0;
  double fps = static_cast<double>(frame_rate.num) / static_cast<double>(frame_rate.den);
  if (!std::isfinite(fps) || fps <= 0.0) return 30.0;
  return fps;
}

std::int64_t seek_window_us(double fps, double seek_cost_ms, double frame_cost_ms) noexcept {
  if (!std::isfinite(fps) || fps <= 0.0) fps = 30.0;
  double ratio = seek_cost_ms / frame_cost_ms;
  if (std::isnan(ratio)) ratio = 0.0;
  ratio = std::max(ratio, 0.0);
  const double two_frames = 2.0 / fps;
  // Below 0.2 frames per second two frames outlast ten seconds; forward decoding should still
  // reach the next two frames, so the lower bound wins.
  double window = two_frames > 10.0 ? two_frames : std::min(10.0, std::max(two_frames, ratio / fps));
  double us = window * 1000000.0;
  if (!(us < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(us);
}

bool shown_by(models::RationalTime frame_time, models::RationalTime target, models::Rational frame_rate) noexcept {
  models::RationalTime t = target;
  t.rate.num = std::max(t.rate.num, 1);
  t.rate.den = std::max(t.rate.den, 1);
  if (!positive_rate(frame_time.rate)) return false;
  if (!positive_rate(frame_rate)) frame_rate = {30, 1};
  // frame - target = numerator / (frame.num x target.num) seconds; at most half a frame:
  // numerator x 2 x fps.num <= fps.den x frame.num x target.num.
  const i128 numerator = difference_numerator(frame_time, t);
  if (numerator <= 0) return true;
  i128 lhs = 0;
  if (__builtin_mul_overflow(numerator, i128{2} * frame_rate.num, &lhs)) return false;
  return lhs <= i128{frame_rate.den} * frame_time.rate.num * t.rate.num;
}

std::int64_t picture_deadline_100ns(models::RationalTime target, models::Rational frame_rate) noexcept {
  if (!positive_rate(frame_rate)) frame_rate = {30, 1};
  const i128 half_frame = av::ticks_to_100ns(1, frame_rate.den, std::int64_t{2} * frame_rate.num, av::Rounding::Down);
  return models::saturate_i64(i128{seek_position_100ns(target)} + half_frame);
}

bool choose_forward(std::optional<HeldFrames> held, models::RationalTime target, models::Rational frame_rate,
                    std::int64_t window_us) noexcept {
  if (!held || !positive_rate(held->first.rate) || !positive_rate(held->last.rate) || !positive_rate(target.rate))
    return false;
  if (!shown_by(held->first, target, frame_rate)) return false;
  if (!shown_by(held->last, target, frame_rate)) return true;
  // delta = numerator / denominator seconds, denominator > 0; a target before the last held
  // frame is no distance.
  const i128 numerator = difference_numerator(target, held->last);
  if (numerator <= 0) return true;
  const i128 denominator = i128{target.rate.num} * held->last.rate.num;
  i128 scaled = 0;
  if (__builtin_mul_overflow(numerator, i128{1000000}, &scaled)) return false;
  return scaled <= i128{window_us} * denominator;
}

double updated_cost_ms(double estimate, double measured) noexcept {
  return estimate + 0.3 * (measured - estimate);
}

}  // namespace pelorin::decoder
