"""The package folder works wherever it is copied: the module loads the WebGPU library from
beside its own file, never from the build tree."""

import os
import shutil
import subprocess
import sys

import pytest

RENDER = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
import pelorin
project = pelorin.Project("moved", canvas="1:1")
project.add_track("sticker", "cards").add(pelorin.Solid((10, 200, 30)), 0.0, 1.0)
try:
    frame = project.get_frame(0.0)
except pelorin.RenderError as error:
    print("RenderError", error)
    raise SystemExit(0)
with open("/proc/self/maps") as maps:
    loaded = sorted({line.split()[-1] for line in maps if "libwebgpu" in line})
print("frame", frame[540, 540].tolist(), loaded)
"""


def copy_package(pelorin, where, with_library):
    source = os.path.dirname(pelorin.__file__)
    target = where / "pelorin"
    target.mkdir(parents=True)
    for name in os.listdir(source):
        if name == "libwebgpu_wrapper.so" and not with_library:
            continue
        shutil.copy(os.path.join(source, name), target / name)  # follows the build tree's links
    return target


def render_from(site):
    # -I: no PYTHONPATH and no user site, so only the copied folder can provide the module.
    out = subprocess.run([sys.executable, "-I", "-c", RENDER, str(site)], cwd=site,
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


@pytest.mark.parametrize("with_library", [True, False], ids=["with-library", "without-library"])
def test_a_copied_package_folder_uses_only_its_own_library(pelorin, tmp_path, with_library):
    package = copy_package(pelorin, tmp_path, with_library)
    result = render_from(tmp_path)
    library = str(package / "libwebgpu_wrapper.so")
    if with_library:
        assert result == f"frame [10, 200, 30, 255] {[library]}"
    else:
        # The build tree's library is still there, yet the copy does not reach for it.
        assert result.startswith("RenderError") and library in result, result
