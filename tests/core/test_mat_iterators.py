"""MatConstIterator and NAryMatIterator: construction and its checks, the
stepping rules on a continuous matrix and on a region, seeks and positions,
differences and comparisons, ownership of in-place steps, lifetimes."""
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

S32 = 4  # 32SC1


@pytest.fixture
def m():
    """A continuous 3 x 4 matrix of 32-bit elements."""
    return pyzenv.Mat(3, 4, S32)


@pytest.fixture
def region(m):
    """Columns 1 and 2 of m: three rows of two elements, not continuous."""
    return pyzenv.Mat(m, pyzenv.ZnRect(1, 0, 2, 3))


def addr(p):
    return 0 if p is None else int(p)


def state(it):
    return (addr(it.ptr), addr(it.slice_start), addr(it.slice_end))


def lpos(it):
    return z.MatConstIterator_lpos(it)


def step(it, n):
    return z.MatConstIterator___iadd__(it, n) if n >= 0 else z.MatConstIterator___isub__(it, -n)


# ---- construction ------------------------------------------------------------------

def test_default_iterator_reads_back_nothing_and_does_not_move():
    it = pyzenv.MatConstIterator()
    assert (it.m, it.ptr, it.slice_start, it.slice_end, it.elem_size) == (None, None, None, None, 0)
    assert z.MatConstIterator___ref__(it) is None
    for n in (5, -5, 1, -1):
        it = step(it, n)
        assert (it.m, it.ptr, it.elem_size) == (None, None, 0)


def test_matrix_constructor_makes_the_whole_matrix_one_slice(m):
    it = pyzenv.MatConstIterator(m)
    data = addr(m.data)
    assert state(it) == (data, data, data + 48) and it.elem_size == 4
    assert it.m.this == m.this or int(it.m.this) == int(m.this)
    assert not it.m.thisown


@pytest.mark.parametrize("args,at", [((2,), (2, 0)), ((2, 0), (2, 0)), ((1, 3), (1, 3)),
                                     ((pyzenv.ZnPoint(3, 1),), (1, 3)), ((5, 0), (3, 0))])
def test_placing_constructors(m, args, at):
    it = pyzenv.MatConstIterator(m, *args)
    row, col = at
    assert lpos(it) == min(row * 4 + col, 12)
    assert addr(it.ptr) == addr(m.data) + 4 * lpos(it)


def test_none_builds_an_unattached_iterator():
    it = pyzenv.MatConstIterator(None)
    assert it.m is None and it.ptr is None and lpos(it) == 0


def test_copy_constructor_and_dispatch_texts(m):
    it = pyzenv.MatConstIterator(m, 1, 1)
    c = pyzenv.MatConstIterator(it)
    assert state(c) == state(it) and c.thisown
    with pytest.raises(TypeError) as err:
        z.new_MatConstIterator(1)
    assert str(err.value).startswith("Wrong number or type of arguments for overloaded function "
                                     "'new_MatConstIterator'.\n  Possible C/C++ prototypes are:\n"
                                     "    zenv::MatConstIterator::MatConstIterator()\n")
    with pytest.raises(TypeError, match="Wrong number"):
        z.new_MatConstIterator(m, 2 ** 31)
    with pytest.raises(TypeError, match="^new_MatConstIterator expected at most 3 arguments, got 4\nAdditional"):
        z.new_MatConstIterator(m, 1, 1, 1)


def three_dims():
    return z.new_Mat(_zntest.int_vector([2, 3, 4]), S32)


@pytest.mark.parametrize("make,args,line,condition", [
    (lambda: pyzenv.Mat(0, 4, S32), (), 1557, "!m->empty()"),
    (lambda: pyzenv.Mat(0, 4, S32), (0, 0), 1571, "!m->empty()"),
    (lambda: pyzenv.Mat(0, 4, S32), (pyzenv.ZnPoint(0, 0),), 1586, "!m->empty()"),
    (three_dims, (0, 0), 1568, "m && m->dims <= 2"),
    (three_dims, (pyzenv.ZnPoint(0, 0),), 1583, "m && m->dims <= 2"),
    (lambda: None, (1,), 1568, "m && m->dims <= 2"),
    (lambda: None, (pyzenv.ZnPoint(0, 0),), 1583, "m && m->dims <= 2"),
])
def test_constructor_checks(make, args, line, condition, capfd):
    mat = make()
    capfd.readouterr()
    with pytest.raises(RuntimeError) as err:
        z.new_MatConstIterator(mat, *args)
    assert str(err.value) == "CHECK %s FAIL" % condition
    assert (err.value.file, err.value.line, err.value.func) == (
        "core/mat.inl", line, "zenv::MatConstIterator::MatConstIterator")
    assert capfd.readouterr().err == "fatal[core/mat.inl(%d)]: CHECK %s FAIL.\n" % (line, condition)


