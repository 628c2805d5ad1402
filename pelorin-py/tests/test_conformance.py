"""The representative cases of the conformance matrix (scripts/conformance.py; `make
conformance` runs them all): each file's length, its frames in order and at random, an exported
slice's pictures and its sound's lag and level, against what ffmpeg plays."""

import pathlib
import shutil
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))
import conformance  # noqa: E402

FAST = [case for case in conformance.CASES if case.fast]


@pytest.fixture(scope="module")
def cache(tmp_path_factory):
    if shutil.which("ffmpeg") is None:
        pytest.skip("ffmpeg is not installed")
    return tmp_path_factory.mktemp("conformance")


@pytest.mark.parametrize("case", FAST, ids=[case.name for case in FAST])
def test_the_case_plays_as_ffmpeg_plays_it(pelorin, cache, case):
    results = conformance.matrix(pelorin, [case], cache)
    unexpected, _ = conformance.failures(results)
    assert not unexpected, conformance.table(results)



@pytest.mark.parametrize("start", [2.92, 3.2])
def test_a_slice_exported_from_where_the_program_stream_stamps_few_pictures(pelorin, cache, start):
    # The small VOB stamps 3 of its 99 pictures: a seek to these times lands in the packet of the
    # second stamp, which begins with the tail of the picture before it.
    case = next(c for c in conformance.CASES if c.name == "vob_mpeg2_small")
    path = conformance.make_case(case, cache)
    ref = conformance.reference(path, case.master, case.sound, False)
    edit = pelorin.Project("slice", fps=25)
    clip = edit.add_track("video").add(edit.import_media(str(path))[start:start + 0.6], 0.0)
    out = cache / "slice.mp4"
    count = edit.export(str(out))
    _, got = conformance.decode_pictures(out, *edit.size)
    shown = [conformance.on_screen(ref, clip.source_start + j / 25) for j in range(count)]
    wrong = [(j, index, sorted(want)) for j, (index, want) in enumerate(zip(got, shown)) if index not in want]
    assert len(got) == count and not wrong
