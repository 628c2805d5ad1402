"""Media import, the Media and MediaSlice classes, and placing media and slices on tracks."""

import os

import pytest

from media_fixtures import media_dir, still_file, tone_file, video_file  # noqa: F401

FPS = 30


@pytest.fixture
def project(pelorin):
    return pelorin.Project("media", fps=FPS)


@pytest.fixture
def video(project, video_file):
    return project.import_media(str(video_file))


@pytest.fixture
def still(project, still_file):
    return project.import_media(str(still_file))


@pytest.fixture
def track(project):
    return project.add_track("video", "V")


def source_ticks(clip, rate=FPS):
    """The clip's source range as [first, end) ticks at the media's rate."""
    first = round(clip.source_start * rate)
    return first, first + round(clip.source_duration * rate)


def test_video_entry_reads_the_probe(video, video_file):
    assert video.kind == "video"
    assert video.size == (64, 48)
    assert video.fps == 30.0
    assert video.duration == 1.0
    assert video.has_audio is False
    assert video.path == os.path.realpath(video_file)
    assert repr(video) == "Media(video 1.000s 64x48 @30.000 'clip.mp4')"


def test_tone_entry_is_audio_in_milliseconds(project, tone_file):
    tone = project.import_media(str(tone_file))
    assert (tone.kind, tone.size, tone.fps, tone.has_audio) == ("audio", (0, 0), 1000.0, True)
    assert tone.duration == pytest.approx(1.0, abs=0.05)
    assert repr(tone).startswith("Media(audio ") and repr(tone).endswith(" 0x0 @1000.000 'tone.m4a')")


def test_still_lasts_five_seconds_at_a_millisecond_rate(still):
    assert (still.kind, still.size, still.fps, still.duration, still.has_audio) == \
        ("image", (32, 16), 1000.0, 5.0, False)
    assert repr(still) == "Media(image 5.000s 32x16 @1000.000 'still.png')"


def test_same_file_by_other_routes_is_one_entry(project, video, video_file, tmp_path, monkeypatch):
    link = tmp_path / "link.mp4"
    link.symlink_to(video_file)
    monkeypatch.chdir(video_file.parent)
    for route in ["clip.mp4", "./clip.mp4", str(video_file.parent / "." / "clip.mp4"), str(link)]:
        again = project.import_media(route)
        assert again is not video
        assert again.path == video.path
        assert repr(again) == repr(video)
    assert len(project.media) == 1


def test_import_refusals(pelorin, project, tmp_path):
    missing = str(tmp_path / "missing.mp4")
    garbage = tmp_path / "garbage.mp4"
    garbage.write_bytes(bytes(range(256)) * 64)
    empty = tmp_path / "empty.png"
    empty.write_bytes(b"")
    for path, start in [(missing, missing + ": No such file or directory"),
                        (missing + "\0.png", missing + "\0.png: "),
                        ("", ": No such file or directory (os error 2)"),
                        (str(tmp_path), ""),
                        (str(garbage), ""),
                        (str(empty), "")]:
        with pytest.raises(pelorin.MediaError) as caught:
            project.import_media(path)
        assert str(caught.value).startswith(start), path
    assert project.media == []


def test_a_file_with_a_nul_is_never_opened_by_its_cut_name(pelorin, project, video_file):
    # The text up to the NUL names a real file; the path as given does not.
    with pytest.raises(pelorin.MediaError, match="NUL"):
        project.import_media(str(video_file) + "\0junk")
    assert project.media == []


def test_import_needs_a_str(project, video_file):
    with pytest.raises(TypeError):
        project.import_media(video_file)


def test_slice_reprs_and_bounds(video):
    assert repr(video.subclip(1.5)) == "MediaSlice(1.500, end)"
    assert repr(video.subclip(0.25, 0.5)) == "MediaSlice(0.250, 0.500)"
    assert repr(video[0.25:0.5]) == "MediaSlice(0.250, 0.500)"
    assert repr(video[0.5:]) == "MediaSlice(0.500, 1.000)"
    assert repr(video[-0.25:]) == "MediaSlice(0.750, 1.000)"
    assert repr(video[:-0.5]) == "MediaSlice(0.000, 0.500)"
    assert repr(video[:]) == "MediaSlice(0.000, 1.000)"
    assert repr(video.subclip(1e300, -1e300)) == "MediaSlice(%.3f, %.3f)" % (1e300, -1e300)
    assert type(video[:]).__name__ == "MediaSlice"