def test_element_size_check_comes_first(capfd):
    with pytest.raises(RuntimeError) as err:
        z.new_MatConstIterator(pyzenv.Mat())
    assert (err.value.line, err.value.func) == (495, "zenv::Mat::elem_size")
    assert "fatal[core/mat.inl(495)]" in capfd.readouterr().err


def test_three_dimensions_accepted_by_the_matrix_form():
    mat = three_dims()
    it = pyzenv.MatConstIterator(mat)
    assert lpos(it) == 0 and addr(it.slice_end) == addr(z.Mat_data_get(mat)) + 24 * 4


# ---- stepping ------------------------------------------------------------------------

def test_steps_inside_the_slice_are_pointer_arithmetic(m):
    it = pyzenv.MatConstIterator(m)
    data = addr(m.data)
    for k in range(11):
        it = step(it, 1)
        assert state(it) == (data + 4 * (k + 1), data, data + 48)
    it = step(it, 1)  # lands on the slice end: through seek, the end position
    assert lpos(it) == 12 and addr(it.ptr) == data + 48
    it = step(it, -12)
    assert addr(it.ptr) == data  # exactly the slice start stays inline
    it = step(it, -1)
    assert addr(it.ptr) == data and lpos(it) == 0  # seek clamps at 0
    it = step(it, 2 ** 62)
    assert lpos(it) == 12
    it = step(it, -(2 ** 63 - 1))
    assert lpos(it) == 0


def test_step_zero_does_nothing_even_outside_the_slice(m):
    it = pyzenv.MatConstIterator(m)
    it.ptr = z.Mat_ptr(m, 2)
    it.slice_end = z.Mat_ptr(m, 1)
    before = state(it)
    it = step(it, 0)
    it = z.MatConstIterator___isub__(it, 0)
    assert state(it) == before


def test_region_slices_are_rows(m, region):
    it = pyzenv.MatConstIterator(region)
    first = addr(region.data)
    assert state(it) == (first, first, first + 8)
    it = step(it, 1)
    assert state(it) == (first + 4, first, first + 8)
    it = step(it, 1)  # past the row: seek to the next row
    assert state(it) == (first + 16, first + 16, first + 24) and lpos(it) == 2
    it = step(it, 3)
    assert lpos(it) == 5 and (z.MatConstIterator_pos(it).x, z.MatConstIterator_pos(it).y) == (1, 2)
    it = step(it, 1)
    assert lpos(it) == 6 and addr(it.ptr) == addr(it.slice_end) == first + 2 * 16 + 8
    it = step(it, -6)
    assert lpos(it) == 0 and state(it) == (first, first, first + 8)


def test_offset_forms_copy_and_leave_the_argument(region):
    it = pyzenv.MatConstIterator(region, 1, 0)
    before = state(it)
    a, b = z.__add__(it, 3), z.__add__(3, it)
    assert state(it) == before and a.thisown and b.thisown
    assert z.__eq__(a, b) and lpos(a) == 5
    c = z.__sub__(a, 4)
    assert lpos(c) == 1 and z.__add__(it, 2 ** 63) is NotImplemented and z.__sub__(it, 2 ** 63) is NotImplemented


# ---- differences and comparisons ---------------------------------------------------------

def test_differences(m, region):
    it = pyzenv.MatConstIterator(m, 1, 1)
    later = z.__add__(it, 5)
    assert z.__sub__(later, it) == 5 and z.__sub__(it, later) == -5 and z.__sub__(it, it) == 0
    r0, r1 = pyzenv.MatConstIterator(region, 0, 1), pyzenv.MatConstIterator(region, 2, 0)
    assert z.__sub__(r1, r0) == 3 and z.__sub__(r0, r1) == -3  # other slices: linear positions
    assert z.__sub__(it, r0) == 9223372036854775807
    d = pyzenv.MatConstIterator()
    assert z.__sub__(d, d) == 0


