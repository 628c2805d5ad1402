"""Files that are not media, or that claim more than they hold, fail with the system's texts."""

import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

UNRECOGNIZED = "unsupported: Media Foundation does not recognize this container format"
NUL_TEXT = "strings passed to WinAPI cannot contain NULs"
NAMES = [".mp4", ".mov", ".m4a", ".mkv", ".webm", ".avi", ".mp3", ".aac", ".flac", ".bin", ".ts", ".wav"]
CONTENTS = {"text": b"These are notes, not a film.\n" * 40, "empty": b""}
HOSTILE = Path(__file__).resolve().parents[2] / "pelorin-decoder" / "tests" / "data" / "slow-open.mp4"


@pytest.mark.parametrize("suffix", NAMES)
@pytest.mark.parametrize("content", sorted(CONTENTS))
def test_a_file_that_is_no_media_is_unrecognized_whatever_its_name(pelorin, tmp_path, suffix, content):
    path = tmp_path / f"notes{suffix}"
    path.write_bytes(CONTENTS[content])
    project = pelorin.Project("refusals")
    with pytest.raises(pelorin.MediaError) as caught:
        project.import_media(str(path))
    assert str(caught.value) == UNRECOGNIZED
    assert project.media == []


def open_failure(path, what):
    """The text of a file our own checks refuse: it names the file, as import_media resolved it."""
    return f"failed to open source: {os.path.realpath(path)}: {what}"


@pytest.mark.parametrize("name, codec", [("subtitles.mkv", "srt"), ("subtitles.mp4", "mov_text")])
def test_a_container_without_sound_or_picture_says_so(pelorin, media_dir, tmp_path, name, codec):  # noqa: F811
    subtitles = tmp_path / "lines.srt"
    subtitles.write_text("1\n00:00:00,000 --> 00:00:01,000\nHello\n")
    path = media_dir / name
    ffmpeg("-i", str(subtitles), "-c:s", codec, str(path))
    with pytest.raises(pelorin.MediaError) as caught:
        pelorin.Project("no streams").import_media(str(path))
    assert str(caught.value) == open_failure(path, "no video or audio stream")


def test_a_path_with_a_nul_gets_the_same_io_text_as_saving_and_loading(pelorin, tmp_path):
    path = str(tmp_path / "clip.mp4") + "\0x"
    project = pelorin.Project("nul")
    with pytest.raises(pelorin.MediaError) as caught:
        project.import_media(path)
    assert str(caught.value) == f"{path}: {NUL_TEXT}"
    with pytest.raises(pelorin.PelorinError) as saved:
        project.save(path)
    with pytest.raises(pelorin.PelorinError) as loaded:
        pelorin.Project.load(path)
    for caught_error in (saved, loaded):
        assert str(caught_error.value).endswith(NUL_TEXT)


