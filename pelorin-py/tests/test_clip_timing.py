"""pelorin.Clip: timing getters, split, trim, move, delete, ripple delete, speed, crop, repr."""
import math
import re

import pytest


@pytest.fixture
def project(pelorin):
    return pelorin.Project("timing", fps=30)


@pytest.fixture
def sticker(project):
    return project.add_track("sticker", "S")


@pytest.fixture
def clip(pelorin, sticker):
    return sticker.add(pelorin.Solid("red"), 1.0, 2.0)


def ticks(clip, fps=30):
    return round(clip.start * fps), round(clip.duration * fps)


def clip_id(clip):
    return int(re.search(r"id=(\d+)\)$", repr(clip)).group(1))


def test_getters_of_a_generated_clip(pelorin, clip):
    assert (clip.start, clip.end, clip.duration) == (1.0, 3.0, 2.0)
    assert clip.track.name == "S" and clip.track.kind == "sticker"
    assert clip.media is None
    assert clip.source_start is None and clip.source_duration is None
    assert clip.speed == 1.0
    assert clip.reversed is False
    for name in ["start", "end", "duration", "track", "media", "source_start",
                 "source_duration", "speed", "reversed"]:
        with pytest.raises(AttributeError):
            setattr(clip, name, 1.0)


def test_repr(pelorin, sticker):
    clip = sticker.add(pelorin.Solid("red"), 1.5, 2.0)
    assert repr(clip) == f"Clip(start=1.500s, duration=2.000s, id={clip_id(clip)})"
    short = sticker.add(pelorin.Rect(), 10.0, 0.001)
    assert repr(short) == f"Clip(start=10.000s, duration=0.033s, id={clip_id(short)})"


def test_split(pelorin, clip):
    right = clip.split(2.0)
    assert right is not clip
    assert (clip.start, clip.end) == (1.0, 2.0)
    assert (right.start, right.end) == (2.0, 3.0)
    assert clip_id(right) != clip_id(clip)
    assert [c.start for c in clip.track.clips] == [1.0, 2.0]


@pytest.mark.parametrize("at", [1.0, 3.0, 0.0, 5.0, -1.0, float("nan"), 1.01])
def test_split_outside_the_clip_is_refused(pelorin, clip, at):
    # 1.01 s is tick 30, the clip's first tick.
    with pytest.raises(pelorin.PelorinError) as info:
        clip.split(at)
    assert type(info.value) is pelorin.PelorinError
    assert str(info.value) == "invalid time range (negative or zero duration where positive required)"
    assert ticks(clip) == (30, 60)


@pytest.mark.parametrize("kwargs, expected", [
    ({}, (30, 60)),                                   # the current range handed back
    ({"start": 2.0}, (60, 30)),
    ({"end": 2.5}, (30, 45)),
    ({"start": 0.5, "end": 4.0}, (15, 105)),
    ({"start": 1.0, "end": 1.001}, (30, 1)),          # round(0.03) = 0, raised to 1 tick
    ({"start": None, "end": None}, (30, 60)),
    ({"start": -1.0, "end": 2.0}, (0, 60)),           # a start before 0 keeps the asked end
    ({"start": -5.0}, (0, 90)),
    ({"start": -2.0, "end": -1.0}, (0, 1)),           # ends before 0: one tick at 0
    ({"start": 0, "end": 5}, (0, 150)),
])
def test_trim(clip, kwargs, expected):
    assert clip.trim(**kwargs) is None
    assert ticks(clip) == expected


@pytest.mark.parametrize("args, kwargs", [
    ((), {"end": 1.0}),                # end at the start
    ((), {"end": 0.5}),
    ((3.0,), {}),                       # start at the end
    ((float("nan"),), {}),
    ((), {"end": float("nan")}),
    ((2.0, 2.0), {}),
])
def test_trim_refusals(clip, args, kwargs):
    with pytest.raises(ValueError) as info:
        clip.trim(*args, **kwargs)
    assert str(info.value) == "end must be greater than start"
    assert ticks(clip) == (30, 60)


def test_trim_model_refusals(pelorin, sticker, clip):
    sticker.add(pelorin.Rect(), 4.0, 1.0)
    with pytest.raises(pelorin.OverlapError):
        clip.trim(end=4.5)
    with pytest.raises(pelorin.PelorinError) as info:
        clip.trim(start=1e300, end=2e300)
    assert str(info.value) == "time arithmetic overflow"
    with pytest.raises(pelorin.PelorinError, match="^time arithmetic overflow$"):
        clip.trim(end=1e300)
    assert ticks(clip) == (30, 60)


@pytest.mark.parametrize("start, tick", [
    (5.0, 150), (-2.0, 0), (float("nan"), 0), (0.5, 15), (7, 210),
])
def test_move_on_its_track(clip, start, tick):
    assert clip.move(start) is None
    assert ticks(clip) == (tick, 60)


def test_move_to_another_track(pelorin, project, sticker, clip):
    other = project.add_track("sticker", "other")
    clip.move(0.0, track=other)
    assert clip.track.name == "other"
    assert (len(sticker), len(other)) == (0, 1)
    clip.move(1.0, None)                          # None: the clip's current track
    assert clip.track.name == "other" and clip.start == 1.0


