"""Clip.text and Clip.set_style."""

import json

import pytest

from clip_fixtures import clip_id, scene  # noqa: F401


def test_text_reads_back_as_written(scene):
    clip = scene.text("hello World", case="upper")
    assert clip.text == "hello World"
    clip.text = "ünïcödé ✓"
    assert clip.text == "ünïcödé ✓"
    clip.text = ""
    assert clip.text == ""
    clip.text = "a\x00b"
    assert clip.text == "a\x00b"


@pytest.mark.parametrize("value", [3, None, b"bytes", ["a"]])
def test_text_refuses_other_types_and_keeps_the_text(scene, value):
    clip = scene.text("keep")
    with pytest.raises(TypeError):
        clip.text = value
    assert clip.text == "keep"


@pytest.mark.parametrize("make", ["rect", "solid"])
def test_text_needs_a_text_clip(scene, make):
    clip = getattr(scene, make)()
    with pytest.raises(ValueError, match="^clip is not a text clip$"):
        clip.text
    with pytest.raises(ValueError, match="^clip is not a text clip$"):
        clip.text = "x"


def test_a_stale_handle_refuses_text_and_style(pelorin, scene):
    clip = scene.text()
    clip.delete()
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.text
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.text = "x"
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.set_style(size=10)
    # Without keywords nothing is looked up.
    with pytest.raises(ValueError, match="^set_style requires keyword arguments$"):
        clip.set_style()


@pytest.mark.parametrize("kwargs", [
    {"size": 40, "bold": True, "italic": True, "underline": True, "wrap": False},
    {"font": "Sans", "case": "TITLE", "color": "#ff8000", "align": ("LEFT", "Top")},
    {"letter_spacing": 2.5, "line_spacing": 1.0},
    {"stroke": None, "background": None, "shadow": None},
])
def test_set_style_on_text_accepts_the_style_keywords(pelorin, scene, kwargs):
    clip = scene.text("styled")
    clip.set_style(**kwargs)
    clip.set_style(stroke=pelorin.TextStroke("black", 3.0),
                   background=pelorin.TextBackground((0, 0, 0, 128), 8.0),
                   shadow=pelorin.TextShadow("black"))
    assert clip.text == "styled"


@pytest.mark.parametrize("kwargs, error, text", [
    ({"size": 50, "Bold": True}, ValueError, 'unknown text style parameter "Bold"'),
    ({"radius": 3}, ValueError, 'unknown text style parameter "radius"'),
    ({"case": "shout"}, ValueError, 'unknown text case "shout"'),
    ({"align": ("middle", "center")}, ValueError, 'unknown horizontal align "middle"'),
    ({"align": ("left", "left")}, ValueError, 'unknown vertical align "left"'),
    ({"color": None}, ValueError, "color must be (r,g,b), (r,g,b,a), a hex string, or a named color"),
    ({"color": "#12345"}, ValueError, 'invalid color "#12345"'),
    ({"size": "big"}, TypeError, None),
    ({"bold": 1}, TypeError, None),
    ({"stroke": "black"}, TypeError, None),
    ({"stroke": None, "shadow": 3}, TypeError, None),
    ({"size": float("nan")}, ValueError, "size must be a finite number"),
    ({"size": float("inf")}, ValueError, "size must be a finite number"),
    ({"letter_spacing": float("-inf")}, ValueError, "letter_spacing must be a finite number"),
    ({"line_spacing": float("nan")}, ValueError, "line_spacing must be a finite number"),
])
def test_set_style_on_text_refusals(scene, tmp_path, kwargs, error, text):
    clip = scene.text()
    with pytest.raises(error) as raised:
        clip.set_style(**kwargs)
    if text is not None:
        assert str(raised.value) == text
    # A refused style leaves a project that still saves.
    scene.project.save(str(tmp_path / "still_saves.json"))


def test_set_style_refuses_positional_arguments(scene):
    clip = scene.text()
    with pytest.raises(TypeError):
        clip.set_style({"size": 3})


@pytest.mark.parametrize("make", ["solid"])
def test_set_style_needs_text_or_shape(scene, make):
    clip = getattr(scene, make)()
    with pytest.raises(ValueError, match="^set_style applies to text or shape clips$"):
        clip.set_style(color="red")


