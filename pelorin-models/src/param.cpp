/*
 * Prints Color, Vec2 and Easing values in readable form for diagnostics. Colour channels print as
 * integers, floats go through format_f32, and only a Bezier easing adds its control points after
 * the kind number.
 */
#include "pelorin/models/param.hpp"

#include <ostream>

#include "pelorin/models/format.hpp"

namespace pelorin::models {

void PrintTo(const Color& c, std::ostream* os) {
  *os << "Color(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

void PrintTo(const Vec2& v, std::ostream* os) {
  *os << "Vec2(" << format_f32(v.x) << ", " << format_f32(v.y) << ")";
}

void PrintTo(const Easing& e, std::ostream* os) {
  *os << "Easing(" << static_cast<int>(e.kind);
  if (e.kind == EasingKind::Bezier) {
    for (float p : e.points) *os << ", " << format_f32(p);
  }
  *os << ")";
}

}  // namespace pelorin::models
