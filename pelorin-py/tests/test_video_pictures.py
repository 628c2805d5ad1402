"""Which picture a video clip shows: the right frame in every container, the right colours
whether or not the file states its colour description."""

import random
import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

FRAMES = 40
BLOCK = 16
WIDTH, HEIGHT = 8 * BLOCK, 32


def numbered_video(path, rate, codec):
    """FRAMES frames, frame n showing n in binary as eight blocks, least significant on the left."""
    source = (f"color=c=black:size={WIDTH}x{HEIGHT}:rate={rate},format=gray,"
              f"geq=lum='if(bitand(N\\,pow(2\\,floor(X/{BLOCK})))\\,235\\,16)',format=yuv420p")
    ffmpeg("-f", "lavfi", "-i", source, "-frames:v", str(FRAMES), *codec, str(path))
    return path


def frame_number(picture):
    """The number painted on a picture (rows, columns, at least one channel)."""
    row = picture[HEIGHT // 2, :, 0].astype(int)
    return sum(1 << bit for bit in range(8) if row[bit * BLOCK + BLOCK // 2] > 128)


H264 = ["-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p"]
VP9 = ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "12", "-pix_fmt", "yuv420p"]

NUMBERED = [
    # Matroska stamps in whole milliseconds, so the rate decides how far each stamp lies from
    # its frame: each rate once, with reordered (H.264) and in-order (VP9) pictures.
    ("mkv", "h264", 24),
    ("mkv", "h264", 60),
    ("mkv", "vp9", 30),
    ("webm", "vp9", 25),
    # MP4 stamps exactly at any rate; AVI keeps only the decode order of the reordered H.264
    # pictures, a frame a tick at any rate.
    ("mp4", "h264", 30),
    ("avi", "h264", 24),
]


@pytest.mark.parametrize("container, codec_name, fps", NUMBERED)
def test_every_frame_shows_in_any_order_and_exports(pelorin, media_dir, tmp_path,  # noqa: F811
                                                    container, codec_name, fps):
    codec = H264 if codec_name == "h264" else VP9
    path = numbered_video(media_dir / f"numbered-{codec_name}-{fps}.{container}", fps, codec)
    project = pelorin.Project("numbers", fps=fps)
    media = project.import_media(str(path))
    assert round(media.duration * fps) == FRAMES
    project.add_track("video").add(media, 0.0)

    forwards = list(range(FRAMES))
    shuffled = forwards[:]
    random.Random(fps).shuffle(shuffled)
    for name, order in [("forwards", forwards), ("backwards", forwards[::-1]), ("random", shuffled),
                        ("every third", forwards[::3])]:
        shown = [frame_number(project.get_frame(n / fps)) for n in order]
        assert shown == order, name

    # A slice from frame 7 to frame 31, exported, holds exactly those frames.
    first, end = 7, 31
    sliced = pelorin.Project("slice", fps=fps)
    sliced.add_track("video").add(sliced.import_media(str(path))[first / fps:end / fps], 0.0)
    out = tmp_path / "slice.mp4"
    assert sliced.export(str(out)) == end - first
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         capture_output=True, check=True).stdout
    pictures = np.frombuffer(raw, np.uint8).reshape(-1, HEIGHT, WIDTH, 1)
    assert [frame_number(p) for p in pictures] == list(range(first, end))


# The RGB colour every fixture shows.
COLOUR = (48, 192, 80)
# Luma weights (kr, kb) of the two matrices.
MATRICES = {"bt601": (0.299, 0.114), "bt709": (0.2126, 0.0722)}


def studio_yuv(rgb, matrix):
    kr, kb = MATRICES[matrix]
    r, g, b = (c / 255 for c in rgb)
    y = kr * r + (1 - kr - kb) * g + kb * b
    cb = (b - y) / (2 * (1 - kb))
    cr = (r - y) / (2 * (1 - kr))
    return round(16 + 219 * y), round(128 + 224 * cb), round(128 + 224 * cr)


def flat_video(path, width, height, matrix, tags):
    """Two frames of COLOUR written with `matrix`, stating the colour tags `tags` (or none)."""
    y, u, v = studio_yuv(COLOUR, matrix)
    frame = (bytes([y]) * (width * height) + bytes([u]) * (width * height // 4) +
             bytes([v]) * (width * height // 4))
    tag_args = ["-colorspace", tags, "-color_primaries", tags, "-color_trc", tags] if tags else []
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                    "-s", f"{width}x{height}", "-r", "25", "-i", "-", "-c:v", "libx264", "-qp", "0",
                    "-pix_fmt", "yuv420p", *tag_args, str(path)],
                   input=frame * 2, check=True)
    return path


@pytest.mark.parametrize("width, height, matrix, tags", [
    (320, 240, "bt601", None),        # untagged standard definition: BT.601
    (720, 576, "bt601", None),
    (1280, 720, "bt709", None),       # untagged HD: BT.709
    (320, 240, "bt709", "bt709"),     # tagged streams as tagged, whatever their size
    (1280, 720, "bt601", "smpte170m"),
])
def test_colours_follow_the_stated_or_usual_matrix(pelorin, media_dir, width, height, matrix, tags):  # noqa: F811
    path = flat_video(media_dir / f"flat-{width}-{matrix}-{tags}.mp4", width, height, matrix, tags)
    project = pelorin.Project("colour", fps=25)
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    frame = project.get_frame(0.0)
    centre = frame[frame.shape[0] // 2, frame.shape[1] // 2, :3].astype(int)
    assert np.abs(centre - COLOUR).max() <= 3, tuple(centre)