def test_a_small_file_claiming_millions_of_samples_fails_cleanly_in_little_memory(tmp_path):
    """The import runs in a child whose address space may grow by only 256 MiB."""
    assert HOSTILE.stat().st_size == 2232
    script = (
        "import resource, sys, pelorin\n"
        "project = pelorin.Project('hostile')\n"
        "pages = int(open('/proc/self/statm').read().split()[0])\n"
        "limit = pages * resource.getpagesize() + (256 << 20)\n"
        "resource.setrlimit(resource.RLIMIT_AS, (limit, limit))\n"
        "try:\n"
        "    project.import_media(sys.argv[1])\n"
        "except pelorin.MediaError as error:\n"
        "    print(error)\n"
    )
    done = subprocess.run([sys.executable, "-c", script, str(HOSTILE)], capture_output=True, text=True,
                          env=dict(os.environ), check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == open_failure(HOSTILE, "its sample tables count more entries than the file has "
                                                        "bytes for")


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def with_ogg_checksums(data):
    """Every page's CRC made right again after its bytes were rewritten."""
    data, at = bytearray(data), 0
    while at < len(data):
        assert data[at:at + 4] == b"OggS"
        segments = data[at + 27:at + 27 + data[at + 26]]
        size = 27 + len(segments) + sum(segments)
        data[at + 22:at + 26] = bytes(4)
        data[at + 22:at + 26] = struct.pack("<I", ogg_crc(data[at:at + size]))
        at += size
    return bytes(data)


def flac_blocks(data):
    """The metadata blocks of a FLAC file as (header byte, body), and the frames after them."""
    assert data[:4] == b"fLaC"
    blocks, at = [], 4
    while True:
        head, length = data[at], int.from_bytes(data[at + 1:at + 4], "big")
        blocks.append((head, data[at + 4:at + 4 + length]))
        at += 4 + length
        if head & 0x80:
            return blocks, data[at:]


def max_block_one(stream_info):
    """STREAMINFO whose largest block is 1 sample, which FFmpeg's decoder refuses ("invalid max
    blocksize"), and whose sample count claims days."""
    info = bytearray(stream_info)
    info[2:4] = struct.pack(">H", 1)
    packed = int.from_bytes(info[10:18], "big")
    info[10:18] = ((packed & ~((1 << 36) - 1)) | ((1 << 36) - 1)).to_bytes(8, "big")
    return bytes(info)


@pytest.fixture(scope="module")
def unopenable_sound(media_dir):  # noqa: F811
    """Sound files whose headers no decoder accepts, made from ffmpeg's output."""
    flac = media_dir / "tone.flac"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.05:sample_rate=8000", "-c:a", "flac", str(flac))
    blocks, frames = flac_blocks(flac.read_bytes())
    assert blocks[0][0] & 0x7F == 0
    header = b"fLaC" + bytes([0x80, 0, 0, 34]) + max_block_one(blocks[0][1])
    tiny = media_dir / "max-block-one.flac"
    tiny.write_bytes((header + frames)[:140])
    ogg = media_dir / "tone.ogg"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", "-c:a", "libvorbis", str(ogg))
    data = ogg.read_bytes()
    # The setup header's first codebook loses its sync pattern.
    at = data.find(b"BCV")
    assert at > 0
    corrupt = media_dir / "corrupt-setup.ogg"
    corrupt.write_bytes(with_ogg_checksums(data[:at] + b"XYZ" + data[at + 3:]))
    return {"flac": (tiny, "flac", "invalid max blocksize"), "ogg": (corrupt, "vorbis", "Setup header corrupt")}


@pytest.mark.parametrize("kind", ["flac", "ogg"])
def test_sound_that_no_decoder_opens_is_refused_at_import(pelorin, unopenable_sound, kind):
    path, codec, reason = unopenable_sound[kind]
    project = pelorin.Project("unopenable")
    with pytest.raises(pelorin.MediaError) as caught:
        project.import_media(str(path))
    text = str(caught.value)
    assert os.path.realpath(path) in text
    assert codec in text and reason in text
    assert project.media == []


def test_a_video_whose_sound_no_decoder_opens_keeps_its_pictures(pelorin, media_dir, tmp_path):  # noqa: F811
    source = media_dir / "flac-sound.mkv"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "flac", "-shortest", str(source))
    data = source.read_bytes()
    # The sound track's codec private data holds the FLAC signature and STREAMINFO.
    at = data.find(b"fLaC")
    assert at > 0 and data.count(b"fLaC") == 1
    path = tmp_path / "unopenable-sound.mkv"
    path.write_bytes(data[:at + 8] + max_block_one(data[at + 8:at + 42]) + data[at + 42:])
    project = pelorin.Project("pictures only", fps=24)
    media = project.import_media(str(path))
    assert not media.has_audio
    assert media.duration == pytest.approx(2.0, abs=1e-9)
    project.add_track("video").add(media, 0.0)
    out = tmp_path / "pictures-only.mp4"
    assert project.export(str(out)) == 48
    streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                              str(out)], capture_output=True, text=True, check=True).stdout.split()
    assert streams == ["video"]


