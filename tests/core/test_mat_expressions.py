"""Matrix expressions and their operations, checked against NumPy: the
MatExpr constructors, accessors and members, every MatOp operation, the
dispatchers' texts, and expressions without an operation."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import expr, mat_type, over, read, saturate
from tests.helpers import run_python

INT_DEPTHS = [np.uint8, np.int8, np.uint16, np.int16, np.int32]
ALL_DEPTHS = INT_DEPTHS + [np.float32, np.float64]


@pytest.fixture
def op():
    return pyzenv.MatExpr(pyzenv.Mat()).op


def operands(dtype, seed=1, shape=(5, 7)):
    rng = np.random.default_rng(seed)
    if np.dtype(dtype).kind == "f":
        return rng.uniform(-50, 50, shape).astype(dtype), rng.uniform(-50, 50, shape).astype(dtype)
    info = np.iinfo(dtype)
    lo, hi = max(info.min, -3000), min(info.max, 3000)
    a = rng.integers(info.min, info.max, shape, endpoint=True).astype(dtype)
    b = rng.integers(lo, hi, shape, endpoint=True).astype(dtype)
    b[0, :3] = 0  # quotients by zero
    return a, b


# ---- construction and accessors ----------------------------------------------

def test_default_expression():
    e = pyzenv.MatExpr()
    assert (e.op, e.flags, e.alpha, e.beta) == (None, 0, 0.0, 0.0)
    assert [e.s[i] for i in range(4)] == [0.0] * 4
    assert all(m.empty() for m in (e.a, e.b, e.c))


def test_operation_form_defaults():
    m = over(np.arange(4, dtype=np.uint8).reshape(2, 2))
    e = pyzenv.MatExpr(None, 5)
    assert (e.op, e.flags, e.alpha, e.beta, [e.s[i] for i in range(4)]) == (None, 5, 1.0, 1.0, [0.0] * 4)
    e = pyzenv.MatExpr(None, 7, m, m, m, 2)
    assert (e.alpha, e.beta) == (2.0, 1.0) and int(e.a.data) == int(m.data)
    e = pyzenv.MatExpr(None, 7, m, m, m, 2, 3, pyzenv.ZnScalar(1, 2, 3, 4))
    assert (e.beta, [e.s[i] for i in range(4)]) == (3.0, [1.0, 2.0, 3.0, 4.0])


NEW_MATEXPR = ("Wrong number or type of arguments for overloaded function 'new_MatExpr'.\n"
               "  Possible C/C++ prototypes are:\n"
               "    zenv::MatExpr::MatExpr()\n"
               "    zenv::MatExpr::MatExpr(zenv::Mat const &)\n"
               + "".join("    zenv::MatExpr::MatExpr(zenv::MatOp const *,int%s)\n" % tail for tail in [
                   ",zenv::Mat const &,zenv::Mat const &,zenv::Mat const &,double,double,zenv::Scalar const &",
                   ",zenv::Mat const &,zenv::Mat const &,zenv::Mat const &,double,double",
                   ",zenv::Mat const &,zenv::Mat const &,zenv::Mat const &,double",
                   ",zenv::Mat const &,zenv::Mat const &,zenv::Mat const &",
                   ",zenv::Mat const &,zenv::Mat const &", ",zenv::Mat const &", ""]))


@pytest.mark.parametrize("args", [(pyzenv.MatExpr(),), (None,), (None, 2 ** 31), (None, 0, None),
                                  (None, 0, pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), 2 ** 1100)])
def test_new_matexpr_refusals(args):
    with pytest.raises(TypeError) as err:
        z.new_MatExpr(*args)
    assert str(err.value) == NEW_MATEXPR


def test_new_matexpr_count():
    with pytest.raises(TypeError) as err:
        z.new_MatExpr(*([None] * 9))
    assert str(err.value) == "new_MatExpr expected at most 8 arguments, got 9\nAdditional information:\n" + NEW_MATEXPR


def test_accessors_are_views_of_the_expression():
    a = np.arange(6, dtype=np.uint8).reshape(2, 3)
    e = pyzenv.MatExpr(over(a))
    e.alpha = 3
    assert e.alpha == 3.0 and isinstance(e.alpha, float)
    s = e.s
    s[2] = 9.0
    assert e.s[2] == 9.0
    view = e.a
    assert not view.thisown and int(view.data) == a.ctypes.data
    with pytest.raises(ValueError, match="invalid null reference in method 'MatExpr_a_set', argument 2"):
        z.MatExpr_a_set(e, None)
    f = pyzenv.MatExpr()
    f.op = e.op
    assert int(f.op.this) == int(e.op.this)
    z.MatExpr_op_set(f, None)
    assert f.op is None


def test_swap():
    e, f = expr(np.ones((2, 2), np.uint8)), pyzenv.MatExpr(None, 4)
    assert z.MatExpr_swap(e, f) is None
    assert (e.flags, e.op, f.a.rows) == (4, None, 2)
    with pytest.raises(ValueError) as err:
        z.MatExpr_swap(e, None)
    assert str(err.value) == "invalid null reference in method 'MatExpr_swap', argument 2 of type 'zenv::MatExpr &'"


# ---- the operations against NumPy --------------------------------------------

def wide(x):
    return x.astype(np.float64)


ARITHMETIC = [
    ("add", lambda a, b: wide(a) + wide(b)),
    ("subtract", lambda a, b: wide(a) - wide(b)),
    ("multiply", lambda a, b: wide(a) * wide(b)),
]


@pytest.mark.parametrize("dtype", ALL_DEPTHS)
@pytest.mark.parametrize("name,ref", ARITHMETIC)
def test_arithmetic(op, dtype, name, ref):
    a, b = operands(dtype)
    r = pyzenv.MatExpr()
    getattr(z, "MatOp_" + name)(op, expr(a), expr(b), r)
    if np.dtype(dtype).kind == "f":
        want = getattr(np, name)(a, b)
    else:
        want = saturate(ref(a, b), dtype)
    np.testing.assert_array_equal(read(r, dtype), want)


@pytest.mark.parametrize("dtype", ALL_DEPTHS)
def test_quotients(op, dtype):
    a, b = operands(dtype)
    r = pyzenv.MatExpr()
    with np.errstate(divide="ignore", invalid="ignore"):
        if np.dtype(dtype).kind == "f":
            b[0, :3] = 0
            want = a / b
        else:
            want = np.where(b == 0, 0, saturate(wide(a) / np.where(b == 0, 1, wide(b)), dtype)).astype(dtype)
    z.MatOp_divide(op, expr(a), expr(b), r)
    np.testing.assert_array_equal(read(r, dtype), want)


def test_eight_bit_numbers(op):
    r = pyzenv.MatExpr()
    a = np.array([[200, 5, 7, 1, 0, 255]], np.uint8)
    b = np.array([[100, 2, 2, 0, 0, 2]], np.uint8)
    for name, want in [("add", [255, 7, 9, 1, 0, 255]), ("subtract", [100, 3, 5, 1, 0, 253]),
                       ("multiply", [255, 10, 14, 0, 0, 255]), ("divide", [2, 2, 4, 0, 0, 128])]:
        getattr(z, "MatOp_" + name)(op, expr(a), expr(b), r)
        assert read(r, np.uint8).tolist() == [want], name


def test_scaled_products_and_quotients(op):
    a = np.array([[3, 5, 250]], np.uint8)
    b = np.array([[3, 3, 2]], np.uint8)
    r = pyzenv.MatExpr()
    z.MatOp_multiply(op, expr(a), expr(b), r, 0.5)
    assert read(r, np.uint8).tolist() == [[4, 8, 250]]  # 4.5 -> 4, 7.5 -> 8
    z.MatOp_divide(op, expr(a), expr(b), r, 3)
    assert read(r, np.uint8).tolist() == [[3, 5, 255]]
    z.MatOp_multiply(op, expr(a), 2, r)
    assert read(r, np.uint8).tolist() == [[6, 10, 255]]
    z.MatOp_divide(op, 10, expr(np.array([[4, 0, 3]], np.uint8)), r)
    assert read(r, np.uint8).tolist() == [[2, 0, 3]]  # 2.5 -> 2, by zero -> 0
    z.MatOp_divide(op, 1.0, expr(np.array([[2, 0]], np.float32)), r)
    assert read(r, np.float32).tolist() == [[0.5, np.inf]]


def test_scalars_per_channel(op):
    a = np.array([[[10, 20, 30], [250, 0, 5]]], np.uint8)
    r = pyzenv.MatExpr()
    z.MatOp_add(op, expr(a), pyzenv.ZnScalar(10, -5, 0.5, 99), r)
    assert read(r, np.uint8, 3).tolist() == [[[20, 15, 30], [255, 0, 6]]]
    z.MatOp_subtract(op, pyzenv.ZnScalar(100, 100, 100, 0), expr(a), r)
    assert read(r, np.uint8, 3).tolist() == [[[90, 80, 70], [0, 100, 95]]]


@pytest.mark.parametrize("dtype", [np.int8, np.int16, np.int32, np.float32])
def test_abs(op, dtype):
    a, _ = operands(dtype)
    r = pyzenv.MatExpr()
    z.MatOp_abs(op, expr(a), r)
    want = np.abs(a) if np.dtype(dtype).kind == "f" else saturate(np.abs(wide(a)), dtype)
    np.testing.assert_array_equal(read(r, dtype), want)


@pytest.mark.parametrize("dtype,cn", [(np.uint8, 1), (np.uint8, 3), (np.float64, 2)])
def test_transpose(op, dtype, cn):
    a = (np.arange(5 * 7 * cn) % 251).astype(dtype).reshape((5, 7, cn) if cn > 1 else (5, 7))
    r = pyzenv.MatExpr()
    z.MatOp_transpose(op, expr(a), r)
    np.testing.assert_array_equal(read(r, dtype, cn), np.swapaxes(a, 0, 1))


def test_matmul_and_invert(op):
    rng = np.random.default_rng(3)
    a = rng.standard_normal((4, 4)) + 4 * np.eye(4)
    b = rng.standard_normal((4, 3))
    r = pyzenv.MatExpr()
    z.MatOp_matmul(op, expr(a), expr(b), r)
    np.testing.assert_allclose(read(r, np.float64), a @ b, rtol=1e-12, atol=1e-12)
    for method in (z.kDecompLU, z.kDecompSVD, z.kDecompQR):
        z.MatOp_invert(op, expr(a), method, r)
        np.testing.assert_allclose(read(r, np.float64), np.linalg.inv(a), atol=1e-9)
    spd = a @ a.T
    z.MatOp_invert(op, expr(spd), z.kDecompCholeshy, r)
    np.testing.assert_allclose(read(r, np.float64), np.linalg.inv(spd), atol=1e-9)


def test_bitwise_and_aug_assign(op):
    a = np.array([[0b1100, 0xFF, 7]], np.uint8)
    b = np.array([[0b1010, 0x0F, 0]], np.uint8)
    for name, f in [("and", np.bitwise_and), ("or", np.bitwise_or), ("xor", np.bitwise_xor)]:
        m = a.copy()
        getattr(z, "MatOp_aug_assign_" + name)(op, expr(b), over(m))
        np.testing.assert_array_equal(m, f(a, b))
    for name, want in [("add", [[22, 255, 7]]), ("subtract", [[2, 240, 7]]), ("divide", [[1, 17, 0]])]:
        m = a.copy()
        getattr(z, "MatOp_aug_assign_" + name)(op, expr(b), over(m))
        assert m.tolist() == want, name


def test_aug_assign_multiply_is_the_matrix_product(op):
    a = np.array([[1.0, 2.0], [3.0, 4.0]])
    b = np.array([[0.0, 1.0], [1.0, 0.0]])
    m = over(a.copy())
    z.MatOp_aug_assign_multiply(op, expr(b), m)
    np.testing.assert_array_equal(read(m, np.float64), a @ b)


def test_regions_diagonals_and_queries(op):
    a = np.arange(20, dtype=np.int16).reshape(4, 5)
    e, r = expr(a), pyzenv.MatExpr()
    z.MatOp_roi(op, e, pyzenv.Range(1, 3), pyzenv.Range(2, 5), r)
    np.testing.assert_array_equal(read(r, np.int16), a[1:3, 2:5])
    z.MatOp_diag(op, e, 1, r)
    np.testing.assert_array_equal(read(r, np.int16)[:, 0], np.diagonal(a, 1))
    size = z.MatOp_size(op, e)
    assert (size.width, size.height) == (5, 4) and size is not z.MatOp_size(op, e)
    assert z.MatOp_type(op, e) == mat_type(np.int16)
    assert z.MatOp_element_wise(op, e) is False


def test_assign_converts_to_the_type_asked_for(op):
    e = expr(np.array([[1.5, 2.5, -1.0]], np.float32))
    m = pyzenv.Mat()
    z.MatOp_assign(op, e, m)
    assert m.type() == mat_type(np.float32)
    z.MatOp_assign(op, e, m, mat_type(np.uint8))
    assert read(m, np.uint8).tolist() == [[2, 2, 0]]


def test_results_are_seen_through_every_proxy(op):
    r = pyzenv.MatExpr()
    same = pyzenv.MatExpr.__new__(pyzenv.MatExpr)
    same.this = r.this
    z.MatOp_transpose(op, expr(np.zeros((2, 3), np.uint8)), r)
    assert (same.a.rows, same.a.cols) == (3, 2)


# ---- MatExpr members ----------------------------------------------------------

def test_members_against_numpy():
    a = np.arange(12, dtype=np.float64).reshape(3, 4)
    b = np.full((3, 4), 2.0)
    e = expr(a)
    np.testing.assert_array_equal(read(e.row(1), np.float64), a[1:2])
    np.testing.assert_array_equal(read(e.col(2), np.float64), a[:, 2:3])
    np.testing.assert_array_equal(read(e.diag(), np.float64)[:, 0], np.diagonal(a))
    np.testing.assert_array_equal(read(z.MatExpr_diag(e, 0), np.float64)[:, 0], np.diagonal(a))
    np.testing.assert_array_equal(read(e(pyzenv.Range(0, 2), pyzenv.Range(1, 3)), np.float64), a[0:2, 1:3])
    np.testing.assert_array_equal(read(e(pyzenv.ZnRect(1, 0, 2, 2)), np.float64), a[0:2, 1:3])
    np.testing.assert_array_equal(read(e.t(), np.float64), a.T)
    np.testing.assert_array_equal(read(e.mul(over(b)), np.float64), a * b)
    np.testing.assert_array_equal(read(z.MatExpr_mul(e, expr(b), 0.5), np.float64), a * b * 0.5)
    np.testing.assert_array_equal(read(z.MatExpr_mul(e, over(b), 2), np.float64), a * b * 2)
    sq = expr(np.array([[2.0, 1.0], [1.0, 3.0]]))
    np.testing.assert_allclose(read(sq.inv(), np.float64), np.linalg.inv([[2.0, 1.0], [1.0, 3.0]]), atol=1e-12)
    assert (e.size().width, e.size().height, e.type()) == (4, 3, mat_type(np.float64))
    v, w = np.array([[1.0, 2.0, 3.0]]), np.array([[4.0, 5.0, 6.0]])
    np.testing.assert_array_equal(read(expr(v).cross(over(w)), np.float64), np.cross(v, w))
    assert expr(v).dot(over(w)) == 32.0


MEMBER_PROTOS = {
    "MatExpr_diag": ["zenv::MatExpr::diag(int) const", "zenv::MatExpr::diag() const"],
    "MatExpr___call__": ["zenv::MatExpr::operator ()(zenv::Range const &,zenv::Range const &) const",
                         "zenv::MatExpr::operator ()(zenv::Rect const &) const"],
    "MatExpr_inv": ["zenv::MatExpr::inv(int) const", "zenv::MatExpr::inv() const"],
    "MatExpr_mul": ["zenv::MatExpr::mul(zenv::MatExpr const &,double) const",
                    "zenv::MatExpr::mul(zenv::MatExpr const &) const",
                    "zenv::MatExpr::mul(zenv::Mat const &,double) const", "zenv::MatExpr::mul(zenv::Mat const &) const"],
    "MatOp_add": ["zenv::MatOp::add(zenv::MatExpr const &,zenv::MatExpr const &,zenv::MatExpr &) const",
                  "zenv::MatOp::add(zenv::MatExpr const &,zenv::Scalar const &,zenv::MatExpr &) const"],
    "MatOp_subtract": ["zenv::MatOp::subtract(zenv::MatExpr const &,zenv::MatExpr const &,zenv::MatExpr &) const",
                       "zenv::MatOp::subtract(zenv::Scalar const &,zenv::MatExpr const &,zenv::MatExpr &) const"],
    "MatOp_multiply": [
        "zenv::MatOp::multiply(zenv::MatExpr const &,zenv::MatExpr const &,zenv::MatExpr &,double) const",
        "zenv::MatOp::multiply(zenv::MatExpr const &,zenv::MatExpr const &,zenv::MatExpr &) const",
        "zenv::MatOp::multiply(zenv::MatExpr const &,double,zenv::MatExpr &) const"],
    "MatOp_divide": [
        "zenv::MatOp::divide(zenv::MatExpr const &,zenv::MatExpr const &,zenv::MatExpr &,double) const",
        "zenv::MatOp::divide(zenv::MatExpr const &,zenv::MatExpr const &,zenv::MatExpr &) const",
        "zenv::MatOp::divide(double,zenv::MatExpr const &,zenv::MatExpr &) const"],
    "MatOp_assign": ["zenv::MatOp::assign(zenv::MatExpr const &,zenv::Mat &,int) const",
                     "zenv::MatOp::assign(zenv::MatExpr const &,zenv::Mat &) const"],
}
MEMBER_MAX = {"MatExpr_diag": 2, "MatExpr___call__": 3, "MatExpr_inv": 2, "MatExpr_mul": 3, "MatOp_add": 4,
              "MatOp_subtract": 4, "MatOp_multiply": 5, "MatOp_divide": 5, "MatOp_assign": 4}


def protos(name):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in MEMBER_PROTOS[name]))


@pytest.mark.parametrize("name", sorted(MEMBER_PROTOS))
def test_dispatcher_texts(name):
    with pytest.raises(TypeError) as err:
        getattr(z, name)()
    assert str(err.value) == protos(name)
    n = MEMBER_MAX[name] + 1
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*([None] * n))
    assert str(err.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n%s"
                              % (name, n - 1, n, protos(name)))


def test_dispatch_edges(op):
    e1, e2, r, s = expr(np.ones((2, 2), np.uint8)), expr(np.ones((2, 2), np.uint8)), pyzenv.MatExpr(), pyzenv.ZnScalar(1)
    for call in [lambda: z.MatOp_add(op, s, e1, r), lambda: z.MatOp_subtract(op, e1, s, r),
                 lambda: z.MatOp_divide(op, e1, 2, r), lambda: z.MatOp_assign(op, e1, pyzenv.Mat(), 2 ** 31),
                 lambda: z.MatOp_add(op, None, e2, r), lambda: z.MatOp_add(op, e1, e2),
                 lambda: z.MatExpr_mul(e1, None), lambda: z.MatExpr_inv(e1, "1")]:
        with pytest.raises(TypeError, match="Wrong number or type of arguments"):
            call()
    with pytest.raises(OverflowError, match="in method 'MatOp_diag', argument 3 of type 'int'"):
        z.MatOp_diag(op, e1, 2 ** 31, r)
    with pytest.raises(TypeError, match="in method 'MatOp_diag', argument 3 of type 'int'"):
        z.MatOp_diag(op, e1, 1.5, r)
    with pytest.raises(ValueError) as err:
        z.MatOp_abs(op, e1, None)
    assert str(err.value) == "invalid null reference in method 'MatOp_abs', argument 3 of type 'zenv::MatExpr &'"
    with pytest.raises(TypeError, match="in method 'MatOp_roi', argument 3 of type 'zenv::Range const &'"):
        z.MatOp_roi(op, e1, 5, None, r)
    with pytest.raises(TypeError) as err:
        z.MatOp_abs(e1, e1, r)
    assert str(err.value) == "in method 'MatOp_abs', argument 1 of type 'zenv::MatOp const *'"
    with pytest.raises(TypeError) as err:
        z.MatOp_abs(op, e1)
    assert str(err.value) == "MatOp_abs expected 3 arguments, got 2"
    with pytest.raises(TypeError, match="in method 'MatExpr_row', argument 2 of type 'int'"):
        z.MatExpr_row(e1, 1.5)
    with pytest.raises(OverflowError, match="in method 'MatExpr_row', argument 2 of type 'int'"):
        z.MatExpr_row(e1, 2 ** 31)
    z.MatOp_invert(op, expr(np.eye(2)), True, r)  # True passes 1, the SVD method
    assert read(r, np.float64).tolist() == [[1.0, 0.0], [0.0, 1.0]]


def test_none_as_the_operation_is_refused():
    e = expr(np.ones((2, 2), np.uint8))
    with pytest.raises(TypeError, match="in method 'MatOp_transpose', argument 1 of type 'zenv::MatOp const \\*'"):
        z.MatOp_transpose(None, e, pyzenv.MatExpr())
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::MatOp const \\*'"):
        z.MatOp_add(None, e, e, pyzenv.MatExpr())
    assert z.delete_MatOp(None) is None


# ---- expressions as adapters ----------------------------------------------------

def test_expression_adapter_reads_the_value():
    a = np.arange(6, dtype=np.int32).reshape(2, 3)
    e = expr(a)
    ia = z.new__InputArray(e)
    assert z._InputArray_kind(ia) == z._InputArray_kExpr
    assert (z._InputArray_type(ia), z._InputArray_rows(ia), z._InputArray_cols(ia)) == (4, 2, 3)
    np.testing.assert_array_equal(read(z._InputArray_get_mat(ia), np.int32), a)
    with pytest.raises(ValueError, match="an expression cannot be written"):
        z._OutputArray_create(z.new__OutputArray(z._InputArray_kExpr, e), 1, 1, 0)


# ---- in a separate interpreter -------------------------------------------------

def test_expressions_without_operation():
    code = """