def test_shape_style_replaces_keyframes_with_a_constant(pelorin, scene):
    clip = scene.rect()
    clip.animate(width=[(0, 100.0), (1.0, 300.0)])
    clip.set_style(width=250)
    with pytest.raises(pelorin.PelorinError, match="^invalid parameter: no Width keyframe at tick 0$"):
        clip.remove_keyframe("width", at=0)


def test_shape_style_keywords_apply_until_the_first_failure(pelorin, scene):
    clip = scene.rect()
    clip.animate(width=[(0, 100.0), (1.0, 300.0)], height=[(0, 100.0), (1.0, 300.0)])
    with pytest.raises(ValueError, match='^unknown shape style parameter "radius"$'):
        clip.set_style(width=300, radius=4, height=50)
    with pytest.raises(pelorin.PelorinError, match="no Width keyframe"):
        clip.remove_keyframe("width", at=0)
    clip.remove_keyframe("height", at=0)


@pytest.mark.parametrize("make, kwargs, error, text", [
    ("rect", {"fill": 3}, ValueError,
     "color must be (r,g,b), (r,g,b,a), a hex string, or a named color"),
    ("rect", {"width": "wide"}, TypeError, None),
    ("rect", {"width": 0}, "PelorinError",
     "invalid parameter: shape size must be positive and at most 8192 reference px"),
    ("rect", {"height": 8192.5}, "PelorinError",
     "invalid parameter: shape size must be positive and at most 8192 reference px"),
    ("rect", {"corner_radius": -0.5}, "PelorinError",
     "invalid parameter: corner radius must be in 0..=8192 reference px"),
    ("rect", {"inner_ratio": 0.5}, "PelorinError",
     "invalid parameter: inner_ratio applies only to star shapes"),
    ("rect", {"stroke_width": 2}, "PelorinError",
     "invalid parameter: shape has no stroke \u2014 set one via SetGenerator first"),
    ("rect", {"stroke_color": "red"}, "PelorinError",
     "invalid parameter: shape has no stroke \u2014 set one via SetGenerator first"),
    ("star", {"inner_ratio": 1.01}, "PelorinError",
     "invalid parameter: star inner_ratio must be in 0..=1"),
    ("rect", {"Width": 10}, ValueError, 'unknown shape style parameter "Width"'),
    ("rect", {"sides": 5}, ValueError, 'unknown shape style parameter "sides"'),
])
def test_shape_style_refusals(pelorin, scene, make, kwargs, error, text):
    clip = getattr(scene, make)()
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        clip.set_style(**kwargs)
    if text is not None:
        assert str(raised.value) == text


def saved_shapes(scene, tmp_path):
    """The shape content of every clip in the saved project file, by clip id."""
    path = tmp_path / "shapes.json"
    scene.project.save(str(path))
    tracks = json.loads(path.read_text())["timeline"]["tracks"]
    return {clip_id: clip["content"]["Generated"]["Shape"]
            for _, track in tracks for clip_id, clip in track["clips"]
            if "Shape" in clip["content"].get("Generated", {})}


def test_shape_style_accepts_every_keyword(pelorin, scene, tmp_path):
    star = scene.star(stroke=pelorin.ShapeStroke("white", 2.0))
    star.set_style(fill="red", color=(0, 255, 0), width=120, height=80, corner_radius=0,
                   inner_ratio=1, stroke_color="#00000080", stroke_width=512)
    line = scene.sticker_track.add(pelorin.Line(300, 4), 5.0, 1.0)
    line.set_style(width=10)
    shapes = saved_shapes(scene, tmp_path)
    # Keywords apply in the order given: "color" names the fill too and comes last.
    assert shapes[clip_id(star)]["rgba"] == [0, 255, 0, 255]
    assert (shapes[clip_id(star)]["width"], shapes[clip_id(star)]["height"]) == (120, 80)
    assert shapes[clip_id(star)].get("corner_radius", 0) == 0
    assert shapes[clip_id(star)]["shape"] == {"Star": {"points": 5, "inner_ratio": 1}}
    assert shapes[clip_id(star)]["stroke"] == {"rgba": [0, 0, 0, 128], "width": 512}
    assert shapes[clip_id(line)]["width"] == 10