def test_a_file_is_heard_through_its_first_sound_that_opens(pelorin, media_dir, tmp_path):  # noqa: F811
    source = media_dir / "two-sounds.mkv"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24:duration=1",
           "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-f", "lavfi", "-i", "sine=frequency=1000:duration=1",
           "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "flac", str(source))
    data = source.read_bytes()
    # The first sound track's STREAMINFO refuses its decoder; the second stays as written.
    at = data.find(b"fLaC")
    assert data.count(b"fLaC") == 2
    path = tmp_path / "first-sound-unopenable.mkv"
    path.write_bytes(data[:at + 8] + max_block_one(data[at + 8:at + 42]) + data[at + 42:])
    project = pelorin.Project("second sound", fps=24)
    media = project.import_media(str(path))
    assert media.has_audio
    project.add_track("video").add(media, 0.0)
    out = tmp_path / "second-sound.mp4"
    assert project.export(str(out)) == 24
    sound = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-ac", "1", "-ar", "48000", "-f", "f32le", "-"],
                           capture_output=True, check=True).stdout
    samples = np.frombuffer(sound, np.float32)[4800:43200]
    spectrum = np.abs(np.fft.rfft(samples))
    assert round(np.argmax(spectrum) * 48000 / len(samples)) == 1000


def riff_chunks(data, at, end):
    """(offset, tag) of each chunk from `at` to `end` of a little-endian RIFF file."""
    found = []
    while at + 8 <= end:
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        found.append((at, tag))
        at += 8 + size + (size & 1)
    return found


def set_u32(data, at, value, fmt="<I"):
    return data[:at] + struct.pack(fmt, value) + data[at + 4:]


def info_list_claiming_gigabytes(data):
    """The LIST chunk of INFO tags states 0x8000001A bytes, its first tag 0x7FFFFFF0: FFmpeg's
    RIFF readers allocate and clear what the tag states, checked only against the list's end."""
    at = data.find(b"LIST\x1a\x00\x00\x00INFOISFT")
    assert at > 0
    return set_u32(set_u32(data, at + 4, 0x8000001A), at + 16, 0x7FFFFFF0)


def id3_tag():
    return b"ID3\x04\x00\x00\x00\x00\x00\x0a" + bytes(10)


def id3_tag_of(frames, version=4):
    size = len(frames)
    return b"ID3" + bytes([version, 0, 0]) + bytes([size >> 21 & 0x7F, size >> 14 & 0x7F, size >> 7 & 0x7F,
                                                   size & 0x7F]) + frames


def compressed_title_tag():
    """An ID3 tag whose title frame inflates to 8 MB of UTF-8 text and states 64 MiB: FFmpeg allocates
    the stated length and inflates into it, for any container behind the tag."""
    stated = 64 << 20
    body = struct.pack(">I", stated) + zlib.compress(b"\x03" + b"a" * 8_000_000, 9)
    size = len(body)
    syncsafe = bytes([size >> 21 & 0x7F, size >> 14 & 0x7F, size >> 7 & 0x7F, size & 0x7F])
    # Flags: compressed, with its inflated length before the data.
    return id3_tag_of(b"TIT2" + syncsafe + b"\x00\x09" + body)


def flac_block_claiming_megabytes(data):
    """A picture block stating 16 MiB before the first frame: FFmpeg's reader clears that much."""
    blocks, frames = flac_blocks(data)
    head, info = blocks[0]
    picture = bytes([0x86]) + (0xFFFFFF).to_bytes(3, "big") + struct.pack(">II", 3, 9) + b"image/png" + bytes(40)
    return b"fLaC" + bytes([head & 0x7F, 0, 0, len(info)]) + info + picture + frames[:144]


def key_pictures_claiming_gigabytes(data):
    """The index of key pictures in onMetaData counts 2^28-1 times: FFmpeg's FLV reader
    allocates and clears 8 bytes for each before reading one."""
    at = data.find(b"\x00\x05times\x0a")
    assert at > 0
    return set_u32(data, at + 8, (1 << 28) - 1, ">I")


