"""The benchmark runner gates every row on equal outputs before timing it,
skips rows and tables whose peer is missing, and reports in JSON and in the
README's summary lines with the full tables in docs/benchmarks.md."""
import json
import os
import subprocess
import sys

import pytest

from tests.helpers import BUILD_PYTHON, ROOT

RUN = os.path.join(ROOT, "benchmarks", "run.py")

TABLE = '''
from case import Case
import numpy as np

def missing_peer():
    raise ModuleNotFoundError("No module named 'shapely'", name="shapely")

def same_destination():
    # Writes the thread count into one buffer it returns every call.
    import _pyzenv
    buf[...] = _pyzenv.get_thread_num()
    return buf

buf = np.zeros(4)

def cases():
    a = np.arange(12, dtype=np.uint8).reshape(3, 4)
    f = np.linspace(0, 1, 7)
    return [
        Case("demo", "ints equal", lambda: a + 1, lambda: (a + 1).astype(np.int64), "numpy"),
        Case("demo", "floats within tol", lambda: f * 3, lambda: f * 3 + 1e-9, "numpy", tol=1e-6),
        Case("demo", "floats exact", lambda: f * 3, lambda: f * 3 + 1e-9, "numpy"),
        Case("demo", "one element off", lambda: a, lambda: np.where(a == 7, 8, a), "numpy"),
        Case("demo", "shape", lambda: a, lambda: a.T, "numpy"),
        Case("demo", "nested", lambda: (1, [2.0, a]), lambda: (1, [2.0, a.copy()]), "numpy"),
        Case("demo", "custom", lambda: 3, lambda: 4, "n", compare=lambda x, y: None if y == x + 1 else "no"),
        Case("demo", "peer missing", lambda: 1, missing_peer, "shapely"),
        Case("demo", "alone", lambda: 1),
        Case("demo", "threads", lambda: a * 2, lambda: a * 2, "numpy", threads=True),
        Case("demo", "same destination", same_destination, threads=True),
        Case("demo", "not in smoke", lambda: 1, lambda: 2, "x", smoke=False),
    ]
'''

GOOD = '''
from benchmarks.case import Case

def cases():
    data = list(range(100))
    return [Case("fine", "sum", lambda: sum(data), lambda: sum(data[::-1]), "builtin", goal=100.0,
                 floor=lambda: data[:], floor_goal=1e6, size="100 ints"),
            Case("fine", "all threads", lambda: sum(data), one_thread=True, all_goal=1e6, size="100 ints"),
            Case("fine", "gate only", lambda: sum(data), lambda: sum(data), "builtin", timed=False),
            Case("fine", "one repeat", lambda: sum(data), lambda: sum(data), "builtin", repeat=1)]
'''

NO_PEER = '''
raise ModuleNotFoundError("No module named 'scipy.ndimage'", name="scipy.ndimage")
'''


def run(tmp_path, *args):
    # the module of the build tree under test (the runner itself looks in build/)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [BUILD_PYTHON, os.environ.get("PYTHONPATH")])))
    proc = subprocess.run([sys.executable, RUN, "--cases", str(tmp_path), "--json", str(tmp_path / "out.json")]
                          + list(args), capture_output=True, text=True, timeout=300, env=env)
    return proc.returncode, proc.stdout + proc.stderr


@pytest.fixture
def tables(tmp_path):
    (tmp_path / "demo.py").write_text(TABLE)
    (tmp_path / "fine.py").write_text(GOOD)
    (tmp_path / "needs_scipy.py").write_text(NO_PEER)
    return tmp_path


def test_smoke_gate(tables):
    rc, out = run(tables, "--smoke")
    assert rc == 1, out
    status = {r["name"]: r["status"] for r in json.loads((tables / "out.json").read_text())["rows"]}
    assert status == {
        "ints equal": "ok", "floats within tol": "ok", "floats exact": "differs",
        "one element off": "differs", "shape": "differs", "nested": "ok", "custom": "ok",
        "peer missing": "skipped", "alone": "ok", "threads": "ok", "same destination": "differs", "sum": "ok",
        "all threads": "ok", "gate only": "ok", "one repeat": "ok"}
    assert "one element off" in out and "first at (1, 3): 7 != 8" in out
    assert "shape (3, 4) != (4, 3)" in out
    assert "needs_scipy: skipped, peer scipy is not installed" in out
    assert "peer missing" in out and "skipped: peer shapely is not installed" in out


