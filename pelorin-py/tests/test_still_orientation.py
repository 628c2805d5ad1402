"""JPEG stills are imported and drawn in the orientation their Exif data asks for."""

import struct

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)

# For each orientation value, the stored quadrant shown at the top left, top right, bottom
# left and bottom right; 5 to 8 also swap width and height.
SHOWN = {
    1: (RED, GREEN, BLUE, WHITE),
    2: (GREEN, RED, WHITE, BLUE),
    3: (WHITE, BLUE, GREEN, RED),
    4: (BLUE, WHITE, RED, GREEN),
    5: (RED, BLUE, GREEN, WHITE),
    6: (BLUE, RED, WHITE, GREEN),
    7: (WHITE, GREEN, BLUE, RED),
    8: (GREEN, WHITE, RED, BLUE),
}


@pytest.fixture(scope="module")
def quadrants(media_dir):  # noqa: F811
    """A 64x32 JPEG: red, green, blue and white quadrants, as ffmpeg writes it."""
    path = media_dir / "quadrants.jpg"
    colour = [("-f", "lavfi", "-i", f"color=c={c}:size=32x16") for c in ("red", "lime", "blue", "white")]
    ffmpeg(*[a for group in colour for a in group],
           "-filter_complex", "[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack",
           "-frames:v", "1", "-q:v", "1", str(path))
    return path.read_bytes()


def with_orientation(jpeg, value, big_endian):
    """The JPEG with an Exif segment holding the orientation tag right after its start."""
    order = ">" if big_endian else "<"
    tiff = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "H", 1) + struct.pack(order + "HHIHH", 0x0112, 3, 1, value, 0)
    tiff += struct.pack(order + "I", 0)
    payload = b"Exif\0\0" + tiff
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + jpeg[2:]


@pytest.mark.parametrize("value", range(1, 9))
@pytest.mark.parametrize("big_endian", [False, True])
def test_still_follows_its_exif_orientation(pelorin, tmp_path, quadrants, value, big_endian):
    path = tmp_path / f"oriented-{value}.jpg"
    path.write_bytes(with_orientation(quadrants, value, big_endian))
    project = pelorin.Project("photo", canvas="1:1", background="black")
    media = project.import_media(str(path))
    width, height = (32, 64) if value >= 5 else (64, 32)
    assert media.size == (width, height)
    project.add_track("video").add(media.subclip(0, 1), 0.0)
    frame = project.get_frame(0.5)
    # The still is fitted into the 1080x1080 canvas; sample the middle of each quadrant.
    fit = 1080 / max(width, height)
    w, h = width * fit, height * fit
    left, top = (1080 - w) / 2, (1080 - h) / 2
    points = [(left + w / 4, top + h / 4), (left + 3 * w / 4, top + h / 4),
              (left + w / 4, top + 3 * h / 4), (left + 3 * w / 4, top + 3 * h / 4)]
    for (x, y), expected in zip(points, SHOWN[value]):
        got = frame[int(y), int(x), :3].astype(int)
        assert np.all(np.abs(got - np.array(expected)) <= 40), (value, x, y, got, expected)
