"""Export and save never destroy a file the user has: not the project's own media, not the
previous good output when a new export fails, not the project file on a full disk; and an
export stops on Ctrl-C."""

import errno
import json
import os
import shutil
import signal
import subprocess

import pytest

from media_fixtures import deleted_media_project, media_dir, still_file, video_file  # noqa: F401

ENCODER_REFUSAL = "encode error: failed to start encoder: "


def listing(directory):
    return sorted(os.listdir(directory))


def snapshot(path):
    """What must not change about a file: its bytes and its mode."""
    info = os.stat(path)
    return path.read_bytes(), info.st_mode


@pytest.fixture
def own_media(tmp_path, video_file, still_file):
    """Copies of the shared media in a folder of the test's own, so that a fault that writes
    over them damages nothing another test reads."""
    folder = tmp_path / "media"
    (folder / "x").mkdir(parents=True)
    video = folder / "src.mp4"
    still = folder / "still.png"
    shutil.copyfile(video_file, video)
    shutil.copyfile(still_file, still)
    return folder


# The target of a write, spelled so that it names the media file `src` in `folder`.
SPELLINGS = {
    "own path": lambda folder, src: str(src),
    "another spelling": lambda folder, src: f"{folder}/./x/../{src.name}",
    "hard link": lambda folder, src: (os.link(src, folder / "hard.mp4"), str(folder / "hard.mp4"))[1],
    "symbolic link": lambda folder, src: (os.symlink(src, folder / "link.mp4"), str(folder / "link.mp4"))[1],
}


def project_with(pelorin, media_path, placed):
    project = pelorin.Project("own", fps=10)
    media = project.import_media(str(media_path))
    if placed:
        project.add_track("video").add(media[0.0:0.5], 0.0)
    else:
        project.add_track("sticker").add(pelorin.Solid("red"), 0.0, 0.5)
    return project


@pytest.mark.parametrize("placed", [True, False], ids=["on a track", "only in the pool"])
@pytest.mark.parametrize("spelling", SPELLINGS)
def test_export_refuses_to_write_over_the_projects_media(pelorin, own_media, spelling, placed):
    src = own_media / "src.mp4"
    project = project_with(pelorin, src, placed)
    target = SPELLINGS[spelling](own_media, src)
    before, files = snapshot(src), listing(own_media)
    with pytest.raises(pelorin.RenderError) as caught:
        project.export(target)
    message = str(caught.value)
    assert message.startswith(ENCODER_REFUSAL + target + ": ")
    assert "media file" in message
    assert snapshot(src) == before
    assert listing(own_media) == files
    assert os.path.islink(own_media / "link.mp4") == (spelling == "symbolic link")


@pytest.mark.parametrize("media_name", ["src.mp4", "still.png"])
@pytest.mark.parametrize("spelling", SPELLINGS)
def test_save_refuses_to_write_over_the_projects_media(pelorin, own_media, spelling, media_name):
    src = own_media / media_name
    project = project_with(pelorin, src, placed=media_name == "src.mp4")
    target = SPELLINGS[spelling](own_media, src)
    before, files = snapshot(src), listing(own_media)
    with pytest.raises(pelorin.PelorinError) as caught:
        project.save(target)
    assert type(caught.value) is pelorin.PelorinError
    assert str(caught.value).startswith(target + ": ")
    assert "media file" in str(caught.value)
    assert snapshot(src) == before
    assert listing(own_media) == files


def small_project(pelorin, seconds=0.5):
    project = pelorin.Project("small", fps=10, canvas="1:1")
    project.add_track("sticker").add(pelorin.Solid("green"), 0.0, seconds)
    return project


def test_export_replaces_the_file_and_keeps_its_mode_and_links(pelorin, tmp_path):
    real = tmp_path / "real.mp4"
    real.write_bytes(b"an older export")
    os.chmod(real, 0o640)
    link = tmp_path / "link.mp4"
    os.symlink(real.name, link)
    assert small_project(pelorin).export(str(link)) == 5
    assert os.path.islink(link) and os.readlink(link) == real.name
    assert real.read_bytes()[4:8] == b"ftyp"
    assert os.stat(real).st_mode & 0o777 == 0o640
    assert listing(tmp_path) == ["link.mp4", "real.mp4"]


