"""The documentation holds: every relative link names a file of the
repository (and, with #anchor, one of its headings), and every path in
backticks that starts at a top folder of the repository names a file or
folder that exists, so a move cannot leave a stale path behind; no text of
the repository (documents, sources and their comments) names a path outside
it; the API reference is the one this build generates and lists every
constant of the module; the guide's examples run."""
import glob
import json
import os
import re
import subprocess
import sys

import pytest

from tests.helpers import BUILD_PYTHON, ROOT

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


def inside(path):
    return os.path.commonpath([ROOT, os.path.abspath(path)]) == ROOT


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
        if not os.path.exists(full) or not inside(full):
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


# ---- nothing outside the repository -----------------------------------------

# The folders and files whose text is read, and the kinds of text file.
TEXT_ROOTS = ("zenv", "lumenfold", "module", "core", "containers", "geometry", "imgproc", "inspection", "calib3d",
              "io", "tools", "scripts", "tests", "benchmarks", "examples", "docs", ".ci")
TEXT_FILES = ("README.md", "CMakeLists.txt", "pyproject.toml", "requirements.txt")
TEXT_SUFFIXES = (".md", ".py", ".sh", ".txt", ".toml", ".cpp", ".h", ".hpp", ".i", ".swg", ".inl", ".impl", ".def",
                 ".tsv", ".cmake", ".json", ".cfg")
# The one folder beside the repository that texts may name: the photographs
# the code-reading tests and benchmarks read when it is there.
BESIDE_THE_REPOSITORY = {"../shared/code_samples"}
UP_PATH = re.compile(r"(?<![\w.])(?:\.\./)+[\w.-]+(?:/[\w.-]+)*")
SECTION = re.compile(r"§\s*\d")


def repository_texts():
    paths = [os.path.join(ROOT, f) for f in TEXT_FILES]
    for top in TEXT_ROOTS:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = [d for d in dirs if d not in ("__pycache__",)]
            paths += [os.path.join(folder, f) for f in files
                      if f.endswith(TEXT_SUFFIXES) or "." not in f and folder.endswith("core")]
    return sorted(p for p in paths if os.path.isfile(p))


def outside_references(path):
    """What a text names outside the repository: relative paths that climb
    out of it, absolute paths into the folder that holds it, and numbered
    sections of documents it does not hold (its own pages link to headings
    instead)."""
    try:
        text = read(path)
    except UnicodeDecodeError:
        return []
    found = []
    for m in UP_PATH.finditer(text):
        if m.group(0) in BESIDE_THE_REPOSITORY:
            continue
        # a path climbs out from the text's folder, or names nothing there
        # and climbs out from the repository's root
        here = os.path.join(os.path.dirname(path), m.group(0))
        if not inside(here) or not os.path.exists(here) and not inside(os.path.join(ROOT, m.group(0))):
            found.append(m.group(0))
    parent = os.path.dirname(ROOT) + os.sep
    found += [m.group(0) for m in re.finditer(re.escape(parent) + r"[\w.-]+", text)
              if m.group(0) != ROOT]
    found += [m.group(0) for m in SECTION.finditer(text)]
    return found


def test_no_text_names_a_path_outside_the_repository():
    offences = {rel(p): refs for p in repository_texts() for refs in [outside_references(p)] if refs}
    assert offences == {}


# ---- the API reference ---------------------------------------------------------

def test_api_reference_is_the_one_this_build_generates():
    built = os.path.join(os.path.dirname(BUILD_PYTHON), "docs", "api.md")
    committed = os.path.join(ROOT, "docs", "api.md")
    assert os.path.exists(built), "the build wrote no API reference (%s)" % built
    if read(built) != read(committed):
        pytest.fail("docs/api.md differs from the reference this build generated (%s): the wrapper's classes, "
                    "functions or prototypes changed. Regenerate it with: bash scripts/build.sh --api"
                    % os.path.relpath(built, ROOT), pytrace=False)


