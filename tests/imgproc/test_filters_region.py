"""Morphology of integer region sets: the pixels of the result equal the
image morphology of the source's pixels; holes, aliasing, live views of the
destination, refusals."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import polygon_set as region, read
from tests.helpers import run_python
from tests.imgproc.filter_helpers import U8, Inputs

SIDE = 48


def pixels(mp):
    m = pyzenv.Mat(SIDE, SIDE, z.ZN_8UC1, pyzenv.ZnScalar(0))
    z.Mat_set_to(m, pyzenv._InputArray(255.0), mp)
    return read(m, U8)


SHAPES = {
    "square": [[(10, 10), (30, 10), (30, 30), (10, 30)]],
    "L": [[(8, 8), (20, 8), (20, 28), (36, 28), (36, 38), (8, 38)]],
    "holed": [[(6, 6), (40, 6), (40, 40), (6, 40)], [(15, 15), (30, 15), (30, 31), (15, 31)]],
    "two": [[(5, 5), (12, 5), (12, 12), (5, 12)]],
}


@pytest.mark.parametrize("name", sorted(SHAPES))
@pytest.mark.parametrize("op", range(7))
@pytest.mark.parametrize("shape,size", [(z.kMorphologyRect, (5, 3)), (z.kMorphologyEllipse, (7, 7)),
                                        (z.kMorphologyCross, (3, 5)), (z.kMorphologyCircle, (4, 4))])
def test_region_morphology_matches_image_morphology(name, op, shape, size):
    src = region(SHAPES[name]) if name != "two" else region(SHAPES["two"], SHAPES["square"])
    dst = pyzenv.MultiPolygon2i()
    z.morphology(src, dst, op, pyzenv.ZnSize(*size), shape)
    mask = pixels(src)
    keep = Inputs()
    want = pyzenv.Mat()
    k = z.get_structuring_element(shape, pyzenv.ZnSize(*size))
    z.morphology(keep(mask), want, op, k)
    np.testing.assert_array_equal(pixels(dst), read(want, U8))
    # Rings are closed and oriented as the geometry library documents.
    for poly in dst:
        outer = [(p.x, p.y) for p in poly.outer]
        assert outer[0] == outer[-1]


def test_defaults_aliasing_and_empty_sets():
    src = region(SHAPES["holed"])
    a, b = pyzenv.MultiPolygon2i(), pyzenv.MultiPolygon2i()
    z.morphology(src, a, z.kMorphologyClose, pyzenv.ZnSize(3, 3))
    z.morphology(src, b, z.kMorphologyClose, pyzenv.ZnSize(3, 3), z.kMorphologyRect)
    np.testing.assert_array_equal(pixels(a), pixels(b))
    same = region(SHAPES["holed"])
    z.morphology(same, same, z.kMorphologyErode, pyzenv.ZnSize(3, 3))
    ref = pyzenv.MultiPolygon2i()
    z.morphology(src, ref, z.kMorphologyErode, pyzenv.ZnSize(3, 3))
    np.testing.assert_array_equal(pixels(same), pixels(ref))
    # Eroded away entirely; the empty set stays empty.
    gone = pyzenv.MultiPolygon2i()
    z.morphology(region(SHAPES["two"]), gone, z.kMorphologyErode, pyzenv.ZnSize(15, 15))
    assert len(gone) == 0
    z.morphology(pyzenv.MultiPolygon2i(), gone, z.kMorphologyDilate, pyzenv.ZnSize(3, 3))
    assert len(gone) == 0


def test_region_refusals():
    src, dst = region(SHAPES["square"]), pyzenv.MultiPolygon2i()
    for op, size, shape in [(z.kMorphologyHitMiss, (3, 3), 0), (9, (3, 3), 0), (0, (0, 3), 0), (0, (3, 3), 7),
                            (0, (5000, 3), 0)]:
        with pytest.raises(ValueError):
            z.morphology(src, dst, op, pyzenv.ZnSize(*size), shape)
    huge = region([[(0, 0), (20000, 0), (20000, 20000), (0, 20000)]])
    with pytest.raises(ValueError):
        z.morphology(huge, dst, 0, pyzenv.ZnSize(3, 3))


def test_dispatch_takes_the_region_form_first_with_five_arguments():
    src, dst = region(SHAPES["square"]), pyzenv.MultiPolygon2i()
    z.morphology(src, dst, z.kMorphologyDilate, pyzenv.ZnSize(3, 3), z.kMorphologyCross)
    assert len(dst) == 1
    with pytest.raises(TypeError) as e:
        z.morphology(src, pyzenv.Mat(), 0, pyzenv.ZnSize(3, 3))
    assert "Wrong number or type of arguments for overloaded function 'morphology'." in str(e.value)
    with pytest.raises(TypeError):
        z.morphology(src, dst, 0, pyzenv.ZnSize(3, 3), 2 ** 31)


def test_views_of_the_destination_become_copies():
    code = r'''
import _pyzenv as z, pyzenv
P, Ring = pyzenv.Point2i, pyzenv.Ring2i
def square(a, b):
    mp = pyzenv.MultiPolygon2i()
    p = pyzenv.Polygon2i()
    p.outer = Ring([P(a, a), P(b, a), P(b, b), P(a, b)])
    mp.push_back(p)
    return mp
dst = square(10, 20)
poly = dst[0]
ring = poly.outer
before = [(q.x, q.y) for q in ring]
z.morphology(square(0, 30), dst, z.kMorphologyErode, pyzenv.ZnSize(3, 3))
assert [(q.x, q.y) for q in ring] == before, "ring view changed"
assert [(q.x, q.y) for q in poly.outer] == before
z.morphology(dst, dst, z.kMorphologyDilate, pyzenv.ZnSize(3, 3))
del dst
import gc; gc.collect()
assert [(q.x, q.y) for q in ring] == before
print("ok")
'''
    rc, out, err = run_python(code)
    assert rc == 0 and out.strip() == "ok", err
