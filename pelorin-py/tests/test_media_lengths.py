"""Rates and lengths as a file's streams hold them, whatever its headers state, against ffprobe."""

import json
import math
import struct
import subprocess
from fractions import Fraction

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401
from test_video_pictures import BLOCK, HEIGHT, WIDTH, frame_number


def numbered_source(rate):
    """Pictures that show their number as frame_number reads it."""
    return (f"color=c=black:size={WIDTH}x{HEIGHT}:rate={rate},format=gray,"
            f"geq=lum='if(bitand(N\\,pow(2\\,floor(X/{BLOCK})))\\,235\\,16)',format=yuv420p")


def ffprobe(path, entries, *extra):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *extra, "-show_entries", entries, str(path)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def packets_end(path):
    """Where the last packet of any stream ends, in seconds, as ffprobe reads them."""
    packets = ffprobe(path, "packet=pts_time,duration_time")["packets"]
    return max(float(p["pts_time"]) + float(p.get("duration_time", 0)) for p in packets if "pts_time" in p)


# ISO media boxes: a list of [type, payload]; payloads of the containers walked here are lists.
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts"}


def parse_boxes(data):
    boxes, at = [], 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        payload = data[at + 8:at + size]
        boxes.append([kind, parse_boxes(payload) if kind in CONTAINERS else payload])
        at += size
    return boxes


def build_boxes(boxes):
    out = b""
    for kind, payload in boxes:
        body = build_boxes(payload) if isinstance(payload, list) else payload
        out += struct.pack(">I4s", 8 + len(body), kind) + body
    return out


def edit_boxes(boxes, edit):
    """Calls edit(kind, payload) on every leaf box and keeps what it returns; sizes follow."""
    return [[kind, edit_boxes(payload, edit) if isinstance(payload, list) else edit(kind, payload)]
            for kind, payload in boxes]


def rewrite_mp4(source, target, edit):
    # The sample data comes before the movie box, so no chunk offset moves.
    data = source.read_bytes()
    assert data.find(b"mdat") < data.find(b"moov")
    target.write_bytes(build_boxes(edit_boxes(parse_boxes(data), edit)))


