"""find_contours: known borders in every output form and retrieval mode,
hierarchy links, approximations, flood fill, and the entry's dispatch."""
import numpy as np
import pytest

import pyzenv
from tests.helpers import run_python
from tests.imgproc.contour_helpers import Images, chains, links, mat_points, shoelace

HOLED = ["......", ".####.", ".#..#.", ".#..#.", ".####.", "......"]
OUTER = [(1, 1), (1, 2), (1, 3), (1, 4), (2, 4), (3, 4), (4, 4), (4, 3), (4, 2), (4, 1), (3, 1), (2, 1)]
HOLE = [(1, 2), (2, 1), (3, 1), (4, 2), (4, 3), (3, 4), (2, 4), (1, 3)]
NESTED = ["#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"]

P = "std::vector< std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > >,std::allocator< std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > > > > &"
V = "std::vector< zenv::Vec4i,std::allocator< zenv::Vec4i > > &"
M = "zenv::RetrievalModes,zenv::ContourApproximationModes"
PROTOTYPES = [
    "zenv::find_contours(zenv::Mat const &,zenv::OutputArrayOfArrays,zenv::OutputArray,%s,zenv::Point)" % M,
    "zenv::find_contours(zenv::Mat const &,zenv::OutputArrayOfArrays,zenv::OutputArray,%s)" % M,
    "zenv::find_contours(zenv::Mat const &,%s,%s,%s,zenv::Point)" % (P, V, M),
    "zenv::find_contours(zenv::Mat const &,%s,%s,%s)" % (P, V, M),
    "zenv::find_contours(zenv::Mat const &,zenv::OutputArrayOfArrays,%s,zenv::Point)" % M,
    "zenv::find_contours(zenv::Mat const &,zenv::OutputArrayOfArrays,%s)" % M,
    "zenv::find_contours(zenv::Mat const &,%s,%s,zenv::Point)" % (P, M),
    "zenv::find_contours(zenv::Mat const &,%s,%s)" % (P, M),
    "zenv::find_contours(zenv::Mat const &,lumenfold::geometry::MultiPolygon2i &,bool)",
    "zenv::find_contours(zenv::Mat const &,lumenfold::geometry::MultiPolygon2i &)",
]
OVERLOAD_TEXT = ("Wrong number or type of arguments for overloaded function 'find_contours'.\n"
                 "  Possible C/C++ prototypes are:\n" + "".join("    %s\n" % p for p in PROTOTYPES))


@pytest.fixture
def img():
    return Images()


def containers(image, mode, method=pyzenv.kChainApproxNone, offset=None):
    cs, h = pyzenv.Point2iVecVec(), pyzenv.ZnVec4iVec()
    args = (image, cs, h, mode, method) + ((offset,) if offset else ())
    assert pyzenv.find_contours(*args) is None
    return chains(cs), links(h)


@pytest.mark.parametrize("mode, want_chains, want_links", [
    (pyzenv.kRetrievalExternal, [OUTER], [(-1, -1, -1, -1)]),
    (pyzenv.kRetrievalList, [OUTER, HOLE], [(1, -1, -1, -1), (-1, 0, -1, -1)]),
    (pyzenv.kRetrievalConnectedComponent, [OUTER, HOLE], [(-1, -1, 1, -1), (-1, -1, -1, 0)]),
    (pyzenv.kRetrievalTree, [OUTER, HOLE], [(-1, -1, 1, -1), (-1, -1, -1, 0)]),
    (pyzenv.kRetrievalFloodfill, [OUTER, HOLE], [(-1, -1, 1, -1), (-1, -1, -1, 0)]),
])
def test_holed_square_in_every_mode(img, mode, want_chains, want_links):
    got, hier = containers(img.text(HOLED), mode)
    assert got == want_chains and hier == want_links
    assert shoelace(got[0]) < 0 and (len(got) == 1 or shoelace(got[1]) > 0)


