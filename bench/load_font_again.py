"""One font file loaded again and again, as a script that loads its fonts in a loop over its
titles does: the time of the loads and the memory they leave held. The workload: N calls of
Project.load_font of one installed TTF (DejaVu Sans, about 740 KB), then of the same font as
WOFF2, in a project that has already drawn a frame. Each measurement runs in a fresh process;
with --against, rounds alternate between this build and another build's python folder, so that
a busy machine slows both alike; medians are shown with their ratio and the load. It reports and
asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/load_font_again.py [--loads N] [--rounds R]
        [--against OTHER_BUILD/python]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

import fresh_process

TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def rss_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def worker(path, loads):
    """Prints the seconds and the resident bytes that `loads` loads of `path` took."""
    import time

    import pelorin

    project = pelorin.Project("fonts", canvas="16:9")
    project.add_track("text").add(pelorin.Text("warm", size=40), 0.0, 1.0)
    project.get_frame(0.0)
    before = rss_bytes()
    start = time.perf_counter()
    for _ in range(loads):
        project.load_font(path)
    elapsed = time.perf_counter() - start
    print(json.dumps({"seconds": elapsed, "held": rss_bytes() - before}))


def measure(python_dir, path, loads):
    report = fresh_process.run(python_dir, os.path.abspath(__file__), "--worker", path, str(loads))
    return report["seconds"], report["held"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loads", type=int, default=1000, help="load_font calls of one file per measurement")
    parser.add_argument("--rounds", type=int, default=3, help="interleaved rounds of each build")
    parser.add_argument("--against",
                        help="another build's python folder (or build folder), measured in turn with this one")
    parser.add_argument("--worker", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker[0], int(args.worker[1]))
        return 0
    if not os.path.exists(TTF):
        print(f"{TTF} not found: nothing measured")
        return 0
    import pelorin

    this = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    builds = [("this build", this)]
    if args.against:
        builds.append(("other build", fresh_process.python_folder(args.against)))
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        from fontTools.ttLib import TTFont

        woff2 = os.path.join(folder, "font.woff2")
        font = TTFont(TTF)
        font.flavor = "woff2"
        font.save(woff2)
        results = {(name, kind): ([], []) for name, _ in builds for kind in ("ttf", "woff2")}
        for _ in range(args.rounds):
            for kind, path in (("ttf", TTF), ("woff2", woff2)):
                for name, python_dir in builds:
                    seconds, held = measure(python_dir, path, args.loads)
                    results[(name, kind)][0].append(seconds)
                    results[(name, kind)][1].append(held)
        print(f"workload: {args.loads} load_font calls of one file; {args.rounds} interleaved rounds, medians; "
              f"load {os.getloadavg()[0]:.1f}")
        for kind in ("ttf", "woff2"):
            for name, _ in builds:
                times, held = results[(name, kind)]
                print(f"{kind:5} {name:11} {statistics.median(times):9.3f} s {statistics.median(held) / 2**20:9.1f} MB held")
            if len(builds) == 2:
                a = statistics.median(results[(builds[0][0], kind)][0])
                b = statistics.median(results[(builds[1][0], kind)][0])
                print(f"{kind:5} time ratio (other / this) {b / a:9.1f}x")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
