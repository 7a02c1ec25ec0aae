"""The Mat family's dispatchers: for each, its prototype list in declaration
order and its largest argument count, as the no-match and too-many texts
give them; the count texts of the fixed-count entries."""
import pytest

import _pyzenv as z

M = "zenv::Mat::"
VEC_INT = "std::vector< int,std::allocator< int > > const &"
RANGES = "std::vector< zenv::Range,std::allocator< zenv::Range > > const &"

PROTOTYPES = {
    "new_Mat": (6, [M + "Mat(" + a + ")" for a in [
        "", "int,int,int", "int,int,zenv::DepthTypes,int,void *,size_t", "int,int,zenv::DepthTypes,int,void *",
        "int,int,zenv::DepthTypes,int", "int,int,zenv::DepthTypes,int,zenv::Scalar const &", "zenv::Size,int",
        "int,int,int,zenv::Scalar const &", "zenv::Size,int,zenv::Scalar const &", VEC_INT + ",int",
        VEC_INT + ",int,zenv::Scalar const &", "zenv::Mat const &", "int,int,int,void *,size_t", "int,int,int,void *",
        "zenv::Size,int,void *,size_t", "zenv::Size,int,void *", VEC_INT + ",int,void *,size_t const *",
        VEC_INT + ",int,void *", "zenv::Mat const &,zenv::Range const &,zenv::Range const &",
        "zenv::Mat const &,zenv::Range const &", "zenv::Mat const &,zenv::Rect const &",
        "zenv::Mat const &," + RANGES, "zenv::Mat &&"]]),
    "Mat_ptr": (4, [M + p for p in [
        "ptr(int)", "ptr()", "ptr(int) const", "ptr() const", "ptr(int,int)", "ptr(int,int) const", "ptr(int,int,int)",
        "ptr(int,int,int) const", "ptr(int const *)", "ptr(int const *) const"]]),
    "Mat_from_chars": (7, [M + "from_chars(char const *const,int,int,zenv::DepthTypes,int,bool)",
                           M + "from_chars(char const *const,int,int,zenv::DepthTypes,int)"]),
    "Mat_create": (5, [M + "create(" + a + ")" for a in [
        "int,int,zenv::DepthTypes,int", "int,int,int", "zenv::Size,int", "int,int const *,int", VEC_INT + ",int"]]),
    "Mat_reshape": (4, [M + "reshape(int,int) const", M + "reshape(int) const", M + "reshape(int,int,int const *) const",
                        M + "reshape(int," + VEC_INT + ") const"]),
    "Mat_resize": (3, [M + "resize(size_t)", M + "resize(size_t,zenv::Scalar const &)"]),
    "Mat_pop_back": (2, [M + "pop_back(size_t)", M + "pop_back()"]),
    "Mat_check_vector": (4, [M + "check_vector(int,int,bool) const", M + "check_vector(int,int) const",
                             M + "check_vector(int) const"]),
    "Mat_total": (3, [M + "total() const", M + "total(int,int) const", M + "total(int) const"]),
    "Mat_step1": (2, [M + "step1(int) const", M + "step1() const"]),
    "Mat_copy_to": (3, [M + "copy_to(zenv::OutputArray) const", M + "copy_to(zenv::OutputArray,zenv::Mat const &) const",
                        M + "copy_to(zenv::OutputArray,lumenfold::geometry::MultiPolygon2i const &) const"]),
    "Mat_convert_to": (5, [M + "convert_to(zenv::OutputArray,int,double,double) const",
                           M + "convert_to(zenv::OutputArray,int,double) const", M + "convert_to(zenv::OutputArray,int) const"]),
    "Mat_set_to": (3, [M + "set_to(" + a + ")" for a in [
        "zenv::InputArray,zenv::Mat const &", "zenv::InputArray",
        "zenv::InputArray,lumenfold::geometry::MultiPolygon2i const &", "double,zenv::Mat const &", "double",
        "zenv::Scalar const &,zenv::Mat const &", "zenv::Scalar const &"]]),
    "Mat_assign_to": (3, [M + "assign_to(zenv::Mat &,int) const", M + "assign_to(zenv::Mat &) const"]),
    "Mat_zeros": (4, [M + "zeros(int,int,int)", M + "zeros(int,int,zenv::DepthTypes,int)", M + "zeros(zenv::Size,int)",
                      M + "zeros(int,int const *,int)"]),
    "Mat_ones": (4, [M + "ones(int,int,int)", M + "ones(int,int,zenv::DepthTypes,int)", M + "ones(zenv::Size,int)",
                     M + "ones(int,int const *,int)"]),
    "Mat_eye": (4, [M + "eye(int,int,int)", M + "eye(int,int,zenv::DepthTypes,int)", M + "eye(zenv::Size,int)"]),
    "Mat_diag": (2, [M + "diag(int) const", M + "diag() const", M + "diag(zenv::Mat const &)"]),
    "Mat_inv": (2, [M + "inv(zenv::DecompTypes) const", M + "inv() const"]),
    "Mat_mul": (3, [M + "mul(zenv::Mat const &,double) const", M + "mul(zenv::Mat const &) const"]),
    "Mat_row_range": (3, [M + "row_range(int,int) const", M + "row_range(zenv::Range const &) const"]),
    "Mat_col_range": (3, [M + "col_range(int,int) const", M + "col_range(zenv::Range const &) const"]),
    "Mat___call__": (3, [M + "operator ()(" + a + ") const" for a in [
        "zenv::Range,zenv::Range", "zenv::Rect const &", "lumenfold::geometry::Rect2i const &", RANGES]]),
    "new_MatSize": (1, ["zenv::MatSize::MatSize()", "zenv::MatSize::MatSize(int *)"]),
    "new_MatStep": (1, ["zenv::MatStep::MatStep()", "zenv::MatStep::MatStep(size_t)"]),
    "new_MatDataAutoLock": (2, ["zenv::MatDataAutoLock::MatDataAutoLock(zenv::MatData *)",
                                "zenv::MatDataAutoLock::MatDataAutoLock(zenv::MatData *,zenv::MatData *)"]),
}


