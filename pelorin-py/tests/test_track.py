"""pelorin.Track: placing content, queries, fields, removal, slots and stale handles."""
import builtins
import math
import re

import pytest


@pytest.fixture
def project(pelorin):
    return pelorin.Project("tracks", fps=30)


@pytest.fixture
def sticker(project):
    return project.add_track("sticker", "S")


def clip_ticks(clip, fps=30):
    return round(clip.start * fps), round(clip.duration * fps)


def exception_class(pelorin, name):
    return getattr(pelorin, name, None) or getattr(builtins, name)


PLACEMENT_REFUSALS = [
    # (content factory, args, exception name, message)
    (lambda p: p.Solid("red"), (0.0,), "ValueError", "duration is required for generated content"),
    (lambda p: p.Solid("red"), (-0.5, 1.0), "ValueError", "start must be >= 0"),
    (lambda p: p.Solid("red"), (-0.5,), "ValueError", "start must be >= 0"),
    (lambda p: p.Solid("red"), (1.0, 0), "ValueError", "duration must be > 0"),
    (lambda p: p.Solid("red"), (1.0, -2), "ValueError", "duration must be > 0"),
    (lambda p: p.Rect(), (-math.inf, 1.0), "ValueError", "start must be >= 0"),
    (lambda p: p.TextStroke("red"), (0.0, 1.0), "ValueError",
     "content must be Media, MediaSlice, Text, Solid, or a shape descriptor"),
    (lambda p: p.ShapeStroke("red"), (0.0, 1.0), "ValueError",
     "content must be Media, MediaSlice, Text, Solid, or a shape descriptor"),
    (lambda p: 5, (0.0, 1.0), "ValueError",
     "content must be Media, MediaSlice, Text, Solid, or a shape descriptor"),
    (lambda p: None, (0.0, 1.0), "ValueError",
     "content must be Media, MediaSlice, Text, Solid, or a shape descriptor"),
    # The content is checked before the missing duration is noticed.
    (lambda p: "text", (0.0,), "ValueError",
     "content must be Media, MediaSlice, Text, Solid, or a shape descriptor"),
    (lambda p: p.Solid("red"), ("0",), "TypeError", None),
    (lambda p: p.Solid("red"), (0.0, "1"), "TypeError", None),
    # The model's content checks.
    (lambda p: p.Polygon(2), (0.0, 1.0), "PelorinError", None),
    (lambda p: p.Star(3, inner_ratio=5), (0.0, 1.0), "PelorinError", None),
    (lambda p: p.Rect(width=0), (0.0, 1.0), "PelorinError", None),
    # An end past the last tick: huge seconds saturate, and the model refuses the range.
    (lambda p: p.Solid("red"), (1e300, 1.0), "PelorinError", "time arithmetic overflow"),
    (lambda p: p.Solid("red"), (1.0, 1e300), "PelorinError", "time arithmetic overflow"),
    (lambda p: p.Solid("red"), (math.inf, 1.0), "PelorinError", "time arithmetic overflow"),
]


@pytest.mark.parametrize("make, args, error, text", PLACEMENT_REFUSALS)
def test_placement_refusals_leave_the_track_empty(pelorin, sticker, make, args, error, text):
    expected = exception_class(pelorin, error)
    with pytest.raises(expected) as info:
        sticker.add(make(pelorin), *args)
    assert type(info.value) is expected
    if text is not None:
        assert str(info.value) == text
    assert len(sticker) == 0


def test_model_range_messages_reach_the_script(pelorin, sticker):
    with pytest.raises(pelorin.PelorinError) as info:
        sticker.add(pelorin.Polygon(2), 0.0, 1.0)
    assert str(info.value).startswith("invalid parameter: ")


