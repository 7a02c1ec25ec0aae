"""ZnRegionVec and ZnRegionSelectFeatureVec: what their element types make
particular (copies, borrowed elements, default records, opaque elements)."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python, TEST_EXT
from tests.inspection.region_helpers import mask_of, region_of

from tests.inspection.region_helpers import zntest as _zntest


def square(x):
    m = np.zeros((10, 10), np.uint8)
    m[x:x + 2, x:x + 2] = 255
    return region_of(m)


def test_region_vector_copies_and_borrowed_elements():
    a, b = square(1), square(5)
    v = pyzenv.ZnRegionVec([a, b])
    assert len(v) == 2
    first = v[0]
    assert first.__swig_container is v
    np.testing.assert_array_equal(mask_of(first, (10, 10)), mask_of(a, (10, 10)))
    v[0] = b
    np.testing.assert_array_equal(mask_of(first, (10, 10)), mask_of(b, (10, 10)))
    assert len(pyzenv.ZnRegionVec(2)) == 2 and pyzenv.ZnRegionVec(2)[1].size() == 0
    one = pyzenv.ZnRegionVec([a])
    p = one.pop()
    assert len(one) == 0 and p.size() == 1
    with pytest.raises(TypeError) as e:
        pyzenv.ZnRegionVec([a, 1])
    assert str(e.value).startswith("Wrong number or type of arguments for overloaded function 'new_ZnRegionVec'.")
    with pytest.raises(TypeError) as e:
        z.new_ZnRegionVec([a, None])
    assert str(e.value) == "in method 'new_ZnRegionVec', argument 1 of type 'std::vector< zenv::Region > const &'"
    with pytest.raises(ValueError) as e:
        z.ZnRegionVec_push_back(v, None)
    assert str(e.value) == ("invalid null reference in method 'ZnRegionVec_push_back', argument 2 of type "
                            "'std::vector< zenv::Region >::value_type const &'")


def test_select_feature_vector():
    fv = pyzenv.ZnRegionSelectFeatureVec(3)
    assert [_zntest.select_feature_values(fv[i]) for i in range(3)] == [(1, -1.7976931348623157e308,
                                                                         1.7976931348623157e308, 0)] * 3
    other = pyzenv.ZnRegionSelectFeatureVec()
    other.append(fv[0])
    other.append(_zntest.select_feature(2, 3.0, 4.0))
    other.append(other.pop())
    assert _zntest.select_feature_values(other[1]) == (2, 3.0, 4.0, 0)
    assert "std::vector< zenv::Region::SelectFeature >::value_type *" in repr(other[0])
    assert not hasattr(other[0], "__swig_container")
    with pytest.raises(TypeError) as e:
        z.ZnRegionSelectFeatureVec_append(other, square(1))
    assert str(e.value) == ("in method 'ZnRegionSelectFeatureVec_append', argument 2 of type "
                            "'std::vector< zenv::Region::SelectFeature >::value_type const &'")
    with pytest.raises(TypeError):
        square(1).select_shape([fv[0]])
    with pytest.raises(TypeError) as e:
        z.Region_select_shape(square(1), None)


def test_region_vector_element_outlives_its_container():
    code = f"""
import sys
sys.path.insert(0, {TEST_EXT!r})
import numpy as np
import pyzenv
v = pyzenv.ZnRegionVec(3)
e = v[1]
del v
import gc; gc.collect()
print(e.size(), e.empty())
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["0", "True"]
