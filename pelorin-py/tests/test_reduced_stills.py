"""Stills drawn small are decoded small, and the smaller picture keeps the geometry of the whole:
each point of the still lands where it belongs, however the reduction's last blocks overhang
the picture's edge. How much memory a decode may take is a bound on what the smaller decode
holds, so large pictures draw wherever they are shown small."""

import struct

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401
from test_still_orientation import with_orientation

CANVAS_W, CANVAS_H = 1920, 1080
SPACING = 50


def grid(width, height, band):
    """lavfi source of white bands `band` pixels wide every 50 pixels across and down, their
    middles 25 + 50k (+ half a pixel for an odd band) on black."""
    lo, hi = SPACING // 2 - band // 2, SPACING // 2 - band // 2 + band
    on = "gte(mod({v}\\,50)\\,{lo})*lt(mod({v}\\,50)\\,{hi})"
    lum = f"255*max({on.format(v='X', lo=lo, hi=hi)}\\,{on.format(v='Y', lo=lo, hi=hi)})"
    return f"color=c=black:size={width}x{height},format=gray,geq=lum='{lum}'"


def band_middles(side, band):
    """The middles of the bands along a side of the still as stored, in its pixels."""
    start = SPACING // 2 - band // 2
    return np.arange(start, side - band + 1, SPACING) + band / 2


@pytest.fixture(scope="module")
def grids(media_dir):  # noqa: F811
    """A PNG reduced in blocks of 9 and a JPEG decoded at one eighth when drawn at an eighth
    or a ninth of their size: neither side a whole number of blocks. The bands are as wide as
    the blocks, so that the block means keep each band's middle where it is and any shift seen
    is the mapping's."""
    png = media_dir / "grid-1000x1000.png"
    ffmpeg("-f", "lavfi", "-i", grid(1000, 1000, 9), "-frames:v", "1", str(png))
    jpeg = media_dir / "grid-1004x804.jpg"
    ffmpeg("-f", "lavfi", "-i", grid(1004, 804, 8) + ",format=yuvj444p", "-frames:v", "1", "-q:v", "1", str(jpeg))
    return {"png": (png, (1000, 1000), 9), "jpeg": (jpeg, (1004, 804), 8)}


def found_middles(profile, expected, spacing):
    """Each band's middle in a profile of the frame, by intensity-weighted centroid over the
    pixels within half a spacing of where it is expected; pixel i's middle is i + 0.5."""
    found = []
    for e in expected:
        lo, hi = int(np.floor(e - spacing / 2)), int(np.ceil(e + spacing / 2))
        v = profile[lo:hi] - profile[lo:hi].min()
        found.append(((np.arange(lo, hi) + 0.5) * v).sum() / v.sum())
    return np.array(found)


# (fixture, drawn at (a fraction of the still's size), Exif orientation, crop and flips)
GEOMETRY = {
    "png in blocks of 9": ("png", 112 / 1000, 1, None),
    "jpeg at one eighth": ("jpeg", 1 / 8, 1, None),
    "jpeg at one eighth, mirrored by its Exif data": ("jpeg", 1 / 8, 2, None),
    "jpeg at one eighth, turned by its Exif data": ("jpeg", 1 / 8, 6, None),
    "png in blocks of 9, its right half kept": ("png", 112 / 1000, 1, (0.5, 0.0, 0.5, 1.0, False, False)),
    "png in blocks of 9, flipped": ("png", 112 / 1000, 1, (0.0, 0.0, 1.0, 1.0, True, True)),
}


