"""A file whose sound runs on past its last picture: the picture holds its last frame."""

import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401


@pytest.fixture(scope="module")
def long_sound_file(media_dir):  # noqa: F811
    path = media_dir / "long_sound.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=0.5",
           "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
           "-g", "2", "-c:a", "aac", str(path))
    return path


def test_frames_after_the_last_picture_show_it_and_export_succeeds(pelorin, long_sound_file, tmp_path):
    project = pelorin.Project("tail", fps=10)
    media = project.import_media(str(long_sound_file))
    assert media.duration > 0.75  # the file lasts as long as its sound
    project.add_track("video").add(media, 0.0)
    first = project.get_frame(0.0)
    last_picture = project.get_frame(0.4)
    assert not np.array_equal(first, last_picture)
    for t in (0.5, 0.7, 0.9):
        assert np.array_equal(project.get_frame(t), last_picture), t
    out = tmp_path / "tail.mp4"
    frames = project.export(str(out))
    assert frames == round(project.duration * 10)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", str(out)],
                           capture_output=True, text=True, check=True)
    assert int(probe.stdout.strip()) == frames
