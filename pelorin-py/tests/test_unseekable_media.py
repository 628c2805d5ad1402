"""Files that play from their start but in which the demuxer cannot seek, and sound streams that
hold packets the decoder rejects: each is read as the intact file it was made from is read.
The damaged files are ffmpeg's output with a few bytes changed, as old muxers wrote them."""

import struct
import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

SECONDS = 3.6
PICTURE = ["-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=%s" % SECONDS]


def tone(rate):
    return ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d:duration=%s" % (rate, SECONDS)]


def exported_sound(pelorin, path, out, source_start=0.0):
    """The sound of an export of the file from `source_start` on, mono at 48 kHz."""
    project = pelorin.Project("sound", fps=10)
    media = project.import_media(str(path))
    project.add_track("video").add(media.subclip(source_start), 0.0, 3.0 - source_start)
    project.export(str(out))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-vn", "-ac", "1", "-f", "f32le", "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.float32)


# Matroska: the EBML walk to every SimpleBlock's flags byte.

def ebml_number(data, at, keep_marker):
    first = data[at]
    length = 1
    while length <= 8 and not first & (0x80 >> (length - 1)):
        length += 1
    value = first if keep_marker else first & ((0x80 >> (length - 1)) - 1)
    for i in range(1, length):
        value = (value << 8) | data[at + i]
    return value, length


SEGMENT, CLUSTER, SIMPLE_BLOCK = 0x18538067, 0x1F43B675, 0xA3


def simple_block_flags(data, at=0, end=None):
    """(track, offset of the flags byte) of every SimpleBlock."""
    end = len(data) if end is None else end
    while at < end:
        element, id_length = ebml_number(data, at, True)
        size, size_length = ebml_number(data, at + id_length, False)
        body = at + id_length + size_length
        if element in (SEGMENT, CLUSTER):
            yield from simple_block_flags(data, body, min(end, body + size))
        elif element == SIMPLE_BLOCK:
            track, track_length = ebml_number(data, body, False)
            yield track, body + track_length + 2
        at = body + size


@pytest.fixture(scope="module")
def one_key_picture(media_dir):  # noqa: F811
    """MPEG-4 Part 2 + AAC in Matroska with one key picture, and a copy whose block marks it as
    no key picture: the demuxer indexes no picture, its cue of one point is dropped, and every
    seek of the picture stream fails (EPERM)."""
    intact = media_dir / "one_key.mkv"
    ffmpeg(*PICTURE, *tone(44100), "-c:v", "mpeg4", "-g", "1000", "-c:a", "aac", str(intact))
    data = bytearray(intact.read_bytes())
    keys = [at for track, at in simple_block_flags(data) if track == 1 and data[at] & 0x80]
    assert len(keys) == 1
    data[keys[0]] &= 0x7F
    unindexed = media_dir / "one_key_unindexed.mkv"
    unindexed.write_bytes(bytes(data))
    return intact, unindexed


def test_pictures_of_a_file_the_demuxer_cannot_seek_in(pelorin, one_key_picture, tmp_path):
    intact, unindexed = one_key_picture
    frames = {}
    for path in (intact, unindexed):
        project = pelorin.Project("pictures", fps=25)
        media = project.import_media(str(path))
        assert abs(media.duration - SECONDS) < 0.1
        project.add_track("video").add(media, 0.0)
        # Forward, a jump, back, near the end, and forward again.
        frames[path] = [project.get_frame(t) for t in (0.0, 1.8, 0.52, 3.4, 3.48)]
        project.export(str(tmp_path / "out.mp4"))
    for n, (want, got) in enumerate(zip(frames[intact], frames[unindexed])):
        assert np.array_equal(want, got), n
    assert len({f.tobytes() for f in frames[intact]}) == 5


@pytest.fixture(scope="module")
def sound_not_key(media_dir):  # noqa: F811
    """MJPEG + 8-bit PCM at 11,024 Hz in AVI, and a copy whose index marks none of the sound
    chunks as key, as old muxers wrote it: every seek of the sound stream fails (EPERM)."""
    intact = media_dir / "pcm.avi"
    ffmpeg(*PICTURE, *tone(11024), "-c:v", "mjpeg", "-c:a", "pcm_u8", str(intact))
    data = bytearray(intact.read_bytes())
    index = data.rfind(b"idx1")
    entries = struct.unpack_from("<I", data, index + 4)[0] // 16
    cleared = 0
    for n in range(entries):
        entry = index + 8 + 16 * n
        if data[entry + 2:entry + 4] == b"wb":
            struct.pack_into("<I", data, entry + 4, 0)
            cleared += 1
    assert cleared > 10
    unkeyed = media_dir / "pcm_unkeyed.avi"
    unkeyed.write_bytes(bytes(data))
    return intact, unkeyed


