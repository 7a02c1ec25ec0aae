"""Local enhancement of 8-bit images at 2048 x 2048 and 4096 x 4096, one
thread on both sides, against the same band formulas written with
ndimage.uniform_filter and ndimage.gaussian_filter (mode 'mirror', the
full-scale window): within one step; timing only."""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case
from tests.core.expr_helpers import over

SIDES = (2048, 4096)
RNG = np.random.default_rng(25)
DETAIL, ROUGH, FINE_GAIN, ROUGH_GAIN, KEEP = 5, 31, 2.0, 1.5, 0.6


def _within_one(a, b):
    d = np.abs(np.asarray(a, np.int32) - np.asarray(b, np.int32)).max()
    return None if d <= 1 else "largest difference %d" % d


def _peer(a):
    from scipy import ndimage
    i = a.astype(np.float32)
    box = lambda x: ndimage.uniform_filter(x, ROUGH, mode="mirror")  # noqa: E731
    eps = np.float32((0.1 * 255) ** 2)
    mean, mean_sq = box(i), box(i * i)
    var = np.maximum(mean_sq - mean * mean, 0)
    gain = var / (var + eps)
    base = box(gain) * i + box(mean * (1 - gain))
    sigma = 0.3 * ((DETAIL - 1) / 2 - 1) + 0.8
    smooth = ndimage.gaussian_filter(i, sigma, mode="mirror", truncate=(DETAIL // 2) / sigma)
    m = np.float32(i.mean(dtype=np.float64))
    e = m * (1 - KEEP) + KEEP * base + ROUGH_GAIN * (smooth - base) + FINE_GAIN * (i - smooth)
    return np.clip(np.rint(e), 0, 255).astype(np.uint8)


def cases():
    p = pyzenv.ImgEnhancementLEPParam()
    p.set_detail_feat_size(DETAIL)
    p.set_rough_feat_size(ROUGH)
    p.set_detail_enhance_scale(FINE_GAIN)
    p.set_rough_enhance_scale(ROUGH_GAIN)
    p.set_base_keep_rate(KEEP)
    p.set_clip_type(z.ImgEnhancementLEPParam_kClipByFullScaleRate)
    rows = []
    for side in SIDES:
        yy, xx = np.mgrid[:side, :side]
        a = np.clip(60 + 120 * xx / side + RNG.normal(0, 12, (side, side)), 0, 255).astype(np.uint8)
        src, out = over(a), np.empty_like(a)
        m = over(out)

        def ours(src=src, m=m, out=out):
            z.img_enhancement_LEP(src, m, p)
            return out
        rows.append(Case("local_enhance", "img_enhancement_LEP %d/%d full scale" % (DETAIL, ROUGH), ours,
                         lambda a=a: _peer(a), "ndimage uniform + gaussian filters, same formulas",
                         "%dx%d uint8" % (side, side), tol=None, compare=_within_one, threads=True,
                         one_thread=True, smoke=side == 2048))
    return rows
