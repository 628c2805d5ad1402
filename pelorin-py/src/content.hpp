#pragma once
// The content descriptors: small values that describe generated content before it is
// placed. None is bound to a thread. Their held values arrive with their constructors.
#include "binding/class.hpp"

namespace pelorin::py {

#define PELORIN_PY_DESCRIPTOR(Type, Name)                   \
  struct Type {                                             \
    static constexpr const char* kName = Name;              \
    static constexpr const char* kThreadPath = nullptr;     \
  }

PELORIN_PY_DESCRIPTOR(TextObject, "Text");
PELORIN_PY_DESCRIPTOR(TextStrokeObject, "TextStroke");
PELORIN_PY_DESCRIPTOR(TextBackgroundObject, "TextBackground");
PELORIN_PY_DESCRIPTOR(TextShadowObject, "TextShadow");
PELORIN_PY_DESCRIPTOR(SolidObject, "Solid");
PELORIN_PY_DESCRIPTOR(ShapeStrokeObject, "ShapeStroke");
PELORIN_PY_DESCRIPTOR(RectObject, "Rect");
PELORIN_PY_DESCRIPTOR(EllipseObject, "Ellipse");
PELORIN_PY_DESCRIPTOR(PolygonObject, "Polygon");
PELORIN_PY_DESCRIPTOR(StarObject, "Star");
PELORIN_PY_DESCRIPTOR(LineObject, "Line");
PELORIN_PY_DESCRIPTOR(ArrowObject, "Arrow");
PELORIN_PY_DESCRIPTOR(HeartObject, "Heart");

#undef PELORIN_PY_DESCRIPTOR

}  // namespace pelorin::py
