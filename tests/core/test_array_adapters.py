"""The array adapters: constructors and their flag words, dispatch and texts,
the members of each kind, and the lifetime of what an adapter refers to."""
import gc
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

MAT, MATX, VMAT, EXPR, BOOLV = (z._InputArray_kMat, z._InputArray_kMatx, z._InputArray_kStdVectorMat,
                                z._InputArray_kExpr, z._InputArray_kStdBoolVector)
FT, FS = z._InputArray_kFixedType, z._InputArray_kFixedSize
RD, WR, RW = z.kAccessRead, z.kAccessWrite, z.kAccessRW


def s32(v):
    """The signed 32-bit reading of a flag word given as a bit pattern."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


@pytest.fixture
def arr():
    a = np.arange(12, dtype=np.uint8).reshape(3, 4)
    return a, pyzenv.from_numpy(a)


def size_of(s):
    return (s.width, s.height)


# ---- constants --------------------------------------------------------------

@pytest.mark.parametrize("name,value", [
    ("_InputArray_kKindShift", 16), ("_InputArray_kFixedType", -2147483648), ("_InputArray_kFixedSize", 0x40000000),
    ("_InputArray_kKindMask", 0x1F0000), ("_InputArray_kNone", 0), ("_InputArray_kMat", 0x10000),
    ("_InputArray_kMatx", 0x20000), ("_InputArray_kStdVector", 0x30000), ("_InputArray_kStdVectorVector", 0x40000),
    ("_InputArray_kStdVectorMat", 0x50000), ("_InputArray_kExpr", 0x60000), ("_InputArray_kStdBoolVector", 0xC0000),
    ("_InputArray_kStdArray", 0xE0000), ("_InputArray_kStdArrayMat", 0xF0000),
    ("kAccessRead", 0x1000000), ("kAccessWrite", 0x2000000), ("kAccessRW", 0x3000000), ("kAccessMask", 0x3000000),
    ("kAccessFast", 0x4000000),
    ("_OutputArray_kDepthMask8U", 1), ("_OutputArray_kDepthMask8S", 2), ("_OutputArray_kDepthMask16U", 4),
    ("_OutputArray_kDepthMask16S", 8), ("_OutputArray_kDepthMask32S", 16), ("_OutputArray_kDepthMask32F", 32),
    ("_OutputArray_kDepthMask64F", 64), ("_OutputArray_kDepthMask16F", 128), ("_OutputArray_kDepthMaskAll", 127),
    ("_OutputArray_kDepthMaskAllBut8S", 125), ("_OutputArray_kDepthMaskAll16F", 255),
    ("_OutputArray_kDepthMaskFlt", 96),
])
def test_constants(name, value):
    assert getattr(z, name) == value


# ---- constructors and flag words --------------------------------------------

def _mat():
    return pyzenv.from_numpy(np.zeros((2, 3), np.uint8))


CONSTRUCTIONS = [
    # (entry, argument maker, flag word as a bit pattern, size)
    ("new__InputArray", lambda: (), 0, (0, 0)),
    ("new__InputArray", lambda: (_mat(),), 0x01010000, (0, 0)),
    ("new__InputArray", lambda: (2.5,), 0xC1020006, (1, 1)),
    ("new__InputArray", lambda: (True,), 0xC1020006, (1, 1)),
    ("new__InputArray", lambda: (7,), 0xC1020006, (1, 1)),
    ("new__InputArray", lambda: (_zntest.bool_vector([1, 0]),), 0x810C0000, (0, 0)),
    ("new__InputArray", lambda: (0x20000, None), 0x20000, (0, 0)),
    ("new__InputArray", lambda: (0x01010000, _mat()), 0x01010000, (0, 0)),
    ("new__InputArray", lambda: (-1056833530, None), 0xC1020006, (0, 0)),
    ("new__OutputArray", lambda: (), 0x02000000, (0, 0)),
    ("new__OutputArray", lambda: (_mat(),), 0x02010000, (0, 0)),
    ("new__OutputArray", lambda: (MAT, _mat()), 0x02010000, (0, 0)),
    # the access value is added: write + write carries into the fast bit
    ("new__OutputArray", lambda: (0x02010000, _mat()), 0x04010000, (0, 0)),
    ("new__OutputArray", lambda: (FT + FS + MAT, _mat()), 0xC2010000, (0, 0)),
    # a sum beyond 32 bits wraps
    ("new__OutputArray", lambda: (-1, None), 0x01FFFFFF, (0, 0)),
    ("new__InputOutputArray", lambda: (), 0x03000000, (0, 0)),
    ("new__InputOutputArray", lambda: (_mat(),), 0x03010000, (0, 0)),
    ("new__InputOutputArray", lambda: (0x7F000000, None), 0x82000000, (0, 0)),
]


@pytest.mark.parametrize("entry,make,word,size", CONSTRUCTIONS)
def test_constructor_flag_words(entry, make, word, size):
    args = make()
    a = getattr(z, entry)(*args)
    assert z._InputArray_get_flags(a) == s32(word)
    assert z._InputArray_kind(a) == word & 0x1F0000
    assert size_of(z._InputArray_get_size(a)) == size


def test_default_adapter_queries():
    a = z.new__InputArray()
    assert z._InputArray_get_obj(a) is None
    assert not z._InputArray_is_vector(a) and z._InputArray_empty(a)
    assert (z._InputArray_dims(a), z._InputArray_total(a), z._InputArray_type(a)) == (0, 0, -1)


def test_kind_predicates(arr):
    _, m = arr
    a = z.new__InputArray(m)
    assert (z._InputArray_is_mat(a), z._InputArray_is_matx(a), z._InputArray_is_vector(a)) == (True, False, False)
    d = z.new__InputArray(2.5)
    assert (z._InputArray_is_mat(d), z._InputArray_is_matx(d), z._InputArray_is_vector(d)) == (False, True, True)
    assert z._InputArray_is_vector(z.new__InputArray(0x20000, None))
    assert z._InputArray_is_vector(z.new__InputArray(_zntest.bool_vector([1])))


def test_target_is_the_object_itself(arr):
    _, m = arr
    a = z.new__InputArray(m)
    assert int(z._InputArray_get_obj(a)) == int(m.this)
    assert int(z._InputArray_get_obj(z.new__InputArray(MAT + RD, m))) == int(m.this)


# ---- dispatch and texts -----------------------------------------------------

PROTOS = {
    "new__InputArray": ["zenv::_InputArray::_InputArray()", "zenv::_InputArray::_InputArray(int,void *)",
                        "zenv::_InputArray::_InputArray(zenv::Mat const &)",
                        "zenv::_InputArray::_InputArray(zenv::MatExpr const &)",
                        "zenv::_InputArray::_InputArray(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &)",
                        "zenv::_InputArray::_InputArray(std::vector< bool,std::allocator< bool > > const &)",
                        "zenv::_InputArray::_InputArray(double const &)"],
    "new__OutputArray": ["zenv::_OutputArray::_OutputArray()", "zenv::_OutputArray::_OutputArray(int,void *)",
                         "zenv::_OutputArray::_OutputArray(zenv::Mat &)",
                         "zenv::_OutputArray::_OutputArray(std::vector< zenv::Mat,std::allocator< zenv::Mat > > &)",
                         "zenv::_OutputArray::_OutputArray(zenv::Mat const &)",
                         "zenv::_OutputArray::_OutputArray(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &)"],
    "new__InputOutputArray": [
        "zenv::_InputOutputArray::_InputOutputArray()", "zenv::_InputOutputArray::_InputOutputArray(int,void *)",
        "zenv::_InputOutputArray::_InputOutputArray(zenv::Mat &)",
        "zenv::_InputOutputArray::_InputOutputArray(std::vector< zenv::Mat,std::allocator< zenv::Mat > > &)",
        "zenv::_InputOutputArray::_InputOutputArray(zenv::Mat const &)",
        "zenv::_InputOutputArray::_InputOutputArray(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &)"],
    "_InputArray_get_mat": ["zenv::_InputArray::get_mat(int) const", "zenv::_InputArray::get_mat() const"],
    "_InputArray_get_mat_": ["zenv::_InputArray::get_mat_(int) const", "zenv::_InputArray::get_mat_() const"],
    "_InputArray_sizend": ["zenv::_InputArray::sizend(int *,int) const", "zenv::_InputArray::sizend(int *) const"],
    "_OutputArray_get_mat_ref": ["zenv::_OutputArray::get_mat_ref(int) const",
                                 "zenv::_OutputArray::get_mat_ref() const"],
    "_OutputArray_create": [
        "zenv::_OutputArray::create(zenv::Size,int,int,bool,zenv::_OutputArray::DepthMask) const",
        "zenv::_OutputArray::create(zenv::Size,int,int,bool) const",
        "zenv::_OutputArray::create(zenv::Size,int,int) const",
        "zenv::_OutputArray::create(zenv::Size,int) const",
        "zenv::_OutputArray::create(int,int,int,int,bool,zenv::_OutputArray::DepthMask) const",
        "zenv::_OutputArray::create(int,int,int,int,bool) const",
        "zenv::_OutputArray::create(int,int,int,int) const",
        "zenv::_OutputArray::create(int,int,int) const",
        "zenv::_OutputArray::create(int,int const *,int,int,bool,zenv::_OutputArray::DepthMask) const",
        "zenv::_OutputArray::create(int,int const *,int,int,bool) const",
        "zenv::_OutputArray::create(int,int const *,int,int) const",
        "zenv::_OutputArray::create(int,int const *,int) const"],
}
PROTOS.update({
    "_InputArray_copy_to": ["zenv::_InputArray::copy_to(zenv::_OutputArray const &) const",
                            "zenv::_InputArray::copy_to(zenv::_OutputArray const &,zenv::Mat const &) const"],
    "_OutputArray_set_to": ["zenv::_OutputArray::set_to(zenv::_InputArray const &,zenv::_InputArray const &) const",
                            "zenv::_OutputArray::set_to(zenv::_InputArray const &) const"],
    "_OutputArray_assign": ["zenv::_OutputArray::assign(zenv::Mat const &) const",
                            "zenv::_OutputArray::assign(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &) const"],
})
INDEX_FAMILY = ["dims", "cols", "rows", "size", "total", "type", "depth", "channels", "is_continuous",
                "is_submatrix", "offset", "step"]
for _name in INDEX_FAMILY:
    PROTOS["_InputArray_" + _name] = ["zenv::_InputArray::%s(int) const" % _name, "zenv::_InputArray::%s() const" % _name]
MAX_ARGS = {"new__InputArray": 2, "new__OutputArray": 2, "new__InputOutputArray": 2, "_InputArray_get_mat": 2,
            "_InputArray_get_mat_": 2, "_InputArray_sizend": 3, "_OutputArray_get_mat_ref": 2,
            "_OutputArray_create": 7, "_InputArray_copy_to": 3, "_OutputArray_set_to": 3, "_OutputArray_assign": 2}


def overload_text(name):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in PROTOS[name]))


@pytest.mark.parametrize("name", sorted(PROTOS))
def test_overload_texts(name):
    with pytest.raises(TypeError) as err:
        getattr(z, name)("x", "y")
    assert str(err.value) == overload_text(name)
    n = MAX_ARGS.get(name, 2) + 1
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*([None] * n))
    assert str(err.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n%s"
                              % (name, n - 1, n, overload_text(name)))


@pytest.mark.parametrize("args", [(None,), ("s",), (pyzenv.ZnSize(1, 2),), ([1.0],), (2 ** 1100,)])
def test_input_array_refuses_objects_of_other_classes(args):
    with pytest.raises(TypeError, match="overloaded function 'new__InputArray'"):
        z.new__InputArray(*args)


@pytest.mark.parametrize("entry", ["new__OutputArray", "new__InputOutputArray"])
@pytest.mark.parametrize("arg", [None, 2.5, pyzenv.ZnSize(1, 2)])
def test_output_arrays_take_matrices_only(entry, arg):
    with pytest.raises(TypeError, match="overloaded function '%s'" % entry):
        getattr(z, entry)(arg)


@pytest.mark.parametrize("name", INDEX_FAMILY + ["get_mat", "get_mat_"])
def test_index_family_defaults_to_minus_one(arr, name):
    _, m = arr
    a = z.new__InputArray(m)
    f = getattr(z, "_InputArray_" + name)
    one, two = f(a), f(a, -1)
    if isinstance(one, pyzenv.ZnSize):
        one, two = size_of(one), size_of(two)
    if isinstance(one, pyzenv.Mat):
        one, two = int(one.data), int(two.data)
    assert one == two


def test_index_out_of_int_range_is_an_overload_error(arr):
    a = z.new__InputArray(arr[1])
    with pytest.raises(TypeError, match="overloaded function '_InputArray_rows'"):
        z._InputArray_rows(a, 2 ** 40)


def test_methods_take_any_adapter_but_no_mat(arr):
    _, m = arr
    for a in (z.new__InputArray(m), z.new__OutputArray(m), z.new__InputOutputArray(m)):
        assert z._InputArray_rows(a) == 3
        assert z._InputArray_same_size(a, z.new__OutputArray(m))
    with pytest.raises(TypeError) as err:
        z._InputArray_same_size(z.new__InputArray(m), m)
    assert str(err.value) == "in method '_InputArray_same_size', argument 2 of type 'zenv::_InputArray const &'"
    with pytest.raises(ValueError, match="invalid null reference in method '_InputArray_same_size', argument 2"):
        z._InputArray_same_size(z.new__InputArray(m), None)
    with pytest.raises(TypeError) as err:
        z._OutputArray_release(z.new__InputArray(m))
    assert str(err.value) == "in method '_OutputArray_release', argument 1 of type 'zenv::_OutputArray const *'"
    with pytest.raises(TypeError, match="overloaded function '_OutputArray_create'"):
        z._OutputArray_create(z.new__InputArray(m), 2, 2, 0)


def test_none_as_self_is_refused():
    with pytest.raises(TypeError) as err:
        z._InputArray_kind(None)
    assert str(err.value) == "in method '_InputArray_kind', argument 1 of type 'zenv::_InputArray const *'"
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::_InputArray const \\*'"):
        z._InputArray_rows(None)
    assert z.delete__InputArray(None) is None


# ---- (int, void *): the object must fit the kind -----------------------------

def _objects():
    return {"mat": _mat(), "boolv": _zntest.bool_vector([1]), "size": pyzenv.ZnSize(1, 1), "none": None,
            "adapter": z.new__InputArray()}


FITS = [
    (MAT, "mat", True), (MAT, "boolv", False), (MAT, "size", False), (MAT, "none", True),
    (BOOLV, "boolv", True), (BOOLV, "mat", False),
    (VMAT, "mat", False), (EXPR, "mat", False), (MATX, "mat", False), (MATX, "none", True),
    (0, "adapter", False), (0x30000, "size", False), (0, "none", True),
]


@pytest.mark.parametrize("entry", ["new__InputArray", "new__OutputArray", "new__InputOutputArray"])
@pytest.mark.parametrize("kind,obj,ok", FITS)
def test_flag_word_and_object_must_agree(entry, kind, obj, ok):
    o = _objects()[obj]
    if ok:
        a = getattr(z, entry)(kind, o)
        assert z._InputArray_kind(a) == kind
    else:
        with pytest.raises(TypeError) as err:
            getattr(z, entry)(kind, o)
        assert str(err.value) == "in method '%s', argument 2 of type 'void *'" % entry


def test_null_targets_are_refused_where_read_or_written():
    for word in (MAT, VMAT, BOOLV):
        a = z.new__OutputArray(word, None)
        with pytest.raises(ValueError, match="invalid null array"):
            z._InputArray_total(a)
        with pytest.raises(ValueError, match="invalid null array"):
            z._OutputArray_create(a, 2, 1, 0)


# ---- the kMat kind ----------------------------------------------------------

def test_get_mat_shares_the_elements(arr):
    a, m = arr
    got = z._InputArray_get_mat(z.new__InputArray(m))
    assert int(got.data) == a.ctypes.data and (got.rows, got.cols) == (3, 4)
    assert int(z._InputArray_get_mat_(z.new__InputArray(m)).data) == a.ctypes.data


@pytest.mark.parametrize("name,expected", [
    ("dims", 2), ("rows", 3), ("cols", 4), ("total", 12), ("type", 0), ("depth", 0), ("channels", 1),
    ("is_continuous", True), ("is_submatrix", False), ("offset", 0), ("step", 4)])
def test_mat_queries(arr, name, expected):
    assert getattr(z, "_InputArray_" + name)(z.new__InputArray(arr[1])) == expected


def test_mat_queries_of_three_channels():
    m = pyzenv.from_numpy(np.zeros((2, 5, 3), np.uint8))
    a = z.new__InputArray(m)
    assert (z._InputArray_type(a), z._InputArray_channels(a), z._InputArray_step(a)) == (16, 3, 15)
    assert size_of(z._InputArray_size(a)) == (5, 2) and not z._InputArray_empty(a)


def test_an_index_selects_only_in_a_list(arr):
    with pytest.raises(ValueError, match="an index selects a matrix only in a list"):
        z._InputArray_rows(z.new__InputArray(arr[1]), 0)


def test_create_reshapes_the_mat_and_keeps_matching_storage(arr):
    a, m = arr
    o = z.new__OutputArray(m)
    z._OutputArray_create(o, 3, 4, 0)
    assert int(m.data) == a.ctypes.data  # same shape and type: storage kept
    z._OutputArray_create(o, pyzenv.ZnSize(5, 2), z.ZN_32FC3)
    assert (m.rows, m.cols, z._InputArray_type(o)) == (2, 5, z.ZN_32FC3)
    assert int(m.data) != a.ctypes.data
    assert z._InputArray_step(o) == 60


def test_create_with_dims_and_sizes():
    m = pyzenv.Mat()
    v = pyzenv.ZnVec3i(2, 3, 4)
    o = z.new__OutputArray(m)
    z._OutputArray_create(o, 3, v(0), z.ZN_16SC1)
    assert (m.dims, z._InputArray_total(o), z._InputArray_type(o)) == (3, 24, z.ZN_16SC1)
    z._OutputArray_create(o, 0, None, z.ZN_8UC1)
    assert m.dims == 0


def test_short_int_pointers_are_refused():
    m = pyzenv.Mat()
    v = pyzenv.ZnVec3i(2, 3, 4)
    o = z.new__OutputArray(m)
    with pytest.raises(ValueError, match="argument 3 of type 'int const \\*': the pointer reaches 2 elements, 3"):
        z._OutputArray_create(o, 3, v(1), z.ZN_8UC1)
    z._OutputArray_create(o, 2, 3, z.ZN_8UC1)
    with pytest.raises(ValueError, match="argument 2 of type 'int \\*': the pointer reaches 1 elements, 2"):
        z._InputArray_sizend(o, v(2))
    with pytest.raises(ValueError, match="argument 2 of type 'int \\*'"):
        z._InputArray_sizend(o, v(2), -1)
    assert z._InputArray_sizend(o, v(1)) == 2 and (v[1], v[2]) == (2, 3)
    assert z._InputArray_sizend(o, None) == 2
    with pytest.raises(ValueError, match="invalid null array of extents"):
        z._OutputArray_create(o, 2, None, z.ZN_8UC1)


@pytest.mark.parametrize("word,rows,cols,mtype,mask,ok", [
    (MAT, 2, 2, 0, 0, True),
    (FS + MAT, 3, 4, z.ZN_32FC1, 0, True),
    (FS + MAT, 4, 3, 0, 0, False),
    (FT + MAT, 5, 5, 0, 0, True),
    (FT + MAT, 3, 4, z.ZN_32FC1, 0, False),
    (FT + MAT, 3, 4, z.ZN_32FC1, z._OutputArray_kDepthMask8U, True),   # the mask lets the 8U matrix stand
    (FT + MAT, 3, 4, z.ZN_32FC3, z._OutputArray_kDepthMaskAll, False),  # channels differ
])
def test_create_honours_fixed_bits(arr, word, rows, cols, mtype, mask, ok):
    _, m = arr
    o = z.new__OutputArray(word, m)
    if ok:
        z._OutputArray_create(o, rows, cols, mtype, -1, False, mask)
        assert (m.rows, m.cols) == (rows, cols)
    else:
        with pytest.raises(ValueError, match="is fixed"):
            z._OutputArray_create(o, rows, cols, mtype, -1, False, mask)
        assert (m.rows, m.cols, z._InputArray_type(o)) == (3, 4, 0)


def test_create_allows_the_transposed_shape(arr):
    a, m = arr
    o = z.new__OutputArray(m)
    z._OutputArray_create(o, 4, 3, 0, -1, True)
    assert (m.rows, m.cols) == (3, 4) and int(m.data) == a.ctypes.data
    with pytest.raises(TypeError, match="overloaded function '_OutputArray_create'"):
        z._OutputArray_create(o, 4, 3, 0, -1, 1)


def test_create_same_size_release_and_get_mat_ref(arr):
    _, m = arr
    dst = pyzenv.Mat()
    o = z.new__OutputArray(dst)
    z._OutputArray_create_same_size(o, z.new__InputArray(m), z.ZN_64FC1)
    assert (dst.rows, dst.cols, z._InputArray_type(o)) == (3, 4, z.ZN_64FC1)
    ref = z._OutputArray_get_mat_ref(o)
    assert not ref.thisown and int(ref.this) == int(dst.this)
    z._OutputArray_release(o)
    assert dst.data is None and z._InputArray_empty(o)
    with pytest.raises(ValueError, match="size is fixed"):
        z._OutputArray_release(z.new__OutputArray(FS + MAT, m))


def test_absent_and_expression_arrays_cannot_be_created():
    with pytest.raises(ValueError, match="absent output array"):
        z._OutputArray_create(z.new__OutputArray(), 1, 1, 0)
    assert not z._OutputArray_needed(z.new__OutputArray())
    assert z._OutputArray_fixed_size(z.new__OutputArray(FS, None))
    assert z._OutputArray_fixed_type(z.new__OutputArray(FT, None))


# ---- the other kinds ----------------------------------------------------------

def test_double_adapter_is_a_one_by_one_matrix():
    a = z.new__InputArray(2.5)
    m = z._InputArray_get_mat(a)
    assert (m.rows, m.cols, z._InputArray_type(a), z._InputArray_total(a)) == (1, 1, z.ZN_64FC1, 1)
    obj = z._InputArray_get_obj(a)
    assert int(m.data) == int(obj)  # a header over the adapter's own value
    assert np.frombuffer(np.ctypeslib.as_array((np.ctypeslib.ctypes.c_double * 1).from_address(int(obj))),
                         np.float64)[0] == 2.5


def test_double_adapter_keeps_its_value_after_the_argument_is_gone():
    value = float(np.float64(1.25))
    a = z.new__InputArray(value)
    del value
    gc.collect()
    obj = z._InputArray_get_obj(a)
    assert (np.ctypeslib.ctypes.c_double * 1).from_address(int(obj))[0] == 1.25


def test_fixed_small_matrix_create():
    a = z.new__OutputArray(0x20000, None)  # a 0 x 0 small matrix of 8U
    z._OutputArray_create(a, 0, 0, 0)
    with pytest.raises(ValueError, match="size is fixed"):
        z._OutputArray_create(a, 1, 1, 0)


def test_bool_vector_reads_as_a_column():
    bv = _zntest.bool_vector([True, False, True])
    a = z.new__InputArray(bv)
    m = z._InputArray_get_mat(a)
    assert (m.rows, m.cols, z._InputArray_type(a)) == (3, 1, z.ZN_8UC1)
    assert bytes((np.ctypeslib.ctypes.c_ubyte * 3).from_address(int(m.data))) == b"\x01\x00\x01"
    assert size_of(z._InputArray_size(a)) == (1, 3)


def test_bool_vector_output_takes_a_length():
    bv = _zntest.bool_vector([True])
    o = z.new__OutputArray(BOOLV + FT, bv)
    z._OutputArray_create(o, 4, 1, z.ZN_8UC1)
    assert _zntest.bool_vector_values(bv) == [True, False, False, False]
    with pytest.raises(ValueError, match="type is fixed"):
        z._OutputArray_create(o, 4, 1, z.ZN_32FC1)
    z._OutputArray_release(o)
    assert _zntest.bool_vector_values(bv) == []


def test_get_obj_reaches_the_referent(arr):
    _, m = arr
    # a view of the header, through which no raw write reaches it
    obj = z._InputArray_get_obj(z.new__InputArray(m))
    assert obj is not None
    with pytest.raises(ValueError, match="the pointer is known to reach 0"):
        z.scalar_to_raw_data(z.new_ZnScalar(1, 2, 3, 4), obj, z.ZN_64FC4)
    with pytest.raises(ValueError, match="reaches fewer bytes than the elements"):
        z.new_Mat(2, 2, z.ZN_8UC1, obj)
    assert z._InputArray_get_obj(z.new__InputArray(0x20000, None)) is None


# ---- lifetime ---------------------------------------------------------------

def test_adapters_keep_their_source_alive():
    code = """
