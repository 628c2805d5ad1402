"""A first look at pelorin: colour cards, a title that slides and fades in, and shapes around
it. Prints what the project holds, renders one frame and exports the timeline as a video.

    /usr/bin/python3 examples/quickstart.py [output.mp4]

Without an argument the video is written to pelorin-quickstart.mp4 in the current folder.
"""

import sys

import pelorin

out = sys.argv[1] if len(sys.argv) > 1 else "pelorin-quickstart.mp4"
print(f"pelorin {pelorin.__version__}")

project = pelorin.Project("quickstart", fps=30, canvas="16:9", background="#101018")

# Tracks draw in the order they are added: the cards at the back, then the shapes, the title
# on top. A track holds one kind of content (solids and shapes go on sticker tracks, text on
# text tracks) and its clips never overlap, so shapes shown together get a track each.
cards = project.add_track("sticker", "cards")
stars = project.add_track("sticker", "stars")
lines = project.add_track("sticker", "lines")
titles = project.add_track("text", "titles")

# Two colour cards, one after the other (a solid covers the canvas at scale 1).
cards.add(pelorin.Solid("#203060"), 0.0, 2.5)
cards.append(pelorin.Solid((96, 32, 48)), 2.5)

# A title that slides in from the left while it fades in, then grows a little. Positions are
# fractions of the canvas from its centre; keyframe times are seconds from the clip's start.
title = titles.add(pelorin.Text("Hello, pelorin", size=120, color="white"), 0.5, 4.5)
title.animate(position=[(0.0, (-0.4, 0.0)), (0.8, (0.0, 0.0))], easing="ease_out")
title.animate(opacity=[(0.0, 0.0), (0.5, 1.0)])
title.animate(scale=[(2.0, 1.0), (3.0, 1.25)], easing="ease_in_out")

# A spinning star in the top right corner (sizes are pixels of a 1080-high canvas)...
star = stars.add(pelorin.Star(5, inner_ratio=0.45, width=160, height=160, color="#ffd040",
                              stroke=pelorin.ShapeStroke("white", 4)), 1.0, 4.0)
star.position = (0.38, -0.3)
star.animate(rotation=[(0.0, 0.0), (4.0, 360.0)])

# ...an underline that grows out below the title, and a rounded badge near the bottom after it.
underline = lines.add(pelorin.Line(length=640, thickness=8, color="#ffd040"), 1.3, 2.2)
underline.position = (0.0, 0.12)
underline.animate(scale=[(0.0, 0.01), (0.6, 1.0)], easing="ease_out")
badge = lines.append(pelorin.Rect(420, 110, color=(255, 255, 255, 200), corner_radius=30), 1.5)
badge.position = (0.0, 0.32)

print(project)
for track in project.tracks:
    print(f"  track {track.name!r} ({track.kind})")
    for clip in track.clips:
        print(f"    {clip!r}")
for t in (0.0, 0.4, 0.8, 3.0):
    (x, y), scale, rotation, opacity = title.transform_at(t)
    print(f"  title at {t:.1f}s: position=({x:.2f}, {y:.2f}) scale={scale:.2f} opacity={opacity:.2f}")

# One frame as a NumPy array of shape (height, width, 4), then the whole timeline as a video.
frame = project.get_frame(2.0)
height, width = frame.shape[:2]
star_x, star_y = round((0.5 + 0.38) * width), round((0.5 - 0.3) * height)
print(f"frame at 2.0s: shape={frame.shape} dtype={frame.dtype} "
      f"corner={frame[10, 10].tolist()} star={frame[star_y, star_x].tolist()}")
frames = project.export(out)
print(f"exported {frames} frames ({project.duration:.1f}s) to {out}")
