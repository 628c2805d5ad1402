"""What a crop shows: the samples a stream's header crops away never reach the picture, and a
clip's crop keeps the kept part of its picture where it is, at its shape."""

import math
import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

GREY = (128, 128, 128)
# Coded size of the stream-cropped fixtures; the header crops 8 columns or 8 rows away.
CODED_W, CODED_H = 576, 320
STREAM_CROPS = {
    "right": ("drawbox=x=568:y=0:w=8:h=320:color=magenta:t=fill", "crop_right=8", (568, 320)),
    "bottom": ("drawbox=x=0:y=312:w=576:h=8:color=magenta:t=fill", "crop_bottom=8", (576, 312)),
}


@pytest.fixture(scope="module", params=sorted(STREAM_CROPS))
def stream_cropped(request, media_dir):  # noqa: F811
    """Grey, with magenta in the part the H.264 header crops away."""
    name = request.param
    box, crop, shown = STREAM_CROPS[name]
    path = media_dir / f"stream-cropped-{name}.mp4"
    ffmpeg("-f", "lavfi", "-i", f"color=c=gray:size={CODED_W}x{CODED_H}:rate=25,format=yuv420p,{box}",
           "-frames:v", "3", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p",
           "-bsf:v", f"h264_metadata={crop}",
           str(path))
    return path, shown


def decoded(path, width, height):
    """The pictures of a file as ffmpeg decodes them, RGB."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3)


def farthest_from_grey(picture):
    return int(np.abs(picture[..., :3].astype(int) - GREY).max())


# "auto" shows the stream at its own size, "16:9" scaled up by filtering; "1:1" scaled down.
@pytest.mark.parametrize("canvas", ["auto", "16:9", "1:1"])
def test_samples_a_stream_crops_away_never_show(pelorin, stream_cropped, canvas, tmp_path):
    path, (shown_w, shown_h) = stream_cropped
    assert farthest_from_grey(decoded(path, shown_w, shown_h)) <= 2  # ffmpeg's picture
    project = pelorin.Project("stream crop", fps=25, canvas=canvas)
    media = project.import_media(str(path))
    assert media.size == (shown_w, shown_h)
    project.add_track("video").add(media, 0.0)
    frame = project.get_frame(0.0)
    height, width = frame.shape[:2]
    # The layer's own pixels: the canvas around a fitted picture is background.
    fit = min(width / shown_w, height / shown_h)
    w, h = int(shown_w * fit), int(shown_h * fit)
    x0, y0 = (width - w) // 2, (height - h) // 2
    picture = frame[y0 + 1:y0 + h - 1, x0 + 1:x0 + w - 1]
    assert farthest_from_grey(picture) <= 2, (np.unravel_index(
        np.abs(picture[..., :3].astype(int) - GREY).max(axis=2).argmax(), picture.shape[:2]))

    out = tmp_path / "out.mp4"
    assert project.export(str(out)) == 3
    exported = decoded(out, width, height)[:, y0 + 1:y0 + h - 1, x0 + 1:x0 + w - 1]
    assert farthest_from_grey(exported) <= 6  # the export is lossy near the black bars
