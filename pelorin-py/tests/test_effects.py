"""The clip's effect chain, the Effect class and transitions."""

import json
import threading

import pytest

from clip_fixtures import clip_id, f32, scene  # noqa: F401


def test_add_effect_returns_a_handle_at_the_end_of_the_chain(scene):
    clip = scene.text()
    assert clip.effects == []
    glow = clip.add_effect("glow")
    assert repr(glow) == f'Effect("glow", clip={clip_id(clip)}, index=0)'
    blur = clip.add_effect("gaussian_blur", radius=10)
    assert repr(blur) == f'Effect("gaussian_blur", clip={clip_id(clip)}, index=1)'
    assert [repr(e) for e in clip.effects] == [repr(glow), repr(blur)]
    assert blur["radius"] == 10.0


@pytest.mark.parametrize("effect_id, name, default", [
    ("gaussian_blur", "radius", 4.0),
    ("vignette", "amount", f32(0.6)),
    ("sharpen", "amount", 0.5),
    ("pixelate", "size", 8.0),
    ("glitch", "seed", 0.0),
    ("chromatic_aberration", "amount", f32(0.4)),
    ("grain", "amount", f32(0.3)),
    ("glow", "threshold", 0.699999988079071),
    ("glow", "intensity", 0.800000011920929),
    ("zoom_blur", "amount", 0.5),
    ("mirror", "mode", 0.0),
])
def test_fresh_effects_read_their_defaults(scene, effect_id, name, default):
    assert scene.text().add_effect(effect_id)[name] == default


@pytest.mark.parametrize("effect_id, name, value, error, text", [
    ("glow", "threshold", 1.5, "PelorinError",
     "invalid parameter: threshold = 1.5 out of range [0, 1]"),
    ("glow", "threshold", float("nan"), "PelorinError", None),
    ("gaussian_blur", "radius", 100, "PelorinError",
     "invalid parameter: radius = 100 out of range [0, 64]"),
    ("vignette", "amount", -0.1, "PelorinError",
     "invalid parameter: amount = -0.1 out of range [0, 1]"),
    ("glow", "radius", 1.0, ValueError, "unknown effect parameter radius"),
    ("glow", "Threshold", 1.0, ValueError, "unknown effect parameter Threshold"),
    ("glow", "threshold", "x", TypeError, None),
    ("glow", 3, 1.0, TypeError, "'int' object is not an instance of 'str'"),
])
def test_parameter_write_refusals(pelorin, scene, effect_id, name, value, error, text):
    effect = scene.text().add_effect(effect_id)
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        effect[name] = value
    if text is not None:
        assert str(raised.value) == text


def test_parameter_writes_are_constants_within_bounds(scene):
    clip = scene.text()
    effect = clip.add_effect("glow")
    effect["threshold"] = 1
    effect["intensity"] = 0
    assert (effect["threshold"], effect["intensity"]) == (1.0, 0.0)
    effect.animate(threshold=[(0, 0.2), (1, 0.9)])
    effect["threshold"] = 0.5
    assert effect["threshold"] == 0.5


def test_reads_and_unknown_names(scene):
    effect = scene.text().add_effect("glow")
    with pytest.raises(ValueError, match="^unknown effect parameter radius$"):
        effect["radius"]
    with pytest.raises(TypeError):
        effect[0]


def test_deleting_a_parameter_is_refused_before_anything_else(pelorin, scene):
    clip = scene.text()
    effect = clip.add_effect("glow")
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del effect["threshold"]
    clip.delete()
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del effect["threshold"]
    errors = []

    def other_thread():
        try:
            del effect["threshold"]
        except NotImplementedError as error:
            errors.append(str(error))

    thread = threading.Thread(target=other_thread)
    thread.start()
    thread.join()
    assert errors == ["can't delete item"]


def test_add_effect_with_keywords_is_not_atomic(pelorin, scene):
    clip = scene.text()
    with pytest.raises(ValueError, match="^unknown effect parameter bogus$"):
        clip.add_effect("vignette", amount=0.2, bogus=1)
    with pytest.raises(TypeError):
        clip.add_effect("vignette", amount="x")
    with pytest.raises(pelorin.PelorinError):
        clip.add_effect("vignette", amount=2.0)
    effects = clip.effects
    assert [e["amount"] for e in effects] == [f32(0.2), f32(0.6), f32(0.6)]


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.add_effect("Glow"), "PelorinError", "invalid parameter: unknown effect 'Glow'"),
    (lambda c: c.add_effect("nope", amount=1), "PelorinError",
     "invalid parameter: unknown effect 'nope'"),
    (lambda c: c.add_effect(3), TypeError, "'int' object is not an instance of 'str'"),
    (lambda c: c.add_effect(), TypeError, None),
])
def test_add_effect_refusals_add_nothing(pelorin, scene, call, error, text):
    clip = scene.text()
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        call(clip)
    if text is not None:
        assert str(raised.value) == text
    assert clip.effects == []


