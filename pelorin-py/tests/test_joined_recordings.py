"""Transport and program streams joined end to end (`cat a.ts b.ts`), each part stamped on its own clock:
the file lasts as it plays, and its pictures and sound on both sides of the join keep in step,
in get_frame and in the export."""

import subprocess

import numpy as np
import pytest

from media_fixtures import ffmpeg, media_dir  # noqa: F401

FPS = 25
RATE = 48000


def part(path, muxer, color, loud, offset):
    """One second of a plain colour, with a 880 Hz tone or with silence, its stamps starting
    `offset` seconds after the muxer's own start."""
    ffmpeg("-f", "lavfi", "-i", f"color=c={color}:size=64x48:rate={FPS}:d=1",
           "-f", "lavfi", "-i", f"sine=f=880:d=1,volume={1 if loud else 0}",
           "-c:v", "mpeg2video", "-c:a", "mp2", "-ar", str(RATE), "-output_ts_offset", str(offset), "-f", muxer,
           str(path))
    return path.read_bytes()


# The muxer, the first part's offset, then the second's: a red second's silence followed by a
# blue second's tone.
JOINS = [
    ("ten hours later", "mpegts", 0, 36000),
    # The library takes a stamp that far below the first as its 33-bit clock gone round.
    ("ten hours earlier", "mpegts", 36000, 0),
    # Near enough to the first part's stamps that the library takes them as they are.
    ("twenty seconds earlier", "mpegts", 100, 80),
    # A program stream packs many of these small pictures into one packet, only the first of which
    # is stamped.
    ("program stream ten hours later", "vob", 0, 36000),
    # One muxer's recordings, both stamped from its own start: the clock goes back a second.
    ("the same clock twice", "mpegts", 0, 0),
    ("program stream on the same clock twice", "vob", 0, 0),
    # The first part's clock runs past 2^33 ticks and starts again from 0 half a second in (the
    # muxer starts 1.43 s after its offset), which the library unwraps: only the join is closed up.
    ("after the clock's wrap", "mpegts", 2**33 / 90000 - 1.93, 36000),
]


@pytest.fixture(scope="module", params=JOINS, ids=[j[0] for j in JOINS])
def joined(request, media_dir):  # noqa: F811
    name, muxer, first, second = request.param
    stem = name.replace(" ", "-").replace("'", "")
    path = media_dir / f"joined-{stem}.{muxer}"
    path.write_bytes(part(media_dir / f"{stem}-a.{muxer}", muxer, "red", False, first) +
                     part(media_dir / f"{stem}-b.{muxer}", muxer, "blue", True, second))
    return path


def colour(pixel):
    r, g, b = (int(v) for v in pixel[:3])
    return "red" if r > 150 and b < 100 else "blue" if b > 150 and r < 100 else f"({r},{g},{b})"


def loud(samples):
    return float(np.sqrt(np.mean(np.square(samples)))) > 0.1


def test_a_joined_transport_stream_lasts_and_shows_as_it_plays(pelorin, joined, tmp_path):
    project = pelorin.Project("joined", fps=FPS)
    media = project.import_media(str(joined))
    # ffmpeg's own transcode of it lasts 2 s.
    assert media.duration == pytest.approx(2.0, abs=0.1)
    project.add_track("video").add(media, 0.0)
    assert project.duration == pytest.approx(2.0, abs=0.1)

    # Forwards, then back across the join, then a seek straight past it.
    for t, expected in [(0.2, "red"), (0.96, "red"), (1.04, "blue"), (1.5, "blue"), (0.5, "red"), (1.9, "blue"),
                        (0.1, "red"), (1.3, "blue")]:
        frame = project.get_frame(t)
        assert colour(frame[24, 32]) == expected, t

    out = tmp_path / "joined.mp4"
    assert project.export(str(out)) == pytest.approx(2 * FPS, abs=2)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    pictures = np.frombuffer(raw, np.uint8).reshape(-1, 48, 64, 3)
    shown = [colour(p[24, 32]) for p in pictures]
    first_blue = shown.index("blue")
    assert shown[:first_blue] == ["red"] * first_blue and set(shown[first_blue:]) == {"blue"}
    assert first_blue == pytest.approx(FPS, abs=1)

    sound = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-ac", "1", "-ar", str(RATE), "-f", "f32le", "-"],
                           capture_output=True, check=True).stdout
    samples = np.frombuffer(sound, np.float32)
    assert not loud(samples[int(0.3 * RATE):int(0.7 * RATE)])
    assert loud(samples[int(1.3 * RATE):int(1.7 * RATE)])
    # The tone starts with the blue pictures, give or take a sound frame of the part.
    onset = int(np.argmax(np.abs(samples) > 0.05)) / RATE
    assert onset == pytest.approx(first_blue / FPS, abs=0.05)

    # A slice from after the join: its pictures and its sound are sought there.
    sliced = pelorin.Project("after the join", fps=FPS)
    sliced.add_track("video").add(sliced.import_media(str(joined))[1.2:1.8], 0.0)
    out = tmp_path / "after.mp4"
    assert sliced.export(str(out)) == 15
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    assert {colour(p[24, 32]) for p in np.frombuffer(raw, np.uint8).reshape(-1, 48, 64, 3)} == {"blue"}
    sound = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-ac", "1", "-ar", str(RATE), "-f", "f32le", "-"],
                           capture_output=True, check=True).stdout
    assert loud(np.frombuffer(sound, np.float32)[int(0.05 * RATE):int(0.55 * RATE)])


