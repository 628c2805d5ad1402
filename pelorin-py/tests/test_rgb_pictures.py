"""Video coded as RGB samples or palette indices shows the colours ffmpeg decodes it to, every
pixel its own: short samples filled to 8 bits as ffmpeg fills them (5-bit white is 255, not
248), nothing squeezed into studio range and back, no colour shared with a neighbour."""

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


def ffmpeg_rgb(path, width, height, frames=1):
    """ffmpeg's own RGB of the first `frames` pictures of `path`, decoded from its start."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-frames:v", str(frames), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(frames, height, width, 3)


def assert_within_a_level(got, expected, what):
    """Every pixel of `got` (RGBA) within one level of `expected` (RGB)."""
    assert got.shape[:2] == expected.shape[:2]
    diff = np.abs(got[..., :3].astype(int) - expected.astype(int))
    off = diff.max(axis=2) > 1
    assert not off.any(), (f"{what}: {off.sum()} pixels off, by up to {diff.max()}, "
                           f"first at {np.argwhere(off)[0].tolist()}")


@pytest.mark.parametrize("name, container, given, args, pix_fmt", FORMATS, ids=[f[0] for f in FORMATS])
def test_rgb_and_palette_video_shows_ffmpegs_colours(pelorin, media_dir, name, container, given, args,  # noqa: F811
                                                     pix_fmt):
    path = encode(media_dir / f"rgb-{name}.{container}", pattern(), given, args)
    assert decoded_format(path) == pix_fmt
    expected = ffmpeg_rgb(path, WIDTH, HEIGHT)[0]
    project = pelorin.Project("rgb", fps=10, canvas="auto")
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    got = project.get_frame(0.0)
    assert got.shape == (HEIGHT, WIDTH, 4)
    # Block edges included: each pixel keeps its own colour.
    assert_within_a_level(got, expected, name)
    white = (expected == 255).all(axis=2)
    assert white.any()
    assert (got[..., :3][white] == 255).all()


# Dithered to a small palette: neighbouring pixels differ all over the picture.
DITHERED = ["-f", "lavfi", "-i", "testsrc2=s=96x64:r=10:d=0.3", "-filter_complex",
            "split[a][b];[a]palettegen=max_colors=103[p];[b][p]paletteuse=dither=sierra2_4a",
            "-c:v", "rawvideo", "-pix_fmt", "pal8"]
# A palette of its own for every picture.
NEW_PALETTES = ["-f", "lavfi", "-i", "testsrc2=s=96x64:r=10:d=1", "-filter_complex",
                "split[a][b];[a]palettegen=stats_mode=single:max_colors=64[p];[b][p]paletteuse=new=1",
                "-c:v", "rawvideo", "-pix_fmt", "pal8"]


def make(path, args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args, str(path)], check=True)
    return path


def test_dithered_palette_video_keeps_every_pixels_colour(pelorin, media_dir):  # noqa: F811
    path = make(media_dir / "dithered-pal8.avi", DITHERED)
    assert decoded_format(path) == "pal8"
    expected = ffmpeg_rgb(path, 96, 64, frames=3)
    project = pelorin.Project("dithered", fps=10, canvas="auto")
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    for i in range(3):
        assert_within_a_level(project.get_frame(i / 10), expected[i], f"frame {i}")


def test_a_palette_changed_every_picture_is_the_one_in_force_after_any_seek(pelorin, media_dir):  # noqa: F811
    """Frames asked in random order, back and forth, each in the palette its picture has when
    the file is decoded from its start."""
    path = make(media_dir / "new-palettes.avi", NEW_PALETTES)
    expected = ffmpeg_rgb(path, 96, 64, frames=10)
    assert len({e.tobytes() for e in expected}) == 10
    project = pelorin.Project("palettes", fps=10, canvas="auto")
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    for i in [9, 0, 5, 3, 8, 1, 0, 7, 2, 6, 4, 9, 0]:
        assert_within_a_level(project.get_frame(i / 10), expected[i], f"frame {i}")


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
    expected = ffmpeg_rgb(path, width, height)[0, height // 2, stripe // 2::stripe].astype(int)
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


def moving(size, codec, extra=""):
    """Ten pictures of ffmpeg's moving test pattern (`extra` filters after it), coded by `codec`."""
    return ["-f", "lavfi", "-i", f"testsrc2=s={size}:r=10:d=1{extra}", *codec]


# Each picture coded on its own, read as it lies and through the library's conversion.
HUFFYUV, FFV1_RGB10 = ["-c:v", "huffyuv", "-pix_fmt", "rgb24"], ["-c:v", "ffv1", "-pix_fmt", "gbrp10le"]
PAL8_EACH_OWN = NEW_PALETTES[NEW_PALETTES.index("-filter_complex"):]
# Back and forth, again and again: each picture decoded after others were, near and far.
RANDOM_ORDER = [9, 0, 5, 3, 8, 1, 0, 7, 2, 6, 4, 9, 0, 1]


@pytest.mark.parametrize("name, container, codec", [("huffyuv", "avi", HUFFYUV), ("ffv1-rgb10", "mkv", FFV1_RGB10)])
def test_rgb_video_asked_in_any_order_shows_ffmpegs_pictures(pelorin, media_dir, name, container,  # noqa: F811
                                                            codec):
    """Every picture as ffmpeg decodes it from the start, and every array handed out stays
    the picture it was when later frames are drawn."""
    path = make(media_dir / f"moving-{name}.{container}", moving("64x48", codec))
    expected = ffmpeg_rgb(path, 64, 48, frames=10)
    assert len({e.tobytes() for e in expected}) == 10
    project = pelorin.Project("moving", fps=10, canvas="auto")
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    kept = []
    for i in RANDOM_ORDER:
        kept.append((i, project.get_frame(i / 10)))
        assert_within_a_level(kept[-1][1], expected[i], f"frame {i}")
    for i, frame in kept:
        assert_within_a_level(frame, expected[i], f"frame {i} once later frames were drawn")


def test_rgb_videos_of_two_sizes_drawn_together_each_show_their_own_pictures(pelorin, media_dir):  # noqa: F811
    """Two videos of one size side by side over one of another size, which shows where the
    right-hand one has not begun: each pixel the picture of its own video, frames asked in
    any order."""
    left = make(media_dir / "half-huffyuv.avi", moving("64x48", HUFFYUV))
    right = make(media_dir / "half-ffv1.mkv", moving("64x48", FFV1_RGB10, ",hflip"))
    under = make(media_dir / "under-pal8.avi", moving("128x48", PAL8_EACH_OWN))
    pictures = {path: ffmpeg_rgb(path, width, 48, frames=10)
                for path, width in [(left, 64), (right, 64), (under, 128)]}
    project = pelorin.Project("two sizes", fps=10, canvas="auto")
    project.add_track("video").add(project.import_media(str(under)), 0.0)
    project.add_track("video").add(project.import_media(str(left)), 0.0).position = (-0.25, 0.0)
    project.add_track("video").add(project.import_media(str(right)), 0.5, 0.5).position = (0.25, 0.0)
    for i in RANDOM_ORDER:
        got = project.get_frame(i / 10)
        assert got.shape == (48, 128, 4)
        assert_within_a_level(got[:, :64], pictures[left][i], f"left, frame {i}")
        shown_right = pictures[right][i - 5] if i >= 5 else pictures[under][i][:, 64:]
        assert_within_a_level(got[:, 64:], shown_right, f"right, frame {i}")
