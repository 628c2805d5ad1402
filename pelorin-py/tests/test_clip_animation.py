"""Clip.animate, Clip.remove_keyframe and Clip.clear_animation."""

import pytest

from clip_fixtures import clip_id, scene  # noqa: F401


def opacity_at(clip, *seconds):
    return [clip.transform_at(t)[3] for t in seconds]


def test_a_keyframe_list_sets_keyframes_at_clip_local_ticks(scene):
    clip = scene.text(start=3.0)
    clip.animate(opacity=[(1.0, 1.0), (0, 0.0)])
    assert opacity_at(clip, 0, 0.5, 1.0, 2.0) == [0.0, 0.5, 1.0, 1.0]
    # The keyframes sit at local ticks 0 and 30: removing them works there and only there.
    clip.remove_keyframe("opacity", at=1.0)
    assert opacity_at(clip, 0, 2.0) == [0.0, 0.0]


def test_each_keyframe_takes_its_own_easing_or_the_call_easing(scene):
    clip = scene.text()
    clip.animate(opacity=[(0, 0.0), (1.0, 1.0, "ease_in"), (2.0, 0.0)], easing="ease_out")
    # The segment from 0 eases out (p * (2 - p)), the one from 1 s eases in (p * p).
    assert clip.transform_at(0.5)[3] == 0.75
    assert clip.transform_at(1.5)[3] == 0.75


def test_bezier_easing_of_the_call(scene):
    clip = scene.text()
    clip.animate(scale=[(0, 1.0), (1.0, 2.0)], easing=(0.0, 0.0, 1.0, 1.0))
    assert clip.transform_at(0.5)[1] == pytest.approx(1.5, abs=1e-4)


def test_single_values_need_at(scene):
    clip = scene.text()
    clip.animate(scale=2.0, at=1.0)
    clip.animate(scale=4.0, at=2.0)
    assert clip.transform_at(1.5)[1] == 3.0


def test_anchor_and_anchor_point_are_one_property(scene):
    clip = scene.text()
    clip.animate(anchor=(0.0, 0.0), at=0)
    clip.animate(anchor_point=(1.0, 1.0), at=1.0)
    assert clip.anchor == (0.0, 0.0)
    clip.remove_keyframe("anchor_point", at=0)
    assert clip.anchor == (1.0, 1.0)


@pytest.mark.parametrize("seconds, tick_seconds", [
    (4.0, 4.0 - 1 / 30),   # the clip's duration lands on its last frame
    (-1.0, 0.0),           # before the start lands on the first frame
    (float("nan"), 0.0),
])
def test_keyframe_time_rule(scene, seconds, tick_seconds):
    clip = scene.text(start=1.0, duration=4.0)
    clip.animate(rotation=90.0, at=seconds)
    clip.remove_keyframe("rotation", at=tick_seconds)
    assert clip.rotation == 90.0 and clip.transform_at(0)[2] == 90.0


@pytest.mark.parametrize("kwargs, error, text", [
    ({}, ValueError, "animate() requires at least one property"),
    ({"at": 1.0}, ValueError, "animate() requires at least one property"),
    ({"easing": "linear"}, ValueError, "animate() requires at least one property"),
    ({"scale": 2.0}, ValueError, "single keyframe for scale requires at="),
    ({"scale": 2.0, "at": None}, ValueError, "at= must be a number of seconds"),
    ({"scale": 2.0, "at": "1"}, ValueError, "at= must be a number of seconds"),
    ({"speed": [(0, 1.0)]}, ValueError, "unknown animatable property speed"),
    ({"Opacity": 0.5, "at": 0}, ValueError, "unknown animatable property Opacity"),
    ({"scale": [(0, 1.0)], "easing": "bounce"}, ValueError, 'unknown easing "bounce"'),
    ({"scale": [(0, 1.0)], "easing": (1.5, 0, 0.5, 1)}, ValueError,
     "invalid parameter: bezier easing x control points must be in 0..=1"),
    ({"position": [0.5, 0.5]}, TypeError, "'float' object is not an instance of 'tuple'"),
    ({"position": [(0, [1, 2])]}, TypeError, "'list' object is not an instance of 'tuple'"),
    ({"scale": [(0, 1.0), (0, 2.0)]}, ValueError, "duplicate keyframe times in one call"),
    ({"scale": [(0,)]}, IndexError, None),
    ({"scale": [(0, "big")]}, TypeError, None),
    ({"scale": [(0, 0.0)]}, "PelorinError", "invalid transform: scale must be positive"),
    ({"opacity": [(0, 1.0), (5.0, 0.5)]}, "PelorinError", None),
    ({"volume": [(0, 1.0)]}, "PelorinError",
     "invalid parameter: volume requires a media-backed clip"),
    ({"width": [(0, 10.0)]}, "PelorinError",
     "invalid parameter: shape parameters apply only to shape generator clips"),
])
def test_animate_refusals(pelorin, scene, kwargs, error, text):
    clip = scene.text()
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        clip.animate(**kwargs)
    if text is not None:
        assert str(raised.value) == text


