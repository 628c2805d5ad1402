"""Content descriptors: constructors, conversion order, refusals and reprs."""
import pytest

COLOR_FORMS = "color must be (r,g,b), (r,g,b,a), a hex string, or a named color"


def test_text_defaults_and_repr(pelorin):
    assert repr(pelorin.Text("Hi")) == 'Text("Hi", size=90)'
    assert repr(pelorin.Text("Hi", size=12.5)) == 'Text("Hi", size=12.5)'
    assert repr(pelorin.Text("Hi", size=0.1)) == 'Text("Hi", size=0.1)'
    assert repr(pelorin.Text("Hi", size=1e-7)) == 'Text("Hi", size=0.0000001)'
    assert repr(pelorin.Text("Hi", size=-2)) == 'Text("Hi", size=-2)'
    with pytest.raises(ValueError, match="^size must be a finite number$"):
        pelorin.Text("Hi", size=float("nan"))  # no project file could hold it
    assert repr(pelorin.Text('say "x"\n')) == 'Text("say \\"x\\"\\n", size=90)'
    assert repr(pelorin.Text("")) == 'Text("", size=90)'


@pytest.mark.parametrize("color, shown", [
    ((10, 20, 30), "Solid(r=10, g=20, b=30, a=255)"),
    ((10, 20, 30, 40), "Solid(r=10, g=20, b=30, a=40)"),
    ("transparent", "Solid(r=0, g=0, b=0, a=0)"),
    ("#FF800080", "Solid(r=255, g=128, b=0, a=128)"),
    ("Red", "Solid(r=255, g=0, b=0, a=255)"),
])
def test_solid_repr(pelorin, color, shown):
    assert repr(pelorin.Solid(color)) == shown


def test_text_accepts_every_parameter(pelorin):
    text = pelorin.Text(
        "content", font="Serif", size=40, color="#00ff00", bold=True, italic=True,
        underline=True, case="TITLE", letter_spacing=2, line_spacing=1.5,
        align=("LEFT", "Top"), wrap=False, stroke=pelorin.TextStroke("black", 3),
        background=pelorin.TextBackground("white", radius=4), shadow=pelorin.TextShadow("black"))
    assert repr(text) == 'Text("content", size=40)'
    positional = pelorin.Text("c", "", 90.0, None, False, False, False, "normal", 0.0, 1.2,
                              ("center", "middle"), True, None, None, None)
    assert repr(positional) == 'Text("c", size=90)'


