"""Peak memory of an export against its number of clips: timelines of N half-second clips with
sound, cut from one media file, each exported in a fresh process whose peak resident size is
read when it ends. The export's peak should not grow with N. Runs of the clip counts alternate,
so that a busy machine weighs on all alike; medians are shown, and ffmpeg decoding the same
media to nothing gives the scale. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/export_memory.py [--runs N] [--clips 20,300]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

CHILD = """
import sys, pelorin
media_path, out, clips = sys.argv[1], sys.argv[2], int(sys.argv[3])
project = pelorin.Project("cuts", fps=10, canvas="16:9")
media = project.import_media(media_path)
track = project.add_track("video", "cuts")
for i in range(clips):
    first = (i % 8) * 0.5
    track.add(media[first:first + 0.5], i * 0.5)
print(project.export(out))
"""


def peak_kib(command):
    """Runs `command` and gives its peak resident size in KiB."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed with {process.returncode}")
    return usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3, help="interleaved runs of each clip count")
    parser.add_argument("--clips", default="20,300", help="clip counts, comma-separated")
    args = parser.parse_args()
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    counts = [int(c) for c in args.clips.split(",")]
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        media = os.path.join(folder, "src.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=4",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-shortest", media], check=True)
        out = os.path.join(folder, "out.mp4")
        peaks = {count: [] for count in counts}
        reference = []
        for _ in range(args.runs):
            for count in counts:
                peaks[count].append(peak_kib([sys.executable, "-c", CHILD, media, out, str(count)]))
                print(f"  run: {count} clips, peak {peaks[count][-1] / 1024:.1f} MB", flush=True)
            reference.append(peak_kib(["ffmpeg", "-nostdin", "-v", "error", "-i", media, "-f", "null", "-"]))
        print(f"workload: exports of N half-second 320x180 clips with sound from one media at 10 fps, "
              f"{args.runs} interleaved runs, medians of peak resident size, load {os.getloadavg()[0]:.1f}")
        base = statistics.median(peaks[counts[0]])
        for count in counts:
            median = statistics.median(peaks[count])
            print(f"{count:>5} clips   peak {median / 1024:8.1f} MB   "
                  f"vs {counts[0]} clips {(median - base) / 1024:+7.1f} MB   ratio {median / base:5.2f}")
        print(f"ffmpeg decoding the media   peak {statistics.median(reference) / 1024:8.1f} MB")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