def test_handles_address_positions(pelorin, scene):
    clip = scene.text()
    first = clip.add_effect("glow")
    second = clip.add_effect("vignette")
    clip.remove_effect(first)
    assert repr(first) == f'Effect("vignette", clip={clip_id(clip)}, index=0)'
    with pytest.raises(pelorin.PelorinError, match="^stale effect handle$"):
        repr(second)
    with pytest.raises(pelorin.PelorinError, match="^stale effect handle$"):
        second["amount"] = 0.5
    with pytest.raises(pelorin.PelorinError) as raised:
        clip.remove_effect(second)
    assert str(raised.value) == "invalid parameter: effect index 1 out of range"


def test_remove_effect_refuses_another_clips_effect(pelorin, scene):
    clip_a = scene.text(start=0.0)
    clip_b = scene.text(start=5.0)
    effect = clip_b.add_effect("glow")
    with pytest.raises(pelorin.PelorinError, match="^effect does not belong to this clip$"):
        clip_a.remove_effect(effect)
    with pytest.raises(TypeError):
        clip_a.remove_effect("glow")
    assert len(clip_b.effects) == 1


def test_effects_of_a_deleted_clip_are_stale(pelorin, scene):
    clip = scene.text()
    effect = clip.add_effect("glow")
    clip.delete()
    with pytest.raises(pelorin.PelorinError, match="^stale effect handle$"):
        effect["threshold"]
    with pytest.raises(pelorin.PelorinError, match="^stale effect handle$"):
        effect.animate(threshold=0.5, at=0)
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.effects


@pytest.mark.parametrize("ticks", [30, 31, 90])
def test_a_keyframe_at_the_clip_duration_lands_on_the_last_frame(scene, ticks):
    clip = scene.text(duration=ticks / 30)
    effect = clip.add_effect("glow")
    effect.animate(threshold=[(0, 0.2), (1, 0.9)])
    effect.animate(intensity=3.0, at=clip.duration)
    assert (effect["threshold"], effect["intensity"]) == (f32(0.2), 3.0)


def test_effect_keyframes_past_the_clip_fail_after_earlier_ones(pelorin, scene):
    clip = scene.text(duration=20 / 30)
    effect = clip.add_effect("glow")
    with pytest.raises(pelorin.PelorinError) as raised:
        effect.animate(threshold=[(0, 0.2), (1, 0.9)])
    assert str(raised.value) == (
        f"invalid parameter: keyframe position 30 is outside clip ClipId#{clip_id(clip)}")
    assert effect["threshold"] == f32(0.2)


@pytest.mark.parametrize("kwargs, error, text", [
    ({}, ValueError, "animate() requires at least one parameter"),
    ({"easing": "ease_in"}, ValueError, "animate() requires at least one parameter"),
    ({"at": 0.5}, ValueError, "animate() requires at least one parameter"),
    ({"threshold": 0.5}, ValueError, "single keyframe for threshold requires at="),
    ({"threshold": "x"}, ValueError, "single keyframe for threshold requires at="),
    ({"threshold": 0.5, "at": None}, ValueError, "at= must be a number of seconds"),
    ({"threshold": "x", "at": 0}, TypeError, None),
    ({"radius": 0.5, "at": 0}, ValueError, "unknown effect parameter radius"),
    ({"threshold": [(0, 2.0)]}, "PelorinError",
     "invalid parameter: threshold = 2 out of range [0, 1]"),
    ({"threshold": [(0, 0.1), (0, 0.2)]}, ValueError, "duplicate keyframe times in one call"),
    ({"threshold": [0.1]}, TypeError, "'float' object is not an instance of 'tuple'"),
    ({"threshold": [(0, 0.1)], "easing": "snap"}, ValueError, 'unknown easing "snap"'),
    ({"threshold": [(0, 0.1, (2.0, 0, 0, 1))]}, ValueError,
     "invalid parameter: bezier easing x control points must be in 0..=1"),
])
def test_effect_animate_refusals(pelorin, scene, kwargs, error, text):
    effect = scene.text().add_effect("glow")
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        effect.animate(**kwargs)
    if text is not None:
        assert str(raised.value) == text
    assert effect["threshold"] == f32(0.7)


def test_effect_animate_keeps_keyframes_before_a_failure(scene):
    effect = scene.text().add_effect("glow")
    with pytest.raises(ValueError, match="^unknown effect parameter bogus$"):
        effect.animate(threshold=[(0, 0.2), (1, 0.9)], bogus=1)
    assert effect["threshold"] == f32(0.2)


