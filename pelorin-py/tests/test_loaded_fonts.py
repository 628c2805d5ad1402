"""Fonts loaded by a script: a WOFF or WOFF2 draws exactly as the TTF it wraps, data that
cannot be shaped adds nothing, and a loaded face takes its family's name from an installed one."""

import numpy as np
import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont

# Its outlines differ from the default font's, so a picture drawn in another font shows.
SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
TEXT = "Hamburgefonstiv 0123"


def renamed(source, family):
    """The font with every family and full name record naming `family`."""
    font = TTFont(source)
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (1, 3, 4, 6, 16, 18, 21):
            name.removeNames(nameID=record.nameID)
    for name_id, value in ((1, family), (3, family), (4, family), (6, family.replace(" ", "")), (16, family)):
        name.setName(value, name_id, 3, 1, 0x409)
        name.setName(value, name_id, 1, 0, 0)
    return font


def write(font, path, flavor=None):
    font.flavor = flavor
    font.save(str(path))
    return str(path)


def drawn(pelorin, family, *fonts):
    """The text in `family` over black, in a project that loaded `fonts` first."""
    project = pelorin.Project("fonts", canvas="16:9", background="black")
    for path in fonts:
        project.load_font(path)
    project.add_track("text").add(pelorin.Text(TEXT, font=family, size=72), 0.0, 1.0)
    frame = project.get_frame(0.0)
    assert frame[..., :3].any(), "nothing drawn"
    return frame


@pytest.mark.parametrize("flavor", ["woff", "woff2"])
def test_a_web_font_draws_as_the_font_it_wraps(pelorin, tmp_path, flavor):
    family = "Pelorin Wrapped Serif"
    font = renamed(SERIF, family)
    ttf = write(font, tmp_path / "wrapped.ttf")
    web = write(font, tmp_path / f"wrapped.{flavor}", flavor)
    with open(web, "rb") as f:
        assert f.read(4) == {"woff": b"wOFF", "woff2": b"wOF2"}[flavor]

    expected = drawn(pelorin, family, ttf)
    # No installed font has the family: without the file the text falls back to another font.
    assert not np.array_equal(drawn(pelorin, family), expected)
    assert np.array_equal(drawn(pelorin, family, web), expected)


def bare_cff(path, family):
    """A font program FreeType opens but HarfBuzz reads no table from: the CFF of an OpenType
    font without the OpenType wrapper."""
    builder = FontBuilder(1000, isTTF=False)
    builder.setupGlyphOrder([".notdef", "H"])
    builder.setupCharacterMap({ord("H"): "H"})
    pen = T2CharStringPen(600, None)
    pen.moveTo((50, 0))
    pen.lineTo((550, 0))
    pen.lineTo((550, 700))
    pen.lineTo((50, 700))
    pen.closePath()
    box = pen.getCharString()
    builder.setupCFF(family.replace(" ", ""), {"FamilyName": family, "FullName": family},
                     {".notdef": box, "H": pen.getCharString()}, {})
    builder.setupHorizontalMetrics({".notdef": (600, 50), "H": (600, 50)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    font = builder.font
    path.write_bytes(font["CFF "].compile(font))
    return str(path)


def test_data_that_cannot_be_shaped_adds_no_face(pelorin, tmp_path):
    family = "Pelorin Bare Program"
    garbage = tmp_path / "garbage.woff2"
    garbage.write_bytes(b"wOF2" + bytes(range(256)) * 8)
    expected = drawn(pelorin, family)
    # A face added without metrics would be the family's first face and set the text too high.
    for path in (bare_cff(tmp_path / "bare.cff", family), str(garbage)):
        assert np.array_equal(drawn(pelorin, family, path), expected), path


def test_a_loaded_font_wins_over_an_installed_one_of_its_name(pelorin, tmp_path):
    installed = drawn(pelorin, "DejaVu Sans")
    unique = drawn(pelorin, "Pelorin Loaded Serif", write(renamed(SERIF, "Pelorin Loaded Serif"), tmp_path / "u.ttf"))
    assert not np.array_equal(unique, installed)
    same_name = write(renamed(SERIF, "DejaVu Sans"), tmp_path / "same.ttf")
    assert np.array_equal(drawn(pelorin, "DejaVu Sans", same_name), unique)
