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


# Crop tables: a still, a video and a video stored turned, each drawn uncropped and cropped;
# the cropped frame must be the uncropped one inside the kept region and background outside.
CANVAS_W, CANVAS_H = 320, 180
BACKGROUND = (0, 0, 255)


@pytest.fixture(scope="module")
def pictures(media_dir):  # noqa: F811
    """The media of the crop table, each a busy picture whose mirror images differ."""
    sizer = media_dir / "crop-sizer.mp4"
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={CANVAS_W}x{CANVAS_H}:rate=25", "-frames:v", "3",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", str(sizer))
    still = media_dir / "crop-still.png"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90", "-frames:v", "1", str(still))
    turned_coded = media_dir / "crop-turned-coded.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=90x160:rate=25", "-frames:v", "3",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", str(turned_coded))
    turned = media_dir / "crop-turned.mp4"
    ffmpeg("-i", str(turned_coded), "-c", "copy", "-metadata:s:v:0", "rotate=90", str(turned))
    # Each turn a video is stored in takes the crop through its own mapping.
    upside_down_coded = media_dir / "crop-upside-down-coded.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-frames:v", "3",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", str(upside_down_coded))
    upside_down = media_dir / "crop-upside-down.mp4"
    ffmpeg("-i", str(upside_down_coded), "-c", "copy", "-metadata:s:v:0", "rotate=180", str(upside_down))
    turned_back = media_dir / "crop-turned-back.mp4"
    ffmpeg("-i", str(turned_coded), "-c", "copy", "-metadata:s:v:0", "rotate=270", str(turned_back))
    return {"still": still, "video": sizer, "turned video": turned, "upside-down video": upside_down,
            "turned-back video": turned_back, "sizer": sizer}


def frame_of(pelorin, pictures, kind, transform, crop=None, flips=(False, False)):
    """The canvas at 0.04 s: a disabled track sizes it to CANVAS_W x CANVAS_H, the clip of `kind`
    is on top with its transform and crop."""
    project = pelorin.Project("crop table", fps=25, canvas="auto", background=BACKGROUND)
    project.add_track("video").add(project.import_media(str(pictures["sizer"])), 0.0)
    project.tracks[0].enabled = False
    clip = project.add_track("video").add(project.import_media(str(pictures[kind])), 0.0, 0.12)
    for name, value in transform.items():
        setattr(clip, name, value)
    if crop is not None:
        clip.crop(*crop, flip_h=flips[0], flip_v=flips[1])
    frame = project.get_frame(0.04)
    assert frame.shape == (CANVAS_H, CANVAS_W, 4)
    return frame


# Transforms: none (the picture fills the canvas); a quarter-size box off centre, anchored at
# its top left; a box turned by 90 degrees about its middle.
TRANSFORMS = {
    "fitted": ({}, (0.0, 0.0, CANVAS_W, CANVAS_H), 0.0),
    "moved, anchored, scaled": ({"scale": 0.5, "anchor": (0.0, 0.0), "position": (0.0, 0.0)},
                                (160.0, 90.0, 160.0, 90.0), 0.0),
    "turned": ({"rotation": 90.0}, (0.0, 0.0, CANVAS_W, CANVAS_H), 90.0),
}
# Kept regions whose edges fall on whole pixels of each box.
CROPS = [
    ((0.25, 0.0, 0.5, 1.0), (False, False)),
    ((0.0, 0.0, 0.5, 0.4), (False, False)),
    ((0.5, 0.6, 0.5, 0.4), (False, False)),
    ((0.25, 0.2, 0.5, 0.6), (True, False)),
    ((0.25, 0.2, 0.5, 0.6), (False, True)),
    ((0.0, 0.6, 0.75, 0.4), (True, True)),
]
# How far the cropped picture may stray from the uncropped one: the same samples filtered at
# the same places, bar single-precision rounding of the smaller quad's coordinates (none
# shows in these cases).
TOLERANCE = 1


