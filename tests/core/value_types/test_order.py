"""The value-type families stand at their places in the method table."""
import _pyzenv as m

NAMES = list(vars(m))


def positions(*names):
    return [NAMES.index(n) for n in names if n in NAMES]


def test_library_order_of_the_classes():
    order = positions("new_RotatedRect", "RotatedRect_swigregister", "new_Range", "Range_swigregister",
                      "new_TermCriteria", "TermCriteria_swigregister", "new_Mat", "new_StopWatch",
                      "ParallelLoopBody___call__", "new_zn16suf", "new_zn32suf", "new_zn64suf", "new_float16_t",
                      "float16_t_swigregister")
    assert len(order) == 14 and order == sorted(order)


def test_zn_value_types_order():
    order = positions("new_ZnSize", "new_ZnSize2d", "new_ZnRect", "new_ZnRect2d", "new_ZnPoint", "new_ZnPoint2d",
                      "new_ZnPoint3", "new_ZnPoint3d", "ZnPoint3d_swigregister", "new_ZnVec4d", "new_ZnScalar",
                      "ZnScalar_swigregister", "new_ZnPoint2fVec", "from_numpy")
    assert len(order) == 14 and order == sorted(order)


def test_scalar_entries_in_declaration_order():
    names = [n for n in NAMES if n.startswith("ZnScalar_") or n in ("new_ZnScalar", "delete_ZnScalar")]
    assert names == ["new_ZnScalar", "ZnScalar___getitem__", "ZnScalar___setitem__", "ZnScalar_all", "ZnScalar_mul",
                     "ZnScalar_conj", "ZnScalar_is_real", "delete_ZnScalar", "ZnScalar_swigregister",
                     "ZnScalar_swiginit"]
