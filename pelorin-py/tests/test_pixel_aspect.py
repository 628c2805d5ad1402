"""Video stored with non-square samples (HDV, standard-definition widescreen) is sized and drawn
at the shape a player shows it."""

import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

# Stored size, sample shape, and the displayed size ffprobe's display aspect ratio gives
# (16:9 for each; 240 x 16 / 9 = 426.67 is rounded).
SQUEEZED = {
    "hdv": ((144, 108), "4/3", (192, 108)),
    "ntsc": ((360, 240), "32/27", (427, 240)),
    "pal": ((180, 144), "64/45", (256, 144)),
}
# The circle's diameter as a fraction of the picture's height.
DIAMETER = 0.8


@pytest.fixture(scope="module", params=sorted(SQUEEZED))
def squeezed(request, media_dir):  # noqa: F811
    """A round white disc on black, stored squeezed into narrower samples."""
    name = request.param
    (width, height), shape, shown = SQUEEZED[name]
    path = media_dir / f"squeezed-{name}.mp4"
    disc = f"lt(hypot((X-W/2)*{shape}\\,Y-H/2)\\,H*{DIAMETER / 2})"
    ffmpeg("-f", "lavfi", "-i", f"color=c=black:size={width}x{height}:rate=25,format=gray,"
           f"geq=lum='if({disc}\\,235\\,16)',format=yuv420p,setsar={shape}",
           "-frames:v", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p", str(path))
    return path, shown


def disc_extent(frame):
    """Width and height in pixels of the bright disc, across its middle."""
    bright = frame[:, :, 0] > 128
    rows, cols = bright.any(axis=1).nonzero()[0], bright.any(axis=0).nonzero()[0]
    middle_row, middle_col = (rows[0] + rows[-1]) // 2, (cols[0] + cols[-1]) // 2
    return int(bright[middle_row].sum()), int(bright[:, middle_col].sum())


@pytest.mark.parametrize("canvas", ["auto", "16:9"])
def test_squeezed_samples_are_shown_at_their_displayed_shape(pelorin, squeezed, canvas):
    path, (shown_w, shown_h) = squeezed
    project = pelorin.Project("squeezed", fps=25, canvas=canvas)
    media = project.import_media(str(path))
    assert media.size == (shown_w, shown_h)
    project.add_track("video").add(media, 0.0)

    frame = project.get_frame(0.0)
    canvas_h, canvas_w = frame.shape[:2]
    if canvas == "auto":
        # The canvas keeps to even sizes, rounding down.
        assert (canvas_w, canvas_h) == (shown_w - shown_w % 2, shown_h)
    width, height = disc_extent(frame)
    # Fitted into the canvas, the disc spans its height's fraction and is as wide as it is high.
    assert height == pytest.approx(DIAMETER * canvas_h, rel=0.05)
    assert width == pytest.approx(height, abs=max(2, 0.01 * height))


def test_project_files_keep_the_size_they_state(pelorin, squeezed, tmp_path):
    path, shown = squeezed
    project = pelorin.Project("squeezed", fps=25)
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    saved = tmp_path / "squeezed.json"
    project.save(str(saved))
    assert pelorin.Project.load(str(saved)).media[0].size == shown

    # Loading takes the size a file states (as files written before say the stored one), without
    # measuring the media again.
    stored = saved.read_text().replace(f'"width": {shown[0]},', '"width": 100,')
    saved.write_text(stored)
    loaded = pelorin.Project.load(str(saved))
    assert loaded.media[0].size == (100, shown[1])
    assert loaded.get_frame(0.0).shape[:2] == (shown[1], 100)


def test_squeezed_samples_export_at_their_displayed_shape(pelorin, squeezed, tmp_path):
    path, (shown_w, shown_h) = squeezed
    project = pelorin.Project("squeezed", fps=25)
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    out = tmp_path / "out.mp4"
    assert project.export(str(out)) == 3
    width, height = shown_w - shown_w % 2, shown_h
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    picture = np.frombuffer(raw, np.uint8).reshape(height, width, 3)
    disc_w, disc_h = disc_extent(picture)
    assert disc_w == pytest.approx(disc_h, abs=2)
