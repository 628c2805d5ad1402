#pragma once
// The module's nineteen classes and two functions, in the order in which importing the
// module adds them.
#include <span>

#include "binding/class.hpp"

namespace pelorin::py {

extern const ClassDef kProjectClass;
extern const ClassDef kMediaClass;
extern const ClassDef kMediaSliceClass;
extern const ClassDef kTrackClass;
extern const ClassDef kClipClass;
extern const ClassDef kEffectClass;
extern const ClassDef kTextClass;
extern const ClassDef kTextStrokeClass;
extern const ClassDef kTextBackgroundClass;
extern const ClassDef kTextShadowClass;
extern const ClassDef kSolidClass;
extern const ClassDef kShapeStrokeClass;
extern const ClassDef kRectClass;
extern const ClassDef kEllipseClass;
extern const ClassDef kPolygonClass;
extern const ClassDef kStarClass;
extern const ClassDef kLineClass;
extern const ClassDef kArrowClass;
extern const ClassDef kHeartClass;

std::span<const ClassDef* const> module_classes();

struct ModuleFunction {
  PyMethodDef* def;
};

// The module-level functions, each a built-in function without arguments.
std::span<const ModuleFunction> module_functions();

}  // namespace pelorin::py
