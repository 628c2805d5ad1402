#!/usr/bin/python3
"""The conformance matrix: media of many containers, codecs and timing cases, read by pelorin
and by ffmpeg, compared cell by cell.

Every picture draws its own index as twelve large blocks, one bit each, which survive any
codec; the sound is a fixed noise, so that the lag and the level of an exported slice can be
measured against ffmpeg's own decode of the file. Files are made once with ffmpeg and kept in
the cache folder (build/conformance/ by default).

For each file:
  length   media.duration against the end of what ffmpeg plays (pictures or sound)
  order    get_frame at every frame, in order, against the picture on screen in ffmpeg's
           decode: the last one stamped at or before the time plus half a frame
  random   the same frames asked for in a shuffled order
  export   a slice from mid-file exported, decoded by ffmpeg, each frame's index checked
  lag      the exported sound's lag against ffmpeg's decode of the file's sound, in ms
  level    its level against the same, in dB

usage: conformance.py [--fast] [--case NAME ...] [--cache DIR]
Exits 1 when a cell fails that is not listed in KNOWN.
"""

import argparse
import dataclasses
import json
import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
RATE = 48000  # the sound is compared at this rate, mono
BITS = 12
COLS, ROWS = 4, 3

# Cells known to depart from ffmpeg: (case, cell) -> why. A listed cell that passes is reported,
# to be taken out.
AVI_ORDER = ("AVI stamps decode order: each picture takes the earliest decode time waiting, so "
             "picture n is at n/fps; ffmpeg's best-effort times trail by the reorder delay")
# Each part's AAC holds its encoder's priming and end padding, so the second part's sound is
# stamped 36 ms before the first part's ends. ffmpeg's decode leaves the overlap in place (its
# resampler mends no jump under 0.1 s) and plays the second part's sound end to end after the
# first's: 36 ms late against its pictures and the recording. We keep each part's sound at its
# stamps, in step with its pictures, and the overlap is heard once, from the first part.
JOINED_SOUND = ("the last part's sound ends 36 ms sooner (39 in whole frames): it stays at its stamps, "
                "where ffmpeg plays it end to end after the first part's, 36 ms late")
# ffmpeg writes fragmented MP4 without edit lists: it plays such a file from the container's
# zero, its pictures a reorder delay and its sound the encoder's priming later than the same
# recording written plain; we play it as the plain file.
FRAGMENTED = "played as the same recording written plain, from its first picture and without the sound's priming"
# Without an edit list ffmpeg's MP4 muxer moves everything by the pictures' reorder delay and
# stretches the sound's first frame (the encoder's priming) back to 0; ffmpeg's decode plays the
# frames after it on from its end, 45 ms early against the pictures and the recording.
UNEDITED_SOUND = "the sound's frames stay at their stamps, where ffmpeg closes the gap its stretched first frame leaves"
KNOWN = {
    ("avi_mpeg4_mp3", "order"): AVI_ORDER,
    ("avi_mpeg4_mp3", "random"): AVI_ORDER,
    ("avi_mpeg4_mp3", "export"): AVI_ORDER,
    ("mp4_no_edit_list", "lag"): UNEDITED_SOUND,
    ("fmp4_h264", "length"): FRAGMENTED,
    ("fmp4_h264", "order"): FRAGMENTED,
    ("fmp4_h264", "random"): FRAGMENTED,
    ("fmp4_h264", "export"): FRAGMENTED,
    ("fmp4_h264", "lag"): FRAGMENTED,
    ("ts_join_forward_long", "length"): JOINED_SOUND,
    ("ts_join_back_long", "length"): JOINED_SOUND,
    ("ts_join_back_short", "length"): JOINED_SOUND,
    ("ts_join_sound_ends_first", "level"): "the sound's gap before the join: ffmpeg's resampler fills it, "
                                           "we keep it silent",
    ("flv_h264_aac", "length"): "the length the FLV's metadata states counts from 0, not from its first stamp",
}


# ---- the picture code ---------------------------------------------------------------------

