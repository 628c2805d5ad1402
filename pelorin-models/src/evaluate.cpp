/*
 * Evaluates a clip at a clip-local or timeline tick: its animated transform, its audio gain with
 * fades, and the source tick a timeline time shows. source_tick_at checks that the time lies in
 * the clip and takes its offset from the clip start. When has_speed_curve finds a curve, the
 * offset goes through that curve, otherwise through the constant speed. It then counts forward
 * from the source start, or back from the last source tick when the clip is reversed. The tick
 * helpers saturate at the int64 ends instead of overflowing.
 */
#include "pelorin/models/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "easing_curves.hpp"
#include "pelorin/models/easing.hpp"
#include "pelorin/models/keyframes.hpp"
#include "speed_curve.hpp"

namespace pelorin::models {

namespace {

constexpr std::int64_t kMaxTick = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinTick = std::numeric_limits<std::int64_t>::min();

// Nearest integer, halves away from zero; not-a-number gives 0, the ends saturate.
std::int64_t round_to_tick(double v) noexcept {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // 2^63 is one past the largest int64 and casting it would be undefined, so it saturates. -2^63
  // is exact, so only values below it saturate.
  if (r >= 9223372036854775808.0) return kMaxTick;  // 2^63
  if (r < -9223372036854775808.0) return kMinTick;
  return static_cast<std::int64_t>(r);
}

std::int64_t clamp_to_tick(__int128 v) noexcept {
  if (v > kMaxTick) return kMaxTick;
  if (v < kMinTick) return kMinTick;
  return static_cast<std::int64_t>(v);
}

// Source offset, in source ticks, of a clip-local tick under the clip's constant speed.
std::int64_t speed_offset(const Clip& clip, std::int64_t local, Rational timeline_rate,
                          Rational source_rate) noexcept {
  const Rational speed = effective_speed(clip.speed);
  // The product is taken in 128 bits so a large tick cannot overflow before the division, which
  // truncates toward zero: local 10 at speed 3/2 gives 15.
  const std::int64_t m = clamp_to_tick(static_cast<__int128>(local) * speed.num / speed.den);
  // Invalid rates give offset 0, so the clip shows its first (or, reversed, last) source tick
  // throughout.
  if (!is_valid_rate(timeline_rate) || !is_valid_rate(source_rate)) return 0;
  if (timeline_rate == source_rate) return m;
  return rescale_time(RationalTime{m, timeline_rate}, source_rate).value;
}

// Source offset under a speed curve: the whole source range spread over the clip, faster
// where the curve is high.
std::int64_t curve_offset(const Clip& clip, std::int64_t local,
                          std::int64_t source_duration) noexcept {
  const double total = speed_curve_progress(clip.speed_curve, 1.0);
  // At least 1 so a zero-length clip does not divide by zero.
  const std::int64_t length = std::max<std::int64_t>(clip.timeline.duration.value, 1);
  double p = static_cast<double>(local) / static_cast<double>(length);
  // Dividing by the full area makes p reach 1 at the clip's end, so the whole source is used. A
  // constant 2.0 gives 2p/2 = p, the same as linear. With no positive area, p stays linear.
  if (total > 0.0) p = speed_curve_progress(clip.speed_curve, p) / total;
  return round_to_tick(static_cast<double>(source_duration) * p);
}

}  // namespace

Rational effective_speed(Rational speed) noexcept {
  // A zero or negative numerator or denominator falls back to normal speed.
  if (speed.num >= 1 && speed.den >= 1) return speed;
  return Rational{1, 1};
}

bool has_speed_curve(const Param<float>& curve) noexcept {
  // A constant curve of exactly 1.0 is no curve, and any keyframe makes one.
  if (const float* c = curve.constant_value()) return *c != 1.0f;
  return !curve.keyframes()->empty();
}

TransformValue transform_at(const AnimatedTransform& transform, std::int64_t local) noexcept {
  const TransformValue defaults;
  const double x = static_cast<double>(local);
  TransformValue v;
  v.position = sample_vec2_param(transform.position, x, defaults.position);
  v.anchor_point = sample_vec2_param(transform.anchor_point, x, defaults.anchor_point);
  v.scale = sample_scalar_param(transform.scale, x, defaults.scale);
  v.rotation = sample_scalar_param(transform.rotation, x, defaults.rotation);
  v.opacity = sample_scalar_param(transform.opacity, x, defaults.opacity);
  return v;
}

float clip_gain_at(std::int64_t local, std::int64_t length, const Param<float>& volume,
                   std::int64_t fade_in, std::int64_t fade_out) noexcept {
  float g = sample_scalar_param(volume, static_cast<double>(local), 1.0f);
  // A ramp from 0 up to full: local 5 with fade_in 20 scales the gain by 0.25, and a negative
  // local gives 0.
  if (fade_in > 0 && local < fade_in) {
    const float ramp =
        static_cast<float>(std::max<std::int64_t>(local, 0)) / static_cast<float>(fade_in);
    g = g * ramp;
  }
  // Counted from the clip end: length 100, local 95 and fade_out 10 give 5/10 = 0.5. Overlapping
  // fades multiply.
  const std::int64_t remaining = saturating_sub(length, local);
  if (fade_out > 0 && remaining < fade_out) {
    const float ramp =
        static_cast<float>(std::max<std::int64_t>(remaining, 0)) / static_cast<float>(fade_out);
    g = g * ramp;
  }
  return g;
}

double speed_curve_progress(const Param<float>& curve, double x) noexcept {
  // x is clamped to [0, 1], the clip's length.
  const double a = x > 0.0 ? std::min(x, 1.0) : 0.0;  // not-a-number counts as 0
  // A constant curve's area is its value times the distance covered.
  if (const float* c = curve.constant_value()) return a * static_cast<double>(*c);
  const std::vector<Keyframe<float>>& kf = *curve.keyframes();
  if (kf.empty()) return a;  // no curve: constant 1.0

  // Keyframe times are in thousandths of the clip length: t 500 is halfway.
  const auto pos = [&kf](std::size_t i) { return static_cast<double>(kf[i].t) / 1000.0; };
  // The first value holds before the first keyframe, the last after the last one.
  double area = std::min(a, pos(0)) * static_cast<double>(kf[0].v);
  for (std::size_t i = 0; i + 1 < kf.size() && a > pos(i); ++i) {
    const double p0 = pos(i);
    const double p1 = pos(i + 1);
    // Zero-width or backward segments add nothing.
    if (!(p1 > p0)) continue;
    const double span = p1 - p0;
    // l is the fraction of this segment up to a, so the last segment reached may count only in
    // part.
    const double l = (std::min(a, p1) - p0) / span;
    const double v0 = static_cast<double>(kf[i].v);
    const double v1 = static_cast<double>(kf[i + 1].v);
    const double eased = static_cast<double>(ease_integral(kf[i].e, static_cast<float>(l)));
    // The area is v0 over the covered width plus the eased rise from v0 to v1, which ease_integral
    // gives for the first l of the segment.
    area += span * (l * v0 + (v1 - v0) * eased);
  }
  const std::size_t n = kf.size() - 1;
  if (a > pos(n)) area += (a - pos(n)) * static_cast<double>(kf[n].v);
  return area;
}

ModelResult<std::optional<RationalTime>> source_tick_at(const Clip& clip, RationalTime t) {
  const RationalTime& start = clip.timeline.start;
  if (start.rate != t.rate) return model_failure(ModelError::RateMismatch{t.rate, start.rate});
  const ClipSource::Media* media = clip.content.media();
  // A clip without media shows no source tick; this is not an error.
  if (media == nullptr) return std::nullopt;
  const std::int64_t end = saturating_add(start.value, clip.timeline.duration.value);
  // The clip covers [start, end): a time at end is already outside it.
  if (t.value < start.value || t.value >= end) return std::nullopt;

  const std::int64_t local = saturating_sub(t.value, start.value);
  const TimeRange& source = media->source;
  const std::int64_t m = has_speed_curve(clip.speed_curve)
                             ? curve_offset(clip, local, source.duration.value)
                             : speed_offset(clip, local, t.rate, source.start.rate);

  const std::int64_t first = source.start.value;
  // The last tick is inclusive, and a duration of 0 or 1 collapses to first.
  const std::int64_t last =
      source.duration.value > 1 ? saturating_add(first, source.duration.value - 1) : first;
  // Source start 100 and duration 50 give ticks 100 to 149. An offset of 10 lands on 110, or on
  // 139 when reversed. The clamp keeps an offset past the source end on its last tick.
  const std::int64_t tick = clip.reversed ? saturating_sub(last, m) : saturating_add(first, m);
  return RationalTime{std::clamp(tick, first, last), source.start.rate};
}

}  // namespace pelorin::models