def test_holed_square_in_every_form(img):
    image = img.text(HOLED)
    # Arrays: N x 1 32SC2 contours and a 1 x N 32SC4 hierarchy.
    vec, hier = pyzenv.ZnMatVec(), pyzenv.Mat()
    pyzenv.find_contours(image, pyzenv._OutputArray(vec), pyzenv._InputOutputArray(hier), pyzenv.kRetrievalTree,
                         pyzenv.kChainApproxNone)
    assert [(m.rows, m.cols, m.type()) for m in vec] == [(12, 1, 12), (8, 1, 12)]
    assert [mat_points(m) for m in vec] == [OUTER, HOLE]
    from tests.core.expr_helpers import read
    assert (hier.rows, hier.cols, hier.type()) == (1, 2, 28)
    assert read(hier, np.int32, 4).reshape(-1, 4).tolist() == [[-1, -1, 1, -1], [-1, -1, -1, 0]]
    # One adapter, one container, with an offset.
    vec2 = pyzenv.ZnMatVec()
    pyzenv.find_contours(image, pyzenv._OutputArray(vec2), pyzenv.kRetrievalList, pyzenv.kChainApproxSimple,
                         pyzenv.ZnPoint(10, 20))
    assert mat_points(vec2[0]) == [(11, 21), (11, 24), (14, 24), (14, 21)]
    cs = pyzenv.Point2iVecVec()
    pyzenv.find_contours(image, cs, pyzenv.kRetrievalExternal, pyzenv.kChainApproxSimple)
    assert chains(cs) == [[(1, 1), (1, 4), (4, 4), (4, 1)]]
    # Polygons: a closed shell and its hole in the geometry library's orientation.
    mp = pyzenv.MultiPolygon2i()
    pyzenv.find_contours(image, mp)
    assert len(mp) == 1 and len(mp[0].inners) == 1
    outer = [(p.x, p.y) for p in mp[0].outer]
    assert outer == OUTER + [OUTER[0]] and mp[0].area() == 2.0
    pyzenv.find_contours(image, mp, True)
    assert [(p.x, p.y) for p in mp[0].outer] == [(1, 1), (1, 4), (4, 4), (4, 1), (1, 1)]


def test_outputs_are_replaced(img):
    cs, h = pyzenv.Point2iVecVec(), pyzenv.ZnVec4iVec()
    pyzenv.find_contours(img.text(NESTED), cs, h, pyzenv.kRetrievalTree, pyzenv.kChainApproxSimple)
    assert len(cs) == 4
    pyzenv.find_contours(img.text(["...", ".#.", "..."]), cs, h, pyzenv.kRetrievalTree, pyzenv.kChainApproxSimple)
    assert chains(cs) == [[(1, 1)]] and links(h) == [(-1, -1, -1, -1)]
    pyzenv.find_contours(img.text(["..."]), cs, h, pyzenv.kRetrievalTree, pyzenv.kChainApproxSimple)
    assert len(cs) == 0 and len(h) == 0


@pytest.mark.parametrize("mode, want", [
    (pyzenv.kRetrievalExternal, [(-1, -1, -1, -1)]),
    (pyzenv.kRetrievalList, [(1, -1, -1, -1), (2, 0, -1, -1), (3, 1, -1, -1), (-1, 2, -1, -1)]),
    (pyzenv.kRetrievalConnectedComponent, [(2, -1, 1, -1), (-1, -1, -1, 0), (-1, 0, 3, -1), (-1, -1, -1, 2)]),
    (pyzenv.kRetrievalTree, [(-1, -1, 1, -1), (-1, -1, 2, 0), (-1, -1, 3, 1), (-1, -1, -1, 2)]),
])
def test_nested_squares(img, mode, want):
    got, hier = containers(img.text(NESTED), mode, pyzenv.kChainApproxSimple)
    assert hier == want
    if mode == pyzenv.kRetrievalTree:
        assert got[2] == [(2, 2), (2, 4), (4, 4), (4, 2)]


def test_siblings_blobs_and_lines(img):
    # One-pixel blobs, a line traced out and back, an 8-connected diagonal
    # and a frame-touching block, in raster order of their first pixels.
    got, hier = containers(img.text(["#..###", "......", ".#...#", "..#..#"]), pyzenv.kRetrievalTree)
    assert got == [[(0, 0)], [(3, 0), (4, 0), (5, 0), (4, 0)], [(1, 2), (2, 3)], [(5, 2), (5, 3)]]
    assert hier == [(1, -1, -1, -1), (2, 0, -1, -1), (3, 1, -1, -1), (-1, 2, -1, -1)]
    full, _ = containers(img.array(np.ones((3, 4))), pyzenv.kRetrievalExternal, pyzenv.kChainApproxSimple)
    assert full == [[(0, 0), (0, 2), (3, 2), (3, 0)]]


