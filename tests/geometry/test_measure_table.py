"""The measures' and set operations' rows of geometry/relations.tsv against
the rules their overload tables are built by (tests/geometry/measure_rows.py):
every row, in declaration order, the table sizes and the row numbers the
call path relies on."""
import os
from collections import OrderedDict

import pytest

from tests.geometry import measure_rows

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELATIONS = ["disjoint", "intersects", "within", "covered_by", "equals", "crosses", "overlaps", "touches"]


def load_rows():
    """The general rows of the table as (function, parameters, result)."""
    rows = []
    with open(os.path.join(ROOT, "geometry", "relations.tsv")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fields = line.rstrip("\n").split("\t")
                if fields[0] in RELATIONS:
                    continue
                assert fields[-1].startswith("-> ")
                rows.append((fields[0], fields[1:-1], fields[-1][3:]))
    return rows


ROWS = load_rows()
FUNCTIONS = OrderedDict()
for _row in ROWS:
    FUNCTIONS.setdefault(_row[0], []).append(_row)


def test_rows_follow_the_construction_rules():
    assert ROWS == measure_rows.all_rows()


def test_sizes():
    assert {f: len(r) for f, r in FUNCTIONS.items()} == {
        "distance": 152, "center": 13, "centroid": 13, "envelope": 11, "return_envelope": 11, "area": 13,
        "perimeter": 11, "length": 4, "is_empty": 10, "convex_hull": 6, "return_convex_hull": 6,
        "dot_product": 4, "cross_product": 2, "azimuth": 6, "vertical": 2, "intersection": 63,
        "difference": 37, "union_areal": 13, "return_union_areal": 13, "sym_difference": 11,
        "return_sym_difference": 11, "clear": 10, "reverse": 7, "return_reverse": 7, "unique": 7,
        "return_unique": 7, "correct": 7, "return_correct": 7, "is_simple": 6, "return_is_simple": 6,
        "is_valid": 6, "return_is_valid": 6, "is_rect": 2, "is_axial_rect": 2, "is_rotate_rect": 2,
        "min_area_rect": 4, "return_min_area_rect": 4, "sampling": 2, "segment_sampling": 6,
        "line_interpolate": 4, "discrete_frechet_distance": 2, "simplify": 6, "return_simplify": 6,
        "append": 12, "convert": 42, "convert_to_int": 18, "transform_rotate": 21, "transform_scale": 20,
        "transform_translate": 21, "add_point": 2, "subtract_point": 2, "multiply_point": 2, "divide_point": 2,
        "add_value": 2, "subtract_value": 2, "multiply_value": 2, "divide_value": 2}


@pytest.mark.parametrize("fn, number, params, result", [
    ("distance", 1, ["Point2f", "Point2f"], "float"),
    ("distance", 99, ["MultiPolygon2f", "Point2f"], "float"),
    ("distance", 107, ["Segment2f", "Point2f"], "float"),
    ("distance", 115, ["Point2f", "Segment2f"], "float"),
    ("distance", 128, ["Segment2i", "MultiPolygon2i"], "float"),
    ("distance", 135, ["MultiPolygon2i", "Segment2i"], "float"),
    ("distance", 152, ["MultiPolygon2f", "Line2f"], "float"),
    ("center", 13, ["Circle2i"], "Point2i"),
    ("area", 5, ["Ellipse2f"], "float"),
    ("area", 6, ["Circle2f"], "float"),
    ("area", 13, ["Rect2i"], "unsigned int"),
    ("perimeter", 10, ["MultiPolygon2f"], "float"),
    ("intersection", 5, ["Point2f", "Rect2f", "MultiPoint2f &"], "void"),
    ("intersection", 27, ["Ring2f", "MultiPolygon2f", "MultiPolygon2f &"], "void"),
    ("intersection", 54, ["Line2f", "Line2f", "Point2f &"], "void"),
    ("intersection", 63, ["MultiPolygon2i", "MultiPolygon2i", "MultiPolygon2i &"], "void"),
    ("difference", 37, ["MultiPolygon2f", "Polygon2f", "MultiPolygon2f &"], "void"),
    ("union_areal", 13, ["Polygon2f", "MultiPolygon2f", "MultiPolygon2f &"], "void"),
    ("return_sym_difference", 11, ["MultiPolygon2f", "Polygon2f"], "MultiPolygon2f"),
    ("azimuth", 5, ["Vector2f"], "Radian"),
    ("return_correct", 7, ["Ellipse2f"], "Ellipse2f"),
    ("return_is_simple", 2, ["LineString2i"], "GeoIsSampleFailType"),
    ("is_valid", 4, ["LineString2i"], "bool"),
    ("sampling", 2, ["Ellipse2f", "size_t"], "Ring2f"),
    ("segment_sampling", 4, ["Ring2i"], "MultiSegment2f"),
    ("line_interpolate", 4, ["LineString2i", "float const &", "MultiPoint2i &"], "void"),
    ("simplify", 1, ["LineString2f &", "float const &"], "void"),
    ("return_simplify", 6, ["Polygon2i", "float const &"], "Polygon2i"),
    ("append", 12, ["MultiPoint2i &", "MultiPoint2i"], "void"),
    ("convert", 30, ["Arc2f", "Circle2f &"], "void"),
    ("convert", 42, ["MultiLineString2i", "MultiLineString2f &"], "void"),
    ("convert_to_int", 1, ["Vector2f", "GeoConvertToIntStrategy"], "Vector2i"),
    ("convert_to_int", 18, ["MultiLineString2f"], "MultiLineString2i"),
    ("transform_rotate", 11, ["Rect2f", "Radian"], "RotateRect2f"),
    ("transform_scale", 20, ["RotateRect2i", "float", "float"], "Ring2i"),
    ("transform_translate", 7, ["Ellipse2f", "float", "float"], "Ellipse2f"),
])
def test_quoted_rows(fn, number, params, result):
    assert FUNCTIONS[fn][number - 1] == (fn, params, result)


def test_no_repeated_row_and_no_mixed_number_kinds():
    for fn, rows in FUNCTIONS.items():
        keys = [tuple(r[1]) for r in rows]
        assert len(set(keys)) == len(keys), fn
        if fn in ("convert", "convert_to_int"):
            continue  # conversions between the kinds
        for _, params, _ in rows:
            kinds = {p.split(" ")[0][-2:] for p in params if p.split(" ")[0][-2:] in ("2f", "2i")}
            assert len(kinds) <= 1, (fn, params)
