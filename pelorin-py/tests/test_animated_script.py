"""A small animated project built the way a script would build it."""

import struct


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def test_a_short_animated_title_sequence(pelorin):
    project = pelorin.Project("title sequence", fps=30, canvas="16:9", background="#101018")
    backdrop = project.add_track("sticker", "backdrop")
    titles = project.add_track("text", "titles")

    # Two coloured cards joined by a wipe.
    first = backdrop.add(pelorin.Solid("#203060"), 0.0, 3.0)
    second = backdrop.append(pelorin.Solid((96, 32, 48)), 3.0)
    assert second.start == first.end == 3.0
    first.transition("wipe_left", duration=0.5)

    # A badge that grows in, spins and fades out.
    badge = backdrop.append(pelorin.Star(5, inner_ratio=0.4, color="#ffcc00",
                                         stroke=pelorin.ShapeStroke("white", 6.0)), 2.0)
    badge.position = (0.5, 0.3)
    badge.animate(scale=[(0, 0.1), (0.5, 1.2, "ease_out"), (0.75, 1.0)],
                  rotation=[(0, 0.0), (1.0, 360.0)],
                  inner_ratio=[(0, 0.2), (1.0, 0.6)])
    badge.animate(opacity=0.0, at=badge.duration)
    badge.set_style(stroke_width=3, fill=(255, 160, 0))

    # A title that slides in with an effect whose strength follows it.
    title = titles.add(pelorin.Text("Hello, pelorin", size=120, bold=True,
                                    shadow=pelorin.TextShadow("black")), 0.5, 4.0)
    title.animate(position=[(0, (-0.4, 0.0)), (0.8, (0.0, 0.0))], easing="ease_in_out")
    title.animate(opacity=[(0, 0.0), (0.4, 1.0)])
    glow = title.add_effect("glow", intensity=1.5)
    glow.animate(threshold=[(0, 0.9), (1.0, 0.5)], easing=(0.25, 0.1, 0.25, 1.0))
    blur = title.add_effect("gaussian_blur")
    blur["radius"] = 2
    title.set_style(color="#ffeeaa", align=("center", "bottom"))
    title.text = "Hello again"

    assert project.duration == 8.0
    assert [repr(e) for e in title.effects] == [repr(glow), repr(blur)]
    assert repr(glow).startswith('Effect("glow", clip=')
    assert glow["intensity"] == 1.5 and glow["threshold"] == f32(0.9)
    assert title.text == "Hello again"
    assert title.transform_at(0.0) == ((f32(-0.4), 0.0), 1.0, 0.0, 0.0)
    assert title.transform_at(0.8) == ((0.0, 0.0), 1.0, 0.0, 1.0)
    assert badge.transform_at(0.5)[2] == 180.0
    assert badge.scale == f32(0.1)

    # Editing the cards keeps everything else in place.
    first.remove_transition()
    title.remove_effect(blur)
    assert [repr(e) for e in title.effects] == [repr(glow)]
    title.clear_animation("position", "opacity")
    assert title.transform_at(2.0) == ((f32(-0.4), 0.0), 1.0, 0.0, 0.0)

