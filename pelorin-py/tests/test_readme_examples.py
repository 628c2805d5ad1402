"""The examples users copy still work: every Python block of README.md runs as written, each as a
script of its own in a fresh folder after the few lines the text around it takes for granted,
and does what the text says of it; examples/quickstart.py runs to its export."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap
from dataclasses import dataclass

import pytest

from media_fixtures import ffmpeg, media_dir, video_file  # noqa: F401

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
QUICKSTART = ROOT / "examples" / "quickstart.py"


def python_blocks(text):
    return [m.group(1) for m in re.finditer(r"^```python\n(.*?)^```", text, re.M | re.S)]


@dataclass
class Example:
    """What one README block needs around it: `key` is a line of the block that finds it,
    `setup` runs before it and `check` after it in the same script, `files` are the media the
    folder holds (names of the `media` fixture), `stdout` what the script prints and `made`
    the files it writes."""
    key: str
    setup: str = ""
    check: str = ""
    files: tuple = ()
    stdout: str = ""
    made: tuple = ()


EXAMPLES = [
    # The export runs in a worker process started by "spawn", which imports this script again
    # as a module: the project is made only in the main process.
    Example(
        key='with multiprocessing.get_context("spawn").Pool(1) as pool:',
        setup="""
            import pelorin
            if __name__ == "__main__":
                project = pelorin.Project("readme", fps=10)
                project.add_track("video").add(project.import_media("clip.mp4"), 0.0)
        """,
        files=("clip.mp4",), stdout="10 frames written\n", made=("edit.json", "out.mp4")),
    # Every frame either side of the cut, and the last, is the frame of the unsplit zoom.
    Example(
        key="right = photo.split(2.0)",
        setup="""
            import pelorin
            project = pelorin.Project("readme", fps=30, canvas="16:9")
            track = project.add_track("video")
            photo = track.add(project.import_media("photo.png"), 0.0)
        """,
        check="""
            assert [c.start for c in track] == [0.0, 2.0]
            reference = pelorin.Project("reference", fps=30, canvas="16:9")
            whole = reference.add_track("video").add(reference.import_media("photo.png"), 0.0)
            whole.animate(scale=[(0.0, 1.0), (5.0, 1.5)])
            for frame in (59, 60, 61, 100, 149):
                ours, theirs = project.get_frame(frame / 30), reference.get_frame(frame / 30)
                difference = abs(ours.astype(int) - theirs.astype(int)).max()
                assert difference <= 1, (frame, difference)
        """,
        files=("photo.png",)),
    # Nothing at first, then a bar whose left end stays at x = -0.25 (480 of 1920 pixels).
    Example(
        key="bar.animate(width=[(0.0, 0.01), (3.0, 540)])",
        setup="""
            import pelorin
            project = pelorin.Project("readme", fps=30, canvas="16:9")
            stickers = project.add_track("sticker")
        """,
        check="""
            import numpy

            def extent(t):
                row = project.get_frame(t)[round(0.9 * 1080), :, 0]
                xs = numpy.nonzero(row > 128)[0]
                return (int(xs.min()), int(xs.max()) + 1) if len(xs) else None

            assert extent(0.0) is None
            for t, length in ((1.5, 540 * 45 / 89), (89 / 30, 540)):
                left, right = extent(t)
                assert left == 480 and abs(right - left - length) <= 1, (t, left, right)
        """),
    # The project file it checks; test_media_check_names_moved_files moves its media away.
    Example(
        key="missing = [media.path for media in project.media if not os.path.isfile(media.path)]",
        setup="""
            import pelorin
            project = pelorin.Project("readme", fps=10)
            project.add_track("video").add(project.import_media("clip.mp4"), 0.0)
            project.save("edit.json")
        """,
        files=("clip.mp4",)),
]


def example_for(block):
    found = [e for e in EXAMPLES if e.key in block]
    return found[0] if found else Example(key="")


def block_id(index, block):
    first = next((line for line in block.splitlines() if line.strip() and not line.startswith("import")), "")
    return f"{index}:{first.strip()[:40]}"


BLOCKS = python_blocks(README.read_text(encoding="utf-8"))


@pytest.fixture(scope="module")
def media(media_dir, video_file):  # noqa: F811
    photo = media_dir / "readme_photo.png"
    if not photo.exists():
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1", str(photo))
    return {"clip.mp4": video_file, "photo.png": photo}


def run_script(pelorin, folder, source, *args):
    script = folder / "example.py"
    script.write_text(source, encoding="utf-8")
    env = dict(os.environ)
    package_parent = str(pathlib.Path(pelorin.__file__).resolve().parents[1])
    env["PYTHONPATH"] = os.pathsep.join(p for p in (package_parent, env.get("PYTHONPATH")) if p)
    return subprocess.run([sys.executable, str(script), *args], cwd=folder, env=env,
                          capture_output=True, text=True)


def test_every_example_setup_finds_its_block():
    """A setup whose block was rewritten would leave that block's promises untested."""
    assert BLOCKS
    for example in EXAMPLES:
        assert sum(example.key in block for block in BLOCKS) == 1, example.key


@pytest.mark.parametrize("block", [pytest.param(b, id=block_id(i, b)) for i, b in enumerate(BLOCKS)])
def test_readme_example_runs(pelorin, tmp_path, media, block):
    example = example_for(block)
    for name in example.files:
        shutil.copyfile(media[name], tmp_path / name)
    source = "\n".join([textwrap.dedent(example.setup), block, textwrap.dedent(example.check)])
    result = run_script(pelorin, tmp_path, source)
    assert result.returncode == 0, result.stderr
    assert result.stdout == example.stdout
    for name in example.made:
        assert (tmp_path / name).stat().st_size > 0, name


def test_media_check_names_moved_files(pelorin, tmp_path, media):
    """The check runs on a project whose media are in place, and on the same project file
    once they were moved, which loads all the same: then it stops, naming the file."""
    [block] = [b for b in BLOCKS if EXAMPLES[3].key in b]
    (tmp_path / "media").mkdir()
    clip = tmp_path / "media" / "clip.mp4"
    shutil.copyfile(media["clip.mp4"], clip)
    project = pelorin.Project("readme", fps=10)
    project.add_track("video").add(project.import_media(str(clip)), 0.0)
    project.save(str(tmp_path / "edit.json"))

    result = run_script(pelorin, tmp_path, block)
    assert result.returncode == 0 and result.stderr == "", result.stderr

    clip.rename(tmp_path / "moved.mp4")
    result = run_script(pelorin, tmp_path, block)
    assert result.returncode == 1
    assert result.stderr.strip() == f"media not found: {clip}"


def test_quickstart_exports(pelorin, tmp_path):
    result = run_script(pelorin, tmp_path, QUICKSTART.read_text(encoding="utf-8"), "film.mp4")
    assert result.returncode == 0, result.stderr
    assert "exported 150 frames (5.0s) with sound to film.mp4" in result.stdout
    assert (tmp_path / "film.mp4").stat().st_size > 0