@pytest.mark.parametrize("key, error, text", [
    (slice(None, None, 2), ValueError, "media slices do not support a step"),
    (slice("a", None), ValueError, "media slice bounds must be numbers of seconds"),
    (slice(0, []), ValueError, "media slice bounds must be numbers of seconds"),
    (1, TypeError, "'int' object is not an instance of 'slice'"),
])
def test_subscript_refusals(video, key, error, text):
    with pytest.raises(error) as caught:
        video[key]
    assert str(caught.value) == text


PLACEMENTS = [
    # (slice maker, duration, source ticks)
    (lambda m: m, None, (0, 30)),
    (lambda m: m, 0.5, (0, 15)),
    (lambda m: m, 1e-9, (0, 1)),
    (lambda m: m[0.2:0.5], None, (6, 15)),
    (lambda m: m[-0.3:], None, (21, 30)),
    (lambda m: m.subclip(0.5), None, (15, 30)),
    (lambda m: m.subclip(0.2), 0.1, (6, 9)),
    (lambda m: m.subclip(0.2, 0.9), 0.1, (6, 9)),     # the duration wins over the end
    (lambda m: m.subclip(-1, 0.5), None, (0, 15)),    # a negative start counts as 0
    (lambda m: m.subclip(float("nan"), 0.5), None, (0, 15)),
]


@pytest.mark.parametrize("make, duration, ticks", PLACEMENTS)
def test_placing_media_and_slices_selects_source_ticks(video, track, make, duration, ticks):
    clip = track.add(make(video), 0.0, duration)
    assert source_ticks(clip) == ticks
    assert clip.media.path == video.path
    assert round(clip.duration * FPS) == ticks[1] - ticks[0]


@pytest.mark.parametrize("make, error, text", [
    (lambda m: m.subclip(0.5, 0.2), "ValueError", "invalid source window"),
    (lambda m: m.subclip(0.5, 0.5), "ValueError", "invalid source window"),
    (lambda m: m.subclip(2), "ValueError", "invalid source window"),
    (lambda m: m.subclip(0.5, 2), "MediaError", "source range is outside the media bounds"),
    (lambda m: m[0.5:2], "MediaError", "source range is outside the media bounds"),
])
def test_slices_are_judged_when_placed(pelorin, video, track, make, error, text):
    window = make(video)
    kind = getattr(pelorin, error, None) or ValueError
    with pytest.raises(kind) as caught:
        track.add(window, 0.0)
    assert str(caught.value) == text
    assert len(track) == 0


def test_still_slices_may_outlast_the_still(still, track):
    clip = track.add(still.subclip(0, 60), 0.0)
    assert (clip.source_start, clip.source_duration) == (0.0, 60.0)
    assert clip.duration == 60.0


def test_append_places_media_after_the_last_clip(video, track):
    first = track.append(video[0:0.5])
    second = track.append(video)
    assert (first.start, second.start, second.end) == (0.0, 0.5, 1.5)
    assert track.end == 1.5


def test_media_of_another_project(pelorin, project, video, video_file):
    other = pelorin.Project("other", fps=FPS)
    other_track = other.add_track("video")
    with pytest.raises(pelorin.PelorinError, match="^media belongs to a different project$"):
        other_track.add(video, 0.0)
    # A slice is resolved by id in the project it is placed in.
    with pytest.raises(pelorin.PelorinError, match="^stale media handle$"):
        other_track.add(video[0:0.5], 0.0)
    with pytest.raises(pelorin.PelorinError, match="^media belongs to a different project$"):
        other.remove_media(video)
    mine = other.import_media(str(video_file))
    assert other_track.add(mine[0:0.5], 0.0).media.path == video.path


def test_media_on_a_track_that_cannot_hold_it(pelorin, project, video, still):
    text = project.add_track("text")
    with pytest.raises(pelorin.TrackKindError):
        text.add(video, 0.0)
    assert len(text) == 0