@pytest.mark.parametrize("line, behaviour", [
    # a top blob's parent is None, and the reference says a relative may be
    ("Blob.parent(self) -> Blob | None", "assert p.Blob().parent() is None"),
    # points writes four corners from one element of a point vector on; a
    # lone point is refused
    ("RotatedRect.points(self, pts: ZnPoint2fVec element) -> None",
     "v = p.ZnPoint2fVec(4); p.RotatedRect(p.ZnPoint2f(1, 2), p.ZnSize2f(4, 2), 0).points(v[0])\n"
     "assert sorted((c.x, c.y) for c in v) == [(-1, 1), (-1, 3), (3, 1), (3, 3)]\n"
     "try:\n    p.RotatedRect().points(p.ZnPoint2f())\nexcept TypeError:\n    pass\nelse:\n    raise AssertionError"),
    # nothing makes or returns a loop body
    ("ParallelLoopBody(...): no constructor, and no entry returns one: Python can neither make nor get it",
     "assert not any(n.startswith('new_ParallelLoopBody') for n in dir(p._pyzenv))"),
])
def test_reference_says_what_the_entry_does(line, behaviour):
    assert line in read(os.path.join(ROOT, "docs", "api.md")).splitlines()
    proc = subprocess.run([sys.executable, "-c", "import pyzenv as p\n" + behaviour], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=BUILD_PYTHON), timeout=60)
    assert proc.returncode == 0, proc.stderr


# Every number the module and its classes hold, as the reference names it:
# NAME, or Class.kName.
MODULE_CONSTANTS = """
import json, pyzenv
out = {}
for name, value in vars(pyzenv).items():
    if type(value) in (int, float) and not name.startswith("_"):
        out[name] = value
    elif isinstance(value, type) and value.__module__ == "pyzenv":
        for attr, v in vars(value).items():
            if not attr.startswith("_") and type(v) in (int, float):
                out[name + "." + attr] = v
print(json.dumps(out))
"""


def test_reference_lists_every_constant_with_its_value():
    proc = subprocess.run([sys.executable, "-c", MODULE_CONSTANTS], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=BUILD_PYTHON), timeout=60)
    assert proc.returncode == 0, proc.stderr
    constants = json.loads(proc.stdout)
    text = read(os.path.join(ROOT, "docs", "api.md"))
    section = text[text.index("\n## Constants\n"):]
    rows = dict(re.findall(r"^\| `([\w.]+)` \| ([^|]+) \|", section, re.M))
    assert len(constants) > 900
    missing = {name: value for name, value in constants.items() if name not in rows}
    assert missing == {}
    wrong = {name: (value, rows[name]) for name, value in constants.items() if rows[name].strip() != repr(value)}
    assert wrong == {}
    # a constant names its family and its enumeration, whose entry names
    # the entries that take it
    assert re.search(r"^### Constants: Image files.*?^\| `kImreadColor` \| 1 \| \[`ImreadModes`\]"
                     r"\(#enumeration-zenvimreadmodes\) \|", section, re.M | re.S)
    taken = section[section.index("#### Enumeration zenv::ImreadModes"):].split("\n####")[0]
    assert "[imread](#imread)" in taken and "[imdecode](#imdecode)" in taken


# ---- the guide's examples -------------------------------------------------------

GUIDE = os.path.join(ROOT, "docs", "guide.md")
EXAMPLE = re.compile(r"^```python\n(.*?)^```$", re.M | re.S)


def guide_examples():
    """Each python block of the guide, named by the heading above it."""
    text = read(GUIDE)
    out = []
    for m in EXAMPLE.finditer(text):
        heads = re.findall(r"^#+\s+(.*)$", text[:m.start()], re.M)
        name = slug(heads[-1]) if heads else "start"
        out.append(pytest.param(m.group(1), id="%s-%d" % (name, sum(1 for p in out if p.id.startswith(name)))))
    return out


@pytest.mark.parametrize("code", guide_examples())
def test_guide_example_runs(code, tmp_path):
    script = tmp_path / "example.py"
    script.write_text(code)
    env = dict(os.environ, PYTHONPATH=BUILD_PYTHON)
    proc = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, env=env,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr[-3000:]