import gc, numpy as np, _pyzenv as z, pyzenv
def make():
    m = pyzenv.from_numpy(np.arange(64 * 1024 * 1024 // 64, dtype=np.uint8).reshape(1024, 1024))
    return z.new__InputArray(m), z.new__OutputArray(z._InputArray_kMat, m)
a, o = make()
gc.collect()
z._OutputArray_create(o, 8, 8, 0)
print(z._InputArray_rows(a), z._InputArray_total(a))
ref = z._OutputArray_get_mat_ref(o)
del a, o
gc.collect()
print(ref.rows, ref.cols)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["8", "64", "8", "8"]


def test_matrices_over_the_double_form_keep_the_adapter_alive():
    # a matrix over the adapter's own value, in every form that makes one,
    # reads that value after the adapter's explicit delete; the adapter's
    # freed allocation was taken by the next adapter of its size before
    code = """
import gc, _pyzenv as z
def value(m):
    return z.ZnVec1d___getitem__(z.Mat_at_vec1d(m, 0, 0), 0)
a, b = z.new__InputArray(2.5), z.new__InputArray(2.5)
listed = z.new_ZnMatVec()
z._InputArray_get_mat_vector(a, listed)
mats = [z._InputArray_get_mat(a), z._InputArray_get_mat_(a), z.ZnMatVec_front(listed),
        z.new_Mat(1, 1, z.ZN_64FC1, z._InputArray_get_obj(b))]
copied = z.new_ZnMatVec([mats[0]])  # a copy of a header shares its record
z.delete__InputArray(a)
z.delete__InputArray(b)
others = [z.new__InputArray(float(k)) for k in range(64)]
try:
    z._InputArray_kind(a)
except TypeError as e:
    print("deleted:", e)
print([value(m) for m in mats + [z.ZnMatVec_front(copied)]], z.norm(z.new__InputArray(mats[0])))
del mats, listed
gc.collect()
print(value(z.ZnMatVec_front(copied)))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == ["deleted: in method '_InputArray_kind', argument 1 of type 'zenv::_InputArray const *'",
                                "[2.5, 2.5, 2.5, 2.5, 2.5] 2.5", "2.5"]


def test_delete_frees_the_adapter_only(arr):
    _, m = arr
    a = z.new__InputArray(m)
    z.delete__InputArray(a)
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::_InputArray const \\*'"):
        z._InputArray_kind(a)
    assert m.rows == 3


# ---- lists of matrices --------------------------------------------------------

def _list_of(*arrays):
    v = pyzenv.ZnMatVec()
    for a in arrays:
        v.push_back(pyzenv.from_numpy(a))
    return v


def test_list_kind_queries_by_index():
    a, b = np.zeros((2, 3), np.uint8), np.zeros((4, 5, 3), np.uint8)
    v = _list_of(a, b)
    ia = z.new__InputArray(v)
    assert z._InputArray_is_mat_vector(ia) and int(z._InputArray_get_obj(ia)) == int(v.this)
    assert (z._InputArray_total(ia), z._InputArray_dims(ia), size_of(z._InputArray_size(ia))) == (2, 1, (2, 1))
    assert (z._InputArray_rows(ia, 1), z._InputArray_cols(ia, 1), z._InputArray_type(ia, 1)) == (4, 5, z.ZN_8UC3)
    assert int(z._InputArray_get_mat(ia, 0).data) == a.ctypes.data  # shares the element's data
    with pytest.raises(ValueError, match="index out of range"):
        z._InputArray_rows(ia, 2)
    with pytest.raises(ValueError, match="needs an index"):
        z._InputArray_get_mat(ia)
    out = pyzenv.ZnMatVec()
    z._InputArray_get_mat_vector(ia, out)
    assert out.size() == 2 and int(out[1].data) == b.ctypes.data


def test_list_create_takes_a_length_and_an_element():
    v = pyzenv.ZnMatVec()
    o = z.new__OutputArray(v)
    z._OutputArray_create(o, 3, 1, z.ZN_8UC1)
    assert v.size() == 3
    z._OutputArray_create(o, 2, 4, z.ZN_32FC1, 1)
    assert (v[1].rows, v[1].cols, v[1].type()) == (2, 4, z.ZN_32FC1)
    with pytest.raises(ValueError, match="takes a length"):
        z._OutputArray_create(o, 2, 2, z.ZN_8UC1)
    fixed = z.new__OutputArray(VMAT + FS, v)
    with pytest.raises(ValueError, match="size is fixed"):
        z._OutputArray_create(fixed, 5, 1, z.ZN_8UC1)
    z._OutputArray_assign(o, _list_of(np.ones((1, 1), np.uint8)))
    assert v.size() == 1 and v[0].rows == 1


def test_list_element_view_after_the_list_grew():
    code = """
import gc, sys, numpy as np, _pyzenv as z, pyzenv
v = pyzenv.ZnMatVec()
v.push_back(pyzenv.from_numpy(np.full((3, 3), 7, np.uint8)))
o = z.new__OutputArray(v)
ref = z._OutputArray_get_mat_ref(o, 0)
for k in range(64):
    v.push_back(pyzenv.Mat())       # the storage moves
z._OutputArray_create(o, 200, 1, 0)  # and again, through the library
del o, v
gc.collect()
print(ref.rows, ref.cols, ref.thisown)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["3", "3", "True"]


# ---- masked fills and copies through the adapters -----------------------------

def test_masked_set_to_and_copy_to():
    a = np.zeros((2, 3, 3), np.uint8)
    mask = np.array([[1, 0, 1], [0, 1, 0]], np.uint8)
    o = z.new__OutputArray(pyzenv.from_numpy(a))
    z._OutputArray_set_to(o, z.new__InputArray(9.0), z.new__InputArray(pyzenv.from_numpy(mask)))
    np.testing.assert_array_equal(a, mask[:, :, None] * np.full(3, 9, np.uint8))
    z._OutputArray_set_to(o, z.new__InputArray(2.0))
    assert (a == 2).all()
    src = np.arange(18, dtype=np.uint8).reshape(2, 3, 3)
    z._InputArray_copy_to(z.new__InputArray(pyzenv.from_numpy(src)), o, pyzenv.from_numpy(mask))
    np.testing.assert_array_equal(a, np.where(mask[:, :, None] != 0, src, 2))
    fresh = pyzenv.Mat()
    z._InputArray_copy_to(z.new__InputArray(pyzenv.from_numpy(src)), z.new__OutputArray(fresh),
                          pyzenv.from_numpy(mask))
    assert fresh.rows == 2 and fresh.type() == z.ZN_8UC3
    with pytest.raises(TypeError, match="overloaded function '_InputArray_copy_to'"):
        z._InputArray_copy_to(z.new__InputArray(pyzenv.from_numpy(src)), o, None)


# Copies and conversions into an output adapter go one way, whichever entry
# starts them: the adapter's fixed bits refuse what they forbid before
# anything is written; a fixed matrix of the result's shape and type is
# written in place.
SRC = np.arange(12, dtype=np.uint8).reshape(3, 4)
MASK = (np.arange(12) % 2).astype(np.uint8).reshape(3, 4)


def copy_mat(m, o):
    z.Mat_copy_to(m, o)


def copy_adapter(m, o):
    z._InputArray_copy_to(z.new__InputArray(m), o)


def convert_scaled(m, o):
    z.Mat_convert_to(m, o, -1, 2.0, 1.0)


@pytest.mark.parametrize("write, expected", [
    (copy_mat, SRC), (copy_adapter, SRC), (convert_scaled, SRC * 2 + 1),
    (lambda m, o: z.Mat_copy_to(m, o, pyzenv.from_numpy(MASK)), np.where(MASK != 0, SRC, 7)),
    (lambda m, o: z._InputArray_copy_to(z.new__InputArray(m), o, pyzenv.from_numpy(MASK)),
     np.where(MASK != 0, SRC, 7)),
])
def test_fixed_matrix_of_the_result_shape_is_written_in_place(write, expected):
    target = np.full((3, 4), 7, np.uint8)
    write(pyzenv.from_numpy(SRC.copy()), z.new__OutputArray(FS + FT + MAT, pyzenv.from_numpy(target)))
    np.testing.assert_array_equal(target, expected)


@pytest.mark.parametrize("write", [copy_mat, copy_adapter, convert_scaled,
                                   lambda m, o: z.Mat_copy_to(m, o, pyzenv.from_numpy(MASK))])
@pytest.mark.parametrize("bits, shape, text", [
    (FS, (2, 4), "size is fixed"), (FS + FT, (3, 4, 3), "type is fixed"), (FT, (3, 4, 3), "type is fixed")])
def test_fixed_bits_refuse_before_anything_is_written(write, bits, shape, text):
    target = np.full(shape, 7, np.uint8)
    m = pyzenv.from_numpy(target)
    data = int(m.data)
    with pytest.raises(ValueError, match=text):
        write(pyzenv.from_numpy(SRC.copy()), z.new__OutputArray(bits + MAT, m))
    assert int(m.data) == data and (target == 7).all()


def test_conversion_into_a_fixed_type_is_refused_and_into_a_free_one_replaces():
    target = np.zeros((3, 4), np.uint8)
    m = pyzenv.from_numpy(target)
    with pytest.raises(ValueError, match="type is fixed"):
        z.Mat_convert_to(pyzenv.from_numpy(SRC), z.new__OutputArray(FT + MAT, m), z.ZN_32F)
    z.Mat_convert_to(pyzenv.from_numpy(SRC), z.new__OutputArray(MAT, m), z.ZN_32F)
    assert m.type() == z.ZN_32FC1 and (target == 0).all()


def test_copies_into_lists_and_bool_vectors():
    v = pyzenv.ZnMatVec()
    v.push_back(pyzenv.Mat())
    for write in (copy_mat, copy_adapter):
        with pytest.raises(ValueError, match="cannot be written element by element"):
            write(pyzenv.from_numpy(SRC), z.new__OutputArray(VMAT, v))
        assert v.size() == 1 and v[0].empty()
    for write in (copy_mat, copy_adapter):
        bv = _zntest.bool_vector([True])
        write(pyzenv.from_numpy(MASK), z.new__OutputArray(BOOLV + FT, bv))
        assert _zntest.bool_vector_values(bv) == [bool(x) for x in MASK.ravel()]
    with pytest.raises(ValueError, match="takes no mask"):
        z.Mat_copy_to(pyzenv.from_numpy(MASK), z.new__OutputArray(BOOLV + FT, bv), pyzenv.from_numpy(MASK))


@pytest.mark.parametrize("write", [copy_mat, copy_adapter, convert_scaled])
def test_an_absent_array_takes_only_an_empty_result(write):
    write(pyzenv.Mat(), z.new__OutputArray())
    with pytest.raises(ValueError, match="absent output array"):
        write(pyzenv.from_numpy(SRC), z.new__OutputArray())


def test_assign_and_move(arr):
    a, m = arr
    dst = pyzenv.Mat()
    z._OutputArray_assign(z.new__OutputArray(dst), m)
    assert int(dst.data) == a.ctypes.data  # a plain matrix takes the header
    fixed = np.zeros((3, 4), np.uint8)
    z._OutputArray_assign(z.new__OutputArray(FS + FT + MAT, pyzenv.from_numpy(fixed)), m)
    np.testing.assert_array_equal(fixed, a)  # a fixed one gets the elements
    with pytest.raises(ValueError, match="size is fixed"):
        z._OutputArray_assign(z.new__OutputArray(FS + MAT, pyzenv.from_numpy(np.zeros((1, 1), np.uint8))), m)
    src = pyzenv.Mat(m)
    target = pyzenv.Mat()
    z._OutputArray_move(z.new__OutputArray(target), src)
    assert src.empty() and int(target.data) == a.ctypes.data


def test_refused_pairs_and_short_pointers_leave_the_interpreter_standing():
    code = """
import numpy as np, _pyzenv as z, pyzenv
size, v = pyzenv.ZnSize(3, 4), pyzenv.ZnVec2i(5, 5)
for kind in (z._InputArray_kMat, z._InputArray_kStdVectorMat, z._InputArray_kExpr, z._InputArray_kStdBoolVector):
    for obj in (size, v(0), z.new__InputArray()):
        try:
            a = z.new__OutputArray(kind, obj)
            z._OutputArray_create(a, 100, 100, 0)
            print("accepted")
        except TypeError:
            pass
m = pyzenv.Mat()
o = z.new__OutputArray(m)
z._OutputArray_create(o, 4, v(1), 0)
"""
    rc, out, err = run_python(code)
    assert rc == 1 and out == "" and "ValueError" in err and "the pointer reaches 1 elements, 4 are read" in err
