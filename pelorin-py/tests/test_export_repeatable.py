"""An export is a function of the project: the same project exported again and again, in
several processes at once while other processes keep every core busy, gives one file. A
later export of a process reuses memory that earlier work left behind, so each process exports
three times. The pictures are noisy (grain, and a photo of it growing and turning over them),
the content on which the encoder once read memory it had not written."""

import hashlib
import os
import subprocess
import sys

import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

PROCESSES = 3
EXPORTS = 3

SCRIPT = """
import sys, pelorin
video, photo, out = sys.argv[1], sys.argv[2], sys.argv[3]
project = pelorin.Project("again", fps=30, canvas="auto")
project.add_track("video").add(project.import_media(video), 0.0)
still = project.add_track("video").add(project.import_media(photo), 0.0, 2.0)
still.position = (0.2, -0.1)
still.animate(scale=[(0.0, 0.05), (2.0, 2.0)], rotation=[(0.0, 0.0), (2.0, 40.0)],
              opacity=[(0.0, 0.5), (2.0, 1.0)])
for i in range(int(sys.argv[4])):
    project.export(f"{out}_{i}.mp4")
"""


@pytest.fixture(scope="module")
def grain(media_dir):  # noqa: F811
    """Two seconds of 160 x 90 picture full of changing noise, and a photo of noise."""
    video = media_dir / "grain_160x90.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30,noise=alls=30:allf=t", "-t", "2",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", str(video))
    photo = media_dir / "grain_320x240.png"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240,noise=alls=40", "-frames:v", "1", str(photo))
    return video, photo


def test_one_file_from_many_exports_on_a_busy_machine(pelorin, grain, tmp_path):
    video, photo = grain
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(pelorin.__file__)))
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(4)]
    try:
        runs = [subprocess.Popen([sys.executable, "-c", SCRIPT, str(video), str(photo), str(tmp_path / f"p{p}"),
                                  str(EXPORTS)], env=env) for p in range(PROCESSES)]
        codes = [run.wait(timeout=600) for run in runs]
    finally:
        for loop in busy:
            loop.kill()
            loop.wait()
    assert codes == [0] * PROCESSES
    digests = {}
    for path in sorted(tmp_path.glob("p*.mp4")):
        digests.setdefault(hashlib.sha256(path.read_bytes()).hexdigest(), []).append(path.name)
    assert len(list(tmp_path.glob("p*.mp4"))) == PROCESSES * EXPORTS
    assert len(digests) == 1, digests
