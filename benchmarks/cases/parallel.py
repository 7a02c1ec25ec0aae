"""The thread pool against one thread. An empty parallel loop (eight stripes
of a C++ body of the test extension through parallel_for_: the cost of one
call; goal on an idle machine: at most 5 us on all threads), then add,
absdiff, compare, sum, gaussian_blur 5 x 5, resize x0.5 (bilinear) and
cvt_color BGR2Gray on 8-bit images from 64 x 64 to 4096 x 4096, each timed on
one thread and on all. Goals: all threads at most 1.1x one thread at every
size (the pool never loses); at 4096 x 4096 at most 0.5x for the streaming
rows and 0.25x for the Gaussian. The element-wise rows and sum are also
compared with NumPy (one thread). Sources and destinations are NumPy arrays
seen by Mats; the gate checks ours on one thread against ours on all."""
import sys

import numpy as np

import _pyzenv as z
import pyzenv

from case import Case
from tests.helpers import TEST_EXT
from tests.imgproc.ops_helpers import ia, oa, over

SIDES = (64, 256, 512, 1024, 2048, 4096)
SMOKE = (64, 1024)
NEVER_LOSES = 1.1
STREAM_AT_4096, GAUSSIAN_AT_4096 = 0.5, 0.25
RNG = np.random.default_rng(37)


def _image(shape):
    return RNG.integers(0, 256, shape, dtype=np.uint8)


def _returning(out, fn):
    def run():
        fn()
        return out
    run.keep = out
    return run


def _empty_loop():
    if TEST_EXT not in sys.path:
        sys.path.insert(0, TEST_EXT)
    import _zntest
    body = _zntest.loop_body(0, 8)
    r = pyzenv.Range(0, 8)
    return Case("parallel", "empty loop, 8 stripes", lambda: z.parallel_for_(r, body, 8), size="parallel_for_",
                threads=True, one_thread=True, smoke=False, note="goal: at most 5 us on all threads, idle machine")


def _rows(side):
    a, b = _image((side, side)), _image((side, side))
    bgr = _image((side, side, 3))
    ma, mb, mbgr = over(a), over(b), over(bgr)
    ia_, ib_ = ia(ma), ia(mb)
    out, peer_out, boolean = np.empty_like(a), np.empty_like(a), np.empty(a.shape, bool)
    mout = over(out)
    oa_ = oa(mout)
    half = np.empty((side // 2, side // 2), np.uint8)
    mhalf = over(half)
    ksize, zero = pyzenv.ZnSize(5, 5), pyzenv.ZnSize(0, 0)
    keep = (a, b, bgr, ma, mb, mbgr, ia_, ib_)

    lower = np.empty_like(a)

    def absdiff_peer():
        np.maximum(a, b, out=peer_out)
        np.minimum(a, b, out=lower)
        return np.subtract(peer_out, lower, out=peer_out)

    def compare_peer():
        np.greater(a, b, out=boolean)
        return np.multiply(boolean.view(np.uint8), 255, out=peer_out)

    def add_peer():
        # Saturated: the sum in 16 bits, clipped and narrowed.
        wide = np.add(a, b, dtype=np.uint16)
        np.minimum(wide, 255, out=wide)
        np.copyto(peer_out, wide, casting="unsafe")
        return peer_out

    rows = [
        ("add", _returning(out, lambda: z.add(ia_, ib_, oa_)), add_peer, True),
        ("absdiff", _returning(out, lambda: z.absdiff(ia_, ib_, oa_)), absdiff_peer, True),
        ("compare", _returning(out, lambda: z.compare(ia_, ib_, oa_, z.kCmpGT)), compare_peer, True),
        ("sum", lambda: [z.sum(ma)[i] for i in range(4)],
         lambda: [float(a.sum(dtype=np.uint64)), 0.0, 0.0, 0.0], True),
        ("gaussian_blur 5x5", _returning(out, lambda: z.gaussian_blur(ma, mout, ksize, 0.0, 0.0,
                                                                      z.kBorderReflect101)), None, False),
        ("resize x0.5", _returning(half, lambda: z.resize(ma, mhalf, zero, 0.5, 0.5, z.kInterLinear)), None, True),
        ("cvt_color BGR2Gray", _returning(out, lambda: z.cvt_color(mbgr, mout, z.kColorBGR2Gray)), None, True),
    ]
    cases = []
    size = "%dx%d 8UC%d" % (side, side, 1)
    for name, ours, peer, streaming in rows:
        ours.keep = keep
        goal = NEVER_LOSES if side < 4096 else STREAM_AT_4096 if streaming else GAUSSIAN_AT_4096
        cases.append(Case("parallel", name, ours, peer, "numpy" if peer else "",
                          size.replace("8UC1", "8UC3") if name.startswith("cvt_color") else size,
                          tol=0, threads=True, one_thread=True, all_goal=goal, smoke=side in SMOKE))
    return cases


def cases():
    out = [_empty_loop()]
    for side in SIDES:
        out += _rows(side)
    return out
