"""A sweep of every row of the measures and set operations with empty,
one-point, two-point and zero-size operands: each call gives the documented
answer (no area, no length, an empty overlay; distances, centres and
envelopes of an empty shape raise RuntimeError), never a crash."""
import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h
from tests.geometry.test_measure_table import FUNCTIONS
from tests.geometry.test_measures_call import bare, sample


def degenerate(name, variant):
    """The variant of an operand type, or None when the type has none."""
    s = name[-1]
    pt = getattr(pyzenv, "Point2" + s) if s in "fi" else None
    pts = {"empty": [], "one": [(1, 1)], "two": [(1, 1), (3, 1)]}.get(variant)
    if pts is not None:
        if name.startswith(("LineString", "Ring", "MultiPoint")):
            return getattr(pyzenv, name)([pt(x, y) for x, y in pts])
        if name.startswith("Polygon"):
            return h.polygon(s, pts) if pts else getattr(pyzenv, name)()
        if name.startswith("MultiPolygon"):
            return h.multi_polygon(s, [h.polygon(s, pts)] if pts else [])
        return None
    # zero size
    if name.startswith("Rect"):
        return getattr(pyzenv, name)(pt(1, 1), pt(1, 1))
    if name.startswith("RotateRect"):
        return getattr(pyzenv, name)(pt(1, 1), 0, 0, pyzenv.Radian(0))
    if name.startswith("Circle"):
        return getattr(pyzenv, name)(pt(1, 1), 0)
    if name == "Ellipse2f":
        return pyzenv.Ellipse2f(pt(1, 1), pyzenv.Size2f(0, 0), pyzenv.Radian(0))
    if name.startswith("Segment"):
        return getattr(pyzenv, name)(pt(1, 1), pt(1, 1))
    return None


NEEDS_POINTS = {"distance", "center", "centroid", "envelope", "return_envelope", "min_area_rect",
                "return_min_area_rect", "line_interpolate", "discrete_frechet_distance"}
OVERLAYS = {"intersection", "difference", "union_areal", "return_union_areal", "sym_difference",
            "return_sym_difference"}


def cases():
    for fn, rows in FUNCTIONS.items():
        for i, (_, params, _) in enumerate(rows, 1):
            for k, p in enumerate(params):
                if p.endswith(" &"):
                    continue
                for variant in ("empty", "one", "two", "zero"):
                    if degenerate(bare(p), variant) is not None:
                        yield fn, i, k, variant


@pytest.mark.parametrize("fn, row, k, variant", list(cases()))
def test_degenerate_operands(fn, row, k, variant):
    _, params, _ = FUNCTIONS[fn][row - 1]
    args = [sample(bare(p)) for p in params]
    args[k] = degenerate(bare(params[k]), variant)
    call = getattr(m, fn)
    if variant == "empty" and fn in NEEDS_POINTS:
        with pytest.raises(RuntimeError):
            call(*args)
        return
    result = call(*args)
    if variant == "empty" and fn in ("area", "perimeter", "length"):
        assert result == 0
    if variant != "empty" and fn in ("area",) and bare(params[0]) not in ("Rect2i",):
        assert result == 0  # nothing of these bounds an area
    if fn in OVERLAYS:
        out = result if fn.startswith("return_") else args[-1]
        if fn == "intersection" and isinstance(out, (pyzenv.MultiPolygon2f, pyzenv.MultiPolygon2i)):
            assert m.area(out) == 0