def test_holes_are_four_connected(img):
    got, hier = containers(img.text(["#####", "#.###", "##.##", "#####"]), pyzenv.kRetrievalTree)
    assert len(got) == 3 and hier[1][3] == 0 and hier[2][3] == 0


@pytest.mark.parametrize("method", [pyzenv.kChainApproxTC89L1, pyzenv.kChainApproxTC89Kcos])
def test_dominant_points_keep_the_corners(img, method):
    a = np.zeros((40, 60), np.uint8)
    a[5:30, 10:50] = 1
    full, _ = containers(img.array(a), pyzenv.kRetrievalExternal, pyzenv.kChainApproxNone)
    got, _ = containers(img.array(a), pyzenv.kRetrievalExternal, method)
    corners = {(10, 5), (10, 29), (49, 29), (49, 5)}
    assert corners <= set(got[0]) and len(got[0]) < len(full[0]) // 4
    assert set(got[0]) <= set(full[0])


def test_flood_fill_traces_regions_of_one_value(img):
    image = img.text(["11122", "11122", "33322"])
    got, hier = containers(image, pyzenv.kRetrievalFloodfill, pyzenv.kChainApproxSimple)
    assert got == [[(0, 0), (0, 1), (2, 1), (2, 0)], [(3, 0), (3, 2), (4, 2), (4, 0)], [(0, 2), (2, 2)]]
    labels = img.array(np.array([[0, 7, 7], [-5, -5, 0]]), np.int32)
    got, _ = containers(labels, pyzenv.kRetrievalFloodfill)
    assert got == [[(1, 0), (2, 0)], [(0, 1), (1, 1)]]


def test_bad_images_and_modes_raise_value_error(img):
    cs = pyzenv.Point2iVecVec()
    with pytest.raises(ValueError, match="8UC1"):
        pyzenv.find_contours(img.array(np.zeros((3, 3), np.float32), np.float32), cs, 1, 1)
    with pytest.raises(ValueError, match="8UC1"):
        pyzenv.find_contours(img.array(np.zeros((3, 3), np.int32), np.int32), cs, pyzenv.kRetrievalTree, 1)


def test_unnamed_modes_in_a_fresh_interpreter():
    code = """
import numpy as np, pyzenv
m = pyzenv.Mat(3, 3, 0)
for mode, method in [(9, 1), (-1, 1), (1, 0), (1, 9)]:
    try:
        pyzenv.find_contours(m, pyzenv.Point2iVecVec(), mode, method)
    except ValueError as e:
        print(str(e).splitlines()[0])
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split("\n")[:4] == ["Unknown retrieval mode 9", "Unknown retrieval mode -1",
                                   "Unknown contour approximation mode 0", "Unknown contour approximation mode 9"]


def test_dispatch_texts(img):
    image = img.text(HOLED)
    mp_f = pyzenv.MultiPolygon2f()
    for args in [(), (image,), (image, mp_f), (image, [[]]), (image, None), (image, pyzenv.MultiPolygon2i(), 1),
                 (image, pyzenv._InputArray(pyzenv.ZnMatVec()), 1, 1), (pyzenv._InputArray(image), pyzenv.Point2iVecVec(), 1, 1),
                 (image, pyzenv.Point2iVecVec(), 2**31, 1)]:
        with pytest.raises(TypeError) as info:
            pyzenv.find_contours(*args)
        assert str(info.value) == OVERLOAD_TEXT
    with pytest.raises(TypeError) as info:
        pyzenv.find_contours(image, 1, 2, 3, 4, 5, 6)
    assert str(info.value) == ("find_contours expected at most 6 arguments, got 7\nAdditional information:\n"
                               + OVERLOAD_TEXT)


def test_trial_order_by_argument_types(img):
    image = img.text(HOLED)
    # Five arguments: two adapters without a point, or one adapter / one
    # container with a point.
    vec, hier = pyzenv.ZnMatVec(), pyzenv.Mat()
    pyzenv.find_contours(image, pyzenv._OutputArray(vec), pyzenv._OutputArray(hier), 1, 1)
    assert len(vec) == 2 and hier.cols == 2
    cs = pyzenv.Point2iVecVec()
    pyzenv.find_contours(image, cs, 0, 2, pyzenv.ZnPoint(1, 1))
    assert chains(cs) == [[(2, 2), (2, 5), (5, 5), (5, 2)]]