def test_comparisons(m):
    a, b = pyzenv.MatConstIterator(m, 0, 1), pyzenv.MatConstIterator(m, 0, 1)
    assert z.__eq__(a, b) is True and z.__ne__(a, b) is False
    c = z.__add__(a, 1)
    assert z.__lt__(a, c) and z.__le__(a, c) and z.__gt__(c, a) and z.__ge__(c, a) and not z.__lt__(c, a)
    other = pyzenv.MatConstIterator(pyzenv.Mat(3, 4, S32))
    other.ptr = a.ptr
    assert z.__eq__(a, other) is False and z.__le__(a, other) is True  # only ptr is ordered


# ---- seek and positions ----------------------------------------------------------------------

def test_seek_forms(m):
    it = pyzenv.MatConstIterator(m)
    z.MatConstIterator_seek(it, 5)
    assert lpos(it) == 5
    z.MatConstIterator_seek(it, 5, True)
    assert lpos(it) == 10
    z.MatConstIterator_seek(it, -100, True)
    assert lpos(it) == 0
    idx = pyzenv.ZnVec2i(2, 1)
    z.MatConstIterator_seek(it, idx(0))
    assert lpos(it) == 9
    z.MatConstIterator_seek(it, idx(0), True)
    assert lpos(it) == 12
    z.MatConstIterator_seek(it, None)
    assert lpos(it) == 0
    with pytest.raises(TypeError, match="overloaded function 'MatConstIterator_seek'"):
        z.MatConstIterator_seek(it, 5, 1)
    with pytest.raises(ValueError, match="argument 2 of type 'int const \\*'"):
        z.MatConstIterator_seek(it, idx(1))  # one int left where two are read


def test_positions(m):
    it = pyzenv.MatConstIterator(m, 2, 3)
    p = z.MatConstIterator_pos(it)
    assert (p.x, p.y) == (3, 2) and p.thisown
    out = pyzenv.ZnVec2i(0, 0)
    assert z.MatConstIterator_pos(it, out(0)) is None
    assert (out[0], out[1]) == (2, 3)
    with pytest.raises(ValueError) as err:
        z.MatConstIterator_pos(it, None)
    assert str(err.value) == ("invalid null reference in method 'MatConstIterator_pos', "
                              "argument 2 of type 'int *'")
    with pytest.raises(ValueError, match="argument 2 of type 'int \\*'"):
        z.MatConstIterator_pos(it, out(1))
    assert z.MatConstIterator___ref__(m) is NotImplemented


# ---- ownership and lifetime ----------------------------------------------------------------

def test_inplace_steps_hand_ownership_over(m):
    it = pyzenv.MatConstIterator(m)
    alias = it
    it += 1
    assert it is not alias and it.thisown and not alias.thisown
    assert state(alias) == state(it)
    with pytest.raises(TypeError) as err:
        z.MatConstIterator___iadd__(it, "x")
    assert str(err.value) == "in method 'MatConstIterator___iadd__', argument 2 of type 'ptrdiff_t'"
    with pytest.raises(OverflowError):
        z.MatConstIterator___iadd__(it, 2 ** 63)
    assert it.thisown


def test_iterators_outlive_their_matrix_proxies():
    code = """if True:
        import gc, pyzenv, _pyzenv as z
        m = pyzenv.Mat(3, 4, 4)
        it = pyzenv.MatConstIterator(m, 1, 0)
        c = pyzenv.MatConstIterator(it)
        moved = z.__add__(it, 2)
        p = it.ptr
        del m
        gc.collect()
        it += 1
        del c
        gc.collect()
        print(z.MatConstIterator_lpos(it), z.MatConstIterator_lpos(moved), it.m.total(), int(p) != 0)
        mm = moved.m
        del it, moved
        gc.collect()
        print(mm.total())
    """
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out == "5 6 12 True\n12\n"


