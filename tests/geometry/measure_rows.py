"""The overload tables of the geometry measures and set operations, built from
their construction rules. Each row is (function, parameters, result): a
parameter is a bare type name (read through `T const &`), `T &` (written by
the call), `float const &` or `size_t`; the result is a C++ type name.
tests/geometry/test_measure_table.py holds geometry/relations.tsv to these."""

BASE = ["Point", "LineString", "Ring", "Polygon", "Rect", "RotateRect", "Circle"]


def _f(k):
    return k + "2f"


def _i(k):
    return k + "2i"


def distance():
    rows = []
    for k in BASE:
        rows += [(k + "2f", b + "2f") for b in BASE]
        rows += [(k + "2i", b + "2i") for b in BASE]
    mp_second = ["Point2f", "LineString2f", "Ring2f", "Polygon2f", "Rect2f", "RotateRect2f", "Segment2f",
                 "MultiPolygon2f"]
    rows += [("MultiPolygon2f", b) for b in mp_second]
    rows += [("Segment2f", b) for b in mp_second]
    rows += [(a, "Segment2f") for a in mp_second[:6]]
    seg_i = ["Point2i", "LineString2i", "Ring2i", "Polygon2i", "Rect2i", "RotateRect2i", "Segment2i", "MultiPolygon2i"]
    rows += [("Segment2i", b) for b in seg_i]
    rows += [(a, "Segment2i") for a in seg_i[:6] + ["MultiPolygon2i"]]
    line = ["Point2f", "LineString2f", "Ring2f", "Polygon2f", "Rect2f", "RotateRect2f", "Segment2f", "Line2f",
            "MultiPolygon2f"]
    rows += [("Line2f", b) for b in line]
    rows += [(a, "Line2f") for a in line if a != "Line2f"]
    return [("distance", [a, b], "float") for a, b in rows]


CENTRE_TYPES = ["Ring2f", "Polygon2f", "Rect2f", "RotateRect2f", "Ellipse2f", "Circle2f", "Ring2i", "Polygon2i",
                "Rect2i", "RotateRect2i", "MultiPolygon2f", "MultiPolygon2i", "Circle2i"]
ENVELOPE_TYPES = ["LineString2f", "Ring2f", "Polygon2f", "RotateRect2f", "Ellipse2f", "LineString2i", "Ring2i",
                  "Polygon2i", "RotateRect2i", "MultiPolygon2f", "MultiPolygon2i"]
AREA_TYPES = ["Ring2f", "Polygon2f", "Rect2f", "RotateRect2f", "Ellipse2f", "Circle2f", "MultiPolygon2f", "Ring2i",
              "Polygon2i", "RotateRect2i", "Circle2i", "MultiPolygon2i", "Rect2i"]
PERIMETER_TYPES = ["Ring2f", "Polygon2f", "Rect2f", "RotateRect2f", "Circle2f", "Ring2i", "Polygon2i",
                   "RotateRect2i", "Circle2i", "MultiPolygon2f", "Rect2i"]
SEQ_TYPES = ["LineString2f", "Ring2f", "Polygon2f", "LineString2i", "Ring2i", "Polygon2i"]
PAIRED_SEQ_TYPES = ["LineString2f", "LineString2i", "Ring2f", "Ring2i", "Polygon2f", "Polygon2i"]
EDIT_TYPES = SEQ_TYPES + ["MultiPolygon2f"]
CORRECT_TYPES = ["Ring2f", "Ring2i", "Polygon2f", "Polygon2i", "MultiPolygon2f", "MultiPolygon2i", "Ellipse2f"]
CLEAR_TYPES = ["LineString2f", "Ring2f", "Polygon2f", "MultiPoint2f", "MultiPolygon2f", "LineString2i", "Ring2i",
               "Polygon2i", "MultiPoint2i", "MultiPolygon2i"]
HULL_TYPES = ["Ring2f", "Ring2i", "Polygon2f", "Polygon2i", "MultiPolygon2f", "MultiPolygon2i"]


def _kind(t):
    return t[-2:]


