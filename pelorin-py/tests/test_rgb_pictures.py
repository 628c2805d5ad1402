"""Video coded as RGB samples or palette indices shows the colours ffmpeg decodes it to: short
samples filled to 8 bits as ffmpeg fills them (5-bit white is 255, not 248), nothing squeezed
into studio range and back."""

import subprocess

import numpy as np
import pytest

from media_fixtures import media_dir  # noqa: F401

WIDTH, HEIGHT, BLOCK = 128, 96, 16


def block_colours():
    """One colour per block: white, black, greys, primaries and secondaries, then a spread."""
    fixed = [(255, 255, 255), (0, 0, 0), (128, 128, 128), (200, 200, 200), (40, 40, 40),
             (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]
    rng = np.random.default_rng(7)
    count = (WIDTH // BLOCK) * (HEIGHT // BLOCK)
    spread = [tuple(int(c) for c in rng.integers(0, 256, 3)) for _ in range(count - len(fixed))]
    return fixed + spread


def pattern():
    """Flat blocks, so that chroma shared by neighbouring pixels is their own."""
    picture = np.zeros((HEIGHT, WIDTH, 3), np.uint8)
    colours = iter(block_colours())
    for y in range(0, HEIGHT, BLOCK):
        for x in range(0, WIDTH, BLOCK):
            picture[y:y + BLOCK, x:x + BLOCK] = next(colours)
    return picture


# Down to the 256 colours of the pattern, none dithered.
PALETTE = ["-filter_complex", "split[a][b];[a]palettegen=reserve_transparent=0[p];[b][p]paletteuse=dither=none"]

# Samples of 5 and 6 bits are given to ffmpeg as they are, so that it has no reason to dither.
RGB15, RGB16 = "rgb555le", "rgb565le"

# (name, container, the samples given to ffmpeg, what it is told, the pixel format its decoder gives)
FORMATS = [
    ("rpza", "mov", RGB15, ["-c:v", "rpza"], "rgb555le"),
    ("msvideo1", "avi", RGB15, ["-c:v", "msvideo1"], "rgb555le"),
    ("smc", "mov", "rgb24", PALETTE + ["-c:v", "smc"], "pal8"),
    ("qtrle-15", "mov", RGB15, ["-c:v", "qtrle", "-pix_fmt", "rgb555be"], "rgb555le"),
    ("qtrle-argb", "mov", "rgb24", ["-c:v", "qtrle", "-pix_fmt", "argb"], "argb"),
    ("raw-rgb555", "avi", RGB15, ["-c:v", "rawvideo"], "rgb555le"),
    ("raw-rgb565le", "mov", RGB16, ["-c:v", "rawvideo"], "rgb565le"),
    ("raw-rgb565be", "mov", RGB16, ["-c:v", "rawvideo", "-pix_fmt", "rgb565be"], "rgb565be"),
    ("raw-pal8", "avi", "rgb24", PALETTE + ["-c:v", "rawvideo"], "pal8"),
    ("raw-rgb24", "mov", "rgb24", ["-c:v", "rawvideo"], "rgb24"),
    ("raw-bgr24", "avi", "rgb24", ["-c:v", "rawvideo", "-pix_fmt", "bgr24"], "bgr24"),
    ("raw-bgra", "mov", "rgb24", ["-c:v", "rawvideo", "-pix_fmt", "bgra"], "bgra"),
    ("huffyuv-rgb", "avi", "rgb24", ["-c:v", "huffyuv"], "bgr0"),
    ("huffyuv-bgra", "avi", "rgb24", ["-c:v", "huffyuv", "-pix_fmt", "bgra"], "bgra"),
    ("ffv1-rgb", "mkv", "rgb24", ["-c:v", "ffv1", "-pix_fmt", "bgr0"], "bgr0"),
    ("ffv1-rgb10", "mkv", "rgb24", ["-c:v", "ffv1", "-pix_fmt", "gbrp10le"], "gbrp10le"),
    ("png-pal8", "mov", "rgb24", PALETTE + ["-c:v", "png"], "pal8"),
    ("png-rgb48", "mov", "rgb24", ["-c:v", "png", "-pix_fmt", "rgb48be"], "rgb48be"),
]


def samples(picture, pix_fmt):
    """The bytes of `picture` as rgb24, or with each channel cut to its top bits as rgb555le
    (5 bits each) or rgb565le (5, 6, 5)."""
    if pix_fmt == "rgb24":
        return picture.tobytes()
    r, g, b = (picture[..., i].astype(np.uint16) for i in range(3))
    if pix_fmt == RGB15:
        words = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
    else:
        words = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
    return words.astype("<u2").tobytes()


def encode(path, picture, pix_fmt, args):
    """Two frames of `picture` at 10 fps."""
    height, width = picture.shape[:2]
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", f"{width}x{height}",
                    "-r", "10", "-i", "-", *args, str(path)], input=samples(picture, pix_fmt) * 2, check=True)
    return path


