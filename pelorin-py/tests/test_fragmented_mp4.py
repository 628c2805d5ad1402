"""A fragmented MP4 written without edit lists (as screen recorders write it through ffmpeg's
muxer) exports as the same recording written as a plain MP4: each tone burst on the frame that
flashes with it, sample for sample where the plain file has it."""

import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

RATE = 48000
FPS = 30
# A 50 ms tone burst and a white frame at the start of every second.
BURSTS = "aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.8*sin(2*PI*1000*t)\\,0)':s=%d:d=3" % RATE
FLASHES = "color=black:s=64x48:r=%d:d=3,drawbox=c=white:t=fill:enable='eq(mod(n\\,%d)\\,0)'" % (FPS, FPS)

# (name, muxing, seconds compared): with a fragment a frame, ffmpeg 5.1's muxer writes two
# frames of sound as one sample here and there from about 1.8 s on, of which decoders hear one.
FORMS = [
    ("empty_moov", ["-movflags", "frag_keyframe+empty_moov"], 3),
    ("frag_keyframe", ["-movflags", "frag_keyframe"], 3),
    ("default_base_moof", ["-movflags", "frag_keyframe+empty_moov+default_base_moof"], 3),
    ("every_frame", ["-f", "mp4", "-movflags", "frag_every_frame"], 1.5),
]


def recording(directory, name, muxing):
    path = directory / (name + ".mp4")
    ffmpeg("-f", "lavfi", "-i", BURSTS, "-f", "lavfi", "-i", FLASHES, "-c:v", "libx264", "-pix_fmt", "yuv420p",
           "-g", str(FPS), "-c:a", "aac", "-b:a", "128k", *muxing, str(path))
    return path


def exported(pelorin, source, out):
    project = pelorin.Project("recording", fps=FPS)
    project.add_track("video").add(project.import_media(str(source)), 0.0)
    project.export(str(out))
    sound = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-ac", "1", "-f", "f32le", "-"],
                           capture_output=True, check=True).stdout
    pictures = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-vf", "scale=8:6", "-pix_fmt", "gray",
                               "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
    bright = np.frombuffer(pictures, np.uint8).reshape(-1, 48).mean(axis=1) > 128
    flashes = [n for n in range(len(bright)) if bright[n] and (n == 0 or not bright[n - 1])]
    return np.frombuffer(sound, np.float32), flashes


def burst_starts(sound):
    loud = np.nonzero(np.abs(sound) > 0.05)[0]
    return [int(k) for i, k in enumerate(loud) if i == 0 or k - loud[i - 1] > RATE // 2]


@pytest.fixture(scope="module")
def plain(pelorin, media_dir, tmp_path_factory):  # noqa: F811
    return exported(pelorin, recording(media_dir, "plain", []), tmp_path_factory.mktemp("plain") / "plain.mp4")


@pytest.mark.parametrize("name, muxing, seconds", FORMS, ids=[f[0] for f in FORMS])
def test_fragmented_recording_exports_as_the_plain_one(pelorin, media_dir, tmp_path, plain, name, muxing, seconds):  # noqa: F811
    sound, flashes = exported(pelorin, recording(media_dir, name, muxing), tmp_path / "out.mp4")
    plain_sound, plain_flashes = plain
    sound, plain_sound = sound[:int(seconds * RATE)], plain_sound[:int(seconds * RATE)]
    assert flashes == plain_flashes == [0, FPS, 2 * FPS]
    # Each burst starts with the frame that flashes with it, as in the plain file.
    assert burst_starts(sound) == burst_starts(plain_sound)
    assert [round(k * FPS / RATE) for k in burst_starts(sound)] == flashes[:len(burst_starts(sound))]
    # Past the first burst the same sound went to the encoder. (The first frames of a file's
    # sound are decoded after a seek to its start, which the plain file's are too, a little off
    # the decoding from its start in either file.)
    length = min(len(sound), len(plain_sound))
    assert np.max(np.abs(sound[RATE // 10:length] - plain_sound[RATE // 10:length])) < 0.02
