"""What the Python benchmarks share: each measurement runs in a fresh /usr/bin/python3 process
with one build's python folder on PYTHONPATH and prints one JSON line, so that no cache or
allocation of an earlier run weighs on the next; runs alternate between cases and builds, so that
a busy machine weighs on all alike; medians (and ratios to the first build) are shown.
"""

import json
import os
import statistics
import subprocess
import sys

# Put in front of a child's code: peak_mb() is the process's peak resident size so far.
CHILD_PRELUDE = """
def peak_mb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024
"""


def python_folder(build):
    """The folder to put on PYTHONPATH for `build`: a build folder (its python/ folder) or a
    folder that holds the package pelorin/ itself. None leaves PYTHONPATH as it is."""
    if build is None:
        return None
    path = os.path.abspath(build)
    return path if os.path.isdir(os.path.join(path, "pelorin")) else os.path.join(path, "python")


def parse_builds(text):
    """--builds A,B as a list; [None] (the build on PYTHONPATH) when empty."""
    return [b for b in (text or "").split(",") if b] or [None]


def run(build, *argv):
    """Runs /usr/bin/python3 `argv` (a script and its arguments, or "-c", code, ...) with `build`
    and returns the dict of the last line it printed."""
    env = dict(os.environ)
    folder = python_folder(build)
    if folder is not None:
        env["PYTHONPATH"] = folder
    done = subprocess.run([sys.executable, *argv], check=True, stdout=subprocess.PIPE, text=True, env=env)
    return json.loads(done.stdout.strip().splitlines()[-1])


def interleave(cases, builds, runs, measure):
    """{(case, build): [report, ...]} of `runs` rounds, each of every case with every build in
    turn; measure(case, build) runs one fresh process."""
    results = {(case, build): [] for case in cases for build in builds}
    for _ in range(runs):
        for case in cases:
            for build in builds:
                results[(case, build)].append(measure(case, build))
    return results


def median(reports, key):
    return statistics.median(r[key] for r in reports)


def print_medians(results, columns, builds, title):
    """One row per case and build of the medians of `columns` ((key, heading, scale, format)),
    and, with more than one build, a row of each further build's ratio to the first."""
    print(f"{title}; medians of interleaved runs (load {os.getloadavg()[0]:.1f})")
    names = {build: build or "PYTHONPATH" for build in builds}
    if len(builds) > 1:
        print("  builds: " + ", ".join(f"{'ABCDEFGH'[i]} = {names[b]}" for i, b in enumerate(builds)))
    label = max(len(str(case)) for case, _ in results) + 2
    head = "".join(f"{heading:>{max(len(heading) + 2, 10)}s}" for _, heading, _, _ in columns)
    print(f"  {'':{label}s}{'build':6s}{head}")
    for case in dict.fromkeys(case for case, _ in results):
        first = None
        for i, build in enumerate(builds):
            values = [median(results[(case, build)], key) * scale for key, _, scale, _ in columns]
            row = "".join(f"{v:>{max(len(h) + 2, 10)}{fmt}}" for v, (_, h, _, fmt) in zip(values, columns))
            name = "ABCDEFGH"[i] if len(builds) > 1 else ""
            print(f"  {str(case) if i == 0 else '':{label}s}{name:6s}{row}")
            if first is None:
                first = values
            else:
                ratios = "".join(f"{(v / f if f else float('nan')):>{max(len(h) + 2, 10)}.3f}"
                                 for v, f, (_, h, _, _) in zip(values, first, columns))
                print(f"  {'':{label}s}{name + '/A':6s}{ratios}")
