"""Fonts loaded by a script: a WOFF or WOFF2 draws exactly as the TTF it wraps, data that
cannot be shaped adds nothing, a loaded face answers to every family name in its file and takes
its family's name from an installed one wherever that one would draw, and a letter with a mark
draws alike whether it is typed composed or decomposed. An installed face that cannot be shaped
(Type 1) leaves its family to its OpenType twin."""

import os
import shutil
import subprocess

import numpy as np
import pytest
from fontTools import subset
from fontTools.agl import UV2AGL
from fontTools.fontBuilder import FontBuilder
from fontTools.misc import eexec
from fontTools.misc.psCharStrings import T1CharString
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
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


def frames(pelorin, text, families, *fonts):
    """The text in each of `families` over black, one project that loaded `fonts` first."""
    project = pelorin.Project("fonts", canvas="16:9", background="black")
    for path in fonts:
        project.load_font(path)
    track = project.add_track("text")
    for i, family in enumerate(families):
        track.add(pelorin.Text(text, font=family, size=72), float(i), 1.0)
    return [project.get_frame(i + 0.5) for i in range(len(families))]


def fontconfig_for(tmp_path, folder):
    """An environment in which fontconfig's tools and the module see the tests' fonts and those in
    `folder`."""
    conf = tmp_path / "fonts.conf"
    conf.write_text('<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
                    f'<include>{os.environ["FONTCONFIG_FILE"]}</include><dir>{folder}</dir>'
                    f'<selectfont><acceptfont><glob>{folder}/*</glob></acceptfont></selectfont>'
                    f'<cachedir>{tmp_path / "fc-cache"}</cachedir></fontconfig>')
    return {"FONTCONFIG_FILE": str(conf), "PATH": "/usr/bin:/bin"}


# The family names of one file, as font menus list them: (name ID, Windows language, name).
FAMILY_NAMES = [
    (1, 0x409, "Pelorin Names Light"),   # the legacy family, with the weight in it
    (16, 0x409, "Pelorin Straße"),       # the typographic family
    (1, 0x411, "ペロリン ネームズ ライト"),  # both in Japanese
    (16, 0x411, "ペロリン ネームズ"),
]
# How a script may spell them: fontconfig ignores case (folded in full) and spaces.
SPELLINGS = [name for _, _, name in FAMILY_NAMES] + [
    "pelorin names light", "PelorinNamesLight", "PELORIN STRASSE", "pelorinstraße", "ペロリンネームズ"]


def many_names(path):
    font = TTFont(SERIF)
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 18, 21, 22):
            name.removeNames(nameID=record.nameID)
    for name_id, language, value in FAMILY_NAMES + [(2, 0x409, "Regular"), (17, 0x409, "Light"),
                                                    (4, 0x409, "Pelorin Names Light"),
                                                    (6, 0x409, "PelorinNames-Light")]:
        name.setName(value, name_id, 3, 1, language)
    font["OS/2"].usWeightClass = 300
    return write(font, path)


def test_a_loaded_face_answers_to_every_family_name_in_its_file(pelorin, tmp_path):
    folder = tmp_path / "fonts"
    folder.mkdir()
    path = many_names(folder / "names.ttf")
    if shutil.which("fc-scan") and shutil.which("fc-match"):
        env = fontconfig_for(tmp_path, folder)
        scanned = subprocess.run(["fc-scan", "--format", "%{family}", path], env=env, check=True,
                                 capture_output=True, text=True).stdout
        assert sorted(scanned.split(",")) == sorted(name for _, _, name in FAMILY_NAMES)
        for spelling in SPELLINGS + ["Pelorin Names"]:
            found = subprocess.run(["fc-match", "--format", "%{file}", spelling], env=env, check=True,
                                   capture_output=True, text=True).stdout
            assert (found == path) == (spelling != "Pelorin Names"), spelling

    # The file is DejaVu Serif renamed: each of its names draws DejaVu Serif's outlines.
    serif, default = frames(pelorin, TEXT, ["DejaVu Serif", ""])
    assert not np.array_equal(serif, default)
    for spelling, frame in zip(SPELLINGS, frames(pelorin, TEXT, SPELLINGS, path)):
        assert np.array_equal(frame, serif), spelling
    # A name the file does not give draws the default font.
    assert np.array_equal(frames(pelorin, TEXT, ["Pelorin Names"], path)[0], default)


