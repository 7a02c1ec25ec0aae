"""RegionLogicOperation: each operation against pixel-centre oracles of the
two squares, the flags, the fill colour, the setters' dispatch, copies."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, polygon_set, read

H, W = 20, 24
YY, XX = np.mgrid[:H, :W]
A = [(2, 2), (10, 2), (10, 10), (2, 10)]
B = [(6, 6), (14, 6), (14, 14), (6, 14)]


def closed(sq):
    (x0, y0), (x1, y1) = sq[0], sq[2]
    return (XX >= x0) & (XX <= x1) & (YY >= y0) & (YY <= y1)


def opened(sq):
    (x0, y0), (x1, y1) = sq[0], sq[2]
    return (XX > x0) & (XX < x1) & (YY > y0) & (YY < y1)


WANT = {
    z.RegionLogicOperation_kUnion: closed(A) | closed(B),
    z.RegionLogicOperation_kIntersection: closed(A) & closed(B),
    z.RegionLogicOperation_kDifference: closed(A) & ~opened(B),
    z.RegionLogicOperation_kSymmetricDifference: (closed(A) & ~opened(B)) | (closed(B) & ~opened(A)),
}


def image():
    return (np.arange(H * W) % 200 + 20).astype(np.uint8).reshape(H, W)


@pytest.mark.parametrize("op", sorted(WANT))
@pytest.mark.parametrize("as_float", [False, True])
def test_operations(op, as_float):
    lop = pyzenv.RegionLogicOperation()
    r1, r2 = polygon_set([A]), polygon_set([B])
    if as_float:
        r1, r2 = pyzenv.MultiPolygon2f(r1), pyzenv.MultiPolygon2f(r2)
    assert lop.set_region1(r1) and lop.set_region2(r2)
    lop.set_operation(op)
    lop.set_fill_color(pyzenv.ZnScalar(7))
    img = image()
    out, region, mask = pyzenv.Mat(), pyzenv.MultiPolygon2i(), pyzenv.Mat()
    assert lop.execute(over(img), out, region, mask)
    want = WANT[op]
    np.testing.assert_array_equal(read(mask, np.uint8), want * 255)
    np.testing.assert_array_equal(read(out, np.uint8), np.where(want, img, 7))
    assert len(region) >= 1


def test_crop_and_keep_flags():
    lop = pyzenv.RegionLogicOperation()
    lop.set_region1(polygon_set([A]))
    lop.set_region2(polygon_set([B]))
    lop.set_operation(z.RegionLogicOperation_kIntersection)
    img = image()
    out, region, mask = pyzenv.Mat(), pyzenv.MultiPolygon2i(), pyzenv.Mat()
    lop.set_crop_image()
    assert lop.execute(over(img), out, region, mask)
    assert (out.rows, out.cols, mask.rows, mask.cols) == (5, 5, 5, 5)
    np.testing.assert_array_equal(read(out, np.uint8), img[6:11, 6:11])
    lop.set_keep_image_size()
    assert lop.execute(over(img), out, region, mask)
    assert (out.rows, out.cols) == (H, W)
    lop.set_keep_image_size(False)
    lop.set_crop_image(False)
    assert lop.execute(over(img), out, region, mask) and out.rows == H


def test_false_results_and_refusals():
    lop = pyzenv.RegionLogicOperation()
    out, region, mask = pyzenv.Mat(), pyzenv.MultiPolygon2i(), pyzenv.Mat()
    assert not lop.execute(over(image()), out, region, mask)  # nothing set: no pixel
    assert not lop.execute(pyzenv.Mat(), out, region, mask)
    far = polygon_set([[(100, 100), (110, 100), (110, 110)]])
    lop.set_region1(far)
    assert not lop.execute(over(image()), out, region, mask)
    with pytest.raises(ValueError):
        lop.set_operation(9)
    with pytest.raises(OverflowError) as e:
        z.RegionLogicOperation_set_operation(lop, 2 ** 40)
    assert str(e.value) == ("in method 'RegionLogicOperation_set_operation', argument 2 of type "
                            "'zenv::RegionLogicOperation::OperatorType'")
    with pytest.raises(ValueError) as e:
        z.RegionLogicOperation_execute(lop, over(image()), None, region, mask)
    assert str(e.value) == ("invalid null reference in method 'RegionLogicOperation_execute', argument 3 of type "
                            "'zenv::Mat &'")
    with pytest.raises(TypeError):
        z.RegionLogicOperation_set_crop_image(lop, 1)
    with pytest.raises(TypeError):
        z.RegionLogicOperation_set_region1(lop, pyzenv.Polygon2i())
    with pytest.raises(TypeError):
        z.new_RegionLogicOperation(1)
    assert z.delete_RegionLogicOperation(None) is None


def test_output_that_is_the_input():
    lop = pyzenv.RegionLogicOperation()
    lop.set_region1(polygon_set([A]))
    img = over(image()).clone()
    before = read(img, np.uint8).copy()
    region, mask = pyzenv.MultiPolygon2i(), pyzenv.Mat()
    assert lop.execute(img, img, region, mask)
    np.testing.assert_array_equal(read(img, np.uint8), np.where(closed(A), before, 0))