def draw_index(index, width, height):
    """A grey picture whose blocks spell `index`, bit 0 at the top left."""
    picture = np.full((height, width), 16, np.uint8)
    for bit in range(BITS):
        if index >> bit & 1:
            r, c = divmod(bit, COLS)
            picture[r * height // ROWS:(r + 1) * height // ROWS, c * width // COLS:(c + 1) * width // COLS] = 235
    return picture


def read_index(grey):
    """The index a picture's blocks spell: the mean of each block's middle half."""
    height, width = grey.shape
    index = 0
    for bit in range(BITS):
        r, c = divmod(bit, COLS)
        y0, y1 = r * height // ROWS, (r + 1) * height // ROWS
        x0, x1 = c * width // COLS, (c + 1) * width // COLS
        dy, dx = (y1 - y0) // 4, (x1 - x0) // 4
        if grey[y0 + dy:y1 - dy, x0 + dx:x1 - dx].mean() > 125:
            index |= 1 << bit
    return index


def rgba_index(frame):
    return read_index(frame[:, :, :3].mean(axis=2))


# ---- making the files ---------------------------------------------------------------------

def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def ffmpeg(*args):
    run("ffmpeg", "-v", "error", "-y", *map(str, args))


@dataclasses.dataclass(frozen=True)
class Master:
    width: int = 128
    height: int = 96
    rate: str = "30"  # frames per second, as ffmpeg takes it
    frames: int = 90

    def fps(self):
        num, _, den = self.rate.partition("/")
        return int(num) / int(den or 1)

    def name(self):
        return f"master_{self.width}x{self.height}_{self.rate.replace('/', '_')}_{self.frames}"


def make_master(master, cache):
    """A lossless video of coded pictures (NUT) and a WAV of noise a little longer."""
    video = cache / (master.name() + ".nut")
    sound = cache / (master.name() + ".wav")
    if not video.exists():
        frames = b"".join(draw_index(i, master.width, master.height).tobytes() for i in range(master.frames))
        tmp = video.with_suffix(".tmp.nut")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray",
                        "-s", f"{master.width}x{master.height}", "-r", master.rate, "-i", "-",
                        "-c:v", "ffv1", "-pix_fmt", "yuv420p", str(tmp)], input=frames, check=True)
        tmp.replace(video)
    if not sound.exists():
        seconds = master.frames / master.fps() + 1.0
        noise = np.random.default_rng(7).standard_normal(int(seconds * RATE)).astype(np.float32)
        noise = np.convolve(noise, np.ones(6, np.float32) / 6, mode="same") * 0.5  # below ~8 kHz
        tmp = sound.with_suffix(".tmp.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", str(RATE), "-ac", "1", "-i", "-",
                        "-c:a", "pcm_s16le", str(tmp)], input=np.clip(noise, -1, 1).tobytes(), check=True)
        tmp.replace(sound)
    return video, sound


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    ext: str
    # ffmpeg's arguments after the inputs and before the output; {v} and {a} name the inputs,
    # {video_seconds} the master's length. A list of several makes parts joined end to end,
    # each taking its share of the master's pictures.
    args: tuple
    master: Master = Master()
    fast: bool = False
    parts: int = 1
    sound: bool = True
    export: tuple = (0.5, 2.0)


def make_case(case, cache):
    out = cache / f"{case.name}.{case.ext}"
    if out.exists():
        return out
    video, sound = make_master(case.master, cache)
    seconds = case.master.frames / case.master.fps()
    pieces = []
    for i, args in enumerate(case.args if case.parts > 1 else [case.args]):
        start, length = seconds * i / case.parts, seconds / case.parts
        piece = cache / f"{case.name}.part{i}.{case.ext}" if case.parts > 1 else out.with_suffix(".tmp." + case.ext)
        inputs = ["-ss", f"{start:.6f}", "-t", f"{length:.6f}", "-i", video]
        if case.sound:
            inputs += ["-ss", f"{start:.6f}", "-t", f"{length:.6f}", "-i", sound]
        ffmpeg(*inputs, *[a.format(v="0:v", a="1:a") for a in args], piece)
        pieces.append(piece)
    tmp = out.with_suffix(".tmp." + case.ext)
    if case.parts > 1:
        with open(tmp, "wb") as joined:
            for piece in pieces:
                joined.write(piece.read_bytes())
                piece.unlink()
    tmp.replace(out)
    return out


