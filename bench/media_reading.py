"""The cost of reading ordinary media files: import, the first frame, frames played in
sequence, and an export with the file's sound, for an H.264 + AAC MP4, a Matroska file, an AVI
of MJPEG and 8-bit PCM, and an Ogg file of Theora and Vorbis (each 640x360 at 30 fps, 6 s).
Each case runs in a fresh process that reports the wall time of each step and its peak
resident size. Runs alternate between the cases and the builds, so that a busy machine weighs
on all alike; medians are shown. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/media_reading.py [--runs N] [--builds A,B]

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

SECONDS = 6
SEQUENTIAL = 60  # frames played in sequence from 1 s on

CHILD = """
import json, sys, time, pelorin
path, out, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {}
start = time.perf_counter()
project = pelorin.Project("read", canvas="auto", fps=30)
media = project.import_media(path)
times["import"] = time.perf_counter() - start
project.add_track("video").add(media, 0.0)
start = time.perf_counter()
project.get_frame(0.0)
times["first frame"] = time.perf_counter() - start
start = time.perf_counter()
for n in range(frames):
    project.get_frame(1.0 + n / 30)
times["sequential"] = time.perf_counter() - start
start = time.perf_counter()
project.export(out)
times["export"] = time.perf_counter() - start
with open("/proc/self/status") as status:
    times["peak_mb"] = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024
print(json.dumps(times))
"""

SOURCES = ["-f", "lavfi", "-i", f"testsrc2=size=640x360:rate=30:duration={SECONDS}",
           "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={SECONDS}"]
FILES = {
    "H.264 + AAC MP4": ("clip.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"]),
    "Matroska": ("clip.mkv", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"]),
    "MJPEG + PCM AVI": ("clip.avi", ["-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_u8", "-ar", "11025"]),
    "Theora + Vorbis Ogg": ("clip.ogg", ["-c:v", "libtheora", "-q:v", "6", "-c:a", "libvorbis"]),
}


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
        paths = {}
        for name, (file, codecs) in FILES.items():
            paths[name] = os.path.join(folder, file)
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *SOURCES, *codecs, paths[name]], check=True)
        out = os.path.join(folder, "out.mp4")
        results = {(name, build): [] for name in FILES for build in builds}
        for _ in range(args.runs):
            for name, path in paths.items():
                for build in builds:
                    env = dict(os.environ)
                    if build is not None:
                        env["PYTHONPATH"] = os.path.join(os.path.abspath(build), "python")
                    run = subprocess.run([sys.executable, "-c", CHILD, path, out, str(SEQUENTIAL)], check=True,
                                         stdout=subprocess.PIPE, text=True, env=env)
                    results[(name, build)].append(json.loads(run.stdout))
        print(f"medians of {args.runs} interleaved runs, in ms ({SEQUENTIAL} sequential frames; "
              f"load {os.getloadavg()[0]:.1f})")
        steps = ["import", "first frame", "sequential", "export"]
        print(f"  {'file':22s} {'build':24s}" + "".join(f"{s:>13s}" for s in steps) + f"{'peak MB':>10s}")
        for (name, build), runs in results.items():
            row = "".join(f"{statistics.median(r[s] for r in runs) * 1000:13.1f}" for s in steps)
            peak = statistics.median(r["peak_mb"] for r in runs)
            print(f"  {name:22s} {build or '':24s}{row}{peak:10.0f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
