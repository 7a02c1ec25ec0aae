"""The one table of the geometry relations (geometry/relations.tsv) against
the rules it is built by: sizes, order of the relations, no repeated pair, no
mixed number kinds, the row numbers the call path relies on, and the
construction runs of each relation."""
import os
from collections import OrderedDict

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELATIONS = ["disjoint", "intersects", "within", "covered_by", "equals", "crosses", "overlaps", "touches"]
KINDS = ["Point", "LineString", "Ring", "Polygon", "Rect", "RotateRect", "Circle"]


def load_table():
    table = OrderedDict()
    with open(os.path.join(ROOT, "geometry", "relations.tsv")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fields = line.rstrip("\n").split("\t")
                if fields[0] not in RELATIONS:
                    continue  # the measures' rows: test_measure_table.py
                rel, a, b = fields
                table.setdefault(rel, []).append((a, b))
    return table


TABLE = load_table()


def runs(second_kinds):
    """Rows of the kind walk: per kind of argument 1, float run then int run,
    argument 2 over the kinds `second_kinds(kind)` of the same number kind."""
    return [(k + s, k2 + s) for k in KINDS for s in ("2f", "2i") for k2 in second_kinds(k)]


def test_sizes_and_order():
    assert list(TABLE) == RELATIONS
    assert {r: len(rows) for r, rows in TABLE.items()} == {
        "disjoint": 106, "intersects": 105, "within": 81, "covered_by": 63,
        "equals": 48, "crosses": 16, "overlaps": 13, "touches": 11}
    assert sum(len(rows) for rows in TABLE.values()) == 443


@pytest.mark.parametrize("rel", RELATIONS)
def test_no_repeated_pair_and_no_mixed_number_kinds(rel):
    rows = TABLE[rel]
    assert len(set(rows)) == len(rows)
    assert all(a[-2:] == b[-2:] for a, b in rows)


def test_types_and_argument_texts():
    types = {t for rows in TABLE.values() for row in rows for t in row}
    assert len(types) == 20
    combos = {(rel, n, row[n - 1]) for rel, rows in TABLE.items() for row in rows for n in (1, 2)}
    assert len(combos) == 208  # two texts each: 416


@pytest.mark.parametrize("rel, expected", [
    ("intersects", runs(lambda k: KINDS) + [
        ("Line2f", "Line2f"), ("MultiPolygon2f", "MultiPolygon2f"), ("MultiPolygon2f", "Ring2f"),
        ("MultiPolygon2f", "Polygon2f"), ("Line2f", "Ellipse2f"), ("Ellipse2f", "Line2f"),
        ("MultiPolygon2i", "MultiPolygon2i")]),
    ("disjoint", runs(lambda k: KINDS) + [("Line2f", "Line2f")] +
        [("MultiPolygon2f", t) for t in ("Point2f", "LineString2f", "Ring2f", "Polygon2f", "MultiPolygon2f")] +
        [("Line2f", "Ellipse2f"), ("Ellipse2f", "Line2f")]),
    ("within", runs(lambda k: KINDS if k == "Point" else KINDS[1:] if k == "LineString" else KINDS[2:]) +
        [("MultiPolygon2f", t) for t in ("MultiPolygon2f", "Ring2f", "Polygon2f")] +
        [("Ring2f", "MultiPolygon2f"), ("Polygon2f", "MultiPolygon2f")]),
    ("covered_by", runs(lambda k: KINDS if k == "Point" else KINDS[1:6] if k == "LineString"
                        else ["Circle"] if k == "Circle" else KINDS[2:6]) +
        [(t, "MultiPolygon2f") for t in ("Point2f", "LineString2f", "Ring2f", "Polygon2f", "MultiPolygon2f")]),
    ("crosses", [("LineString" + s, k + s) for s in ("2f", "2i") for k in KINDS] +
        [("LineString2f", "MultiPolygon2f"), ("MultiPolygon2f", "LineString2f")]),
    ("overlaps", [(k + s, k2 + s) for k in ("Ring", "Polygon") for s in ("2f", "2i") for k2 in ("Ring", "Polygon")] +
        [("Rect2f", "Rect2f"), ("Rect2i", "Rect2i")] +
        [("MultiPolygon2f", t) for t in ("MultiPolygon2f", "Ring2f", "Polygon2f")]),
    ("touches", [(k + s, k2 + s) for s in ("2f", "2i") for k in ("Ring", "Polygon") for k2 in ("Ring", "Polygon")] +
        [("MultiPolygon2f", t) for t in ("MultiPolygon2f", "Ring2f", "Polygon2f")]),
])
def test_construction_runs(rel, expected):
    assert TABLE[rel] == expected


def test_equals_rows():
    rows = TABLE["equals"]
    assert rows[:6] == [("Point2f", "Point2f"), ("Point2f", "Vector2f"), ("Point2i", "Point2i"),
                        ("Point2i", "Vector2i"), ("LineString2f", "LineString2f"), ("LineString2i", "LineString2i")]
    block = [(k + s, k2 + s) for k in KINDS[2:6] for s in ("2f", "2i") for k2 in KINDS[2:6]]
    assert rows[6:38] == block
    assert rows[38:] == [("Circle2f", "Circle2f"), ("Circle2i", "Circle2i"), ("Vector2f", "Point2f"),
                         ("Vector2f", "Vector2f"), ("Vector2i", "Point2i"), ("Vector2i", "Vector2i"),
                         ("Line2f", "Line2f"), ("MultiPolygon2f", "MultiPolygon2f"),
                         ("MultiPolygon2f", "Polygon2f"), ("Polygon2f", "MultiPolygon2f")]
    assert all((b, a) in rows for a, b in rows)


@pytest.mark.parametrize("rel, number, pair", [
    ("intersects", 47, ("Polygon2f", "Rect2f")), ("intersects", 60, ("Rect2f", "Polygon2f")),
    ("intersects", 5, ("Point2f", "Rect2f")), ("intersects", 105, ("MultiPolygon2i", "MultiPolygon2i")),
    ("disjoint", 1, ("Point2f", "Point2f")), ("disjoint", 7, ("Point2f", "Circle2f")),
    ("disjoint", 85, ("Circle2f", "Point2f")), ("disjoint", 38, ("Ring2i", "Ring2i")),
    ("disjoint", 100, ("MultiPolygon2f", "Point2f")), ("disjoint", 105, ("Line2f", "Ellipse2f")),
    ("within", 51, ("Rect2f", "Circle2f")), ("within", 69, ("Circle2f", "Rect2f")),
    ("within", 81, ("Polygon2f", "MultiPolygon2f")), ("covered_by", 59, ("Point2f", "MultiPolygon2f")),
    ("equals", 8, ("Ring2f", "Polygon2f")), ("equals", 15, ("Polygon2f", "Ring2f")),
    ("equals", 16, ("Polygon2f", "Polygon2f")), ("equals", 46, ("MultiPolygon2f", "MultiPolygon2f")),
    ("equals", 48, ("Polygon2f", "MultiPolygon2f")), ("crosses", 16, ("MultiPolygon2f", "LineString2f")),
    ("overlaps", 12, ("MultiPolygon2f", "Ring2f")), ("touches", 10, ("MultiPolygon2f", "Ring2f")),
])
def test_quoted_rows(rel, number, pair):
    assert TABLE[rel][number - 1] == pair


def test_interface_entries_follow_the_table():
    """geometry/relations.i declares the eight entries in table order and the
    descriptors of the twenty types in the dispatcher's order."""
    with open(os.path.join(ROOT, "geometry", "relations.i")) as f:
        text = f.read()
    natives = [line.split("(")[1].split(")")[0] for line in text.splitlines() if line.startswith("%native(")]
    assert natives == RELATIONS
    with open(os.path.join(ROOT, "geometry", "relations_call.h")) as f:
        enum = f.read().split("enum Type {")[1].split("kTypeCount")[0]
    order = [t.strip()[1:] for t in enum.split(",") if t.strip()]
    descriptors = [d.split(",")[0].split("}")[0].strip()
                   for d in text.split("%init")[1].split("SWIGTYPE_p_lumenfold__geometry__")[1:]]
    assert descriptors == order
