"""Clip transform, volume and fade properties, and transform_at."""

import math

import pytest

from clip_fixtures import f32, import_media, media_file, scene  # noqa: F401


def test_new_clip_reads_the_defaults(scene):
    clip = scene.text()
    assert clip.position == (0.0, 0.0)
    assert clip.anchor == (0.5, 0.5)
    assert clip.scale == 1.0
    assert clip.rotation == 0.0
    assert clip.opacity == 1.0
    assert clip.volume == 1.0
    assert clip.fade_in == 0.0
    assert clip.fade_out == 0.0


@pytest.mark.parametrize("name, value, expected", [
    ("position", (10, 20), (10.0, 20.0)),
    ("position", (0.1, -3.5), (f32(0.1), -3.5)),
    ("anchor", (0.0, 1.0), (0.0, 1.0)),
    ("scale", 0.1, f32(0.1)),
    ("scale", 3, 3.0),
    ("rotation", 720, 720.0),
    ("rotation", -45.5, -45.5),
    ("opacity", 0.0, 0.0),
    ("opacity", 1.0, 1.0),
    ("opacity", 0.3, f32(0.3)),
])
def test_transform_setters_read_back_as_32_bit_values(scene, name, value, expected):
    clip = scene.text()
    setattr(clip, name, value)
    assert getattr(clip, name) == expected