def box_coordinates(box, turn):
    """Each canvas pixel centre's place in the layer's box, as fractions (0 to 1) across it."""
    bx, by, bw, bh = box
    ys, xs = np.mgrid[0:CANVAS_H, 0:CANVAS_W] + 0.5
    cx, cy = bx + bw / 2, by + bh / 2
    r = math.radians(turn)
    dx, dy = xs - cx, ys - cy
    # The inverse of a clockwise turn on screen.
    lx, ly = dx * math.cos(r) + dy * math.sin(r), -dx * math.sin(r) + dy * math.cos(r)
    return lx / bw + 0.5, ly / bh + 0.5


def check_crop(uncropped, cropped, box, turn, crop, flips):
    x, y, w, h = crop
    u, v = box_coordinates(box, turn)
    bw, bh = box[2], box[3]
    # Half a pixel's margin from the region's edges: a pixel centre on an edge goes either way.
    mu, mv = 0.5 / bw, 0.5 / bh
    inside = (u > x + mu) & (u < x + w - mu) & (v > y + mv) & (v < y + h - mv)
    outside = (u < x - mu) | (u > x + w + mu) | (v < y - mv) | (v > y + h + mv)
    assert inside.sum() > 100 and outside.sum() > 100
    background = np.array([*BACKGROUND, 255], np.uint8)
    assert (cropped[outside] == background).all(), "drawn outside the kept region"
    expected = uncropped
    if flips != (False, False):
        assert turn == 0.0
        rows, cols = np.mgrid[0:CANVAS_H, 0:CANVAS_W]
        left, top = box[0] + x * bw, box[1] + y * bh
        right, bottom = left + w * bw, top + h * bh
        if flips[0]:
            cols = np.clip(np.rint(left + right - 1 - cols).astype(int), 0, CANVAS_W - 1)
        if flips[1]:
            rows = np.clip(np.rint(top + bottom - 1 - rows).astype(int), 0, CANVAS_H - 1)
        expected = uncropped[rows, cols]
    difference = np.abs(cropped.astype(int) - expected.astype(int))[inside]
    assert difference.max() <= TOLERANCE, difference.max()


@pytest.mark.parametrize("kind", ["still", "video", "turned video", "upside-down video", "turned-back video"])
@pytest.mark.parametrize("transform", sorted(TRANSFORMS))
def test_a_crop_keeps_the_kept_part_where_it_is(pelorin, pictures, kind, transform):
    values, box, turn = TRANSFORMS[transform]
    uncropped = frame_of(pelorin, pictures, kind, values)
    for crop, flips in CROPS:
        if turn and flips != (False, False):
            continue
        cropped = frame_of(pelorin, pictures, kind, values, crop, flips)
        check_crop(uncropped, cropped, box, turn, crop, flips)


@pytest.mark.parametrize("crop", [(0.0, 0.0, 0.5, 1.0), (0.5, 0.0, 0.5, 1.0), (0.0, 0.0, 0.5, 0.5)])
def test_a_cropped_text_keeps_its_letters_where_they_are(pelorin, crop):
    """The text's box is centred on the canvas: a crop to half of it ends at the middle."""
    def frame(cropped):
        project = pelorin.Project("text crop", canvas="1:1", background=BACKGROUND)
        clip = project.add_track("text").add(pelorin.Text("Spring", size=300, color="white"), 0.0, 1.0)
        if cropped:
            clip.crop(*crop)
        return project.get_frame(0.0)

    uncropped, cropped = frame(False), frame(True)
    middle = uncropped.shape[1] // 2
    rows, cols = np.mgrid[0:uncropped.shape[0], 0:uncropped.shape[1]]
    left = cols < middle - 1 if crop[0] == 0.0 else cols > middle
    kept = left & (rows < middle - 1) if crop[3] < 1.0 else left
    gone = ~left & ((cols < middle - 1) | (cols > middle))
    if crop[3] < 1.0:
        gone |= rows > middle
    background = np.array([*BACKGROUND, 255], np.uint8)
    assert not (uncropped[gone] == background).all() and not (uncropped[kept] == background).all()
    assert (cropped[gone] == background).all()
    assert np.abs(cropped[kept].astype(int) - uncropped[kept].astype(int)).max() <= TOLERANCE
