"""Import, first frame and export of one media file, timed in one build of the module or two: a
fresh process per run imports the file, draws its first frame with get_frame, exports it whole,
and reports the time of each step and its peak resident size. Runs alternate between the
builds, so that a busy machine slows both alike; medians, and the ratio of the second build to
the first, are shown with the load average. The files: an ordinary 1080p H.264 + AAC clip, and a 640x480 clip
of 15-bit RGB (QuickTime RPZA) and one of 24-bit RGB (HuffYUV), made with ffmpeg. It reports and
asserts nothing.

    /usr/bin/python3 bench/import_frame_export.py [BUILD_A [BUILD_B]] [--runs N] [--seconds S]

where each BUILD is a folder holding the package folder pelorin/ (build/python); without one,
the build on PYTHONPATH is timed alone.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

CHILD = """
import json, resource, sys, time
import pelorin
path, out = sys.argv[1], sys.argv[2]
t0 = time.perf_counter()
project = pelorin.Project("bench", fps=30, canvas="auto")
media = project.import_media(path)
t1 = time.perf_counter()
project.add_track("video").add(media, 0.0)
project.get_frame(0.0)
t2 = time.perf_counter()
project.export(out)
t3 = time.perf_counter()
print(json.dumps({"import": t1 - t0, "first frame": t2 - t1, "export": t3 - t2,
                  "peak MB": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""

STEPS = ["import", "first frame", "export", "peak MB"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def make_files(folder, seconds):
    files = {}
    files["h264 1080p"] = os.path.join(folder, "ordinary.mp4")
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=1920x1080:rate=30:duration={seconds}", "-f", "lavfi", "-i",
           f"sine=frequency=440:duration={seconds}", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-shortest", files["h264 1080p"])
    files["rpza 480p"] = os.path.join(folder, "rgb15.mov")
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=640x480:rate=30:duration={seconds}", "-c:v", "rpza",
           files["rpza 480p"])
    files["huffyuv 480p"] = os.path.join(folder, "rgb24.avi")
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=640x480:rate=30:duration={seconds}", "-c:v", "huffyuv",
           "-pix_fmt", "rgb24", files["huffyuv 480p"])
    return files


def run(build, path, out):
    env = dict(os.environ, PYTHONPATH=build)
    done = subprocess.run([sys.executable, "-c", CHILD, path, out], env=env, capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=2.0)
    args = parser.parse_args()
    builds = args.builds or [os.environ.get("PYTHONPATH", "")]
    if len(builds) > 2:
        sys.exit("at most two builds")
    if shutil.which("ffmpeg") is None:
        sys.exit("ffmpeg is not installed")
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder, args.seconds)
        out = os.path.join(folder, "out.mp4")
        results = {(name, b): [] for name in files for b in range(len(builds))}
        for _ in range(args.runs):
            for name, path in files.items():
                for b, build in enumerate(builds):
                    results[(name, b)].append(run(build, path, out))
        print(f"load average {os.getloadavg()[0]:.1f}; medians of {args.runs} runs; "
              + ", ".join(f"{'AB'[b]} = {build}" for b, build in enumerate(builds)))
        print(f"{'file':14} {'step':12} {'A':>9}" + (f" {'B':>9} {'B/A':>6}" if len(builds) == 2 else ""))
        for name in files:
            for step in STEPS:
                unit = "" if step == "peak MB" else " s"
                medians = [statistics.median(r[step] for r in results[(name, b)]) for b in range(len(builds))]
                line = f"{name:14} {step:12} " + " ".join(f"{m:7.3f}{unit:2}" for m in medians)
                if len(medians) == 2:
                    line += f" {medians[1] / medians[0]:6.3f}"
                print(line)


if __name__ == "__main__":
    main()
