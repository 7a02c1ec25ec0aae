"""1-D symbols damaged as labels in the world are (tests/inspection/
code_families.py; the whole sweep runs as `python -m
tests.inspection.code_families`), read as zxing-cpp reads them: short bars
anywhere on a page or in a frame, along the rows or the columns, beside
another code."""
import numpy as np
import pytest

from tests.inspection import code_families as cf

TEXTS = {"Code128": "Zn-128/short", "Code39": "SHORT-39", "Code93": "ZN93S", "EAN13": "5901234123457",
         "EAN8": "96385074", "UPCA": "036000291452", "UPCE": "01234565"}


def short_page(fmt, side, height, at, module=2.0, turn=0.0):
    """A symbol with bars `height` pixels high across a side x side page at
    `at` of its height (or, turned a quarter turn, of its width)."""
    img = np.full((side, side), cf.LIGHT)
    cf.draw(img, cf.module_row(fmt, TEXTS[fmt]), module, height, side / 2, at * side)
    if turn:
        img = np.rot90(img, 1)
    return cf.u8(img)


def read_as_the_peer(img, fmt):
    want = cf.gtin(TEXTS[fmt], fmt)
    assert [cf.gtin(t, f) for f, t in cf.peer(img, [fmt])] == [want]
    assert [cf.gtin(t, f) for f, t in cf.ours(img, [fmt])] == [want]


# (symbology, page side, bar height, where down the page, module, a quarter
# turn): bars a few pixels high away from the middle rows, which the quick
# look of the middle rows and the blocks of the candidate search miss.
SHORT = [("UPCA", 800, 20, 0.1, 3.0, False), ("UPCA", 800, 4, 0.23, 3.0, False), ("Code128", 800, 6, 0.86, 2.0, False),
         ("EAN13", 300, 4, 0.05, 2.0, False), ("Code93", 300, 6, 0.95, 2.0, False), ("EAN8", 300, 10, 0.14, 2.0, False),
         ("UPCE", 800, 10, 0.77, 3.0, False), ("Code39", 800, 4, 0.32, 2.0, True), ("EAN13", 300, 6, 0.9, 2.0, True)]


@pytest.mark.parametrize("fmt,side,height,at,module,turn", SHORT)
def test_short_bars_anywhere_on_a_page(fmt, side, height, at, module, turn):
    read_as_the_peer(short_page(fmt, side, height, at, module, turn), fmt)


@pytest.mark.parametrize("seed,k", [(3, 0), (14, 0), (5, 6), (5, 7)])
def test_short_bars_in_a_camera_frame(seed, k):
    # 15-pixel bars at a random place of a 1280 x 960 frame, a few degrees
    # off the rows, a little noise.
    img, types, text, fmt = cf.short_bars_in_a_frame(np.random.default_rng(seed), k + 1)[k]
    want = cf.gtin(text, fmt)
    assert want in [cf.gtin(t, f) for f, t in cf.peer(img, types)]
    assert [cf.gtin(t, f) for f, t in cf.ours(img, types)] == [want]


def test_short_bars_beside_a_code_read_first():
    # A tall code in the middle is read by the quick look; a short one near
    # the top is read too.
    img = np.full((600, 800), cf.LIGHT)
    cf.draw(img, cf.module_row("Code128", "tall one"), 2.0, 80, 400, 300)
    cf.draw(img, cf.module_row("Code128", TEXTS["Code128"]), 2.0, 6, 400, 40)
    img = cf.u8(img)
    assert sorted(t for _, t in cf.peer(img, ["Code128"])) == sorted(["tall one", TEXTS["Code128"]])
    assert sorted(t for _, t in cf.ours(img, ["Code128"])) == sorted(["tall one", TEXTS["Code128"]])
