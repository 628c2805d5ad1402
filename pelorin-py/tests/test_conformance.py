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
