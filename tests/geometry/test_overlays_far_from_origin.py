"""Int overlays of small shapes far from the origin: exact at any offset, so
moving both operands by an integer vector moves the result by that vector
(the halves of the rounding rule, away from zero, round the other way
across zero: the reference is the same overlay near the origin in the
same quadrant, checked against Shapely there). Shoelace sums of small
loops taken over coordinates of 2^26 and more used to lose the loops'
areas: pieces went missing, results came out empty or with holes taken
for shells."""
import random

import pytest

from tests.geometry import overlay_families as fam

TRIANGLE = [(0, 0), (5, 10), (11, 0)]
BAND = [(-5, 1), (18, 1), (18, 8), (-5, 8)]
# crossing the band only at integer points
RIGHT_TRIANGLE = [(0, 0), (10, 10), (20, 0)]
LOW_BAND = [(-5, 2), (25, 2), (25, 8), (-5, 8)]
GON = fam.to_int(fam.regular(18, 30.0))
WIDE_TRIANGLE = [(-45, -20), (40, -32), (8, 50)]
# ten teeth of slope 2 whose valleys the band closes into holes
TEETH = [(2 * i, 4 * (i % 2)) for i in range(21)] + [(40, -2), (0, -2)]
TEETH_BAND = [(-5, 1), (45, 1), (45, 3), (-5, 3)]

# (overlay, ring a, ring b, offset of both, polygons, holes, area)
CASES = {
    "triangle minus a band at 2^26": ("difference", TRIANGLE, BAND, 2 ** 26, 2, 0, 12.0),
    "triangle minus a band at 2^28": ("difference", TRIANGLE, BAND, 2 ** 28, 2, 0, 12.0),
    "triangle and band apart at 2^30": ("sym_difference", TRIANGLE, BAND, 2 ** 30, 4, 0, 134.5),
    "integer crossings at 2^28": ("difference", RIGHT_TRIANGLE, LOW_BAND, 2 ** 28, 2, 0, 40.0),
    "18-gon minus a triangle at -2^29": ("difference", GON, WIDE_TRIANGLE, -2 ** 29, 3, 0, 282.5),
    "teeth and a band at 2^28": ("union_areal", TEETH, TEETH_BAND, 2 ** 28, 1, 9, 220.0),
}


@pytest.mark.parametrize("name", CASES)
def test_overlay_moved_far_moves_its_result(name):
    fn, a, b, off, polygons, holes, area = CASES[name]
    a, b = [[a]], [[b]]
    sign = 1 if off > 0 else -1
    assert fam.offset_check(a, b, fn, (sign, sign), offsets=(abs(off),)) is None
    out = fam.run(fn, fam.operand(fam.moved(a, off, off), "Ring", "i"),
                  fam.operand(fam.moved(b, off, off), "Ring", "i"), "i")
    assert (len(out), sum(len(p.inners) for p in out), fam.area(fam._ours_shape(out))) == (polygons, holes, area)


# The seeded table: small triangles, bands, n-gons, teeth and coasts at
# offsets 2^16 to 2^31 - 64 in the four quadrants, the four overlays;
# larger seeds are rows of the benchmark gate.
PAIRS = fam.small_int_pairs(85, 12)


@pytest.mark.parametrize("quadrant", fam.QUADRANTS, ids=["+x+y", "-x+y", "-x-y", "+x-y"])
@pytest.mark.parametrize("fn", fam.FUNCTIONS)
def test_small_shapes_at_every_offset(fn, quadrant):
    failed = [(label, fam.offset_check(a, b, fn, quadrant)) for label, a, b in PAIRS]
    assert [f for f in failed if f[1] is not None] == []


# A ring crossing itself is repaired into loops (told shells or holes by
# their shoelace sums) and overlaid in Clipper: the points where it crosses
# itself, and Clipper's crossings, used to be found over absolute
# coordinates. A bowtie against a square, and seeded self-crossing rings
# against rings, in both the positive and the negative quadrant.
BOWTIE = [(0, 0), (10, 10), (10, 0), (0, 10)]
TALL_SQUARE = [(2, -3), (8, -3), (8, 13), (2, 13)]
BOWTIE_RESULTS = {"intersection": (2, 18.0), "difference": (2, 32.0), "union_areal": (1, 128.0),
                  "sym_difference": (4, 110.0)}


def moved_overlay(fn, a, b, off, form_b="Ring"):
    """The int overlay of a and b moved by (off, off), moved back."""
    a, b = fam.moved(a, off, off), fam.moved(b, off, off)
    out = fam.run(fn, fam.operand(a, "Ring", "i"), fam.operand(b, form_b, "i"), "i")
    return fam.moved(fam._ours_shape(out), -off, -off)


@pytest.mark.parametrize("fn", fam.FUNCTIONS)
def test_repaired_bowtie_far_from_the_origin(fn):
    near = moved_overlay(fn, [[BOWTIE]], [[TALL_SQUARE]], fam.NEAR)
    assert (len(near), fam.area(near)) == BOWTIE_RESULTS[fn]
    assert [off for off in (2 ** 28, 2 ** 30, 2 ** 31 - 64)
            if fam.canonical(moved_overlay(fn, [[BOWTIE]], [[TALL_SQUARE]], off)) != fam.canonical(near)] == []


def _tangles(seed, count):
    rnd = random.Random(seed)
    return [([[[(rnd.randint(-20, 20), rnd.randint(-20, 20)) for _ in range(rnd.randint(4, 9))]]],
             [[[(rnd.randint(-20, 20), rnd.randint(-20, 20)) for _ in range(rnd.randint(3, 9))]]])
            for _ in range(count)]


@pytest.mark.parametrize("sign", [1, -1], ids=["positive", "negative"])
@pytest.mark.parametrize("fn", fam.FUNCTIONS)
def test_repaired_rings_at_every_offset(fn, sign):
    import shapely
    failed = []
    for k, (a, b) in enumerate(_tangles(85, 25)):
        near = moved_overlay(fn, a, b, sign * fam.NEAR, "Polygon")
        if near and not shapely.is_valid(fam.shapely_shape(near)):
            failed.append((k, "invalid"))
        failed += [(k, off) for off in fam.OFFSETS
                   if fam.canonical(moved_overlay(fn, a, b, sign * off, "Polygon")) != fam.canonical(near)]
    assert failed == []