def test_element_pointers_reach_to_the_end_of_the_storage():
    # A read of 2^31 - 1 bytes through any of them ran off the heap.
    code = """if True:
        import pyzenv, _pyzenv as z
        m = pyzenv.Mat(1, 12, 0, pyzenv.ZnScalar(1))
        it = pyzenv.MatConstIterator(m)
        it += 5
        loose = pyzenv.MatConstIterator()
        loose.ptr = m.data
        for name, p in [("ref", z.MatConstIterator___ref__(it)), ("ptr", it.ptr), ("start", it.slice_start),
                        ("end", it.slice_end), ("loose ref", z.MatConstIterator___ref__(loose)),
                        ("loose ptr", loose.ptr)]:
            try:
                z.norm_l1(p, p, 2 ** 31 - 1)
            except ValueError as e:
                n = int(str(e).split("reaches ")[1].split()[0])
                print(name, n, z.norm_l1(p, m.data, n) if n else "")
    """
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == ["ref 7 0", "ptr 7 0", "start 12 0", "end 0 ", "loose ref 0 ", "loose ptr 0 "]


def test_matrix_set_through_a_view_lives_as_long_as_the_iterator():
    # The matrix setter kept the matrix through the proxy it was called on; an
    # in-place result or the operand it leaves behind may go first, and the
    # iterator then read a freed header.
    code = """if True:
        import gc, sys, _pyzenv as z
        it = z.new_MatConstIterator(None)
        owner = z.MatConstIterator___iadd__(it, 1)      # takes the iterator over
        view = z.MatConstIterator___isub__(it, 5)       # a view of the operand left behind
        vec = z.new_ZnMatVec()
        z.ZnMatVec_push_back(vec, z.new_Mat(2, 3, 0))
        elem = z.ZnMatVec_back(vec)
        z.MatConstIterator_m_set(view, elem)
        z.ZnMatVec_clear(vec)                           # the element view becomes the owned copy
        before = sys.getrefcount(elem)
        del view
        gc.collect()
        print(sys.getrefcount(elem) == before)
        del elem
        gc.collect()
        copy = z.new_MatConstIterator(it)
        del it, owner
        gc.collect()
        m = z.MatConstIterator_m_get(copy)
        print(z.Mat_rows_get(m), z.Mat_cols_get(m), z.MatConstIterator_lpos(copy))
    """
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out == "True\n2 3 0\n"


# ---- NAryMatIterator -------------------------------------------------------------------------

def test_nary_dispatch():
    assert pyzenv.NAryMatIterator().narrays == 0
    it = pyzenv.NAryMatIterator(None, None)
    assert (it.narrays, it.nplanes, it.size, it.arrays, it.ptrs, it.planes) == (0, 0, 0, None, None, None)
    it = pyzenv.NAryMatIterator(None, None, 2)
    assert it.narrays == 0
    for args in [(None,), (pyzenv.Mat(),), (None, 1)]:
        with pytest.raises(TypeError, match="overloaded function 'new_NAryMatIterator'"):
            z.new_NAryMatIterator(*args)
    with pytest.raises(TypeError, match="^new_NAryMatIterator expected at most 3 arguments, got 4"):
        z.new_NAryMatIterator(None, None, None, None)
    with pytest.raises(TypeError, match="overloaded function 'NAryMatIterator_init'"):
        z.NAryMatIterator_init(it, None, None)
    assert z.NAryMatIterator_init(it, None, None, None) is None
    assert z.NAryMatIterator_init(it, None, None, None, 3) is None
    with pytest.raises(OverflowError, match="NAryMatIterator_narrays_set', argument 2 of type 'int'"):
        it.narrays = 2 ** 31
    with pytest.raises(OverflowError, match="NAryMatIterator_size_set', argument 2 of type 'size_t'"):
        it.size = -1


def test_nary_walks_planes(m, region):
    n = pyzenv.Mat(3, 4, S32)
    arrays = _zntest.mat_array([m, n])  # raw addresses: m and n stay referenced here
    it = pyzenv.NAryMatIterator(arrays, None)
    assert (it.narrays, it.nplanes, it.size) == (2, 1, 12)
    planes = pyzenv.Mat()
    it = pyzenv.NAryMatIterator(_zntest.mat_array([region]), planes)
    assert (it.narrays, it.nplanes, it.size) == (1, 3, 2)
    assert (planes.rows, planes.cols, addr(planes.data)) == (1, 2, addr(region.data))
    assert (it.planes.rows, it.planes.cols) == (1, 2) and not it.planes.thisown
    with pytest.raises(ValueError, match="argument 2 of type 'zenv::Mat \\*' holds one header"):
        pyzenv.NAryMatIterator(arrays, pyzenv.Mat())
    with pytest.raises(ValueError, match="argument 3 of type 'zenv::Mat \\*' holds one header"):
        z.NAryMatIterator_init(it, arrays, pyzenv.Mat(), None)
    with pytest.raises(ValueError, match="differ in size"):
        pyzenv.NAryMatIterator(_zntest.mat_array([m, region]), None)


