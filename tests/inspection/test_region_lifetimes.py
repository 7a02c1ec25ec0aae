"""None as self, deleted proxies, second deletes and the owned results
without classes, each in a fresh interpreter."""
import pytest

from tests.helpers import run_python, TEST_EXT

CASES = {
    "none as self": """
for call in (lambda: z.Region_size(None), lambda: z.Region_area(None), lambda: z.Region_union2(None, r),
             lambda: z.RegionLogicOperation_execute(None, m, m, pyzenv.MultiPolygon2i(), m)):
    try:
        call()
    except TypeError as e:
        print(str(e))
""",
    "deleted proxy": """
z.delete_Region(r)
try:
    z.Region_size(r)
except TypeError as e:
    print(e)
z.delete_Region(r)
print("second delete quiet")
""",
    "owned vector results": """
for _ in range(200):
    a = r.area(); c = r.bounding_circle(); e = r.elliptic_axis(); f = r.find_contours()
    del a, c, e, f
print("freed")
""",
    "caps": """
for call in (lambda: r.dilation_circle(2**40), lambda: r.to_mat(pyzenv.ZnSize(2**20, 2**20)),
             lambda: r.erosion_rectangle(pyzenv.ZnSize(2**16, 2**16))):
    try:
        call()
    except (ValueError, OverflowError) as e:
        print(type(e).__name__)
""",
}

EXPECT = {
    "none as self": ["in method 'Region_size', argument 1 of type 'zenv::Region const *'",
                     "in method 'Region_area', argument 1 of type 'zenv::Region const *'",
                     "in method 'Region_union2', argument 1 of type 'zenv::Region const *'",
                     "in method 'RegionLogicOperation_execute', argument 1 of type 'zenv::RegionLogicOperation *'"],
    "deleted proxy": ["in method 'Region_size', argument 1 of type 'zenv::Region const *'", "second delete quiet"],
    "owned vector results": ["freed"],
    "caps": ["ValueError", "ValueError", "ValueError"],
}

PRELUDE = f"""
import sys
sys.path.insert(0, {TEST_EXT!r})
import numpy as np
import _pyzenv as z
import pyzenv
a = np.zeros((8, 8), np.uint8); a[2:5, 2:6] = 255
m = pyzenv.from_numpy(a)
r = pyzenv.Region(m)
"""


@pytest.mark.parametrize("name", sorted(CASES))
def test_in_subprocess(name):
    rc, out, err = run_python(PRELUDE + CASES[name])
    assert rc == 0, err
    assert out.strip().splitlines() == EXPECT[name]
