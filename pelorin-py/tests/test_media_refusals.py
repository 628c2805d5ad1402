"""Files that are not media, or that claim more than they hold, fail with the system's texts."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

UNRECOGNIZED = "unsupported: Media Foundation does not recognize this container format"
NUL_TEXT = "strings passed to WinAPI cannot contain NULs"
NAMES = [".mp4", ".mov", ".m4a", ".mkv", ".webm", ".avi", ".mp3", ".aac", ".flac", ".bin", ".ts", ".wav"]
CONTENTS = {"text": b"These are notes, not a film.\n" * 40, "empty": b""}
HOSTILE = Path(__file__).resolve().parents[2] / "pelorin-decoder" / "tests" / "data" / "slow-open.mp4"


@pytest.mark.parametrize("suffix", NAMES)
@pytest.mark.parametrize("content", sorted(CONTENTS))
def test_a_file_that_is_no_media_is_unrecognized_whatever_its_name(pelorin, tmp_path, suffix, content):
    path = tmp_path / f"notes{suffix}"
    path.write_bytes(CONTENTS[content])
    project = pelorin.Project("refusals")
    with pytest.raises(pelorin.MediaError) as caught:
        project.import_media(str(path))
    assert str(caught.value) == UNRECOGNIZED
    assert project.media == []


@pytest.mark.parametrize("name, codec", [("subtitles.mkv", "srt"), ("subtitles.mp4", "mov_text")])
def test_a_container_without_sound_or_picture_is_unrecognized(pelorin, media_dir, tmp_path, name, codec):  # noqa: F811
    subtitles = tmp_path / "lines.srt"
    subtitles.write_text("1\n00:00:00,000 --> 00:00:01,000\nHello\n")
    path = media_dir / name
    ffmpeg("-i", str(subtitles), "-c:s", codec, str(path))
    with pytest.raises(pelorin.MediaError) as caught:
        pelorin.Project("no streams").import_media(str(path))
    assert str(caught.value) == UNRECOGNIZED


def test_a_path_with_a_nul_gets_the_same_io_text_as_saving_and_loading(pelorin, tmp_path):
    path = str(tmp_path / "clip.mp4") + "\0x"
    project = pelorin.Project("nul")
    with pytest.raises(pelorin.MediaError) as caught:
        project.import_media(path)
    assert str(caught.value) == f"{path}: {NUL_TEXT}"
    with pytest.raises(pelorin.PelorinError) as saved:
        project.save(path)
    with pytest.raises(pelorin.PelorinError) as loaded:
        pelorin.Project.load(path)
    for caught_error in (saved, loaded):
        assert str(caught_error.value).endswith(NUL_TEXT)


def test_a_small_file_claiming_millions_of_samples_fails_cleanly_in_little_memory(tmp_path):
    """The import runs in a child whose address space may grow by only 256 MiB."""
    assert HOSTILE.stat().st_size == 2232
    script = (
        "import resource, sys, pelorin\n"
        "project = pelorin.Project('hostile')\n"
        "pages = int(open('/proc/self/statm').read().split()[0])\n"
        "limit = pages * resource.getpagesize() + (256 << 20)\n"
        "resource.setrlimit(resource.RLIMIT_AS, (limit, limit))\n"
        "try:\n"
        "    project.import_media(sys.argv[1])\n"
        "except pelorin.MediaError as error:\n"
        "    print(error)\n"
    )
    done = subprocess.run([sys.executable, "-c", script, str(HOSTILE)], capture_output=True, text=True,
                          env=dict(os.environ), check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == UNRECOGNIZED