@pytest.mark.parametrize("kwargs", [
    {"position": {1, 2}, "at": 0},
    {"position": (1, 2, 3), "at": 0},
    {"anchor": ("a", 1), "at": 0},
    {"position": [(0, (1, None))]},
    {"scale": "2", "at": 0},
])
def test_value_conversion_failures_carry_no_parameter_note(scene, kwargs):
    # A property's value is not a parameter of the call: its conversion errors pass as they are.
    with pytest.raises((TypeError, ValueError)) as raised:
        scene.text().animate(**kwargs)
    assert getattr(raised.value, "__notes__", None) is None


def test_a_keyframe_outside_the_clip_names_the_tick_and_clip(pelorin, scene):
    clip = scene.text(start=1.0, duration=2.0)
    with pytest.raises(pelorin.PelorinError) as raised:
        clip.animate(opacity=[(0, 1.0), (2.5, 0.5)])
    assert str(raised.value) == (
        f"invalid parameter: keyframe position 105 is outside clip ClipId#{clip_id(clip)}")
    # The keyframe before the failing one stays.
    clip.remove_keyframe("opacity", at=0)


@pytest.mark.parametrize("seconds", [1e300, 3.074457345618258e+17])
def test_far_keyframe_times_saturate_instead_of_wrapping(pelorin, scene, seconds):
    # The second time is the last below the saturation of the tick conversion; only adding
    # the clip's start leaves the 64-bit range.
    tick = 9223372036854775807
    clip = scene.text(start=100.0)
    with pytest.raises(pelorin.PelorinError) as raised:
        clip.animate(scale=2.0, at=seconds)
    assert str(raised.value) == (
        f"invalid parameter: keyframe position {tick} is outside clip ClipId#{clip_id(clip)}")
    effect = clip.add_effect("glow")
    with pytest.raises(pelorin.PelorinError, match=f"keyframe position {tick} is outside"):
        effect.animate(threshold=[(seconds, 0.5)])


def test_animate_is_not_atomic(pelorin, scene):
    clip = scene.text()
    with pytest.raises(ValueError, match="^unknown animatable property bogus$"):
        clip.animate(scale=1.5, at=1.0, bogus=1)
    assert clip.transform_at(1.0)[1] == 1.5


def test_keywords_apply_in_call_order(pelorin, scene):
    clip = scene.text()
    with pytest.raises(ValueError, match="^unknown animatable property bogus$"):
        clip.animate(bogus=1, scale=1.5, at=1.0)
    assert clip.transform_at(1.0)[1] == 1.0


def test_times_of_one_list_on_one_tick_replace_in_time_order(scene):
    clip = scene.text()
    clip.animate(opacity=[(1.0001, 0.25), (1.0, 0.75)])
    assert clip.transform_at(1.0)[3] == 0.25


