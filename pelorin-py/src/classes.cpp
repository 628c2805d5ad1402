/*
 * Lists the nineteen class definitions in the fixed order in which importing the module adds them,
 * Project first. The array is static, so every call returns a view of the same storage.
 */
#include "classes.hpp"

namespace pelorin::py {

std::span<const ClassDef* const> module_classes() {
  static const ClassDef* const order[] = {
      &kProjectClass,   &kMediaClass,          &kMediaSliceClass, &kTrackClass,
      &kClipClass,      &kEffectClass,         &kTextClass,       &kTextStrokeClass,
      &kTextBackgroundClass, &kTextShadowClass, &kSolidClass,     &kShapeStrokeClass,
      &kRectClass,      &kEllipseClass,        &kPolygonClass,    &kStarClass,
      &kLineClass,      &kArrowClass,          &kHeartClass,
  };
  return order;
}

}  // namespace pelorin::py
