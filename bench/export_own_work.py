"""What a warm export costs in the calling thread, where the module's own work around each frame
runs (reading and converting the decoded pictures, laying the read-back rectangles into them,
handing pictures and sound to the encoders, submitting the GPU's passes), beside the whole
process's CPU, minor page faults and voluntary context switches. The encoders' and the GPU's
own threads weigh on the whole but not on the calling thread, so its time shows a change to
that work far more steadily than the process's on a busy machine.

Two module builds can be set side by side: each given folder is put before the others on the
module path of a fresh process, and their runs alternate, so that a busy machine weighs on all
alike. The workload is bench/export_vs_ffmpeg.py's: its edit, and a plain transcode of its
clip. Medians are shown with the load average. It reports and asserts nothing.

    /usr/bin/python3 bench/export_own_work.py [--runs N] [build/python ...]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = """
import os, resource, sys, time
sys.path.insert(0, sys.argv[1])
import export_vs_ffmpeg as bench
src, out = sys.argv[2], sys.argv[3]
project = bench.build_project(src, int(sys.argv[4]))
runs = {"edit": lambda: project.export(out), "plain": lambda: bench.plain_export(src, out)}
for run in runs.values():  # warm: GPU context, pipelines, fonts, the page cache
    run()
for name, run in runs.items():
    whole, own = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_THREAD)
    wall = time.perf_counter()
    run()
    wall = time.perf_counter() - wall
    whole_after, own_after = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_THREAD)
    cpu = lambda a, b: b.ru_utime + b.ru_stime - a.ru_utime - a.ru_stime
    print(name, wall, cpu(whole, whole_after), cpu(own, own_after), whole_after.ru_minflt - whole.ru_minflt,
          whole_after.ru_nvcsw - whole.ru_nvcsw)
"""

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="interleaved fresh processes of each build")
    parser.add_argument("--seconds", type=int, default=10, help="timeline length")
    parser.add_argument("builds", nargs="*", default=[os.path.join(HERE, "..", "build", "python")],
                        help="module folders (PYTHONPATH) to set side by side")
    args = parser.parse_args()
    sys.path.insert(0, HERE)
    sys.path.insert(0, args.builds[0])
    import export_vs_ffmpeg as bench

    with tempfile.TemporaryDirectory(prefix="pelorin-bench-") as folder:
        src, _, _ = bench.make_media(folder, args.seconds)
        out = os.path.join(folder, "out.mp4")
        results = {(b, kind): [] for b in args.builds for kind in ("edit", "plain")}
        for _ in range(args.runs):
            for build in args.builds:
                env = dict(os.environ, PYTHONPATH=build)
                lines = subprocess.run([sys.executable, "-c", CHILD, HERE, src, out, str(args.seconds)], env=env,
                                       check=True, capture_output=True, text=True).stdout.splitlines()
                for line in lines:
                    kind, *values = line.split()
                    results[(build, kind)].append([float(v) for v in values])
        print(f"{args.seconds} s of {bench.WIDTH}x{bench.HEIGHT}@{bench.FPS}, {args.runs} interleaved runs, medians; "
              "load average: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))
        for (build, kind), rows in results.items():
            wall, cpu, own, faults, switches = (statistics.median(column) for column in zip(*rows))
            print(f"{build:<28} {kind:<6} wall {wall:6.2f} s  cpu {cpu:6.2f} s  thread cpu {own:5.2f} s  "
                  f"minor faults {faults:7.0f}  voluntary switches {switches:6.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
