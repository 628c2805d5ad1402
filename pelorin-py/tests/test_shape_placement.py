"""Shapes are anchored by their own size: the anchor is a fraction of the shape's width and
height as given, so an edge anchored at a position lies exactly there, on every canvas."""

import json

import numpy as np
import pytest

SIZES = {"16:9": (1920, 1080), "9:16": (1080, 1920), "1:1": (1080, 1080)}


def ink_edges(frame, row=None, column=None):
    """[first, last + 1) of the pixels more than half covered (red above 127) along one row or
    one column of a red shape on black."""
    line = frame[row, :, 0] if row is not None else frame[:, column, 0]
    inked = np.nonzero(line > 127)[0]
    assert len(inked), "no ink"
    return int(inked.min()), int(inked.max()) + 1


def corner(x, y):
    return {"anchor": [x, y], "handle_in": [x, y], "handle_out": [x, y]}


# A free-form path (project files bring them): its own size is its bounds, 400 x 200.
PATH = {"Path": {"points": [corner(-50, 30), corner(350, 30), corner(350, 230), corner(-50, 230)], "closed": True}}


def placed(pelorin, tmp_path, aspect, make, anchor, position, scale):
    """A project of the one shape clip, placed so; a path goes through a project file."""
    project = pelorin.Project("anchors", canvas=aspect, background="black")
    clip = project.add_track("sticker").add(make(pelorin) if make else pelorin.Rect(color="red"), 0.0, 1.0)
    clip.anchor = anchor
    clip.position = position
    clip.scale = scale
    if make:
        return project
    file = tmp_path / "path.json"
    project.save(str(file))
    text = file.read_text()
    assert text.count('"Rectangle"') == 1
    file.write_text(text.replace('"Rectangle"', json.dumps(PATH)))
    return pelorin.Project.load(str(file))


# kind, (width, height) in units of a 1080-high canvas, the shape (None: PATH), its ink beyond
# its own box (half the stroke), anchor, position, scale; each inside every canvas.
CASES = [
    ("line left end", (300, 12), lambda p: p.Line(300, 12, color="red"), 0, (0.0, 0.5), (-0.25, 0.4), 1.0),
    ("line right end", (300, 12), lambda p: p.Line(300, 12, color="red"), 0, (1.0, 0.5), (0.25, 0.4), 1.0),
    ("line centred", (300, 12), lambda p: p.Line(300, 12, color="red"), 0, (0.5, 0.5), (0.0, 0.0), 1.0),
    ("thick line", (300, 100), lambda p: p.Line(300, 100, color="red"), 0, (0.0, 0.0), (-0.25, -0.25), 1.0),
    ("scaled line", (150, 50), lambda p: p.Line(150, 50, color="red"), 0, (1.0, 1.0), (0.25, 0.25), 2.0),
    ("rounded rect", (400, 200), lambda p: p.Rect(400, 200, color="red", corner_radius=20), 0, (0.0, 1.0),
     (-0.25, 0.25), 1.0),
    ("stroked rect", (400, 200), lambda p: p.Rect(400, 200, color="red", stroke=p.ShapeStroke("red", 20)), 10,
     (1.0, 0.0), (0.25, -0.25), 1.0),
    ("ellipse", (400, 200), lambda p: p.Ellipse(400, 200, color="red"), 0, (0.0, 0.0), (-0.25, -0.25), 1.0),
    ("path", (400, 200), None, 0, (1.0, 0.0), (0.25, -0.25), 1.0),
    ("scaled path", (400, 200), None, 0, (0.0, 1.0), (-0.25, 0.25), 0.5),
]


@pytest.mark.parametrize("aspect", SIZES)
@pytest.mark.parametrize("name, size, make, overhang, anchor, position, scale", CASES, ids=[c[0] for c in CASES])
def test_ink_edges_lie_where_the_anchor_puts_the_shape(pelorin, tmp_path, aspect, name, size, make, overhang,
                                                       anchor, position, scale):
    W, H = SIZES[aspect]
    project = placed(pelorin, tmp_path, aspect, make, anchor, position, scale)
    k = H / 1080 * scale
    w, h, o = size[0] * k, size[1] * k, overhang * H / 1080
    left = (position[0] + 0.5) * W - anchor[0] * w
    top = (position[1] + 0.5) * H - anchor[1] * h
    frame = project.get_frame(0.0)
    across = ink_edges(frame, row=int(top + h / 2))
    down = ink_edges(frame, column=int(left + w / 2))
    for got, want in ((across, (left - o, left + w + o)), (down, (top - o, top + h + o))):
        assert abs(got[0] - want[0]) <= 0.5 and abs(got[1] - want[1]) <= 0.5, (got, want)


KINDS = {
    "line": lambda p: p.Line(400, 40, color="red"),
    "rounded": lambda p: p.Rect(400, 200, color="red", corner_radius=30),
    "stroked": lambda p: p.Rect(400, 200, color="red", stroke=p.ShapeStroke("white", 12)),
    "ellipse": lambda p: p.Ellipse(400, 200, color="red"),
    "polygon": lambda p: p.Polygon(6, 400, 200, color="red"),
    "star": lambda p: p.Star(5, 0.5, 400, 200, color="red"),
    "arrow": lambda p: p.Arrow(400, 200, color="red"),
    "heart": lambda p: p.Heart(400, 200, color="red", stroke=p.ShapeStroke("white", 6)),
    "path": None,
}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("anchor", [(0.0, 0.0), (1.0, 0.5), (0.25, 1.0)], ids=["corner", "right", "bottom"])
def test_every_kind_anchored_off_centre_draws_as_centred_where_its_own_size_puts_it(pelorin, tmp_path, kind,
                                                                                     anchor):
    """Anchored at (ax, ay), a shape lands where the same shape centred lands once moved by
    (0.5 - ax, 0.5 - ay) of its own size (400 x 200, a line 400 x 40), pixel for pixel: the
    moves are whole pixels."""
    w, h = (400, 40) if kind == "line" else (400, 200)
    frames = []
    for a, move in ((anchor, (0.0, 0.0)), ((0.5, 0.5), ((0.5 - anchor[0]) * w, (0.5 - anchor[1]) * h))):
        project = placed(pelorin, tmp_path, "16:9", KINDS[kind], a, (move[0] / 1920, move[1] / 1080), 1.0)
        frames.append(project.get_frame(0.0).astype(int))
    assert np.abs(frames[0] - frames[1]).max() <= 1
