"""What a project of many media files holds open: N one-second clips, each cut from a file of
its own, placed end to end (a vlog of phone clips). A fresh process draws one frame of each clip
with get_frame, then exports the whole timeline, and reports its threads and open files after
each step, its peak resident size, and the time each step took. A second process does the same
under an open-file limit (RLIMIT_NOFILE) of 128, the common limit lowered, and reports whether
every frame and the export succeeded. Runs repeat and medians are shown with the load. It
asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/many_media_files.py [--clips 300] [--size 1280x720] [--runs 1]
"""

import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

CHILD = """
import json, os, resource, sys, time
limit = int(sys.argv[3])
if limit:
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
import pelorin
folder, out = sys.argv[1], sys.argv[2]
files = sorted(f for f in os.listdir(folder) if f.startswith("clip"))
def counts():
    try:
        return {"threads": len(os.listdir("/proc/self/task")), "files": len(os.listdir("/proc/self/fd")) - 1}
    except OSError:  # no descriptor left even to look
        return {"threads": -1, "files": -1}
report = {"limit": limit, "start": counts()}
project = pelorin.Project("many", fps=30, canvas="auto")
track = project.add_track("video", "clips")
for i, name in enumerate(files):
    track.add(project.import_media(os.path.join(folder, name)), float(i), 1.0)
report["imported"] = counts()
try:
    start = time.perf_counter()
    for i in range(len(files)):
        project.get_frame(i + 0.5)
    report["frames_s"] = time.perf_counter() - start
    report["after_frames"] = counts()
    start = time.perf_counter()
    report["exported_frames"] = project.export(out)
    report["export_s"] = time.perf_counter() - start
    report["after_export"] = counts()
    report["ok"] = True
except Exception as error:
    report["ok"] = False
    report["error"] = f"{type(error).__name__}: {error}"
    report["at"] = counts()
try:  # this program's own peak, not its parent's before exec
    with open("/proc/self/status") as status:
        report["peak_mb"] = next(int(l.split()[1]) for l in status if l.startswith("VmHWM:")) / 1024
except OSError:
    report["peak_mb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps(report))
"""


def run_child(folder, out, limit):
    done = subprocess.run([sys.executable, "-c", CHILD, folder, out, str(limit)], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"child failed with {done.returncode}: {done.stderr[-2000:]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def make_clips(folder, clips, size):
    # One long picture cut into one-second files, each starting on a key frame.
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=size={size}:rate=30:duration={clips}",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    "-force_key_frames", "expr:gte(t,n_forced)", "-f", "segment", "-segment_time", "1",
                    "-reset_timestamps", "1", os.path.join(folder, "clip%04d.mp4")], check=True)
    made = len(glob.glob(os.path.join(folder, "clip*.mp4")))
    if made != clips:
        raise SystemExit(f"ffmpeg made {made} clips, not {clips}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clips", type=int, default=300, help="clips, each from a file of its own")
    parser.add_argument("--size", default="1280x720", help="picture size of the clips")
    parser.add_argument("--runs", type=int, default=1, help="runs of each process")
    args = parser.parse_args()
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        media = os.path.join(folder, "media")
        os.mkdir(media)
        make_clips(media, args.clips, args.size)
        out = os.path.join(folder, "out.mp4")
        free, limited = [], []
        for _ in range(args.runs):
            free.append(run_child(media, out, 0))
            limited.append(run_child(media, out, 128))
        print(f"workload: {args.clips} one-second {args.size} clips at 30 fps, each from its own file, end to end; "
              f"get_frame of each, then an export; {args.runs} run(s), medians; load {os.getloadavg()[0]:.1f}")
        for report in free:
            if not report["ok"]:
                print(f"failed without a limit: {report['error']}")
                return 0
        med = lambda key, sub: statistics.median(r[key][sub] for r in free)
        for step in ("start", "imported", "after_frames", "after_export"):
            print(f"{step:<14} threads {med(step, 'threads'):6.0f}   open files {med(step, 'files'):6.0f}")
        print(f"peak resident size {statistics.median(r['peak_mb'] for r in free):8.1f} MB")
        print(f"get_frame of every clip {statistics.median(r['frames_s'] for r in free):7.2f} s   "
              f"export {statistics.median(r['export_s'] for r in free):7.2f} s "
              f"({free[0]['exported_frames']} frames)")
        passed = sum(r["ok"] for r in limited)
        print(f"with RLIMIT_NOFILE 128: {passed} of {len(limited)} runs drew every frame and exported")
        for r in limited:
            if not r["ok"]:
                print(f"  failed: {r['error']} (threads {r['at']['threads']}, open files {r['at']['files']})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
