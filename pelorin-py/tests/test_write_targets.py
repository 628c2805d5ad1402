"""Export and save follow one rule for what is at their path: the same targets are replaced,
written in place or refused, refusals come before the first frame is rendered and name the
path, and a Ctrl-C either stops the export before its file is in place or comes too late to
matter."""

import json
import os
import shutil
import signal
import struct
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

    def run(*args, groups=()):
        done = subprocess.run([sys.executable, "-c", AS_USER, *args], capture_output=True, text=True,
                              user=65534, group=65534, extra_groups=list(groups), cwd=home,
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


@pytest.mark.parametrize("writer", WRITERS)
def test_a_folder_the_user_may_not_list_is_made_durable_through_its_file_system(pelorin, user_folder, writer):
    """A folder that may be written and searched but not listed cannot be opened to be synced:
    the rename in it is made durable by syncing its file system, through the new file."""
    folder, run = user_folder
    _, extension, _ = WRITERS[writer]
    unlisted = os.path.join(folder, "unlisted")
    os.mkdir(unlisted, 0o300)
    os.chown(unlisted, 65534, 65534)
    path = os.path.join(unlisted, "theirs" + extension)
    with open(path, "wb") as file:
        file.write(b"an older file")
    os.chown(path, 65534, 65534)
    before = os.stat(path)
    assert run(writer, path) == "written"
    assert os.stat(path).st_ino != before.st_ino
    log = os.path.join(folder, "trace")
    done = subprocess.run(["strace", "-f", "-qq", "-y", "-o", log, "-u", "nobody", "-e",
                           "trace=fsync,syncfs,rename,renameat,renameat2", sys.executable, "-c", AS_USER, writer, path],
                          capture_output=True, text=True, cwd=folder, env={**module_env(pelorin), "HOME": folder})
    assert done.stdout.strip() == "written", done.stderr
    with open(log) as traced:
        calls = [line.split(None, 1)[1] for line in traced.read().splitlines()]
    renamed = [i for i, call in enumerate(calls) if call.startswith("rename") and f'"{path}")' in call]
    assert len(renamed) == 1, calls
    assert any(call.startswith("syncfs(") and call.endswith("= 0") for call in calls[renamed[0] + 1:]), calls


# An ACL as the kernel keeps it in system.posix_acl_access: version 2, then (tag, permissions,
# id) entries in order. This one is mode 0640 with user 1234 also allowed to read.
ACL_0640 = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", tag, permissions, user) for tag, permissions, user in [
    (0x01, 6, 0xFFFFFFFF), (0x02, 4, 1234), (0x04, 4, 0xFFFFFFFF), (0x10, 4, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)])
PROJECT_GROUP = 2000


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("member, renamed", [(True, True), (False, False)],
                         ids=["user in the file's group", "user not in the file's group"])
def test_a_replaced_file_keeps_its_group_and_attributes(user_folder, writer, member, renamed):
    """A user's file of a project group, private to that group and shared with one more user
    by its ACL: replaced by a user of that group, it keeps both; where the user cannot give a
    file that group, it is written in place."""
    folder, run = user_folder
    _, extension, _ = WRITERS[writer]
    path = os.path.join(folder, "shared" + extension)
    with open(path, "wb") as file:
        file.write(b"an older file")
    os.chown(path, 65534, PROJECT_GROUP)
    try:
        os.setxattr(path, "user.project", b"trailer")
        os.setxattr(path, "system.posix_acl_access", ACL_0640)
    except OSError as error:
        pytest.skip("this file system keeps no extended attributes or ACLs: " + str(error))
    before = os.stat(path)
    assert run(writer, path, groups=[PROJECT_GROUP] if member else []) == "written"
    after = os.stat(path)
    assert (after.st_ino != before.st_ino) == renamed
    assert (after.st_uid, after.st_gid, oct(after.st_mode)) == (65534, PROJECT_GROUP, oct(before.st_mode))
    assert os.getxattr(path, "user.project") == b"trailer"
    assert os.getxattr(path, "system.posix_acl_access") == ACL_0640
    with open(path, "rb") as file:
        assert file.read() != b"an older file"
    assert listing(folder) == ["shared" + extension]


