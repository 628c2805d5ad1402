"""pelorin.Project: constructor, tracks, canvas, background, frame rate, size, duration, repr."""
import pytest


def test_defaults(pelorin):
    project = pelorin.Project("a")
    assert project.fps == 30.0
    assert project.canvas == "auto"
    assert project.background == (0, 0, 0)
    assert project.duration == 0.0
    assert project.tracks == []
    assert project.media == []
    assert project.size == (1920, 1080)
    assert repr(project) == "Project(size=(1920, 1080), fps=30.000, duration=0.000s)"


@pytest.mark.parametrize("kwargs, error, text", [
    ({"fps": None}, TypeError, None),
    ({"fps": -1}, OverflowError, None),
    ({"fps": 2**32}, OverflowError, None),
    ({"fps": 2**31}, OverflowError, None),  # the model's rate numerator is 32-bit signed
    ({"fps": 30.0}, TypeError, None),
    ({"canvas": "16x9"}, ValueError, 'unknown aspect "16x9"'),
    ({"canvas": "AUTO"}, ValueError, 'unknown aspect "AUTO"'),
    ({"canvas": " 1:1"}, ValueError, 'unknown aspect " 1:1"'),
    ({"canvas": None}, TypeError, None),
    ({"background": "nope"}, ValueError, 'invalid color "nope"'),
    ({"background": [1, 2, 3]}, ValueError,
     "color must be (r,g,b), (r,g,b,a), a hex string, or a named color"),
])
def test_constructor_refusals(pelorin, kwargs, error, text):
    with pytest.raises(error) as info:
        pelorin.Project("a", **kwargs)
    if text is not None:
        assert str(info.value) == text


def test_constructor_values(pelorin):
    assert pelorin.Project("a", fps=0).fps == 1.0
    assert pelorin.Project("a", fps=2**31 - 1).fps == float(2**31 - 1)
    assert pelorin.Project("a", fps=24).fps == 24.0
    assert pelorin.Project("a", background="#ff000080").background == (255, 0, 0)
    assert pelorin.Project("a", background=(1, 2, 3, 4)).background == (1, 2, 3)
    assert pelorin.Project("a", canvas="9:16").canvas == "9:16"
    with pytest.raises(TypeError):
        pelorin.Project()
    with pytest.raises(TypeError):
        pelorin.Project(b"a")


@pytest.mark.parametrize("aspect, size", [
    ("auto", (1920, 1080)),
    ("16:9", (1920, 1080)),
    ("9:16", (1080, 1920)),
    ("1:1", (1080, 1080)),
    ("4:5", (1080, 1350)),
    ("21:9", (2520, 1080)),
])
def test_canvas_decides_size(pelorin, aspect, size):
    project = pelorin.Project("a")
    project.canvas = aspect
    assert project.canvas == aspect
    assert project.size == size
    assert repr(project).startswith(f"Project(size=({size[0]}, {size[1]}), ")


def test_canvas_setter_refusals_keep_the_value(pelorin):
    project = pelorin.Project("a", canvas="1:1")
    for value, error in [("AUTO", ValueError), ("16X9", ValueError), (None, TypeError), (1, TypeError)]:
        with pytest.raises(error):
            project.canvas = value
        assert project.canvas == "1:1"
    with pytest.raises(ValueError, match=r'^unknown aspect "AUTO"$'):
        project.canvas = "AUTO"
    with pytest.raises(AttributeError):
        del project.canvas


def test_background_setter(pelorin):
    project = pelorin.Project("a")
    project.background = "WHITE"
    assert project.background == (255, 255, 255)
    project.background = (10, 20, 30, 0)
    assert project.background == (10, 20, 30)
    for bad in ["#12345", (256, 0, 0), None, 0xFFFFFF]:
        with pytest.raises(ValueError):
            project.background = bad
        assert project.background == (10, 20, 30)