H264 = ("-map", "{v}", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-crf", "20")
HEVC = ("-map", "{v}", "-c:v", "libx265", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-x265-params", "log-level=0")
AAC = ("-map", "{a}", "-c:a", "aac", "-b:a", "160k", "-ar", "48000")
TS = ("-f", "mpegts")
ONE_KEY = ("-x264-params", "keyint=1000:scenecut=0")  # one key picture, at the start
# A palette of its own for every picture: a strip along the bottom, outside the blocks read,
# takes a new grey each picture, so that the blocks' colours move about the palette.
NEW_PALETTES = ("-map", "{v}", "-vf", "format=gray,geq=lum='if(gte(Y\\,H-4)\\,mod(N*37\\,256)\\,p(X\\,Y))',"
                "format=rgb24,split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];"
                "[b][p]paletteuse=new=1:dither=none", "-c:v", "rawvideo", "-pix_fmt", "pal8")
VCD = Master(352, 240, "30000/1001", 100)
SMALL = Master(64, 48, "25", 99)

CASES = [
    Case("mp4_h264_bframes", "mp4", (*H264, "-bf", "2", "-g", "30", *AAC), fast=True),
    Case("mp4_h264_one_key", "mp4", (*H264, "-bf", "3", *ONE_KEY, *AAC)),
    Case("mkv_h264_one_key", "mkv", (*H264, "-bf", "3", *ONE_KEY, *AAC)),
    Case("ts_h264_one_key", "ts", (*H264, "-bf", "3", *ONE_KEY, *AAC, *TS)),
    Case("avi_h264_one_key", "avi", (*H264, "-bf", "0", *ONE_KEY, "-map", "{a}", "-c:a", "libmp3lame")),
    Case("mp4_no_edit_list", "mp4", (*H264, "-bf", "2", *AAC, "-use_editlist", "0")),
    Case("mp4_hevc", "mp4", (*HEVC, "-tag:v", "hvc1", *AAC)),
    Case("fmp4_h264", "mp4", (*H264, "-g", "15", *AAC, "-movflags", "frag_keyframe+empty_moov+default_base_moof")),
    Case("mov_h264_pcm", "mov", (*H264, "-map", "{a}", "-c:a", "pcm_s16le")),
    Case("mkv_h264_open_gop", "mkv", (*H264, "-x264-params", "keyint=24:open-gop=1:bframes=3", *AAC), fast=True),
    Case("webm_vp9_opus", "webm", ("-map", "{v}", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-g", "30",
                                   "-map", "{a}", "-c:a", "libopus"), fast=True),
    Case("avi_mpeg4_mp3", "avi", ("-map", "{v}", "-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-g", "12",
                                  "-map", "{a}", "-c:a", "libmp3lame"), fast=True),
    Case("avi_pal8_new_palettes", "avi", (*NEW_PALETTES, "-map", "{a}", "-c:a", "pcm_s16le")),
    Case("flv_h264_aac", "flv", (*H264, "-g", "30", *AAC)),
    Case("asf_wmv2", "wmv", ("-map", "{v}", "-c:v", "wmv2", "-q:v", "3", "-map", "{a}", "-c:a", "wmav2")),
    Case("ogg_theora_vorbis", "ogv", ("-map", "{v}", "-c:v", "libtheora", "-q:v", "7",
                                      "-map", "{a}", "-c:a", "libvorbis")),
    Case("ts_h264_aac", "ts", (*H264, "-bf", "2", "-g", "30", *AAC, *TS), fast=True),
    Case("m2ts_h264_ac3", "m2ts", (*H264, "-g", "30", "-map", "{a}", "-c:a", "ac3", *TS, "-mpegts_m2ts_mode", "1")),
    Case("ps_mpeg1_vcd", "mpg", ("-map", "{v}", "-c:v", "mpeg1video", "-b:v", "1150k", "-g", "12", "-bf", "2",
                                 "-map", "{a}", "-c:a", "mp2", "-b:a", "224k", "-ar", "44100", "-f", "vcd"),
         master=VCD, fast=True, export=(0.5, 2.0)),
    Case("vob_mpeg2_small", "vob", ("-map", "{v}", "-c:v", "mpeg2video", "-g", "12", "-bf", "2",
                                    "-map", "{a}", "-c:a", "mp2", "-ar", "48000", "-f", "vob"),
         master=SMALL, fast=True, export=(1.3, 3.0)),
    Case("raw_h264", "h264", (*H264, "-bf", "2", "-g", "30", "-f", "h264"), sound=False, fast=True),
    Case("raw_hevc_open_gop", "hevc", ("-map", "{v}", "-c:v", "libx265", "-preset", "veryfast",
                                       "-x265-params", "log-level=0:keyint=24:open-gop=1", "-f", "hevc"),
         sound=False),
    Case("mkv_variable_rate", "mkv", (*H264, "-vf", "setpts='(N+if(gte(N,40),12,0)+if(gte(N,60),N-60,0))/30/TB'",
                                      "-fps_mode", "vfr", *AAC)),
    Case("mp4_sound_late", "mp4", (*H264, "-bf", "2", *AAC, "-af", "asetpts=PTS+0.4/TB")),
    Case("mkv_pictures_late", "mkv", (*H264, "-bf", "2", "-vf", "setpts=PTS+0.4/TB", *AAC)),
    Case("mp4_pictures_late", "mp4", (*H264, "-bf", "2", "-vf", "setpts=PTS+0.4/TB", *AAC)),
    Case("ts_33bit_wrap", "ts", (*H264, "-g", "30", *AAC, *TS, "-output_ts_offset", "95442.6")),
    Case("ts_join_forward_long", "ts", ((*H264, *AAC, *TS, "-output_ts_offset", "20"),
                                        (*H264, *AAC, *TS, "-output_ts_offset", "3600")), parts=2),
    Case("ts_join_back_long", "ts", ((*H264, *AAC, *TS, "-output_ts_offset", "3600"),
                                     (*H264, *AAC, *TS, "-output_ts_offset", "20")), parts=2),
    Case("ts_join_back_short", "ts", ((*H264, *AAC, *TS, "-output_ts_offset", "20"),
                                      (*H264, *AAC, *TS, "-output_ts_offset", "14")), parts=2),
    Case("ts_join_sound_ends_first", "ts", ((*H264, *AAC, "-af", "atrim=0:1", *TS, "-output_ts_offset", "20"),
                                            (*H264, *AAC, *TS, "-output_ts_offset", "3600")), parts=2),
    Case("ps_join_forward_long", "mpg", ((*H264[:2], "-c:v", "mpeg2video", "-map", "{a}", "-c:a", "mp2",
                                          "-f", "dvd", "-output_ts_offset", "20"),
                                         (*H264[:2], "-c:v", "mpeg2video", "-map", "{a}", "-c:a", "mp2",
                                          "-f", "dvd", "-output_ts_offset", "3600")), parts=2),
]


# ---- what ffmpeg plays --------------------------------------------------------------------

@dataclasses.dataclass
class Reference:
    times: list  # each picture's time as ffmpeg plays it, in decode output order
    indices: list
    fps: float  # the stream's rate
    sound: np.ndarray | None  # mono at RATE from time 0, gaps filled as ffmpeg fills them
    end: float  # where the last picture or sound ends


SHOWINFO = re.compile(r"n:\s*\d+\s+pts:\s*-?\d+\s+pts_time:(-?[\d.]+)")


def decode_pictures(path, width, height, copy_times=False):
    """The time and index of every picture ffmpeg decodes, as it stamps them on the way out, or
    with `copy_times` as the file stamps them (best effort)."""
    copy = ["-copyts"] if copy_times else []
    done = run("ffmpeg", "-hide_banner", *copy, "-i", str(path), "-map", "0:v:0", "-vf", "showinfo",
               "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-s", f"{width}x{height}", "-")
    times = [float(t) for t in SHOWINFO.findall(done.stderr.decode(errors="replace"))]
    size = width * height
    pictures = [np.frombuffer(done.stdout[i * size:(i + 1) * size], np.uint8).reshape(height, width)
                for i in range(len(done.stdout) // size)]
    return times[:len(pictures)], [read_index(p) for p in pictures]


def decode_sound(path):
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:a:0", "-af",
                           "aresample=async=1:first_pts=0,pan=mono|c0=c0", "-ar", str(RATE), "-f", "f32le", "-"],
                          capture_output=True)
    if done.returncode != 0 or not done.stdout:
        return None
    # The first channel: a mono file's sound, an export's left side, each at its own level.
    return np.frombuffer(done.stdout, np.float32)


def start_time(path):
    done = run("ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "json", str(path))
    return float(json.loads(done.stdout).get("format", {}).get("start_time", 0) or 0)


def reference(path, master, sound, joined):
    # ffmpeg's output closes up joins, and also moves a transport stream's first picture to its
    # start while its sound stays: players keep the first picture where the file stamps it, so
    # the pictures of a file without joins are taken at their own times from the file's start.
    times, indices = decode_pictures(path, master.width, master.height, copy_times=not joined)
    if not joined:
        start = start_time(path)
        times = [t - start for t in times]
    else:
        player, _ = decode_pictures(path, master.width, master.height, copy_times=True)
        if times and player:
            times = [t - times[0] + player[0] - start_time(path) for t in times]
    fps = master.fps()
    audio = decode_sound(path) if sound else None
    end = times[-1] + 1 / fps if times else 0.0
    if audio is not None:
        end = max(end, len(audio) / RATE)
    return Reference(times, indices, fps, audio, end)


def on_screen(ref, t):
    """The indices a player may show at `t`: the last picture stamped at or before t plus half a
    frame (before the first, the first), and its neighbour when a stamp lies within a
    millisecond of that bound."""
    bound = t + 0.5 / ref.fps
    # Before the first picture a player shows the first.
    shown = {ref.indices[0]} if ref.times and t + 0.5 / ref.fps < ref.times[0] + 0.001 else set()
    for slack in (-0.001, 0.001):
        last = None
        for time, index in zip(ref.times, ref.indices):
            if time <= bound + slack:
                last = index
        if last is not None:
            shown.add(last)
    return shown


# ---- the cells ----------------------------------------------------------------------------

@dataclasses.dataclass
class Cell:
    ok: bool
    value: str


def frames_cell(project, ref, times, order):
    wrong = []
    for i in order:
        got = rgba_index(project.get_frame(times[i]))
        if got not in on_screen(ref, times[i]):
            wrong.append((times[i], got, sorted(on_screen(ref, times[i]))))
    return Cell(not wrong, f"{len(wrong)}/{len(times)} wrong" + (
        f" (first at {wrong[0][0]:.3f}s: {wrong[0][1]} for {wrong[0][2]})" if wrong else ""))


def lag_and_level(got, want):
    """The lag of `got` behind `want` in samples (by cross-correlation over ±100 ms) and the
    ratio of their levels in dB."""
    n = min(len(got), len(want))
    if n < RATE // 10 or not np.any(want[:n]):
        return None, None
    got, want = got[:n].astype(np.float64), want[:n].astype(np.float64)
    size = 1 << (2 * n - 1).bit_length()
    corr = np.fft.irfft(np.fft.rfft(got, size) * np.conj(np.fft.rfft(want, size)), size)
    reach = RATE // 10
    lags = np.concatenate([np.arange(0, reach), np.arange(-reach, 0)])
    values = np.concatenate([corr[:reach], corr[-reach:]])
    lag = int(lags[np.argmax(values)])
    a, b = (got[lag:], want[:n - lag]) if lag >= 0 else (got[:n + lag], want[-lag:])
    level = 20 * np.log10(max(np.sqrt(np.mean(a ** 2)), 1e-9) / max(np.sqrt(np.mean(b ** 2)), 1e-9))
    return lag, level


def measure(pelorin, case, path, workdir):
    ref = reference(path, case.master, case.sound, case.parts > 1)
    cells = {}
    fps = round(ref.fps)
    project = pelorin.Project(case.name, fps=fps)
    media = project.import_media(str(path))
    cells["length"] = Cell(abs(media.duration - ref.end) <= max(1 / ref.fps, 0.03),
                           f"{media.duration:.3f}s vs {ref.end:.3f}s")
    project.add_track("video").add(media, 0.0)
    last = ref.times[-1] + 1 / ref.fps if ref.times else 0.0
    times = [i / fps for i in range(int(min(media.duration, last) * fps))]
    cells["order"] = frames_cell(project, ref, times, range(len(times)))
    shuffled = list(range(len(times)))
    random.Random(3).shuffle(shuffled)
    cells["random"] = frames_cell(project, ref, times, shuffled)

    start, end = case.export
    edit = pelorin.Project(case.name + "_export", fps=fps)
    clip = edit.add_track("video").add(edit.import_media(str(path))[start:end], 0.0)
    # A slice starts on a whole frame of its media (1.3 s at 25 fps is frame 33, 1.32 s): the
    # export plays from there.
    start, end = clip.source_start, clip.source_start + clip.source_duration
    out = workdir / f"{case.name}_export.mp4"
    count = edit.export(str(out))
    got_times, got = decode_pictures(out, *edit.size)
    wrong = [j for j, index in enumerate(got) if index not in on_screen(ref, start + j / fps)]
    ok = not wrong and len(got) == count == round((end - start) * fps)
    first = f" (first: frame {wrong[0]} shows {got[wrong[0]]} for {sorted(on_screen(ref, start + wrong[0] / fps))})" \
        if wrong else ""
    cells["export"] = Cell(ok, f"{len(wrong)}/{len(got)} wrong" + first)
    if ref.sound is not None:
        exported = decode_sound(out)
        want = ref.sound[int(start * RATE):int(end * RATE)]
        lag, level = lag_and_level(exported if exported is not None else np.zeros(0, np.float32), want)
        if lag is None:
            cells["lag"] = cells["level"] = Cell(False, "no sound")
        else:
            cells["lag"] = Cell(abs(lag) <= RATE // 1000, f"{lag * 1000 / RATE:+.2f}ms")
            cells["level"] = Cell(abs(level) <= 1.0, f"{level:+.2f}dB")
    return cells


COLUMNS = ("length", "order", "random", "export", "lag", "level")


def matrix(pelorin, cases, cache, each=lambda name, cells: None):
    """Every case's cells: {case: {cell: Cell}}, unmeasured cells left out; `each` is told of
    each case as it is measured."""
    cache.mkdir(parents=True, exist_ok=True)
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for case in cases:
            try:
                results[case.name] = measure(pelorin, case, make_case(case, cache), pathlib.Path(tmp))
            except Exception as error:  # a refused file or a crash is that case's result
                results[case.name] = {"length": Cell(False, f"{type(error).__name__}: {error}"[:200])}
            each(case.name, results[case.name])
    return results


def failures(results):
    """Failed cells not known to fail, and known ones that now pass."""
    unexpected, fixed = [], []
    for case, cells in results.items():
        for name, cell in cells.items():
            known = (case, name) in KNOWN
            if not cell.ok and not known:
                unexpected.append((case, name, cell.value))
            if cell.ok and known:
                fixed.append((case, name))
    return unexpected, fixed


def table(results):
    lines = []
    for case, cells in results.items():
        lines.append(case)
        for name in COLUMNS:
            if name in cells:
                cell = cells[name]
                mark = "PASS" if cell.ok else ("KNOWN" if (case, name) in KNOWN else "FAIL")
                reason = f"  [{KNOWN[(case, name)]}]" if (case, name) in KNOWN and not cell.ok else ""
                lines.append(f"  {name:<7} {mark:<5} {cell.value}{reason}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fast", action="store_true", help="only the representative cases")
    parser.add_argument("--case", action="append", help="only this case (repeatable)")
    parser.add_argument("--cache", type=pathlib.Path, default=ROOT / "build" / "conformance")
    args = parser.parse_args()
    sys.path.append(str(ROOT / "build" / "python"))  # where `make build` puts it, unless PYTHONPATH says
    import pelorin
    cases = [c for c in CASES if (not args.fast or c.fast) and (not args.case or c.name in args.case)]
    results = matrix(pelorin, cases, args.cache, lambda name, cells: print(table({name: cells}), flush=True))
    unexpected, fixed = failures(results)
    for case, name in fixed:
        print(f"known failure now passes: {case} {name}")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
