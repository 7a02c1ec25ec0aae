"""Hard code scenes (a representative slice of the benchmark gate's table):
every symbology at module widths from 1.5 to 12 pixels, filling its image,
in a large scene; 1-D codes at many angles; 2-D codes tilted in perspective;
blur, noise, low contrast, uneven light and inversion; damaged 1-D symbols
never read as a wrong text; images without codes give no result."""
import numpy as np
import pytest

from tests.inspection.code_scenes import (LINEAR, MATRIX, SYMBOLOGIES, code_free, code_scene, damaged, expected,
                                          extent, read)

ALL = list(SYMBOLOGIES)


def reads_only(img, fmt):
    found = read(img, fmt)
    assert found == [expected(fmt)], found


@pytest.mark.parametrize("module", [1.5, 2, 3, 6, 12])
@pytest.mark.parametrize("fmt", ALL)
def test_every_symbology_at_each_module_width(fmt, module):
    reads_only(code_scene(fmt, module), fmt)


@pytest.mark.parametrize("module", [2, 6])
@pytest.mark.parametrize("fmt", ALL)
def test_symbol_filling_its_image(fmt, module):
    reads_only(code_scene(fmt, module, fill=0.95), fmt)


@pytest.mark.parametrize("fmt", ["Code128", "EAN13", "QRCode", "MicroQRCode", "DataMatrix"])
def test_small_symbol_in_a_large_scene(fmt):
    reads_only(code_scene(fmt, 2, size=(4096, 4096)), fmt)


@pytest.mark.parametrize("angle", range(0, 360, 25))
@pytest.mark.parametrize("fmt", ["Code128", "EAN13", "UPCE"])
def test_1d_codes_at_any_angle(fmt, angle):
    w, h = extent(fmt, 2)
    side = int(np.hypot(w, h)) + 4
    reads_only(code_scene(fmt, 2, angle=angle, size=(side, side)), fmt)


@pytest.mark.parametrize("axis", [0, 1])
@pytest.mark.parametrize("tilt", [20, 40])
@pytest.mark.parametrize("fmt", MATRIX)
def test_2d_codes_tilted(fmt, tilt, axis):
    w, h = extent(fmt, 4)
    reads_only(code_scene(fmt, 4, angle=15, tilt=tilt, tilt_axis=axis, size=(int(w * 1.6), int(h * 1.6))), fmt)


DEGRADED = {"blur 1.5": dict(blur=1.5), "noise 15": dict(noise=15), "contrast 40": dict(contrast=40),
            "uneven light": dict(uneven=0.6), "inverted": dict(inverted=True)}


@pytest.mark.parametrize("case", sorted(DEGRADED))
@pytest.mark.parametrize("fmt", ALL)
def test_degraded_images(fmt, case):
    w, h = extent(fmt, 3)
    reads_only(code_scene(fmt, 3, angle=10, size=(int(w * 1.3) + 20, int(h * 1.3) + 20), **DEGRADED[case]), fmt)


@pytest.mark.parametrize("kind", ["strokes", "cut", "smudges"])
@pytest.mark.parametrize("fmt", LINEAR)
def test_damaged_symbols_are_never_misread(fmt, kind):
    for seed in range(3):
        found = read(damaged(fmt, kind, seed=seed), fmt)
        assert all(t == expected(fmt) for t in found), found


@pytest.mark.parametrize("fmt", ["Code128", "EAN13", "Code39", "QRCode", "DataMatrix"])
def test_images_without_codes_give_nothing(fmt):
    for k in range(0, 40):
        assert read(code_free(k), fmt) == []
