#include "content.hpp"

#include "classes.hpp"

namespace pelorin::py {

// Each class's constructor is given with `.constructor = constructor<body>()`; until then the
// class cannot be instantiated from Python.

const ClassDef kTextClass = define_class<TextObject>({
    .constructor_signature =
        "Text(content, font=\"\", size=90.0, color=None, bold=False, italic=False, "
        "underline=False, case=\"normal\", letter_spacing=0.0, line_spacing=1.2, align=..., "
        "wrap=True, stroke=None, background=None, shadow=None)",
    .doc = "A title / caption layer descriptor.",
});

const ClassDef kTextStrokeClass = define_class<TextStrokeObject>({
    .constructor_signature = "TextStroke(color, width=6.0)",
    .doc = "Outline stroke for a [`Text`] descriptor.",
});

const ClassDef kTextBackgroundClass = define_class<TextBackgroundObject>({
    .constructor_signature = "TextBackground(color, radius=0.0)",
    .doc = "Filled card behind a [`Text`] block.",
});

const ClassDef kTextShadowClass = define_class<TextShadowObject>({
    .constructor_signature = "TextShadow(color, blur=0.15, distance=5.0)",
    .doc = "Drop shadow behind a [`Text`] block.",
});

const ClassDef kSolidClass = define_class<SolidObject>({
    .constructor_signature = "Solid(color)",
    .doc = "A solid fill descriptor.",
});

const ClassDef kShapeStrokeClass = define_class<ShapeStrokeObject>({
    .constructor_signature = "ShapeStroke(color, width=8.0)",
    .doc = "Outline for a shape (Python name: `ShapeStroke`).",
});

const ClassDef kRectClass = define_class<RectObject>({
    .constructor_signature = "Rect(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
});

const ClassDef kEllipseClass = define_class<EllipseObject>({
    .constructor_signature = "Ellipse(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
});

const ClassDef kPolygonClass = define_class<PolygonObject>({
    .constructor_signature =
        "Polygon(sides, width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
});

const ClassDef kStarClass = define_class<StarObject>({
    .constructor_signature =
        "Star(points, inner_ratio=0.5, width=200.0, height=200.0, color=None, stroke=None)",
});

const ClassDef kLineClass = define_class<LineObject>({
    .constructor_signature = "Line(length=200.0, thickness=8.0, color=None, stroke=None)",
});

const ClassDef kArrowClass = define_class<ArrowObject>({
    .constructor_signature = "Arrow(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
});

const ClassDef kHeartClass = define_class<HeartObject>({
    .constructor_signature = "Heart(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)",
});

}  // namespace pelorin::py
