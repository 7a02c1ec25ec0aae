// Matrix expressions, evaluated eagerly: the library's one operation object,
// the base operations of MatOp and the members of MatExpr.

#include <string>
#include <utility>
#include <vector>

#include "core/elementwise/elementwise.h"
#include "core/linalg/linalg.h"
#include "core/system/raise.h"
#include "zenv/core/arithm.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"
#include "zenv/core/mat_expr.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// The operation of every expression the library makes: the value is `a`.
class ValueOp final : public MatOp {
public:
    void assign(const MatExpr& expr, Mat& m, int type = -1) const override;
};

// The object is deliberately not destroyed, so expressions held in static objects can still use it
// while the process exits. Its address also serves as the mark by which value_of recognises an
// expression already computed.
const MatOp* value_op() {
    static const ValueOp* op = new ValueOp;  // lives until the process ends
    return op;
}

// The value of an expression.
Mat value_of(const MatExpr& e, const char* func) {
    if (!e.op) detail::no_operation(func);
    // The usual case: the value is already in a, and the header returned shares its elements, so
    // callers must not write through it.
    if (e.op == value_op()) return e.a;
    // Any other operation, from a class derived from MatOp, is asked to produce its value; -1
    // leaves the type to it.
    Mat m;
    e.op->assign(e, m, -1);
    return m;
}

// res becomes the expression whose value is m.
void set_value(MatExpr& res, const Mat& m) { res = MatExpr(value_op(), 0, m); }

// Binds the Scalar as a column of four doubles, so that the array functions below apply it per
// channel.
const Matx<double, 4, 1>& as_column(const Scalar& s) { return s; }

void ValueOp::assign(const MatExpr& expr, Mat& m, int type) const {
    static const char func[] = "zenv::MatOp::assign";
    if (!expr.op) detail::no_operation(func);
    if (type < 0 || type == expr.a.type()) {
        // Without a change of type only the header is assigned, so m shares its elements with the
        // expression. The test skips assigning a matrix to itself.
        if (&m != &expr.a) m = expr.a;
        return;
    }
    // A conversion changes the depth only: 8-bit with three channels can become float with three
    // channels, but not float with one.
    if (ZN_MAT_CN(type) != expr.a.channels())
        detail::throw_library_error<exceptions::ArgumentsError>("The type asked for has another channel count", func,
                                                                kFile, __LINE__);
    // m may be expr.a itself, so the source is held by a header of its own while m is rewritten.
    const Mat v = expr.a;
    detail::convert_scale(v, m, ZN_MAT_DEPTH(type));
}

}  // namespace

