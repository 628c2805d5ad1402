#include "pelorin/models/easing.hpp"

#include <cfloat>
#include <cmath>

#include "easing_curves.hpp"

namespace pelorin::models {

namespace {

// The largest finite f32 of the value's sign; NaN stays NaN.
float saturate_to_f32(double v) noexcept {
  if (v > static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (v < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(v);
}

// The y coordinate of the curve at parameter s. The f32 evaluation is the reference; only
// when it overflows (huge finite y control values) is it redone in double and saturated, so
// that ordinary curves stay bit-exact and no curve turns into NaN.
float bezier_y(float s, float y1, float y2) noexcept {
  const float cy = 3.0f * y1;
  const float by = 3.0f * (y2 - y1) - cy;
  const float ay = 1.0f - cy - by;
  const float y = ((ay * s + by) * s + cy) * s;
  if (std::isfinite(y)) return y;

  const double s64 = s;
  const double cy64 = 3.0 * static_cast<double>(y1);
  const double by64 = 3.0 * (static_cast<double>(y2) - static_cast<double>(y1)) - cy64;
  const double ay64 = 1.0 - cy64 - by64;
  const double y64 = ((ay64 * s64 + by64) * s64 + cy64) * s64;
  if (std::isnan(y64)) return s;  // only non-finite control values from a file get here
  return saturate_to_f32(y64);
}

}  // namespace

float bezier_ease(float x, float x1, float y1, float x2, float y2) noexcept {
  if (!(x > 0.0f)) return 0.0f;  // also not-a-number input
  if (x >= 1.0f) return 1.0f;

  const float cx = 3.0f * x1;
  const float bx = 3.0f * (x2 - x1) - cx;
  const float ax = 1.0f - cx - bx;
  const auto curve_x = [&](float s) { return ((ax * s + bx) * s + cx) * s; };
  const auto slope_x = [&](float s) { return (3.0f * ax * s + 2.0f * bx) * s + cx; };

  float s = x;
  for (int round = 0; round < 8; ++round) {
    const float err = curve_x(s) - x;
    if (std::fabs(err) < 1e-5f) return bezier_y(s, y1, y2);
    const float d = slope_x(s);
    if (std::fabs(d) < 1e-6f) break;
    s = s - err / d;
  }

  // Newton did not settle: bisect from the input again.
  float lo = 0.0f;
  float hi = 1.0f;
  s = x;
  for (int round = 0; round < 20; ++round) {
    const float xs = curve_x(s);
    if (std::fabs(xs - x) < 1e-5f) break;
    if (xs < x) {
      lo = s;
    } else {
      hi = s;
    }
    s = (lo + hi) / 2.0f;
  }
  return bezier_y(s, y1, y2);
}

}  // namespace pelorin::models

namespace pelorin::models {

float apply_easing(const Easing& e, float p) noexcept {
  switch (e.kind) {
    case EasingKind::Linear:
      return p;
    case EasingKind::EaseIn:
      return p * p;
    case EasingKind::EaseOut:
      return p * (2.0f - p);
    case EasingKind::EaseInOut:
      return (3.0f - 2.0f * p) * p * p;
    case EasingKind::Bezier:
      return bezier_ease(p, e.points[0], e.points[1], e.points[2], e.points[3]);
  }
  return p;  // a kind number no build of ours writes: treat as linear
}

namespace {

float bezier_integral(const Easing& e, float x) noexcept {
  const auto [x1, y1, x2, y2] = e.points;
  const float h = x / 32.0f;
  if (h == 0.0f) return 0.0f;

  float terms[32];
  terms[0] = bezier_ease(x, x1, y1, x2, y2);
  for (int i = 1; i < 32; ++i) {
    terms[i] = bezier_ease(static_cast<float>(i) * h, x1, y1, x2, y2);
  }

  float sum = terms[0];
  for (int i = 1; i < 32; ++i) {
    const float w = (i % 2 == 1) ? 4.0f : 2.0f;
    sum = sum + w * terms[i];
  }
  const float result = h * sum / 3.0f;
  if (std::isfinite(result)) return result;

  // Curves that overshoot close to the f32 limit: sum in double, then saturate.
  double wide = terms[0];
  for (int i = 1; i < 32; ++i) {
    wide += ((i % 2 == 1) ? 4.0 : 2.0) * static_cast<double>(terms[i]);
  }
  return saturate_to_f32(static_cast<double>(h) * wide / 3.0);
}

}  // namespace

float ease_integral(const Easing& e, float x) noexcept {
  if (!(x > 0.0f)) x = 0.0f;  // also not-a-number input
  if (x > 1.0f) x = 1.0f;
  switch (e.kind) {
    case EasingKind::Linear:
      return x * x / 2.0f;
    case EasingKind::EaseIn:
      return x * x * x / 3.0f;
    case EasingKind::EaseOut:
      return x * x - x * x * x / 3.0f;
    case EasingKind::EaseInOut:
      return x * x * x - x * x * x * x / 2.0f;
    case EasingKind::Bezier:
      return bezier_integral(e, x);
  }
  return x * x / 2.0f;
}

ModelResult<void> check_bezier(const Easing& e) {
  if (e.kind != EasingKind::Bezier) return {};
  for (const float v : e.points) {
    if (!std::isfinite(v)) {
      return model_failure(
          ModelError::InvalidParameter{"bezier easing has non-finite control point"});
    }
  }
  const auto in_unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
  if (!in_unit(e.points[0]) || !in_unit(e.points[2])) {
    return model_failure(
        ModelError::InvalidParameter{"bezier easing x control points must be in 0..=1"});
  }
  return {};
}

}  // namespace pelorin::models