def test_area_filter_and_timed_run(tables):
    readme = tables / "README.md"
    readme.write_text("# title\n")
    rc, out = run(tables, "--area", "fine", "--repeat", "3", "--readme", str(readme))
    assert rc == 0, out
    data = json.loads((tables / "out.json").read_text())
    assert [r["name"] for r in data["rows"]] == ["sum", "all threads", "gate only", "one repeat"]
    row, threads, gate, once = data["rows"]
    # timed repeats: as asked, or fewer where the row caps them
    assert row["repeat"] == 3 and once["repeat"] == 1 and once["ours_min"] > 0
    # a row of the gate alone: checked, not timed
    assert gate["status"] == "ok" and gate["ours_min"] is None and gate["peer_min"] is None
    assert row["ours_min"] > 0 and row["peer_min"] > 0 and row["floor_min"] > 0
    assert row["ratio"] == pytest.approx(row["ours_min"] / row["peer_min"])
    assert row["goal_met"] is True and row["status"] == "ok"
    assert data["meta"]["cpu"]["logical_cpus"] and data["meta"]["versions"]["numpy"]
    # all threads against one: the ratio and its goal
    assert threads["ours_all_min"] > 0 and threads["all_goal_met"] is True and threads["status"] == "ok"
    assert threads["all_ratio"] == pytest.approx(threads["ours_all_min"] / threads["ours_min"])
    # the machine's load around the area's timings
    load = data["meta"]["load"]["fine"]
    assert set(load) == {"before", "after"} and load["before"] >= 0 and load["after"] >= 0
    # the README gets one line per area, docs/benchmarks.md beside it the table
    text, doc = readme.read_text(), (tables / "docs" / "benchmarks.md").read_text()
    assert "## Benchmarks" in text and "- **fine**: 4 rows; goals met: 2 of 2; median ratio " in text
    assert "(load %.2f before, %.2f after)" % (load["before"], load["after"]) in text
    assert "; load %.2f before, %.2f after." % (load["before"], load["after"]) in doc
    assert "| all threads | 100 ints |" in doc and "all/1 thread " in doc
    assert "against builtin" in text and "| sum |" not in text
    assert "| sum | 100 ints |" in doc and "Measured on " in doc
    # a second run replaces the sections instead of adding to them
    run(tables, "--area", "fine", "--repeat", "2", "--readme", str(readme))
    assert readme.read_text().count("## Benchmarks") == 1
    assert (tables / "docs" / "benchmarks.md").read_text().count("| sum | 100 ints |") == 1


def test_readme_lines_are_read_from_the_tables_of_areas_not_run(tmp_path):
    """Areas not run keep their tables; their lines are counted from them,
    also where only an older README holds the tables."""
    sys.path.insert(0, os.path.dirname(RUN))
    try:
        import run as runner
    finally:
        sys.path.pop(0)
    # as the README's section was: one measured line for all areas
    table = ["Measured on X (8 logical CPUs), Python 3.12.1, NumPy 2.1.3; 2026-01-01. Times are ...", "",
             "**old**", "", "| row | size | ours | peer | ratio | goal |", "|---|---|---|---|---|---|",
             "| a | 1 | 1 us | 2 us (skimage.filters.median) | 0.5 | 1.0 met |",
             "| b | 1 | 3 us | 1 us (shapely 2.2.0 (GEOS 3.14.1), shapely.from_wkt) | 3 | 1.0 missed |",
             "| c | 1 | 3 us (floor 1 us) | 1 us (complex(1.0, 2.0)) | 2 | -; floor 4.0 met |",
             "| d | 1 | 3 us | -  | - | - |"]
    readme = tmp_path / "README.md"
    readme.write_text("# t\n\n%s\n\n%s\n\n%s\n" % (runner.README_BEGIN, "\n".join(table), runner.README_END))
    runner.write_readme([], None, str(readme))
    line = [x for x in readme.read_text().splitlines() if x.startswith("- **old**")]
    assert line == ["- **old**: 4 rows; goals met: 2 of 3; median ratio 2 against Python, shapely, skimage"]
    doc = (tmp_path / "docs" / "benchmarks.md").read_text()
    assert "| d | 1 | 3 us | -  | - | - |" in doc
    assert "Measured on X (8 logical CPUs), Python 3.12.1, NumPy 2.1.3; 2026-01-01.\n" in doc
    # written again from the document: unchanged
    runner.write_readme([], None, str(readme))
    assert (tmp_path / "docs" / "benchmarks.md").read_text() == doc


def test_unknown_area_fails(tables):
    rc, out = run(tables, "--smoke", "--area", "nosuch")
    assert rc == 1 and "no case table benchmarks/cases/nosuch.py" in out
