"""A paused frame looked at again after each edit, against a forward step of playback: the
preview loop of changing a title and looking at the frame under it. The workload: a 1080p30
H.264 clip whose key frames lie 4 s apart under a title, the frame 1.5 s past a key frame.
A forward step is get_frame of the next frame while playing up to it; a frame again is
get_frame of the same frame after the title's text changed. Rounds alternate between the two,
so that a busy machine slows both alike; medians are shown with their ratio and the load. It
reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/frame_again.py [--rounds N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import pelorin

FPS = 30
PAUSED = 45  # frames past the key frame at 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9, help="interleaved rounds of each")
    args = parser.parse_args()
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        src = os.path.join(folder, "src.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                        "-i", f"testsrc2=size=1920x1080:rate={FPS}:duration=4",
                        "-c:v", "libx264", "-preset", "veryfast", "-g", str(4 * FPS), "-pix_fmt", "yuv420p", src],
                       check=True)
        project = pelorin.Project("again", fps=FPS, canvas="16:9")
        project.add_track("video", "video").add(project.import_media(src), 0.0)
        title = project.add_track("text", "titles").add(pelorin.Text("take 0", size=96), 0.0, 4.0)
        for i in range(PAUSED + 1):  # warm: the GPU, the decoder, the font
            project.get_frame(i / FPS)

        steps, agains = [], []
        for r in range(args.rounds):
            # Playing up to the paused frame: the last steps are timed.
            first = PAUSED - 10
            project.get_frame(first / FPS)
            for i in range(first + 1, PAUSED + 1):
                start = time.perf_counter()
                project.get_frame(i / FPS)
                steps.append(time.perf_counter() - start)
            # Paused there, the title edited and the frame looked at again.
            for k in range(5):
                title.text = f"take {r}.{k}"
                start = time.perf_counter()
                project.get_frame(PAUSED / FPS)
                agains.append(time.perf_counter() - start)
        step, again = statistics.median(steps) * 1000, statistics.median(agains) * 1000
        print(f"workload: 1080p{FPS} H.264, key frames 4 s apart, a title over it, the frame "
              f"{PAUSED / FPS:.1f} s past a key frame; {args.rounds} interleaved rounds, medians; "
              f"load {os.getloadavg()[0]:.1f}")
        print(f"forward step                 {step:8.1f} ms")
        print(f"same frame after an edit     {again:8.1f} ms")
        print(f"ratio                        {again / step:8.2f}x")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