def test_a_gap_in_the_sound_alone_is_kept(pelorin, media_dir, tmp_path):  # noqa: F811
    """Twelve seconds missing from the sound while the pictures go on is no join (a guard: only
    a jump that every stream makes is closed up)."""
    path = media_dir / "sound-gap.ts"
    ffmpeg("-f", "lavfi", "-i", f"color=c=red:size=64x48:rate={FPS}:d=20", "-f", "lavfi", "-i", "sine=f=880:d=20",
           "-filter_complex", "[1:a]aselect='lt(t,3)+gte(t,15)',asetpts=PTS[a]", "-map", "0:v", "-map", "[a]",
           "-c:v", "mpeg2video", "-c:a", "mp2", "-ar", str(RATE), str(path))
    project = pelorin.Project("gap", fps=FPS)
    media = project.import_media(str(path))
    assert media.duration == pytest.approx(20.0, abs=0.1)
    project.add_track("video").add(media, 0.0)
    out = tmp_path / "gap.mp4"
    assert project.export(str(out)) == pytest.approx(20 * FPS, abs=2)
    sound = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-ac", "1", "-ar", str(RATE), "-f", "f32le", "-"],
                           capture_output=True, check=True).stdout
    samples = np.frombuffer(sound, np.float32)
    assert loud(samples[1 * RATE:2 * RATE])
    assert not loud(samples[6 * RATE:14 * RATE])
    assert loud(samples[17 * RATE:19 * RATE])


# Parts as (seconds, stamped from, with sound), and the length ffmpeg plays them for.
LENGTHS = [
    # The sound, ended, holds no join open.
    ("ten parts 20 s apart, sound in the first only", [(0.4, 20 * i, i == 0) for i in range(10)], 4.0),
    # The sound's first packet, 40 s before the last pictures, starts a part of its own.
    ("sound from the second part on", [(0.4, 40, False), (2, 0, True), (1, 20, True), (2, 40, True)], 5.4),
]


@pytest.mark.parametrize("name, parts, length", LENGTHS, ids=[c[0] for c in LENGTHS])
def test_joined_parts_last_as_ffmpeg_plays_them(pelorin, media_dir, name, parts, length):  # noqa: F811
    joined = b""
    for i, (seconds, offset, sound) in enumerate(parts):
        path = media_dir / f"part-{i}.ts"
        audio = ["-f", "lavfi", "-i", f"sine=d={seconds}", "-c:a", "mp2"] if sound else []
        ffmpeg("-f", "lavfi", "-i", f"color=c=red:size=32x32:rate={FPS}:d={seconds}", *audio, "-c:v", "mpeg2video",
               "-output_ts_offset", str(offset), str(path))
        joined += path.read_bytes()
    path = media_dir / f"{name.replace(' ', '-')}.ts"
    path.write_bytes(joined)
    project = pelorin.Project("parts", fps=FPS)
    assert project.import_media(str(path)).duration == pytest.approx(length, abs=0.1)


def test_every_join_of_thousands_is_closed_up(pelorin, media_dir):  # noqa: F811
    """Five thousand two-picture parts, each stamped 11 s after the one before (ffmpeg plays
    400 s; the stamps span 55,389 s)."""
    path = media_dir / "many-parts.ts"
    ffmpeg("-f", "lavfi", "-i", f"color=c=red:size=32x32:rate={FPS}:d=400",
           "-vf", f"setpts=N/{FPS}/TB+floor(N/2)*11/TB", "-fps_mode", "passthrough", "-c:v", "libx264", "-bf", "0", "-g", "2",
           str(path))
    project = pelorin.Project("many", fps=FPS)
    assert project.import_media(str(path)).duration == pytest.approx(400.0, abs=0.1)