import numpy as np, _pyzenv as z, pyzenv
e = pyzenv.MatExpr()
f = pyzenv.MatExpr(None, 3, pyzenv.from_numpy(np.ones((2, 2), np.uint8)))
g = pyzenv.MatExpr(pyzenv.Mat())
op, r = g.op, pyzenv.MatExpr()
calls = [lambda: e.size(), lambda: e.type(), lambda: e.row(0), lambda: e.t(), lambda: e.inv(), lambda: e.diag(),
         lambda: e.mul(g), lambda: g.mul(e), lambda: f.cross(pyzenv.Mat()), lambda: f.dot(pyzenv.Mat()),
         lambda: z.MatOp_add(op, e, g, r), lambda: z.MatOp_size(op, f), lambda: z.MatOp_assign(op, f, pyzenv.Mat()),
         lambda: z.MatOp_aug_assign_add(op, e, pyzenv.Mat()), lambda: z.MatOp_element_wise(op, e),
         lambda: z._InputArray_get_mat(z.new__InputArray(f)), lambda: z._InputArray_type(z.new__InputArray(e))]
for call in calls:
    try:
        call()
        print("no error")
    except ValueError as err:
        assert str(err) == "expression has no operation", err
print(f.a.rows, f.flags, e.alpha)  # reading stays allowed
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["2", "3", "0.0"]