@pytest.fixture
def bind_mount():
    """Mounts one file over another's name, as a container runtime mounts an output file;
    skipped where mounting is not allowed."""
    if shutil.which("mount") is None or os.geteuid() != 0:
        pytest.skip("bind-mounting a file needs root and mount(8)")
    mounted = []

    def mount(source, target):
        done = subprocess.run(["mount", "--bind", str(source), str(target)], capture_output=True, text=True)
        if done.returncode != 0:
            pytest.skip("cannot bind-mount a file here: " + done.stderr.strip())
        mounted.append(target)

    try:
        yield mount
    finally:
        for target in reversed(mounted):
            subprocess.run(["umount", "-l", str(target)], check=False)


@pytest.mark.parametrize("writer", WRITERS)
def test_a_file_mounted_over_the_target_is_written_in_place(pelorin, tmp_path, bind_mount, writer):
    write, extension, _ = WRITERS[writer]
    host, container = tmp_path / "host", tmp_path / "container"
    host.mkdir()
    container.mkdir()
    source, path = host / ("out" + extension), container / ("out" + extension)
    source.write_bytes(b"an older file")
    path.write_bytes(b"")
    bind_mount(source, path)
    write(small_project(pelorin), str(path))
    assert os.path.samefile(source, path)
    written = source.read_bytes()
    if writer == "export":
        assert written[4:8] == b"ftyp"
    else:
        assert json.loads(written)["schema"]["version"] == 2
    assert listing(host) == [source.name]
    assert listing(container) == [path.name]


def write_acting_on_its_hidden_file(write, project, path, act):
    """Writes the project to `path` and calls `act` once, as soon as the hidden file is beside
    `path`, from the handler of a fast timer, which runs where the module looks for signals
    (every frame of an export, and before a save's new file takes the old one's place).
    Returns whether `act` ran."""
    folder = path.parent
    state = []  # "busy" while a handler runs, "done" once `act` has run

    def handler(signum, frame):
        # The next signal may come while this one is handled.
        if state:
            return
        state.append("busy")
        if any(name.startswith("." + path.name) for name in os.listdir(folder)):
            act()
            state.append("done")
        else:
            state.clear()

    previous = signal.signal(signal.SIGALRM, handler)
    signal.siginterrupt(signal.SIGALRM, False)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        write(project, str(path))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    return state == ["busy", "done"]


@pytest.mark.parametrize("writer", WRITERS)
def test_a_file_mounted_over_the_target_while_it_is_written_still_takes_it(pelorin, tmp_path, bind_mount, writer):
    """Mounted once the hidden file exists: by the handler of a fast timer, which runs where
    the module looks for signals (every frame of an export, and before a save's new file takes
    the old one's place)."""
    write, extension, _ = WRITERS[writer]
    host, container = tmp_path / "host", tmp_path / "container"
    host.mkdir()
    container.mkdir()
    source, path = host / ("out" + extension), container / ("out" + extension)
    source.write_bytes(b"an older file")
    path.write_bytes(b"")
    project = small_project(pelorin, seconds=3.0) if writer == "export" else many_clips(pelorin)
    assert write_acting_on_its_hidden_file(write, project, path, lambda: bind_mount(source, path))
    assert source.read_bytes() != b"an older file" and os.path.samefile(source, path)
    assert listing(host) == [source.name]
    assert listing(container) == [path.name]


def many_clips(pelorin, clips=2000):
    """A project whose save takes a while."""
    project = small_project(pelorin)
    track = project.add_track("sticker", "many")
    for i in range(clips):
        track.add(pelorin.Solid("red"), float(i), 1.0)
    return project