@pytest.mark.parametrize("name, value, error, text", [
    ("scale", 0, "PelorinError", "invalid transform: scale must be positive"),
    ("scale", -1, "PelorinError", "invalid transform: scale must be positive"),
    ("opacity", 1.0001, "PelorinError", "invalid transform: opacity must be in 0..=1"),
    ("opacity", -0.01, "PelorinError", "invalid transform: opacity must be in 0..=1"),
    ("rotation", float("nan"), "PelorinError", "invalid transform: non-finite component"),
    ("position", (float("inf"), 0), "PelorinError", "invalid transform: non-finite component"),
    ("scale", 1e39, "PelorinError", "invalid transform: non-finite component"),
    ("position", [10, 20], TypeError, "'list' object is not an instance of 'tuple'"),
    ("position", (1, 2, 3), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ("anchor", (1,), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    ("anchor", ("a", 1), TypeError, None),
    ("scale", "2", TypeError, None),
    ("opacity", None, TypeError, None),
])
def test_transform_setters_refuse_and_leave_the_clip(pelorin, scene, name, value, error, text):
    clip = scene.text()
    clip.scale = 2.0
    before = (clip.position, clip.anchor, clip.scale, clip.rotation, clip.opacity)
    error_class = getattr(pelorin, error) if isinstance(error, str) else error
    with pytest.raises(error_class) as raised:
        setattr(clip, name, value)
    if text is not None:
        assert str(raised.value) == text
    assert (clip.position, clip.anchor, clip.scale, clip.rotation, clip.opacity) == before


@pytest.mark.parametrize("name, value", [
    ("scale", "2"),
    ("position", [10, 20]),
    ("position", (1, 2, 3)),
    ("anchor", ("a", 1)),
    ("anchor", (0.5, None)),
])
def test_setter_conversion_failures_name_the_value(scene, name, value):
    clip = scene.text()
    with pytest.raises((TypeError, ValueError)) as raised:
        setattr(clip, name, value)
    assert getattr(raised.value, "__notes__", None) == ["while processing 'value'"]


def test_a_setter_makes_every_transform_property_constant(scene):
    clip = scene.text()
    clip.animate(scale=[(0, 1.0), (1.0, 2.0)], rotation=[(0, 10.0), (2.0, 90.0)])
    assert clip.transform_at(1.0)[1] == 2.0
    clip.opacity = 0.5
    # Each property keeps what it showed on the first frame, for the whole clip.
    for t in (0.0, 0.5, 1.0, 3.0):
        assert clip.transform_at(t) == ((0.0, 0.0), 1.0, 10.0, 0.5)


def test_a_keyframed_property_reads_its_first_frame(scene):
    clip = scene.text()
    clip.animate(scale=[(0.5, 3.0), (1.0, 4.0)])
    # Before the first keyframe the first keyframe's value holds.
    assert clip.scale == 3.0


def test_transform_at_counts_from_the_clip_start(scene):
    clip = scene.text(start=2.0, duration=4.0)
    clip.animate(opacity=[(0, 0.0), (1.0, 1.0)])
    assert clip.transform_at(0.5)[3] == 0.5
    assert clip.transform_at(-1)[3] == 0.0
    assert clip.transform_at(float("nan"))[3] == 0.0
    assert clip.transform_at(100.0)[3] == 1.0
    assert clip.transform_at(1e300)[3] == 1.0
    with pytest.raises(TypeError):
        clip.transform_at("1")


def test_transform_at_leaves_out_the_anchor(scene):
    clip = scene.text()
    clip.position = (3, 4)
    clip.anchor = (0.1, 0.9)
    clip.rotation = 30
    assert clip.transform_at(0) == ((3.0, 4.0), 1.0, 30.0, 1.0)


@pytest.mark.parametrize("name", ["volume", "fade_in", "fade_out"])
def test_audio_values_need_a_media_clip(pelorin, scene, name):
    clip = scene.text()
    with pytest.raises(pelorin.PelorinError) as raised:
        setattr(clip, name, 0.5)
    assert str(raised.value) == "invalid parameter: volume requires a media-backed clip"
    assert getattr(clip, name) == (1.0 if name == "volume" else 0.0)


@pytest.mark.parametrize("name", ["position", "scale", "volume", "opacity", "text"])
def test_properties_refuse_deletion(scene, name):
    clip = scene.text()
    with pytest.raises(AttributeError):
        delattr(clip, name)


def test_stale_handle_raises_for_every_property(pelorin, scene):
    clip = scene.text()
    clip.delete()
    for name in ("position", "anchor", "scale", "rotation", "opacity", "volume", "fade_in",
                 "fade_out"):
        with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
            getattr(clip, name)
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.scale = 2.0
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.transform_at(0)


def test_a_bad_value_is_reported_before_a_stale_handle(scene):
    clip = scene.text()
    clip.delete()
    with pytest.raises(TypeError):
        clip.scale = "big"


@pytest.fixture
def media_clip(pelorin, media_file):
    project = pelorin.Project("media", fps=30)
    media = import_media(project, media_file)
    video = project.add_track("video")
    audio = project.add_track("audio")
    return project, video.add(media, 0.0), audio.add(media, 0.0)


def test_volume_and_fades_on_a_media_clip(media_clip):
    project, clip, _ = media_clip
    clip.fade_in = 1.0
    clip.fade_out = 0.5
    assert (clip.fade_in, clip.fade_out) == (1.0, 0.5)
    clip.volume = 0.5
    # Setting the volume also sets both fades to zero.
    assert (clip.volume, clip.fade_in, clip.fade_out) == (0.5, 0.0, 0.0)
    clip.volume = 10
    clip.volume = 0
    clip.fade_in = -2
    assert clip.fade_in == 0.0
    clip.fade_in = clip.duration
    assert clip.fade_in == clip.duration


@pytest.mark.parametrize("name, value, text", [
    ("volume", 10.5, "invalid parameter: volume must be between 0 and 10"),
    ("volume", -0.1, "invalid parameter: volume must be between 0 and 10"),
    ("volume", float("nan"), "invalid parameter: volume must be between 0 and 10"),
    ("fade_in", 2.0 + 1 / 30, "invalid parameter: fade_in (61 ticks) is longer than the clip (60 ticks)"),
    ("fade_out", 3.0, "invalid parameter: fade_out (90 ticks) is longer than the clip (60 ticks)"),
])
def test_volume_and_fade_refusals(pelorin, media_clip, name, value, text):
    _, clip, _ = media_clip
    clip.fade_in = 0.5
    with pytest.raises(pelorin.PelorinError) as raised:
        setattr(clip, name, value)
    assert str(raised.value) == text
    assert (clip.volume, clip.fade_in, clip.fade_out) == (1.0, 0.5, 0.0)


def test_volume_reads_the_first_frame_without_the_fade(media_clip):
    _, clip, _ = media_clip
    clip.animate(volume=[(0.5, 2.0), (1.0, 4.0)])
    clip.fade_in = 1.0
    assert clip.volume == 2.0


def test_transform_of_an_audio_clip_reads_but_refuses_changes(pelorin, media_clip):
    _, _, audio_clip = media_clip
    assert audio_clip.scale == 1.0
    with pytest.raises(pelorin.TrackKindError):
        audio_clip.scale = 2.0
    audio_clip.volume = 2.0
    assert audio_clip.volume == 2.0


@pytest.mark.parametrize("name, value, error", [
    ("position", (1.0, 2.0, 3.0), ValueError),
    ("anchor", "xy", TypeError),
    ("scale", "big", TypeError),
])
def test_setter_values_are_converted_before_the_thread_check(scene, name, value, error):
    # A bad value is the script's mistake whatever thread makes it: its own error, not the
    # thread-binding error.
    import threading
    clip = scene.text()
    caught = []

    def assign():
        try:
            setattr(clip, name, value)
        except BaseException as error:  # noqa: B036
            caught.append(error)

    thread = threading.Thread(target=assign)
    thread.start()
    thread.join()
    assert len(caught) == 1
    assert type(caught[0]) is error, caught[0]
