"""A first look at pelorin: build a small animated project, print what it holds, render one
frame of it and export it as a short video."""

import os
import tempfile

import pelorin

print(f"pelorin {pelorin.__version__}")

project = pelorin.Project("quickstart", fps=30, canvas="16:9", background="#101018")
cards = project.add_track("sticker", "cards")
titles = project.add_track("text", "titles")

# Two coloured cards, joined by a wipe where the first ends and the second begins.
first = cards.add(pelorin.Solid("#203060"), 0.0, 3.0)
second = cards.append(pelorin.Solid((96, 32, 48)), 3.0)
first.transition("wipe_left", duration=0.5)

# A title that slides and fades in, with a glow that settles as it arrives.
title = titles.add(pelorin.Text("Hello, pelorin", size=120, bold=True), 0.5, 4.0)
title.animate(position=[(0.0, (-0.4, 0.0)), (0.8, (0.0, 0.0))], easing="ease_out")
title.animate(opacity=[(0.0, 0.0), (0.4, 1.0)])
glow = title.add_effect("glow", intensity=1.5)
glow.animate(threshold=[(0.0, 0.9), (1.0, 0.5)])

# Shapes on a lane of their own: an outlined star, a rounded badge and an underline.
shapes = project.add_track("sticker", "shapes")
shapes.add(pelorin.Star(5, inner_ratio=0.45, width=160, height=160, color="#ffd040",
                       stroke=pelorin.ShapeStroke("white", 4)), 1.0, 2.0)
badge = shapes.append(pelorin.Rect(320, 96, color=(255, 255, 255, 200), corner_radius=24), 2.5)
shapes.append(pelorin.Line(length=480, thickness=6, color="white"), 1.5)
badge.trim(start=3.2)  # start a little later, keeping its end

print(project)
for track in project.tracks:
    print(f"  track {track.name!r} ({track.kind})")
    for clip in track.clips:
        print(f"    {clip!r}")
for effect in title.effects:
    print(f"  {effect!r}: threshold={effect['threshold']:.2f}, intensity={effect['intensity']:.2f}")
for t in (0.0, 0.4, 0.8):
    (x, y), scale, rotation, opacity = title.transform_at(t)
    print(f"  title at {t:.1f}s: position=({x:.2f}, {y:.2f}) opacity={opacity:.2f}")

# One frame as a NumPy array of shape (height, width, 4), then the whole timeline as a video.
frame = project.get_frame(1.0)
print(f"frame at 1.0s: shape={frame.shape} dtype={frame.dtype} centre={frame[540, 960].tolist()}")
out = os.path.join(tempfile.gettempdir(), "pelorin-quickstart.mp4")
frames = project.export(out)
print(f"exported {frames} frames ({project.duration:.1f}s) to {out}")