def test_track_order_puts_audio_first_and_honours_index(pelorin):
    project = pelorin.Project("a")
    project.add_track("video", "V1")
    project.add_track("audio", "A1")
    assert [t.name for t in project.tracks] == ["A1", "V1"]
    project.add_track("video", "V0", index=0)
    assert [t.name for t in project.tracks] == ["A1", "V0", "V1"]
    project.add_track("text", "T9", index=10**6)  # beyond the end appends
    assert [t.name for t in project.tracks] == ["A1", "V0", "V1", "T9"]
    assert [t.kind for t in project.tracks] == ["audio", "video", "video", "text"]


@pytest.mark.parametrize("args, kwargs, error, text", [
    (("captions",), {}, ValueError, 'unknown track kind "captions"'),
    (("Captions",), {}, ValueError, 'unknown track kind "captions"'),
    (("video",), {"name": None}, TypeError, None),
    (("video",), {"index": -1}, OverflowError, None),
    (("video",), {"index": 1.5}, TypeError, None),
    ((), {}, TypeError, "Project.add_track() missing 1 required positional argument: 'kind'"),
    (("video", "x", 0, 1), {}, TypeError, None),
])
def test_add_track_refusals_add_nothing(pelorin, args, kwargs, error, text):
    project = pelorin.Project("a")
    with pytest.raises(error) as info:
        project.add_track(*args, **kwargs)
    if text is not None:
        assert str(info.value) == text
    assert project.tracks == []


def test_add_track_kinds_and_none_index(pelorin):
    project = pelorin.Project("a")
    for kind in ["VIDEO", "audio", "Text", "sticker", "effect", "filter", "adjustment"]:
        track = project.add_track(kind, index=None)
        assert track.kind == kind.lower()
        assert track.name == ""


def test_track_lookup_by_name(pelorin):
    project = pelorin.Project("a")
    v1 = project.add_track("video", "V1")
    project.add_track("video", "x")
    project.add_track("text", "x")
    found = project.track("V1")
    assert found.name == "V1" and found is not v1
    found.name = "renamed"
    assert v1.name == "renamed"
    with pytest.raises(ValueError) as info:
        project.track("x")
    assert str(info.value) == 'multiple tracks named "x"'
    with pytest.raises(ValueError) as info:
        project.track("v1")
    assert str(info.value) == 'no track named "v1"'
    with pytest.raises(ValueError) as info:
        project.track('a"b')
    assert str(info.value) == 'no track named "a\\"b"'


def test_tracks_are_new_handles_and_skip_removed_tracks(pelorin):
    project = pelorin.Project("a")
    project.add_track("video", "V")
    first, second = project.tracks[0], project.tracks[0]
    assert first is not second and first != second
    assert first.name == second.name == "V"
    first.remove()
    assert project.tracks == []


def test_duration_follows_the_latest_clip_end(pelorin):
    project = pelorin.Project("a", fps=24)
    track = project.add_track("sticker")
    track.add(pelorin.Solid("red"), 1.0, 2.0)
    other = project.add_track("text")
    other.add(pelorin.Text("x"), 0.5, 1.0)
    assert project.duration == 3.0
    assert repr(project) == "Project(size=(1920, 1080), fps=24.000, duration=3.000s)"


def test_project_members_refuse_a_busy_project(pelorin):
    project = pelorin.Project("a")
    seen = []

    class Index:
        def __index__(self):
            try:
                project.fps
            except RuntimeError as error:
                seen.append(str(error))
            return 0

    project.add_track("video", "v", index=Index())
    assert seen == ["Already mutably borrowed"]


def test_handle_members_convert_before_they_hold_the_project(pelorin):
    project = pelorin.Project("a")
    track = project.add_track("sticker")

    class Seconds:
        def __float__(self):
            return project.fps / 30.0

    clip = track.add(pelorin.Solid("red"), Seconds(), 1.0)
    assert clip.start == 1.0