def test_delete_matop_clears_the_proxy_only():
    code = """
import numpy as np, _pyzenv as z, pyzenv
e = pyzenv.MatExpr(pyzenv.from_numpy(np.full((2, 2), 3, np.uint8)))
op = e.op
z.delete_MatOp(op)
try:
    z.MatOp_type(op, e)
except TypeError as err:
    print("refused")
r = pyzenv.MatExpr()
z.MatOp_add(e.op, e, e, r)   # the operation object keeps serving
m = pyzenv.Mat()
z.MatOp_assign(r.op, r, m)
print(m.rows, z.MatOp_type(r.op, r))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["refused", "2", "0"]


def test_views_outlive_their_expression():
    code = """
import gc, numpy as np, _pyzenv as z, pyzenv
def make():
    e = pyzenv.MatExpr(pyzenv.from_numpy(np.full((512, 512), 7, np.uint8)))
    return e.a, e.s, z.new__InputArray(e)
a, s, ia = make()
gc.collect()
print(a.rows, s[0], z._InputArray_rows(ia))
e = pyzenv.MatExpr(pyzenv.from_numpy(np.zeros((3, 3), np.uint8)))
view = e.a
z.delete_MatExpr(e)
gc.collect()
print(view.rows)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["512", "0.0", "512", "3"]