def ink_height(frame):
    rows = np.flatnonzero(frame[..., :3].any(axis=(1, 2)))
    return int(rows[-1] - rows[0] + 1)


@pytest.fixture(scope="module")
def tall_devanagari(tmp_path_factory):
    """Noto Sans Devanagari with every outline twice as tall: a newer cut of the installed face,
    of its family and style."""
    source = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"
    try:
        font = TTFont(source)
    except OSError:
        pytest.skip(f"{source} is not installed")
    glyphs = font.getGlyphSet()
    outlines = {}
    for glyph in font.getGlyphOrder():
        recorded = DecomposingRecordingPen(glyphs)
        glyphs[glyph].draw(recorded)
        pen = TTGlyphPen(None)
        recorded.replay(TransformPen(pen, (1, 0, 0, 2, 0, 0)))
        outlines[glyph] = pen.glyph()
    for glyph, outline in outlines.items():
        font["glyf"][glyph] = outline
    return write(font, tmp_path_factory.mktemp("tall") / "NotoSansDevanagari-Tall.ttf")


def test_a_newer_cut_draws_wherever_the_installed_face_would(pelorin, tall_devanagari):
    # Named, reached from the Latin family it falls back from, from the default font, and from a
    # family that has no Devanagari at all.
    families = ["Noto Sans Devanagari", "Noto Sans", "", "DejaVu Sans"]
    for text in ("क", "Hello क"):
        installed = frames(pelorin, text, families)
        loaded = frames(pelorin, text, families, tall_devanagari)
        for family, before, after in zip(families, installed, loaded):
            assert ink_height(after) > 1.5 * ink_height(before), (text, family)


def without_combining_marks(path, family):
    """DejaVu Serif cut down to ASCII and the precomposed à and ñ: no combining grave or tilde."""
    path = cut(SERIF, list(range(0x20, 0x7F)) + [0xE0, 0xF1], family, path)
    cmap = TTFont(path).getBestCmap()
    assert 0xE0 in cmap and 0x300 not in cmap and 0x303 not in cmap
    return path


@pytest.mark.parametrize("composed, decomposed", [
    ("gàla", "ga\u0300la"),
    ("niño", "nin\u0303o"),
    ("gàla niño", "ga\u0300la nin\u0303o"),
])
def test_a_letter_and_its_mark_draw_as_the_fonts_composed_letter(pelorin, tmp_path, composed, decomposed):
    family = "Pelorin Composed Only"
    path = without_combining_marks(tmp_path / "composed.ttf", family)
    default = frames(pelorin, composed, [""])[0]
    typed = frames(pelorin, composed, [family], path)[0]
    assert not np.array_equal(typed, default)
    assert np.array_equal(frames(pelorin, decomposed, [family], path)[0], typed)


BENGALI = "/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf"
ASCII = list(range(0x20, 0x7F))


def cut(source, unicodes, family, path):
    """`source` cut down to `unicodes` and named `family`; its missing-glyph box kept."""
    try:
        font = TTFont(source)
    except OSError:
        pytest.skip(f"{source} is not installed")
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (1, 4, 16, 21):
            name.removeNames(nameID=record.nameID)
    name.setName(family, 1, 3, 1, 0x409)
    return write(font, path)