@pytest.fixture(scope="module")
def edit_listed(media_dir):  # noqa: F811
    """55 pictures 1/24 s apart, of which an edit list shows the last 24 as 1 s, the way a
    trimmed phone clip keeps its pre-roll; the last picture's sample lasts long, so that the
    average over the sample table (17.684 fps) is not the spacing."""
    hidden, shown, tail = 31, 24, 10570
    plain = media_dir / "preroll.mp4"
    ffmpeg("-f", "lavfi", "-i", numbered_source(24), "-frames:v", str(hidden + shown), "-c:v", "libx264",
           "-bf", "0", "-pix_fmt", "yuv420p", str(plain))
    leaves = {}
    edit_boxes(parse_boxes(plain.read_bytes()), lambda kind, payload: leaves.setdefault(kind, payload))
    scale = struct.unpack(">I", leaves[b"mdhd"][12:16])[0]
    count, ticks = struct.unpack(">II", leaves[b"stts"][8:16])
    assert (count, scale) == (hidden + shown, 24 * ticks)

    def edit(kind, payload):
        if kind in (b"mvhd", b"tkhd"):
            at = 16 if kind == b"mvhd" else 20
            return payload[:at] + struct.pack(">I", 1000 * shown // 24) + payload[at + 4:]
        if kind == b"stts":
            return payload[:4] + struct.pack(">IIIII", 2, count - 1, ticks, 1, tail)
        if kind == b"elst":
            return payload[:4] + struct.pack(">IIiI", 1, 1000 * shown // 24, hidden * ticks, 0x10000)
        return payload

    path = media_dir / "edit-listed.mp4"
    rewrite_mp4(plain, path, edit)
    return path


def test_an_edit_listed_clip_keeps_the_rate_of_the_pictures_it_shows(pelorin, edit_listed, tmp_path):
    probed = ffprobe(edit_listed, "stream=r_frame_rate,avg_frame_rate,duration", "-select_streams", "v")["streams"][0]
    # The fixture is what it claims: an average far from the spacing.
    assert Fraction(probed["avg_frame_rate"]) < 18
    assert Fraction(probed["r_frame_rate"]) == 24
    project = pelorin.Project("edit list", fps=24)
    media = project.import_media(str(edit_listed))
    assert media.fps == 24.0
    assert media.duration == pytest.approx(float(probed["duration"]), abs=1e-9)
    clip = project.add_track("video").add(media, 0.0)
    assert clip.duration == pytest.approx(1.0, abs=1e-9)
    # Each frame of the project shows the picture a player shows then, in the preview and the export.
    shown = list(range(31, 55))
    assert [frame_number(project.get_frame(n / 24)) for n in range(24)] == shown
    out = tmp_path / "edit-listed-export.mp4"
    assert project.export(str(out)) == 24
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         capture_output=True, check=True).stdout
    assert [frame_number(p) for p in np.frombuffer(raw, np.uint8).reshape(-1, HEIGHT, WIDTH, 1)] == shown


FOUR_SECONDS = ["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24:duration=4",
                "-f", "lavfi", "-i", "sine=frequency=440:duration=4"]


@pytest.fixture(scope="module")
def four_seconds(media_dir):  # noqa: F811
    mp4 = media_dir / "four.mp4"
    ffmpeg(*FOUR_SECONDS, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", str(mp4))
    mkv = media_dir / "four.mkv"
    ffmpeg(*FOUR_SECONDS, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "libvorbis", "-shortest", str(mkv))
    # Without sound, the demuxer indexes none of its pictures while probing.
    flv = media_dir / "four.flv"
    ffmpeg(*FOUR_SECONDS, "-an", "-c:v", "libx264", "-pix_fmt", "yuv420p", str(flv))
    return {"mp4": mp4, "mkv": mkv, "flv": flv}


def movie_header(scale=None, duration=None):
    def edit(kind, payload):
        if kind != b"mvhd":
            return payload
        assert payload[0] == 0
        if scale is not None:
            payload = payload[:12] + struct.pack(">I", scale) + payload[16:]
        if duration is not None:
            payload = payload[:16] + struct.pack(">I", duration) + payload[20:]
        return payload
    return edit


def matroska_duration(value):
    def craft(data):
        # The segment's Duration: an 8-byte float of milliseconds.
        at = data.find(b"\x44\x89\x88")
        assert at > 0
        return data[:at + 3] + struct.pack(">d", value) + data[at + 11:]
    return craft


def flash_duration(value):
    def craft(data):
        # onMetaData's duration: an AMF number of seconds. The file indexes no picture.
        at = data.find(b"\x00\x08duration\x00")
        assert at > 0
        return data[:at + 11] + struct.pack(">d", value) + data[at + 19:]
    return craft


CRAFTED = [
    # name, container, craft; each states far more, or less, than its 4 s.
    ("mvhd 2^32-1 ms", "mp4", movie_header(duration=2**32 - 1)),
    ("mvhd time scale 1", "mp4", movie_header(scale=1, duration=2**32 - 1)),
    ("mvhd 4000 at time scale 1", "mp4", movie_header(scale=1)),
    ("Duration 10 h", "mkv", matroska_duration(36e6)),
    ("Duration 1e15 ms", "mkv", matroska_duration(1e15)),
    ("Duration NaN", "mkv", matroska_duration(math.nan)),
    ("Duration infinite", "mkv", matroska_duration(math.inf)),
    ("Duration negative", "mkv", matroska_duration(-4000.0)),
    ("onMetaData 10 h", "flv", flash_duration(36000.0)),
]


@pytest.mark.parametrize("name, container, craft", CRAFTED, ids=[c[0] for c in CRAFTED])
def test_a_file_with_pictures_lasts_what_its_streams_hold(pelorin, four_seconds, tmp_path, name, container, craft):
    source = four_seconds[container]
    path = tmp_path / f"crafted.{container}"
    if container == "mp4":
        rewrite_mp4(source, path, craft)
    else:
        path.write_bytes(craft(source.read_bytes()))
    held = packets_end(path)
    assert held == pytest.approx(4.0, abs=0.1)
    project = pelorin.Project("crafted", fps=24)
    media = project.import_media(str(path))
    assert media.fps == 24.0
    assert media.duration == pytest.approx(held, abs=0.1)
    clip = project.add_track("video").add(media, 0.0)
    assert clip.duration == pytest.approx(held, abs=0.1)


def avi_frame_count(frames):
    def craft(data):
        # The main header's frame count, the video stream header's length and OpenDML's count.
        data = bytearray(data)
        for tag, at in ((b"avih", 24), (b"strh", 40), (b"dmlh", 8)):
            where = data.find(tag)
            assert where > 0
            if tag == b"strh":
                assert data[where + 8:where + 12] == b"vids"
            data[where + at:where + at + 4] = struct.pack("<I", frames)
        return bytes(data)
    return craft


def ivf_frame_count(frames):
    def craft(data):
        assert data[:4] == b"DKIF"
        return data[:24] + struct.pack("<I", frames) + data[28:]
    return craft


@pytest.fixture(scope="module")
def picture_file(media_dir):  # noqa: F811
    path = media_dir / "four-pictures.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
           str(path))
    return path


@pytest.fixture(scope="module")
def small_files(media_dir):  # noqa: F811
    """Files of a few kilobytes whose pictures end at 0.6 s, and a 4 s AVI with sound."""
    picture = ["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.6"]
    files = {"avi": media_dir / "small.avi", "ivf": media_dir / "small.ivf", "avi with sound": media_dir / "four.avi"}
    ffmpeg(*picture, "-c:v", "mpeg4", str(files["avi"]))
    ffmpeg(*picture, "-c:v", "libvpx", str(files["ivf"]))
    ffmpeg(*FOUR_SECONDS, "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", str(files["avi with sound"]))
    return files


STATED_COUNTS = [
    ("avi", avi_frame_count(2**32 - 1)),
    ("avi", avi_frame_count(16_777_223)),
    ("ivf", ivf_frame_count(2**32 - 1)),
    ("avi with sound", avi_frame_count(2**32 - 1)),
]


@pytest.mark.parametrize("container, craft", STATED_COUNTS,
                         ids=["avi 2^32-1 frames", "avi 16777223 frames", "ivf 2^32-1 frames", "avi with sound"])
def test_a_stated_frame_count_does_not_outlast_the_pictures(pelorin, small_files, tmp_path, container, craft):
    source = small_files[container]
    path = tmp_path / ("crafted." + container.split()[0])
    path.write_bytes(craft(source.read_bytes()))
    # ffprobe believes the header; the packets end where the pictures do.
    assert float(ffprobe(path, "format=duration")["format"]["duration"]) > 1e6
    held = packets_end(path)
    assert held == pytest.approx(4.0 if "sound" in container else 0.6, abs=0.1)
    project = pelorin.Project("counted", fps=10)
    media = project.import_media(str(path))
    assert media.duration == pytest.approx(held, abs=0.1)
    clip = project.add_track("video").add(media, 0.0)
    assert clip.duration == pytest.approx(held, abs=0.1)


@pytest.mark.parametrize("container", ["mp4", "mkv", "flv"])
def test_ordinary_files_keep_their_stated_length(pelorin, four_seconds, container):
    path = four_seconds[container]
    stated = float(ffprobe(path, "format=duration")["format"]["duration"])
    media = pelorin.Project("plain", fps=24).import_media(str(path))
    assert media.duration == pytest.approx(round(stated * 24) / 24, abs=1e-9)


@pytest.mark.parametrize("container", ["avi", "ivf", "avi with sound"])
def test_small_files_keep_their_stated_length(pelorin, small_files, container):
    path = small_files[container]
    stated = float(ffprobe(path, "format=duration")["format"]["duration"])
    media = pelorin.Project("plain", fps=10).import_media(str(path))
    assert media.duration == pytest.approx(round(stated * media.fps) / media.fps, abs=1e-9)


@pytest.fixture(scope="module")
def opus_mkv(media_dir):  # noqa: F811
    path = media_dir / "four-opus.mkv"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "libopus", str(path))
    return path