def _point_of(t):
    return "Point2i" if t == "Circle2i" else "Point2f"


def _rect_of(t):
    return "Rect" + _kind(t)


def measures():
    rows = distance()
    for fn in ("center", "centroid"):
        rows += [(fn, [t], _point_of(t)) for t in CENTRE_TYPES]
    rows += [("envelope", [t, _rect_of(t) + " &"], "void") for t in ENVELOPE_TYPES]
    rows += [("return_envelope", [t], _rect_of(t)) for t in ENVELOPE_TYPES]
    rows += [("area", [t], "unsigned int" if t == "Rect2i" else "float") for t in AREA_TYPES]
    rows += [("perimeter", [t], "unsigned int" if t == "Rect2i" else "float") for t in PERIMETER_TYPES]
    rows += [("length", [t], "float") for t in ["LineString2f", "LineString2i", "Vector2f", "Vector2i"]]
    rows += [("is_empty", [t], "bool") for t in CLEAR_TYPES]
    rows += [("is_simple", [t], "bool") for t in SEQ_TYPES]
    rows += [("return_is_simple", [t], "GeoIsSampleFailType") for t in PAIRED_SEQ_TYPES]
    rows += [("is_valid", [t], "bool") for t in SEQ_TYPES]
    rows += [("return_is_valid", [t], "int") for t in PAIRED_SEQ_TYPES]
    for fn in ("is_rect", "is_axial_rect", "is_rotate_rect"):
        rows += [(fn, [t], "bool") for t in ["Ring2f", "Ring2i"]]
    rows += [("convex_hull", [t, "Ring" + _kind(t) + " &"], "void") for t in HULL_TYPES]
    rows += [("return_convex_hull", [t], "Ring" + _kind(t)) for t in HULL_TYPES]
    rect_types = ["Ring2f", "Polygon2f", "Ellipse2f", "MultiPolygon2f"]
    rows += [("min_area_rect", [t, "RotateRect2f &"], "void") for t in rect_types]
    rows += [("return_min_area_rect", [t], "RotateRect2f") for t in rect_types]
    num = {"2f": "float", "2i": "int"}
    rows += [("dot_product", [t, t], num[_kind(t)]) for t in ["Point2f", "Point2i", "Vector2f", "Vector2i"]]
    rows += [("cross_product", [t, t], num[_kind(t)]) for t in ["Point2f", "Point2i"]]
    rows += [("azimuth", [t, t], "Radian") for t in ["Point2f", "Point2i", "Vector2f", "Vector2i"]]
    rows += [("azimuth", [t], "Radian") for t in ["Vector2f", "Vector2i"]]
    rows += [("vertical", ["Point2f", "Line2f"], "Point2f"), ("vertical", ["Line2f", "Point2f"], "Point2f")]
    rows += [("sampling", [t, "size_t"], "Ring2f") for t in ["Circle2f", "Ellipse2f"]]
    rows += [("segment_sampling", [t], "MultiSegment2f") for t in HULL_TYPES[::2] + HULL_TYPES[1::2]]
    rows += [("line_interpolate", ["LineString" + k, "float const &", out + k + " &"], "void")
             for out in ("Point", "MultiPoint") for k in ("2f", "2i")]
    rows += [("discrete_frechet_distance", ["LineString" + k, "LineString" + k], "float") for k in ("2f", "2i")]
    return rows


