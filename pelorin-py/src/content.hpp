/*
 * Each descriptor pairs its Python class name in kName with a null kThreadPath and a plain value
 * that the constructors in descriptors.cpp fill in. content_from_py later reads that value under a
 * shared hold and turns it into a models::Generator, so these fields are exactly what the
 * generators receive. Rect, Ellipse, Arrow, Heart and Polygon share BoxShapeValue. Star and Line
 * keep their own fields because they take no corner radius.
 */
#pragma once
// The content descriptors: small values that describe generated content before it is
// placed. None is bound to a thread, and none refers to a project.
#include <cstdint>
#include <optional>
#include <string>

#include "binding/class.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::py {

struct TextObject {
  static constexpr const char* kName = "Text";
  static constexpr const char* kThreadPath = nullptr;

  std::string content;
  models::TextStyle style;  // effect_preset is always none
};

struct TextStrokeObject {
  static constexpr const char* kName = "TextStroke";
  static constexpr const char* kThreadPath = nullptr;

  models::TextStroke value;
};

struct TextBackgroundObject {
  static constexpr const char* kName = "TextBackground";
  static constexpr const char* kThreadPath = nullptr;

  models::TextBackground value;
};

struct TextShadowObject {
  static constexpr const char* kName = "TextShadow";
  static constexpr const char* kThreadPath = nullptr;

  models::TextShadow value;
};

struct SolidObject {
  static constexpr const char* kName = "Solid";
  static constexpr const char* kThreadPath = nullptr;

  models::Color rgba;
};

// When a shape takes a ShapeStrokeObject as its stroke, this value is copied out of it, so later
// changes to that object do not reach the shape.
struct ShapeStrokeValue {
  models::Color rgba;
  float width = 0.0f;
};

struct ShapeStrokeObject {
  static constexpr const char* kName = "ShapeStroke";
  static constexpr const char* kThreadPath = nullptr;

  ShapeStrokeValue value;
};

// What Rect, Ellipse, Arrow and Heart hold.
struct BoxShapeValue {
  // None means no outline. model_stroke turns a present stroke into a models::ShapeStroke with a
  // constant colour and width.
  std::optional<ShapeStrokeValue> stroke;
  float width = 0.0f;
  float height = 0.0f;
  models::Color rgba;
  float corner_radius = 0.0f;
};

struct RectObject {
  static constexpr const char* kName = "Rect";
  static constexpr const char* kThreadPath = nullptr;

  BoxShapeValue value;
};

struct EllipseObject {
  static constexpr const char* kName = "Ellipse";
  static constexpr const char* kThreadPath = nullptr;

  BoxShapeValue value;
};

struct ArrowObject {
  static constexpr const char* kName = "Arrow";
  static constexpr const char* kThreadPath = nullptr;

  BoxShapeValue value;
};

struct HeartObject {
  static constexpr const char* kName = "Heart";
  static constexpr const char* kThreadPath = nullptr;

  BoxShapeValue value;
};

struct PolygonObject {
  static constexpr const char* kName = "Polygon";
  static constexpr const char* kThreadPath = nullptr;

  // Filled by to_u32 and passed unchanged into Shape::Polygon.
  std::uint32_t sides = 0;
  BoxShapeValue value;
};

struct StarObject {
  static constexpr const char* kName = "Star";
  static constexpr const char* kThreadPath = nullptr;

  std::optional<ShapeStrokeValue> stroke;
  std::uint32_t points = 0;
  // Wrapped as a constant ScalarParam inside Shape::Star.
  float inner_ratio = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  models::Color rgba;
};

struct LineObject {
  static constexpr const char* kName = "Line";
  static constexpr const char* kThreadPath = nullptr;

  std::optional<ShapeStrokeValue> stroke;
  // Goes to the generator in the width slot, with thickness in the height slot.
  float length = 0.0f;
  float thickness = 0.0f;
  models::Color rgba;
};


}  // namespace pelorin::py
