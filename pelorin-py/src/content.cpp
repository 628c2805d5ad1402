/*
 * Registers the Python class for each content descriptor. Each constant merges a constructor
 * signature and docstring with the constructor and repr slots that descriptor_members<T> in
 * descriptors.cpp supplies, through join_members, and passes the result to define_class. The
 * signature strings only describe the arguments. The constructors read the arguments by position
 * in the order written here and apply their own fallbacks. A change to either side must be copied
 * to the other.
 */
#include "content.hpp"

#include "classes.hpp"
#include "descriptors.hpp"
#include "members.hpp"

namespace pelorin::py {

// The constructors and reprs are in descriptors.cpp.

const ClassDef kTextClass = define_class<TextObject>(join_members({
    .constructor_signature =
        "Text(content, font=\"\", size=90.0, color=None, bold=False, italic=False, "
        "underline=False, case=\"normal\", letter_spacing=0.0, line_spacing=1.2, align=..., "
        "wrap=True, stroke=None, background=None, shadow=None)",
    .doc = "A title / caption layer descriptor.",
}, {descriptor_members<TextObject>()}));

// The 6.0 default mirrors the fallback in text_stroke_new, and color is the required first
// argument, read as args[0].
const ClassDef kTextStrokeClass = define_class<TextStrokeObject>(join_members({
    .constructor_signature = "TextStroke(color, width=6.0)",
    .doc = "Outline stroke for a [`Text`] descriptor.",
}, {descriptor_members<TextStrokeObject>()}));

const ClassDef kTextBackgroundClass = define_class<TextBackgroundObject>(join_members({
    .constructor_signature = "TextBackground(color, radius=0.0)",
    .doc = "Filled card behind a [`Text`] block.",
}, {descriptor_members<TextBackgroundObject>()}));

// The blur and distance defaults here repeat the fallbacks in text_shadow_new, which reads color,
// blur and distance from positions 0 to 2.
const ClassDef kTextShadowClass = define_class<TextShadowObject>(join_members({
    .constructor_signature = "TextShadow(color, blur=0.15, distance=5.0)",
    .doc = "Drop shadow behind a [`Text`] block.",
}, {descriptor_members<TextShadowObject>()}));

const ClassDef kSolidClass = define_class<SolidObject>(join_members({
    .constructor_signature = "Solid(color)",
    .doc = "A solid fill descriptor.",
}, {descriptor_members<SolidObject>()}));

const ClassDef kShapeStrokeClass = define_class<ShapeStrokeObject>(join_members({
    .constructor_signature = "ShapeStroke(color, width=8.0)",
    .doc = "Outline for a shape (Python name: `ShapeStroke`).",
}, {descriptor_members<ShapeStrokeObject>()}));

// Rect, Ellipse, Arrow and Heart are all built by box_new, which reads width, height, color,
// corner_radius and stroke from positions 0 to 4. These four signatures must keep that order.
const ClassDef kRectClass = define_class<RectObject>(join_members({
    .constructor_signature = "Rect(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
}, {descriptor_members<RectObject>()}));

const ClassDef kEllipseClass = define_class<EllipseObject>(join_members({
    .constructor_signature = "Ellipse(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
}, {descriptor_members<EllipseObject>()}));

// sides comes first, so box_shape starts reading at position 1 and every later parameter shifts by
// one.
const ClassDef kPolygonClass = define_class<PolygonObject>(join_members({
    .constructor_signature =
        "Polygon(sides, width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
}, {descriptor_members<PolygonObject>()}));

// Star has no corner_radius, and content_from_py passes 0 for it when it builds the shape.
const ClassDef kStarClass = define_class<StarObject>(join_members({
    .constructor_signature =
        "Star(points, inner_ratio=0.5, width=200.0, height=200.0, color=None, stroke=None)",
}, {descriptor_members<StarObject>()}));

// Every parameter is optional. line_new reads length, thickness, color and stroke from positions 0
// to 3.
const ClassDef kLineClass = define_class<LineObject>(join_members({
    .constructor_signature = "Line(length=200.0, thickness=8.0, color=None, stroke=None)",
}, {descriptor_members<LineObject>()}));

const ClassDef kArrowClass = define_class<ArrowObject>(join_members({
    .constructor_signature = "Arrow(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
}, {descriptor_members<ArrowObject>()}));

const ClassDef kHeartClass = define_class<HeartObject>(join_members({
    .constructor_signature = "Heart(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
}, {descriptor_members<HeartObject>()}));

}  // namespace pelorin::py
