"""Text: the stroke-font forms of draw, draw_utf8, get_text_size and
get_text_size_utf8. Drawn pixels lie inside the reported rectangle for every
font, anchor, scale, thickness and height; rectangles are clipped, new and
owned; caps raise; None, bytes and wrong positions are refused."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv as G
from tests.core.expr_helpers import over
from tests.helpers import run_python

W, H = 320, 120
WHITE = G.ZnScalar(255)
FONTS = [f | italic for f in range(8) for italic in (0, z.kFontItalic)]


def image(h=H, w=W):
    arr = np.zeros((h, w), np.uint8)
    return arr, over(arr)


def rect(r):
    return r.min_corner.x, r.min_corner.y, r.size.w, r.size.h


def inside(arr, r):
    x, y, w, h = rect(r)
    ys, xs = np.nonzero(arr)
    return len(xs) > 0 and xs.min() >= x and xs.max() < x + w and ys.min() >= y and ys.max() < y + h


@pytest.mark.parametrize("font", FONTS)
@pytest.mark.parametrize("scale", [0.5, 1.0, 2.5])
@pytest.mark.parametrize("anchor", [z.kTextAnchorBottomLeft, z.kTextAnchorTopLeft])
@pytest.mark.parametrize("thickness,line_type", [(1, 8), (3, 16)])
def test_stroke_text_draws_inside_its_rectangle(font, scale, anchor, thickness, line_type):
    arr, m = image()
    pos = G.Point2i(10, 60)
    assert z.draw(m, "Hello, jqy!", pos, WHITE, scale, font, thickness, line_type, 1.0, anchor) is True
    r = z.get_text_size(G.ZnSize(W, H), "Hello, jqy!", pos, scale, font, thickness, anchor)
    assert inside(arr, r)
    assert r.min_corner.y <= 60 <= r.min_corner.y + r.size.h - 1
    longer = z.get_text_size(G.ZnSize(10 ** 6, 10 ** 6), "Hello, jqy!!!", pos, scale, font, thickness, anchor)
    bigger = z.get_text_size(G.ZnSize(10 ** 6, 10 ** 6), "Hello, jqy!", pos, scale * 2, font, thickness, anchor)
    r_big = z.get_text_size(G.ZnSize(10 ** 6, 10 ** 6), "Hello, jqy!", pos, scale, font, thickness, anchor)
    assert longer.size.w > r_big.size.w and bigger.size.w > r_big.size.w


@pytest.mark.parametrize("font", FONTS)
@pytest.mark.parametrize("thickness", [1, 3])
def test_the_anchor_puts_the_line_box_corner_at_the_point(font, thickness):
    # Lower-case letters without ascenders keep the ink inside the box, so
    # the rectangle's top (top-left) or bottom (bottom-left) row is the box's.
    big = G.ZnSize(10 ** 6, 10 ** 6)
    top = z.get_text_size(big, "ace", G.Point2i(10, 100), 2.0, font, thickness, z.kTextAnchorTopLeft)
    bottom = z.get_text_size(big, "ace", G.Point2i(10, 100), 2.0, font, thickness, z.kTextAnchorBottomLeft)
    assert top.min_corner.y == 100 and bottom.min_corner.y + bottom.size.h - 1 == 100
    assert top.size.h == bottom.size.h and top.min_corner.x <= 10  # script ink may reach left of the box


@pytest.mark.parametrize("height", [9, 16, 48])
@pytest.mark.parametrize("anchor", [z.kTextAnchorBottomLeft, z.kTextAnchorTopLeft])
@pytest.mark.parametrize("text", ["Hello, jqy!", "é Ω", "中", "a\0b", "x\uFFFD"])
def test_utf8_text_draws_inside_its_rectangle(height, anchor, text):
    arr, m = image()
    pos = G.Point2i(10, 60)
    assert z.draw_utf8(m, text, pos, WHITE, height, anchor) is True
    r = z.get_text_size_utf8(G.ZnSize(W, H), text, pos, height, anchor)
    assert inside(arr, r)
    assert r.size.w > 0 and r.size.h >= height
    if anchor == z.kTextAnchorTopLeft:
        assert r.min_corner.y == 60
    else:
        assert r.min_corner.y + r.size.h - 1 == 60
    wider = z.get_text_size_utf8(G.ZnSize(10 ** 6, 10 ** 6), text + "mm", pos, height, anchor)
    taller = z.get_text_size_utf8(G.ZnSize(10 ** 6, 10 ** 6), text, pos, height * 2, anchor)
    assert wider.size.w > r.size.w and taller.size.w > r.size.w


@pytest.mark.parametrize("text", ["é", "Ω", "中", "a\0b", "\0"])
def test_characters_beyond_the_stroke_font_draw_and_measure(text):
    arr, m = image()
    assert z.draw(m, text, G.Point2i(20, 60), WHITE, 2.0) is True
    r = z.get_text_size(G.ZnSize(W, H), text, G.Point2i(20, 60), 2.0)
    assert inside(arr, r)
    # One replacement glyph per character the font lacks.
    same = "".join(c if 32 <= ord(c) < 127 else "?" for c in text)
    assert rect(r) == rect(z.get_text_size(G.ZnSize(W, H), same, G.Point2i(20, 60), 2.0))


def test_an_embedded_nul_is_a_character():
    a = z.get_text_size_utf8(G.ZnSize(W, H), "ab", G.Point2i(5, 60), 20)
    b = z.get_text_size_utf8(G.ZnSize(W, H), "a\0b", G.Point2i(5, 60), 20)
    assert b.size.w > a.size.w


def test_clipping_of_the_rectangle():
    size = G.ZnSize(100, 50)
    full = z.get_text_size(G.ZnSize(10 ** 6, 10 ** 6), "Hello", G.Point2i(60, 40), 2.0)
    r = z.get_text_size(size, "Hello", G.Point2i(60, 40), 2.0)
    x, y, w, h = rect(r)
    assert x == full.min_corner.x and x + w == 100 and y >= 0 and y + h <= 50
    assert rect(z.get_text_size(size, "Hello", G.Point2i(500, 400), 2.0)) == (100, 50, 0, 0)
    assert rect(z.get_text_size(size, "Hello", G.Point2i(-500, -400), 2.0)) == (0, 0, 0, 0)
    assert rect(z.get_text_size(G.ZnSize(-1, 50), "Hello", G.Point2i(5, 40))) == (0, 0, 0, 0)
    assert rect(z.get_text_size_utf8(G.ZnSize(100, -3), "Hello", G.Point2i(5, 40), 20)) == (0, 0, 0, 0)
    # Drawn text off the image: True, nothing drawn.
    arr, m = image()
    assert z.draw(m, "Hello", G.Point2i(-5000, 40), WHITE) is True and not arr.any()


@pytest.mark.parametrize("call", [
    lambda m, s: z.draw(m, "abc", G.Point2i(5, 40), WHITE, 0.0),
    lambda m, s: z.draw(m, "abc", G.Point2i(5, 40), WHITE, math.nan),
    lambda m, s: z.draw(m, "abc", G.Point2i(5, 40), WHITE, math.inf),
    lambda m, s: z.draw(m, "abc", G.Point2i(5, 40), WHITE, 1.0, 8),
    lambda m, s: z.draw(m, "abc", G.Point2i(5, 40), WHITE, 1.0, 99),
    lambda m, s: z.draw(m, "abc", G.Point2i(5, 40), WHITE, 1.0, 5, z.kFilled),
    lambda m, s: z.draw(m, "abc", G.Point2i(5, 40), WHITE, 1.0, 5, 1, 8, 1.0, 5),
    lambda m, s: z.draw(m, "abc", G.Point2f(5, math.nan), WHITE),
    lambda m, s: z.draw_utf8(m, "abc", G.Point2i(5, 40), WHITE, 0),
    lambda m, s: z.draw_utf8(m, "abc", G.Point2i(5, 40), WHITE, 20, 2),
])
def test_false_and_empty_results(call):
    arr, m = image()
    assert call(m, None) is False and not arr.any()


@pytest.mark.parametrize("call", [
    lambda s: z.get_text_size(s, "abc", G.Point2i(5, 40), 0.0),
    lambda s: z.get_text_size(s, "abc", G.Point2i(5, 40), -2.0),
    lambda s: z.get_text_size(s, "abc", G.Point2i(5, 40), 1.0, 99),
    lambda s: z.get_text_size(s, "abc", G.Point2i(5, 40), 1.0, 5, 0),
    lambda s: z.get_text_size(s, "abc", G.Point2i(5, 40), 1.0, 5, 1, 7),
    lambda s: z.get_text_size_utf8(s, "abc", G.Point2i(5, 40), -4),
    lambda s: z.get_text_size_utf8(s, "abc", G.Point2i(5, 40), 12, 3),
])
def test_unknown_values_give_an_empty_rectangle(call):
    assert rect(call(G.ZnSize(100, 60))) == (0, 0, 0, 0)


@pytest.mark.parametrize("call,name", [
    (lambda m, s: z.draw(m, None, G.Point2i(5, 40), WHITE), "draw"),
    (lambda m, s: z.draw(m, None, G.Point2f(5, 40), WHITE, 1.0, 5, 1, 8, 1.0, 0), "draw"),
    (lambda m, s: z.draw_utf8(m, None, G.Point2i(5, 40), WHITE, 20), "draw_utf8"),
    (lambda m, s: z.get_text_size(s, None, G.Point2i(5, 40)), "get_text_size"),
    (lambda m, s: z.get_text_size_utf8(s, None, G.Point2i(5, 40), 20), "get_text_size_utf8"),
])
def test_none_text_reaches_the_wrapper(call, name):
    arr, m = image()
    with pytest.raises(ValueError) as e:
        call(m, G.ZnSize(10, 10))
    assert str(e.value) == ("invalid null reference in method '%s', argument 2 of type 'std::string const &'" % name)


@pytest.mark.parametrize("call", [
    lambda m, s: z.draw(m, b"abc", G.Point2i(5, 40), WHITE),
    lambda m, s: z.draw_utf8(m, b"abc", G.Point2i(5, 40), WHITE, 20),
    lambda m, s: z.draw_utf8(m, "abc", G.Point2f(5, 40), WHITE, 20),
    lambda m, s: z.get_text_size_utf8(s, "abc", G.Point2f(5, 40), 20),
    lambda m, s: z.draw_utf8(m, "abc", G.Point2i(5, 40), WHITE, 20, 0, 1),
    lambda m, s: z.get_text_size(s, "abc", G.Point2i(5, 40), 1.0, 5, 1, 0, 1),
    lambda m, s: z.draw(m, "\ud800", G.Point2i(5, 40), WHITE),
])
def test_refused_arguments(call):
    arr, m = image()
    with pytest.raises(TypeError, match="Wrong number or type of arguments"):
        call(m, G.ZnSize(10, 10))
    assert not arr.any()


def test_an_int_scale_is_a_double_and_each_call_gives_a_new_rectangle():
    a1, m1 = image()
    a2, m2 = image()
    assert z.draw(m1, "Scale", G.Point2i(5, 60), WHITE, 2) and z.draw(m2, "Scale", G.Point2i(5, 60), WHITE, 2.0)
    assert np.array_equal(a1, a2) and a1.any()
    r1 = z.get_text_size(G.ZnSize(W, H), "Scale", G.Point2i(5, 60), 2)
    r2 = z.get_text_size(G.ZnSize(W, H), "Scale", G.Point2i(5, 60), 2.0)
    assert rect(r1) == rect(r2) and r1 is not r2 and r1.thisown and r2.thisown
    r1.min_corner.x = 1000
    assert r2.min_corner.x != 1000


@pytest.mark.parametrize("name,args", [
    ("get_text_size", [G.Point2i(5, 60)]),
    ("get_text_size", [G.Point2f(5.5, 60)]),
    ("get_text_size_utf8", [G.Point2i(5, 60), 20]),
])
def test_short_extent_forms_equal_full_forms(name, args):
    from tests.imgproc.drawing_groups import FUNCTIONS, forms
    fn = getattr(z, name)
    for group, count in forms(FUNCTIONS[name]):
        if type(args[0]).__name__ not in group[0]:
            continue
        params, defaults = group[1], group[2]
        head = [G.ZnSize(W, H), "Hello"] + args
        full = head + defaults[len(defaults) - (len(params) + 1 - len(head)):]
        assert rect(fn(*full[:count])) == rect(fn(*full))


def test_caps_raise_and_long_texts_stay_linear():
    code = r"""
import numpy as np, pyzenv as G, _pyzenv as z
arr = np.zeros((100, 400), np.uint8)
m = G.Mat(G.from_numpy(arr))
c, p, s = G.ZnScalar(255), G.Point2i(5, 50), G.ZnSize(400, 100)
for call in (lambda: z.draw_utf8(m, "abc", p, c, 2 ** 31 - 1), lambda: z.get_text_size_utf8(s, "abc", p, 2 ** 31 - 1),
             lambda: z.draw(m, "abc", p, c, 1e300), lambda: z.get_text_size(s, "abc", p, 1e300)):
    try:
        call()
        print("no error")
    except ValueError as e:
        print("ValueError", "4096" in str(e), ("scale" in str(e)) or ("pixel_height" in str(e)))
text = "The quick brown fox jumps over the lazy dog. " * 22223
assert z.draw(m, text, p, c) and z.draw_utf8(m, text, p, c, 16)
r = z.get_text_size(G.ZnSize(2 ** 31 - 1, 100), text, p)
print("ok", r.size.w > 10 ** 7)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split("\n")[:5] == ["ValueError True True"] * 4 + ["ok True"]
