"""Member views taken from a shape that is a container element (the outer
ring of a polygon in a multi-polygon, an end point of a segment in a segment
set) follow the container family's rule when the storage moves: they become
owned copies instead of reading released storage."""
import pytest

from tests.helpers import run_python

SETUP = """
import gc, _pyzenv as m, pyzenv
P = pyzenv.Point2f
def square(k):
    return pyzenv.Ring2f([P(k, 0), P(k + 1, 0), P(k + 1, 1), P(k, 1)])
def polygon(k):
    p = pyzenv.Polygon2f()
    p.outer = square(k)
    holes = pyzenv.Ring2fVec()
    holes.push_back(square(k))
    p.inners = holes
    return p
"""


def run(body):
    rc, out, err = run_python(SETUP + body + "\nprint('ok')\n", env={"MALLOC_PERTURB_": "165"})
    assert rc == 0 and out.strip().endswith("ok"), err


def test_outer_ring_of_a_polygon_element_survives_reallocation():
    run("""
mp = pyzenv.MultiPolygon2f()
m.Polygon2fVec_push_back(mp, polygon(0))
outer = m.Polygon2fVec___getitem__(mp, 0).outer
inners = m.Polygon2fVec___getitem__(mp, 0).inners
for k in range(1, 200):
    m.Polygon2fVec_push_back(mp, polygon(k))
assert [(p.x, p.y) for p in outer] == [(0, 0), (1, 0), (1, 1), (0, 1)]
assert len(inners) == 1 and m.Point2fVec___getitem__(inners[0], 1).x == 1
m.Point2fVec_push_back(outer, P(9, 9))
assert len(m.Polygon2fVec___getitem__(mp, 0).outer) == 4
""")


def test_view_of_a_polygon_element_survives_clearing():
    run("""
v = pyzenv.Polygon2fVec()
v.push_back(polygon(3))
outer = v[0].outer
v.clear()
gc.collect()
junk = [polygon(k) for k in range(50)]
assert [(p.x, p.y) for p in outer] == [(3, 0), (4, 0), (4, 1), (3, 1)]
""")


def test_segment_end_of_a_segment_set_element_survives_reallocation():
    run("""
ms = pyzenv.MultiSegment2f()
m.Segment2fVec_push_back(ms, pyzenv.Segment2f(P(1, 2), P(3, 4)))
end = m.Point2fPair_second_get(m.Segment2fVec___getitem__(ms, 0))
for k in range(200):
    m.Segment2fVec_push_back(ms, pyzenv.Segment2f())
assert (end.x, end.y) == (3, 4)
""")


# Shape sets whose element storage is a vector base lying behind the shape's
# polymorphic base: (set, its vector class, an element).
SETS = [
    ("MultiPoint2f", "Point2fVec", "P(1, 2)"),
    ("MultiPoint2i", "Point2iVec", "pyzenv.Point2i(1, 2)"),
    ("Ring2f", "Point2fVec", "P(1, 2)"),
    ("LineString2i", "Point2iVec", "pyzenv.Point2i(1, 2)"),
    ("MultiPolygon2f", "Polygon2fVec", "pyzenv.Polygon2f()"),
    ("MultiPolygon2i", "Polygon2iVec", "pyzenv.Polygon2i()"),
    ("MultiLineString2f", "LineString2fVec", "pyzenv.LineString2f([P(1, 2)])"),
    ("MultiSegment2f", "Segment2fVec", "pyzenv.Segment2f(P(1, 2), P(3, 4))"),
]


@pytest.mark.parametrize("delete", ["delete_{cls}", "delete_IGeometry"], ids=["own-delete", "base-delete"])
@pytest.mark.parametrize("cls,vec,elem", SETS, ids=[s[0] for s in SETS])
def test_iterators_over_a_freed_set_raise(cls, vec, elem, delete):
    # The set is freed while iterators over its vector part are alive: they
    # go stale as over a plain vector, and never read the freed storage.
    run(f"""
o = pyzenv.{cls}()
for k in range(3):
    m.{vec}_push_back(o, {elem})
it = m.{vec}_iterator(o)
mid = m.SwigPyIterator___add__(m.{vec}_begin(o), 1)
m.{delete.format(cls=cls)}(o)
gc.collect()
junk = [polygon(k) for k in range(50)]
for use in (m.SwigPyIterator_next, m.SwigPyIterator_value, lambda i: m.SwigPyIterator_advance(i, 1)):
    for i in (it, mid):
        try:
            use(i)
        except ValueError as e:
            assert "iterator no longer valid: its container changed" in str(e), e
        else:
            raise AssertionError("a stale iterator was used")
""")
