"""A frame's picture depends on the project, the time and the canvas alone. One photo placed
twice on a track, small and then at full size: the small clip is drawn as a project built
afresh draws it after the large one was drawn, after a larger canvas, after its keyframes were
changed and changed back, and beside another clip of the same file; an export made twice gives
the same bytes. The photo is four times the canvas, so that each size it is drawn at is decoded
from a picture of its own."""

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

FPS = 10
# Asked one after another, so that each is rendered ahead of its asking: across the cut from
# the small clip to the large one.
TARGETS = (0.7, 0.8, 0.9, 1.0, 1.1)
STILLS = {"png": [], "jpg": ["-q:v", "3"]}


@pytest.fixture(scope="module", params=sorted(STILLS))
def photo(request, media_dir):  # noqa: F811
    """A 640 x 480 picture full of detail, as PNG and as JPEG."""
    path = media_dir / f"detail_640x480.{request.param}"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", *STILLS[request.param], str(path))
    return path


@pytest.fixture(scope="module")
def sizer(media_dir):  # noqa: F811
    """A 160 x 120 video: on a disabled track it sets an "auto" canvas's size, drawing nothing."""
    path = media_dir / "sizer_160x120.mp4"
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=160x120:rate={FPS}", "-t", "1", "-c:v", "libx264",
           "-pix_fmt", "yuv420p", str(path))
    return path


def build(pelorin, photo, sizer):
    """The photo at a fifth of the canvas for a second, then fitted for a second."""
    project = pelorin.Project("stills", fps=FPS, canvas="auto", background="black")
    hidden = project.add_track("video")
    hidden.add(project.import_media(str(sizer)), 0.0)
    hidden.enabled = False
    track = project.add_track("video")
    media = project.import_media(str(photo))
    small = track.add(media, 0.0, 1.0)
    small.scale = 0.2
    track.add(media, 1.0, 1.0)
    return project, small


def played(project):
    for i in range(2 * FPS):
        project.get_frame(i / FPS)


def larger_canvas(project):
    project.canvas = "16:9"
    played(project)
    project.canvas = "auto"


def keyframes_changed_back(project, small):
    small.animate(scale=[(0.0, 0.2), (0.9, 1.0)])
    project.get_frame(0.5)
    small.scale = 0.2


HISTORIES = {
    "the large clip first": lambda project, small: project.get_frame(1.5),
    "played through": lambda project, small: played(project),
    "a larger canvas": lambda project, small: larger_canvas(project),
    "keyframes changed and changed back": keyframes_changed_back,
}


@pytest.fixture(scope="module")
def fresh(pelorin, photo, sizer):
    """Each target frame from a project of its own that draws nothing else."""
    return {t: build(pelorin, photo, sizer)[0].get_frame(t) for t in TARGETS}


@pytest.mark.parametrize("history", HISTORIES)
def test_a_frame_is_drawn_alike_whatever_came_before(pelorin, photo, sizer, fresh, history):
    project, small = build(pelorin, photo, sizer)
    HISTORIES[history](project, small)
    for t in TARGETS:
        frame = project.get_frame(t)
        difference = np.abs(frame.astype(int) - fresh[t]).max()
        assert difference == 0, (t, difference)


def test_a_clip_is_drawn_alike_beside_another_clip_of_its_file(pelorin, photo, sizer):
    project, small = build(pelorin, photo, sizer)
    small.position = (-0.25, 0.0)  # columns 24 to 56
    # From 0.5 s, on the right at three quarters of the canvas (columns 60 to 180): large
    # enough that its own decode is larger than the small clip's, as PNG and as JPEG.
    beside = project.add_track("video").add(project.import_media(str(photo)), 0.5, 0.5)
    beside.scale = 0.75
    beside.position = (0.25, 0.0)
    alone, together = project.get_frame(0.2), project.get_frame(0.7)
    assert together[:, 60:, :3].max() > 0  # the other clip is there
    assert np.array_equal(alone[:, :58], together[:, :58])


def test_an_export_made_twice_gives_the_same_bytes(pelorin, photo, sizer, tmp_path):
    project, _ = build(pelorin, photo, sizer)
    first, second = tmp_path / "first.mp4", tmp_path / "second.mp4"
    project.export(str(first))
    project.export(str(second))
    assert first.read_bytes() == second.read_bytes()