def intersection():
    rows = []
    seconds = {
        "Point": ["Point", "LineString", "Ring", "Polygon", "Rect", "RotateRect"],
        "LineString": ["Point", "LineString", "Ring", "Polygon", "RotateRect"],
        "Polygon": ["Point", "LineString", "Ring", "Polygon", "RotateRect"],
        "RotateRect": ["Point", "LineString", "Ring", "Polygon", "RotateRect"],
    }
    for k in ["Point", "LineString", "Ring", "Polygon", "RotateRect"]:
        for s in ("2f", "2i"):
            if k == "Ring":
                second = ["Point", "LineString", "Ring", "Polygon"] + (["MultiPolygon"] if s == "2f" else []) + [
                    "RotateRect"]
            else:
                second = seconds[k]
            for b in second:
                pointish = k in ("Point", "LineString") or b in ("Point", "LineString")
                out = ("MultiPoint" if pointish else "MultiPolygon") + s
                rows.append((k + s, b + s, out))
    rows += [("Line2f", "Line2f", "Point2f"), ("Line2f", "Circle2f", "MultiPoint2f"),
             ("Circle2f", "Line2f", "MultiPoint2f"), ("MultiPolygon2f", "MultiPolygon2f", "MultiPolygon2f"),
             ("MultiPolygon2f", "Polygon2f", "MultiPolygon2f"), ("MultiPolygon2f", "Ring2f", "MultiPolygon2f"),
             ("Polygon2f", "MultiPolygon2f", "MultiPolygon2f"), ("Ellipse2f", "Line2f", "MultiPoint2f"),
             ("Line2f", "Ellipse2f", "MultiPoint2f"), ("MultiPolygon2i", "MultiPolygon2i", "MultiPolygon2i")]
    return [("intersection", [a, b, out + " &"], "void") for a, b, out in rows]


def difference():
    rows = []
    for k in ["Ring", "Polygon", "Rect", "RotateRect"]:
        for s in ("2f", "2i"):
            rows += [(k + s, b + s) for b in ["Ring", "Polygon", "Rect", "RotateRect"]]
    rows += [("Ring2f", "MultiPolygon2f"), ("Polygon2f", "MultiPolygon2f"), ("MultiPolygon2f", "MultiPolygon2f"),
             ("MultiPolygon2f", "Ring2f"), ("MultiPolygon2f", "Polygon2f")]
    return [("difference", [a, b, "MultiPolygon" + _kind(a) + " &"], "void") for a, b in rows]


UNION_ROWS = [("Ring2f", "Ring2f"), ("Ring2f", "Polygon2f"), ("Polygon2f", "Ring2f"), ("Polygon2f", "Polygon2f"),
              ("Ring2i", "Ring2i"), ("Ring2i", "Polygon2i"), ("Polygon2i", "Ring2i"), ("Polygon2i", "Polygon2i"),
              ("MultiPolygon2f", "MultiPolygon2f"), ("MultiPolygon2f", "Ring2f"), ("MultiPolygon2f", "Polygon2f"),
              ("Ring2f", "MultiPolygon2f"), ("Polygon2f", "MultiPolygon2f")]


def setops():
    rows = intersection() + difference()
    for fn, n in (("union_areal", 13), ("return_union_areal", 13), ("sym_difference", 11),
                  ("return_sym_difference", 11)):
        for a, b in UNION_ROWS[:n]:
            out = "MultiPolygon" + _kind(a)
            rows.append((fn, [a, b, out + " &"], "void") if not fn.startswith("return_") else (fn, [a, b], out))
    rows += [("clear", [t + " &"], "void") for t in CLEAR_TYPES]
    rows += [("reverse", [t + " &"], "void") for t in EDIT_TYPES]
    rows += [("return_reverse", [t], t) for t in EDIT_TYPES]
    rows += [("unique", [t + " &"], "void") for t in EDIT_TYPES]
    rows += [("return_unique", [t], t) for t in EDIT_TYPES]
    rows += [("correct", [t + " &"], "void") for t in CORRECT_TYPES]
    rows += [("return_correct", [t], t) for t in CORRECT_TYPES]
    rows += [("simplify", [t + " &", "float const &"], "void") for t in SEQ_TYPES]
    rows += [("return_simplify", [t, "float const &"], t) for t in SEQ_TYPES]
    for k in ("2f", "2i"):
        for target in ("LineString", "Ring", "MultiPoint"):
            rows += [("append", [target + k + " &", source + k], "void") for source in ("Point", "MultiPoint")]
    return rows


