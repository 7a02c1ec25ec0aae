"""Each patch of tools/patch_wrapper.py stops the build when SWIG's output no
longer has the shape it mends, instead of silently doing nothing."""
import os

import pytest

from tests.helpers import RAW_WRAPPER, load_patch_wrapper

pw = load_patch_wrapper()

RAW = RAW_WRAPPER


@pytest.fixture(scope="module")
def raw():
    """SWIG's wrapper as generated, before any patch."""
    with open(RAW) as f:
        return f.read()


def applied(src, patch):
    """The wrapper with every patch up to and including `patch` applied."""
    for p in pw.PATCHES:
        src = p(src)
        if p is patch:
            return src
    raise AssertionError(patch)


@pytest.mark.parametrize("patch", pw.PATCHES, ids=lambda p: p.__name__)
def test_every_patch_changes_the_generated_wrapper(raw, patch):
    src = applied(raw, pw.PATCHES[pw.PATCHES.index(patch) - 1]) if pw.PATCHES.index(patch) else raw
    out = patch(src)
    assert out != src or patch is pw.check_operator_fail_paths


@pytest.mark.parametrize("patch", [p for p in pw.PATCHES if p is not pw.check_operator_fail_paths],
                         ids=lambda p: p.__name__)
def test_patch_stops_when_its_shape_is_gone(raw, patch):
    # the patch's own output no longer holds what it mends; the type-name
    # rows apply again to their own output, so they get a table whose
    # descriptors are all renamed
    if patch is pw.order_type_names:
        src = pw.DESCRIPTOR.sub(lambda m: m.group(0).replace("_swigt_", "_swigt_zz"), raw)
    else:
        src = applied(raw, patch)
    with pytest.raises(pw.PatchError, match=patch.__name__):
        patch(src)


def test_fail_path_check_stops_on_an_unpatched_operator(raw):
    # SWIG's raw dispatcher fail path has not been through the patches
    with pytest.raises(pw.PatchError, match="unknown shape"):
        pw.check_operator_fail_paths(raw)
    with pytest.raises(pw.PatchError, match="check_operator_fail_paths"):
        pw.check_operator_fail_paths("")


def test_type_names_row_with_other_names_stops_the_build(raw):
    m = pw.DESCRIPTOR.search(raw)
    with pytest.raises(pw.PatchError, match="lists"):
        pw.order_type_names(raw, {m.group(2): "some::Other *"})


def test_slot_markers_stand_on_the_include_lines():
    top = '%module m\n%include "core/a.i"\n  %include <std.i>\n/* %include "no.i" */\n'
    out = pw.mark_slots(top)
    assert out.count("\n") == top.count("\n")
    assert out.splitlines()[1] == ('%insert("wrapper") %{/* zn-slot: core/a.i */%} '
                                   '%insert("init") %{/* zn-slot: core/a.i */%} %include "core/a.i"')
    assert out.splitlines()[2] == ('  %insert("wrapper") %{/* zn-slot: std.i */%} '
                                   '%insert("init") %{/* zn-slot: std.i */%} %include <std.i>')
    with pytest.raises(pw.PatchError, match="mark_slots"):
        pw.mark_slots("%module m\n")