def test_remove_media_and_stale_handles(pelorin, project, video, track):
    clip = track.add(video, 0.0)
    with pytest.raises(pelorin.MediaError, match="still referenced"):
        project.remove_media(video)
    clip.delete()
    assert project.remove_media(video) is None
    assert project.media == []
    for member in ["path", "kind", "duration", "size", "fps", "has_audio"]:
        with pytest.raises(pelorin.PelorinError, match="^stale media handle$"):
            getattr(video, member)
    for action in [repr, lambda m: m[0:1]]:
        with pytest.raises(pelorin.PelorinError, match="^stale media handle$"):
            action(video)
    window = video.subclip(0.1)
    assert repr(window) == "MediaSlice(0.100, end)"
    with pytest.raises(pelorin.PelorinError, match="^stale media handle$"):
        track.add(window, 0.0)
    with pytest.raises(pelorin.PelorinError, match="^stale media handle$"):
        track.add(video, 0.0)
    with pytest.raises(pelorin.MediaError, match="unknown media"):
        project.remove_media(video)
    with pytest.raises(TypeError):
        project.remove_media(track)


def test_reimport_after_removal_is_a_new_entry(pelorin, project, video, video_file):
    path = video.path
    project.remove_media(video)
    again = project.import_media(str(video_file))
    assert again.path == path
    assert len(project.media) == 1
    with pytest.raises(pelorin.PelorinError, match="^stale media handle$"):
        video.kind


def test_media_handles_from_listings_and_clips(project, video, still, track):
    clip = track.add(video, 0.0)
    paths = sorted(m.path for m in project.media)
    assert paths == sorted([video.path, still.path])
    assert clip.media.path == video.path
    assert project.size == (64, 48)


def test_media_clip_edits_keep_their_source(video, track):
    clip = track.add(video, 0.0)
    right = clip.split(0.4)
    assert source_ticks(clip) == (0, 12)
    assert source_ticks(right) == (12, 30)
    right.set_speed(2.0)
    assert (right.start, right.duration, right.speed) == (0.4, 0.3, 2.0)
    right.move(2.0)
    assert (right.start, source_ticks(right)) == (2.0, (12, 30))


def test_damaged_and_special_files_fail_cleanly(pelorin, tmp_path, video_file, still_file):
    """Cut-short files and special files either import or raise MediaError; nothing else."""
    paths = ["/dev/null"]
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    paths.append(str(fifo))
    for source in [video_file, still_file]:
        data = source.read_bytes()
        for cut in sorted({0, 1, 8, 16, 33, 64, 200, len(data) // 3, len(data) // 2, len(data) - 1}):
            part = tmp_path / f"{cut}-{source.name}"
            part.write_bytes(data[:cut])
            paths.append(str(part))
        flipped = bytearray(data)
        for i in range(16, len(flipped), 97):
            flipped[i] ^= 0x5A
        damaged = tmp_path / f"flipped-{source.name}"
        damaged.write_bytes(bytes(flipped))
        paths.append(str(damaged))
    for path in paths:
        project = pelorin.Project("damaged")
        try:
            media = project.import_media(path)
        except pelorin.MediaError:
            assert project.media == []
            continue
        assert media.kind in ("video", "audio", "image")
        track = project.add_track("video" if media.kind != "audio" else "audio")
        try:
            track.add(media, 0.0)
            project.get_frame(0.1)
        except (pelorin.PelorinError, ValueError):
            pass


def media_id(pelorin, project, media):
    """The entry's model id, read from the refusal of a second removal."""
    project.remove_media(media)
    with pytest.raises(pelorin.MediaError) as caught:
        project.remove_media(media)
    return int(str(caught.value).rsplit("#", 1)[1])


def test_reused_and_failed_imports_draw_no_id(pelorin, project, video_file, still_file, tmp_path):
    first = project.import_media(str(video_file))
    project.import_media(str(video_file))
    for bad in [str(tmp_path / "missing.mp4"), str(tmp_path)]:
        with pytest.raises(pelorin.MediaError):
            project.import_media(bad)
    second = project.import_media(str(still_file))
    assert media_id(pelorin, project, second) == media_id(pelorin, project, first) + 1
