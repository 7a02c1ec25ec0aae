"""The readable names of type descriptors stand in the type table's order;
the runtime names a type by the last of them."""
import os

import pytest

import _pyzenv as m
import pyzenv

from tests.helpers import RAW_WRAPPER, load_patch_wrapper

pw = load_patch_wrapper()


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


def test_type_names_rows_match_descriptors():
    """A row of tools/type_names.tsv above the pending line whose descriptor
    no longer exists in the generated type table is stale; a pending row
    whose descriptor now exists belongs above the line."""
    with open(RAW_WRAPPER) as f:
        descriptors = {m.group(2) for m in pw.DESCRIPTOR.finditer(f.read())}
    live, pending, rows = [], [], None
    with open(pw.TYPE_NAMES) as f:
        for line in f:
            if line.startswith("# pending:"):
                rows = pending
            elif line.strip() and not line.startswith("#"):
                (live if rows is None else rows).append(line.split("\t")[0])
    assert [r for r in live if r not in descriptors] == [], "stale rows of tools/type_names.tsv"
    assert [r for r in pending if r in descriptors] == [], "pending rows that now apply: move them up"