def test_shape_properties_animate(scene):
    clip = scene.rect(stroke=scene.pelorin.ShapeStroke("blue", 4.0))
    clip.animate(width=[(0, 100.0), (1.0, 300.0)], fill=[(0, "red"), (1.0, (0, 0, 255))],
                 stroke_width=2.0, at=0.5)
    clip.remove_keyframe("width", at=1.0)
    clip.remove_keyframe("stroke_width", at=0.5)
    with pytest.raises(scene.pelorin.PelorinError) as raised:
        clip.remove_keyframe("width", at=1.0)
    assert str(raised.value) == "invalid parameter: no Width keyframe at tick 30"


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.remove_keyframe("opacity", 1.0), TypeError, None),
    (lambda c: c.remove_keyframe("opacity"), TypeError, None),
    (lambda c: c.remove_keyframe(3, at=1.0), TypeError, None),
    (lambda c: c.remove_keyframe("opacity", at="x"), TypeError, None),
    (lambda c: c.remove_keyframe("bogus", at=1.0), ValueError, "unknown animatable property bogus"),
    (lambda c: c.remove_keyframe("opacity", at=0.4), "PelorinError",
     "invalid parameter: no Opacity keyframe at tick 12"),
])
def test_remove_keyframe_refusals(pelorin, scene, call, error, text):
    clip = scene.text()
    clip.animate(opacity=0.5, at=1.0)
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        call(clip)
    if text is not None:
        assert str(raised.value) == text


def test_clear_animation_keeps_the_first_frame(scene):
    clip = scene.text()
    clip.animate(opacity=[(0, 0.0), (1.0, 1.0)], scale=[(0.5, 2.0), (1.0, 3.0)])
    clip.clear_animation("opacity", "scale")
    assert [clip.transform_at(t)[1:] for t in (0.0, 2.0)] == [(2.0, 0.0, 0.0)] * 2


@pytest.mark.parametrize("make, names, error, text", [
    ("text", (), ValueError, "clear_animation requires at least one property name"),
    ("text", ("opacity", 3), ValueError, "clear_animation expects property names as strings"),
    ("text", ("bogus",), ValueError, "unknown animatable property bogus"),
    ("text", ("stroke_width",), ValueError, "clip is not a shape"),
    ("text", ("volume",), "PelorinError", "invalid parameter: volume requires a media-backed clip"),
    ("solid", ("fill",), ValueError, "clip is not a shape"),
    ("rect", ("stroke_width",), ValueError, "shape has no stroke"),
    ("rect", ("stroke_color",), ValueError, "shape has no stroke"),
    ("rect", ("inner_ratio",), ValueError, "inner_ratio applies only to star shapes"),
])
def test_clear_animation_refusals(pelorin, scene, make, names, error, text):
    clip = getattr(scene, make)()
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        clip.clear_animation(*names)
    assert str(raised.value) == text


def test_clear_animation_stops_at_the_first_failure(scene):
    clip = scene.text()
    clip.animate(opacity=[(0, 0.0), (1.0, 1.0)], rotation=[(0, 0.0), (1.0, 90.0)])
    with pytest.raises(ValueError):
        clip.clear_animation("opacity", "bogus", "rotation")
    assert clip.transform_at(1.0)[2:] == (90.0, 0.0)


def test_clear_animation_of_shape_parameters(scene):
    star = scene.star(stroke=scene.pelorin.ShapeStroke("white", 3.0))
    star.animate(inner_ratio=[(0, 0.2), (1.0, 0.8)], stroke_width=[(0, 1.0), (1.0, 5.0)],
                 fill=[(0, "red"), (1.0, "blue")], corner_radius=[(0, 4.0), (1.0, 8.0)])
    star.clear_animation("inner_ratio", "stroke_width", "fill", "color", "corner_radius", "width")
    for name in ("inner_ratio", "stroke_width", "fill", "corner_radius"):
        with pytest.raises(scene.pelorin.PelorinError, match="no .* keyframe at tick 0"):
            star.remove_keyframe(name, at=0)


def test_values_converted_inside_the_call_cannot_reenter_the_project(scene):
    clip = scene.text()
    caught = []

    class Number:
        def __float__(self):
            try:
                clip.scale
            except BaseException as error:  # noqa: B036 - the internal error is not an Exception
                caught.append(error)
            return 2.0

    clip.animate(scale=[(0, Number())])
    effect = clip.add_effect("glow")
    effect.animate(intensity=Number(), at=0)
    clip.set_style(size=Number())
    assert len(caught) == 3
    assert all(not isinstance(error, Exception) for error in caught)
    assert all(str(error).startswith("Already borrowed") for error in caught)
    # Each call released the project, and the edits went through.
    assert (clip.scale, effect["intensity"]) == (2.0, 2.0)
