"""Pictures drawn smaller than their size are filtered over the source pixels they cover.
Stripes one pixel wide, which single samples turn into full-contrast bands that shimmer as a
zoom moves, show the grey that an area filter gives them (ffmpeg's is the reference), for a
photo fitted on the canvas and zoomed, and for video drawn at a reduced scale."""

import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

WIDTH, HEIGHT = 1920, 1080


def stripes_filter(width, height):
    """lavfi source of white columns one pixel wide between black ones."""
    return f"color=c=black:size={width}x{height},format=gray,geq=lum='255*mod(X\\,2)'"


@pytest.fixture(scope="module")
def striped_photo(media_dir):  # noqa: F811
    """A 4000x3000 PNG, as large as a phone's photo, of one-pixel stripes."""
    path = media_dir / "stripes_4000x3000.png"
    ffmpeg("-f", "lavfi", "-i", stripes_filter(4000, 3000), "-frames:v", "1", str(path))
    return path


@pytest.fixture(scope="module")
def striped_video(media_dir):  # noqa: F811
    """Half a second of 1080p video of one-pixel stripes, coded without loss."""
    path = media_dir / "stripes_1080p.mp4"
    ffmpeg("-f", "lavfi", "-i", stripes_filter(WIDTH, HEIGHT) + ",format=yuv420p", "-r", "10", "-t", "0.5",
           "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", str(path))
    return path


def area_scaled(path, width, height):
    """The first picture of `path` as ffmpeg's area filter shrinks it to width x height, grey."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-frames:v", "1",
                          "-vf", f"scale={width}:{height}:flags=area,format=gray", "-f", "rawvideo", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(out, np.uint8).reshape(height, width).astype(float)


def centre(picture, side=300):
    """The square of `side` pixels at the centre of a picture (its green channel for RGBA)."""
    h, w = picture.shape[:2]
    square = picture[(h - side) // 2:(h + side) // 2, (w - side) // 2:(w + side) // 2]
    return (square[..., 1] if square.ndim == 3 else square).astype(float)


def test_photo_fitted_on_the_canvas_is_grey_not_stripes(pelorin, striped_photo):
    project = pelorin.Project("photo", canvas="16:9", background="black")
    project.add_track("video").add(project.import_media(str(striped_photo)).subclip(0, 1), 0.0)
    shown = centre(project.get_frame(0.0))
    reference = centre(area_scaled(striped_photo, 1440, 1080))
    assert shown.std() < 3.0, shown.std()
    assert abs(shown.mean() - reference.mean()) < 3.0, (shown.mean(), reference.mean())


def test_photo_zoomed_stays_grey_at_every_scale(pelorin, striped_photo):
    project = pelorin.Project("zoom", canvas="16:9", background="black")
    clip = project.add_track("video").add(project.import_media(str(striped_photo)).subclip(0, 2), 0.0)
    clip.animate(scale=[(0.0, 1.0), (2.0, 1.35)], easing=(0.0, 0.0, 1.0, 1.0))
    means = []
    for t in (0.0, 0.45, 0.9, 1.35, 1.9):
        shown = centre(project.get_frame(t))
        assert shown.std() < 3.0, (t, shown.std())
        means.append(shown.mean())
    # Stripes that shimmer change the picture's brightness from frame to frame.
    assert max(means) - min(means) < 3.0, means


@pytest.mark.parametrize("scale", [0.7, 0.4])
def test_video_drawn_smaller_keeps_no_more_contrast_than_an_area_filter(pelorin, striped_video, scale):
    project = pelorin.Project("video", canvas="16:9", background="black")
    clip = project.add_track("video").add(project.import_media(str(striped_video)), 0.0)
    clip.scale = scale
    shown = centre(project.get_frame(0.0))
    reference = centre(area_scaled(striped_video, round(WIDTH * scale), round(HEIGHT * scale)))
    assert shown.std() < reference.std() + 4.0, (shown.std(), reference.std())
    assert abs(shown.mean() - reference.mean()) < 4.0, (shown.mean(), reference.mean())