namespace detail {

// Callers dereference op directly after this call, so it has to throw. They pass their own name,
// which the error then reports.
void no_operation(const char* func) {
    throw_library_error<exceptions::ArgumentsError>("expression has no operation", func, kFile, __LINE__);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// MatOp: the base operations compute on the operands' values at once.
// ---------------------------------------------------------------------------

MatOp::~MatOp() {}

bool MatOp::element_wise(const MatExpr& expr) const {
    // The value is discarded. Evaluating it makes an expression without an operation fail here as
    // it does in the other members.
    value_of(expr, "zenv::MatOp::element_wise");
    return false;
}

void MatOp::roi(const MatExpr& expr, const Range& rowRange, const Range& colRange, MatExpr& res) const {
    const Mat v = value_of(expr, "zenv::MatOp::roi");
    // The range is taken on the value's header; no new matrix is filled, unlike in the arithmetic
    // operations below.
    set_value(res, v(rowRange, colRange));
}

void MatOp::diag(const MatExpr& expr, int d, MatExpr& res) const {
    const Mat v = value_of(expr, "zenv::MatOp::diag");
    set_value(res, v.diag(d));
}

void MatOp::aug_assign_add(const MatExpr& expr, Mat& m) const {
    const Mat v = value_of(expr, "zenv::MatOp::aug_assign_add");
    // m is the first operand and also the output. It is passed as an ordinary output, whereas +=
    // between two matrices hands over one of fixed size and type.
    zenv::add(m, v, m);
}

void MatOp::aug_assign_subtract(const MatExpr& expr, Mat& m) const {
    const Mat v = value_of(expr, "zenv::MatOp::aug_assign_subtract");
    zenv::subtract(m, v, m);
}

// The matrix product m · value, through a temporary.
void MatOp::aug_assign_multiply(const MatExpr& expr, Mat& m) const {
    const Mat v = value_of(expr, "zenv::MatOp::aug_assign_multiply");
    // m stands on the left, and the order matters for a matrix product. The empty matrix with
    // weight 0.0 means that nothing is added to it.
    detail::gemm_matrix(m, v, 1.0, Mat(), 0.0, m, 0);
}

void MatOp::aug_assign_divide(const MatExpr& expr, Mat& m) const {
    const Mat v = value_of(expr, "zenv::MatOp::aug_assign_divide");
    // Element by element, unlike the matrix product in aug_assign_multiply.
    zenv::divide(m, v, m);
}

void MatOp::aug_assign_and(const MatExpr& expr, Mat& m) const {
    const Mat v = value_of(expr, "zenv::MatOp::aug_assign_and");
    zenv::bitwise_and(m, v, m);
}

void MatOp::aug_assign_or(const MatExpr& expr, Mat& m) const {
    const Mat v = value_of(expr, "zenv::MatOp::aug_assign_or");
    zenv::bitwise_or(m, v, m);
}

void MatOp::aug_assign_xor(const MatExpr& expr, Mat& m) const {
    const Mat v = value_of(expr, "zenv::MatOp::aug_assign_xor");
    zenv::bitwise_xor(m, v, m);
}

void MatOp::add(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res) const {
    const Mat v1 = value_of(expr1, "zenv::MatOp::add"), v2 = value_of(expr2, "zenv::MatOp::add");
    // The values may share elements with the caller's matrices, so the result goes to a new matrix
    // and the operands stay untouched. The operations from here to invert follow the same steps:
    // evaluate, compute into out, wrap.
    Mat out;
    zenv::add(v1, v2, out);
    set_value(res, out);
}

void MatOp::add(const MatExpr& expr1, const Scalar& s, MatExpr& res) const {
    const Mat v1 = value_of(expr1, "zenv::MatOp::add");
    Mat out;
    zenv::add(v1, as_column(s), out);
    set_value(res, out);
}

void MatOp::subtract(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res) const {
    const Mat v1 = value_of(expr1, "zenv::MatOp::subtract"), v2 = value_of(expr2, "zenv::MatOp::subtract");
    Mat out;
    zenv::subtract(v1, v2, out);
    set_value(res, out);
}

void MatOp::subtract(const Scalar& s, const MatExpr& expr, MatExpr& res) const {
    const Mat v = value_of(expr, "zenv::MatOp::subtract");
    Mat out;
    // The scalar is the first argument because the order counts: this is s minus each element, not
    // the reverse.
    zenv::subtract(as_column(s), v, out);
    set_value(res, out);
}

void MatOp::multiply(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res, double scale) const {
    const Mat v1 = value_of(expr1, "zenv::MatOp::multiply"), v2 = value_of(expr2, "zenv::MatOp::multiply");
    Mat out;
    // The element-wise product, with each result multiplied by scale; the matrix product is
    // matmul.
    zenv::multiply(v1, v2, out, scale);
    set_value(res, out);
}

void MatOp::multiply(const MatExpr& expr1, double s, MatExpr& res) const {
    const Mat v = value_of(expr1, "zenv::MatOp::multiply");
    Mat out;
    // Scaling is a conversion to the same depth (-1) with no offset, so results saturate: an 8-bit
    // 200 times 1.5 is 300 and is stored as 255.
    detail::convert_scale(v, out, -1, s, 0.0);
    set_value(res, out);
}

void MatOp::divide(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res, double scale) const {
    const Mat v1 = value_of(expr1, "zenv::MatOp::divide"), v2 = value_of(expr2, "zenv::MatOp::divide");
    Mat out;
    zenv::divide(v1, v2, out, scale);
    set_value(res, out);
}

void MatOp::divide(double s, const MatExpr& expr, MatExpr& res) const {
    const Mat v = value_of(expr, "zenv::MatOp::divide");
    Mat out;
    // Each element becomes s divided by it, so s = 1 gives reciprocals.
    zenv::divide(s, v, out);
    set_value(res, out);
}

void MatOp::abs(const MatExpr& expr, MatExpr& res) const {
    const Mat v = value_of(expr, "zenv::MatOp::abs");
    Mat out;
    // The shared element-wise routine takes two operands, and the absolute value needs one, so v
    // fills both places.
    detail::elementwise(detail::ElemOp::kAbs, v, v, out, no_array(), -1, 1.0, "zenv::MatOp::abs");
    set_value(res, out);
}

void MatOp::transpose(const MatExpr& expr, MatExpr& res) const {
    const Mat v = value_of(expr, "zenv::MatOp::transpose");
    Mat out;
    detail::transpose(v, out);
    set_value(res, out);
}

void MatOp::matmul(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res) const {
    const Mat v1 = value_of(expr1, "zenv::MatOp::matmul"), v2 = value_of(expr2, "zenv::MatOp::matmul");
    Mat out;
    // Factor 1.0, no addend and no flags: the plain product v1 * v2.
    detail::gemm_matrix(v1, v2, 1.0, Mat(), 0.0, out, 0);
    set_value(res, out);
}

void MatOp::invert(const MatExpr& expr, int method, MatExpr& res) const {
    const Mat v = value_of(expr, "zenv::MatOp::invert");
    Mat out;
    detail::invert_matrix(v, out, method);
    set_value(res, out);
}

Size MatOp::size(const MatExpr& expr) const {
    const Mat v = value_of(expr, "zenv::MatOp::size");
    // Size takes the width first, so a value of 3 rows and 5 columns gives Size(5, 3). The base
    // version evaluates the whole expression to learn this.
    return Size(v.cols, v.rows);
}

int MatOp::type(const MatExpr& expr) const { return value_of(expr, "zenv::MatOp::type").type(); }

// ---------------------------------------------------------------------------
// The Mat members that return expressions
// ---------------------------------------------------------------------------

MatExpr Mat::t() const {
    // The transposition happens now, into new storage, so later changes to this matrix do not show
    // in the expression. inv and mul below are equally immediate.
    Mat out;
    detail::transpose(*this, out);
    return MatExpr(out);
}

MatExpr Mat::inv(DecompTypes method) const {
    Mat out;
    detail::invert_matrix(*this, out, method);
    return MatExpr(out);
}

MatExpr Mat::mul(const Mat& m, double scale) const {
    Mat out;
    // Multiplies element by element; use operator*= or matmul for the matrix product.
    zenv::multiply(*this, m, out, scale);
    return MatExpr(out);
}

namespace {

std::vector<int> extents_of(int ndims, const int* ext, const char* func) {
    // Checked before ext is used, since ndims is the length of the range read from it.
    if (ndims < 0 || ndims > ZN_MAX_DIM)
        detail::throw_library_error<exceptions::ArgumentsError>("The number of dimensions is out of range", func,
                                                                kFile, __LINE__);
    // A null pointer is accepted with ndims 0, which yields an empty list of extents.
    if (ndims > 0 && !ext)
        detail::throw_library_error<exceptions::ArgumentsError>("invalid null array of extents", func, kFile,
                                                                __LINE__);
    return std::vector<int>(ext, ext + ndims);
}

MatExpr identity(Mat m) {
    // Scalar::all(1) puts a 1 in the channels of each diagonal element, up to the four that a
    // Scalar can describe.
    detail::fill_identity(m, Scalar::all(1));
    return MatExpr(m);
}

}  // namespace

// A default Scalar is all zeros, and the matrix is allocated and filled at once, so the expression
// costs the full storage from the start.
MatExpr Mat::zeros(int rows, int cols, int type) { return MatExpr(Mat(rows, cols, type, Scalar())); }
MatExpr Mat::zeros(int rows, int cols, DepthTypes depth, int cn) { return MatExpr(Mat(rows, cols, depth, cn, Scalar())); }
MatExpr Mat::zeros(Size size, int type) { return MatExpr(Mat(size, type, Scalar())); }
MatExpr Mat::zeros(int ndims, const int* ext, int type) {
    return MatExpr(Mat(extents_of(ndims, ext, "zenv::Mat::zeros"), type, Scalar()));
}

// Scalar::all(1) is needed here: Scalar(1) would set the first channel only and leave the others
// 0.
MatExpr Mat::ones(int rows, int cols, int type) { return MatExpr(Mat(rows, cols, type, Scalar::all(1))); }
MatExpr Mat::ones(int rows, int cols, DepthTypes depth, int cn) {
    return MatExpr(Mat(rows, cols, depth, cn, Scalar::all(1)));
}
MatExpr Mat::ones(Size size, int type) { return MatExpr(Mat(size, type, Scalar::all(1))); }
MatExpr Mat::ones(int ndims, const int* ext, int type) {
    return MatExpr(Mat(extents_of(ndims, ext, "zenv::Mat::ones"), type, Scalar::all(1)));
}

// The matrix is passed on unfilled because identity clears it before writing the diagonal.
MatExpr Mat::eye(int rows, int cols, int type) { return identity(Mat(rows, cols, type)); }
MatExpr Mat::eye(int rows, int cols, DepthTypes depth, int cn) { return identity(Mat(rows, cols, depth, cn)); }
MatExpr Mat::eye(Size size, int type) { return identity(Mat(size, type)); }

// ---------------------------------------------------------------------------
// MatExpr
// ---------------------------------------------------------------------------

MatExpr::MatExpr(const Mat& m) : op(value_op()), flags(0), a(m), b(), c(), alpha(1), beta(1), s() {}

Size MatExpr::size() const {
    // The members that call through op test it themselves first, as a default-constructed
    // expression may have none, and the message can then name the member called.
    if (!op) detail::no_operation("zenv::MatExpr::size");
    return op->size(*this);
}

int MatExpr::type() const {
    if (!op) detail::no_operation("zenv::MatExpr::type");
    return op->type(*this);
}

// Taken directly on the value, as col is, rather than through an operation of op as diag and the
// ranges are.
MatExpr MatExpr::row(int y) const { return MatExpr(value_of(*this, "zenv::MatExpr::row").row(y)); }

MatExpr MatExpr::col(int x) const { return MatExpr(value_of(*this, "zenv::MatExpr::col").col(x)); }

MatExpr MatExpr::diag(int d) const {
    MatExpr res;
    if (!op) detail::no_operation("zenv::MatExpr::diag");
    // res starts empty and the operation replaces it, so a derived operation can return an
    // expression of its own kind instead of a computed value.
    op->diag(*this, d, res);
    return res;
}

MatExpr MatExpr::operator()(const Range& rowRange, const Range& colRange) const {
    MatExpr res;
    if (!op) detail::no_operation("zenv::MatExpr::operator ()");
    op->roi(*this, rowRange, colRange, res);
    return res;
}

MatExpr MatExpr::operator()(const Rect& roi) const {
    // Turns the rectangle into half-open ranges, rows first: x = 2, y = 1, width 3 and height 4
    // select rows 1 to 4 and columns 2 to 4.
    return (*this)(Range(roi.y, roi.y + roi.height), Range(roi.x, roi.x + roi.width));
}

MatExpr MatExpr::t() const {
    MatExpr res;
    if (!op) detail::no_operation("zenv::MatExpr::t");
    op->transpose(*this, res);
    return res;
}

MatExpr MatExpr::inv(int method) const {
    MatExpr res;
    if (!op) detail::no_operation("zenv::MatExpr::inv");
    op->invert(*this, method, res);
    return res;
}

MatExpr MatExpr::mul(const MatExpr& e, double scale) const {
    MatExpr res;
    if (!op) detail::no_operation("zenv::MatExpr::mul");
    // The operation of the left expression handles the product, whatever e's operation is; the
    // base version reduces both to values.
    op->multiply(*this, e, res, scale);
    return res;
}

// Wraps m as an expression so that both forms of mul take the same path.
MatExpr MatExpr::mul(const Mat& m, double scale) const { return mul(MatExpr(m), scale); }

Mat MatExpr::cross(const Mat& m) const { return value_of(*this, "zenv::MatExpr::cross").cross(m); }

double MatExpr::dot(const Mat& m) const { return value_of(*this, "zenv::MatExpr::dot").dot(m); }

void MatExpr::swap(MatExpr& other) {
    // An operation interprets the fields stored beside it, so op and its operands must move
    // together. A field added to MatExpr has to be swapped here too.
    std::swap(op, other.op);
    std::swap(flags, other.flags);
    std::swap(a, other.a);
    std::swap(b, other.b);
    std::swap(c, other.c);
    std::swap(alpha, other.alpha);
    std::swap(beta, other.beta);
    std::swap(s, other.s);
}

}  // namespace zenv