def test_ctrl_c_in_a_save_keeps_the_old_file(pelorin, tmp_path):
    """Ctrl-C from another process, again and again, during large saves. The handler runs
    where the module looks for signals and interrupts only while the hidden file exists: at the
    check before the new file takes the old one's place, after which that file is gone. A save
    that no signal reached is done again over the old content."""
    path = tmp_path / "p.json"
    old = b"an older project"
    project = many_clips(pelorin)
    seen = []

    def handler(signum, frame):
        if any(name.startswith(".p.json") for name in os.listdir(tmp_path)):
            seen.append(signum)
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGINT, handler)
    sender = subprocess.Popen(["sh", "-c", f"while kill -INT {os.getpid()}; do sleep 0.002; done"])
    try:
        for _ in range(50):
            path.write_bytes(old)
            try:
                project.save(str(path))
            except KeyboardInterrupt:
                break
    finally:
        sender.kill()
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert seen
    assert path.read_bytes() == old
    assert listing(tmp_path) == ["p.json"]


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("replaced", [False, True], ids=["folder renamed", "folder renamed and replaced"])
def test_a_write_whose_folder_moves_away_leaves_no_temporary_file(pelorin, tmp_path, writer, replaced):
    """The folder is moved away while the hidden file is in it: by the handler of a fast timer,
    which runs where the module looks for signals (every frame of an export, and before a
    save's new file takes the old one's place)."""
    write, extension, _ = WRITERS[writer]
    folder, moved = tmp_path / "out", tmp_path / "moved"
    folder.mkdir()
    path = folder / ("out" + extension)
    path.write_bytes(b"an older file")
    project = small_project(pelorin, seconds=3.0) if writer == "export" else many_clips(pelorin)

    def move_away():
        os.rename(folder, moved)
        if replaced:
            folder.mkdir()

    with pytest.raises(pelorin.PelorinError) as caught:
        write_acting_on_its_hidden_file(write, project, path, move_away)
    assert "No such file or directory" in str(caught.value)
    assert listing(moved) == [path.name]
    assert (moved / path.name).read_bytes() == b"an older file"
    if replaced:
        assert listing(folder) == []


SAVE_TO = """
import sys, pelorin
project = pelorin.Project("small", fps=10, canvas="1:1")
project.add_track("sticker").add(pelorin.Solid("green"), 0.0, 0.5)
project.save(sys.argv[1])
"""


@pytest.mark.parametrize("name", ["/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"])
def test_a_save_to_standard_output_on_a_pipe_writes_the_project(pelorin, name):
    package = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    done = subprocess.run([sys.executable, "-c", SAVE_TO, name], capture_output=True,
                          env={**os.environ, "PYTHONPATH": package})
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["schema"]["version"] == 2


def module_env(pelorin):
    """The environment to run the module in a script of its own, whose standard streams buffer
    as a script's do when nothing in its environment says otherwise."""
    package = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    env = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    return {**env, "PYTHONPATH": package}


WRITE_TO = """
import sys, pelorin
writer, path = sys.argv[1], sys.argv[2]
project = pelorin.Project("small", fps=10, canvas="1:1")
project.add_track("sticker").add(pelorin.Solid("green"), 0.0, 0.5)
getattr(project, writer)(path)
"""


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("existing", [False, True], ids=["new file", "over a file"])
def test_the_folder_is_synced_once_the_new_file_is_in_place(pelorin, tmp_path, writer, existing):
    """Until its folder is synced, a renamed file may come back as the old one after a power
    cut: the sync comes after the rename, before the call returns."""
    folder = tmp_path / "out"
    folder.mkdir()
    target = folder / ("out" + WRITERS[writer][1])
    if existing:
        target.write_bytes(b"an older file")
    log = tmp_path / "trace"
    done = subprocess.run(["strace", "-f", "-qq", "-y", "-o", str(log), "-e", "trace=fsync,rename,renameat,renameat2",
                           sys.executable, "-c", WRITE_TO, writer, str(target)],
                          capture_output=True, text=True, env=module_env(pelorin))
    assert done.returncode == 0, done.stderr
    calls = [line.split(None, 1)[1] for line in log.read_text().splitlines()]
    renamed = [i for i, call in enumerate(calls) if call.startswith("rename") and f'"{target}")' in call]
    assert len(renamed) == 1, calls
    assert calls[renamed[0]].endswith("= 0")
    assert any(call.startswith("fsync(") and f"<{folder}>)" in call and call.endswith("= 0")
               for call in calls[renamed[0] + 1:]), calls


# A script that prints around a save or export to one of its own standard streams.
PRINTED_AROUND = """
import sys, pelorin
writer, path, stream = sys.argv[1], sys.argv[2], getattr(sys, sys.argv[3])
project = pelorin.Project("small", fps=10, canvas="1:1")
project.add_track("sticker").add(pelorin.Solid("green"), 0.0, 0.5)
print("printed before", file=stream)
getattr(project, writer)(path)
print("printed after", file=stream)
"""