@pytest.mark.parametrize("case", sorted(GEOMETRY))
def test_a_reduced_still_lands_where_the_whole_one_does(pelorin, grids, tmp_path, case):
    name, k, orientation, crop = GEOMETRY[case]
    path, (stored_w, stored_h), band = grids[name]
    if orientation != 1:
        turned = tmp_path / "oriented.jpg"
        turned.write_bytes(with_orientation(path.read_bytes(), orientation, False))
        path = turned
    project = pelorin.Project("geometry", canvas="16:9", background="black")
    media = project.import_media(str(path))
    width, height = media.size
    clip = project.add_track("video").add(media.subclip(0, 1), 0.0)
    clip.scale = k / min(CANVAS_W / width, CANVAS_H / height)
    if crop is not None:
        clip.crop(*crop)
    frame = project.get_frame(0.0)[..., 1].astype(float)
    left, top = CANVAS_W / 2 - width * k / 2, CANVAS_H / 2 - height * k / 2
    # Where the stored bands are shown: a quarter turn makes columns rows; a mirror, by Exif
    # data or by a flip, counts them from the other side.
    across, down = band_middles(stored_w, band), band_middles(stored_h, band)
    if orientation == 6:
        across, down = stored_h - band_middles(stored_h, band), band_middles(stored_w, band)
    if orientation == 2:
        across = stored_w - across
    if crop is not None and crop[4]:
        across = width - across
    if crop is not None and crop[5]:
        down = height - down
    if crop is not None:
        across = across[(across > width * crop[0] + SPACING) & (across < width * (crop[0] + crop[2]) - SPACING)]
    rows = slice(int(top) + 2, int(top + height * k) - 2)
    cols = slice(int(left) + 2, int(left + width * k) - 2)
    for axis, middles, side, start, profile in (("across", across, width, left, frame[rows].mean(axis=0)),
                                                 ("down", down, height, top, frame[:, cols].mean(axis=1))):
        expected = start + middles * k
        error = found_middles(profile, expected, SPACING * k) - expected
        slope, offset = np.polyfit(expected - start, error, 1)
        drift = slope * side * k  # from one edge of the drawn still to the other
        assert abs(drift) < 0.2, (axis, drift, error)
        assert np.abs(error).max() < 0.25, (axis, offset, error)


def progressive_jpeg(folder, width, height):
    """A progressive JPEG whose frame header claims width x height: the decode is refused
    before any of its scans is read."""
    from PIL import Image
    small = folder / "small-progressive.jpg"
    Image.new("RGB", (16, 16), (40, 90, 200)).save(small, progressive=True)
    data = bytearray(small.read_bytes())
    sof = data.index(b"\xff\xc2")
    data[sof + 5:sof + 9] = struct.pack(">HH", height, width)
    path = folder / f"progressive-{width}x{height}.jpg"
    path.write_bytes(bytes(data))
    return path


# (picture, its size and format, the scale drawn at on a 1080p canvas, the colour drawn or the
# refusal every frame gives)
LARGE = {
    "8K wallpaper fitted": ((7680, 4320), "rgb24", 1.0, (20, 140, 230)),
    "24 MP photo fitted": ((6000, 4000), "rgb24", 1.0, (20, 140, 230)),
    "RGBA texture at 0.05": ((4096, 4096), "rgba", 0.05, (20, 140, 230)),
    "RGBA texture drawn larger than itself": ((4096, 4096), "rgba", 4.0,
                                              "image needs more than 64 MiB to decode at 4096 x 4096"),
    "progressive JPEG beyond the decoder's working memory": ((16000, 16000), "progressive", 0.01,
                                                             "image needs more than 512 MiB to decode at 16000 x 16000"),
}


@pytest.mark.parametrize("case", sorted(LARGE))
def test_large_pictures_draw_where_shown_small(pelorin, media_dir, case):  # noqa: F811
    (width, height), layout, scale, outcome = LARGE[case]
    if layout == "progressive":
        path = progressive_jpeg(media_dir, width, height)
    else:
        path = media_dir / f"flat-{width}x{height}-{layout}.png"
        if not path.exists():
            ffmpeg("-f", "lavfi", "-i", f"color=c=#148ce6:size={width}x{height},format={layout}", "-frames:v", "1",
                   str(path))
    project = pelorin.Project("large", canvas="16:9", background="black")
    media = project.import_media(str(path))
    assert media.size == (width, height)
    clip = project.add_track("video").add(media.subclip(0, 1), 0.0)
    clip.scale = scale
    if isinstance(outcome, str):
        for t in (0.0, 0.5):
            with pytest.raises(pelorin.RenderError, match=outcome):
                project.get_frame(t)
        return
    frame = project.get_frame(0.0)
    assert np.abs(frame[CANVAS_H // 2, CANVAS_W // 2, :3].astype(int) - outcome).max() <= 2, frame[CANVAS_H // 2, CANVAS_W // 2]
