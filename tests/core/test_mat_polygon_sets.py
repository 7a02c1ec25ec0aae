"""Copies and fills restricted to a polygon set: every pixel whose centre lies
inside a shell or on its boundary, less the pixels strictly inside a hole,
clipped to the image."""
import ctypes

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import polygon_set


def values(m, shape):
    return np.frombuffer(ctypes.string_at(int(m.data), int(np.prod(shape))), np.uint8).reshape(shape)


def on_segment(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
    return cross == 0 and min(ax, bx) <= px <= max(ax, bx) and min(ay, by) <= py <= max(ay, by)


def inside(px, py, ring):
    """-1 outside, 0 on the boundary, 1 strictly inside (even-odd crossings)."""
    n = len(ring)
    if any(on_segment(px, py, ring[i], ring[(i + 1) % n]) for i in range(n)):
        return 0
    c = False
    for i in range(n):
        (ax, ay), (bx, by) = ring[i], ring[(i + 1) % n]
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            c = not c
    return 1 if c else -1


def brute_mask(shape, polygons):
    h, w = shape
    mask = np.zeros(shape, bool)
    for y in range(h):
        for x in range(w):
            for shell, *holes in polygons:
                if inside(x, y, shell) >= 0 and all(inside(x, y, hole) <= 0 for hole in holes):
                    mask[y, x] = True
    return mask


CASES = {
    "holed square": [([(1, 1), (10, 1), (10, 8), (1, 8)], [(4, 3), (7, 3), (7, 6), (4, 6)])],
    "clockwise triangle": [([(2, 9), (11, 0), (0, 0)],)],
    "off the image": [([(-5, -5), (6, -3), (14, 12), (-2, 11)],)],
    "two shells": [([(0, 0), (3, 0), (3, 3)],), ([(6, 5), (11, 5), (8, 9)],)],
    "open and closed rings": [([(1, 1), (9, 2), (5, 8)],), ([(2, 7), (4, 7), (3, 9), (2, 7)],)],
}


@pytest.mark.parametrize("name", CASES)
def test_set_to_takes_the_pixels_of_the_rule(name):
    shape = (10, 12)
    m = pyzenv.Mat(shape[0], shape[1], z.ZN_8UC1, pyzenv.ZnScalar(7))
    z.Mat_set_to(m, pyzenv._InputArray(200.0), polygon_set(*CASES[name]))
    expected = np.where(brute_mask(shape, CASES[name]), 200, 7)
    np.testing.assert_array_equal(values(m, shape), expected)


def test_copy_to_writes_only_the_region():
    shape = (10, 12)
    src_a = np.arange(120, dtype=np.uint8).reshape(shape)
    src = pyzenv.from_numpy(src_a)
    dst = pyzenv.Mat(shape[0], shape[1], z.ZN_8UC1, pyzenv.ZnScalar(255))
    polys = CASES["holed square"]
    z.Mat_copy_to(src, pyzenv._OutputArray(dst), polygon_set(*polys))
    np.testing.assert_array_equal(values(dst, shape), np.where(brute_mask(shape, polys), src_a, 255))