BROKEN_DURATIONS = [-5000.0, math.nan, math.inf, 1e15, 36e6]


@pytest.mark.parametrize("value", BROKEN_DURATIONS, ids=[f"Duration {v} ms" for v in BROKEN_DURATIONS])
def test_a_sound_file_with_a_broken_length_lasts_what_it_holds(pelorin, opus_mkv, picture_file, tmp_path, value):
    path = tmp_path / "crafted.mkv"
    path.write_bytes(matroska_duration(value)(opus_mkv.read_bytes()))
    held = packets_end(path)
    assert held == pytest.approx(4.0, abs=0.1)
    project = pelorin.Project("broken", fps=10)
    sound = project.import_media(str(path))
    assert sound.duration == pytest.approx(held, abs=0.1)
    clip = project.add_track("audio").add(sound, 0.0)
    assert clip.duration == pytest.approx(held, abs=0.1)
    # The export hears the whole of it.
    project.add_track("video").add(project.import_media(str(picture_file)), 0.0, 4.0)
    out = tmp_path / "broken.mp4"
    project.export(str(out))
    heard = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-vn", "-ac", "1", "-ar", "48000", "-f", "f32le",
                            "-"], capture_output=True, check=True).stdout
    samples = np.frombuffer(heard, np.float32)
    assert len(samples) == pytest.approx(4 * 48000, abs=2048)
    assert np.abs(samples[3 * 48000:int(3.9 * 48000)]).max() > 0.1


