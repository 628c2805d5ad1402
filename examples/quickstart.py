"""A first look at pelorin: a photo with a slow zoom, a title that slides and fades in, shapes
around it, a badge with its label, and a short tune that fades in and out. The photo and the
tune are made here first, with NumPy and the standard library, so nothing is downloaded.
Prints what the project holds, renders one frame and exports the timeline as a video.

    /usr/bin/python3 examples/quickstart.py [output.mp4]

Without an argument the video is written to pelorin-quickstart.mp4 in the current folder, beside
the photo and the tune it uses (pelorin-quickstart-photo.png, pelorin-quickstart-tune.wav).
"""

import struct
import sys
import wave
import zlib

import numpy as np

import pelorin


def write_photo(path, width=1600, height=900):
    """A sunset over hills as an RGB PNG."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    sky_top, sky_low = np.array([40, 56, 128]), np.array([250, 150, 90])
    t = (y / height)[..., None]
    rgb = sky_top * (1 - t) + sky_low * t
    sun = np.hypot(x - 0.78 * width, y - 0.56 * height) < 0.09 * height
    rgb[sun] = (255, 226, 150)
    for depth, (base, amp, freq, colour) in enumerate(
            [(0.66, 0.05, 3.0, (86, 58, 92)), (0.78, 0.04, 5.0, (52, 38, 70))]):
        ridge = height * (base + amp * np.sin(freq * np.pi * x[0] / width + depth))
        rgb[y >= ridge[None, :]] = colour
    rows = np.clip(rgb, 0, 255).astype(np.uint8).reshape(height, width * 3)
    raw = np.hstack([np.zeros((height, 1), np.uint8), rows]).tobytes()  # filter 0 on every row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def write_tune(path, seconds=5.0, rate=48000):
    """A soft arpeggio as a 16-bit stereo WAV."""
    notes = [261.63, 329.63, 392.00, 523.25]  # C E G C
    step = 0.25
    t = np.arange(int(seconds * rate)) / rate
    note = np.array(notes)[(t // step).astype(int) % len(notes)]
    tone = np.sin(2 * np.pi * note * t) * np.exp(-4 * (t % step)) * 0.3
    samples = (np.repeat(tone[:, None], 2, axis=1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


out = sys.argv[1] if len(sys.argv) > 1 else "pelorin-quickstart.mp4"
stem = out[:-4] if out.endswith(".mp4") else out
photo_path, tune_path = stem + "-photo.png", stem + "-tune.wav"
write_photo(photo_path)
write_tune(tune_path)
print(f"pelorin {pelorin.__version__}")

project = pelorin.Project("quickstart", fps=30, canvas="16:9", background="#101018")

# Tracks draw in the order they are added: the photo at the back, then the shapes, the text on
# top. A track holds one kind of content (media on video and audio tracks, solids and shapes on
# sticker tracks, text on text tracks) and its clips never overlap, so shapes shown together
# get a track each.
photos = project.add_track("video", "photo")
music = project.add_track("audio", "music")
stars = project.add_track("sticker", "stars")
lines = project.add_track("sticker", "lines")
badges = project.add_track("sticker", "badges")
titles = project.add_track("text", "titles")
labels = project.add_track("text", "labels")

# The photo, fitted to the canvas, grows slowly for its whole 5 s (a still lasts 5 s unless
# given a duration). Keyframe times are seconds from the clip's start.
photo = photos.add(project.import_media(photo_path), 0.0)
photo.animate(scale=[(0.0, 1.0), (5.0, 1.12)])

# The tune fades in and out. Set the volume before the fades: setting it resets them.
tune = music.add(project.import_media(tune_path), 0.0)
tune.volume = 0.8
tune.fade_in = 1.0
tune.fade_out = 1.5

# A title that slides in from the left while it fades in, then grows a little. Positions are
# fractions of the canvas from its centre.
title = titles.add(pelorin.Text("Hello, pelorin", size=120, color="white"), 0.5, 4.5)
title.animate(position=[(0.0, (-0.4, -0.1)), (0.8, (0.0, -0.1))], easing="ease_out")
title.animate(opacity=[(0.0, 0.0), (0.5, 1.0)])
title.animate(scale=[(2.0, 1.0), (3.0, 1.15)], easing="ease_in_out")

# A spinning star in the top right corner (sizes are pixels of a 1080-high canvas). Plain values
# go first: setting position, scale, rotation or opacity drops the transform's keyframes.
star = stars.add(pelorin.Star(5, inner_ratio=0.45, width=160, height=160, color="#ffd040",
                              stroke=pelorin.ShapeStroke("white", 4)), 1.0, 4.0)
star.position = (0.38, -0.3)
star.animate(rotation=[(0.0, 0.0), (4.0, 360.0)])

# An underline that grows out below the title, then a badge with its label near the bottom.
underline = lines.add(pelorin.Line(length=640, thickness=8, color="#ffd040"), 1.3, 3.7)
underline.position = (0.0, 0.02)
underline.animate(scale=[(0.0, 0.01), (0.6, 1.0)], easing="ease_out")
badge = badges.add(pelorin.Rect(600, 100, color=(255, 255, 255, 220), corner_radius=50), 2.5, 2.5)
badge.position = (0.0, 0.3)
badge.animate(opacity=[(0.0, 0.0), (0.4, 1.0)])
label = labels.add(pelorin.Text("made with pelorin", size=50, color="#203060"), badge.start, badge.duration)
label.position = badge.position
label.animate(opacity=[(0.0, 0.0), (0.4, 1.0)])

print(project)
for track in project.tracks:
    print(f"  track {track.name!r} ({track.kind})")
    for clip in track.clips:
        print(f"    {clip!r}")
for t in (0.0, 0.4, 0.8, 3.0):
    (x, y), scale, rotation, opacity = title.transform_at(t)
    print(f"  title at {t:.1f}s: position=({x:.2f}, {y:.2f}) scale={scale:.2f} opacity={opacity:.2f}")

# One frame as a NumPy array of shape (height, width, 4), then the whole timeline as a video.
frame = project.get_frame(3.0)
height, width = frame.shape[:2]
badge_x, badge_y = round(0.5 * width), round((0.5 + 0.3) * height)
print(f"frame at 3.0s: shape={frame.shape} dtype={frame.dtype} "
      f"corner={frame[10, 10].tolist()} badge={frame[badge_y, badge_x - 270].tolist()}")
frames = project.export(out)
print(f"exported {frames} frames ({project.duration:.1f}s) with sound to {out}")
