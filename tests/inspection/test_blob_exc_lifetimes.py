"""Lifetimes of the extended blobs, each case in a fresh interpreter: views
of the extractor's list after a later execute and after the extractor's
deletion, edits through the borrowed container, None as self, deleted
proxies and second deletes; and the ZnBlobExcVec element rules."""
import numpy as np
import pytest

import pyzenv
from tests.core.expr_helpers import over
from tests.helpers import run_python

PRELUDE = """
import gc
import numpy as np
import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over
a = np.zeros((20, 24), np.uint8)
a[2:8, 2:10] = 200
a[12:18, 3:5] = 200
img = over(a).clone()
e = pyzenv.ExtractBlobsExc()
e.execute(img)
"""

CASES = {
    "views after a second execute": """
b = e.get_blob(1)
v = e.get_all_blobs()
el = v[0]
small = np.zeros((5, 5), np.uint8)
small[1:3, 1:3] = 255
for _ in range(3):
    e.execute(over(small).clone())
    gc.collect()
print(b.area(), el.area(), v.size(), v[0].area())
""",
    "views after the extractor's deletion": """
b = e.get_blob(0)
v = e.get_all_blobs()
del e
gc.collect()
print(b.area(), v.size(), v[1].area())
z.delete_ExtractBlobsExc(None)
""",
    "edits through the borrowed list": """
v = e.get_all_blobs()
v.push_back(pyzenv.BlobExc())
v[0] = pyzenv.BlobExc(pyzenv.Circle2f(pyzenv.Point2f(3, 3), 1))
e.cal_blob_hierarchies()
print(e.blob_count(), e.get_blob(0).area(), e.get_blob(2).empty())
v.clear()
e.cal_blob_hierarchies()
print(e.blob_count())
e.execute(img)
print(e.blob_count())
""",
    "none as self": """
for call in (lambda: z.BlobExc_area(None), lambda: z.BlobExc_union_with(None, pyzenv.BlobExc()),
             lambda: z.BlobExc_complement(None), lambda: z.ExtractBlobsExc_blob_count(None),
             lambda: z.ExtractBlobsExc_execute(None, img)):
    try:
        call()
    except TypeError as ex:
        print(str(ex).splitlines()[0])
""",
    "deleted proxies and second deletes": """
b = pyzenv.BlobExc(img)
z.delete_BlobExc(b)
try:
    z.BlobExc_area(b)
except TypeError as ex:
    print(ex)
z.delete_BlobExc(b)
z.delete_ExtractBlobsExc(e)
try:
    e.blob_count()
except TypeError as ex:
    print(ex)
z.delete_ExtractBlobsExc(e)
print("second deletes quiet")
""",
    "owned results": """
b = e.get_blob(0)
for _ in range(200):
    c = b.all_children(); r = b.get_all_regions(); m = b.to_mat(); k = e.get_contours()
    del c, r, m, k
p = b.get_mass_center()
del b, e
gc.collect()
print(p.x, p.y)
""",
}

EXPECT = {
    "views after a second execute": ["12.0 48.0 1 4.0"],
    "views after the extractor's deletion": ["48.0 2 12.0"],
    "edits through the borrowed list": ["3 5.0 True", "0", "2"],
    "none as self": ["in method 'BlobExc_area', argument 1 of type 'zenv::BlobExc const *'",
                     "in method 'BlobExc_union_with', argument 1 of type 'zenv::BlobExc *'",
                     "in method 'BlobExc_complement', argument 1 of type 'zenv::BlobExc *'",
                     "in method 'ExtractBlobsExc_blob_count', argument 1 of type 'zenv::ExtractBlobsExc const *'",
                     "in method 'ExtractBlobsExc_execute', argument 1 of type 'zenv::ExtractBlobsExc *'"],
    "deleted proxies and second deletes": [
        "in method 'BlobExc_area', argument 1 of type 'zenv::BlobExc const *'",
        "in method 'ExtractBlobsExc_blob_count', argument 1 of type 'zenv::ExtractBlobsExc const *'",
        "second deletes quiet"],
    "owned results": ["5.5 4.5"],
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_lifetimes(case):
    from tests.helpers import ROOT
    code, out, err = run_python(PRELUDE + CASES[case], extra_path=[ROOT])
    assert code == 0, err
    assert out.splitlines() == EXPECT[case], err


def test_blob_exc_vector_elements():
    a = np.zeros((6, 6), np.uint8)
    a[1:3, 1:4] = 255
    b = pyzenv.BlobExc(over(a).clone())
    v = pyzenv.ZnBlobExcVec([b, pyzenv.BlobExc()])
    assert v.size() == 2 and v[0].area() == 6 and v[1].empty()
    el = v[0]
    assert el.__swig_container is v
    el.fill_up()  # changes the element in place
    el.union_with(pyzenv.BlobExc(pyzenv.Rect2i(pyzenv.Point2i(4, 4), 1, 1)))
    assert v[0].area() == 10 and b.area() == 6
    del v
    assert el.area() == 10  # the element view keeps its container
    w = pyzenv.ZnBlobExcVec(3)
    assert all(x.empty() and x.label() == 0 for x in w)
    for bad in (lambda: w.push_back(None), lambda: w.append(5), lambda: pyzenv.ZnBlobExcVec([b, None])):
        with pytest.raises((TypeError, ValueError)):
            bad()
    popped = w.pop()
    assert popped.empty() and w.size() == 2