# Clusters that HarfBuzz does not shape into the composed characters a font has, though the
# font has the cluster's first letter: the font must not be chosen for them, or they draw with
# missing-glyph boxes. (source, characters of both fonts, of one only, text)
NOT_COMPOSED = [
    # The Indic shapers compose no vowel sign onto another: the halves of ো stay apart.
    pytest.param(BENGALI, ASCII + [0x995], [0x9CB], "\u0995\u09c7\u09be", id="vowel sign halves"),
    # A letter is taken apart only into characters the font has: without a, à stays whole and
    # takes no dot below, though the font has ạ and the grave.
    pytest.param(SERIF, [c for c in ASCII if c != ord("a")] + [0xE0], [0x1EA1, 0x300], "\u00e0\u0323",
                 id="part missing"),
]


@pytest.mark.parametrize("source, common, composed, text", NOT_COMPOSED)
def test_a_cluster_harfbuzz_keeps_apart_goes_to_a_font_that_has_it(pelorin, tmp_path, source, common, composed,
                                                                     text):
    family = "Pelorin Cut"
    with_composed = cut(source, common + composed, family, tmp_path / "composed.ttf")
    without = cut(source, common, family, tmp_path / "common.ttf")
    # Neither font draws the cluster: it goes to the same fallback font from both.
    assert np.array_equal(frames(pelorin, text, [family], with_composed)[0],
                          frames(pelorin, text, [family], without)[0])


