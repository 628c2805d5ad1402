"""Installs the module into a scratch DESTDIR, uses it from there in a fresh interpreter that
cannot see the build tree, then uninstalls it again.

Run by CTest: install_check.py CMAKE BUILD_DIR PREFIX SITE_DIR UNINSTALL_SCRIPT
"""

import os
import subprocess
import sys
import tempfile

# Runs in the installed copy only: sys.path is the interpreter's own plus the DESTDIR site folder.
USER_SCRIPT = r"""
import os, sys
site = sys.argv[1]
sys.path.insert(0, site)
import pelorin
package = os.path.join(site, "pelorin")
assert os.path.dirname(pelorin.__file__) == package, pelorin.__file__

project = pelorin.Project("installed", fps=30, canvas="16:9", background="black")
cards = project.add_track("sticker", "cards")
cards.add(pelorin.Solid((200, 40, 10)), 0.0, 0.5)
frame = project.get_frame(0.25)
assert frame.shape == (1080, 1920, 4), frame.shape
assert frame[540, 960].tolist() == [200, 40, 10, 255], frame[540, 960].tolist()
out = os.path.join(os.getcwd(), "installed.mp4")
frames = project.export(out)
assert frames == 15 and os.path.getsize(out) > 0, (frames, out)

# The WebGPU library in use is the one in the installed folder, not the build tree's.
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "libwebgpu" in line}
assert loaded == {os.path.join(package, "libwebgpu_wrapper.so")}, loaded
print("ok")
"""

EXPECTED = {"__init__.pyi", "py.typed", "libwebgpu_wrapper.so"}


def installed_files(root):
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.join(folder, name) for name in files]
    return sorted(found)


def main():
    cmake, build, prefix, site_dir, uninstall = sys.argv[1:6]
    manifest = os.path.join(build, "install_manifest_pelorin.txt")
    with tempfile.TemporaryDirectory(prefix="pelorin-install-") as scratch:
        destdir = os.path.join(scratch, "root")
        env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
        env["DESTDIR"] = destdir
        # Sanitizer runtimes preloaded for the module (a sanitizer build) are not cmake's business.
        cmake_env = {k: v for k, v in env.items() if k != "LD_PRELOAD"}
        subprocess.run([cmake, "--install", build, "--component", "pelorin"],
                       env=cmake_env, check=True, stdout=subprocess.DEVNULL)

        site = os.path.join(destdir + prefix, site_dir)
        package = os.path.join(site, "pelorin")
        names = set(os.listdir(package))
        extension = [n for n in names if n.startswith("__init__.") and n.endswith(".so")]
        assert len(extension) == 1 and names == EXPECTED | set(extension), names
        for name in names:
            assert not os.path.islink(os.path.join(package, name)), name
        with open(manifest) as f:
            listed = sorted(destdir + line.strip() for line in f if line.strip())
        assert listed == installed_files(destdir), (listed, installed_files(destdir))

        # -I: no PYTHONPATH, no user site, not even the script's own folder.
        work = os.path.join(scratch, "work")
        os.mkdir(work)
        run = subprocess.run([sys.executable, "-I", "-c", USER_SCRIPT, site], env=env, cwd=work,
                             capture_output=True, text=True)
        assert run.returncode == 0 and run.stdout.strip() == "ok", run.stdout + run.stderr

        subprocess.run([cmake, f"-DMANIFEST={manifest}", "-P", uninstall],
                       env=cmake_env, check=True, stdout=subprocess.DEVNULL)
        assert installed_files(destdir) == [], installed_files(destdir)
        assert not os.path.exists(package)
        assert os.path.isdir(site)  # only what was installed is removed
    print("install, use from the installed folder and uninstall: ok")


if __name__ == "__main__":
    main()
