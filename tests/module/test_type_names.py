"""The readable names of type descriptors stand in the type table's order;
the runtime names a type by the last of them."""
import pytest

import _pyzenv as m
import pyzenv


@pytest.mark.parametrize("make,shown", [
    (lambda: pyzenv.ZnVec3b(), "zenv::Vec3b *"),
    (lambda: pyzenv.ZnVec2b(), "zenv::Vec< uchar,2 > *"),
    (lambda: pyzenv.ZnVec1s(), "zenv::Vec1s *"),
    (lambda: pyzenv.ZnVec4w(), "zenv::Vec< ushort,4 > *"),
    (lambda: m.ZnVec3b___call__(pyzenv.ZnVec3b(), 0), "uint8_t *"),
    (lambda: m.ZnVec2w___call__(pyzenv.ZnVec2w(), 0), "uint16_t *"),
    (lambda: m.ZnVec2s___call__(pyzenv.ZnVec2s(), 0), "int16_t *"),
])
def test_type_named_by_its_last_name(make, shown):
    assert "Swig Object of type '%s'" % shown in repr(make())
