"""The first frame of a big still on a 1080p canvas: a 16384 x 16384 JPEG and a 12000 x 9000
photo (what 108-megapixel cameras write), fitted and at scale 0.01, each in a fresh process
that reports the frame's wall time and its peak resident size. A 64 x 64 still gives the cost
of the process and the GPU's start-up alone. Runs alternate between the cases, so that a busy
machine weighs on all alike; medians are shown. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/big_stills.py [--runs N] [--builds A,B]

With --builds, each case is run with each build's python folder (A/python, B/python) in turn.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pelorin-py", "tests"))
from tall_jpeg import make_still  # noqa: E402

CHILD = """
import json, sys, time, pelorin
path, scale = sys.argv[1], float(sys.argv[2])
project = pelorin.Project("photo", canvas="16:9")
media = project.import_media(path)
clip = project.add_track("video").add(media.subclip(0, 1), 0.0)
clip.scale = scale
start = time.perf_counter()
project.get_frame(0.5)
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
    builds = [b for b in args.builds.split(",") if b] or [None]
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
        cases = {"64x64 fitted (start-up)": (small, 1.0),
                 "16384x16384 fitted": (big, 1.0), "16384x16384 at 0.01": (big, 0.01),
                 "12000x9000 fitted": (photo, 1.0), "12000x9000 at 0.01": (photo, 0.01)}
        results = {(name, build): [] for name in cases for build in builds}
        for _ in range(args.runs):
            for name, (path, scale) in cases.items():
                for build in builds:
                    env = dict(os.environ)
                    if build is not None:
                        env["PYTHONPATH"] = os.path.join(os.path.abspath(build), "python")
                    run = subprocess.run([sys.executable, "-c", CHILD, path, str(scale)], check=True,
                                         stdout=subprocess.PIPE, text=True, env=env)
                    results[(name, build)].append(json.loads(run.stdout))
        print(f"first frame on 1080p, medians of {args.runs} interleaved runs (load {os.getloadavg()[0]:.1f})")
        for (name, build), runs in results.items():
            seconds = statistics.median(r["seconds"] for r in runs)
            peak = statistics.median(r["peak_mb"] for r in runs)
            print(f"  {name:26s} {build or '':20s} {seconds:7.2f} s  {peak:7.0f} MB peak")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