# Raw streams of 90 numbered pictures at 30 fps, with B-frames and a fresh start every 12
# pictures: H.264 with IDR pictures, and with open groups whose I pictures no decoder can start
# at; HEVC with open groups (CRA pictures whose leading pictures a decoder starting there
# drops) and with closed ones.
RAW_STREAMS = {
    "h264": ("h264", ["-c:v", "libx264", "-g", "12", "-bf", "2"]),
    "264": ("h264", ["-c:v", "libx264", "-g", "12", "-bf", "2", "-x264-params", "open-gop=1"]),
    "hevc": ("hevc", ["-c:v", "libx265", "-x265-params", "log-level=none:keyint=12:min-keyint=12"]),
    "h265": ("hevc", ["-c:v", "libx265", "-x265-params", "log-level=none:keyint=12:min-keyint=12:open-gop=0"]),
}


@pytest.fixture(scope="module")
def raw_streams(media_dir):  # noqa: F811
    paths = {}
    for extension, (muxer, codec) in RAW_STREAMS.items():
        paths[extension] = media_dir / f"numbered.{extension}"
        ffmpeg("-f", "lavfi", "-i", numbered_source(30), "-frames:v", "90", *codec, "-pix_fmt", "yuv420p",
               "-f", muxer, str(paths[extension]))
    return paths


@pytest.mark.parametrize("extension", sorted(RAW_STREAMS))
def test_a_raw_video_stream_is_counted_drawn_and_exported(pelorin, raw_streams, tmp_path, extension):
    path = raw_streams[extension]
    counted = ffprobe(path, "stream=r_frame_rate,nb_read_frames", "-count_frames")["streams"][0]
    assert (counted["nb_read_frames"], counted["r_frame_rate"]) == ("90", "30/1")
    project = pelorin.Project("raw", fps=30)
    media = project.import_media(str(path))
    assert (media.fps, media.duration) == (30.0, 3.0)
    clip = project.add_track("video").add(media, 0.0)
    assert clip.duration == 3.0
    # Every picture where it is shown, asked for in an order that seeks back and forth.
    order = [45, 44, 89, 0, 13, 12, 11, 70, 69, 30, 31, 88, 1, 59, 60, 24, 23, 77]
    assert [frame_number(project.get_frame(n / 30)) for n in order] == order
    out = tmp_path / f"raw-{extension}.mp4"
    assert project.export(str(out)) == 90
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         capture_output=True, check=True).stdout
    assert [frame_number(p) for p in np.frombuffer(raw, np.uint8).reshape(-1, HEIGHT, WIDTH, 1)] == list(range(90))