def slipped(info_at):
    """Bytes its demuxer reads from their start, a walk by sizes and pad bytes one byte later: the
    demuxer a chunk of 32 bytes, then a LIST of INFO tags claiming 2 GiB at `info_at`; the walk a
    chunk of size 0, then one of 52 bytes over that list."""
    hidden = b"LIST" + struct.pack("<I", 0x8000001A) + b"INFOISFT" + struct.pack("<I", 0x7FFFFFF0)
    return (b"JUNK" + struct.pack("<I", 32) + b"\0JUNK" + struct.pack("<I", 52)).ljust(info_at, b"\0") + hidden.ljust(
        69 - info_at, b"\0")


def rf64_odd_ds64_hiding_info(data):
    """The WAV as RF64 whose ds64 chunk is of odd size without its pad byte: its demuxer reads
    the next chunk right after it."""
    chunks = dict((tag, at) for at, tag in riff_chunks(data, 12, len(data)))
    sound = data[chunks[b"data"] + 8:]
    ds64 = b"ds64" + struct.pack("<IQQQI", 29, 0, len(sound), len(sound), 0) + b"\0"
    body = b"WAVE" + ds64 + slipped(41) + data[chunks[b"fmt "]:chunks[b"data"]] + b"data" + struct.pack("<I", len(sound))
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body + sound


def avi_odd_chunk_hiding_info(data):
    """A vprp chunk of one byte without its pad byte first in the AVI's header: its demuxer reads
    the next chunk right after it."""
    body = b"AVI " + b"vprp" + struct.pack("<I", 1) + b"\0" + slipped(40) + data[12:]
    return b"RIFF" + struct.pack("<I", len(body)) + body


@pytest.fixture(scope="module")
def small_files(media_dir):  # noqa: F811
    """Ordinary small files of ffmpeg's, as written: the WAV and AVI with a LIST chunk of INFO
    tags, the FLV with an index of its key pictures."""
    wav = media_dir / "small.wav"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.016:sample_rate=8000", "-c:a", "pcm_u8", str(wav))
    avi = media_dir / "small.avi"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=0.2", "-c:v", "mpeg4", str(avi))
    flac = media_dir / "small.flac"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.05:sample_rate=8000", "-c:a", "flac", str(flac))
    flv = media_dir / "small.flv"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=0.5", "-c:v", "flv1",
           "-flvflags", "add_keyframe_index", str(flv))
    mp3 = media_dir / "small.mp3"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.05:sample_rate=8000", "-c:a", "libmp3lame", str(mp3))
    assert wav.stat().st_size == 206
    return {"wav": wav.read_bytes(), "avi": avi.read_bytes(), "flac": flac.read_bytes(), "flv": flv.read_bytes(),
            "mp3": mp3.read_bytes()}


TITLE_CLAIM = "its compressed ID3 frame TIT2 claims 67108864 bytes, more than the {size} the file holds"
LIST_CLAIM = "its LIST chunk claims 2147483674 bytes, more than the {size} the file holds"
COSTLY = [
    # name, source, craft, the claim refused (the file's size in place of {size})
    ("WAV LIST of 2 GiB", "wav", info_list_claiming_gigabytes, LIST_CLAIM),
    ("WAV LIST of 2 GiB behind an ID3 tag", "wav", lambda data: id3_tag() + info_list_claiming_gigabytes(data),
     LIST_CLAIM),
    ("AVI LIST of 2 GiB", "avi", info_list_claiming_gigabytes, LIST_CLAIM),
    ("RF64 LIST of 2 GiB after a ds64 chunk of odd size", "wav", rf64_odd_ds64_hiding_info, LIST_CLAIM),
    ("AVI LIST of 2 GiB after a header chunk of odd size", "avi", avi_odd_chunk_hiding_info, LIST_CLAIM),
    ("WAV behind an ID3 tag with a compressed title of 64 MiB", "wav", lambda data: compressed_title_tag() + data,
     TITLE_CLAIM),
    ("MP3 behind an ID3 tag with a compressed title of 64 MiB", "mp3", lambda data: compressed_title_tag() + data,
     TITLE_CLAIM),
    ("FLAC picture block of 16 MiB", "flac", flac_block_claiming_megabytes,
     "its PICTURE block claims 16777215 bytes, more than the {size} the file holds"),
    ("FLV index of 2^28 key pictures", "flv", key_pictures_claiming_gigabytes,
     "its index of key pictures' times counts 268435455 entries, more than the "),
]

