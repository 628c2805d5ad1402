"""What stills hold. A phone's 4032 x 3024 photo drawn at and above its own size by 8 clips at
once holds one decode of it, as one clip does. A show of photos each drawn at its own size holds
no more than the stills' bound of 512 MiB, their textures on the GPU counted in it, however long
it runs; a photo drawn again after the others pushed it out is drawn as it was the first time.

Each case runs in a process of its own, whose peak resident size is read before and after."""

import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

MIB = 2**20
# Drawn at its own size: the image, its texture and their levels (compositor::kept_bitmap_bytes).
PHONE = (4032, 3024)
PHONE_KEPT_MB = (2 * PHONE[0] * PHONE[1] * 4 + PHONE[0] * PHONE[1] * 4 // 3) / MIB
SHOW = (3000, 2000)
SHOW_PHOTOS = 24
STILL_BOUND_MB = 512

CHILD = r"""
import json, sys
import numpy as np
import pelorin

def peak_mb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024

paths, clips, scale, out = sys.argv[1].split(","), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
project = pelorin.Project("stills", fps=10, canvas="16:9", background="black")
start = project.add_track("video").add(project.import_media(paths[0]), 0.0, 1.0)
start.scale = 0.01
project.get_frame(0.5)  # the GPU started, a speck of the first photo drawn
before = peak_mb()
frames = {}
if clips > 1:  # one photo, every clip at once, each a tenth larger than the last
    media = project.import_media(paths[0])
    for i in range(clips):
        project.add_track("video").add(media, 1.0, 1.0).scale = scale * (1 + i / 10)
    frames["0"] = project.get_frame(1.5)
else:  # one photo after another, then the first again
    track = project.add_track("video")
    for i, path in enumerate(paths):
        track.add(project.import_media(path), 1.0 + i, 1.0).scale = scale
    for i in [*range(len(paths)), 0]:
        frames[str(len(frames))] = project.get_frame(1.5 + i)
np.savez(out, **frames)
json.dump({"before": before, "peak": peak_mb()}, sys.stdout)
"""


def run_child(pelorin, paths, clips, scale, out):
    package = pathlib.Path(pelorin.__file__).resolve().parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(package), os.environ.get("PYTHONPATH", "")]))
    return subprocess.Popen([sys.executable, "-c", CHILD, ",".join(map(str, paths)), str(clips), str(scale), str(out)],
                            env=env, stdout=subprocess.PIPE, text=True)


def finish(child, out):
    stdout, _ = child.communicate()
    assert child.returncode == 0
    with np.load(out) as frames:
        return json.loads(stdout), [frames[str(i)] for i in range(len(frames))]


@pytest.fixture(scope="module")
def photos(media_dir):  # noqa: F811
    """A phone's photo, and the photos of a show: fine detail and noise, as cameras save them."""
    phone = media_dir / "phone_4032x3024.jpg"
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={PHONE[0]}x{PHONE[1]},noise=alls=10:allf=u", "-frames:v", "1",
           "-pix_fmt", "yuvj420p", "-q:v", "3", str(phone))
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={SHOW[0]}x{SHOW[1]}:rate=1,noise=alls=10:allf=u", "-frames:v",
           str(SHOW_PHOTOS), "-pix_fmt", "yuvj420p", "-q:v", "3", str(media_dir / "show_%02d.jpg"))
    return phone, sorted(media_dir.glob("show_*.jpg"))


@pytest.fixture(scope="module")
def drawn(pelorin, photos, tmp_path_factory):
    """The three cases, each in a process of its own, all at once."""
    phone, show = photos
    folder = tmp_path_factory.mktemp("stills_memory")
    # Fitted on 1080p, 4032 x 3024 is drawn at its own size at scale 2.8, 3000 x 2000 at 1.85.
    cases = {"one clip": ([phone], 1, 2.8), "eight clips": ([phone], 8, 2.8), "show": (show, 1, 1.9)}
    children = {name: run_child(pelorin, paths, clips, scale, folder / f"{i}.npz")
                for i, (name, (paths, clips, scale)) in enumerate(cases.items())}
    return {name: finish(child, folder / f"{i}.npz") for i, (name, child) in enumerate(children.items())}


def test_clips_that_get_a_photo_whole_hold_one_decode_of_it(drawn):
    one, _ = drawn["one clip"]
    eight, _ = drawn["eight clips"]
    # Each further decode held would add the photo's image, texture and levels.
    grown = (eight["peak"] - eight["before"]) - (one["peak"] - one["before"])
    assert grown < PHONE_KEPT_MB / 2, (one, eight)


def test_a_long_show_holds_the_stills_bound(drawn):
    peaks, frames = drawn["show"]
    # The bound, the textures counted in it, and what a frame adds for a while: the next
    # decode, its upload's copies and the heap's free space between them (about 700 MiB in
    # all here). Held twice, the bound would come to over 1 GiB.
    assert peaks["peak"] - peaks["before"] < STILL_BOUND_MB + 384, peaks
    # The first photo, pushed out by the others, is drawn again as it was the first time.
    assert np.array_equal(frames[0], frames[-1])
    assert frames[0][:, :, :3].max() > 0
