"""Containers of geometry values and of enumerations: element kinds, the
vector of point vectors, lists, nested views, casts of the multi-geometries."""
import pytest

import _pyzenv as m
import pyzenv as z


def needs(*names):
    missing = [n for n in names if not hasattr(z, n)]
    return pytest.mark.skipif(bool(missing), reason="classes not wrapped yet: %s" % missing)


@pytest.mark.parametrize("cls", ["ZnBarTypeVec", "ZNEdgePolarityTypeVec", "ZnBlobMorphOpTypeVec",
                                 "ZnPhotometricResultTypeVec"])
def test_enumeration_elements_are_int32_values(cls):
    v = getattr(z, cls)([1, 2])
    v.append(-2**31)
    v.append(123456)
    v.push_back(True)
    assert list(v) == [1, 2, -2**31, 123456, 1] and v[3] == 123456 and v.pop() == 1
    with pytest.raises(OverflowError):
        v.append(2**31)
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function"):
        getattr(z, cls)([1, 2**31])
    assert list(getattr(z, cls)(b"\x01\x02")) == [1, 2]
    v[0:2] = [7, 8]
    assert list(v) == [7, 8, -2**31, 123456]
    assert list(getattr(z, cls)(2)) == [0, 0]


def test_enumeration_constants():
    assert (z.EdgePolarityType_kDarkToLight, z.EdgePolarityType_kBoth) == (0, 2)
    assert (m.ExtractBlobs_kDilate3x1, m.ExtractBlobs_kClose) == (0, 15)
    assert (m.PhotometricStero_all_type, m.PhotometricStero_gauss_shape_type) == (0, 7)


def pts(n):
    return [z.Point2i(i, -i) for i in range(n)]


def test_vector_of_point_vectors():
    vv = z.Point2iVecVec()
    vv.push_back(pts(2))
    vv.append(z.Point2iVec(pts(3)))
    vv.insert(vv.begin(), (z.Point2i(9, 9),))
    for e in (vv[1], vv.front(), vv.back(), vv.pop(), next(iter(vv))):
        assert isinstance(e, tuple) and all(isinstance(p, z.Point2i) for p in e)
        assert not hasattr(e, "__swig_container")
    assert [[p.x for p in e] for e in vv] == [[9], [0, 1]]
    popped = vv.pop()
    popped[0].x = 50
    assert [p.x for p in vv[0]] == [9]
    with pytest.raises(ValueError, match="invalid null reference in method 'Point2iVecVec_push_back', argument 2"):
        vv.push_back(None)
    with pytest.raises(TypeError, match="in method 'Point2iVecVec_push_back', argument 2"):
        vv.push_back([z.Point2f()])


def test_list_positions_survive_edits_elsewhere():
    v = z.Point2fList([z.Point2f(i, 0) for i in range(4)])
    e, it = v[2], v.begin() + 2
    v.insert(v.begin(), z.Point2f(8, 0))
    v.erase(v.begin() + 1)
    v.reverse()
    assert e.x == 2 and it.value().x == 2
    e.x = 20
    assert sorted(p.x for p in v) == [1, 3, 8, 20]


@needs("MultiSegment2f")
def test_multi_segment_views_survive_reallocation():
    segs = z.Segment2fVec([z.Segment2f(z.Point2f(0, 0), z.Point2f(1, 1))])
    v = z.MultiSegment2fVec(1)
    ms = v[0]
    m.Segment2fVec_push_back(ms, segs[0])
    seg = m.Segment2fVec___getitem__(ms, 0)
    v.reserve(100)  # the element moves: its view and the segment view inside it become copies
    assert m.Segment2fVec_size(ms) == 1 and m.Segment2fVec_size(v[0]) == 1
    junk = [z.MultiSegment2fVec(8) for _ in range(20)]  # noqa: F841
    assert seg is not None and m.Segment2fVec_size(ms) == 1


@needs("Ring2f", "MultiPolygon2f")
def test_casts_edit_the_geometry_in_place():
    ring = z.Ring2f()
    m.Point2fVec_append(ring, z.Point2f(1, 2))
    m.Point2fVec_append(ring, z.Point2f(3, 4))
    assert m.Point2fVec_size(ring) == 2
    other = z.Point2fVec([z.Point2f(5, 5)])
    m.Point2fVec_swap(other, ring)
    assert m.Point2fVec_size(ring) == 1 and len(other) == 2
    mp = z.MultiPolygon2f()
    assert m.Polygon2fVec_size(mp) == 0
    with pytest.raises(TypeError):
        z.Polygon2fVec(z.Ring2fVec())
    m.delete_Point2fVec(ring)  # a cast proxy: nothing freed, nothing changed
    assert m.Point2fVec_size(ring) == 1


@needs("Polygon2f")
def test_polygon_inner_rings_survive_reallocation():
    v = z.Polygon2fVec(1)
    inners = v[0].inners
    inners.push_back(z.Ring2f())
    v.reserve(50)
    assert len(inners) == 1
    inners.push_back(z.Ring2f())
    assert len(inners) == 2