def nal_start(data, at):
    """Where the NAL unit whose start code is found from `at` begins, its leading zero included."""
    found = data.index(b"\x00\x00\x01", at)
    return found - 1 if found > 0 and data[found - 1] == 0 else found


def test_a_raw_video_stream_of_which_no_picture_can_be_shown_is_refused(pelorin, tmp_path):
    # One IDR picture and no other place a decoder can start: without it, nothing can be shown.
    whole = tmp_path / "one-start.h264"
    ffmpeg("-f", "lavfi", "-i", numbered_source(30), "-frames:v", "30", "-c:v", "libx264", "-g", "1000", "-bf", "0",
           "-f", "h264", str(whole))
    data = whole.read_bytes()
    at = 0
    while data[data.index(b"\x00\x00\x01", at) + 3] & 0x1F != 5:
        at = data.index(b"\x00\x00\x01", at) + 3
    idr = nal_start(data, at)
    path = tmp_path / "no-start.h264"
    path.write_bytes(data[:idr] + data[nal_start(data, idr + 4):])
    assert "nb_read_frames" not in ffprobe(path, "stream=nb_read_frames", "-count_frames")["streams"][0]
    project = pelorin.Project("raw")
    with pytest.raises(pelorin.MediaError) as caught:
        project.import_media(str(path))
    assert "length of the video is unknown" in str(caught.value)
    assert project.media == []


def flac_stream_info(rate, total):
    """A FLAC signature and a last STREAMINFO block: 4096-sample blocks, mono, 16 bits."""
    packed = (rate << 44) | (0 << 41) | (15 << 36) | total
    info = struct.pack(">HH", 4096, 4096) + bytes(6) + packed.to_bytes(8, "big") + bytes(16)
    return b"fLaC" + bytes([0x80, 0, 0, len(info)]) + info


# 121 days at 4096 Hz, a claim that 140 bytes could almost hold at FLAC's densest coding.
HUGE_FLAC = flac_stream_info(4096, 121 * 86400 * 4096)
UNDECODABLE = {
    "garbage frames": HUGE_FLAC + bytes((i * 73 + 41) % 251 for i in range(140 - len(HUGE_FLAC))),
    "no frames": HUGE_FLAC,
}


@pytest.mark.parametrize("name", sorted(UNDECODABLE))
def test_a_sound_file_of_which_nothing_decodes_is_refused(pelorin, tmp_path, name):
    path = tmp_path / "claims.flac"
    path.write_bytes(UNDECODABLE[name])
    project = pelorin.Project("undecodable")
    with pytest.raises(pelorin.MediaError) as caught:
        project.import_media(str(path))
    assert "no sound" in str(caught.value)
    assert project.media == []


def unstamp_last_pictures(data, count):
    """An MPEG-2 program stream with the time stamps of its last `count` pictures taken out: the
    PES packet in which each of those pictures starts says it carries none, and its PTS and DTS
    bytes become stuffing, so that no byte moves."""
    data = bytearray(data)
    starts, at = [], 0
    while at + 6 <= len(data):
        if data[at:at + 3] != b"\0\0\1":
            at += 1
            continue
        code = data[at + 3]
        if code == 0xBA:  # pack header: 14 bytes and its stuffing
            at += 14 + (data[at + 13] & 7)
            continue
        if code == 0xB9:
            break
        length = int.from_bytes(data[at + 4:at + 6], "big")
        header = data[at + 8]
        if code == 0xE0 and data[at + 7] & 0x80 and b"\0\0\1\0" in data[at + 9 + header:at + 6 + length]:
            starts.append(at)
        at += 6 + length
    assert len(starts) >= count
    for at in starts[-count:]:
        stamps = 10 if data[at + 7] & 0x40 else 5
        data[at + 7] &= 0x3F
        data[at + 9:at + 9 + stamps] = b"\xff" * stamps
    return bytes(data)