CONVERT_ROWS = [
    ("Point2f", "Point2f"), ("Point2f", "Vector2f"), ("Point2i", "Point2f"), ("Point2i", "Point2i"),
    ("Point2i", "Vector2i"), ("LineString2f", "LineString2f"), ("LineString2f", "Ring2f"),
    ("LineString2f", "Polygon2f"), ("LineString2i", "LineString2i"), ("LineString2i", "Ring2i"),
    ("LineString2i", "Polygon2i"), ("Ring2f", "LineString2f"), ("Ring2f", "Ring2f"), ("Ring2f", "Polygon2f"),
    ("Ring2i", "LineString2i"), ("Ring2i", "Ring2i"), ("Ring2i", "Polygon2i"), ("Polygon2f", "Polygon2f"),
    ("Polygon2i", "Polygon2i"), ("Rect2f", "Ring2f"), ("Rect2f", "Polygon2f"), ("Rect2f", "Rect2f"),
    ("Rect2i", "Ring2i"), ("Rect2i", "Polygon2i"), ("Rect2i", "Rect2i"), ("RotateRect2f", "Ring2f"),
    ("RotateRect2f", "Polygon2f"), ("RotateRect2i", "Ring2i"), ("RotateRect2i", "Polygon2i"), ("Arc2f", "Circle2f"),
    ("Vector2f", "Vector2f"), ("Vector2i", "Vector2i"), ("Vector2i", "Vector2f"), ("Segment2f", "Segment2f"),
    ("Segment2i", "Segment2i"), ("Segment2i", "Segment2f"), ("LineString2i", "LineString2f"),
    ("Ring2i", "Ring2f"), ("Polygon2i", "Polygon2f"), ("Rect2i", "Rect2f"), ("MultiPolygon2i", "MultiPolygon2f"),
    ("MultiLineString2i", "MultiLineString2f")]
TO_INT = ["Vector2f", "Point2f", "Segment2f", "LineString2f", "Ring2f", "Polygon2f", "Rect2f", "MultiPolygon2f",
          "MultiLineString2f"]
ROTATE = ["Point", "LineString", "Ring", "Polygon", "RotateRect", "Ellipse", "Vector", "Segment", "MultiPoint",
          "MultiPolygon", "Rect"]
SCALE = ["Point", "LineString", "Ring", "Polygon", "Rect", "Vector", "Segment", "MultiPoint", "MultiPolygon",
         "RotateRect"]
TRANSLATE = ["Point", "LineString", "Ring", "Polygon", "Rect", "RotateRect", "Ellipse", "Vector", "Segment",
             "MultiPoint", "MultiPolygon"]


def conversions():
    rows = [("convert", [a, b + " &"], "void") for a, b in CONVERT_ROWS]
    for t in TO_INT:
        i = t[:-2] + "2i"
        rows += [("convert_to_int", [t, "GeoConvertToIntStrategy"], i), ("convert_to_int", [t], i)]

    def kinds(names):
        return [n + "2f" for n in names] + [n + "2i" for n in names if n != "Ellipse"]

    rows += [("transform_rotate", [t, "Radian"], {"Rect2f": "RotateRect2f", "Rect2i": "RotateRect2i"}.get(t, t))
             for t in kinds(ROTATE)]
    rows += [("transform_scale", [t, "float", "float"], "Ring" + t[-2:] if t.startswith("RotateRect") else t)
             for t in kinds(SCALE)]
    rows += [("transform_translate", [t, "float", "float"], t) for t in kinds(TRANSLATE)]
    return rows


POINT_FUNCTIONS = ["add_point", "subtract_point", "multiply_point", "divide_point"]
VALUE_FUNCTIONS = ["add_value", "subtract_value", "multiply_value", "divide_value"]


def point_arithmetic():
    rows = []
    for fn in POINT_FUNCTIONS:
        rows += [(fn, ["Point" + k + " &", "Point" + k], "void") for k in ("2f", "2i")]
    for fn in VALUE_FUNCTIONS:
        rows += [(fn, ["Point2f &", "float const &"], "void"), (fn, ["Point2i &", "int32_t const &"], "void")]
    return rows


def all_rows():
    return measures() + setops() + conversions() + point_arithmetic()


def table_line(row):
    fn, params, result = row
    return "\t".join([fn] + params + ["-> " + result])


if __name__ == "__main__":
    for row in all_rows():
        print(table_line(row))