def decoded_format(path):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt",
                           "-of", "csv=p=0", str(path)], capture_output=True, text=True, check=True).stdout.strip()


def ffmpeg_rgba(path, width, height):
    """ffmpeg's own RGB of the first picture of `path`."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgba", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(height, width, 4)


def flat_around(reference, reach=2):
    """Pixels whose neighbours within `reach` all have their colour: there chroma shared with
    neighbours, as the picture is carried, is their own."""
    rgb = reference[..., :3].astype(int)
    height, width = rgb.shape[:2]
    flat = np.ones((height, width), bool)
    flat[:reach, :] = flat[-reach:, :] = flat[:, :reach] = flat[:, -reach:] = False
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            shifted = np.roll(rgb, (dy, dx), axis=(0, 1))
            flat &= (shifted == rgb).all(axis=2)
    return flat


@pytest.mark.parametrize("name, container, given, args, pix_fmt", FORMATS, ids=[f[0] for f in FORMATS])
def test_rgb_and_palette_video_shows_ffmpegs_colours(pelorin, media_dir, name, container, given, args,  # noqa: F811
                                                     pix_fmt):
    path = encode(media_dir / f"rgb-{name}.{container}", pattern(), given, args)
    assert decoded_format(path) == pix_fmt
    expected = ffmpeg_rgba(path, WIDTH, HEIGHT)
    project = pelorin.Project("rgb", fps=10, canvas="auto")
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    got = project.get_frame(0.0)
    assert got.shape == (HEIGHT, WIDTH, 4)

    flat = flat_around(expected)
    assert flat.sum() >= WIDTH * HEIGHT // 2, "the fixture should be mostly flat blocks"
    diff = got[..., :3].astype(int) - expected[..., :3].astype(int)
    worst = np.abs(diff[flat]).max()
    assert worst <= 1, f"{name}: off by {worst}, mean {diff[flat].mean():+.2f}"
    white = flat & (expected[..., :3] == 255).all(axis=2)
    assert white.any()
    assert (got[..., :3][white] == 255).all()


def test_hd_palette_video_keeps_its_colours_in_frames_and_export(pelorin, media_dir, tmp_path):  # noqa: F811
    """A palette picture of HD size states no matrix; its colours are the palette's all the
    same, in a frame and in the export of the clip filling the canvas."""
    width, height, stripe = 1280, 720, 160
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (250, 200, 30), (20, 120, 220),
               (128, 128, 128), (90, 30, 160)]
    picture = np.zeros((height, width, 3), np.uint8)
    for i, colour in enumerate(colours):
        picture[:, i * stripe:(i + 1) * stripe] = colour
    path = encode(media_dir / "rgb-hd-pal8.mov", picture, "rgb24", PALETTE + ["-c:v", "png"])
    assert decoded_format(path) == "pal8"
    expected = ffmpeg_rgba(path, width, height)[height // 2, stripe // 2::stripe, :3].astype(int)
    assert (expected == colours).all()

    project = pelorin.Project("palette", fps=10, canvas="auto")
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    got = project.get_frame(0.0)[height // 2, stripe // 2::stripe, :3].astype(int)
    assert np.abs(got - expected).max() <= 1, got.tolist()

    out = tmp_path / "palette.mp4"
    assert project.export(str(out)) == 2
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    exported = np.frombuffer(raw, np.uint8).reshape(height, width, 3)[height // 2, stripe // 2::stripe].astype(int)
    # H.264 and its studio range cost a few levels; the wrong matrix or range costs tens.
    assert np.abs(exported - expected).max() <= 4, exported.tolist()
