"""1-D symbols damaged as labels in the world are (tests/inspection/
code_families.py; the whole sweep runs as `python -m
tests.inspection.code_families`), read as zxing-cpp reads them: short bars
anywhere on a page or in a frame, along the rows or the columns, beside
another code; EAN and UPC symbols under a highlight or with a light stroke
drawn down them; blurred symbols whose lines, made black and white
between their edges by us, read another text the peer does not read; the
reader of the seven 1-D types reporting the EAN-13 text the bars hold, not
a UPC-E text over a stretch of them."""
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


def read_case(family, k, seed=0):
    """The k-th image of a family, read by the peer and by ours as its text
    alone."""
    img, types, text, fmt = cf.case(family, k, seed)
    want = cf.gtin(text, fmt)
    assert want in [cf.gtin(t, f) for f, t in cf.peer(img, types)]
    assert [cf.gtin(t, f) for f, t in cf.ours(img, types)] == [want]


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


@pytest.mark.parametrize("k", [18, 20, 23, 27, 47])
def test_short_bars_in_a_camera_frame(k):
    # 15-pixel bars at a random place of a 1280 x 960 frame, a few degrees
    # off the rows, a little noise.
    read_case("short bars in a frame", k)


def test_short_bars_beside_a_code_read_first():
    # A tall code in the middle is read by the quick look; a short one near
    # the top is read too.
    img = np.full((600, 800), cf.LIGHT)
    cf.draw(img, cf.module_row("Code128", "tall one"), 2.0, 80, 400, 300)
    cf.draw(img, cf.module_row("Code128", TEXTS["Code128"]), 2.0, 6, 400, 40)
    img = cf.u8(img)
    assert sorted(t for _, t in cf.peer(img, ["Code128"])) == sorted(["tall one", TEXTS["Code128"]])
    assert sorted(t for _, t in cf.ours(img, ["Code128"])) == sorted(["tall one", TEXTS["Code128"]])



# (family, case): a highlight (a Gaussian of light over a stretch of the
# bars, lighting bars and spaces alike) breaks the grid of evenly lit bars
# that the lines' mean is fitted with; a light stroke a module and a half
# wide down the symbol, which splits a bar (its blurred run at the light
# level shorter than the stroke), is the cover the fit leaves out. The
# lines read the symbol's text as the peer reads it.
LIGHT_AND_STROKES = [("highlight", 152), ("highlight", 158), ("highlight", 123), ("highlight", 180),
                     ("stroke down", 134), ("stroke down", 196), ("stroke down", 83),
                     ("stroke down, printed", 61), ("stroke down, printed", 116)]


# (family, seed, case): a light stroke down a UPC-E symbol (six digits,
# the check digit in their parities) that all but erases a narrow bar. The
# text the lines read is fitted past the stroke as its one cover; another
# text near it has one cover too, and leaving out one of its own elsewhere
# does not excuse it from the stroke.
STROKED_UPC_E = [("stroke down", 5, 215), ("stroke down", 5, 383), ("stroke down", 5, 1003),
                 ("stroke down, printed", 11, 23), ("stroke down, printed", 11, 231)]


@pytest.mark.parametrize("family,k,seed", [(f, k, 0) for f, k in LIGHT_AND_STROKES] +
                         [(f, k, seed) for f, seed, k in STROKED_UPC_E])
def test_highlights_and_strokes_read_as_the_peer_reads_them(family, k, seed):
    read_case(family, k, seed)


# (family, case, format): EAN and UPC symbols blurred across their bars,
# whose lines between their edges read another text with a right check
# digit on most of them (blur merges narrow elements alike on every line),
# whose bars fit them no better than loosely; the peer reads nothing. The
# lines reading a text is not evidence enough there: it must fit closely
# or read again on another sampling.
BLURRED = [("blur across, printed", 2589, "EAN8"), ("blur across, printed", 2709, "EAN8"),
           ("blur across", 345, "EAN8")]

# (family, seed, case, format): Code 128 symbols downscaled to a pixel and
# a bit a module, a few of whose lines alias into another text whose
# characters and check character hold. A text that fewer than half of the
# lines read must read again on another sampling of them.
ALIASED = [("downscaled", 21, 2040, "Code128")]


@pytest.mark.parametrize("family,k,fmt,seed", [(f, k, fmt, 0) for f, k, fmt in BLURRED] +
                         [(f, k, fmt, seed) for f, seed, k, fmt in ALIASED])
def test_damaged_bars_not_read_as_another_text(family, k, fmt, seed):
    img, types, text, sym = cf.case(family, k, seed)
    assert sym == fmt and cf.peer(img, types) == []
    assert all(cf.gtin(t, f) == cf.gtin(text, sym) for f, t in cf.ours(img, types))


def test_the_seven_type_reader_reports_the_symbol_not_a_stretch_of_it():
    # An EAN-13 symbol in perspective: a UPC-E text read over a stretch of
    # its bars (the peer reads it too, beside the EAN-13 text) is not the
    # code; the EAN-13 text that covers the whole symbol is.
    img, types, text, fmt = cf.case("seven, perspective", 2625)
    assert fmt == "EAN13" and types == cf.SEVEN
    assert ("EAN13", text) in cf.peer(img, types)
    assert cf.ours(img, types) == [("EAN13", text)]
