"""A project of many short clips, each from a file of its own (a vlog of phone clips): what the
process holds open after drawing a frame of each and exporting, under a low open-file limit."""

import json
import os
import subprocess
import sys

import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

FILES = 36
# Enough for the module, the GPU and a few decoders, far from one file per clip.
OPEN_FILE_LIMIT = 32

CHILD = """
import hashlib, json, os, resource, sys
folder, out, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
import pelorin

def status_mb(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field + ":")) / 1024

def held():
    return {"threads": len(os.listdir("/proc/self/task")), "files": len(os.listdir("/proc/self/fd")) - 1,
            "rss_mb": status_mb("VmRSS")}

files = sorted(name for name in os.listdir(folder) if name.startswith("part"))
project = pelorin.Project("vlog", fps=30, canvas="auto")
track = project.add_track("video", "clips")
for i, name in enumerate(files):
    track.add(project.import_media(os.path.join(folder, name)), i * 0.5, 0.5)
report = {"files": len(files)}
digest = lambda i: hashlib.sha256(project.get_frame(i * 0.5 + 0.2).tobytes()).hexdigest()
first = [digest(0)]
report["after_first_frame"] = held()
first += [digest(i) for i in range(1, len(files))]
report["after_frames"] = held()
# The first clips' decoders were closed long ago: opened again, they give the same pictures.
report["again_same"] = [digest(i) for i in range(4)] == first[:4]
report["exported"] = project.export(out)
report["after_export"] = held()
# The peak of this program's own memory (ru_maxrss would count the parent's before exec).
report["peak_mb"] = status_mb("VmHWM")
print(json.dumps(report))
"""


@pytest.fixture(scope="module")
def clip_folder(media_dir):  # noqa: F811
    """FILES half-second 320x180 clips, each its own file, cut from one moving picture."""
    folder = media_dir / "many_files"
    if not folder.exists():
        folder.mkdir()
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=320x180:rate=30:duration={FILES * 0.5}",
               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
               "-force_key_frames", "expr:gte(t,n_forced*0.5)", "-f", "segment", "-segment_time", "0.5",
               "-reset_timestamps", "1", str(folder / "part%03d.mp4"))
    assert len(os.listdir(folder)) == FILES
    return folder


def test_many_files_drawn_and_exported_keep_few_open(pelorin, clip_folder, tmp_path):
    package = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    done = subprocess.run([sys.executable, "-c", CHILD, str(clip_folder), str(tmp_path / "out.mp4"),
                           str(OPEN_FILE_LIMIT)],
                          capture_output=True, text=True, env={**os.environ, "PYTHONPATH": package})
    assert done.returncode == 0, done.stderr[-3000:]
    report = json.loads(done.stdout.strip().splitlines()[-1])
    assert report["files"] == FILES
    assert report["exported"] == FILES * 15
    assert report["again_same"]
    base = report["after_first_frame"]
    for step in ("after_frames", "after_export"):
        held = report[step]
        # A handful of decoders, each with a file and a few threads, beside what the first
        # frame opened; one decoder per clip would be FILES files and four times as many threads.
        assert held["files"] <= base["files"] + 6, (step, report)
        assert held["threads"] <= base["threads"] + 30, (step, report)
        assert held["rss_mb"] <= base["rss_mb"] + 120, (step, report)
    assert report["peak_mb"] <= base["rss_mb"] + 160, report
