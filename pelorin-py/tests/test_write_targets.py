"""Export and save follow one rule for what is at their path: the same targets are replaced,
written in place or refused, refusals come before the first frame is rendered and name the
path, and a Ctrl-C either stops the export before its file is in place or comes too late to
matter."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

import pytest

from media_fixtures import deleted_media_project, media_dir, video_file  # noqa: F401

ENCODER_REFUSAL = "encode error: failed to start encoder: "


def small_project(pelorin, seconds=0.5):
    project = pelorin.Project("small", fps=10, canvas="1:1")
    project.add_track("sticker").add(pelorin.Solid("green"), 0.0, seconds)
    return project


def export(project, path):
    project.export(path)


def save(project, path):
    project.save(path)


WRITERS = {"export": (export, ".mp4", ENCODER_REFUSAL), "save": (save, ".json", "")}


def listing(folder):
    return sorted(os.listdir(folder))


def link_loop(folder, extension):
    os.symlink("b" + extension, folder / ("a" + extension))
    os.symlink("a" + extension, folder / ("b" + extension))
    return folder / ("a" + extension)


def self_loop(folder, extension):
    os.symlink("self" + extension, folder / ("self" + extension))
    return folder / ("self" + extension)


def name_over_the_limit(folder, extension):
    return folder / ("n" * (os.pathconf(folder, "PC_NAME_MAX") + 1 - len(extension)) + extension)


def missing_folder(folder, extension):
    return folder / "no" / ("out" + extension)


# Targets refused before anything is made: how to make them, and the system's reason.
REFUSED = {
    "loop of two links": (link_loop, "Too many levels of symbolic links"),
    "link to itself": (self_loop, "Too many levels of symbolic links"),
    "name over the folder's limit": (name_over_the_limit, "File name too long"),
    "missing folder": (missing_folder, "No such file or directory"),
}


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("target", REFUSED)
def test_targets_that_cannot_be_written_are_refused_first(pelorin, tmp_path, deleted_media_project, writer, target):
    write, extension, prefix = WRITERS[writer]
    make, reason = REFUSED[target]
    folder = tmp_path / "out"
    folder.mkdir()
    path = str(make(folder, extension))
    links = {name: os.readlink(folder / name) for name in listing(folder)}
    project = deleted_media_project if writer == "export" else small_project(pelorin)
    with pytest.raises(pelorin.PelorinError) as caught:
        write(project, path)
    assert str(caught.value).startswith(prefix + path + ": " + reason)
    assert {name: os.readlink(folder / name) for name in listing(folder)} == links


@pytest.mark.parametrize("writer", WRITERS)
def test_a_hard_linked_target_is_written_in_place(pelorin, tmp_path, writer):
    write, extension, _ = WRITERS[writer]
    path, second = tmp_path / ("out" + extension), tmp_path / ("second" + extension)
    path.write_bytes(b"an older file")
    os.link(path, second)
    write(small_project(pelorin), str(path))
    assert os.path.samefile(path, second)
    assert second.read_bytes() != b"an older file" and second.stat().st_size > 0
    assert listing(tmp_path) == sorted([path.name, second.name])


# As an ordinary user: a run of this module in a process of `nobody`.
AS_USER = """
import sys, pelorin
writer, path = sys.argv[1], sys.argv[2]
project = pelorin.Project("small", fps=10, canvas="1:1")
project.add_track("sticker").add(pelorin.Solid("green"), 0.0, 0.5)
try:
    (project.export if writer == "export" else project.save)(path)
    print("written")
except pelorin.PelorinError as error:
    print(error)