# Pictures in all, and how many at the end carry no time stamp.
UNTIMED_TAILS = [(24, 4), (2198, 4)]
# Numbered pictures with noise to their right, so that each is too big to share a packet of the
# program stream with the next (whose time stamp it would then lack already).
NOISY_WIDTH = 2 * WIDTH
NOISY_NUMBERS = (f"color=c=black:size={NOISY_WIDTH}x{HEIGHT}:rate=25,format=gray,"
                 f"geq=lum='if(lt(X\\,{WIDTH})\\,if(bitand(N\\,pow(2\\,floor(X/{BLOCK})))\\,235\\,16)\\,"
                 f"random(1)*255)',format=yuv420p")


@pytest.mark.parametrize("pictures, untimed", UNTIMED_TAILS, ids=[f"{u} of {p}" for p, u in UNTIMED_TAILS])
def test_pictures_without_time_stamps_count(pelorin, media_dir, tmp_path, pictures, untimed):  # noqa: F811
    plain = media_dir / f"numbered-{pictures}.mpg"
    ffmpeg("-f", "lavfi", "-i", NOISY_NUMBERS, "-frames:v", str(pictures), "-c:v", "mpeg2video", "-g", "12",
           "-q:v", "2", "-f", "vob", str(plain))
    path = tmp_path / "untimed.mpg"
    path.write_bytes(unstamp_last_pictures(plain.read_bytes(), untimed))
    # The library's reckoning from the stamps leaves them out; a decoder shows them all.
    assert float(ffprobe(path, "format=duration")["format"]["duration"]) == pytest.approx((pictures - untimed) / 25)
    counted = ffprobe(path, "stream=nb_read_frames", "-count_frames")["streams"][0]
    assert int(counted["nb_read_frames"]) == pictures

    project = pelorin.Project("untimed", fps=25)
    media = project.import_media(str(path))
    assert round(media.duration * 25) == pictures
    project.add_track("video").add(media, 0.0)
    last = range(pictures - untimed - 2, pictures)
    # Each shows its own number, read forwards and each after a seek.
    assert [frame_number(project.get_frame(n / 25)) for n in last] == [n % 256 for n in last]
    assert [frame_number(project.get_frame(n / 25)) for n in reversed(last)] == [n % 256 for n in reversed(last)]
    if pictures <= 24:
        out = tmp_path / "untimed.mp4"
        assert project.export(str(out)) == pictures
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                             capture_output=True, check=True).stdout
        shown = np.frombuffer(raw, np.uint8).reshape(-1, HEIGHT, NOISY_WIDTH, 1)
        assert [frame_number(p) for p in shown] == list(range(pictures))


def test_a_flash_video_recorded_from_a_live_stream_starts_at_its_first_picture(pelorin, media_dir):  # noqa: F811
    """A broadcast recorded from its middle stamps its first picture far from 0 (here 100 s)."""
    path = media_dir / "live.flv"
    ffmpeg("-f", "lavfi", "-i", numbered_source(24), "-frames:v", "24", "-c:v", "libx264", "-bf", "0",
           "-pix_fmt", "yuv420p", "-output_ts_offset", "100", str(path))
    project = pelorin.Project("live", fps=24)
    media = project.import_media(str(path))
    assert media.duration == pytest.approx(1.0, abs=1e-9)
    project.add_track("video").add(media, 0.0)
    assert [frame_number(project.get_frame(n / 24)) for n in (0, 12, 23)] == [0, 12, 23]
