"""Member views of fixed-size shapes (a circle's centre, a rectangle's corner
and size, an ellipse's axes, ...) write through to their shape for as long as
the shape lives: no measure, construction, relation or method that reads the
shape, or writes it in place, detaches them."""
import json
import os

import pytest

from tests.helpers import ROOT, run_python

# The point- and size-typed member views of the shapes that have them.
VIEWS = {
    "Rect2f": ["min_corner", "size"], "Rect2i": ["min_corner", "size"],
    "RotateRect2f": ["center", "size"], "RotateRect2i": ["center", "size"],
    "Circle2f": ["center"], "Circle2i": ["center"], "Ellipse2f": ["center", "axis"], "Arc2f": ["center"],
}
RELATIONS = {"disjoint", "intersects", "within", "covered_by", "equals", "crosses", "overlaps", "touches"}


def table_calls():
    """(function, parameter types) of every row of geometry/relations.tsv
    whose first argument has such views."""
    calls = []
    with open(os.path.join(ROOT, "geometry", "relations.tsv")) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            params = fields[1:] if fields[0] in RELATIONS else fields[1:-1]
            if params[0].rstrip(" &") in VIEWS:
                calls.append((fields[0], params))
    return calls


def method_calls():
    """The shapes' own entries taken with self alone (Ellipse2f_area, ...)."""
    import _pyzenv as m
    return [(name, [t]) for t in VIEWS for name in sorted(dir(m))
            if name.startswith(t + "_") and not name.endswith(("_get", "_set", "swigregister", "swiginit"))]


# For each (call, view): the view taken before the call, a value written
# through it after the call, read back through the shape. Prints the pairs
# whose write was lost, and the count of pairs.
PROBE = """
import json, _pyzenv as m, pyzenv as p
VIEWS, CALLS = %s, %s
def make(t):
    t = t.rstrip(" &")
    if t in ("float", "float const &"):
        return 1.5
    if t in ("size_t", "GeoConvertToIntStrategy", "int32_t const &"):
        return 3
    if t == "Line2f":
        return p.Line2f(1.0, 1.0, 0.0)
    if t == "Radian":
        return p.Radian(0.5)
    return getattr(p, t)()
lost, pairs = [], 0
for fn, params in CALLS:
    kind = params[0].rstrip(" &")
    for view in VIEWS[kind]:
        args = [make(t) for t in params]
        shape = args[0]
        v = getattr(m, "%%s_%%s_get" %% (kind, view))(shape)
        try:
            getattr(m, fn)(*args)
        except Exception:
            pass
        vt = type(v).__name__
        field = "x" if vt.startswith("Point") else "w"
        getattr(m, "%%s_%%s_set" %% (vt, field))(v, 7)
        back = getattr(m, "%%s_%%s_get" %% (vt, field))(getattr(m, "%%s_%%s_get" %% (kind, view))(shape))
        pairs += 1
        if back != 7:
            lost.append("%%s(%%s) %%s" %% (fn, ", ".join(params), view))
print(json.dumps([pairs, lost]))
"""


@pytest.mark.parametrize("calls", ["table", "methods"])
def test_views_write_through_after_every_call(calls):
    found = table_calls() if calls == "table" else method_calls()
    rc, out, err = run_python(PROBE % (json.dumps(VIEWS), json.dumps(found)))
    assert rc == 0, err
    pairs, lost = json.loads(out.splitlines()[-1])
    assert lost == []
    # every (call, view) pair of the table was tried (527 over the rows)
    assert pairs == sum(len(VIEWS[params[0].rstrip(" &")]) for _, params in found) > 100


@pytest.mark.parametrize("body", [
    # a read-only measure, then a write through the centre view
    "c = m.new_Circle2f(); v = m.Circle2f_center_get(c); m.perimeter(c); m.Point2f_x_set(v, 5.0)\n"
    "assert m.Point2f_x_get(m.Circle2f_center_get(c)) == 5.0",
    # the ellipse's area follows its axes through every call
    "e = m.new_Ellipse2f(); ax = m.Ellipse2f_axis_get(e)\n"
    "m.Size2f_w_set(ax, 2.0); m.Size2f_h_set(ax, 3.0); assert abs(m.Ellipse2f_area(e) - 18.849556) < 1e-4\n"
    "m.Size2f_w_set(ax, 1.0); m.Size2f_h_set(ax, 1.0); assert abs(m.Ellipse2f_area(e) - 3.1415927) < 1e-6",
    # a shape written in place keeps its views: they read what the call wrote
    "r = p.RotateRect2f(p.Point2f(1, 2), p.Size2f(3, 4), p.Radian(0)); c = m.RotateRect2f_center_get(r)\n"
    "m.RotateRect2f_center_set(r, p.Point2f(5, 6)); assert (c.x, c.y) == (5, 6)",
    "e = p.Ellipse2f(); ax = m.Ellipse2f_axis_get(e); m.Size2f_w_set(ax, -2.0); m.correct(e)\n"
    "m.Size2f_h_set(ax, 9.0); assert m.Ellipse2f_axis_get(e).h == 9.0",
])
def test_issue_repros(body):
    rc, out, err = run_python("import _pyzenv as m, pyzenv as p\n" + body + "\nprint('ok')\n")
    assert rc == 0 and out.strip() == "ok", err
