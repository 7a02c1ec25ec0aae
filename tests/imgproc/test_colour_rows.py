"""8U channel swaps on rows of every width around the vectorised steps of
five pixels, out of place and in place."""
import numpy as np
import pytest

import pyzenv
from tests.core.expr_helpers import Inputs, read


@pytest.mark.parametrize("in_place", [False, True])
def test_bgr_to_rgb_rows_of_every_width(in_place):
    g = np.random.default_rng(4)
    img = Inputs()
    for width in range(1, 23):
        a = g.integers(0, 256, (3, width, 3), dtype=np.uint8)
        m = img(a.copy())
        dst = m if in_place else pyzenv.Mat()
        pyzenv.cvt_color(m, dst, pyzenv.kColorBGR2RGB)
        assert np.array_equal(read(dst, np.uint8, 3), a[..., ::-1]), width
