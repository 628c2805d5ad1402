#pragma once
// The vocabulary of clip edits: which animatable property an edit addresses, the value it
// carries, and a transform with every property evaluated.

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <variant>

#include "pelorin/models/param.hpp"

namespace pelorin::models {

// The seven animatable parameters of a shape generator.
enum class ShapeParam { Width, Height, CornerRadius, InnerRatio, Fill, StrokeColor, StrokeWidth };

// "Width", "Height", "CornerRadius", "InnerRatio", "Fill", "StrokeColor", "StrokeWidth".
std::string_view shape_param_name(ShapeParam param) noexcept;

// The property an edit addresses. No command accepts Speed.
struct ParamTarget {
  struct Position {
    friend bool operator==(const Position&, const Position&) = default;
  };
  struct AnchorPoint {
    friend bool operator==(const AnchorPoint&, const AnchorPoint&) = default;
  };
  struct Scale {
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  struct Rotation {
    friend bool operator==(const Rotation&, const Rotation&) = default;
  };
  struct Opacity {
    friend bool operator==(const Opacity&, const Opacity&) = default;
  };
  struct Speed {
    friend bool operator==(const Speed&, const Speed&) = default;
  };
  struct Volume {
    friend bool operator==(const Volume&, const Volume&) = default;
  };
  // `effect` indexes the clip's effect list, `param` the effect's catalogue parameters.
  struct Effect {
    std::uint32_t effect = 0;
    std::uint32_t param = 0;
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  struct Shape {
    ShapeParam param = ShapeParam::Width;
    friend bool operator==(const Shape&, const Shape&) = default;
  };

  // Same order as the alternatives of the variant.
  enum class Kind { Position, AnchorPoint, Scale, Rotation, Opacity, Speed, Volume, Effect, Shape };

  std::variant<Position, AnchorPoint, Scale, Rotation, Opacity, Speed, Volume, Effect, Shape>
      value;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

  friend bool operator==(const ParamTarget&, const ParamTarget&) = default;
};

// "Position", "AnchorPoint", "Scale", "Rotation", "Opacity", "Speed", "Volume", "Effect",
// and for a shape target the shape parameter's own name.
std::string_view param_target_name(const ParamTarget& target) noexcept;

// The value an edit carries.
struct ParamValue {
  enum class Kind { Scalar, Vec2, Color };

  std::variant<float, models::Vec2, models::Color> value;

  static ParamValue scalar(float v) { return ParamValue{v}; }
  static ParamValue vec2(models::Vec2 v) { return ParamValue{v}; }
  static ParamValue color(models::Color c) { return ParamValue{c}; }

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

  // The carried value, or null when the value is of another kind.
  const float* as_scalar() const noexcept { return std::get_if<float>(&value); }
  const models::Vec2* as_vec2() const noexcept { return std::get_if<models::Vec2>(&value); }
  const models::Color* as_color() const noexcept { return std::get_if<models::Color>(&value); }

  friend bool operator==(const ParamValue&, const ParamValue&) = default;
};

// A transform with every property evaluated; the defaults are those of a new clip.
struct TransformValue {
  Vec2 position{0.0f, 0.0f};
  Vec2 anchor_point{0.5f, 0.5f};
  float scale = 1.0f;
  float rotation = 0.0f;  // degrees
  float opacity = 1.0f;

  friend bool operator==(const TransformValue&, const TransformValue&) = default;
};

void PrintTo(const ParamTarget& target, std::ostream* os);
void PrintTo(const TransformValue& v, std::ostream* os);

}  // namespace pelorin::models