def test_track_kind_and_overlap_errors(pelorin, project, sticker):
    text_track = project.add_track("text", "T")
    with pytest.raises(pelorin.TrackKindError) as info:
        text_track.add(pelorin.Solid("red"), 0.0, 1.0)
    assert re.fullmatch(r"track TrackId#\d+ \(Text\) cannot hold this clip", str(info.value))
    with pytest.raises(pelorin.TrackKindError):
        sticker.add(pelorin.Text("x"), 0.0, 1.0)
    video = project.add_track("video")
    with pytest.raises(pelorin.TrackKindError) as info:
        video.add(pelorin.Rect(), 0.0, 1.0)
    assert "(Video)" in str(info.value)

    sticker.add(pelorin.Solid("red"), 1.0, 2.0)
    with pytest.raises(pelorin.OverlapError) as info:
        sticker.add(pelorin.Rect(), 2.0, 5.0)
    assert re.fullmatch(r"clip overlaps an existing clip on TrackId#\d+", str(info.value))
    assert isinstance(info.value, pelorin.PelorinError)
    assert len(sticker) == 1


@pytest.mark.parametrize("start, duration, ticks", [
    (0.0, 1.0, (0, 30)),
    (1.5, 2.0, (45, 60)),
    (float("nan"), 1.0, (0, 30)),      # NaN start is tick 0
    (0.0, 0.001, (0, 1)),              # a duration that rounds to 0 ticks gives 1 tick
    (0.0, float("nan"), (0, 1)),       # so does NaN
    (0.0166, 1.0, (0, 30)),            # 0.498 ticks rounds down
    (1 / 60, 1.0, (1, 30)),            # half a tick rounds away from zero
    (2, 1, (60, 30)),                  # ints are numbers
])
def test_placement_times(pelorin, sticker, start, duration, ticks):
    clip = sticker.add(pelorin.Solid("red"), start, duration)
    assert clip_ticks(clip) == ticks


def test_every_descriptor_finds_its_track(pelorin, project):
    text = project.add_track("text")
    sticker = project.add_track("sticker")
    assert text.add(pelorin.Text("hi"), 0.0, 1.0).track.kind == "text"
    shapes = [pelorin.Solid("red"), pelorin.Rect(), pelorin.Ellipse(), pelorin.Polygon(5),
              pelorin.Star(5), pelorin.Line(), pelorin.Arrow(), pelorin.Heart()]
    for i, shape in enumerate(shapes):
        sticker.add(shape, float(i), 1.0)
    assert len(sticker) == len(shapes)
    assert sticker.end == float(len(shapes))


def test_append(pelorin, project, sticker):
    first = sticker.append(pelorin.Solid("red"), 1.0)
    assert clip_ticks(first) == (0, 30)
    # A gap before the last clip does not matter: append starts at the track's end.
    sticker.add(pelorin.Rect(), 3.0, 1.0)
    appended = sticker.append(pelorin.Rect(), duration=0.5)
    assert clip_ticks(appended) == (120, 15)
    assert sticker.end == 4.5
    with pytest.raises(ValueError, match="^duration is required for generated content$"):
        sticker.append(pelorin.Rect())
    with pytest.raises(ValueError, match=r"^duration must be > 0$"):
        sticker.append(pelorin.Rect(), 0.0)


def test_append_at_a_rate_with_a_denominator(pelorin):
    project = pelorin.Project("ntsc", fps=24)
    track = project.add_track("sticker")
    for _ in range(7):
        track.append(pelorin.Solid("red"), 1 / 3)
    assert [round(c.start * 24) for c in track.clips] == [0, 8, 16, 24, 32, 40, 48]


def test_clip_at_uses_half_open_ranges(pelorin, sticker):
    a = sticker.add(pelorin.Solid("red"), 0.0, 1.0)
    sticker.add(pelorin.Rect(), 1.0, 1.0)
    sticker.add(pelorin.Ellipse(), 3.0, 1.0)
    assert sticker.clip_at(0.0).start == 0.0
    assert sticker.clip_at(1.0).start == 1.0            # a clip's end is the next one's start
    assert sticker.clip_at(2.0) is None                # a gap
    assert sticker.clip_at(4.0) is None                # past the last end
    assert sticker.clip_at(-5.0).start == 0.0           # negative is tick 0
    assert sticker.clip_at(float("nan")).start == 0.0
    assert sticker.clip_at(1e300) is None
    assert sticker.clip_at(0.5) is not sticker.clip_at(0.5)
    assert repr(sticker.clip_at(0.5)) == repr(a)
    with pytest.raises(TypeError):
        sticker.clip_at("1")


