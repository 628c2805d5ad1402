"""Import, first frame and export of ordinary files: a 10 s 1280x720 H.264/AAC recording as MP4
and as MPEG-TS (the transport stream's import reads its packets through to learn where its clock
jumps). Each case runs in a fresh process that reports the wall and CPU time of import_media, of
the first get_frame, and of exporting the whole clip, and its peak resident size. Runs alternate
between the cases and the builds, so that a busy machine weighs on all alike; medians are shown.
It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/ordinary_media.py [--runs N] [--builds A,B]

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

CHILD = """
import json, os, sys, time, pelorin
path, out = sys.argv[1], sys.argv[2]
def clocks():
    times = os.times()
    return time.perf_counter(), times.user + times.system
report = {}
project = pelorin.Project("plain", fps=30)
start = clocks()
media = project.import_media(path)
for step in ("import", "first frame", "export"):
    if step == "first frame":
        project.add_track("video").add(media, 0.0)
        project.get_frame(0.5)
    elif step == "export":
        project.export(out)
    now = clocks()
    report[step] = {"wall": now[0] - start[0], "cpu": now[1] - start[1]}
    start = clocks()
with open("/proc/self/status") as status:
    report["peak_mb"] = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024
print(json.dumps(report))
"""

STEPS = ("import", "first frame", "export")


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
        cases = {}
        for container in ("mp4", "ts"):
            path = os.path.join(folder, f"plain.{container}")
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=1280x720:rate=30:d=10", "-f", "lavfi", "-i", "sine=f=440:d=10",
                            "-c:v", "libx264", "-preset", "veryfast", "-b:v", "6M", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-shortest", path], check=True)
            cases[f"10 s 720p {container.upper()} ({os.path.getsize(path) / 1e6:.0f} MB)"] = path
        results = {(name, build): [] for name in cases for build in builds}
        for _ in range(args.runs):
            for name, path in cases.items():
                for build in builds:
                    env = dict(os.environ)
                    if build is not None:
                        env["PYTHONPATH"] = os.path.join(os.path.abspath(build), "python")
                    out = os.path.join(folder, "out.mp4")
                    run = subprocess.run([sys.executable, "-c", CHILD, path, out], check=True,
                                         stdout=subprocess.PIPE, text=True, env=env)
                    results[(name, build)].append(json.loads(run.stdout))
        print(f"medians of {args.runs} interleaved runs (load {os.getloadavg()[0]:.1f}); wall / CPU seconds")
        for (name, build), runs in results.items():
            steps = "  ".join(f"{step} {statistics.median(r[step]['wall'] for r in runs):6.3f} / "
                              f"{statistics.median(r[step]['cpu'] for r in runs):6.3f}" for step in STEPS)
            peak = statistics.median(r["peak_mb"] for r in runs)
            print(f"  {name:24s} {build or '':16s} {steps}  {peak:5.0f} MB peak")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
