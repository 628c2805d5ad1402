"""A text clip is sized, anchored and placed by its layout box (the advances as aligned
across, one line height per line down), so lines of one font and size keep their baseline and
aligned edge whatever letters they hold, and ink beyond the box is still drawn."""

import numpy as np
import pytest

MONO = "DejaVu Sans Mono"


def text_frame(pelorin, content, anchor=(0.5, 0.5), align="center", **style):
    """White text over black on a 1920x1080 canvas, its anchor at the canvas middle."""
    project = pelorin.Project("baseline", canvas="16:9", background="black")
    clip = project.add_track("text").add(pelorin.Text(content, align=(align, "middle"), **style), 0.0, 1.0)
    clip.anchor = anchor
    return clip, project


def frame_of(pelorin, content, **kwargs):
    return text_frame(pelorin, content, **kwargs)[1].get_frame(0.0)


def runs(flags):
    """(first, last) of each run of true values."""
    idx = np.flatnonzero(flags)
    if idx.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(idx) > 1)
    starts = np.concatenate(([idx[0]], idx[breaks + 1]))
    ends = np.concatenate((idx[breaks], [idx[-1]]))
    return list(zip(starts.tolist(), ends.tolist()))


def glyph_boxes(frame):
    """Boxes (left, top, right, bottom) of the ink of a frame whose glyphs stand apart: each
    band of inked rows, split at the columns without ink."""
    ink = frame[..., 0] > 0
    boxes = []
    for top, bottom in runs(ink.any(axis=1)):
        band = ink[top:bottom + 1]
        for left, right in runs(band.any(axis=0)):
            rows = runs(band[:, left:right + 1].any(axis=1))
            boxes.append((left, top + rows[0][0], right, top + rows[-1][1]))
    return boxes


def same_picture(a, b):
    """Equal but for the rounding of a placement worked out by another route (a glyph moved
    by a quarter pixel changes its edges by tens of levels)."""
    return np.abs(a.astype(int) - b.astype(int)).max() <= 1


def first_glyph(frame):
    """(left, bottom row, right) of the leftmost glyph's ink: its bottom row is the baseline
    for a letter that sits on it."""
    ink = frame[..., 0] > 127
    left, right = runs(ink.any(axis=0))[0]
    return left, int(np.flatnonzero(ink[:, left:right + 1].any(axis=1))[-1]), right


ANCHORS = [(0.0, 0.0), (0.5, 0.5), (1.0, 1.0), (0.0, 1.0), (1.0, 0.0), (0.25, 0.75)]

# Monospaced, so that lines of equal length have equal advances: each text's box is that of
# its reference, in which every letter but the x's at the ends of each line is a space.
BLOCKS = [
    ("x x\nx    x", ["xax\nxaaaax", "xÉx\nxgÅpÇx", "xpx\nxÉjyQx"]),
    ("x   x\nx x\n\nx  x", ["xaaax\nxax\n\nxaax", "xÅgÉx\nxÇx\n\nxjpx"]),
]


@pytest.mark.parametrize("align", ["left", "center", "right"])
@pytest.mark.parametrize("anchor", ANCHORS)
@pytest.mark.parametrize("reference, texts", BLOCKS)
def test_lines_keep_baseline_and_aligned_edge_whatever_their_letters(pelorin, align, anchor, reference, texts):
    expected = frame_of(pelorin, reference, anchor=anchor, align=align, font=MONO)
    boxes = glyph_boxes(expected)
    assert len(boxes) == reference.count("x")
    for text in texts:
        frame = frame_of(pelorin, text, anchor=anchor, align=align, font=MONO)
        for left, top, right, bottom in boxes:
            window = np.s_[top:bottom + 1, left:right + 1]
            assert same_picture(frame[window], expected[window]), (text, (left, top, right, bottom))


@pytest.mark.parametrize("texts, anchor, align", [
    (["aaa", "aap", "aÉÅg", "aÇa"], (0.5, 1.0), "center"),
    (["aaa", "aap", "aÉÅg", "aÇ"], (0.0, 0.0), "left"),
    (["Spring Sale", "Summer Sale", "Spring Ságy"], (0.5, 0.5), "center"),
    (["Summer Sale", "Spring Sale"], (1.0, 0.25), "right"),
])
def test_titles_of_one_style_share_their_baseline(pelorin, texts, anchor, align):
    """In the default, proportional font: the bottom of each title's first letter (which sits
    on the baseline) lies on one row; anchored at their aligned side, the first letters of
    left-aligned titles that share it start on one column, and centred titles that share their
    first and last letters share the middle of their ink within a pixel."""
    measured = []
    for text in texts:
        frame = frame_of(pelorin, text, anchor=anchor, align=align)
        left, baseline, _ = first_glyph(frame)
        cols = np.flatnonzero((frame[..., 0] > 127).any(axis=0))
        measured.append((text, left, baseline, (cols[0] + cols[-1]) / 2))
    assert len({m[2] for m in measured}) == 1, measured
    if align == "left":
        assert len({m[1] for m in measured if m[0][0] == texts[0][0]}) == 1, measured
    if align == "center" and anchor[0] == 0.5:
        middles = [m[3] for m in measured if (m[0][0], m[0][-1]) == (texts[0][0], texts[0][-1])]
        assert len(middles) >= 2
        assert max(middles) - min(middles) <= 1.0, measured


