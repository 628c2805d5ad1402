"""Files whose pictures end before their sound: the last picture stays on screen for the file's
whole length, in get_frame and in the export, and the sound plays on. Cover art (a picture
attached to a sound file) is no video: such a file imports as sound."""

import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

SECONDS = 4
TONE = "sine=frequency=440:sample_rate=44100:duration=%d" % SECONDS


@pytest.fixture(scope="module")
def cover(media_dir):  # noqa: F811
    path = media_dir / "cover.jpg"
    ffmpeg("-f", "lavfi", "-i", "color=c=red:size=96x96", "-frames:v", "1", str(path))
    return path


@pytest.fixture(scope="module")
def cover_mp3(media_dir, cover):  # noqa: F811
    path = media_dir / "song.mp3"
    ffmpeg("-f", "lavfi", "-i", TONE, "-i", str(cover), "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame",
           "-c:v", "copy", "-disposition:v", "attached_pic", str(path))
    return path


def one_picture(media_dir, cover, name, *encoding):
    path = media_dir / name
    ffmpeg("-f", "lavfi", "-i", TONE, "-i", str(cover), "-map", "0:a", "-map", "1:v", *encoding, str(path))
    return path


# (file, how it is made from the song or its parts)
FEW_PICTURES = [
    # The song converted as it is: ASF has no cover art, so its picture becomes a one-picture
    # msmpeg4v3 stream.
    ("song.wma", lambda d, c, song: (ffmpeg("-i", str(song), str(d / "song.wma")), d / "song.wma")[1]),
    ("one.mkv", lambda d, c, song: one_picture(d, c, "one.mkv", "-c:a", "libopus", "-c:v", "mjpeg")),
    ("one.avi", lambda d, c, song: one_picture(d, c, "one.avi", "-c:a", "libmp3lame", "-c:v", "mpeg4")),
    ("second.mp4", lambda d, c, song: (ffmpeg("-f", "lavfi", "-i", TONE, "-f", "lavfi", "-i",
                                              "color=c=red:size=96x96:rate=25:duration=1", "-c:v", "libx264",
                                              "-pix_fmt", "yuv420p", "-c:a", "aac", str(d / "second.mp4")),
                                       d / "second.mp4")[1]),
]


def exported_sound(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-ac", "1", "-f", "f32le", "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(out, np.float32)


@pytest.mark.parametrize("name, make", FEW_PICTURES, ids=[f[0] for f in FEW_PICTURES])
def test_the_last_picture_stays_while_the_sound_plays(pelorin, media_dir, cover, cover_mp3, tmp_path, name, make):  # noqa: F811
    path = make(media_dir, cover, cover_mp3)
    project = pelorin.Project("few", fps=10)
    media = project.import_media(str(path))
    assert media.kind == "video" and media.has_audio
    assert media.duration == pytest.approx(SECONDS, abs=0.1)
    project.add_track("video").add(media, 0.0)
    # Far into the file first, then its start, then its end.
    for t in (SECONDS / 2, 0.0, media.duration - 0.1):
        red, green, blue = project.get_frame(t)[..., :3].reshape(-1, 3).mean(axis=0)
        assert red > 200 and green < 60 and blue < 60, (t, red, green, blue)
    out = tmp_path / "out.mp4"
    assert project.export(str(out)) == round(media.duration * 10)
    sound = exported_sound(out)
    assert np.abs(sound[-48000:-4800]).max() > 0.1


COVERS = [
    ("song.mp3", lambda d, c, song: song),
    ("song.m4a", lambda d, c, song: one_picture(d, c, "song.m4a", "-c:a", "aac", "-c:v", "copy",
                                                "-disposition:v", "attached_pic")),
    ("song.flac", lambda d, c, song: one_picture(d, c, "song.flac", "-c:a", "flac", "-c:v", "copy",
                                                 "-disposition:v", "attached_pic")),
    # Matroska keeps a cover as an attached file, which the demuxer gives as an attached picture.
    ("song.mka", lambda d, c, song: (ffmpeg("-f", "lavfi", "-i", TONE, "-c:a", "libopus", "-attach", str(c),
                                            "-metadata:s:t", "mimetype=image/jpeg", str(d / "song.mka")),
                                     d / "song.mka")[1]),
]


@pytest.mark.parametrize("name, make", COVERS, ids=[c[0] for c in COVERS])
def test_cover_art_is_no_video(pelorin, media_dir, cover, cover_mp3, tmp_path, name, make):  # noqa: F811
    project = pelorin.Project("song", fps=10)
    media = project.import_media(str(make(media_dir, cover, cover_mp3)))
    assert (media.kind, media.size, media.has_audio) == ("audio", (0, 0), True)
    assert media.duration == pytest.approx(SECONDS, abs=0.05)
    project.add_track("audio").add(media, 0.0)
    out = tmp_path / "song.mp4"
    assert project.export(str(out)) == round(media.duration * 10)
    assert np.abs(exported_sound(out)).max() > 0.1
