"""Small projects shared by the clip tests: a 30 fps project with a text, a sticker and an
audio track, and, where the media road is available, a short clip made with ffmpeg."""

import re
import shutil
import struct
import subprocess

import pytest


def f32(value):
    """The value as a 32-bit float reads back."""
    return struct.unpack("f", struct.pack("f", value))[0]


def clip_id(clip):
    """The model id of a clip, as its repr shows it."""
    return int(re.search(r"id=(\d+)\)$", repr(clip)).group(1))


class Scene:
    def __init__(self, pelorin):
        self.pelorin = pelorin
        self.project = pelorin.Project("clips", fps=30)
        self.text_track = self.project.add_track("text")
        self.sticker_track = self.project.add_track("sticker")

    def text(self, content="Hi", start=0.0, duration=4.0, **style):
        return self.text_track.add(self.pelorin.Text(content, **style), start, duration)

    def rect(self, start=0.0, duration=4.0, **shape):
        return self.sticker_track.add(self.pelorin.Rect(**shape), start, duration)

    def star(self, start=0.0, duration=4.0, **shape):
        return self.sticker_track.add(self.pelorin.Star(5, **shape), start, duration)

    def solid(self, start=0.0, duration=4.0):
        return self.sticker_track.add(self.pelorin.Solid("red"), start, duration)


@pytest.fixture
def scene(pelorin):
    return Scene(pelorin)


@pytest.fixture(scope="session")
def media_file(tmp_path_factory):
    """A two-second 64x48 video with a sine tone, or a skip when ffmpeg is missing."""
    if shutil.which("ffmpeg") is None:
        pytest.skip("ffmpeg is not installed")
    path = tmp_path_factory.mktemp("media") / "tone.mp4"
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y",
         "-f", "lavfi", "-i", "testsrc=size=64x48:rate=30:duration=2",
         "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", str(path)],
        check=True)
    return path


def import_media(project, path):
    """The media entry, or a skip while importing is not available."""
    try:
        return project.import_media(str(path))
    except (AttributeError, NotImplementedError) as error:
        pytest.skip(f"media import is not available: {error}")