# Imports a file in a child and prints the error and how far the child's resident memory rose.
MEASURE = (
    "import sys, pelorin\n"
    "def peak():\n"
    "    line = next(l for l in open('/proc/self/status') if l.startswith('VmHWM'))\n"
    "    return int(line.split()[1]) * 1024\n"
    "project = pelorin.Project('costly')\n"
    "before = peak()\n"
    "try:\n"
    "    project.import_media(sys.argv[1])\n"
    "    print('imported')\n"
    "except pelorin.MediaError as error:\n"
    "    print(error)\n"
    "print(peak() - before)\n"
)


@pytest.mark.parametrize("name, source, craft, claim", COSTLY, ids=[c[0] for c in COSTLY])
def test_a_few_bytes_claiming_gigabytes_cost_little_memory(small_files, tmp_path, name, source, craft, claim):
    path = tmp_path / f"costly.{source}"
    path.write_bytes(craft(small_files[source]))
    size = path.stat().st_size
    assert size < 10_000
    done = subprocess.run([sys.executable, "-c", MEASURE, str(path)], capture_output=True, text=True,
                          env=dict(os.environ), check=False, timeout=600)
    assert done.returncode == 0, done.stderr
    message, grown = done.stdout.strip().splitlines()
    assert message.startswith(open_failure(path, claim.format(size=size)))
    assert int(grown) < 8 << 20


def live_recorder_data_size(size):
    def craft(data):
        at = data.find(b"data")
        return set_u32(data, at + 4, size)
    return craft


def cut_short(data):
    """A recording cut off: its data chunk states more than the file holds."""
    return data[:-40]


def info_after_data(data):
    """The INFO list moved after the sound, where some editors write it."""
    chunks = riff_chunks(data, 12, len(data))
    (info_at, _), (data_at, _) = [c for c in chunks if c[1] in (b"LIST", b"data")]
    info, sound = data[info_at:data_at], data[data_at:]
    return data[:info_at] + sound + info


def rf64(data):
    """The same sound as RF64, whose sizes live in a ds64 chunk and whose data chunk states
    0xFFFFFFFF."""
    chunks = riff_chunks(data, 12, len(data))
    fmt_at = next(at for at, tag in chunks if tag == b"fmt ")
    data_at = next(at for at, tag in chunks if tag == b"data")
    sound = data[data_at + 8:]
    ds64 = b"ds64" + struct.pack("<IQQQI", 28, 0, len(sound), len(sound), 0)
    body = b"WAVE" + ds64 + data[fmt_at:data_at] + b"data" + struct.pack("<I", 0xFFFFFFFF) + sound
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body


KEPT = [
    # name, craft, the length in seconds
    ("as written", lambda data: data, 0.016),
    ("data size 0", live_recorder_data_size(0), 0.016),
    ("data size 0xFFFFFFFF", live_recorder_data_size(0xFFFFFFFF), 0.016),
    ("cut short", cut_short, 0.011),
    ("INFO after the sound", info_after_data, 0.016),
    ("RF64", rf64, 0.016),
    ("behind an ID3 tag", lambda data: id3_tag() + data, 0.016),
]


@pytest.mark.parametrize("name, craft, seconds", KEPT, ids=[k[0] for k in KEPT])
def test_wav_files_as_recorders_leave_them_still_import(pelorin, small_files, tmp_path, name, craft, seconds):
    path = tmp_path / "kept.wav"
    path.write_bytes(craft(small_files["wav"]))
    media = pelorin.Project("kept").import_media(str(path))
    assert media.has_audio
    assert media.duration == pytest.approx(seconds, abs=1e-9)


