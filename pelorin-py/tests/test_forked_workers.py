"""A process forked after the renderer started (multiprocessing's default on Linux) gets a
RenderError from its first call that needs a renderer, at once, and exits cleanly; what needs
none keeps working in it. A process forked before any renderer started draws as any does."""

import os
import subprocess
import sys

import pytest

WORKERS = r"""
import multiprocessing, os, sys, pelorin

def small(name):
    project = pelorin.Project(name, fps=10, canvas="1:1")
    project.add_track("sticker").add(pelorin.Line(540, 12, color="red"), 0.0, 1.0)
    return project

def attempt(call):
    try:
        value = call()
        return type(value).__name__
    except pelorin.RenderError as error:
        return "RenderError: " + str(error)

inherited = small("inherited")
out = sys.argv[2]

def job(what):
    if what == "frame":
        return attempt(lambda: inherited.get_frame(0.0))
    if what == "export":
        return attempt(lambda: small("new").export(os.path.join(out, "new.mp4")))
    if what == "font":
        return attempt(lambda: inherited.load_font(os.devnull))
    project = small("saved")
    project.save(os.path.join(out, "saved.json"))
    return type(pelorin.Project.load(os.path.join(out, "saved.json"))).__name__

if __name__ == "__main__":
    if sys.argv[1] == "drawn":
        inherited.get_frame(0.0)
    with multiprocessing.get_context("fork").Pool(2) as pool:
        for line in pool.map(job, ["frame", "export", "font", "save"]):
            print(line)
    print(sorted(os.listdir(out)))
    # A plain fork whose child runs to its normal exit, its project freed on the way.
    pid = os.fork()
    if pid == 0:
        print(job("frame"), flush=True)
        sys.exit(7)
    print("exit", os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
"""

REFUSED = ("RenderError: the renderer does not survive fork: this process was forked from one that had started "
           'it; start worker processes with multiprocessing.get_context("spawn")')


@pytest.mark.parametrize("parent, printed", [
    ("drawn", [REFUSED, REFUSED, REFUSED, "Project", "['saved.json']", REFUSED, "exit 7"]),
    ("not drawn", ["ndarray", "int", "NoneType", "Project", "['new.mp4', 'saved.json']", "ndarray", "exit 7"]),
])
def test_a_worker_forked_after_drawing_is_refused_at_once_and_exits(pelorin, tmp_path, parent, printed):
    package = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    # The timeout only keeps a hang from holding up the suite.
    done = subprocess.run([sys.executable, "-c", WORKERS, parent, str(tmp_path)], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": package}, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == printed