"""


@pytest.fixture
def user_folder(pelorin):
    """A folder of `nobody`'s and a way to run the module as that user; skipped where the
    tests cannot act as another user."""
    if os.geteuid() != 0:
        pytest.skip("acting as another user needs root")
    package = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    top = tempfile.mkdtemp(prefix="pelorin-user-", dir="/tmp")
    os.chmod(top, 0o755)
    home, folder = os.path.join(top, "home"), os.path.join(top, "work")
    for made in (home, folder):
        os.mkdir(made, 0o755)
        os.chown(made, 65534, 65534)

    def run(*args):
        done = subprocess.run([sys.executable, "-c", AS_USER, *args], capture_output=True, text=True,
                              user=65534, group=65534, extra_groups=[], cwd=home,
                              env={"PYTHONPATH": package, "HOME": home, "PATH": os.environ.get("PATH", "")})
        if done.returncode != 0:
            pytest.skip("the module does not run as nobody here: " + done.stderr.strip()[-300:])
        return done.stdout.strip()

    try:
        yield folder, run
    finally:
        shutil.rmtree(top, ignore_errors=True)


@pytest.mark.parametrize("writer", WRITERS)
def test_a_file_the_user_may_not_write_is_not_replaced(user_folder, writer):
    folder, run = user_folder
    _, extension, prefix = WRITERS[writer]
    path = os.path.join(folder, "roots" + extension)
    with open(path, "wb") as file:
        file.write(b"root's file")
    os.chmod(path, 0o644)
    assert run(writer, path) == prefix + path + ": Permission denied" + (
        " (0xFFFFFFF3)" if writer == "export" else " (os error 13)")
    with open(path, "rb") as file:
        assert file.read() == b"root's file"
    assert os.stat(path).st_uid == 0
    assert listing(folder) == ["roots" + extension]


@pytest.mark.parametrize("writer", WRITERS)
def test_a_folder_the_user_may_not_write_takes_no_new_file(user_folder, writer):
    folder, run = user_folder
    _, extension, prefix = WRITERS[writer]
    closed = os.path.join(folder, "closed")
    os.mkdir(closed, 0o755)
    path = os.path.join(closed, "out" + extension)
    assert run(writer, path).startswith(prefix + path + ": Permission denied")
    assert listing(closed) == []


@pytest.mark.parametrize("writer", WRITERS)
def test_a_file_the_user_may_write_in_a_closed_folder_is_written_in_place(user_folder, writer):
    folder, run = user_folder
    _, extension, _ = WRITERS[writer]
    closed = os.path.join(folder, "closed")
    os.mkdir(closed, 0o755)
    path = os.path.join(closed, "theirs" + extension)
    with open(path, "wb") as file:
        file.write(b"an older file")
    os.chown(path, 65534, 65534)
    before = os.stat(path)
    assert run(writer, path) == "written"
    after = os.stat(path)
    assert (after.st_ino, after.st_uid) == (before.st_ino, 65534)
    with open(path, "rb") as file:
        assert file.read() != b"an older file"
    assert listing(closed) == ["theirs" + extension]


# Ctrl-C while the module first loads NumPy's array support: an import hook makes the
# signal arrive in the middle of that import.
INTERRUPTED_IMPORT = """
import os, signal, sys
import pelorin

class Interrupt:
    def find_spec(self, name, path=None, target=None):
        if name.startswith("numpy"):
            sys.meta_path.remove(self)
            os.kill(os.getpid(), signal.SIGINT)
        return None

project = pelorin.Project("p", fps=10, canvas="1:1")
project.add_track("sticker").add(pelorin.Solid("red"), 0.0, 1.0)
sys.meta_path.insert(0, Interrupt())
try:
    project.get_frame(0.0)
    print("no interrupt")
except KeyboardInterrupt:
    print("KeyboardInterrupt")
except Exception as error:
    print(type(error).__name__, error)
print(project.get_frame(0.0).ndim)
"""


def test_ctrl_c_while_numpy_loads_is_a_keyboard_interrupt(pelorin):
    package = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    done = subprocess.run([sys.executable, "-c", INTERRUPTED_IMPORT], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": package})
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["KeyboardInterrupt", "3"]


def test_ctrl_c_after_the_last_frame_keeps_the_old_file(pelorin, tmp_path):
    """A signal that comes once the file is complete but not yet in place stops the export:
    the script's KeyboardInterrupt then always means the old file stayed. A fast timer keeps
    SIGALRM pending at every check; its handler interrupts only once the hidden file holds the
    index that finishing writes, that is at the check before the file is moved into place."""
    out = tmp_path / "out.mp4"
    out.write_bytes(b"an older export")
    seen = []

    def finished_file():
        for name in os.listdir(tmp_path):
            if name.startswith(".out.mp4"):
                return b"moov" in (tmp_path / name).read_bytes()
        return False

    def handler(signum, frame):
        if finished_file():
            seen.append(signum)
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    signal.siginterrupt(signal.SIGALRM, False)
    try:
        with pytest.raises(KeyboardInterrupt):
            signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
            small_project(pelorin, seconds=3.0).export(str(out))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert seen
    assert out.read_bytes() == b"an older export"
    assert listing(tmp_path) == ["out.mp4"]