ID3V1 = (b"TAG" + b"A song's title".ljust(30, b"\0") + b"An artist".ljust(30, b"\0") + b"An album".ljust(30, b"\0")
         + b"2024" + b"A comment".ljust(30, b"\0") + bytes([12]))


def data_without_its_pad_byte(data):
    """The data chunk, of odd size, written without the pad byte after it, and the INFO list moved
    after it: its demuxer reads the list's header one byte late, as a chunk of about 1.2 GB."""
    chunks = riff_chunks(data, 12, len(data))
    (info_at, _), (data_at, _) = [c for c in chunks if c[1] in (b"LIST", b"data")]
    size = struct.unpack("<I", data[data_at + 4:data_at + 8])[0]
    assert size % 2 == 1 and len(data) == data_at + 8 + size + 1
    body = data[12:info_at] + data[data_at:-1] + data[info_at:data_at]
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"WAVE" + body


@pytest.fixture(scope="module")
def tail_files(media_dir):  # noqa: F811
    """Files whose demuxer skips by seeking a chunk after the sound or pictures that claims more
    than the file holds, as tag editors and some recorders leave them."""
    wav = media_dir / "three-seconds.wav"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=8000", "-c:a", "pcm_s16le", str(wav))
    odd = media_dir / "odd.wav"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=1.000125:sample_rate=8000", "-c:a", "pcm_u8", str(odd))
    avi = media_dir / "tagged.avi"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=0.2", "-c:v", "mpeg4", str(avi))
    return {"WAV with an ID3v1 tag": (wav.read_bytes() + ID3V1, "wav", 3.0),
            "AVI with an ID3v1 tag": (avi.read_bytes() + ID3V1, "avi", 0.2),
            "8-bit WAV without the pad byte after its data": (data_without_its_pad_byte(odd.read_bytes()), "wav",
                                                               1.000125)}


@pytest.mark.parametrize("name", ["WAV with an ID3v1 tag", "AVI with an ID3v1 tag",
                                  "8-bit WAV without the pad byte after its data"])
def test_chunks_skipped_after_the_media_do_not_refuse_the_file(pelorin, tail_files, tmp_path, name):
    data, suffix, seconds = tail_files[name]
    path = tmp_path / f"tail.{suffix}"
    path.write_bytes(data)
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                             str(path)], capture_output=True, text=True, check=True).stdout
    assert float(probed) == pytest.approx(seconds, abs=1e-6)
    media = pelorin.Project("tail", fps=10).import_media(str(path))
    # Sound alone is measured in whole milliseconds.
    assert media.duration == pytest.approx(seconds, abs=5e-4)


def unknown_sound_codec(data):
    """The WAV's format tag made one no decoder knows."""
    at = data.find(b"fmt ")
    return data[:at + 8] + struct.pack("<H", 0x1234) + data[at + 10:]


def test_sound_of_a_codec_not_known_is_refused_by_its_tag(pelorin, small_files, tmp_path):
    path = tmp_path / "unknown.wav"
    path.write_bytes(unknown_sound_codec(small_files["wav"]))
    with pytest.raises(pelorin.MediaError) as caught:
        pelorin.Project("unknown").import_media(str(path))
    assert str(caught.value) == f"unsupported: {os.path.realpath(path)}: no decoder for its sound tagged 0x1234"


@pytest.mark.parametrize("source, tagged, seconds", [("avi", False, 0.2), ("flv", False, 0.5), ("flac", False, 0.05),
                                                     ("flac", True, 0.05)])
def test_files_whose_metadata_fits_still_import(pelorin, small_files, tmp_path, source, tagged, seconds):
    path = tmp_path / f"kept.{source}"
    path.write_bytes((id3_tag() if tagged else b"") + small_files[source])
    media = pelorin.Project("kept", fps=10).import_media(str(path))
    assert media.duration == pytest.approx(seconds, abs=1e-9)


