"""An MP3 file's sound in an export: clip-local sample k is sample k of the file as ffmpeg decodes it."""

import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

RATE = 44100
# Click positions at the file's rate, on no codec's frame grid.
CLICKS = [3001, 17777, 31013, 52009, 70001, 95555, 120007, 150011]


def decoded(path):
    """ffmpeg's decoding of a file's sound, mono at 48 kHz."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-ac", "1", "-ar", "48000", "-f", "f32le", "-"],
                         capture_output=True, check=True)
    return np.frombuffer(out.stdout, np.float32)


def loudest(samples, around, reach=600):
    lo = max(around - reach, 0)
    return lo + int(np.argmax(np.abs(samples[lo:around + reach])))


@pytest.fixture(scope="module")
def clicks_mp3(media_dir):  # noqa: F811
    path = media_dir / "clicks.mp3"
    ones = "+".join("eq(n\\,%d)" % n for n in CLICKS)
    ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.8*(%s)':s=%d:d=4" % (ones, RATE), "-c:a", "libmp3lame", str(path))
    return path


@pytest.fixture(scope="module")
def picture(media_dir):  # noqa: F811
    path = media_dir / "small_picture.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
           str(path))
    return path


def test_probed_length_is_the_decoded_sound(pelorin, clicks_mp3):
    media = pelorin.Project("length").import_media(str(clicks_mp3))
    assert media.duration == 4.0
    assert len(decoded(clicks_mp3)) == 4 * 48000


# (where the slice starts in the file, where the clip starts on the timeline, its length), in seconds
PLACEMENTS = [(0.0, 0.0, 3.0), (0.0, 0.5, 3.0), (1.5, 0.0, 2.5), (2.2, 0.3, 1.8)]


@pytest.mark.parametrize("source_start, start, length", PLACEMENTS)
def test_exported_clicks_keep_their_samples(pelorin, clicks_mp3, picture, tmp_path, source_start, start, length):
    project = pelorin.Project("clicks", fps=10)
    project.add_track("video").add(project.import_media(str(picture)), 0.0, 3.5)
    sound = project.import_media(str(clicks_mp3))
    project.add_track("audio").add(sound.subclip(source_start), start, length)
    out = tmp_path / "clicks.mp4"
    project.export(str(out))
    exported = decoded(out)
    reference = decoded(clicks_mp3)
    shift = round((start - source_start) * 48000)
    checked = 0
    for click in CLICKS:
        at = loudest(reference, round(click * 48000 / RATE))
        placed = at + shift
        if placed - start * 48000 < 1000 or placed > (start + length) * 48000 - 1000:
            continue
        assert abs(loudest(exported, placed) - placed) <= 1, (click, loudest(exported, placed) - placed)
        checked += 1
    assert checked >= 2