def test_the_box_follows_the_line_spacing_and_the_ink_beyond_it_is_drawn(pelorin):
    """Anchored at its top, a line's baseline lies half the leading below the ascent: line
    spacing 0.5 instead of 1.5 raises it by the 90-pixel font size, and the ring of the Å
    and the cedilla of the Ç, beyond a box 45 pixels high, are drawn all the same."""
    tight = frame_of(pelorin, "ÅÇg", anchor=(0.5, 0.0), line_spacing=0.5)
    loose = frame_of(pelorin, "ÅÇg", anchor=(0.5, 0.0), line_spacing=1.5)
    assert np.array_equal(tight[:-45], loose[45:])
    assert not (loose[:45] != loose[0, 0]).any()
    rows = np.flatnonzero((tight[..., 0] > 0).any(axis=1))
    assert rows[0] < 540 and rows[-1] > 540 + 45


@pytest.mark.parametrize("text, anchor, align, side", [
    ("jab", (0.0, 0.5), "left", "left"),   # the j's hook reaches left of its advance
    ("aaf", (1.0, 0.5), "right", "right"),  # the f's arm reaches right of its advance
])
def test_ink_beyond_the_advances_is_drawn(pelorin, text, anchor, align, side):
    frame = frame_of(pelorin, text, anchor=anchor, align=align)
    cols = np.flatnonzero((frame[..., 0] > 0).any(axis=0))
    if side == "left":
        assert cols[0] < 960
    else:
        assert cols[-1] >= 960


@pytest.mark.parametrize("flip", ["h", "v", "hv"])
def test_a_flip_mirrors_about_the_box(pelorin, flip):
    """A flip mirrors a text about its box, not about its ink: the x at the end of "ÅÇjx"
    lands where that of "   x", whose box is the same, lands; anchored at its top-left corner
    at the canvas middle with line spacing 1, the box spans rows 540 to 630, so a vertical flip
    puts row r on row 1169 - r, the ring of the Å above the box below it."""
    def flipped(content):
        clip, project = text_frame(pelorin, content, anchor=(0.0, 0.0), align="left", font=MONO, line_spacing=1.0)
        upright = project.get_frame(0.0)
        clip.crop(0.0, 0.0, 1.0, 1.0, flip_h="h" in flip, flip_v="v" in flip)
        return upright, project.get_frame(0.0)

    _, reference = flipped("   x")
    upright, mirrored = flipped("ÅÇjx")
    (left, top, right, bottom), = glyph_boxes(reference)
    window = np.s_[top:bottom + 1, left:right + 1]
    assert same_picture(mirrored[window], reference[window])
    if flip == "v":
        rows = np.flatnonzero((upright[..., 0] > 0).any(axis=1))
        assert rows[0] < 540 and rows[-1] >= 630  # the ink overhangs the box both ways
        assert same_picture(mirrored[90:], upright[90:][::-1])


@pytest.mark.parametrize("crop, kept, cut", [
    ((0.0, 0.0, 0.5, 1.0), np.s_[:, :1068], np.s_[:, 1068:1070]),  # the left half, ink above and below kept
    ((0.0, 0.0, 1.0, 0.5), np.s_[:562, :], np.s_[562:564, :]),     # the top half, the ring above kept
    ((0.5, 0.0, 0.5, 1.0), np.s_[:, 1069:], np.s_[:, 1067:1069]),  # the right half
])
def test_a_crop_cuts_the_box_and_keeps_the_ink_beyond_its_uncut_edges(pelorin, crop, kept, cut):
    """Four monospaced characters anchored at their top-left corner at the canvas middle, in
    lines 45 pixels high: the box spans columns 960 to 1176.7 and rows 540 to 585, and the
    ring of the Å and the tail of the g reach past it. A crop cuts the box at its own edges
    (the pixels at a cut may hold a part of their ink) and keeps what overhangs the others."""
    clip, project = text_frame(pelorin, "ÅÇgx", anchor=(0.0, 0.0), align="left", font=MONO, line_spacing=0.5)
    uncropped = project.get_frame(0.0)
    clip.crop(*crop)
    cropped = project.get_frame(0.0)
    rows = np.flatnonzero((uncropped[..., 0] > 0).any(axis=1))
    assert rows[0] < 540 and rows[-1] >= 585
    gone = np.ones(cropped.shape[:2], bool)
    gone[kept] = False
    gone[cut] = False
    assert (uncropped[kept][..., 0] > 0).any() and (uncropped[gone][..., 0] > 0).any()
    assert same_picture(cropped[kept], uncropped[kept])
    assert not (cropped[gone][..., 0] > 0).any()