def test_effect_animation_samples_with_easing(scene):
    clip = scene.text()
    effect = clip.add_effect("glow")
    effect.animate(intensity=[(1.0, 2.0), (2.0, 4.0)], easing="ease_in")
    # Before the first keyframe the first value holds; the read is at the first frame.
    assert effect["intensity"] == 2.0


def test_an_earlier_handle_reads_the_entry_that_moved_into_its_place(scene):
    clip = scene.text()
    clip.add_effect("glow")
    old = clip.add_effect("vignette", amount=0.25)
    clip.remove_effect(clip.effects[0])
    # `old` has index 1, which no longer exists; the new index 0 reads the vignette.
    assert clip.effects[0]["amount"] == 0.25
    with pytest.raises(scene.pelorin.PelorinError, match="^stale effect handle$"):
        old["amount"]


def test_effect_class_cannot_be_made_from_python(pelorin):
    with pytest.raises(TypeError, match="^cannot create 'builtins.Effect' instances$"):
        pelorin.Effect()


def saved_transitions(scene, tmp_path):
    """The transitions the saved project file holds, as (id, length in ticks) pairs."""
    path = tmp_path / "transitions.json"
    scene.project.save(str(path))
    tracks = json.loads(path.read_text())["timeline"]["tracks"]
    return [(t["transition_id"], t["duration"])
            for _, track in tracks for t in track.get("transitions", [])]


def adjoining(scene, gap=0.0):
    left = scene.rect(start=0.0, duration=2.0)
    right = scene.rect(start=2.0 + gap, duration=2.0)
    return left, right


def test_transition_places_and_removes(pelorin, scene):
    left, _ = adjoining(scene)
    left.transition("crossfade")
    left.transition("crossfade", duration=0.5)
    left.transition("crossfade", duration=None)
    left.remove_transition()
    with pytest.raises(pelorin.PelorinError) as raised:
        left.remove_transition()
    assert str(raised.value) == "invalid parameter: clip has no transition at its right junction"


@pytest.mark.parametrize("duration", [0.0, -3, float("nan"), 1e-9])
def test_short_transitions_last_one_tick(scene, tmp_path, duration):
    left, _ = adjoining(scene)
    left.transition("crossfade", duration=duration)
    assert saved_transitions(scene, tmp_path) == [("crossfade", 1)]


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.transition("nope"), "PelorinError", "invalid parameter: unknown transition 'nope'"),
    (lambda c: c.transition("Crossfade"), "PelorinError",
     "invalid parameter: unknown transition 'Crossfade'"),
    (lambda c: c.transition(3), TypeError, "'int' object is not an instance of 'str'"),
    (lambda c: c.transition("crossfade", duration="1"), TypeError, None),
    (lambda c: c.transition("crossfade", 1.0, 2.0), TypeError, None),
])
def test_transition_refusals(pelorin, scene, call, error, text):
    left, _ = adjoining(scene)
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        call(left)
    if text is not None:
        assert str(raised.value) == text
    with pytest.raises(pelorin.PelorinError, match="no transition"):
        left.remove_transition()


def test_transition_needs_an_abutting_clip(pelorin, scene):
    left, right = adjoining(scene, gap=1 / 30)
    with pytest.raises(pelorin.PelorinError) as raised:
        left.transition("crossfade")
    assert str(raised.value) == "invalid parameter: clip has no abutting clip to its right"
    with pytest.raises(pelorin.PelorinError):
        right.transition("crossfade")


def test_every_catalogued_transition_can_be_placed(pelorin, scene, tmp_path):
    left, _ = adjoining(scene)
    for entry in pelorin.transitions():
        left.transition(entry["id"], duration=0.25)
        assert [t for t, _ in saved_transitions(scene, tmp_path)] == [entry["id"]]


def test_animate_checks_its_keywords_before_the_lookup_and_its_targets_after(pelorin, scene):
    clip = scene.text()
    effect = clip.add_effect("glow")
    clip.delete()
    with pytest.raises(ValueError, match=r"^animate\(\) requires at least one parameter$"):
        effect.animate()
    with pytest.raises(ValueError, match="^at= must be a number of seconds$"):
        effect.animate(threshold=0.5, at=None)
    with pytest.raises(pelorin.PelorinError, match="^stale effect handle$"):
        effect.animate(easing="ease_in")
    with pytest.raises(ValueError, match=r"^animate\(\) requires at least one property$"):
        clip.animate()
    with pytest.raises(ValueError, match=r'^unknown easing "x"$'):
        clip.animate(scale=1.0, easing="X")
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.animate(at=1.0)
    with pytest.raises(ValueError, match="^clear_animation requires at least one property name$"):
        clip.clear_animation()
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.clear_animation("bogus")
