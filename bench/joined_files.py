"""Camera clips joined with `cat`, each stamped from the muxer's own start, against the same
pictures on one continuous clock (made with ffmpeg in a temporary folder, or --folder):

    clip        --seconds s (64) of 1920x1080 H.264 at 20 Mb/s, a key picture every 15, M2TS
    joined      --clips (8) copies of the clip, joined with `cat`
    continuous  the same copies on one clock (ffmpeg's concat, streams copied)

Measured in fresh processes, runs alternating between the cases:

    seek      get_frame at --at s (450) after one at 1 s, in the joined and the continuous
              file: their ratio should be near 1
    import    import_media of the joined file (which reads its packets through to find its
              joins), beside ffprobe's look at it and ffmpeg reading every packet of it

Medians are shown. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/joined_files.py [--runs N] [--seconds S]
        [--clips N] [--at T] [--folder DIR]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import fresh_process

CHILD = """
import json, sys, time, pelorin
path, at = sys.argv[1], float(sys.argv[2])
project = pelorin.Project("joined", fps=25)
start = time.perf_counter()
media = project.import_media(path)
imported = time.perf_counter() - start
project.add_track("video").add(media, 0.0)
# The first frame readies the compositor; the second is the seek measured.
project.get_frame(1.0)
start = time.perf_counter()
project.get_frame(at)
print(json.dumps({"import": imported, "seek": time.perf_counter() - start, "duration": media.duration}))
"""


def make_files(folder, seconds, clips):
    clip = os.path.join(folder, "clip.m2ts")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size=1920x1080:rate=25:duration={seconds}", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=48000:duration={seconds}", "-c:v", "libx264", "-preset",
                    "ultrafast", "-b:v", "20M", "-minrate", "20M", "-maxrate", "20M", "-bufsize", "20M", "-g", "15",
                    "-keyint_min", "15", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts",
                    "-mpegts_m2ts_mode", "1", clip], check=True)
    joined = os.path.join(folder, "joined.m2ts")
    with open(joined, "wb") as out, open(clip, "rb") as part:
        data = part.read()
        for _ in range(clips):
            out.write(data)
    listing = os.path.join(folder, "list.txt")
    with open(listing, "w") as out:
        out.write("".join(f"file '{clip}'\n" for _ in range(clips)))
    continuous = os.path.join(folder, "continuous.m2ts")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", listing, "-c",
                    "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1", continuous], check=True)
    return joined, continuous


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="interleaved runs of each case")
    parser.add_argument("--seconds", type=float, default=64, help="length of each clip")
    parser.add_argument("--clips", type=int, default=8, help="clips joined")
    parser.add_argument("--at", type=float, default=450, help="where get_frame seeks, in seconds")
    parser.add_argument("--folder", default="", help="where the files are made (a temporary folder)")
    args = parser.parse_args()
    if shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    folder = args.folder or tempfile.mkdtemp(prefix="pelorin-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        joined, continuous = make_files(folder, args.seconds, args.clips)
        print(f"joined {os.path.getsize(joined) / 1e9:.2f} GB, continuous {os.path.getsize(continuous) / 1e9:.2f} GB")
        at = str(args.at)
        cases = {
            "joined": lambda: fresh_process.run(None, "-c", CHILD, joined, at),
            "continuous": lambda: fresh_process.run(None, "-c", CHILD, continuous, at),
            "ffprobe": lambda: {"import": timed(["ffprobe", "-v", "error", "-show_format", "-show_streams", joined])},
            "ffmpeg reads every packet": lambda: {
                "import": timed(["ffmpeg", "-nostdin", "-v", "error", "-i", joined, "-map", "0", "-c", "copy", "-f",
                                 "null", "-"])},
        }
        results = {name: [] for name in cases}
        for _ in range(args.runs):
            for name, measure in cases.items():
                results[name].append(measure())
        print(f"{args.runs} runs, medians")
        for name, reports in results.items():
            line = f"  {name:28} import {statistics.median(r['import'] for r in reports) * 1000:9.1f} ms"
            if "seek" in reports[0]:
                line += (f"   get_frame({args.at:g}) {statistics.median(r['seek'] for r in reports) * 1000:8.1f} ms"
                         f"   length {reports[0]['duration']:.2f} s")
            print(line)
        seek = {n: statistics.median(r["seek"] for r in results[n]) for n in ("joined", "continuous")}
        print(f"seek, joined / continuous: {seek['joined'] / seek['continuous']:.2f}")
        imported = {n: statistics.median(r["import"] for r in results[n]) for n in results}
        print(f"import, joined / ffprobe: {imported['joined'] / imported['ffprobe']:.1f}; "
              f"joined / ffmpeg reading every packet: {imported['joined'] / imported['ffmpeg reads every packet']:.2f}")
    finally:
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
