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


# ---- library sources mirror their headers -----------------------------------

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hpp", ".inl", ".impl", ".def")
ZENV_HEADERS = os.path.join(ROOT, "zenv", "include", "zenv")
ZENV_SOURCES = os.path.join(ROOT, "zenv", "src")


def test_no_source_stands_flat_in_a_library_source_tree():
    # zenv/src/<module>/<family>/..., lumenfold/src/<family>/...
    flat = []
    for tree in (ZENV_SOURCES, os.path.join(ROOT, "lumenfold", "src")):
        flat += [os.path.relpath(os.path.join(tree, f), ROOT) for f in os.listdir(tree)
                 if os.path.isfile(os.path.join(tree, f)) and f.endswith(SOURCE_SUFFIXES)]
    assert flat == []


def header_folders():
    # zenv/include/zenv/<module>/..., without the detail/ folders of internal
    # declarations, whose code lives with the families that use them
    out = []
    for folder, dirs, _ in os.walk(ZENV_HEADERS):
        dirs[:] = [d for d in dirs if d != "detail"]
        rel = os.path.relpath(folder, ZENV_HEADERS)
        if rel != ".":
            out.append(rel)
    return sorted(out)


def test_every_header_folder_has_a_source_folder_twin():
    # a twin holds a source, a family folder or, until its sources land, a
    # README.md saying what goes there
    missing = [h for h in header_folders()
               if not os.path.isdir(os.path.join(ZENV_SOURCES, h)) or not os.listdir(os.path.join(ZENV_SOURCES, h))]
    assert missing == []


def test_every_source_module_has_a_header_folder():
    stray = [d for d in os.listdir(ZENV_SOURCES)
             if os.path.isdir(os.path.join(ZENV_SOURCES, d)) and not os.path.isdir(os.path.join(ZENV_HEADERS, d))]
    assert stray == []


def test_cpp_test_programs_follow_the_source_folders():
    # tests/cpp/<zenv module>/, geometry/ (lumenfold/src), module/ (runtime)
    cpp = os.path.join(TESTS, "cpp")
    known = set(os.listdir(ZENV_SOURCES)) | {"geometry", "module"}
    flat = [f for f in os.listdir(cpp) if f.startswith("test_") and f.endswith(".cpp")]
    stray = [d for d in os.listdir(cpp) if os.path.isdir(os.path.join(cpp, d)) and d not in known]
    assert (flat, stray) == ([], [])


def test_library_sources_name_themselves_by_the_build_given_path():
    # error records carry ZN_SOURCE_FILE (the path from the project root the
    # build defines per source); a written path goes stale when a file moves
    # and __FILE__ depends on the build directory
    import re
    written = re.compile(r'"(?:zenv|lumenfold)/src/[^"]*"|__FILE__')
    found = []
    for tree in (ZENV_SOURCES, os.path.join(ROOT, "lumenfold", "src")):
        for folder, _, files in os.walk(tree):
            for f in files:
                if f.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, f)
                    with open(path, encoding="utf-8") as fh:
                        if written.search(fh.read()):
                            found.append(os.path.relpath(path, ROOT))
    assert found == []