@pytest.mark.parametrize("kwargs, error, text", [
    ({"case": "shout"}, ValueError, 'unknown text case "shout"'),
    ({"case": "SHOUT"}, ValueError, 'unknown text case "shout"'),
    ({"case": " upper"}, ValueError, 'unknown text case " upper"'),
    ({"align": ("middle", "top")}, ValueError, 'unknown horizontal align "middle"'),
    ({"align": ("left", "CENTER")}, ValueError, 'unknown vertical align "center"'),
    ({"align": ("left",)}, ValueError, "expected tuple of length 2, but got tuple of length 1"),
    ({"align": ("left", "top", "x")}, ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ({"align": ["left", "top"]}, TypeError, "'list' object is not an instance of 'tuple'"),
    ({"align": ("left", 1)}, TypeError, "'int' object is not an instance of 'str'"),
    ({"align": None}, TypeError, "'None' is not an instance of 'tuple'"),
    ({"color": "nope"}, ValueError, 'invalid color "nope"'),
    ({"color": [1, 2, 3]}, ValueError, COLOR_FORMS),
    ({"size": "big"}, TypeError, None),
    ({"bold": 1}, TypeError, "'int' object is not an instance of 'bool'"),
    ({"case": 1}, TypeError, "'int' object is not an instance of 'str'"),
    ({"stroke": "black"}, TypeError, "'str' object is not an instance of 'TextStroke'"),
    ({"stroke": None, "background": None, "shadow": None}, None, None),
    ({"background": None, "shadow": 1}, TypeError, "'int' object is not an instance of 'TextShadow'"),
    # No project file can hold these, so they are refused before any clip takes them.
    ({"size": float("nan")}, ValueError, "size must be a finite number"),
    ({"size": float("-inf")}, ValueError, "size must be a finite number"),
    ({"size": 1e39}, ValueError, "size must be a finite number"),
    ({"letter_spacing": float("inf")}, ValueError, "letter_spacing must be a finite number"),
    ({"line_spacing": float("nan")}, ValueError, "line_spacing must be a finite number"),
])
def test_text_refusals(pelorin, kwargs, error, text):
    if error is None:
        pelorin.Text("x", **kwargs)
        return
    with pytest.raises(error) as info:
        pelorin.Text("x", **kwargs)
    assert type(info.value) is error
    if text is not None:
        assert str(info.value) == text


@pytest.mark.parametrize("kwargs, text", [
    # Declared parameters first (the colour left out), then case, colour, alignment.
    ({"color": "nope", "case": "shout"}, 'unknown text case "shout"'),
    ({"color": "nope", "align": ("nowhere", "top")}, 'invalid color "nope"'),
    ({"align": ("nowhere", "nowhere")}, 'unknown horizontal align "nowhere"'),
    ({"color": "nope", "bold": 1}, "'int' object is not an instance of 'bool'"),
    ({"case": "shout", "align": ("x",)}, "expected tuple of length 2, but got tuple of length 1"),
    ({"case": "shout", "shadow": 1}, "'int' object is not an instance of 'TextShadow'"),
])
def test_text_conversion_order_decides_the_error(pelorin, kwargs, text):
    with pytest.raises((TypeError, ValueError)) as info:
        pelorin.Text("x", **kwargs)
    assert str(info.value) == text


@pytest.mark.parametrize("make", [
    lambda p: p.TextShadow(None),
    lambda p: p.TextStroke(None),
    lambda p: p.TextBackground(None),
    lambda p: p.ShapeStroke(None),
    lambda p: p.Solid(None),
    lambda p: p.Solid([255, 0, 0]),
    lambda p: p.Solid((1.0, 0.0, 0.0)),
    lambda p: p.Rect(color=(256, 0, 0)),
])
def test_required_colours_refuse_none_and_bad_forms(pelorin, make):
    with pytest.raises(ValueError) as info:
        make(pelorin)
    assert str(info.value) == COLOR_FORMS


@pytest.mark.parametrize("make, error, text", [
    (lambda p: p.TextStroke("nope", width="x"), TypeError, None),
    (lambda p: p.TextShadow("nope", blur=1, distance="x"), TypeError, None),
    (lambda p: p.Rect(color="nope", stroke="x"), TypeError,
     "'str' object is not an instance of 'ShapeStroke'"),
    (lambda p: p.Rect(color="nope", corner_radius="x"), TypeError, None),
    (lambda p: p.Star(5, color="nope", stroke=p.TextStroke("red")), TypeError,
     "'TextStroke' object is not an instance of 'ShapeStroke'"),
    (lambda p: p.Line(color="nope", thickness=None), TypeError, None),
    (lambda p: p.Polygon(-1, color="nope"), OverflowError, None),
    (lambda p: p.Heart(color="nope"), ValueError, 'invalid color "nope"'),
    (lambda p: p.TextStroke("black", width=float("nan")), ValueError, "width must be a finite number"),
    (lambda p: p.TextBackground("black", radius=float("inf")), ValueError, "radius must be a finite number"),
    (lambda p: p.TextShadow("black", blur=float("nan")), ValueError, "blur must be a finite number"),
    (lambda p: p.TextShadow("black", distance=-1e39), ValueError, "distance must be a finite number"),
])
def test_shape_values_are_converted_before_the_colour(pelorin, make, error, text):
    with pytest.raises(error) as info:
        make(pelorin)
    assert type(info.value) is error
    if text is not None:
        assert str(info.value) == text


@pytest.mark.parametrize("make, error", [
    (lambda p: p.Polygon(-1), OverflowError),
    (lambda p: p.Polygon(2**32), OverflowError),
    (lambda p: p.Star(2**32), OverflowError),
    (lambda p: p.Polygon(5.0), TypeError),
    (lambda p: p.Star(None), TypeError),
    (lambda p: p.Polygon(), TypeError),
    (lambda p: p.Star(), TypeError),
    (lambda p: p.Text(), TypeError),
    (lambda p: p.Text(b"x"), TypeError),
    (lambda p: p.Solid(), TypeError),
    (lambda p: p.Rect(1, 2, None, 0, None, 5), TypeError),
    (lambda p: p.Rect(size=3), TypeError),
])
def test_argument_refusals(pelorin, make, error):
    with pytest.raises(error):
        make(pelorin)


def test_shapes_construct_without_range_checks(pelorin):
    # The model checks ranges when the content is placed.
    for shape in [pelorin.Polygon(2), pelorin.Star(3, inner_ratio=5), pelorin.Rect(width=-1),
                  pelorin.Line(length=float("nan")), pelorin.Heart(corner_radius=1e9),
                  pelorin.Ellipse(stroke=pelorin.ShapeStroke("red", width=-4)),
                  pelorin.Arrow(width=1e300)]:
        assert type(shape).__name__ in repr(shape)


@pytest.mark.parametrize("make", [
    lambda p: p.Polygon(2),
    lambda p: p.Star(3, inner_ratio=5),
    lambda p: p.Star(1),
    lambda p: p.Rect(width=-1),
    lambda p: p.Line(length=float("nan")),
    lambda p: p.Heart(corner_radius=1e9),
    lambda p: p.Ellipse(stroke=p.ShapeStroke("red", width=-4)),
    lambda p: p.Arrow(width=1e300),
])
def test_the_model_refuses_bad_shapes_when_placed(pelorin, make):
    track = pelorin.Project("p").add_track("sticker")
    with pytest.raises(pelorin.PelorinError) as info:
        track.add(make(pelorin), 0.0, 1.0)
    assert type(info.value) is pelorin.PelorinError
    assert str(info.value).startswith("invalid parameter: ")
    assert len(track) == 0


def test_style_parts_are_copied(pelorin):
    stroke = pelorin.ShapeStroke("red", 4)
    track = pelorin.Project("p").add_track("sticker")
    track.add(pelorin.Rect(stroke=stroke), 0.0, 1.0)
    track.add(pelorin.Rect(stroke=stroke), 1.0, 1.0)
    text_stroke = pelorin.TextStroke("red")
    texts = [pelorin.Text("a", stroke=text_stroke), pelorin.Text("b", stroke=text_stroke)]
    assert [repr(t) for t in texts] == ['Text("a", size=90)', 'Text("b", size=90)']


@pytest.mark.parametrize("name", ["Text", "TextStroke", "TextBackground", "TextShadow", "Solid",
                                  "ShapeStroke", "Rect", "Ellipse", "Polygon", "Star", "Line",
                                  "Arrow", "Heart"])
def test_descriptors_hold_no_attributes(pelorin, name):
    cls = getattr(pelorin, name)
    args = {"Text": ("x",), "Polygon": (5,), "Star": (5,)}.get(name, ())
    if name in ("TextStroke", "TextBackground", "TextShadow", "Solid", "ShapeStroke"):
        args = ("red",)
    obj = cls(*args)
    with pytest.raises(AttributeError):
        obj.color = "red"
    assert not [n for n in dir(obj) if not n.startswith("__")]


def test_descriptors_work_from_another_thread(pelorin):
    import threading
    made = []
    thread = threading.Thread(target=lambda: made.append(pelorin.Text("t", color="red")))
    thread.start()
    thread.join()
    track = pelorin.Project("p").add_track("text")
    track.add(made[0], 0.0, 1.0)
    assert repr(made[0]) == 'Text("t", size=90)'
