"""Project.get_frame, export and load_font."""

import json
import shutil
import subprocess

import numpy as np
import pytest

from media_fixtures import media_dir, tone_file, video_file  # noqa: F401


def colours(frame):
    """The distinct RGBA values of a frame."""
    packed = np.ascontiguousarray(frame).reshape(-1, 4).view(np.uint32).ravel()
    return {tuple(int(c) for c in np.array([v], dtype=np.uint32).view(np.uint8)) for v in np.unique(packed)}


def test_frame_array_over_the_background(pelorin):
    project = pelorin.Project("bg", canvas="1:1", background=(10, 20, 30))
    frame = project.get_frame(0.0)
    assert isinstance(frame, np.ndarray)
    assert frame.shape == (1080, 1080, 4) and frame.dtype == np.uint8
    assert frame.strides == (1080 * 4, 4, 1)
    assert frame.flags.c_contiguous and frame.flags.writeable and not frame.flags.owndata
    assert frame.base is not None
    assert colours(frame) == {(10, 20, 30, 255)}
    frame[:] = 0
    assert colours(project.get_frame(0.0)) == {(10, 20, 30, 255)}


def test_solid_fills_the_canvas_while_it_plays(pelorin):
    project = pelorin.Project("solid", canvas="16:9", background="black")
    project.add_track("sticker").add(pelorin.Solid("red"), 1.0, 1.0)
    assert project.get_frame(1.5).shape == (1080, 1920, 4)
    assert colours(project.get_frame(1.5)) == {(255, 0, 0, 255)}
    for t in [0.5, 2.0, 1e30, -1.0, float("nan")]:
        assert colours(project.get_frame(t)) == {(0, 0, 0, 255)}, t


@pytest.mark.parametrize("kind, make, drawn", [
    ("text", lambda p: p.Text("Crop", size=200), True),
    ("sticker", lambda p: p.Solid("red"), False),
    ("sticker", lambda p: p.Rect(600, 300, color="red"), False),
    ("sticker", lambda p: p.Rect(600, 300, color="red", corner_radius=40), False),
    ("sticker", lambda p: p.Star(5, width=400, height=400), False),
])
def test_crop_and_flips_are_drawn_on_text_not_on_solids_and_shapes(pelorin, kind, make, drawn):
    project = pelorin.Project("crop", canvas="16:9")
    clip = project.add_track(kind).add(make(pelorin), 0.0, 1.0)
    whole = project.get_frame(0.0)
    clip.crop(0.0, 0.0, 0.5, 1.0, flip_v=True)
    assert (not np.array_equal(project.get_frame(0.0), whole)) == drawn


def test_frames_outlive_their_project(pelorin):
    project = pelorin.Project("gone", canvas="4:5", background="white")
    frame = project.get_frame(0.0)
    view = frame[10:20, 10:20]
    del project, frame
    assert view.shape == (10, 10, 4)
    assert colours(view) == {(255, 255, 255, 255)}


def test_frame_of_a_video_clip_at_the_media_size(pelorin, video_file):
    project = pelorin.Project("video")
    media = project.import_media(str(video_file))
    project.add_track("video").add(media, 0.0)
    frame = project.get_frame(0.5)
    assert frame.shape == (48, 64, 4)
    assert len(colours(frame)) > 8   # a test pattern, not a flat fill
    assert (frame[..., 3] == 255).all()


def test_frames_played_in_turn_are_the_frames_asked_for_alone(pelorin, video_file):
    """A frame after frame playback, with an edit between two frames, against frames asked
    for in an order that never runs on (each backwards from the last)."""
    def build():
        project = pelorin.Project("play", fps=30)
        media = project.import_media(str(video_file))
        project.add_track("video").add(media, 0.0)
        card = project.add_track("sticker").add(pelorin.Solid("red"), 0.0, 1.0)
        card.scale = 0.25
        return project, card

    def edit(card):
        card.position = (0.25, 0.0)

    alone, card = build()
    expected = [alone.get_frame(i / 30) for i in reversed(range(4))][::-1]
    edit(card)
    expected += [alone.get_frame(i / 30) for i in reversed(range(4, 7))][::-1]

    playing, card = build()
    for i in range(7):
        if i == 4:
            edit(card)
        assert np.array_equal(playing.get_frame(i / 30), expected[i]), i
    assert len({frame.tobytes() for frame in expected[:4]}) > 1  # the picture moves
    assert not np.array_equal(expected[3], expected[4])


def test_get_frame_holds_the_project_while_converting(pelorin):
    project = pelorin.Project("busy")
    seen = []

    class Seconds:
        def __float__(self):
            try:
                project.fps
            except RuntimeError as error:
                seen.append(str(error))
            return 0.0

    project.get_frame(Seconds())
    assert seen == ["Already mutably borrowed"]


def ffprobe(path):
    if shutil.which("ffprobe") is None:
        pytest.skip("ffprobe is not installed")
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                          "stream=codec_type,codec_name,width,height,sample_rate,channels",
                          "-of", "json", str(path)], check=True, capture_output=True, text=True)
    return {s["codec_type"]: s for s in json.loads(out.stdout)["streams"]}


def test_export_writes_a_file_that_ffprobe_reads(pelorin, tmp_path, video_file, tone_file):
    project = pelorin.Project("export", fps=30)
    video = project.import_media(str(video_file))
    tone = project.import_media(str(tone_file))
    project.add_track("video").add(video, 0.0)
    project.add_track("audio").add(tone, 0.0, 1.0)
    out = tmp_path / "out.mp4"
    frames = project.export(str(out))
    assert type(frames) is int and frames == 30
    streams = ffprobe(out)
    assert (streams["video"]["codec_name"], streams["video"]["width"], streams["video"]["height"]) == \
        ("h264", 64, 48)
    assert (streams["audio"]["codec_name"], streams["audio"]["sample_rate"], streams["audio"]["channels"]) == \
        ("aac", "48000", 2)


def test_export_without_sound_has_no_audio_stream(pelorin, tmp_path):
    project = pelorin.Project("quiet", fps=10, canvas="1:1")
    project.add_track("sticker").add(pelorin.Solid("green"), 0.0, 0.5)
    out = tmp_path / "quiet.mp4"
    assert project.export(str(out)) == 5
    streams = ffprobe(out)
    assert set(streams) == {"video"}
    assert (streams["video"]["width"], streams["video"]["height"]) == (1080, 1080)


def test_export_into_a_missing_directory(pelorin, tmp_path):
    project = pelorin.Project("nowhere")
    project.add_track("sticker").add(pelorin.Solid("green"), 0.0, 0.1)
    with pytest.raises(pelorin.RenderError):
        project.export(str(tmp_path / "missing" / "out.mp4"))


def test_load_font(pelorin, tmp_path):
    project = pelorin.Project("fonts")
    with pytest.raises(pelorin.RenderError) as caught:
        project.load_font(str(tmp_path / "missing.ttf"))
    assert str(caught.value) == "No such file or directory (os error 2)"
    with pytest.raises(pelorin.RenderError) as caught:
        project.load_font(str(tmp_path))
    assert str(caught.value).endswith("(os error 21)")
    with pytest.raises(pelorin.RenderError, match="NUL"):
        project.load_font(str(tmp_path / "missing.ttf") + "\0")
    text = tmp_path / "notes.txt"
    text.write_text("not a font")
    assert project.load_font(str(text)) is None
    with pytest.raises(TypeError):
        project.load_font(text)
