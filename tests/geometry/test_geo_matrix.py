"""Matrix3f: constructors, equality, products and element pointers."""
import sys

import numpy as np
import pytest

import _pyzenv as m
from pyzenv import Matrix3f

PROTOTYPES = [
    "lumenfold::geometry::Matrix3f::Matrix3f(float)",
    "lumenfold::geometry::Matrix3f::Matrix3f()",
    "lumenfold::geometry::Matrix3f::Matrix3f(std::array< float,3 > const &,std::array< float,3 > const &,"
    "std::array< float,3 > const &)",
    "lumenfold::geometry::Matrix3f::Matrix3f(float,float,float,float,float,float,float,float,float)",
    "lumenfold::geometry::Matrix3f::Matrix3f(lumenfold::geometry::Matrix3f const &)",
    "lumenfold::geometry::Matrix3f::Matrix3f(lumenfold::geometry::Matrix3f &&)",
]
AT_PROTOTYPES = ["lumenfold::geometry::Matrix3f::at(size_t,size_t)",
                 "lumenfold::geometry::Matrix3f::at(size_t,size_t) const"]


def mat(a):
    return Matrix3f(*[float(v) for v in np.asarray(a, dtype=np.float32).ravel()])


def test_side_constant():
    assert m.Matrix3f_kSide == 3


def test_default_is_identity_and_float_form_is_diagonal():
    assert Matrix3f() == mat(np.eye(3))
    assert Matrix3f(1.0) == Matrix3f()
    assert Matrix3f(2.5) == mat(2.5 * np.eye(3))
    assert not Matrix3f(2) == Matrix3f()


def test_nine_values_are_row_major():
    a = np.arange(1, 10).reshape(3, 3)
    e = mat(np.eye(3)[[1, 0, 2]])  # swaps rows 0 and 1 from the left
    assert e * mat(a) == mat(a[[1, 0, 2]])
    assert mat(a) * e == mat(a[:, [1, 0, 2]])


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_products_match_known_answers(seed):
    rng = np.random.default_rng(seed)
    a = rng.integers(-9, 10, (3, 3)).astype(np.float32)
    b = rng.integers(-9, 10, (3, 3)).astype(np.float32)
    ma, mb = mat(a), mat(b)
    product = ma * mb
    assert product == mat(a @ b)
    assert product.thisown and product.this not in (ma.this, mb.this)
    assert ma == mat(a) and mb == mat(b)


def test_copy_leaves_the_source_usable():
    a = mat(np.arange(9))
    c = Matrix3f(a)
    assert c == a and c.this != a.this
    assert a * Matrix3f() == a


@pytest.mark.parametrize("count", [2, 4, 5, 6, 7, 8])
def test_argument_counts_without_a_form(count, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_Matrix3f(*[1.0] * count)
    assert str(err.value) == overload_text("new_Matrix3f", PROTOTYPES)


def test_too_many_arguments(overload_text):
    with pytest.raises(TypeError) as err:
        m.new_Matrix3f(*[1.0] * 10)
    assert str(err.value) == ("new_Matrix3f expected at most 9 arguments, got 10\nAdditional information:\n"
                              + overload_text("new_Matrix3f", PROTOTYPES))


@pytest.mark.parametrize("args", [([1, 2, 3], [4, 5, 6], [7, 8, 9]), ("1",), (None,), (1e39,)])
def test_refused_constructor_arguments(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_Matrix3f(*args)
    assert str(err.value) == overload_text("new_Matrix3f", PROTOTYPES)


def test_at_returns_float_pointer_objects():
    a = Matrix3f()
    p, q = a.at(1, 2), a.at(1, 2)
    assert "float *" in repr(p) and p is not q
    assert not isinstance(p, float)


def test_at_pointer_keeps_the_matrix_alive():
    a = Matrix3f()
    this = a.this
    before = sys.getrefcount(this)
    p = a.at(0, 0)
    assert sys.getrefcount(this) == before + 1
    del p
    assert sys.getrefcount(this) == before


@pytest.mark.parametrize("row,col", [(3, 0), (0, 3), (2 ** 64 - 1, 1)])
def test_at_beyond_the_side_raises_index_error(row, col):
    with pytest.raises(IndexError, match="out of range"):
        Matrix3f().at(row, col)


@pytest.mark.parametrize("args", [(-1, 0), (0, 2 ** 64), (0, 1.0), (0,)])
def test_at_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.Matrix3f_at(Matrix3f(), *args)
    assert str(err.value) == overload_text("Matrix3f_at", AT_PROTOTYPES)


def test_operators_on_wrong_input():
    assert (Matrix3f() == 1) is False
    with pytest.raises(TypeError, match="unsupported operand"):
        Matrix3f() * 2
    assert m.Matrix3f___mul__(Matrix3f(), None) is NotImplemented
    assert m.Matrix3f___eq__(Matrix3f()) is NotImplemented
    assert not hasattr(m, "Matrix3f___ne__") and not hasattr(m, "Matrix3f_type")


def test_none_as_self():
    with pytest.raises(TypeError) as err:
        m.Matrix3f_at(None, 0, 0)
    assert "Matrix3f_at" in str(err.value)
    assert m.delete_Matrix3f(None) is None
