"""A slideshow exported at 1080p: 12 photos of 4032 x 3024 (JPEG at a phone's quality), each
shown for a few seconds with a slow zoom in or out and a little pan. Each export runs in a fresh
process that reports its wall time and its peak resident size. Runs alternate between the
builds, so that a busy machine weighs on all alike; medians and ratios to the first build are
shown. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/slideshow.py [--runs N] [--builds A,B]

With --builds, each run exports with each build's python folder (A/python, B/python) in turn.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import fresh_process

PHOTOS = 12
WIDTH, HEIGHT = 4032, 3024

CHILD = fresh_process.CHILD_PRELUDE + """
import json, sys, time, pelorin
folder, seconds, fps = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
photos = sorted(n for n in __import__("os").listdir(folder) if n.endswith(".jpg"))
project = pelorin.Project("slideshow", fps=fps, canvas="16:9", background="black")
track = project.add_track("video")
for i, name in enumerate(photos):
    clip = track.append(project.import_media(folder + "/" + name), seconds)
    zoom = [(0.0, 1.0), (seconds, 1.15)] if i % 2 == 0 else [(0.0, 1.15), (seconds, 1.0)]
    drift = 0.02 if i % 3 == 0 else -0.02
    clip.animate(scale=zoom, position=[(0.0, (0.0, 0.0)), (seconds, (drift, drift / 2))], easing="linear")
start = time.perf_counter()
frames = project.export(folder + "/slideshow.mp4")
elapsed = time.perf_counter() - start
print(json.dumps({"seconds": elapsed, "peak_mb": peak_mb(), "frames": frames}))
"""


def make_photos(folder):
    """Twelve different pictures of fine detail and sensor-like noise, as a phone saves them."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={WIDTH}x{HEIGHT}:rate=1,noise=alls=10:allf=u", "-frames:v", str(PHOTOS),
                    "-pix_fmt", "yuvj420p", "-q:v", "2", os.path.join(folder, "photo%02d.jpg")], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3, help="interleaved runs of each build")
    parser.add_argument("--builds", default="", help="build (or python) folders to compare, comma-separated")
    parser.add_argument("--seconds", type=float, default=2.0, help="how long each photo is shown")
    parser.add_argument("--fps", type=int, default=30)
    args = parser.parse_args()
    builds = fresh_process.parse_builds(args.builds)
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        make_photos(folder)
        megabytes = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)) / 2**20
        results = {build: [] for build in builds}
        for _ in range(args.runs):
            for build in builds:
                results[build].append(fresh_process.run(build, "-c", CHILD, folder, str(args.seconds), str(args.fps)))
        frames = results[builds[0]][0]["frames"]
        print(f"slideshow of {PHOTOS} photos of {WIDTH}x{HEIGHT} ({megabytes / PHOTOS:.1f} MB each), {frames} frames "
              f"at 1920x1080, medians of {args.runs} interleaved runs (load {os.getloadavg()[0]:.1f})")
        first = None
        for build, runs in results.items():
            seconds = statistics.median(r["seconds"] for r in runs)
            peak = statistics.median(r["peak_mb"] for r in runs)
            first = first or (seconds, peak)
            print(f"  {build or 'export':30s} {seconds:7.2f} s  {peak:7.0f} MB peak   "
                  f"x{seconds / first[0]:.3f} time  x{peak / first[1]:.3f} peak")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
