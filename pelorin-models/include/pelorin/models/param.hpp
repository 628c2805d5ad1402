#pragma once
// Animatable values: constants or keyframe lists with an easing per segment.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin::models {

// Straight (not premultiplied) alpha.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Color&, const Color&) = default;
};

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// The kinds carry their numbers.
enum class EasingKind : std::uint8_t {
  Linear = 0,
  EaseIn = 1,
  EaseOut = 2,
  EaseInOut = 3,
  Bezier = 4,
};

// Only Bezier carries data: points = [x1, y1, x2, y2], the inner control points of a cubic
// from (0, 0) to (1, 1). The other kinds keep points at zero.
struct Easing {
  EasingKind kind = EasingKind::Linear;
  std::array<float, 4> points{};

  static Easing linear() { return {}; }
  static Easing ease_in() { return {EasingKind::EaseIn, {}}; }
  static Easing ease_out() { return {EasingKind::EaseOut, {}}; }
  static Easing ease_in_out() { return {EasingKind::EaseInOut, {}}; }
  static Easing bezier(float x1, float y1, float x2, float y2) {
    return {EasingKind::Bezier, {x1, y1, x2, y2}};
  }

  friend bool operator==(const Easing&, const Easing&) = default;
};

// `t` is a clip-local tick (timeline-rate ticks from the clip's timeline start); `e` eases the
// segment that starts here.
template <class T>
struct Keyframe {
  std::int64_t t = 0;
  T v{};
  Easing e{};

  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// Either a constant or a keyframe list that the Param owns.
template <class T>
struct Param {
  struct Constant {
    T value{};
    friend bool operator==(const Constant&, const Constant&) = default;
  };
  struct Keyframed {
    std::vector<Keyframe<T>> kf;
    friend bool operator==(const Keyframed&, const Keyframed&) = default;
  };

  std::variant<Constant, Keyframed> value;

  static Param constant(T v) { return Param{Constant{std::move(v)}}; }
  static Param keyframed(std::vector<Keyframe<T>> kf) { return Param{Keyframed{std::move(kf)}}; }

  bool is_constant() const noexcept { return std::holds_alternative<Constant>(value); }
  bool is_keyframed() const noexcept { return std::holds_alternative<Keyframed>(value); }

  // The constant value, or null for a keyframed Param.
  const T* constant_value() const noexcept {
    const auto* c = std::get_if<Constant>(&value);
    return c ? &c->value : nullptr;
  }
  T* constant_value() noexcept {
    auto* c = std::get_if<Constant>(&value);
    return c ? &c->value : nullptr;
  }

  // The keyframe list, or null for a constant.
  const std::vector<Keyframe<T>>* keyframes() const noexcept {
    const auto* k = std::get_if<Keyframed>(&value);
    return k ? &k->kf : nullptr;
  }
  std::vector<Keyframe<T>>* keyframes() noexcept {
    auto* k = std::get_if<Keyframed>(&value);
    return k ? &k->kf : nullptr;
  }

  friend bool operator==(const Param&, const Param&) = default;
};

using ScalarParam = Param<float>;
using Vec2Param = Param<Vec2>;
using ColorParam = Param<Color>;

void PrintTo(const Color& c, std::ostream* os);
void PrintTo(const Vec2& v, std::ostream* os);
void PrintTo(const Easing& e, std::ostream* os);

}  // namespace pelorin::models