def written_between(data, earlier):
    """What the write put between the lines the script printed around it."""
    before, after = earlier + b"printed before\n", b"printed after\n"
    assert data.startswith(before) and data.endswith(after), data[:80] + b"..." + data[-80:]
    return data[len(before):-len(after)]


def check_written(writer, content, tmp_path):
    if writer == "save":
        assert json.loads(content)["schema"]["version"] == 2
        return
    film = tmp_path / "received.mp4"
    film.write_bytes(content)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", str(film)], capture_output=True, text=True)
    assert probe.stdout.strip() == "5", probe.stderr


# The names of a standard stream: an export needs one whose name ends in its container's.
OWN_NAMES = {
    "/dev/stdout": ("save", "/dev/stdout", "stdout"),
    "/dev/fd/1": ("save", "/dev/fd/1", "stdout"),
    "/proc/self/fd/1": ("save", "/proc/self/fd/1", "stdout"),
    "/dev/stderr": ("save", "/dev/stderr", "stderr"),
    "link to /dev/stdout": ("save", "link", "stdout"),
    "export through a .mp4 link": ("export", "link", "stdout"),
}


@pytest.mark.parametrize("redirect", ["wb", "ab"], ids=["truncated", "appended"])
@pytest.mark.parametrize("name", OWN_NAMES)
def test_a_write_to_a_standard_stream_on_a_file_keeps_what_the_script_printed(pelorin, tmp_path, name, redirect):
    """`python3 script.py > out.json`: the content goes into the file the shell opened, at its
    position, between what the script printed before and after; replacing the file would
    leave the shell's descriptor on the old one and lose both."""
    writer, path, stream = OWN_NAMES[name]
    folder = tmp_path / "run"
    folder.mkdir()
    names = ["out"]
    if path == "link":
        names.append("film.mp4" if writer == "export" else "project.json")
        path = str(folder / names[-1])
        os.symlink(f"/dev/{stream}", path)
    out = folder / "out"
    earlier = b"from an earlier run\n" if redirect == "ab" else b""
    out.write_bytes(earlier)
    with open(out, redirect) as target:
        done = subprocess.run([sys.executable, "-c", PRINTED_AROUND, writer, path, stream], env=module_env(pelorin),
                              **{stream: target, "stderr" if stream == "stdout" else "stdout": subprocess.PIPE})
    assert done.returncode == 0, done.stderr or done.stdout
    check_written(writer, written_between(out.read_bytes(), earlier), tmp_path)
    assert listing(folder) == sorted(names)


# The same while the script's `sys.stdout` is a stream of its own (a capture by a library): what
# it printed before waits in the stream on the descriptor, `sys.__stdout__`.
PRINTED_AROUND_CAPTURED = """
import contextlib, io, sys, pelorin
project = pelorin.Project("small", fps=10, canvas="1:1")
project.add_track("sticker").add(pelorin.Solid("green"), 0.0, 0.5)
print("printed before")
with contextlib.redirect_stdout(io.StringIO()):
    project.save("/dev/stdout")
print("printed after")
"""


def test_a_save_to_standard_output_while_sys_stdout_is_replaced_keeps_the_order(pelorin, tmp_path):
    out = tmp_path / "out"
    with open(out, "wb") as target:
        done = subprocess.run([sys.executable, "-c", PRINTED_AROUND_CAPTURED], env=module_env(pelorin), stdout=target,
                              stderr=subprocess.PIPE)
    assert done.returncode == 0, done.stderr
    check_written("save", written_between(out.read_bytes(), b""), tmp_path)


def test_an_export_reaches_a_pipe_through_a_link_named_for_its_container(pelorin, tmp_path):
    link = tmp_path / "film.mp4"
    os.symlink("/dev/stdout", link)
    done = subprocess.run([sys.executable, "-c", PRINTED_AROUND, "export", str(link), "stdout"], capture_output=True,
                          env=module_env(pelorin))
    assert done.returncode == 0, done.stderr
    check_written("export", written_between(done.stdout, b""), tmp_path)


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
