"""The documentation's links resolve: every relative link names a file of the
repository (and, with #anchor, one of its headings), and every path in
backticks that starts at a top folder of the repository names a file or
folder that exists, so a move cannot leave a stale path behind."""
import glob
import os
import re

import pytest

from tests.helpers import ROOT

DOCS = sorted(
    [os.path.join(ROOT, "README.md")] + glob.glob(os.path.join(ROOT, "docs", "*.md"))
    + glob.glob(os.path.join(ROOT, "docs", "architecture", "*.md"))
    + glob.glob(os.path.join(ROOT, "zenv", "src", "**", "README.md"), recursive=True))

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE = re.compile(r"`([^`\n]+)`")
# Paths in backticks are checked when they start at one of these folders.
TOP = ("zenv/", "lumenfold/", "tests/", "tools/", "scripts/", "benchmarks/", "module/", "docs/", "examples/",
       "containers/", "geometry/", "imgproc/", "inspection/", "calib3d/", ".ci/")
# Headers are also named by their include path (zenv/core/mat.h), internal
# headers and source folders by their path from the library's sources
# (core/mat/dest.h).
INCLUDE_ROOTS = ("", "zenv/include/", "lumenfold/include/", "zenv/src/")
# Written by the build (tools/gen_relations.py), not kept in the repository.
GENERATED = ("lumenfold/geometry/relations.h", "lumenfold/geometry/measures.h")


def rel(path):
    return os.path.relpath(path, ROOT)


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, blanks as
    hyphens."""
    s = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return s.replace(" ", "-")


def read(path):
    with open(path) as f:
        return f.read()


def anchors(path):
    return {slug(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", read(path), re.M)}


def exists(path):
    path = path.split("::")[0].rstrip("/.,;:")
    for root in INCLUDE_ROOTS:
        if glob.glob(os.path.join(ROOT, root + path.replace("{", "[").replace("}", "]"))) or \
                _braces(os.path.join(ROOT, root + path)):
            return True
    return False


def _braces(path):
    # a.{h,cpp} or {x,y}.h: every alternative must exist
    m = re.search(r"\{([^}]*)\}", path)
    if not m:
        return False
    return all(glob.glob(path[:m.start()] + alt + path[m.end():]) for alt in m.group(1).split(","))


@pytest.mark.parametrize("doc", DOCS, ids=rel)
def test_links_resolve(doc):
    broken = []
    for target in LINK.findall(read(doc)):
        if re.match(r"[a-z]+:", target):
            continue  # a web address
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
        if not os.path.exists(full):
            broken.append(target)
        elif anchor and (not full.endswith(".md") or anchor not in anchors(full)):
            broken.append(target)
    assert broken == []


@pytest.mark.parametrize("doc", DOCS, ids=rel)
def test_paths_in_backticks_exist(doc):
    words = [w.strip("(),;") for code in CODE.findall(read(doc)) for w in code.split()]
    stale = [w for w in words if w.startswith(TOP) and "<" not in w and "..." not in w and w not in GENERATED
             and not exists(w)]
    assert stale == []