@pytest.mark.parametrize("version", [3, 4])
@pytest.mark.parametrize("source", ["mp3", "wav"])
def test_files_behind_ordinary_id3_tags_still_import(pelorin, media_dir, small_files, tmp_path,  # noqa: F811
                                                     version, source):
    """Guard: a title and a cover picture as ffmpeg tags an MP3, also before a WAV."""
    cover = tmp_path / "cover.png"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x32", "-frames:v", "1", str(cover))
    tagged = tmp_path / "tagged.mp3"
    ffmpeg("-i", str(media_dir / "small.mp3"), "-i", str(cover), "-map", "0", "-map", "1", "-c:a", "copy", "-c:v", "png",
           "-disposition:v", "attached_pic", "-metadata", "title=A song", "-id3v2_version", str(version), str(tagged))
    data = tagged.read_bytes()
    assert data[:4] == b"ID3" + bytes([version]) and b"APIC" in data
    if source == "wav":
        length = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        data = data[:10 + length] + small_files["wav"]
    path = tmp_path / f"kept.{source}"
    path.write_bytes(data)
    media = pelorin.Project("kept", fps=10).import_media(str(path))
    assert media.has_audio
    assert media.duration == pytest.approx(0.05 if source == "mp3" else 0.016, abs=0.03)


def flv_tag(kind, body):
    return bytes([kind]) + len(body).to_bytes(3, "big") + bytes(7) + body + struct.pack(">I", len(body) + 11)


def index_after_many_tags(data):
    """The FLV with its own index renamed away, then 4,200 one-byte sound tags, then an
    onMetaData whose index counts 2^28-1 times: past the tags checked before the demuxer opens
    the file, which takes an index from any script tag while it has none."""
    data = data.replace(b"keyframes", b"keyframez")
    first = 9 + 4
    first += 11 + int.from_bytes(data[first + 1:first + 4], "big") + 4
    late = (b"\x02\x00\x0aonMetaData\x08" + struct.pack(">I", 1) + b"\x00\x09keyframes\x03"
            + b"\x00\x05times\x0a" + struct.pack(">I", (1 << 28) - 1) + bytes(18) + b"\x00\x00\x09")
    return data[:first] + flv_tag(8, b"\x2f") * 4200 + flv_tag(18, late) + data[first:]


def test_an_index_past_the_tags_checked_costs_little_memory(small_files, tmp_path):
    path = tmp_path / "late-index.flv"
    path.write_bytes(index_after_many_tags(small_files["flv"]))
    done = subprocess.run([sys.executable, "-c", MEASURE, str(path)], capture_output=True, text=True,
                          env=dict(os.environ), check=False, timeout=600)
    assert done.returncode == 0, done.stderr
    message, grown = done.stdout.strip().splitlines()
    assert message == "imported"
    # An ordinary small FLV's import grows by about 9 MB; the index would take 2 GB.
    assert int(grown) < 64 << 20


def test_a_long_flv_is_drawn_wherever_it_is_sought(pelorin, media_dir, tmp_path):  # noqa: F811
    """More tags than are checked before the demuxer opens the file: its own index is not read,
    and seeks find their pictures all the same."""
    path = tmp_path / "long.flv"
    ffmpeg("-f", "lavfi", "-i", "color=c=black:size=32x24:rate=100:duration=45,drawbox=x=0:y=0:w=32:h=24:"
           "color=white:t=fill:enable='gte(t,30)'", "-c:v", "flv1", "-g", "50", "-flvflags", "add_keyframe_index",
           str(path))
    project = pelorin.Project("long", fps=10, canvas="16:9")
    media = project.import_media(str(path))
    assert media.duration == pytest.approx(45, abs=0.02)
    project.add_track("video").add(media, 0)
    for t, white in [(40, True), (5, False), (35, True), (29, False), (44.5, True)]:
        frame = project.get_frame(t)
        assert (frame[540, 960, 0] > 200) == white, t
