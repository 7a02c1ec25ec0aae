"""The example inspection program: its table of contours."""
import importlib.util
import os

from tests.helpers import ROOT, run_python


def load_example():
    found = importlib.util.spec_from_file_location("part_report", os.path.join(ROOT, "examples", "part_report.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_rows_of_the_plate():
    rows = load_example().measure(load_example().plate_image())
    kinds = [(r[1], r[2], r[9]) for r in rows]
    assert kinds == [(-1, "plate", "notched edge (30 px deep)"), (0, "slot", ""), (0, "bore", ""), (0, "bore", "")]
    by_kind = {r[2]: r for r in rows}
    plate = rows[0]
    assert abs(plate[3] - (479 * 359 - 30 * 40)) < 200
    bores = sorted(r[8] for r in rows if r[2] == "bore")
    assert abs(bores[0] - 21) < 1.5 and abs(bores[1] - 31) < 1.5
    assert 0.3 < by_kind["slot"][5] < 0.8 and all(r[5] > 0.85 for r in rows if r[2] == "bore")


def test_the_edge_tools_measure_the_openings():
    rows = load_example().measure(load_example().plate_image())
    assert rows[0][10] is None
    # the bores: radii 30 and 20 about (200, 180) and (420, 300); the slot's
    # dark pixels span y 120 to 140, so its edges lie 21 px apart
    bores = sorted((r[10] for r in rows if r[2] == "bore"), key=lambda t: t[3])
    for (name, cx, cy, d), want in zip(bores, [(420, 300, 40), (200, 180, 60)]):
        assert name == "circle finder"
        assert abs(cx - want[0]) < 0.2 and abs(cy - want[1]) < 0.2 and abs(d - want[2]) < 0.3
    name, count, width = next(r[10] for r in rows if r[2] == "slot")
    assert name == "edge pairs" and count >= 3 and abs(width - 21) < 0.2


def test_the_program_prints_its_table():
    rc, out, err = run_python(open(os.path.join(ROOT, "examples", "part_report.py")).read())
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0].split()[:6] == ["id", "parent", "kind", "area", "perimeter", "circularity"]
    assert "circle finder:" in lines[3] and "edge pairs: width" in lines[2]
    assert lines[-1] == "4 contours: one plate, 2 bores, 1 slots; the plate has a notched edge"
