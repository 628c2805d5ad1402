"""Which picture a video clip shows: the right frame in every container, the right colours
whether or not the file states its colour description."""

import json
import random
import subprocess
from fractions import Fraction

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

FRAMES = 40
BLOCK = 16
WIDTH, HEIGHT = 8 * BLOCK, 32


def numbered_source(rate):
    """A lavfi source whose frame n shows n in binary as eight blocks, least significant on the left."""
    return (f"color=c=black:size={WIDTH}x{HEIGHT}:rate={rate},format=gray,"
            f"geq=lum='if(bitand(N\\,pow(2\\,floor(X/{BLOCK})))\\,235\\,16)',format=yuv420p")


def numbered_video(path, rate, codec):
    """FRAMES numbered frames."""
    ffmpeg("-f", "lavfi", "-i", numbered_source(rate), "-frames:v", str(FRAMES), *codec, str(path))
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


@pytest.mark.parametrize("container, codec_name, fps, project_fps", [
    ("mkv", "h264", 24, 30), ("mkv", "h264", 60, 25), ("webm", "vp9", 25, 60), ("mp4", "h264", 30, 24),
    ("mp4", "h264", 30, 60), ("avi", "h264", 24, 30)])
def test_evenly_spaced_frames_at_another_project_rate(pelorin, media_dir, container, codec_name,  # noqa: F811
                                                      fps, project_fps):
    codec = H264 if codec_name == "h264" else VP9
    path = numbered_video(media_dir / f"numbered-{codec_name}-{fps}.{container}", fps, codec)
    project = pelorin.Project("numbers", fps=project_fps)
    project.add_track("video").add(project.import_media(str(path)), 0.0)
    frames = round(FRAMES * Fraction(project_fps, fps))
    # Each project frame shows the media frame nearest it.
    expected = [min(round_half_away(Fraction(j * fps, project_fps)), FRAMES - 1) for j in range(frames)]
    assert [frame_number(project.get_frame(j / project_fps)) for j in range(frames)] == expected


def numbers_of(path):
    """The number on every picture of `path` as ffmpeg decodes it, one per picture."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:v:0", "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout
    pictures = np.frombuffer(raw, np.uint8).reshape(-1, HEIGHT, WIDTH, 1)
    return [frame_number(p) for p in pictures]


def stamped_numbers(path):
    """ffmpeg's decode of `path`: (stamp in seconds, exact, from the stream's start; number) for
    every picture, in the order shown."""
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=time_base,start_pts:frame=best_effort_timestamp", "-of", "json", str(path)],
        capture_output=True, check=True).stdout)
    stream = probe["streams"][0]
    base, start = Fraction(stream["time_base"]), stream.get("start_pts", 0)
    stamps = [(f["best_effort_timestamp"] - start) * base for f in probe["frames"]]
    numbers = numbers_of(path)
    assert len(stamps) == len(numbers)
    return list(zip(stamps, numbers))


def round_half_away(x):
    return int(x + Fraction(1, 2)) if x >= 0 else -int(-x + Fraction(1, 2))


def shown_numbers(pictures, media_rate, project_fps, frames):
    """The number on screen at each of `frames` project frames of a clip of the whole media
    placed at 0: the frame maps to the media tick nearest it, and the picture shown at a time s
    is the last one stamped at or before s plus half a frame of the media's rate (the first
    picture before any)."""
    length = round_half_away(pictures[-1][0] * media_rate) + 1
    half = 1 / (2 * media_rate)
    shown = []
    for j in range(frames):
        s = min(round_half_away(j * media_rate / project_fps), length - 1) / media_rate
        due = [n for stamp, n in pictures if stamp <= s + half]
        shown.append(due[-1] if due else pictures[0][1])
    return shown


def uneven_video(path, rate, count, vf, codec, extra=()):
    """`count` numbered pictures of a `rate` source through the filter `vf`, stamps kept."""
    ffmpeg("-f", "lavfi", "-i", numbered_source(rate), "-vf", vf, "-frames:v", str(count), "-fps_mode", "passthrough", *extra,
           *codec, str(path))
    return path


H264_IN_ORDER = ["-c:v", "libx264", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p"]

UNEVEN = {
    # Pictures up to 0.2 s, then from 1.1 s: the sound would play on through the gap.
    "gap.mp4": (30, 40, "select='lt(t,0.2)+gte(t,1.1)'", H264, ()),
    # A capture at a nominal 15 fps that dropped ten frames: picture 1 is stamped 0.733 s.
    "dropped.avi": (15, 24, "select='not(between(n,1,10))'", H264_IN_ORDER, ()),
    # A screen recording: pictures 60 ms and 7 ms apart in turn, with a 0.3 s pause, stamped in
    # Matroska's whole milliseconds.
    "uneven.mkv": (30, 40, "settb=1/90000,setpts='(N+0.8*mod(N,2)+9*gte(N,20))/30/TB'", H264,
                   ("-enc_time_base", "1/90000")),
}


@pytest.mark.parametrize("name, project_fps", [
    ("gap.mp4", 30), ("gap.mp4", 24), ("dropped.avi", 15), ("dropped.avi", 30), ("uneven.mkv", 30),
    ("uneven.mkv", 25)])
def test_the_picture_on_screen_is_the_last_one_stamped_by_then(pelorin, media_dir, tmp_path,  # noqa: F811
                                                               name, project_fps):
    rate, count, vf, codec, extra = UNEVEN[name]
    path = media_dir / name
    if not path.exists():
        uneven_video(path, rate, count, vf, codec, extra)
    pictures = stamped_numbers(path)
    project = pelorin.Project("uneven", fps=project_fps)
    media = project.import_media(str(path))
    clip = project.add_track("video").add(media, 0.0)
    frames = round(clip.duration * project_fps)
    expected = shown_numbers(pictures, Fraction(media.fps).limit_denominator(1 << 20), project_fps, frames)

    forwards = list(range(frames))
    shuffled = forwards[:]
    random.Random(project_fps).shuffle(shuffled)
    for order_name, order in [("forwards", forwards), ("backwards", forwards[::-1]), ("random", shuffled)]:
        shown = {j: frame_number(project.get_frame(j / project_fps)) for j in order}
        assert [shown[j] for j in forwards] == expected, order_name

    # The export draws the same pictures, whether the decoded frames reach the encoder
    # untouched or through the compositor.
    for route, opacity in [("untouched", 1.0), ("composited", 0.99)]:
        clip.opacity = opacity
        out = tmp_path / f"{route}.mp4"
        assert project.export(str(out)) == frames
        assert numbers_of(out) == expected, route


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
