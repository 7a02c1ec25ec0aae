// The element-wise engine and the matrix operators where Python cannot reach
// them yet: masks, output depths, scalars, overlapping destinations, small
// matrices as outputs, comparisons, extremes and the thread-count rule.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/utility"
#include "expect.h"
#include "zenv/core/arithm.h"
#include "zenv/core/mat.h"
#include "zenv/core/mat_expr.h"
#include "zenv/core/mat_operators.h"

using zenv::Mat;
using zn_test::expect;

namespace {

// Copies the values in row order, channels interleaved, through one running pointer, so it relies
// on the new matrix having no gaps between rows. T must be the element type that `type` names, and
// the list must not exceed rows * cols * channels; a shorter list leaves the remaining elements
// unset.
template <class T>
Mat make(int rows, int cols, int type, std::initializer_list<T> values) {
    Mat m(rows, cols, type);
    T* p = reinterpret_cast<T*>(m.data);
    for (T v : values) *p++ = v;
    return m;
}

// Reads total() * channels() elements straight from `data`, so the matrix must be gapless and T
// must match its depth. A column view of a wider matrix with several rows would be read wrongly.
template <class T>
std::vector<T> values(const Mat& m) {
    const T* p = reinterpret_cast<const T*>(m.data);
    return std::vector<T>(p, p + m.total() * static_cast<size_t>(m.channels()));
}

// Only an ArgumentsError counts as a refusal. Any other exception passes through and, as main
// catches nothing, ends the program.
template <class T>
bool raises(T&& f) {
    try {
        f();
    } catch (const zenv::exceptions::ArgumentsError&) {
        return true;
    }
    return false;
}

}  // namespace

