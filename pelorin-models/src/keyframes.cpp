#include "pelorin/models/keyframes.hpp"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "easing_curves.hpp"
#include "pelorin/models/easing.hpp"

namespace pelorin::models {

namespace {

std::uint8_t channel_lerp(std::uint8_t a, std::uint8_t b, float t) noexcept {
  const float fa = static_cast<float>(a);
  const float fb = static_cast<float>(b);
  const float f = std::round((fb - fa) * t + fa);
  if (f >= 255.0f) return 255;
  if (f > 0.0f) return static_cast<std::uint8_t>(f);
  return 0;  // also not-a-number
}

// (b - a) * q + a in f32. Finite values far apart (positions and rotations are unbounded)
// can overflow the difference, which would give infinity or, at q = 0, not-a-number; only
// then is the step redone in double and saturated, so ordinary values stay bit-exact.
float interpolate(float a, float b, float q) noexcept {
  const float v = (b - a) * q + a;
  if (std::isfinite(v) || !std::isfinite(a) || !std::isfinite(b) || std::isnan(q)) return v;
  const double wide = (static_cast<double>(b) - static_cast<double>(a)) * static_cast<double>(q) +
                      static_cast<double>(a);
  if (std::isnan(wide)) return v;
  if (wide > static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (wide < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(wide);
}

Vec2 interpolate(Vec2 a, Vec2 b, float q) noexcept {
  return {interpolate(a.x, b.x, q), interpolate(a.y, b.y, q)};
}

Color interpolate(Color a, Color b, float q) noexcept { return lerp_rgba(a, b, q); }

template <class T>
T sample(const Param<T>& param, double x, T fallback) noexcept {
  if (const T* c = param.constant_value()) return *c;
  const std::vector<Keyframe<T>>& kf = *param.keyframes();
  if (kf.empty()) return fallback;

  const std::size_t last = kf.size() - 1;
  // Written as "not after" so that a not-a-number time holds the first value.
  if (!(x > static_cast<double>(kf[0].t))) return kf[0].v;
  if (x >= static_cast<double>(kf[last].t)) return kf[last].v;

  // Bisect between a keyframe at or before x and one after it. Keeping that invariant,
  // rather than counting, finds a segment with t_a <= x < t_b even in an unsorted list.
  std::size_t lo = 0;
  std::size_t hi = last;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (static_cast<double>(kf[mid].t) <= x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const Keyframe<T>& a = kf[lo];
  const Keyframe<T>& b = kf[hi];

  // t_b > t_a here; the difference can exceed the signed range, not the unsigned one.
  const std::uint64_t span =
      static_cast<std::uint64_t>(b.t) - static_cast<std::uint64_t>(a.t);
  const float p =
      static_cast<float>((x - static_cast<double>(a.t)) / static_cast<double>(span));
  const float q = apply_easing(a.e, p);
  return interpolate(a.v, b.v, q);
}

template <class T>
void set_kf(Param<T>& param, std::int64_t tick, T value, Easing easing) {
  std::vector<Keyframe<T>>* kf = param.keyframes();
  if (kf == nullptr) {
    param = Param<T>::keyframed({Keyframe<T>{tick, value, easing}});
    return;
  }
  // The count of keyframes at or before tick (binary search of a sorted list).
  std::size_t lo = 0;
  std::size_t hi = kf->size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if ((*kf)[mid].t <= tick) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo > 0 && (*kf)[lo - 1].t == tick) {
    (*kf)[lo - 1].v = value;
    (*kf)[lo - 1].e = easing;
    return;
  }
  // A list read from a file may be unsorted and hide an equal tick from the search; an equal
  // tick must still never get a second keyframe.
  for (Keyframe<T>& k : *kf) {
    if (k.t == tick) {
      k.v = value;
      k.e = easing;
      return;
    }
  }
  kf->insert(kf->begin() + static_cast<std::ptrdiff_t>(lo), Keyframe<T>{tick, value, easing});
}

template <class T>
bool remove_kf(Param<T>& param, std::int64_t tick) {
  std::vector<Keyframe<T>>* kf = param.keyframes();
  if (kf == nullptr) return false;
  for (auto it = kf->begin(); it != kf->end(); ++it) {
    if (it->t != tick) continue;
    if (kf->size() == 1) {
      T value = it->v;
      param = Param<T>::constant(value);
    } else {
      kf->erase(it);
    }
    return true;
  }
  return false;
}

template <class T>
ModelResult<void> check_kf(const Param<T>& param) {
  const std::vector<Keyframe<T>>* kf = param.keyframes();
  if (kf == nullptr) return {};
  if (kf->empty()) {
    return model_failure(ModelError::InvalidParameter{"keyframed param with no keyframes"});
  }
  for (std::size_t i = 1; i < kf->size(); ++i) {
    if ((*kf)[i - 1].t >= (*kf)[i].t) {
      return model_failure(
          ModelError::InvalidParameter{"keyframes must be strictly sorted by tick"});
    }
  }
  for (const Keyframe<T>& k : *kf) {
    if (auto ok = check_bezier(k.e); !ok) return ok;
  }
  return {};
}

}  // namespace

Color lerp_rgba(Color a, Color b, float t) noexcept {
  return {channel_lerp(a.r, b.r, t), channel_lerp(a.g, b.g, t), channel_lerp(a.b, b.b, t),
          channel_lerp(a.a, b.a, t)};
}

float sample_scalar_param(const Param<float>& param, double local, float fallback) noexcept {
  return sample(param, local, fallback);
}
Vec2 sample_vec2_param(const Param<Vec2>& param, double local, Vec2 fallback) noexcept {
  return sample(param, local, fallback);
}
Color sample_color_param(const Param<Color>& param, double local, Color fallback) noexcept {
  return sample(param, local, fallback);
}

void set_keyframe(Param<float>& param, std::int64_t tick, float value, Easing easing) {
  set_kf(param, tick, value, easing);
}
void set_keyframe(Param<Vec2>& param, std::int64_t tick, Vec2 value, Easing easing) {
  set_kf(param, tick, value, easing);
}
void set_keyframe(Param<Color>& param, std::int64_t tick, Color value, Easing easing) {
  set_kf(param, tick, value, easing);
}

bool remove_keyframe_at(Param<float>& param, std::int64_t tick) { return remove_kf(param, tick); }
bool remove_keyframe_at(Param<Vec2>& param, std::int64_t tick) { return remove_kf(param, tick); }
bool remove_keyframe_at(Param<Color>& param, std::int64_t tick) { return remove_kf(param, tick); }

void set_param_constant(Param<float>& param, float value) { param = Param<float>::constant(value); }
void set_param_constant(Param<Vec2>& param, Vec2 value) { param = Param<Vec2>::constant(value); }
void set_param_constant(Param<Color>& param, Color value) { param = Param<Color>::constant(value); }

ModelResult<void> check_keyframes(const Param<float>& param) { return check_kf(param); }
ModelResult<void> check_keyframes(const Param<Vec2>& param) { return check_kf(param); }
ModelResult<void> check_keyframes(const Param<Color>& param) { return check_kf(param); }

}  // namespace pelorin::models
