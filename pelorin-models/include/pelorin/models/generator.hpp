#pragma once
// Generated clip content: text, solid colour, vector shapes, and the data-less kinds that
// only stored projects bring.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pelorin/models/param.hpp"

namespace pelorin::models {

enum class TextCase { Normal, Upper, Lower, Title };
enum class TextAlignH { Left, Center, Right };
enum class TextAlignV { Top, Middle, Bottom };

struct TextStroke {
  Color rgba;
  float width = 0.0f;
  friend bool operator==(const TextStroke&, const TextStroke&) = default;
};

struct TextShadow {
  Color rgba;
  float blur = 0.0f;
  float distance = 0.0f;
  friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

struct TextBackground {
  Color rgba;
  float radius = 0.0f;
  friend bool operator==(const TextBackground&, const TextBackground&) = default;
};

// Plain values, never keyframed and never range-checked by the model.
struct TextStyle {
  std::string font;  // family name; empty for the default face
  float size = 90.0f;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  TextCase case_ = TextCase::Normal;  // "case" in the project file
  Color fill{255, 255, 255, 255};
  float letter_spacing = 0.0f;
  float line_spacing = 1.2f;
  TextAlignH align_h = TextAlignH::Center;
  TextAlignV align_v = TextAlignV::Middle;
  bool wrap = true;
  std::optional<TextStroke> stroke;
  std::optional<TextBackground> background;
  std::optional<TextShadow> shadow;
  std::optional<std::string> effect_preset;  // a text-effect preset id

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// An anchor point with the control points of the curve segments entering and leaving it.
struct ShapePathPoint {
  Vec2 anchor;
  Vec2 handle_in;
  Vec2 handle_out;
  friend bool operator==(const ShapePathPoint&, const ShapePathPoint&) = default;
};

struct ShapePath {
  std::vector<ShapePathPoint> points;
  bool closed = false;
  friend bool operator==(const ShapePath&, const ShapePath&) = default;
};

// Widths in reference pixels.
struct ShapeStroke {
  ColorParam rgba;
  ScalarParam width;
  friend bool operator==(const ShapeStroke&, const ShapeStroke&) = default;
};

// The geometry of a shape generator.
struct Shape {
  struct Rectangle {
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
  };
  struct Ellipse {
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
  };
  struct Polygon {
    std::uint32_t sides = 0;
    friend bool operator==(const Polygon&, const Polygon&) = default;
  };
  struct Star {
    std::uint32_t points = 0;
    ScalarParam inner_ratio;
    friend bool operator==(const Star&, const Star&) = default;
  };
  struct Line {
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Arrow {
    friend bool operator==(const Arrow&, const Arrow&) = default;
  };
  struct Heart {
    friend bool operator==(const Heart&, const Heart&) = default;
  };
  struct Path {
    ShapePath path;
    friend bool operator==(const Path&, const Path&) = default;
  };

  enum class Kind { Rectangle, Ellipse, Polygon, Star, Line, Arrow, Heart, Path };

  std::variant<Rectangle, Ellipse, Polygon, Star, Line, Arrow, Heart, Path> value;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

  friend bool operator==(const Shape&, const Shape&) = default;
};

// The content of a generated clip. Sizes, radii and stroke widths are in reference pixels.
struct Generator {
  // Accepted by Text tracks.
  struct Text {
    std::string content;
    TextStyle style;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // Accepted by Sticker tracks; a plain colour, not animatable.
  struct SolidColor {
    Color rgba;
    friend bool operator==(const SolidColor&, const SolidColor&) = default;
  };
  // Accepted by Sticker tracks.
  struct Shape {
    models::Shape shape;
    ColorParam rgba;  // the fill
    ScalarParam width;
    ScalarParam height;
    ScalarParam corner_radius;
    std::optional<ShapeStroke> stroke;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  // The remaining kinds carry no data and arrive only with stored projects.
  struct Sticker {
    friend bool operator==(const Sticker&, const Sticker&) = default;
  };
  struct Effect {
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  struct Filter {
    friend bool operator==(const Filter&, const Filter&) = default;
  };
  struct Adjustment {
    friend bool operator==(const Adjustment&, const Adjustment&) = default;
  };

  enum class Kind { Text, SolidColor, Shape, Sticker, Effect, Filter, Adjustment };

  std::variant<Text, SolidColor, Shape, Sticker, Effect, Filter, Adjustment> value;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

  friend bool operator==(const Generator&, const Generator&) = default;
};

}  // namespace pelorin::models
