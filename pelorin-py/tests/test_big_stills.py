"""A still costs what the size it is drawn at needs: a 16384 x 16384 JPEG and a 108-megapixel
photo fitted on a 1080p canvas, then shrunk to 0.01, then exported, stay within a few hundred
megabytes, and each picture matches PIL's decode of the same region; drawn at full size in a crop, the still
is decoded again at full detail.

Each file is drawn in a process of its own, whose peak resident size is read after each frame.
The two files are made once, from a strip that ffmpeg encodes with a restart marker after
every row of blocks: the strip's rows of blocks are repeated down the picture, so that a file
too large for ffmpeg's own frames costs seconds to make, and any full-detail region of it is
found in the strip."""

import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

from media_fixtures import media_dir  # noqa: F401
from tall_jpeg import STRIP_ROWS, make_still

Image = pytest.importorskip("PIL.Image")

# The peak of a process that drew the still fitted on 1080p and then shrunk to 0.01.
FITTED_PEAK_MB = 600
# Rows of a strip away from its edges, where the chroma of the rows around it is the strip's own.
INNER_TOP, INNER_ROWS = 16, 480
CROP_COLUMNS = 1024

CHILD = r"""
import json, sys
import numpy as np
import pelorin

path, out, crop_top = sys.argv[1], sys.argv[2], int(sys.argv[3])

def peak_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024

project = pelorin.Project("photo", canvas="16:9", background="black")
media = project.import_media(path)
clip = project.add_track("video").add(media.subclip(0, 0.1), 0.0)
frames, peaks = {}, {}
frames["fitted"] = project.get_frame(0.05)
peaks["fitted"] = peak_mb()
clip.scale = 0.01
frames["shrunk"] = project.get_frame(0.05)
peaks["shrunk"] = peak_mb()
# An export draws it by the same rule: the project loaded afresh has no still decoded yet.
clip.scale = 1.0
project.save(out + ".json")
pelorin.Project.load(out + ".json").export(out + ".mp4")
peaks["exported"] = peak_mb()
# At its own size: one texel to a canvas pixel, a strip's inner rows kept.
width, height = media.size
clip.scale = 1 / min(1920 / width, 1080 / height)
left = width // 2 - 512
clip.crop(left / width, crop_top / height, 1024 / width, 480 / height)
frames["crop"] = project.get_frame(0.05)
np.savez(out, **frames)
json.dump(peaks, sys.stdout)
"""


STILLS = {"16384x16384": (16384, 16384), "12000x9000": (12000, 9000)}


