"""Objects that the generated geometry dispatchers return are pointer objects
of the module's one proxy-object type: passed straight back into another
dispatcher they are taken like any object an entry made. Checked in an
interpreter that never imports the proxy classes, where the results stay
bare pointer objects."""
from tests.helpers import ROOT, run_python

WALK = r"""
import sys
sys.path.insert(0, ROOT)
import _pyzenv as m
from tests.geometry import measure_rows

one_type = type(m.new_Point2f())

def pt(k, x, y):
    return getattr(m, "new_Point2" + k)(x, y)

SQUARE = [(0, 0), (4, 0), (4, 4), (0, 4), (0, 0)]

def sample(t):
    # a small non-empty value of a geometry type, made by raw entries
    k = t[-1]
    make = getattr(m, "new_" + t)
    if t[:-2] in ("LineString", "Ring", "MultiPoint"):
        return make([pt(k, x, y) for x, y in SQUARE])
    if t[:-2] == "Polygon":
        made = make()
        getattr(m, t + "_outer_set")(made, sample("Ring2" + k))
        return made
    if t[:-2] == "MultiPolygon":
        made = make()
        getattr(m, "Polygon2" + k + "Vec_push_back")(made, sample("Polygon2" + k))
        return made
    if t[:-2] in ("Point", "Vector"):
        return make(1, 2)
    if t[:-2] == "Rect":
        return make(pt(k, 1, 2), 4, 3)
    if t[:-2] == "RotateRect":
        return make(pt(k, 1, 2), getattr(m, "new_Size2" + k)(4, 3), m.new_Radian(0.3))
    if t[:-2] == "Circle":
        return make(pt(k, 1, 2), 3.0)
    if t == "Ellipse2f":
        return make(pt(k, 1, 2), 4.0, 2.0)
    if t[:-2] in ("Segment", "Line"):
        return make(pt(k, 0, 0), pt(k, 3, 4))
    if t == "Radian":
        return make(0.5)
    return make()

def argument(param):
    param = param.replace(" const &", "")
    if param in ("float", "size_t", "int32_t"):
        return 1
    if param == "GeoConvertToIntStrategy":
        return 0
    return sample(param.rstrip(" &"))

rows = measure_rows.all_rows()
takers = {}
for fn, params, result in rows:
    takers.setdefault(params[0].replace(" const &", "").rstrip(" &"), []).append((fn, params))
checked = 0
for fn, params, result in rows:
    if not hasattr(m, "new_" + result):
        continue
    made = getattr(m, fn)(*[argument(p) for p in params])
    assert type(made) is one_type, (fn, params, type(made))
    for back, back_params in takers.get(result, [])[:3]:
        try:
            getattr(m, back)(made, *[argument(p) for p in back_params[1:]])
        except TypeError as e:
            raise AssertionError("%s(%s) refused the result of %s%s: %s" % (back, result, fn, params, e))
        except (ValueError, RuntimeError, ZeroDivisionError):
            pass
    checked += 1
print(checked)
"""


def test_results_pass_back_into_the_dispatchers():
    rc, out, err = run_python(WALK.replace("ROOT", repr(ROOT)))
    assert rc == 0, err[-3000:]
    assert int(out) > 100
