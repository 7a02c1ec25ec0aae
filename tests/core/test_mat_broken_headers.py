"""Headers broken through the raw field setters: the setters store what they
are given, and every other entry that would read such a header refuses it
with one ValueError instead of reading past its storage. Setters given None
as self store nothing. Each case runs in a separate interpreter: before the
header check they ended it."""
import sys

import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

FIXED = "ValueError the header's fields do not fit its storage"

BROKEN = r"""
import _pyzenv as m, pyzenv

def fresh():
    a = pyzenv.Mat(4, 4, 24)  # 4 x 4, four 8-bit channels
    m.Mat_set_to(a, pyzenv.ZnScalar(1, 2, 3, 4))
    return a

def attempt(f):
    try:
        r = f()
        return "returned"
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)

def breaks():
    big = pyzenv.Mat(100, 100, 24)
    other = pyzenv.Mat(1, 1, 24)
    return {
        "rows": lambda a: m.Mat_rows_set(a, 1000),
        "cols": lambda a: m.Mat_cols_set(a, 1000),
        "dims": lambda a: m.Mat_dims_set(a, 7),
        "negative dims": lambda a: m.Mat_dims_set(a, -3),
        "flags": lambda a: m.Mat_flags_set(a, 0x7fffffff),
        "data": lambda a: m.Mat_data_set(a, None),
        "u": lambda a: m.Mat_u_set(a, m.Mat_u_get(other)),
        "size": lambda a: m.Mat_size_set(a, m.Mat_size_get(big)),
    }, (big, other)

READERS = {
    "clone": lambda a: m.Mat_clone(a),
    "at": lambda a: m.Mat_at_vec4c(a, 3, 3),
    "at an index array": lambda a: m.Mat_at_vec4c(a, pyzenv.ZnVec4i(3, 3, 0, 0)(0)),
    "complete_symm": lambda a: m.complete_symm(a),
    "vconcat": lambda a: m.vconcat(a, a, pyzenv.Mat()),
    "adapter": lambda a: m.norm(m.new__InputArray(a)),
    "archive write": lambda a: pyzenv.BinaryOutputArchive().write(a),
    "archive read": lambda a: pyzenv.BinaryInputArchive(SAVED).read(a),
    # a header broken in its list, through the element's view
    "list": lambda v: m.vconcat(v, pyzenv.Mat()),
}

saving = pyzenv.BinaryOutputArchive()
saving.write(fresh())
SAVED = saving.pop_buffer()
fields, keep = breaks()
for field in FIELDS:
    for reader in sorted(READERS):
        if reader == "list":
            a = m.new_ZnMatVec([fresh(), fresh()])
            fields[field](m.ZnMatVec_front(a))
        else:
            a = fresh()
            fields[field](a)
        print(field, reader, attempt(lambda: READERS[reader](a)))
"""

FIELDS = ["rows", "cols", "dims", "negative dims", "flags", "data", "u", "size"]


def test_headers_broken_through_raw_setters_are_refused_by_every_reader():
    rc, out, err = run_python(BROKEN.replace("FIELDS", repr(FIELDS)))
    assert rc == 0, err[-3000:]
    wrong = [line for line in out.splitlines() if not line.endswith(FIXED)]
    assert wrong == []
    assert len(out.splitlines()) == len(FIELDS) * 9


def test_raw_setters_store_what_they_are_given():
    rc, out, err = run_python(r"""
import _pyzenv as m, pyzenv
a = pyzenv.Mat(4, 4, 0)
m.Mat_rows_set(a, 1000)
m.Mat_cols_set(a, 7)
print(m.Mat_rows_get(a), m.Mat_cols_get(a))
m.Mat_rows_set(a, 4)
m.Mat_cols_set(a, 4)
print(m.Mat_total(a), m.Mat_clone(a).rows)
""")
    assert rc == 0, err[-3000:]
    assert out.split() == ["1000", "7", "16", "4"]


@pytest.mark.parametrize("reader", [
    lambda a: m.Mat_clone(a),
    lambda a: m.Mat_at_vec1b(a, 0, 0),
    lambda a: m.norm(m.new__InputArray(a)),
    lambda a: m.vconcat(m.new_ZnMatVec([a]), pyzenv.Mat()),
])
def test_header_over_bytes_nothing_keeps_alive_is_refused(reader):
    # elements in another extension's buffer, through a record that keeps
    # nothing alive: the module cannot know how long they stay
    outside = _zntest.outside_mat(2, 3)
    with pytest.raises(ValueError, match="the header's fields do not fit its storage"):
        reader(outside)
    assert m.__eq__(outside, outside) is NotImplemented  # an operator refuses its operand


NONE_SELF = r"""
import _pyzenv as m, pyzenv
names = sorted(k for k in vars(m) if k.endswith("_set") and k[:-4] + "_get" in vars(m))
done = 0
for name in names:
    cls = name[:name.rfind("_", 0, len(name) - 4)]
    made = getattr(m, "new_" + cls, None)
    try:
        obj = made()
        value = getattr(m, name[:-4] + "_get")(obj)
    except Exception:
        continue
    try:
        getattr(m, name)(None, value)
    except Exception:
        pass
    done += 1
print(m.MatStep_buf_set(None, m.MatStep_buf_get(m.new_MatStep(10))), done > 50)
"""


def test_setters_given_none_as_self_store_nothing():
    rc, out, err = run_python(NONE_SELF)
    assert rc == 0, err[-3000:]
    assert out.split() == ["None", "True"]


HELD = r"""
import numpy as np, _pyzenv as m, pyzenv

def attempt(f):
    try:
        f()
        return "returned"
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)

def range_image():
    r = pyzenv.RangeImage()
    r.set_image_data(pyzenv.Mat(1, 5, pyzenv.ZN_64FC1, pyzenv.ZnScalar(2.5)))
    return r, m.RangeImage_get_image_data(r)

def point_pair():
    p = pyzenv.PointPairCameraModel()
    p.set_model(pyzenv.Mat(3, 3, pyzenv.ZN_64FC1, pyzenv.ZnScalar(1)))
    return p, m.PointPairCameraModel_get_model(p)

HOLDERS = {"range image": range_image, "point pair": point_pair}
READERS = {
    "archive write": lambda h: pyzenv.BinaryOutputArchive().write(h),
    "range image": lambda h: m.RangeImage_size(h),
    "point pair": lambda h: m.PointPairCameraModel_image_points_to_world_plane(
        h, pyzenv.Point2fVec([pyzenv.Point2f(1, 2)]), pyzenv.Point2fVec()),
}
for name, make in sorted(HOLDERS.items()):
    for reader in ("archive write", name):
        holder, view = make()
        m.Mat_rows_set(view, 7)
        print(name, reader, attempt(lambda: READERS[reader](holder)))
        m.Mat_rows_set(view, m.Mat_rows_get(make()[1]))
        print(name, reader, "mended", attempt(lambda: READERS[reader](holder)))
        m.Mat_rows_set(view, 7)
        del view
        m.__getattribute__("delete_" + type(holder).__name__)(holder)
print("ok")
"""


def test_headers_broken_inside_other_objects_are_refused():
    """A header another object holds (a range image's data, a point-pair
    model's matrix), broken through the view its getter gives, is refused by
    the holder's entries and its archive record until it is mended."""
    rc, out, err = run_python(HELD)
    assert rc == 0, err[-3000:]
    lines = out.splitlines()
    assert lines[-1] == "ok" and len(lines) == 9
    for line in lines[:-1]:
        assert line.endswith("returned" if " mended " in line else FIXED), line