@pytest.fixture(scope="module")
def drawn(pelorin, media_dir):  # noqa: F811
    """Each still drawn in a process of its own (both at once): its frames and peaks."""
    package = pathlib.Path(pelorin.__file__).resolve().parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(package), os.environ.get("PYTHONPATH", "")]))
    runs = {}
    for name, (width, height) in STILLS.items():
        strip, path = make_still(media_dir, name, width, height)
        # The crop's rows lie inside one repeat of the strip, and on the canvas.
        crop_top = -(-(height // 2 - 540 - INNER_TOP) // STRIP_ROWS) * STRIP_ROWS + INNER_TOP
        out = media_dir / f"{name}-frames.npz"
        child = subprocess.Popen([sys.executable, "-c", CHILD, str(path), str(out), str(crop_top)], env=env,
                                 stdout=subprocess.PIPE, text=True)
        runs[name] = (child, strip, path, out, crop_top)
    results = {}
    for name, (child, strip, path, out, crop_top) in runs.items():
        stdout, _ = child.communicate()
        assert child.returncode == 0, name
        with np.load(out) as frames:
            results[name] = {"peaks": json.loads(stdout), "frames": dict(frames), "strip": strip, "path": path,
                             "crop_top": crop_top, "size": STILLS[name]}
    return results


def fitted_box(size):
    """Where the still lies when fitted on 1920 x 1080: left, top, width, height."""
    width, height = size
    fit = min(1920 / width, 1080 / height)
    w, h = width * fit, height * fit
    return (1920 - w) / 2, (1080 - h) / 2, w, h


def pil_reduced(path, box_size, region=None, size=None):
    """PIL's decode of the file, reduced by the decoder as far as `box_size` allows, then the
    means of its pixels over `region` (fractions of the picture) at `size`."""
    Image.MAX_IMAGE_PIXELS = None
    with Image.open(path) as image:
        image.draft("RGB", box_size)
        image = image.convert("RGB")
        w, h = image.size
        left, top, right, bottom = region or (0, 0, 1, 1)
        return np.asarray(image.resize(size or box_size, Image.BOX, box=(left * w, top * h, right * w, bottom * h)),
                          dtype=np.int16)


@pytest.mark.parametrize("name", STILLS)
def test_a_big_still_costs_the_size_it_is_drawn_at(drawn, name):
    peaks = drawn[name]["peaks"]
    assert peaks["fitted"] <= FITTED_PEAK_MB, peaks
    assert peaks["shrunk"] <= FITTED_PEAK_MB, peaks
    assert peaks["exported"] <= FITTED_PEAK_MB, peaks


@pytest.mark.parametrize("name", STILLS)
def test_a_big_still_fitted_matches_its_decode(drawn, name):
    run = drawn[name]
    left, top, w, h = (round(v) for v in fitted_box(run["size"]))
    shown = run["frames"]["fitted"][top:top + h, left:left + w, :3].astype(np.int16)
    expected = pil_reduced(run["path"], (w, h))
    # Filtered otherwise than PIL's box: about 1.6 apart on average. Moved by a pixel: 3.4, with
    # a hundredth of the values 70 or more apart.
    difference = np.abs(shown - expected)
    assert difference.mean() <= 2.5, difference.mean()
    assert np.percentile(difference, 99) <= 48, np.percentile(difference, 99)
    # Black around it, as the canvas.
    frame = run["frames"]["fitted"]
    assert frame[:, :max(left - 1, 0), :3].max(initial=0) == 0
    assert frame[:, left + w + 1:, :3].max(initial=0) == 0


@pytest.mark.parametrize("name", STILLS)
def test_a_big_still_shrunk_keeps_its_colour_and_size(drawn, name):
    run = drawn[name]
    left, top, w, h = fitted_box(run["size"])
    # Scaled about the canvas's middle to 0.01, a dozen pixels across: the light it adds to the
    # black canvas is its mean colour times the pixels whose middles it covers, however it is
    # filtered.
    w, h = w * 0.01, h * 0.01
    left, top = 960 - w / 2, 540 - h / 2
    covered = [len([i for i in range(int(a) - 1, int(a + b) + 2) if a <= i + 0.5 < a + b]) for a, b in ((left, w), (top, h))]
    x0, y0, x1, y1 = int(left) - 2, int(top) - 2, int(left + w) + 3, int(top + h) + 3
    frame = run["frames"]["shrunk"][:, :, :3].astype(np.float64)
    shown = frame[y0:y1, x0:x1].sum(axis=(0, 1)) / (covered[0] * covered[1])
    expected = pil_reduced(run["path"], (64, 64), size=(1, 1))[0, 0]
    assert np.all(np.abs(shown - expected) <= 3.0), (shown, expected)
    # Nothing drawn past it.
    assert frame.sum() == frame[y0:y1, x0:x1].sum()


@pytest.mark.parametrize("name", STILLS)
def test_a_big_still_drawn_at_full_size_after_shrunk_keeps_every_pixel(drawn, name):
    run = drawn[name]
    width, height = run["size"]
    crop_left = width // 2 - 512
    # The kept part lands where it lies in the uncropped picture, one texel to a pixel.
    x = 960 - width // 2 + crop_left
    y = 540 - height // 2 + run["crop_top"]
    shown = run["frames"]["crop"][y:y + INNER_ROWS, x:x + CROP_COLUMNS, :3].astype(np.int16)
    with Image.open(run["strip"]) as strip:
        full = np.asarray(strip.convert("RGB"), dtype=np.int16)
    expected = full[INNER_TOP:INNER_TOP + INNER_ROWS, crop_left:crop_left + CROP_COLUMNS]
    # The quad's edges land within a texel's hundredth of the pixels' own.
    inner = (slice(2, -2), slice(2, -2))
    difference = np.abs(shown[inner] - expected[inner])
    assert difference.max() <= 2, difference.max()
    assert difference.mean() <= 0.1, difference.mean()
