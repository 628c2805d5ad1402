"""The first frame of a big still on a 1080p canvas: a 16384 x 16384 JPEG and a 12000 x 9000
photo (what 108-megapixel cameras write), fitted and at scale 0.01, each in a fresh process
that reports the frame's wall time and its peak resident size. A 64 x 64 still gives the cost
of the process and the GPU's start-up alone. A phone's 4032 x 3024 photo is drawn at and above
its own size by one clip, then by 8 clips of it at 8 sizes, one after another on a track and
all at once on 8 tracks: the frames of each clip in turn. Runs alternate between the cases, so
that a busy machine weighs on all alike; medians are shown. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/big_stills.py [--runs N] [--builds A,B]

With --builds, each case is run with each build (or python) folder in turn.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pelorin-py", "tests"))
import fresh_process  # noqa: E402
from tall_jpeg import make_still  # noqa: E402

CHILD = """
import json, sys, time, pelorin
path, scale, clips, together = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
project = pelorin.Project("photo", canvas="16:9")
media = project.import_media(path)
track = project.add_track("video")
for i in range(clips):
    on = project.add_track("video") if together and i else track
    clip = on.add(media.subclip(0, 1), 0.0 if together else float(i))
    clip.scale = scale * (1 + i / 10)
start = time.perf_counter()
for i in range(1 if together else clips):
    project.get_frame(i + 0.5)
seconds = time.perf_counter() - start
with open("/proc/self/status") as status:
    peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(json.dumps({"seconds": seconds, "peak_mb": peak / 1024}))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="interleaved runs of each case")
    parser.add_argument("--builds", default="", help="build folders to compare, comma-separated")
    args = parser.parse_args()
    builds = fresh_process.parse_builds(args.builds)
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        small = os.path.join(folder, "small.jpg")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x64",
                        "-frames:v", "1", small], check=True)
        _, big = make_still(folder, "big", 16384, 16384)
        _, photo = make_still(folder, "photo", 12000, 9000)
        phone = os.path.join(folder, "phone.jpg")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=4032x3024,noise=alls=10:allf=u", "-frames:v", "1", "-pix_fmt", "yuvj420p",
                        "-q:v", "2", phone], check=True)
        # Fitted on 1080p, 4032 x 3024 is drawn at its own size at scale 2.8.
        cases = {"64x64 fitted (start-up)": (small, 1.0, 1, False),
                 "16384x16384 fitted": (big, 1.0, 1, False), "16384x16384 at 0.01": (big, 0.01, 1, False),
                 "12000x9000 fitted": (photo, 1.0, 1, False), "12000x9000 at 0.01": (photo, 0.01, 1, False),
                 "4032x3024 by 1 clip": (phone, 2.8, 1, False),
                 "4032x3024 by 8 clips in turn": (phone, 2.8, 8, False),
                 "4032x3024 by 8 clips at once": (phone, 2.8, 8, True)}
        results = {(name, build): [] for name in cases for build in builds}
        for _ in range(args.runs):
            for name, (path, scale, clips, together) in cases.items():
                for build in builds:
                    results[(name, build)].append(
                        fresh_process.run(build, "-c", CHILD, path, str(scale), str(clips), "1" if together else "0"))
        print(f"frames on 1080p, medians of {args.runs} interleaved runs (load {os.getloadavg()[0]:.1f})")
        for (name, build), runs in results.items():
            seconds = statistics.median(r["seconds"] for r in runs)
            peak = statistics.median(r["peak_mb"] for r in runs)
            print(f"  {name:30s} {build or '':20s} {seconds:7.2f} s  {peak:7.0f} MB peak")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