def test_clips_are_new_handles_in_time_order(pelorin, sticker):
    sticker.add(pelorin.Solid("red"), 2.0, 1.0)
    sticker.add(pelorin.Rect(), 0.0, 1.0)
    sticker.add(pelorin.Ellipse(), 1.0, 1.0)
    assert [c.start for c in sticker.clips] == [0.0, 1.0, 2.0]
    assert [c.start for c in sticker] == [0.0, 1.0, 2.0]
    assert sticker.clips[0] is not sticker.clips[0]
    assert sticker.clips[0] != sticker.clips[0]


def test_iteration_walks_a_snapshot(pelorin, sticker):
    for i in range(3):
        sticker.add(pelorin.Solid("red"), float(i), 1.0)
    iterator = iter(sticker)
    sticker.add(pelorin.Rect(), 10.0, 1.0)
    seen = []
    for clip in iterator:
        seen.append(clip.start)
        if len(seen) == 1:
            sticker.clips[-1].delete()
    assert seen == [0.0, 1.0, 2.0]
    assert len(sticker) == 3


def test_len_follows_deletes(pelorin, sticker):
    clips = [sticker.add(pelorin.Solid("red"), float(i), 1.0) for i in range(3)]
    assert len(sticker) == 3
    clips[1].delete()
    assert len(sticker) == 2
    clips[0].ripple_delete()
    assert len(sticker) == 1


def test_fields(pelorin, project):
    track = project.add_track("VIDEO", "Main")
    assert (track.name, track.kind, track.enabled, track.muted, track.locked) == \
        ("Main", "video", True, False, False)
    track.name = "Other"
    track.enabled = False
    track.muted = True
    track.locked = True
    assert (track.name, track.enabled, track.muted, track.locked) == ("Other", False, True, True)
    assert project.tracks[0].locked is True
    # Duplicate names are not refused here.
    project.add_track("video", "dup")
    track.name = "dup"
    with pytest.raises(ValueError, match="multiple tracks named"):
        project.track("dup")


def test_locked_does_not_stop_placement(pelorin, sticker):
    sticker.locked = True
    sticker.add(pelorin.Solid("red"), 0.0, 1.0)
    sticker.append(pelorin.Solid("red"), 1.0)
    assert len(sticker) == 2


@pytest.mark.parametrize("field, value", [
    ("name", 5), ("name", None), ("enabled", 1), ("muted", None), ("locked", "yes"),
])
def test_setters_refuse_wrong_types(sticker, field, value):
    before = getattr(sticker, field)
    with pytest.raises(TypeError):
        setattr(sticker, field, value)
    assert getattr(sticker, field) == before


@pytest.mark.parametrize("field", ["name", "enabled", "muted", "locked"])
def test_setters_have_no_deleter(sticker, field):
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        delattr(sticker, field)


def test_read_only_members(sticker):
    for field in ["kind", "end", "clips"]:
        with pytest.raises(AttributeError):
            setattr(sticker, field, None)


def test_bool_setters_take_numpy_bools(sticker):
    numpy = pytest.importorskip("numpy")
    sticker.muted = numpy.bool_(True)
    assert sticker.muted is True


@pytest.mark.parametrize("name, shown", [
    ("Main", '"Main"'),
    ('say "hi"', '"say \\"hi\\""'),
    ("back\\slash", '"back\\\\slash"'),
    ("tab\there\n", '"tab\\there\\n"'),
    ("nul\0", '"nul\\0"'),
    ("bell\x07", '"bell\\u{7}"'),
    ("é", '"é"'),
])
def test_repr(pelorin, project, name, shown):
    track = project.add_track("sticker", name)
    assert repr(track) == f"Track({shown}, kind=sticker, clips=0)"
    track.add(pelorin.Solid("red"), 0.0, 1.0)
    track.add(pelorin.Solid("red"), 1.0, 1.0)
    assert repr(track) == f"Track({shown}, kind=sticker, clips=2)"