int main() {
    // Shared by the blocks below. Each element of a is at least its partner in b, and the last
    // pair is equal and zero, which gives the 0 / 0 and the strict comparison their edge case.
    const Mat a = make<uchar>(1, 4, ZN_8UC1, {10, 200, 3, 0});
    const Mat b = make<uchar>(1, 4, ZN_8UC1, {5, 100, 2, 0});

    {  // masks: only the selected elements change; a fresh destination is zeroed
        Mat mask = make<uchar>(1, 4, ZN_8UC1, {1, 0, 1, 0});
        Mat dst = make<uchar>(1, 4, ZN_8UC1, {9, 9, 9, 9});
        zenv::add(a, b, dst, mask);
        expect(values<uchar>(dst) == std::vector<uchar>{15, 9, 5, 9}, "masked add keeps the others");
        Mat fresh;
        // Element 1 is the telling one: 200 - 100 would leave 100 if the mask were ignored.
        zenv::subtract(a, b, fresh, mask);
        expect(values<uchar>(fresh) == std::vector<uchar>{5, 0, 1, 0}, "masked subtract into a fresh matrix");
        Mat bad = make<uchar>(1, 3, ZN_8UC1, {1, 1, 1});
        expect(raises([&] { zenv::add(a, b, dst, bad); }), "a mask of other extents is refused");
    }
    {  // output depths and mixed operands
        Mat sum;
        // 200 + 100 = 300 shows that the sum is not clipped to 8U on its way to the wider depth.
        zenv::add(a, b, sum, zenv::no_array(), ZN_16S);
        expect(sum.type() == ZN_16SC1 && values<short>(sum) == std::vector<short>{15, 300, 5, 0}, "add into 16S");
        const Mat f = make<float>(1, 4, ZN_32FC1, {0.5f, -1.5f, 2.25f, 1e9f});
        Mat mixed;
        expect(raises([&] { zenv::add(a, f, mixed); }), "mixed depths need an output depth");
        // The sums are 10.5, 198.5, 5.25 and 1e9. The two halves go to the even neighbours 10 and
        // 198, where rounding half up would give 11 and 199.
        zenv::add(a, f, mixed, zenv::no_array(), ZN_8U);
        expect(values<uchar>(mixed) == std::vector<uchar>{10, 198, 5, 255}, "mixed depths round and saturate");
        Mat q;
        zenv::divide(a, b, q, 1.0, ZN_32F);
        const std::vector<float> qv = values<float>(q);
        // 0 / 0 gives NaN, which is unequal even to itself, so the elements are tested singly
        // instead of comparing whole vectors.
        expect(qv[0] == 2.0f && qv[2] == 1.5f && std::isnan(qv[3]), "into 32F a quotient by zero follows IEEE");
    }
    {  // scalars: one value for every channel, a Scalar per channel
        const Mat c3 = make<uchar>(1, 2, ZN_8UC3, {1, 2, 3, 250, 251, 252});
        Mat r;
        zenv::add(c3, 10.0, r);
        expect(values<uchar>(r) == std::vector<uchar>{11, 12, 13, 255, 255, 255}, "a number adds to every channel");
        // The matrix has three channels, so the Scalar's fourth value, 4, takes no part.
        Mat s = (c3 + zenv::Scalar(1, 2, 3, 4));
        expect(values<uchar>(s) == std::vector<uchar>{2, 4, 6, 251, 253, 255}, "a Scalar per channel");
        Mat t = (zenv::Scalar(255, 255, 255) - c3);
        expect(values<uchar>(t) == std::vector<uchar>{254, 253, 252, 5, 4, 3}, "a Scalar minus a matrix");
        Mat x = (c3 ^ zenv::Scalar(1, 1, 1));
        expect(values<uchar>(x) == std::vector<uchar>{0, 3, 2, 251, 250, 253}, "xor with a Scalar");
    }
    {  // an overlapping destination is written through a temporary
        Mat whole = make<short>(1, 5, ZN_16SC1, {1, 2, 3, 4, 5});
        Mat left = whole.col_range(0, 4), right = whole.col_range(1, 5);
        // Columns 1 to 3 belong to both views. Adding in place from left to right would read sums
        // already written and leave 1, 2, 4, 8, 16. The check reads `whole`, so `right` must also
        // keep its storage and not be reallocated.
        zenv::add(left, left, right);
        expect(values<short>(whole) == std::vector<short>{1, 2, 4, 6, 8}, "shifted destination");
    }
    {  // a small matrix as the destination
        zenv::Matx<float, 2, 1> out;
        const zenv::Matx<float, 2, 1> p(1.5f, 2.0f), q(4.0f, 0.0f);
        zenv::divide(p, q, out);
        expect(out.val[0] == 0.375f && std::isinf(out.val[1]), "quotients into a Matx; IEEE by zero");
        expect(raises([&] {
                   zenv::Matx<float, 3, 1> wrong;
                   zenv::add(p, q, wrong);
               }),
               "a Matx of another shape is refused");
    }
    {  // comparisons, extremes, products
        Mat lt = (a < b), ge = (a >= 3.0), eq = (5.0 == b);
        expect(values<uchar>(lt) == std::vector<uchar>{0, 0, 0, 0}, "a < b");
        // The number stands on the left here, so this takes the operand order that the line's
        // other comparisons don't.
        expect(values<uchar>(ge) == std::vector<uchar>{255, 255, 255, 0}, "a >= 3");
        expect(values<uchar>(eq) == std::vector<uchar>{255, 0, 0, 0}, "5 == b");
        Mat lo = zenv::min(a, b), hi = zenv::max(a, 100.0);
        expect(values<uchar>(lo) == std::vector<uchar>{5, 100, 2, 0}, "min");
        expect(values<uchar>(hi) == std::vector<uchar>{100, 200, 100, 100}, "max with a number");
        const Mat m = make<double>(2, 2, ZN_64FC1, {1, 2, 3, 4});
        // `*` between matrices is not element-wise: the first entry is 1 * 1 + 2 * 3 = 7, not 1.
        Mat prod = m * m, scaled = 0.5 * m, inv = 1.0 / m, neg = -a;
        expect(values<double>(prod) == std::vector<double>{7, 10, 15, 22}, "the matrix product");
        expect(values<double>(scaled) == std::vector<double>{0.5, 1, 1.5, 2}, "scaling");
        expect(values<double>(inv)[3] == 0.25, "reciprocals");
        expect(values<uchar>(neg) == std::vector<uchar>{0, 0, 0, 0}, "8U negation saturates");
        // 128, the magnitude of -128, does not fit in 8S, whose largest value is 127.
        Mat ab = zenv::abs(make<signed char>(1, 2, ZN_8SC1, {-128, 5}));
        expect(values<signed char>(ab) == std::vector<signed char>{127, 5}, "abs saturates");
    }
    {  // the expression without operation
        zenv::MatExpr none;
        // Construction and assignment are separate operations, so each is checked by itself.
        expect(raises([&] { Mat m = none; }), "converting an expression without operation");
        expect(raises([&] {
                   Mat m;
                   m = none;
               }),
               "assigning one");
    }
    {  // results do not depend on the number of threads
        Mat big(1000, 1001, ZN_8UC3), other(1000, 1001, ZN_8UC3);
        for (size_t k = 0; k < big.total() * 3; ++k) {
            big.data[k] = static_cast<uchar>(k * 7);
            // The bytes wrap modulo 256, so zero divisors occur too: k = 59 gives 768, stored as
            // 0.
            other.data[k] = static_cast<uchar>(k * 13 + 1);
        }
        Mat one, many;
        zenv::set_thread_num(1);
        zenv::divide(big, other, one, 3.0);
        zenv::set_thread_num(-1);
        zenv::divide(big, other, many, 3.0);
        expect(std::memcmp(one.data, many.data, big.total() * 3) == 0, "one thread and all give the same bytes");
    }
    return zn_test::report();
}
