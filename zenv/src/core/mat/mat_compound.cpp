// Compound assignment on matrices and the text output of a matrix
// (zenv/core/mat_operators.h). The element-wise forms hand the left matrix
// to the engine as input and as an output of fixed size and type, so the
// result lands in its own storage; the matrix product and the scaling by a
// number may give it new storage.

#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

#include "core/linalg/linalg.h"
#include "zenv/core/arithm.h"
#include "zenv/core/mat_operators.h"

namespace zenv {

namespace {

// Gives the compound forms the operation to dispatch on. An expression with a null op ends in
// no_operation, which throws, so the dereference below it needs no further test.
const MatOp& op_of(const MatExpr& e) {
    if (!e.op) detail::no_operation("zenv::operator");
    return *e.op;
}

// Binds the Scalar as a 4x1 column of doubles, the form in which the array functions take one
// value per channel.
const Matx<double, 4, 1>& column(const Scalar& s) { return s; }

// The left matrix as an output of fixed size and type (the adapter of a
// const reference).
const Mat& fixed(const Mat& a) { return a; }

}  // namespace

// The expression decides how it is added: a is passed to its operation, which both reads and
// writes it. The other expression forms work alike.
Mat& operator+=(Mat& a, const MatExpr& e) {
    op_of(e).aug_assign_add(e, a);
    return a;
}
Mat& operator-=(Mat& a, const MatExpr& e) {
    op_of(e).aug_assign_subtract(e, a);
    return a;
}
// This is the matrix product in the base operation, while /= with an expression divides element by
// element.
Mat& operator*=(Mat& a, const MatExpr& e) {
    op_of(e).aug_assign_multiply(e, a);
    return a;
}
Mat& operator/=(Mat& a, const MatExpr& e) {
    op_of(e).aug_assign_divide(e, a);
    return a;
}

// no_array() stands for no mask and -1 asks for no particular result depth, since the fixed output
// already settles the type.
Mat& operator+=(Mat& a, const Mat& b) {
    add(a, b, fixed(a), no_array(), -1);
    return a;
}
Mat& operator-=(Mat& a, const Mat& b) {
    subtract(a, b, fixed(a), no_array(), -1);
    return a;
}
// Computes 1.0 * a * b with an empty addend weighted 0. The output is plain a rather than fixed(a)
// because the shape can change: a 2x3 matrix times a 3x4 one leaves a as 2x4.
Mat& operator*=(Mat& a, const Mat& b) {
    detail::gemm_matrix(a, b, 1.0, Mat(), 0.0, a, 0);
    return a;
}
// Divides element by element with scale 1.0, so it does not undo the matrix product of *= above.
Mat& operator/=(Mat& a, const Mat& b) {
    divide(a, b, fixed(a), 1.0, -1);
    return a;
}

Mat& operator+=(Mat& a, const Scalar& s) {
    add(a, column(s), fixed(a), no_array(), -1);
    return a;
}
Mat& operator-=(Mat& a, const Scalar& s) {
    subtract(a, column(s), fixed(a), no_array(), -1);
    return a;
}
// A type of -1 keeps the depth, and each product is saturated to it: an 8-bit 200 times 2 becomes
// 255, not 144.
Mat& operator*=(Mat& a, const double& d) {
    a.convert_to(a, -1, d, 0.0);
    return a;
}
// Multiplies by the reciprocal, which is rounded once before use, so a floating result can differ
// in the last bit from a true division.
Mat& operator/=(Mat& a, const double& d) {
    a.convert_to(a, -1, 1.0 / d, 0.0);
    return a;
}

Mat& operator&=(Mat& a, const Mat& b) {
    bitwise_and(a, b, fixed(a), no_array());
    return a;
}
Mat& operator|=(Mat& a, const Mat& b) {
    bitwise_or(a, b, fixed(a), no_array());
    return a;
}
Mat& operator^=(Mat& a, const Mat& b) {
    bitwise_xor(a, b, fixed(a), no_array());
    return a;
}
Mat& operator&=(Mat& a, const Scalar& s) {
    bitwise_and(a, column(s), fixed(a), no_array());
    return a;
}
Mat& operator|=(Mat& a, const Scalar& s) {
    bitwise_or(a, column(s), fixed(a), no_array());
    return a;
}
Mat& operator^=(Mat& a, const Scalar& s) {
    bitwise_xor(a, column(s), fixed(a), no_array());
    return a;
}

// The forms on a const left matrix change the same matrix: the header is
// the caller's, its elements are not.
#define ZN_CONST_COMPOUND(OP, RIGHT)                            \
    const Mat& operator OP(const Mat& a, RIGHT b) {             \
        Mat& m = const_cast<Mat&>(a);                           \
        m OP b;                                                 \
        return a;                                               \
    }
// Each form goes through the non-const reference m on purpose: applying OP to the const a would
// pick this same overload again and recurse without end. The list mirrors the operators above, so
// *= and /= take a double and the bitwise ones have no expression form.
ZN_CONST_COMPOUND(+=, const MatExpr&)
ZN_CONST_COMPOUND(+=, const Mat&)
ZN_CONST_COMPOUND(+=, const Scalar&)
ZN_CONST_COMPOUND(-=, const MatExpr&)
ZN_CONST_COMPOUND(-=, const Mat&)
ZN_CONST_COMPOUND(-=, const Scalar&)
ZN_CONST_COMPOUND(*=, const MatExpr&)
ZN_CONST_COMPOUND(*=, const Mat&)
ZN_CONST_COMPOUND(*=, const double&)
ZN_CONST_COMPOUND(/=, const MatExpr&)
ZN_CONST_COMPOUND(/=, const Mat&)
ZN_CONST_COMPOUND(/=, const double&)
ZN_CONST_COMPOUND(&=, const Mat&)
ZN_CONST_COMPOUND(&=, const Scalar&)
ZN_CONST_COMPOUND(|=, const Mat&)
ZN_CONST_COMPOUND(|=, const Scalar&)
ZN_CONST_COMPOUND(^=, const Mat&)
ZN_CONST_COMPOUND(^=, const Scalar&)
#undef ZN_CONST_COMPOUND

// ---- text output ----------------------------------------------------------------

namespace {

// Decodes a 16-bit half: one sign bit, five exponent bits, ten fraction bits.
double half_value(std::uint16_t h) {
    const int sign = (h >> 15) ? -1 : 1;
    const int exp = (h >> 10) & 0x1F;
    const int frac = h & 0x3FF;
    // Exponent 0 has no implied leading one, so the value is frac * 2^-24. This covers zero too,
    // and the multiplication by sign keeps a negative zero negative.
    if (exp == 0) return sign * std::ldexp(frac, -24);
    if (exp == 31) return frac ? std::nan("") : sign * HUGE_VAL;
    // Adding 1024 restores the implied leading one above the ten fraction bits; 25 is the bias 15
    // plus those ten bits. For 0xC000 the exponent is 16 and the fraction 0, giving -(1024 * 2^-9)
    // = -2.
    return sign * std::ldexp(frac + 1024, exp - 25);
}

template <typename T>
void put_float(std::ostream& out, T v) {
    // to_chars writes the shortest digits that read back as the same value, whatever the stream's
    // precision or locale. A double needs at most 24 characters that way, so the buffer suffices,
    // and the text has no terminator, hence the write by length.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.write(buf, res.ptr - buf);
}

// Values are copied out with memcpy so that p needs no alignment. The 8-bit depths are widened to
// integers because a stream would print them as characters.
void put_element(std::ostream& out, const uchar* p, int depth) {
    switch (depth) {
        case ZN_8U: out << static_cast<unsigned>(*p); break;
        case ZN_8S: out << static_cast<int>(static_cast<signed char>(*p)); break;
        case ZN_16U: {
            std::uint16_t v;
            std::memcpy(&v, p, sizeof v);
            out << v;
            break;
        }
        case ZN_16S: {
            std::int16_t v;
            std::memcpy(&v, p, sizeof v);
            out << v;
            break;
        }
        case ZN_32S: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            out << v;
            break;
        }
        case ZN_32F: {
            float v;
            std::memcpy(&v, p, sizeof v);
            put_float(out, v);
            break;
        }
        case ZN_64F: {
            double v;
            std::memcpy(&v, p, sizeof v);
            put_float(out, v);
            break;
        }
        // The one depth left is read as a half. It is narrowed to float, which holds every half
        // exactly, so that put_float gives the short digits of a float instead of the longer ones
        // of a double.
        default: {
            std::uint16_t v;
            std::memcpy(&v, p, sizeof v);
            put_float(out, static_cast<float>(half_value(v)));
            break;
        }
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Mat& m) {
    // Empty matrices and those of more than two dimensions print as a bare pair of brackets.
    if (m.dims > 2 || m.dims <= 0 || !m.data || m.rows <= 0 || m.cols <= 0) return out << "[]";
    const int depth = m.depth();
    const int cn = m.channels();
    const size_t esz1 = m.elem_size() / static_cast<size_t>(cn);
    out << '[';
    for (int y = 0; y < m.rows; ++y) {
        const uchar* row = m.ptr(y);
        // Channels are laid out flat within a row, so two columns of three channels print six
        // numbers. A 2x2 single-channel matrix reads "[1, 2;" and then "3, 4]" on the next line.
        for (int x = 0; x < m.cols * cn; ++x) {
            if (x) out << ", ";
            put_element(out, row + static_cast<size_t>(x) * esz1, depth);
        }
        out << (y + 1 < m.rows ? ";\n" : "]");
    }
    return out;
}

}  // namespace zenv