def no_match(entry, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % entry
            + "".join("    %s\n" % p for p in prototypes))


@pytest.mark.parametrize("entry", sorted(PROTOTYPES))
def test_no_match_and_too_many(entry):
    most, prototypes = PROTOTYPES[entry]
    with pytest.raises(TypeError) as err:
        getattr(z, entry)(*(["nothing"] * most))
    assert str(err.value) == no_match(entry, prototypes)
    with pytest.raises(TypeError) as err:
        getattr(z, entry)(*([0] * (most + 1)))
    assert str(err.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n%s" % (
        entry, most, most + 1, no_match(entry, prototypes))


@pytest.mark.parametrize("entry,count", [
    ("Mat_row", 2), ("Mat_col", 2), ("Mat_roi", 5), ("Mat_locate_roi", 3), ("Mat_adjust_roi", 5),
    ("Mat_copy_size", 2), ("Mat_reserve", 2), ("Mat_reserve_buffer", 2), ("Mat_push_back", 2),
    ("Mat_push_back_", 2), ("Mat_cross", 2), ("Mat_dot", 2), ("Mat_to_chars", 3), ("Mat_flags_set", 2),
    ("MatSize___eq__", 2), ("MatStep_buf_set", 2), ("BufferPoolController_set_max_reserved_size", 2),
])
def test_fixed_counts(entry, count):
    args = [z.new_Mat()] + [0] * count
    if entry.startswith("MatSize___"):
        assert getattr(z, entry)(*args) is NotImplemented  # comparisons clear their errors
        return
    with pytest.raises(TypeError) as err:
        getattr(z, entry)(*args)
    assert str(err.value) == "%s expected %d arguments, got %d" % (entry, count, count + 1)
