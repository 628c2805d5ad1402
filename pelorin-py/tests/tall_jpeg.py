"""Stills too large for ffmpeg's own frames, made in seconds: ffmpeg encodes a strip with a
restart marker after every row of blocks, and the strip's rows of blocks are repeated down the
picture, so that any full-detail region of the still is found in the strip. Shared by the big
still tests and their benchmark."""

import pathlib
import struct
import subprocess

STRIP_ROWS = 512


def restart_intervals(jpeg):
    """The header up to the scan's data, and the scan's data between its restart markers."""
    sos = jpeg.index(b"\xff\xda")
    scan = sos + 2 + struct.unpack(">H", jpeg[sos + 2:sos + 4])[0]
    end = jpeg.rindex(b"\xff\xd9")
    intervals, start, at = [], scan, scan
    while (at := jpeg.find(b"\xff", at, end)) >= 0:
        # Inside the data a 0xFF byte is followed by 0 unless it starts a restart marker.
        if 0xD0 <= jpeg[at + 1] <= 0xD7:
            intervals.append(jpeg[start:at])
            start = at + 2
        at += 2
    intervals.append(jpeg[start:end])
    return jpeg[:scan], intervals


def tall_jpeg(strip, height):
    """The strip's rows of 16 x 16 blocks repeated down to `height` rows."""
    head, intervals = restart_intervals(strip)
    head = bytearray(head)
    sof = head.index(b"\xff\xc0")
    head[sof + 5:sof + 7] = struct.pack(">H", height)
    rows = -(-height // 16)
    out = bytearray(head)
    for r in range(rows):
        out += intervals[r % len(intervals)]
        if r + 1 < rows:
            out += bytes([0xFF, 0xD0 + r % 8])
    return bytes(out + b"\xff\xd9")


def make_still(folder, name, width, height):
    """The strip and the still made from it, in `folder`."""
    folder = pathlib.Path(folder)
    strip = folder / f"{name}-strip.jpg"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={width}x{STRIP_ROWS}:rate=1", "-frames:v", "1", "-pix_fmt", "yuvj420p",
                    "-q:v", "3", "-slices", str(STRIP_ROWS // 16), str(strip)], check=True)
    path = folder / f"{name}.jpg"
    path.write_bytes(tall_jpeg(strip.read_bytes(), height))
    return strip, path