def type1(path, family, unicodes):
    """A Type 1 font (PFA) of `family` whose glyphs are boxes, one for each of `unicodes` (below
    256, with glyph names)."""
    def charstring(program):
        glyph = T1CharString(program=program)
        glyph.compile()
        return eexec.encrypt(b"\0\0\0\0" + glyph.bytecode, 4330)[0]

    box = [50, 600, "hsbw", 0, 0, "rmoveto", 500, "hlineto", 700, "vlineto", -500, "hlineto", "closepath", "endchar"]
    glyphs = {UV2AGL[u]: charstring(box) for u in unicodes}
    glyphs[".notdef"] = charstring([0, 500, "hsbw", "endchar"])
    private = [b"dup /Private 8 dict dup begin", b"/RD{string currentfile exch readstring pop}executeonly def",
               b"/ND{noaccess def}executeonly def", b"/NP{noaccess put}executeonly def", b"/BlueValues [] def",
               b"/MinFeature {16 16} def", b"/password 5839 def", b"/lenIV 4 def", b"/Subrs 0 array ND",
               b"2 index /CharStrings %d dict dup begin" % len(glyphs)]
    private += [b"/%s %d RD %s ND" % (name.encode(), len(data), data) for name, data in glyphs.items()]
    private += [b"end", b"end", b"readonly put", b"noaccess put", b"dup /FontName get exch definefont pop",
                b"mark currentfile closefile", b""]
    name = family.replace(" ", "").encode()
    clear = b"\n".join([
        b"%!PS-AdobeFont-1.0: " + name + b" 001.000", b"12 dict begin", b"/FontInfo 3 dict dup begin",
        b"/FamilyName (" + family.encode() + b") readonly def", b"/FullName (" + family.encode() + b") readonly def",
        b"/Weight (Regular) readonly def", b"end readonly def", b"/FontName /" + name + b" def",
        b"/Encoding 256 array", b"0 1 255 {1 index exch /.notdef put} for",
        *[b"dup %d /%s put" % (u, UV2AGL[u].encode()) for u in unicodes],
        b"readonly def", b"/PaintType 0 def", b"/FontType 1 def", b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def",
        b"/FontBBox {0 0 1000 1000} readonly def", b"currentdict end", b"currentfile eexec", b""])
    encrypted = eexec.encrypt(b"\0\0\0\0" + b"\n".join(private), 55665)[0].hex().encode()
    path.write_bytes(clear + encrypted + b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n")
    return str(path)


def test_an_installed_face_that_cannot_be_shaped_leaves_its_family_to_its_twin(pelorin, tmp_path, monkeypatch):
    family = "Pelorin Twin"
    folder = tmp_path / "fonts"
    folder.mkdir()
    twin = TTFont(cut(SERIF, ASCII, family, folder / "twin.ttf"))
    twin["OS/2"].usWidthClass = 3  # condensed, as the OpenType cuts of URW's narrow fonts say
    twin_path = write(twin, folder / "twin.ttf")
    loaded = frames(pelorin, TEXT, [family, ""], twin_path)
    assert not np.array_equal(loaded[0], loaded[1])
    type1(folder / "twin.pfa", family, ASCII)
    env = fontconfig_for(tmp_path, folder)
    if shutil.which("fc-match"):
        # fontconfig ranks the Type 1 face first (its width is the normal one asked for) and
        # trims the OpenType face as adding no character.
        ranked = subprocess.run(["fc-match", "-s", "--format", "%{file}\n", f"{family}:width=100"], env=env,
                                check=True, capture_output=True, text=True).stdout.split()
        assert ranked[0].endswith("twin.pfa") and twin_path not in ranked
    monkeypatch.setenv("FONTCONFIG_FILE", env["FONTCONFIG_FILE"])
    assert np.array_equal(frames(pelorin, TEXT, [family])[0], loaded[0])


# Letters typed precomposed in a font that has their letter and marks but not the precomposed
# characters, and typed decomposed. (marks of the font, composed, decomposed)
PARTS_ONLY = [
    pytest.param([0x301, 0x308], "l\u01d8", "lu\u0308\u0301", id="u with diaeresis and acute"),
    pytest.param([0x301, 0x304], "\u1e17", "e\u0304\u0301", id="e with macron and acute"),
    pytest.param([0x323], "\u1e63", "s\u0323", id="s with dot below"),
    pytest.param([0x301, 0x302], "\u1ebf", "e\u0302\u0301", id="e with circumflex and acute"),
    pytest.param([0x301, 0x30c], "P\u0159\u00edli\u0161", "Pr\u030ci\u0301lis\u030c", id="Czech"),
]


@pytest.mark.parametrize("marks, composed, decomposed", PARTS_ONLY)
def test_a_composed_letter_draws_from_the_letter_and_marks_of_the_font(pelorin, tmp_path, marks, composed,
                                                                       decomposed):
    family = "Pelorin Parts Only"
    path = cut(SERIF, ASCII + marks, family, tmp_path / "parts.ttf")
    typed = frames(pelorin, decomposed, [family, ""], path)
    assert not np.array_equal(typed[0], typed[1])
    assert np.array_equal(frames(pelorin, composed, [family], path)[0], typed[0])


def boxes(path, family, widths):
    """A font of `family` whose characters are boxes of the given widths: {code point: width}."""
    names = {cp: f"uni{cp:04X}" for cp in widths}
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder([".notdef", *names.values()])
    builder.setupCharacterMap({cp: name for cp, name in names.items()})
    outlines, metrics = {}, {}
    for glyph, width in [(".notdef", 500), *((names[cp], width) for cp, width in widths.items())]:
        pen = TTGlyphPen(None)
        pen.moveTo((50, 0))
        pen.lineTo((50, 700))
        pen.lineTo((width - 50, 700))
        pen.lineTo((width - 50, 0))
        pen.closePath()
        outlines[glyph] = pen.glyph()
        metrics[glyph] = (width, 50)
    builder.setupGlyf(outlines)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    builder.setupPost()
    return write(builder.font, path)


def test_jamo_draw_as_the_syllable_they_compose(pelorin, tmp_path):
    # A Korean font with the syllables 한 and 글 but not their jamo, as macOS file names spell them.
    family = "Pelorin Syllables"
    path = boxes(tmp_path / "syllables.ttf", family, {0xD55C: 900, 0xAE00: 600, 0x20: 300})
    composed, jamo = "\ud55c\uae00", "\u1112\u1161\u11ab\u1100\u1173\u11af"
    typed = frames(pelorin, composed, [family, ""], path)
    assert not np.array_equal(typed[0], typed[1])
    assert np.array_equal(frames(pelorin, jamo, [family], path)[0], typed[0])
