"""Small media files made with ffmpeg for the import, placement, frame and export tests."""

import shutil
import subprocess

import pytest


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


@pytest.fixture(scope="session")
def media_dir(tmp_path_factory):
    if shutil.which("ffmpeg") is None:
        pytest.skip("ffmpeg is not installed")
    return tmp_path_factory.mktemp("media_files")


@pytest.fixture(scope="session")
def video_file(media_dir):
    """One second of 64x48 picture at 30 fps, no sound."""
    path = media_dir / "clip.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30", "-t", "1",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", str(path))
    return path


@pytest.fixture
def deleted_media_project(pelorin, tmp_path, video_file):
    """A project whose first frame fails (its media is gone): an export that reports a fault
    of its target instead has looked at the target before rendering anything."""
    copy = tmp_path / "gone.mp4"
    shutil.copyfile(video_file, copy)
    project = pelorin.Project("gone", fps=10)
    project.add_track("video").add(project.import_media(str(copy)), 0.0)
    copy.unlink()
    return project


@pytest.fixture(scope="session")
def tone_file(media_dir):
    """One second of a 440 Hz tone, no picture."""
    path = media_dir / "tone.m4a"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", str(path))
    return path


@pytest.fixture(scope="session")
def still_file(media_dir):
    """A 32x16 red PNG."""
    path = media_dir / "still.png"
    ffmpeg("-f", "lavfi", "-i", "color=c=red:size=32x16", "-frames:v", "1", str(path))
    return path