STALE_USES = [
    lambda t, p: t.name,
    lambda t, p: t.kind,
    lambda t, p: t.enabled,
    lambda t, p: t.muted,
    lambda t, p: t.locked,
    lambda t, p: t.end,
    lambda t, p: t.clips,
    lambda t, p: len(t),
    lambda t, p: iter(t),
    lambda t, p: repr(t),
    lambda t, p: t.clip_at(0.0),
    lambda t, p: t.remove(),
    lambda t, p: setattr(t, "name", "x"),
    lambda t, p: setattr(t, "locked", True),
    lambda t, p: t.add(p.Solid("red"), 0.0, 1.0),
    lambda t, p: t.append(p.Solid("red"), 1.0),
    # The content check comes after the track lookup.
    lambda t, p: t.add(None, 0.0, 1.0),
]


@pytest.mark.parametrize("use", STALE_USES)
def test_removed_track_handles_are_stale(pelorin, project, sticker, use):
    sticker.add(pelorin.Solid("red"), 0.0, 1.0)
    other = project.tracks[0]
    sticker.remove()
    for handle in (sticker, other):
        with pytest.raises(pelorin.PelorinError) as info:
            use(handle, pelorin)
        assert type(info.value) is pelorin.PelorinError
        assert str(info.value) == "stale track handle"
    assert project.tracks == []


def test_remove_makes_its_clips_stale(pelorin, project, sticker):
    clip = sticker.add(pelorin.Solid("red"), 0.0, 1.0)
    sticker.remove()
    with pytest.raises(pelorin.PelorinError, match="^stale clip handle$"):
        clip.start
    assert project.duration == 0.0


def test_bad_argument_types_come_before_the_stale_handle(pelorin, sticker):
    sticker.remove()
    with pytest.raises(TypeError):
        sticker.clip_at("x")
    with pytest.raises(TypeError):
        sticker.add(pelorin.Solid("red"), "x")
    with pytest.raises(TypeError):
        sticker.name = 3


def test_placing_one_descriptor_twice_and_on_two_projects(pelorin):
    solid = pelorin.Solid("blue")
    a = pelorin.Project("a").add_track("sticker")
    b = pelorin.Project("b").add_track("sticker")
    a.add(solid, 0.0, 1.0)
    a.add(solid, 1.0, 1.0)
    b.add(solid, 0.0, 1.0)
    assert (len(a), len(b)) == (2, 1)


def test_a_track_member_inside_a_busy_project_is_an_internal_error(pelorin, project, sticker):
    caught = []

    class Index:
        def __index__(self):
            try:
                sticker.name
            except BaseException as error:  # noqa: B036 - the internal error is not an Exception
                caught.append(error)
            return 0

    project.add_track("video", index=Index())
    assert len(caught) == 1
    assert not isinstance(caught[0], Exception)
    assert str(caught[0]).startswith("Already borrowed")
    assert sticker.name == "S"      # the handle stays usable


def test_handles_are_bound_to_their_thread(pelorin, sticker):
    import threading
    clip = sticker.add(pelorin.Solid("red"), 0.0, 1.0)
    caught = []

    def use():
        for member in (lambda: sticker.name, lambda: clip.start):
            try:
                member()
            except BaseException as error:  # noqa: B036
                caught.append(error)

    thread = threading.Thread(target=use)
    thread.start()
    thread.join()
    assert [isinstance(e, Exception) for e in caught] == [False, False]
    assert "pelorin::track::Track is unsendable, but sent to another thread" in str(caught[0])
    assert "pelorin::clip::Clip is unsendable, but sent to another thread" in str(caught[1])