def test_move_refusals(pelorin, project, sticker, clip):
    text = project.add_track("text", "T")
    with pytest.raises(pelorin.TrackKindError):
        clip.move(0.0, track=text)
    sticker.add(pelorin.Rect(), 5.0, 1.0)
    with pytest.raises(pelorin.OverlapError):
        clip.move(4.0)
    with pytest.raises(pelorin.PelorinError) as info:
        clip.move(1e300)
    assert str(info.value) == "time arithmetic overflow"
    with pytest.raises(pelorin.PelorinError, match="^time arithmetic overflow$"):
        clip.move(math.inf)
    foreign = pelorin.Project("other").add_track("sticker")
    with pytest.raises(pelorin.PelorinError) as info:
        clip.move(0.0, track=foreign)
    assert str(info.value) == "track belongs to a different project"
    with pytest.raises(TypeError):
        clip.move(0.0, track="S")
    with pytest.raises(TypeError):
        clip.move(0.0, track=clip)
    with pytest.raises(TypeError):
        clip.move("0")
    assert ticks(clip) == (30, 60) and clip.track.name == "S"


def test_move_to_a_removed_track(pelorin, project, clip):
    other = project.add_track("sticker")
    other.remove()
    with pytest.raises(pelorin.PelorinError) as info:
        clip.move(0.0, track=other)
    assert str(info.value).startswith("unknown track: TrackId#")


def test_delete_and_ripple_delete(pelorin, sticker):
    a = sticker.add(pelorin.Solid("red"), 0.0, 1.0)
    b = sticker.add(pelorin.Solid("red"), 1.0, 2.0)
    c = sticker.add(pelorin.Solid("red"), 4.0, 1.0)
    b.ripple_delete()
    assert [ticks(x) for x in (a, c)] == [(0, 30), (60, 30)]
    a.delete()
    assert ticks(c) == (60, 30)
    assert len(sticker) == 1


STALE_USES = [
    lambda c, p: c.start,
    lambda c, p: c.end,
    lambda c, p: c.duration,
    lambda c, p: c.track,
    lambda c, p: c.media,
    lambda c, p: c.source_start,
    lambda c, p: c.source_duration,
    lambda c, p: c.speed,
    lambda c, p: c.reversed,
    lambda c, p: repr(c),
    lambda c, p: c.split(1.5),
    lambda c, p: c.trim(),
    lambda c, p: c.trim(end=0.0),           # the trim check comes after the lookup
    lambda c, p: c.move(0.0),
    lambda c, p: c.delete(),
    lambda c, p: c.ripple_delete(),
    lambda c, p: c.set_speed(2.0),
    lambda c, p: c.set_speed(-1.0),         # so does the speed check
    lambda c, p: c.crop(),
]


@pytest.mark.parametrize("use", STALE_USES)
@pytest.mark.parametrize("how", ["delete", "ripple_delete", "remove_track"])
def test_stale_clip_handles(pelorin, clip, use, how):
    other = clip.track.clips[0]
    if how == "remove_track":
        clip.track.remove()
    else:
        getattr(clip, how)()
    for handle in (clip, other):
        with pytest.raises(pelorin.PelorinError) as info:
            use(handle, pelorin)
        assert type(info.value) is pelorin.PelorinError
        assert str(info.value) == "stale clip handle"


def test_bad_values_come_before_the_stale_handle(clip):
    clip.delete()
    for use in [lambda: clip.split("x"), lambda: clip.trim(start="x"), lambda: clip.move(None),
                lambda: clip.set_speed("x"), lambda: clip.set_speed(1.0, reverse=1),
                lambda: clip.crop(flip_h=0)]:
        with pytest.raises(TypeError):
            use()


@pytest.mark.parametrize("factor", [-1, 0, 0.0, -0.0, float("inf"), float("-inf"), float("nan")])
def test_set_speed_refusals(clip, factor):
    with pytest.raises(ValueError) as info:
        clip.set_speed(factor)
    assert str(info.value) == "speed must be positive"


@pytest.mark.parametrize("factor", [1.0, 2.5, 0.0001, 1e12])
def test_set_speed_needs_media(pelorin, clip, factor):
    with pytest.raises(pelorin.PelorinError) as info:
        clip.set_speed(factor, reverse=True)
    assert str(info.value) == "invalid parameter: speed requires a media-backed clip"
    assert clip.speed == 1.0 and clip.reversed is False


def test_crop(pelorin, clip):
    assert clip.crop() is None
    assert clip.crop(0.1, 0.1, 0.5, 0.5, flip_h=True, flip_v=False) is None
    assert clip.crop(x=0, y=0, w=1, h=1) is None


@pytest.mark.parametrize("kwargs, text", [
    ({"w": 0.0}, "invalid parameter: crop: kept region must be at least 0.01 per axis"),
    ({"x": 0.5, "w": 0.6}, "invalid parameter: crop: kept region must lie inside the frame"),
    ({"x": float("nan")}, "invalid parameter: crop: non-finite component"),
    ({"h": 1e300}, "invalid parameter: crop: non-finite component"),  # narrowed to infinity
])
def test_crop_refusals(pelorin, clip, kwargs, text):
    with pytest.raises(pelorin.PelorinError) as info:
        clip.crop(**kwargs)
    assert str(info.value) == text


def test_crop_call_forms(clip):
    with pytest.raises(TypeError):
        clip.crop(0, 0, 1, 1, False, False, True)
    with pytest.raises(TypeError):
        clip.crop(z=1)


def test_handle_members_run_python_conversions_before_holding_the_project(pelorin, project, clip):
    class Seconds:
        def __float__(self):
            return project.fps / 10.0   # reads the project while converting

    clip.move(Seconds())
    assert clip.start == 3.0


def test_handles_keep_their_project_alive(pelorin):
    def make():
        return pelorin.Project("temp").add_track("sticker").add(pelorin.Solid("red"), 0.0, 1.0)

    clip = make()
    assert clip.track.name == "" and clip.duration == 1.0
