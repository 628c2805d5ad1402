"""The cost of reading ordinary media files: import, the first frame, 60 frames played in sequence
from 1 s on, an export of the whole file with its sound, and the peak resident size, for each
kind of file a user brings (made with ffmpeg):

    mp4      10 s 1280x720 H.264 + AAC, MP4
    ts       the same as MPEG-TS (its import reads the packets through to learn where the clock jumps)
    vob      the same as MPEG-2 + MP2 in a DVD program stream (read through as well, learning
             its key pictures' times)
    mkv      6 s 640x360 H.264 + AAC, Matroska
    avi      6 s 640x360 MJPEG + 8-bit PCM, AVI
    ogg      6 s 640x360 Theora + Vorbis, Ogg
    rpza     4 s 640x480 15-bit RGB (QuickTime RPZA), MOV
    huffyuv  4 s 640x480 24-bit RGB (HuffYUV), AVI
    pal8     4 s 640x480 dithered 256-colour palette, raw, AVI
    1080p    4 s 1920x1080 H.264 + AAC, MP4

Each case runs in a fresh process (see fresh_process.py); runs alternate between the files and
the builds; medians are shown, with ratios to the first build. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/media_reading.py [--runs N] [--builds A,B]
        [--files mp4,ts]

Each of --builds is a build folder (its python/ folder is used) or a folder holding pelorin/.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import fresh_process

SEQUENTIAL = 60

CHILD = fresh_process.CHILD_PRELUDE + """
import json, sys, time, pelorin
path, out, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
report = {}
project = pelorin.Project("read", canvas="auto", fps=30)
start = time.perf_counter()
media = project.import_media(path)
report["import"] = time.perf_counter() - start
project.add_track("video").add(media, 0.0)
start = time.perf_counter()
project.get_frame(0.0)
report["first frame"] = time.perf_counter() - start
start = time.perf_counter()
for n in range(frames):
    project.get_frame(1.0 + n / 30)
report["sequential"] = time.perf_counter() - start
start = time.perf_counter()
project.export(out)
report["export"] = time.perf_counter() - start
report["peak_mb"] = peak_mb()
print(json.dumps(report))
"""


def lavfi(size, seconds, sound=True):
    inputs = ["-f", "lavfi", "-i", f"testsrc2=size={size}:rate=30:duration={seconds}"]
    if sound:
        inputs += ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}"]
    return inputs


H264_AAC = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"]

# name: (file, ffmpeg arguments before the output)
FILES = {
    "mp4": ("plain.mp4", lavfi("1280x720", 10) + H264_AAC + ["-b:v", "6M"]),
    "ts": ("plain.ts", lavfi("1280x720", 10) + H264_AAC + ["-b:v", "6M"]),
    "vob": ("plain.vob", lavfi("1280x720", 10) + ["-c:v", "mpeg2video", "-b:v", "6M", "-c:a", "mp2", "-ar", "48000",
                                                 "-shortest", "-f", "dvd"]),
    "mkv": ("clip.mkv", lavfi("640x360", 6) + H264_AAC),
    "avi": ("clip.avi", lavfi("640x360", 6) + ["-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_u8", "-ar", "11025"]),
    "ogg": ("clip.ogg", lavfi("640x360", 6) + ["-c:v", "libtheora", "-q:v", "6", "-c:a", "libvorbis"]),
    "rpza": ("rgb15.mov", lavfi("640x480", 4, sound=False) + ["-c:v", "rpza"]),
    "huffyuv": ("rgb24.avi", lavfi("640x480", 4, sound=False) + ["-c:v", "huffyuv", "-pix_fmt", "rgb24"]),
    "pal8": ("palette.avi", lavfi("640x480", 4, sound=False) + [
        "-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-c:v", "rawvideo", "-pix_fmt", "pal8"]),
    "1080p": ("ordinary.mp4", lavfi("1920x1080", 4) + H264_AAC),
}

COLUMNS = [("import", "import ms", 1000, ".1f"), ("first frame", "first frame ms", 1000, ".1f"),
           ("sequential", f"{SEQUENTIAL} frames ms", 1000, ".1f"), ("export", "export ms", 1000, ".1f"),
           ("peak_mb", "peak MB", 1, ".0f")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="interleaved runs of each case")
    parser.add_argument("--builds", default="", help="build (or python) folders to compare, comma-separated")
    parser.add_argument("--files", default=",".join(FILES), help=f"which files, comma-separated, of {','.join(FILES)}")
    args = parser.parse_args()
    names = [n for n in args.files.split(",") if n]
    unknown = [n for n in names if n not in FILES]
    if unknown or not names:
        parser.error(f"--files takes some of {','.join(FILES)}")
    builds = fresh_process.parse_builds(args.builds)
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        paths = {}
        for name in names:
            file, arguments = FILES[name]
            path = os.path.join(folder, file)
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *arguments, path], check=True)
            paths[f"{name} ({os.path.getsize(path) / 1e6:.1f} MB)"] = path
        out = os.path.join(folder, "out.mp4")
        results = fresh_process.interleave(
            paths, builds, args.runs,
            lambda case, build: fresh_process.run(build, "-c", CHILD, paths[case], out, str(SEQUENTIAL)))
        fresh_process.print_medians(results, COLUMNS, builds, f"media files, {args.runs} runs")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
