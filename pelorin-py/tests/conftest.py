import os
import pathlib
import subprocess
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def pytest_configure(config):
    # Text is drawn with the fonts that scripts/install-deps installs and no others, here and in
    # the fontconfig tools the tests measure against, whatever else the machine has installed.
    folder = tempfile.mkdtemp(prefix="pelorin-fonts-")
    conf = os.path.join(folder, "fonts.conf")
    subprocess.run([str(ROOT / "scripts" / "install-deps"), "--fonts-conf", conf], check=True)
    os.environ["FONTCONFIG_FILE"] = conf
    config.add_cleanup(lambda: (os.remove(conf), os.rmdir(folder)))


@pytest.fixture(scope="session")
def pelorin():
    import pelorin as module
    return module