@pytest.mark.parametrize("source_start", [0.0, 1.0, 2.2])
def test_sound_the_demuxer_cannot_seek_in(pelorin, sound_not_key, tmp_path, source_start):
    intact, unkeyed = sound_not_key
    want = exported_sound(pelorin, intact, tmp_path / "intact.mp4", source_start)
    got = exported_sound(pelorin, unkeyed, tmp_path / "unkeyed.mp4", source_start)
    assert len(got) == len(want)
    level = np.sqrt(np.mean(want ** 2))
    assert level > 0.05
    # The resampler starts elsewhere in the sound (within half a sample) and the encoder from
    # another state; a sample out of place would differ by a third of the tone.
    assert np.sqrt(np.mean((got - want) ** 2)) < 0.1 * level


# Ogg: pages rewritten with empty packets, their checksums made again.

def ogg_crc_table():
    table = []
    for n in range(256):
        r = n << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else r << 1
        table.append(r & 0xFFFFFFFF)
    return table


CRC = ogg_crc_table()


def ogg_crc(page):
    r = 0
    for byte in page:
        r = ((r << 8) & 0xFFFFFFFF) ^ CRC[((r >> 24) & 0xFF) ^ byte]
    return r


def with_empty_packets(data, per_packet):
    """The Ogg file with `per_packet` empty packets after each Vorbis audio packet, as many as
    each page has room for."""
    out = bytearray()
    at = 0
    first_packets = {}
    while at < len(data):
        assert data[at:at + 4] == b"OggS"
        continued = data[at + 5] & 1
        granule, serial, sequence = struct.unpack_from("<qII", data, at + 6)
        count = data[at + 26]
        lacing = list(data[at + 27:at + 27 + count])
        body = data[at + 27 + count:at + 27 + count + sum(lacing)]
        kind = first_packets.setdefault(serial, bytes(body[:7]))
        if kind == b"\x01vorbis" and sequence >= 2 and granule > 0:
            grown = [] if continued else [0] * per_packet
            for value in lacing:
                grown.append(value)
                if value < 255:
                    grown += [0] * per_packet
            # Room for 255 segments: the last packet stays whole, trailing empty ones are cut.
            while len(grown) > 255:
                assert grown[-1] == 0
                grown.pop()
            lacing = grown
        page = bytearray(data[at:at + 27]) + bytes(lacing) + body
        page[26] = len(lacing)
        page[22:26] = b"\0\0\0\0"
        struct.pack_into("<I", page, 22, ogg_crc(page))
        out += page
        at += 27 + count + sum(data[at + 27:at + 27 + count])
    return bytes(out)


@pytest.fixture(scope="module")
def empty_sound_packets(media_dir):  # noqa: F811
    """Theora + Vorbis in Ogg, and a copy with three empty packets after each sound packet:
    the demuxer stamps them (from seconds before the start) and the decoder refuses each."""
    intact = media_dir / "theora.ogg"
    ffmpeg(*PICTURE, *tone(22050), "-c:v", "libtheora", "-c:a", "libvorbis", "-ac", "1", str(intact))
    padded = media_dir / "theora_empty_packets.ogg"
    padded.write_bytes(with_empty_packets(intact.read_bytes(), 3))
    sizes = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "packet=size",
                            "-of", "csv=p=0", str(padded)], capture_output=True, text=True, check=True).stdout.split()
    assert sizes.count("0") > 2 * len(sizes) // 3
    return intact, padded


@pytest.mark.parametrize("source_start", [0.0, 1.5])
def test_sound_with_packets_the_decoder_rejects(pelorin, empty_sound_packets, tmp_path, source_start):
    intact, padded = empty_sound_packets
    want = exported_sound(pelorin, intact, tmp_path / "intact.mp4", source_start)
    got = exported_sound(pelorin, padded, tmp_path / "padded.mp4", source_start)
    assert len(got) == len(want)
    level = np.sqrt(np.mean(want ** 2))
    assert level > 0.05
    # Packets keep the times the demuxer gives them, which count a made-up length for each empty
    # packet: the tone comes in spans, each at the tone's own level.
    spans = got[:len(got) // 480 * 480].reshape(-1, 480)
    loudness = np.sqrt(np.mean(spans ** 2, axis=1))
    assert np.mean(loudness > level / 2) > 0.25
    assert abs(np.percentile(loudness, 90) - level) < 0.1 * level