def test_nary_planes_setter_takes_the_header_over():
    it = pyzenv.NAryMatIterator()
    h = pyzenv.Mat(2, 2, 0)
    it.planes = h
    assert not h.thisown and (it.planes.rows, it.planes.cols) == (2, 2)
    arrays = _zntest.mat_array([h])
    it.arrays = arrays
    assert int(it.arrays) == int(arrays) and not arrays.own()


def test_short_or_null_arrays_and_planes_refused_in_a_fresh_interpreter():
    code = """if True:
        import sys
        sys.path.insert(0, %r)
        import pyzenv, _pyzenv as z, _zntest
        m = pyzenv.Mat(3, 4, 4)
        it = pyzenv.MatConstIterator(m)
        v = pyzenv.ZnVec2i(1, 1)
        for call in (lambda: z.MatConstIterator_pos(it, v(1)), lambda: z.MatConstIterator_pos(it, None),
                     lambda: z.MatConstIterator_seek(it, v(1), True)):
            try:
                call()
            except ValueError:
                print("refused")
        n = pyzenv.Mat(3, 4, 4)
        arrays = _zntest.mat_array([m, n])
        try:
            pyzenv.NAryMatIterator(arrays, pyzenv.Mat(), -1)
        except ValueError:
            print("refused")
        print(z.MatConstIterator_lpos(it), (v[0], v[1]))
    """ % TEST_EXT
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out == "refused\nrefused\nrefused\nrefused\n0 (1, 1)\n"


def test_a_header_deleted_under_an_iterator_is_freed_with_it():
    """An iterator keeps the header it walks (and an n-ary one the planes
    header it writes): deleting that header's proxy clears the proxy, and the
    header is freed with the last iterator over it; an iterator over a member
    view, and a planes header set from one, keep the member's object, the
    view deleted or not."""
    code = """if True:
        import gc, sys
        sys.path.insert(0, %r)
        import pyzenv, _pyzenv as z, _zntest
        m = pyzenv.Mat(3, 4, 4)
        it = pyzenv.MatConstIterator(m)
        planes = pyzenv.Mat()
        n = pyzenv.Mat(3, 4, 4)
        nit = pyzenv.NAryMatIterator(_zntest.mat_array([n]), planes)
        # a planes header set from a member view keeps the member's object
        expr = z.Mat_mul(pyzenv.Mat(2, 2, 5), pyzenv.Mat(2, 2, 5))
        set_it = pyzenv.NAryMatIterator()
        set_it.planes = z.MatExpr_a_get(expr)
        # an iterator over a member view, the view deleted
        expr2 = z.Mat_mul(pyzenv.Mat(3, 3, 5), pyzenv.Mat(3, 3, 5))
        member = z.MatExpr_a_get(expr2)
        mit = z.new_MatConstIterator(member)
        z.delete_Mat(m)
        z.delete_Mat(planes)
        z.delete_Mat(member)
        del expr, expr2, member
        gc.collect()
        junk = [pyzenv.Mat(7, 9, 0) for _ in range(100)]
        print(it.m.rows, it.m.cols, nit.planes.rows, nit.planes.cols, m.this.__int__(), planes.this.__int__(),
              set_it.planes.rows, set_it.planes.cols, z.MatConstIterator_lpos(mit), z.Mat_rows_get(z.MatConstIterator_m_get(mit)))
        del it, nit, set_it, mit
        gc.collect()
    """ % TEST_EXT
    rc, out, err = run_python(code, env={"MALLOC_PERTURB_": "165"})
    assert rc == 0, err
    assert out.split() == ["3", "4", "1", "12", "0", "0", "2", "2", "0", "3"]
