"""Large text and path layers are shown: those larger than one GPU texture drawn at a reduced
resolution, and paths of as many points as traced or freehand outlines hold."""

import json
import math
import re

import numpy as np
import pytest

BACKGROUND = (10, 20, 30)


def inked_columns(frame, rows, colour, tolerance=24):
    """The columns of the given rows holding a pixel near the colour."""
    band = frame[rows, :, :3].astype(int)
    near = np.all(np.abs(band - np.array(colour)) <= tolerance, axis=2)
    return int(np.count_nonzero(near.any(axis=0)))


@pytest.mark.parametrize("canvas, characters", [("9:16", 230), ("9:16", 600), ("16:9", 370)])
def test_caption_wider_than_a_texture_shows_its_middle(pelorin, canvas, characters):
    project = pelorin.Project("caption", canvas=canvas, background=BACKGROUND)
    words = ("every word of this caption stays on the screen " * 20)[:characters]
    project.add_track("text").add(pelorin.Text(words), 0.0, 1.0)
    frame = project.get_frame(0.0)
    height, width = frame.shape[:2]
    # One line through the middle: ink across the width there, the background above and below.
    middle = slice(height // 2 - height // 20, height // 2 + height // 20)
    assert inked_columns(frame, middle, (255, 255, 255)) > width // 3
    assert inked_columns(frame, slice(0, height // 4), (255, 255, 255)) == 0
    assert inked_columns(frame, slice(3 * height // 4, height), (255, 255, 255)) == 0


def replace_shape(node, shape, make=None):
    """Replaces every rectangle shape record in the project file's tree, with `shape` or with what
    `make()` gives for each in turn; the count replaced."""
    count = 0
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "shape" and value == "Rectangle":
                node[key] = make() if make else shape
                count += 1
            else:
                count += replace_shape(value, shape, make)
    elif isinstance(node, list):
        for item in node:
            count += replace_shape(item, shape, make)
    return count


def test_path_wider_than_a_texture_shows_its_middle(pelorin, tmp_path):
    project = pelorin.Project("band", canvas="16:9", background=BACKGROUND)
    project.add_track("sticker").add(pelorin.Rect(color="red"), 0.0, 1.0)
    path = tmp_path / "band.json"
    project.save(str(path))
    document = json.loads(path.read_text())

    def corner(x, y):
        return {"anchor": [x, y], "handle_in": [x, y], "handle_out": [x, y]}

    # A red band 100000 reference pixels long and 200 high through the middle of the canvas.
    band = {"Path": {"points": [corner(0.0, 0.0), corner(1e5, 0.0), corner(1e5, 200.0), corner(0.0, 200.0)],
                     "closed": True}}
    assert replace_shape(document, band) == 1
    path.write_text(json.dumps(document))
    frame = pelorin.Project.load(str(path)).get_frame(0.0)
    height, width = frame.shape[:2]
    assert inked_columns(frame, slice(height // 2 - 50, height // 2 + 50), (255, 0, 0), tolerance=8) == width
    assert inked_columns(frame, slice(0, height // 2 - 120), (255, 0, 0)) == 0
    assert inked_columns(frame, slice(height // 2 + 120, height), (255, 0, 0)) == 0


@pytest.mark.parametrize("count", [10_000, 100_000])
def test_path_of_many_points_is_drawn(pelorin, tmp_path, count):
    project = pelorin.Project("outline", canvas="16:9", background=BACKGROUND)
    project.add_track("sticker").add(pelorin.Rect(color="red"), 0.0, 1.0)
    path = tmp_path / "outline.json"
    project.save(str(path))
    document = json.loads(path.read_text())

    def point(i):
        turn = 2 * math.pi * i / count
        x, y = 400 * math.cos(turn), 400 * math.sin(turn)
        return {"anchor": [x, y], "handle_in": [x, y], "handle_out": [x, y]}

    # A red disc 800 reference pixels across, traced by `count` points, in the middle.
    assert replace_shape(document, {"Path": {"points": [point(i) for i in range(count)], "closed": True}}) == 1
    path.write_text(json.dumps(document))
    frame = pelorin.Project.load(str(path)).get_frame(0.0)
    height, width = frame.shape[:2]
    middle = slice(height // 2 - 10, height // 2 + 10)
    assert inked_columns(frame, middle, (255, 0, 0), tolerance=8) == pytest.approx(800, abs=4)
    assert inked_columns(frame, slice(0, height // 2 - 410), (255, 0, 0)) == 0


def test_path_crossing_the_picture_at_every_point_fails_the_frame(pelorin, tmp_path):
    project = pelorin.Project("scribble", canvas="16:9", background=BACKGROUND)
    project.add_track("sticker").add(pelorin.Rect(color="red"), 0.0, 1.0)
    path = tmp_path / "scribble.json"
    project.save(str(path))
    document = json.loads(path.read_text())

    def point(i):
        x, y = float(i % 1920 - 960), (-540.0, 540.0)[i % 2]
        return {"anchor": [x, y], "handle_in": [x, y], "handle_out": [x, y]}

    # Within the point bound, but each segment crosses the canvas from top to bottom.
    zigzag = {"Path": {"points": [point(i) for i in range(20_000)], "closed": True}}
    assert replace_shape(document, zigzag) == 1
    path.write_text(json.dumps(document))
    loaded = pelorin.Project.load(str(path))
    beyond = r"path rasterising work of \d+ edge-rows exceeds the bound of \d+ edge-rows"
    with pytest.raises(pelorin.RenderError, match=beyond):
        loaded.get_frame(0.0)
    target = tmp_path / "scribble.mp4"
    with pytest.raises(pelorin.RenderError, match=beyond):
        loaded.export(str(target))
    assert not target.exists()


def ring_project(pelorin, tmp_path, count, radius, stroke_width):
    """A project file whose one shape is a ring of `count` points, stroked blue that wide."""
    project = pelorin.Project("ring", canvas="16:9", background=BACKGROUND)
    outline = pelorin.ShapeStroke(color="blue", width=12)
    project.add_track("sticker").add(pelorin.Rect(color="red", stroke=outline), 0.0, 1.0)
    path = tmp_path / "ring.json"
    project.save(str(path))
    document = json.loads(path.read_text())

    def point(i):
        turn = 2 * math.pi * i / count
        x, y = radius * math.cos(turn), radius * math.sin(turn)
        return {"anchor": [x, y], "handle_in": [x, y], "handle_out": [x, y]}

    assert replace_shape(document, {"Path": {"points": [point(i) for i in range(count)], "closed": True}}) == 1
    text = json.dumps(document).replace('"width": 12.0', f'"width": {float(stroke_width)}')
    assert text.count(f'"width": {float(stroke_width)}') == 1
    path.write_text(text)
    return pelorin.Project.load(str(path))


def test_ring_of_many_points_stroked_wide_is_drawn(pelorin, tmp_path):
    # Every join's inside crosses the ring's centre; its points a thousandth of a pixel apart
    # merge, and it is drawn as the disc 1200 pixels across that it makes.
    frame = ring_project(pelorin, tmp_path, 100_000, 100.0, 1000).get_frame(0.0)
    height, width = frame.shape[:2]
    middle = slice(height // 2 - 10, height // 2 + 10)
    assert inked_columns(frame, middle, (0, 0, 255), tolerance=8) == pytest.approx(1200, abs=4)
    assert inked_columns(frame, middle, (255, 0, 0)) == 0


def test_ring_of_points_apart_stroked_wide_fails_the_frame(pelorin, tmp_path):
    loaded = ring_project(pelorin, tmp_path, 20_000, 1000.0, 512)
    beyond = r"path rasterising work of \d+ edge-rows exceeds the bound of \d+ edge-rows"
    with pytest.raises(pelorin.RenderError, match=beyond):
        loaded.get_frame(0.0)


FRAME_BEYOND = r"paths drawn for one frame with rasterising work of \d+ edge-rows exceed the bound of \d+ edge-rows"


def zigzags_project(pelorin, tmp_path, spans, points):
    """A project file with a filled zigzag path for each (start, duration) span, each of `points`
    corners across the canvas that cross it from top to bottom; each lies half a pixel beside the
    last, so that no two are one bitmap."""
    project = pelorin.Project("zigzags", canvas="16:9", background=BACKGROUND)
    for start, duration in spans:
        project.add_track("sticker").add(pelorin.Rect(color="red"), start, duration)
    path = tmp_path / "zigzags.json"
    project.save(str(path))
    document = json.loads(path.read_text())

    def zigzag(shift):
        def point(i):
            x, y = shift - 950.0 + 1900.0 * i / points, (-540.0, 540.0)[i % 2]
            return {"anchor": [x, y], "handle_in": [x, y], "handle_out": [x, y]}
        return {"Path": {"points": [point(i) for i in range(points)], "closed": True}}

    shifts = iter(range(len(spans)))
    assert replace_shape(document, None, lambda: zigzag(0.5 * next(shifts))) == len(spans)
    path.write_text(json.dumps(document))
    return path


def answer(call):
    """What a call gives: its result, or the error it raises."""
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - any failure is an answer to compare
        return error


def same_answers(answers):
    """The first answer, once every other is the same picture, number or error."""
    first = answers[0]
    for other in answers[1:]:
        if isinstance(first, np.ndarray):
            assert isinstance(other, np.ndarray) and np.array_equal(other, first)
        else:
            assert type(other) is type(first) and str(other) == str(first)
    return first


# The paths of one frame, each well within the bound of one path: 40 and 5 of them beyond the
# frame's bound together, 4 within it. Paths drawn before, and kept, count all the same.
@pytest.mark.parametrize("count, points, drawn", [(40, 900, False), (5, 3164, False), (4, 3164, True)])
def test_paths_of_a_frame_are_drawn_or_refused_alike_every_time(pelorin, tmp_path, count, points, drawn):
    path = zigzags_project(pelorin, tmp_path, [(0.0, 4 / 30)] * count, points)
    loaded = pelorin.Project.load(str(path))
    first = same_answers([answer(lambda: loaded.get_frame(0.0)) for _ in range(3)])
    assert isinstance(first, np.ndarray) == drawn
    if not drawn:
        assert isinstance(first, pelorin.RenderError)
        assert re.search(FRAME_BEYOND, str(first))
    # An export of the file as loaded, and one after the previews above.
    exports = []
    for name, project in (("fresh", pelorin.Project.load(str(path))), ("previewed", loaded)):
        target = tmp_path / f"{name}.mp4"
        exports.append(answer(lambda: project.export(str(target))))
        assert target.exists() == drawn
    assert same_answers(exports) == (4 if drawn else exports[0])
    if not drawn:
        assert re.search(FRAME_BEYOND, str(exports[0]))


# Four paths over four frames and a fifth from the third frame on: each frame, asked for after
# the ones before it (when the next is rendered ahead) or on its own, gives the same answer,
# and the export stops at the third.
def test_frames_asked_for_in_turn_answer_as_on_their_own(pelorin, tmp_path):
    path = zigzags_project(pelorin, tmp_path, [(0.0, 4 / 30)] * 4 + [(2 / 30, 2 / 30)], 3164)
    in_turn = pelorin.Project.load(str(path))
    for tick in range(4):
        on_its_own = answer(lambda: pelorin.Project.load(str(path)).get_frame(tick / 30))
        assert isinstance(on_its_own, np.ndarray) == (tick < 2), tick
        same_answers([on_its_own, answer(lambda: in_turn.get_frame(tick / 30))])
    for project in (pelorin.Project.load(str(path)), in_turn):
        target = tmp_path / "zigzags.mp4"
        with pytest.raises(pelorin.RenderError, match=FRAME_BEYOND):
            project.export(str(target))
        assert not target.exists()
