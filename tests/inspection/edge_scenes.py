"""Scenes of the edge finders' and edge inspections' tests and benchmarks:
pixels that hold (nearly) their exact coverage by a half-plane, a disc, a
ring or an ellipse. Curved outlines take each pixel's coverage by the
tangent half-plane at the outline's nearest point, whose error is of the
order 1 / (12 R) of a pixel for a radius of curvature R."""
import math

import numpy as np

from tests.inspection.caliper_reference import coverage, light_part, to_u8  # noqa: F401

DARK, CONTRAST = 60.0, 100.0


def _cover(d, nx, ny):
    """Coverage of each pixel by the side d <= 0 of its tangent line (normal
    components nx, ny per pixel)."""
    a, b = np.maximum(np.abs(nx), np.abs(ny)), np.minimum(np.abs(nx), np.abs(ny))
    a = np.where(a > 0, a, 1.0)  # the centre of a circle: any direction
    lo, mid = (a + b) / 2, (a - b) / 2
    x = -d
    with np.errstate(divide="ignore", invalid="ignore"):
        quad_lo = np.where(b > 1e-12, (x + lo) ** 2 / (2 * a * b), 0.0)
        quad_hi = np.where(b > 1e-12, 1 - (lo - x) ** 2 / (2 * a * b), 1.0)
    return np.where(x <= -lo, 0.0, np.where(x <= -mid, quad_lo, np.where(x <= mid, 0.5 + x / a,
                    np.where(x < lo, quad_hi, 1.0))))


def disc_part(shape, center, radius):
    """Per pixel, the part of it inside the circle."""
    h, w = shape
    y, x = np.mgrid[0:h, 0:w].astype(float)
    dx, dy = x - center[0], y - center[1]
    r = np.hypot(dx, dy)
    safe = np.where(r > 0, r, 1.0)
    return _cover(r - radius, dx / safe, dy / safe)


def ellipse_part(shape, center, a, b, theta):
    """Per pixel, the part of it inside the ellipse of semi-axes a (along
    theta) and b: the tangent half-plane at the outline's nearest point."""
    h, w = shape
    y, x = np.mgrid[0:h, 0:w].astype(float)
    c, s = math.cos(theta), math.sin(theta)
    u, v = (x - center[0]) * c + (y - center[1]) * s, -(x - center[0]) * s + (y - center[1]) * c
    # the nearest point (a cos t, b sin t) by Newton's method on t
    t = np.arctan2(a * v, b * u)
    for _ in range(30):
        ct, st = np.cos(t), np.sin(t)
        f = (a * a - b * b) * st * ct - u * a * st + v * b * ct
        g = (a * a - b * b) * (ct * ct - st * st) - u * a * ct - v * b * st
        t = t - f / np.where(np.abs(g) > 1e-12, g, 1e-12)
    px, py = a * np.cos(t), b * np.sin(t)
    nx, ny = b * np.cos(t), a * np.sin(t)
    nl = np.hypot(nx, ny)
    nx, ny = nx / nl, ny / nl
    d = (u - px) * nx + (v - py) * ny
    # the normal in image axes for the coverage's slopes
    return _cover(d, nx * c - ny * s, nx * s + ny * c)


def scene(part, noise=2.0, seed=0, dark=DARK, contrast=CONTRAST):
    """8-bit grey levels dark + contrast * part with Gaussian noise."""
    return to_u8(dark + contrast * part, noise=noise, seed=seed)
