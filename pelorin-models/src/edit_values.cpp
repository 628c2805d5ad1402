/*
 * Gives display names for shape parameters and parameter targets, used in error text such as
 * remove_transform_keyframe's. It also provides PrintTo printers, in the form googletest looks
 * for, for targets and transform values.
 */
#include "pelorin/models/edit_values.hpp"

#include <ostream>

namespace pelorin::models {

// Every enumerator has a name; the trailing "Width" covers only a value outside the enum.
std::string_view shape_param_name(ShapeParam param) noexcept {
  switch (param) {
    case ShapeParam::Width: return "Width";
    case ShapeParam::Height: return "Height";
    case ShapeParam::CornerRadius: return "CornerRadius";
    case ShapeParam::InnerRatio: return "InnerRatio";
    case ShapeParam::Fill: return "Fill";
    case ShapeParam::StrokeColor: return "StrokeColor";
    case ShapeParam::StrokeWidth: return "StrokeWidth";
  }
  return "Width";
}

// A shape target prints the name of its shape parameter, so a Shape target for Fill gives "Fill".
// An effect target gives just "Effect".
std::string_view param_target_name(const ParamTarget& target) noexcept {
  switch (target.kind()) {
    case ParamTarget::Kind::Position: return "Position";
    case ParamTarget::Kind::AnchorPoint: return "AnchorPoint";
    case ParamTarget::Kind::Scale: return "Scale";
    case ParamTarget::Kind::Rotation: return "Rotation";
    case ParamTarget::Kind::Opacity: return "Opacity";
    case ParamTarget::Kind::Speed: return "Speed";
    case ParamTarget::Kind::Volume: return "Volume";
    case ParamTarget::Kind::Effect: return "Effect";
    case ParamTarget::Kind::Shape:
      return shape_param_name(std::get<ParamTarget::Shape>(target.value).param);
  }
  // Reached only for a kind value outside the enum.
  return "Position";
}

// Effect targets also print their effect and param fields, so two effect targets can be told apart
// in a test failure.
void PrintTo(const ParamTarget& target, std::ostream* os) {
  *os << param_target_name(target);
  if (const auto* e = std::get_if<ParamTarget::Effect>(&target.value)) {
    *os << " { effect: " << e->effect << ", param: " << e->param << " }";
  }
}

// Prints all seven numbers of the transform in declaration order.
void PrintTo(const TransformValue& v, std::ostream* os) {
  *os << "TransformValue { position: (" << v.position.x << ", " << v.position.y
      << "), anchor_point: (" << v.anchor_point.x << ", " << v.anchor_point.y
      << "), scale: " << v.scale << ", rotation: " << v.rotation << ", opacity: " << v.opacity
      << " }";
}

}  // namespace pelorin::models