def longest_name(folder, extension, letter):
    """A file name as long as `folder`'s file system allows, in bytes, ending in `extension`."""
    room = os.pathconf(folder, "PC_NAME_MAX") - len(extension)
    stem = letter * (room // len(letter.encode()))
    return stem + "x" * (room - len(stem.encode())) + extension


@pytest.mark.parametrize("letter", ["a", "é", "木"])
@pytest.mark.parametrize("existing", [None, b"an older file"], ids=["new file", "over a file"])
@pytest.mark.parametrize("write, extension", [
    (lambda project, path: project.export(path), ".mp4"),
    (lambda project, path: project.save(path), ".json"),
], ids=["export", "save"])
def test_names_of_the_longest_length_are_written(pelorin, tmp_path, write, extension, existing, letter):
    target = tmp_path / longest_name(tmp_path, extension, letter)
    if existing is not None:
        target.write_bytes(existing)
    write(small_project(pelorin), str(target))
    assert listing(tmp_path) == [target.name]
    assert target.read_bytes() != existing and target.stat().st_size > 0


@pytest.fixture
def small_fs(tmp_path):
    """A 4 MiB tmpfs, for running out of space; skipped where mounting is not allowed."""
    if shutil.which("mount") is None or os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root and mount(8)")
    mount_point = tmp_path / "small_fs"
    mount_point.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0755", "tmpfs", str(mount_point)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a small tmpfs here: " + mounted.stderr.strip())
    try:
        yield mount_point
    finally:
        subprocess.run(["umount", "-l", str(mount_point)], check=False)


def fill_up(directory):
    """Takes every free byte of the file system that holds `directory`."""
    with open(directory / "filler", "wb", buffering=0) as filler:
        for size in (1 << 20, 1 << 12, 1):
            try:
                while True:
                    filler.write(bytes(size))
            except OSError as error:
                assert error.errno == errno.ENOSPC


@pytest.mark.parametrize("cause", ["media deleted after import", "disk full"])
def test_failed_export_leaves_the_previous_file(pelorin, request, tmp_path, cause):
    if cause == "disk full":
        folder = request.getfixturevalue("small_fs")
        failing = small_project(pelorin, seconds=3600)
    else:
        folder = tmp_path / "out"
        folder.mkdir()
        failing = request.getfixturevalue("deleted_media_project")
    keep = folder / "keep.mp4"
    assert small_project(pelorin).export(str(keep)) == 5
    os.chmod(keep, 0o604)
    if cause == "disk full":
        fill_up(folder)
    before, files = snapshot(keep), listing(folder)
    with pytest.raises(pelorin.RenderError) as caught:
        failing.export(str(keep))
    if cause == "disk full":
        assert "No space left on device" in str(caught.value)
    assert snapshot(keep) == before
    assert listing(folder) == files


@pytest.mark.parametrize("name", ["out.avi", "out", "out.mp4.txt"])
def test_unsupported_extension_writes_nothing(pelorin, tmp_path, name):
    target = tmp_path / name
    target.write_bytes(b"keep me")
    with pytest.raises(pelorin.RenderError) as caught:
        small_project(pelorin).export(str(target))
    assert str(caught.value).startswith(ENCODER_REFUSAL)
    assert target.read_bytes() == b"keep me"
    assert listing(tmp_path) == [name]


def long_project(pelorin, video_file):
    """An hour of 64x48 frames: far longer than any test waits."""
    project = pelorin.Project("long", fps=30)
    project.add_track("video").add(project.import_media(str(video_file)), 0.0)
    project.add_track("sticker").add(pelorin.Solid("blue"), 0.0, 3600.0)
    return project


def runaway_project(pelorin, tmp_path, video_file):
    """A project file whose clip ends near the last tick: its export has no end of its own."""
    path = tmp_path / "runaway.json"
    long_project(pelorin, video_file).save(str(path))
    document = json.loads(path.read_text())
    far = (1 << 62)
    for track in document["timeline"]["tracks"]:
        for _, clip in track[1]["clips"]:
            if "Generated" in clip["content"]:
                clip["timeline"]["start"]["value"] = far
    path.write_text(json.dumps(document))
    project = pelorin.Project.load(str(path))
    path.unlink()
    assert project.duration > 1e9
    return project


class HandlerError(Exception):
    pass


def raise_handler_error(signum, frame):
    raise HandlerError(signum)


