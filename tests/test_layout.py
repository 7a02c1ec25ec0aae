"""The test tree mirrors the interface folders and imports as packages, so
two areas may hold test files of the same name."""
import os

from tests.helpers import ROOT

TESTS = os.path.join(ROOT, "tests")


def test_every_test_folder_is_a_package():
    missing = []
    for folder, dirs, files in os.walk(TESTS):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        if any(f.endswith(".py") for f in files) and "__init__.py" not in files:
            missing.append(os.path.relpath(folder, ROOT))
    assert missing == []


def test_test_folders_mirror_interface_folders():
    # an area folder of the tests names an interface folder of the module
    # (core/, geometry/, containers/, ...) or the module itself
    areas = [d for d in os.listdir(TESTS)
             if os.path.isdir(os.path.join(TESTS, d)) and d not in ("__pycache__", "cpp")]
    stray = [a for a in areas if a != "module" and not os.path.isdir(os.path.join(ROOT, a))]
    assert stray == []
