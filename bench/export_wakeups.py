"""What an edit's export pays a frame above a plain transcode of its video, in sleeps and CPU:
the workload of export_vs_ffmpeg.py (a 1080p30 clip under a title, a Rect and a Star) against
the clip alone on the canvas, warm, exported one after the other in this process. For each:
CPU (user + system, every thread), voluntary context switches and minor page faults of the
whole process, and the sleeps of the GPU rasteriser's threads (llvmpipe's, each sleeping a few
times for every scene it renders), per export and per frame. Medians; it reports and asserts
nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/export_wakeups.py [--runs N] [--seconds S]
"""

import argparse
import os
import resource
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_vs_ffmpeg as workload  # noqa: E402


def rasteriser_sleeps():
    """Voluntary context switches so far of each llvmpipe thread, by thread id."""
    sleeps = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/self/task/{tid}/status") as f:
                status = f.read()
        except OSError:
            continue  # the thread ended meanwhile
        if name.startswith("llvmpipe"):
            sleeps[tid] = int(status.split("voluntary_ctxt_switches:")[1].split()[0])
    return sleeps


def measured(run):
    before, sleeps = resource.getrusage(resource.RUSAGE_SELF), rasteriser_sleeps()
    run()
    after, sleeps_after = resource.getrusage(resource.RUSAGE_SELF), rasteriser_sleeps()
    return {
        "cpu": after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime,
        "vcsw": after.ru_nvcsw - before.ru_nvcsw,
        "minflt": after.ru_minflt - before.ru_minflt,
        "raster sleeps": sum(n - sleeps.get(tid, 0) for tid, n in sleeps_after.items()),
        "raster threads": len(sleeps_after),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="interleaved runs of each side")
    parser.add_argument("--seconds", type=int, default=10, help="timeline length")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        src, _, _ = workload.make_media(folder, args.seconds)
        out = os.path.join(folder, "out.mp4")
        project = workload.build_project(src, args.seconds)
        sides = {"edit": lambda: project.export(out), "plain": lambda: workload.plain_export(src, out)}
        for run in sides.values():
            run()  # warm: GPU context, pipelines, fonts, the page cache
        results = {name: [] for name in sides}
        for _ in range(args.runs):
            for name, run in sides.items():
                results[name].append(measured(run))
        frames = args.seconds * workload.FPS
        print(f"{args.seconds} s of {workload.WIDTH}x{workload.HEIGHT}@{workload.FPS} ({frames} frames), "
              f"{args.runs} interleaved warm runs, medians; {workload.load_line()}")
        medians = {name: {key: statistics.median(r[key] for r in runs) for key in runs[0]}
                   for name, runs in results.items()}
        for name, m in medians.items():
            print(f"{name:<6} cpu {m['cpu']:6.2f} s   vcsw {m['vcsw']:7.0f} ({m['vcsw'] / frames:5.1f} a frame)   "
                  f"minflt {m['minflt']:7.0f}   rasteriser sleeps {m['raster sleeps']:6.0f} "
                  f"({m['raster sleeps'] / frames:5.1f} a frame over {m['raster threads']:.0f} threads)")
        edit, plain = medians["edit"], medians["plain"]
        print(f"edit above plain: cpu {edit['cpu'] - plain['cpu']:+.2f} s, "
              f"vcsw {(edit['vcsw'] - plain['vcsw']) / frames:+.1f} a frame, "
              f"minflt {(edit['minflt'] - plain['minflt']) / frames:+.1f} a frame")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