@pytest.mark.parametrize("make", [long_project, runaway_project], ids=["long timeline", "runaway file"])
@pytest.mark.parametrize("handler, expected", [
    (signal.default_int_handler, KeyboardInterrupt),
    (raise_handler_error, HandlerError),
], ids=["KeyboardInterrupt", "handler's own exception"])
@pytest.mark.parametrize("existing", [None, b"an older export"], ids=["new file", "over a file"])
def test_a_signal_stops_the_export(pelorin, tmp_path, video_file, make, handler, expected, existing):
    if make is runaway_project:
        project = make(pelorin, tmp_path, video_file)
    else:
        project = make(pelorin, video_file)
    out = tmp_path / "out.mp4"
    if existing is not None:
        out.write_bytes(existing)
    files = listing(tmp_path)
    previous = signal.signal(signal.SIGINT, handler)
    # The export holds the interpreter, so no thread of this process could send the signal in
    # time: a separate process sends it, as a terminal's Ctrl-C would.
    sender = None
    try:
        with pytest.raises(expected):
            sender = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
            project.export(str(out))
    finally:
        if sender is not None:
            sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert listing(tmp_path) == files
    if existing is not None:
        assert out.read_bytes() == existing


def grown(pelorin, project, clips):
    track = project.add_track("sticker", "grown")
    for i in range(clips):
        track.add(pelorin.Solid("red"), float(i), 1.0)
    return project


@pytest.mark.parametrize("hard_link", [False, True], ids=["replaced by rename", "written in place"])
def test_save_on_a_full_disk_keeps_the_old_project(pelorin, small_fs, hard_link):
    path = small_fs / "p.json"
    project = small_project(pelorin)
    project.save(str(path))
    if hard_link:
        # A second name for the file makes the save write in place, so both names keep it.
        os.link(path, small_fs / "second.json")
    grown(pelorin, project, 200)
    fill_up(small_fs)
    before, files = snapshot(path), listing(small_fs)
    with pytest.raises(pelorin.PelorinError) as caught:
        project.save(str(path))
    assert "No space left on device" in str(caught.value)
    assert snapshot(path) == before
    assert listing(small_fs) == files
    assert len(pelorin.Project.load(str(path)).tracks) == 1
    # With room again the in-place save goes through and both names see the new project.
    os.unlink(small_fs / "filler")
    project.save(str(path))
    assert len(pelorin.Project.load(str(path)).tracks) == 2
    if hard_link:
        assert os.path.samefile(path, small_fs / "second.json")


def test_an_in_place_save_over_a_sparse_file_on_a_full_disk_keeps_it(pelorin, small_fs, tmp_path):
    """Overwriting a hole takes new blocks, so a sparse target longer than the new content
    still needs room for it. Here there is room for the hidden file but not for both."""
    project = grown(pelorin, small_project(pelorin), 300)
    probe = tmp_path / "probe.json"
    project.save(str(probe))
    length = probe.stat().st_size
    path = small_fs / "p.json"
    with open(path, "wb") as file:
        file.write(b"an older project")
        file.truncate(4 << 20)
    os.link(path, small_fs / "second.json")  # written in place
    fill_up(small_fs)
    filler = small_fs / "filler"
    os.truncate(filler, filler.stat().st_size - (length + length // 2))
    before, files = snapshot(path), listing(small_fs)
    with pytest.raises(pelorin.PelorinError) as caught:
        project.save(str(path))
    assert "No space left on device" in str(caught.value)
    assert snapshot(path) == before
    assert listing(small_fs) == files


def test_in_place_save_shrinks_the_file(pelorin, tmp_path):
    path = tmp_path / "p.json"
    big = grown(pelorin, small_project(pelorin), 50)
    big.save(str(path))
    os.link(path, tmp_path / "second.json")
    small_project(pelorin).save(str(path))
    assert len(pelorin.Project.load(str(tmp_path / "second.json")).tracks) == 1


def test_a_loaded_value_no_file_holds_is_named_when_saving(pelorin, tmp_path):
    path = tmp_path / "p.json"
    project = pelorin.Project("text")
    project.add_track("text").add(pelorin.Text("hi", size=40), 0.0, 1.0)
    project.save(str(path))
    document = json.loads(path.read_text())
    [[_, track]] = document["timeline"]["tracks"]
    [[clip_id, clip]] = track["clips"]
    clip["content"]["Generated"]["Text"]["style"]["size"] = 1e39  # beyond f32: loads as infinity
    path.write_text(json.dumps(document))
    loaded = pelorin.Project.load(str(path))
    with pytest.raises(pelorin.PelorinError) as caught:
        loaded.save(str(path))
    message = str(caught.value)
    assert message.startswith("cannot write a number that is not finite")
    assert f"clip {clip_id} " in message
    assert message.endswith("style.size")
    assert json.loads(path.read_text()) == document
