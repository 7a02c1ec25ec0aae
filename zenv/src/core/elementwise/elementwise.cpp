// The element-wise engine (elementwise.h) and the arithmetic and bitwise
// functions of zenv/core/arithm.h over it.

#include "core/elementwise/elementwise.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "core/elementwise/bytes_kernel.h"
#include "core/utility"
#include "core/mat/mat_walk.h"
#include "core/system/raise.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/arithm.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

namespace {

// Applies one operation per channel value to arrays, or to an array and a scalar, and holds the
// public functions that are thin calls of elementwise(). That function decides which operand is a
// scalar, checks depths, channels and mask, creates the destination, and then takes the first road
// that fits. The roads are typed kernels for one depth without mask or scalar, comparison kernels
// and tables, byte runs for bitwise operations, and a chunked pass through double for the rest.
// walk() hands each road runs of elements as byte pointers and a count, and the kernels count
// channel values, so run lengths are multiplied by the channel count. A destination that partly
// overlaps an operand is computed in a temporary by a recursive call.
const char kFile[] = ZN_SOURCE_FILE;

// The line is passed in by the caller, so the error names the check that failed and not this
// helper.
[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Operations that read one array only. kPow is among them because its exponent travels in the
// scale parameter, not in a second operand.
bool is_unary(ElemOp op) {
    return op == ElemOp::kNot || op == ElemOp::kAbs || op == ElemOp::kReciprocal || op == ElemOp::kSqrt ||
           op == ElemOp::kExp || op == ElemOp::kLog || op == ElemOp::kPow;
}

// Operations with a kernel of their own for same-depth operands.
bool has_fast_kernel(ElemOp op) {
    // The `op < kCmpEQ` test relies on the comparisons being the last enumerators. An operation
    // that passes here must have a case in fast_run() or be bitwise, since fast_run() sends what
    // it does not know to the byte kernel.
    return op != ElemOp::kWeighted && op != ElemOp::kSqrt && op != ElemOp::kExp && op != ElemOp::kLog &&
           op != ElemOp::kPow && op < ElemOp::kCmpEQ;
}

// Holds only while every comparison sits at or after kCmpEQ in the enumeration and nothing else
// does.
bool is_compare(ElemOp op) { return op >= ElemOp::kCmpEQ; }

bool is_bitwise(ElemOp op) {
    return op == ElemOp::kAnd || op == ElemOp::kOr || op == ElemOp::kXor || op == ElemOp::kNot;
}

// Calls f(T()) with the element type of the depth (one of ZN_ELEMENT_DEPTHS).
template <class F>
void by_depth(int depth, F&& f) {
    // The value passed to f is a zero that only carries the type; callers recover it with
    // decltype. A depth outside the list calls nothing, so callers must have a fallback or have
    // ruled such depths out.
    switch (depth) {
#define ZN_DEPTH_CASE(code, T) \
    case code:                 \
        f(static_cast<T>(0));  \
        break;
        ZN_ELEMENT_DEPTHS(ZN_DEPTH_CASE)
#undef ZN_DEPTH_CASE
    default:
        break;
    }
}

// ---- fast kernels: one depth, no mask, no scalar ------------------------------

// Exact intermediate types: sums and differences, products.
template <class T> struct SumOf { using type = std::int32_t; };
// Two int values can sum to nearly 2^32 in magnitude, past 32 bits. The 8- and 16-bit types stay
// on the primary template, since even 65535 + 65535 = 131070 fits in 32 bits.
template <> struct SumOf<int> { using type = std::int64_t; };
template <> struct SumOf<float> { using type = float; };
template <> struct SumOf<double> { using type = double; };
template <class T> struct ProductOf { using type = std::int32_t; };
// 65535 * 65535 = 4294836225 does not fit in a signed 32-bit value. The largest product of signed
// 16-bit values, 32768 * 32768 = 1073741824, does, so short keeps the primary template.
template <> struct ProductOf<ushort> { using type = std::int64_t; };
template <> struct ProductOf<int> { using type = std::int64_t; };
template <> struct ProductOf<float> { using type = float; };
template <> struct ProductOf<double> { using type = double; };

// Saturates an exact intermediate to T: for uchar, 300 gives 255 and -5 gives 0. W must be able to
// represent both limits of T, because the limits are converted to W before comparing.
template <class T, class W>
inline T clamp_to(W v) {
    const W lo = static_cast<W>(std::numeric_limits<T>::lowest());
    const W hi = static_cast<W>(std::numeric_limits<T>::max());
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Saturating sums and differences of 8- and 16-bit elements, 16 bytes at a
// time (SSE2, part of every x86-64 processor); returns the elements done.
template <class T, bool kSubtract>
size_t saturating_block(const T* a, const T* b, T* d, size_t n) {
    // Lanes per register: 16 for bytes, 8 for 16-bit values. Only full registers are processed, so
    // for 40 bytes the loop stops at 32 and the caller finishes the other 8.
    constexpr size_t kLanes = 16 / sizeof(T);
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        // Unaligned loads and stores, as a run may start at any element. Both inputs are read
        // before the store, so d may be the same array as a or b.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i r;
        if constexpr (std::is_same<T, uchar>::value) r = kSubtract ? _mm_subs_epu8(x, y) : _mm_adds_epu8(x, y);
        else if constexpr (std::is_same<T, signed char>::value) r = kSubtract ? _mm_subs_epi8(x, y) : _mm_adds_epi8(x, y);
        else if constexpr (std::is_same<T, ushort>::value) r = kSubtract ? _mm_subs_epu16(x, y) : _mm_adds_epu16(x, y);
        else r = kSubtract ? _mm_subs_epi16(x, y) : _mm_adds_epi16(x, y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    return i;
}

template <class T>
void add_run(const T* a, const T* b, T* d, size_t n) {
    using W = typename SumOf<T>::type;
    // The block handles the full registers, then the pointers and n move past them and the scalar
    // loop below does the tail. Both must saturate alike, or the result would depend on where an
    // element falls in its run.
    if constexpr (!std::is_floating_point<T>::value && sizeof(T) <= 2) {
        const size_t i = saturating_block<T, false>(a, b, d, n);
        a += i, b += i, d += i, n -= i;
    }
    if constexpr (std::is_floating_point<T>::value) {
        // Floating sums are not clamped; overflow goes to infinity as the arithmetic gives it.
        for (size_t i = 0; i < n; ++i) d[i] = a[i] + b[i];
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = clamp_to<T>(static_cast<W>(a[i]) + static_cast<W>(b[i]));
    }
}

// The mirror of add_run(). The order of a and b matters here, and fast_run() swaps them to get the
// reverse difference.
template <class T>
void subtract_run(const T* a, const T* b, T* d, size_t n) {
    using W = typename SumOf<T>::type;
    if constexpr (!std::is_floating_point<T>::value && sizeof(T) <= 2) {
        const size_t i = saturating_block<T, true>(a, b, d, n);
        a += i, b += i, d += i, n -= i;
    }
    if constexpr (std::is_floating_point<T>::value) {
        for (size_t i = 0; i < n; ++i) d[i] = a[i] - b[i];
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = clamp_to<T>(static_cast<W>(a[i]) - static_cast<W>(b[i]));
    }
}

template <class T>
void multiply_run(const T* a, const T* b, T* d, size_t n, double scale) {
    using W = typename ProductOf<T>::type;
    // Any scale other than 1 takes integers and floats alike through double, with one rounding at
    // the end: 3 * 5 * 0.5 = 7.5 is rounded after scaling. With scale 1 integers stay exact in W
    // and only need clamping.
    if (scale != 1.0) {
        for (size_t i = 0; i < n; ++i) d[i] = saturate<T>(static_cast<double>(a[i]) * static_cast<double>(b[i]) * scale);
    } else if constexpr (std::is_floating_point<T>::value) {
        for (size_t i = 0; i < n; ++i) d[i] = a[i] * b[i];
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = clamp_to<T>(static_cast<W>(a[i]) * static_cast<W>(b[i]));
    }
}

// The quotients of all pairs of 8-bit values, indexed by the bytes of a and
// b: a / b rounded half to even and saturated, 0 for b = 0. Built once.
template <class T>
const T* quotient_table() {
    // A function-local static, so each element type has its own table, built at the first call and
    // with concurrent first calls made to wait by the language.
    static const std::vector<T> table = [] {
        std::vector<T> t(65536);
        for (int ua = 0; ua < 256; ++ua)
            for (int ub = 0; ub < 256; ++ub) {
                // The loop runs over bit patterns, not values: for signed char the byte 255 is -1.
                // That is why -128 / -1 = 128 is stored as 127, and why readers must index with
                // the bytes cast to uchar.
                const T va = static_cast<T>(ua), vb = static_cast<T>(ub);
                t[static_cast<size_t>(ua) << 8 | static_cast<size_t>(ub)] =
                    vb == 0 ? static_cast<T>(0) : saturate<T>(static_cast<double>(va) / static_cast<double>(vb));
            }
        return t;
    }();
    return table.data();
}

template <class T>
void divide_run(const T* a, const T* b, T* d, size_t n, double scale) {
    // Floating division by zero is left to the arithmetic and gives infinity or NaN, while both
    // integer branches give 0.
    if constexpr (std::is_floating_point<T>::value) {
        if (scale == 1.0) {
            for (size_t i = 0; i < n; ++i) d[i] = a[i] / b[i];
        } else {
            // The scale multiplies the numerator before the division, all in double, and the
            // narrowing to T comes last.
            for (size_t i = 0; i < n; ++i)
                d[i] = static_cast<T>(static_cast<double>(a[i]) * scale / static_cast<double>(b[i]));
        }
    } else if (sizeof(T) == 1 && scale == 1.0) {
        // Every 8-bit quotient from a table of all 65536 of them.
        const T* table = quotient_table<T>();
        // The casts to uchar come first: a negative signed char widened directly to size_t would
        // index far outside the table.
        for (size_t i = 0; i < n; ++i)
            d[i] = table[(static_cast<size_t>(static_cast<uchar>(a[i])) << 8) | static_cast<uchar>(b[i])];
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = b[i] == 0 ? static_cast<T>(0)
                             : saturate<T>(static_cast<double>(a[i]) * scale / static_cast<double>(b[i]));
    }
}

// scale / a[i] with the same rule for zero as divide_run(): integers give 0, floats follow the
// arithmetic. For uchar, scale 255 and a = 2, the quotient 127.5 is rounded by saturate().
template <class T>
void reciprocal_run(const T* a, T* d, size_t n, double scale) {
    if constexpr (std::is_floating_point<T>::value) {
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<T>(scale / static_cast<double>(a[i]));
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = a[i] == 0 ? static_cast<T>(0) : saturate<T>(scale / static_cast<double>(a[i]));
    }
}

template <class T>
void abs_run(const T* a, T* d, size_t n) {
    using W = typename SumOf<T>::type;
    if constexpr (std::is_floating_point<T>::value) {
        for (size_t i = 0; i < n; ++i) d[i] = std::fabs(a[i]);
    } else {
        for (size_t i = 0; i < n; ++i) {
            // Negating in the wider type keeps the lowest value from overflowing: -(-128) = 128 is
            // clamped to 127, and the lowest int becomes 2147483647 by way of 64 bits.
            const W v = static_cast<W>(a[i]);
            d[i] = clamp_to<T>(v < 0 ? -v : v);
        }
    }
}

// |a - b| of 8- and 16-bit elements, 16 bytes at a time (SSE2): the two
// saturated differences of unsigned values ORed; signed values are moved to
// the unsigned order first and the distance saturated to the signed maximum.
// Returns the elements done.
template <class T>
size_t absdiff_block(const T* a, const T* b, T* d, size_t n) {
    constexpr size_t kLanes = 16 / sizeof(T);
    constexpr bool kByte = sizeof(T) == 1;
    // XOR with the top bit adds half the range, which maps signed order onto unsigned order: -128
    // becomes 0 and 127 becomes 255. Distances between values are unchanged by it.
    const __m128i flip = kByte ? _mm_set1_epi8(static_cast<char>(0x80)) : _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i top = kByte ? _mm_set1_epi8(127) : _mm_set1_epi16(32767);
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if constexpr (std::is_signed<T>::value) {
            x = _mm_xor_si128(x, flip);
            y = _mm_xor_si128(y, flip);
        }
        // One of the two saturated differences is zero, so OR yields the other. For signed bytes
        // -100 and 100 the flipped values are 28 and 228, the differences 0 and 200, and the OR
        // gives 200, which the step below cuts to 127.
        __m128i r = kByte ? _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x))
                          : _mm_or_si128(_mm_subs_epu16(x, y), _mm_subs_epu16(y, x));
        // SSE2 has an unsigned minimum for bytes but none for 16-bit lanes. There r minus its
        // saturated excess over top gives the same: r = 40000 has the excess 7233, leaving 32767.
        if constexpr (std::is_signed<T>::value)  // min(r, top) on unsigned lanes
            r = kByte ? _mm_min_epu8(r, top) : _mm_sub_epi16(r, _mm_subs_epu16(r, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    return i;
}

template <class T>
void absdiff_run(const T* a, const T* b, T* d, size_t n) {
    using W = typename SumOf<T>::type;
    if constexpr (!std::is_floating_point<T>::value && sizeof(T) <= 2) {
        // Takes the full registers first and leaves fewer than one register's worth of elements to
        // the loops below, which must agree with it on saturation.
        const size_t i = absdiff_block(a, b, d, n);
        a += i, b += i, d += i, n -= i;
    }
    if constexpr (std::is_floating_point<T>::value) {
        for (size_t i = 0; i < n; ++i) d[i] = std::fabs(a[i] - b[i]);
    } else if constexpr (sizeof(T) <= 2) {
        // Exact in the element type's own width: the larger minus the smaller
        // (unsigned) or the difference clamped (signed).
        if constexpr (std::is_unsigned<T>::value) {
            for (size_t i = 0; i < n; ++i) d[i] = static_cast<T>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
        } else {
            for (size_t i = 0; i < n; ++i) {
                // For short, -32768 and 32767 are 65535 apart, which W holds and clamp_to() then
                // cuts to 32767.
                const W v = static_cast<W>(a[i]) - static_cast<W>(b[i]);
                d[i] = clamp_to<T>(v < 0 ? -v : v);
            }
        }
    } else {
        // Only int gets here. Its differences need the 64-bit W, and a distance above 2147483647
        // saturates to that value.
        for (size_t i = 0; i < n; ++i) {
            const W v = static_cast<W>(a[i]) - static_cast<W>(b[i]);
            d[i] = clamp_to<T>(v < 0 ? -v : v);
        }
    }
}

// Translates the operation for the byte kernel. Whatever is not and, or or xor becomes not, so
// callers must pass bitwise operations only.
void bytes_run(ElemOp op, const uchar* a, const uchar* b, uchar* d, size_t n) {
    const BytesOp bop = op == ElemOp::kAnd ? BytesOp::kAnd
                        : op == ElemOp::kOr ? BytesOp::kOr
                        : op == ElemOp::kXor ? BytesOp::kXor
                                             : BytesOp::kNot;
    detail::bytes_run(bop, a, b, d, n);
}

// Picks the kernel for one run. n counts channel values, not elements, and the three pointers must
// address data of type T. For unary operations the caller passes the first operand as pb too, so
// the pointer is valid though those kernels do not need it.
template <class T>
void fast_run(ElemOp op, const uchar* pa, const uchar* pb, uchar* pd, size_t n, double scale) {
    const T* a = reinterpret_cast<const T*>(pa);
    const T* b = reinterpret_cast<const T*>(pb);
    T* d = reinterpret_cast<T*>(pd);
    switch (op) {
    case ElemOp::kAdd: add_run(a, b, d, n); break;
    case ElemOp::kSubtract: subtract_run(a, b, d, n); break;
    // b - a, by handing the operands over in the opposite order.
    case ElemOp::kReverseSubtract: subtract_run(b, a, d, n); break;
    case ElemOp::kMultiply: multiply_run(a, b, d, n, scale); break;
    case ElemOp::kDivide: divide_run(a, b, d, n, scale); break;
    case ElemOp::kReciprocal: reciprocal_run(a, d, n, scale); break;
    case ElemOp::kAbs: abs_run(a, d, n); break;
    case ElemOp::kAbsDiff: absdiff_run(a, b, d, n); break;
    case ElemOp::kMin:
        // With a NaN on either side the comparison is false and the value of a is taken. kMax
        // below and the same cases in combine() follow this rule, so the roads agree.
        for (size_t i = 0; i < n; ++i) d[i] = b[i] < a[i] ? b[i] : a[i];
        break;
    case ElemOp::kMax:
        for (size_t i = 0; i < n; ++i) d[i] = a[i] < b[i] ? b[i] : a[i];
        break;
    // The bitwise operations work on bytes, so the count is converted from values to bytes, and
    // floating elements are combined by their bit patterns.
    default: bytes_run(op, pa, pb, pd, n * sizeof(T)); break;
    }
}

// ---- the general road: runs through double ----------------------------------

template <class T>
void load_run(const uchar* p, double* out, size_t n) {
    const T* s = reinterpret_cast<const T*>(p);
    for (size_t i = 0; i < n; ++i) out[i] = to_double(s[i]);
}

// Converts back from double with saturation, so range and rounding are settled once here and
// combine() need not care about the destination depth.
template <class T>
void store_run(const double* in, uchar* p, size_t n) {
    T* d = reinterpret_cast<T*>(p);
    for (size_t i = 0; i < n; ++i) d[i] = saturate<T>(in[i]);
}

using LoadFn = void (*)(const uchar*, double*, size_t);
using StoreFn = void (*)(const double*, uchar*, size_t);

LoadFn load_fn(int depth) {
    // The half version is the starting value and stays for a depth that by_depth() does not visit,
    // so the pointer is never null.
    LoadFn f = &load_run<half>;
    by_depth(depth, [&](auto zero) { f = &load_run<decltype(zero)>; });
    return f;
}

StoreFn store_fn(int depth) {
    // Falls back to half in the same way as load_fn().
    StoreFn f = &store_run<half>;
    by_depth(depth, [&](auto zero) { f = &store_run<decltype(zero)>; });
    return f;
}

// Integral exponents of integer values: repeated squaring in double over the
// exponent's bits, exact while the power stays below 2^53 (larger ones
// saturate on every integer depth); a negative exponent gives the rounded
// reciprocal, 0 for a zero base.
void int_powers(const double* a, double* r, size_t n, double p) {
    const bool negative = p < 0;
    // The caller admits only whole exponents below 1e15 in magnitude, so this conversion is exact
    // and in range.
    const std::uint64_t e = static_cast<std::uint64_t>(negative ? -p : p);
    // Bit by bit over the whole run, so that the loops vectorise.
    std::vector<double> base(a, a + n);
    for (size_t i = 0; i < n; ++i) r[i] = 1.0;
    // Each set bit of the exponent multiplies in the matching square. For 3^5 the bits are 101: r
    // takes 3, base goes to 9 and then 81, and r becomes 3 * 81 = 243. An exponent of 0 never
    // enters the loop and leaves 1, for a zero base as well.
    for (std::uint64_t k = e; k; k >>= 1) {
        if (k & 1)
            for (size_t i = 0; i < n; ++i) r[i] *= base[i];
        // Skips the squaring after the last bit, whose result would not be used.
        if (k > 1)
            for (size_t i = 0; i < n; ++i) base[i] *= base[i];
    }
    // Inverts after the whole power is formed. The result is still a double here, such as 0.5 for
    // 2^-1; store_run() rounds it later.
    if (negative)
        for (size_t i = 0; i < n; ++i) r[i] = r[i] == 0.0 ? 0.0 : 1.0 / r[i];
}

// The arithmetic of the general road on n values already in double. scale changes meaning with the
// operation: factor for multiply, divide and reciprocal, weight of a for kWeighted, exponent for
// kPow. int_out says that the result goes to an integer depth, which selects the rules for zero
// divisors and whole exponents. Bitwise operations must not come here.
void combine(ElemOp op, const double* a, const double* b, double* r, size_t n, double scale, bool int_out,
             double beta, double gamma) {
    switch (op) {
    case ElemOp::kAbsDiff:
        for (size_t i = 0; i < n; ++i) r[i] = std::fabs(a[i] - b[i]);
        break;
    case ElemOp::kWeighted:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] * scale + b[i] * beta + gamma;
        break;
    case ElemOp::kSqrt:
        for (size_t i = 0; i < n; ++i) r[i] = std::sqrt(a[i]);
        break;
    case ElemOp::kExp:
        for (size_t i = 0; i < n; ++i) r[i] = std::exp(a[i]);
        break;
    case ElemOp::kLog:
        for (size_t i = 0; i < n; ++i) r[i] = std::log(a[i]);
        break;
    case ElemOp::kPow:
        // Whole exponents with an integer result use repeated squaring. A fractional exponent, a
        // floating result or an exponent of 1e15 and more goes to std::pow().
        if (int_out && scale == std::floor(scale) && std::fabs(scale) < 1e15) {
            int_powers(a, r, n, scale);
        } else {
            for (size_t i = 0; i < n; ++i) r[i] = std::pow(a[i], scale);
        }
        break;
    case ElemOp::kAdd:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] + b[i];
        break;
    case ElemOp::kSubtract:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] - b[i];
        break;
    case ElemOp::kReverseSubtract:
        for (size_t i = 0; i < n; ++i) r[i] = b[i] - a[i];
        break;
    case ElemOp::kMultiply:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] * b[i] * scale;
        break;
    case ElemOp::kDivide:
        // The zero test matches the integer kernels, so 7 / 0 gives 0 on every road to an integer
        // depth. For a floating destination the division goes ahead and yields infinity or NaN.
        for (size_t i = 0; i < n; ++i) r[i] = (int_out && b[i] == 0) ? 0.0 : a[i] * scale / b[i];
        break;
    case ElemOp::kReciprocal:
        for (size_t i = 0; i < n; ++i) r[i] = (int_out && a[i] == 0) ? 0.0 : scale / a[i];
        break;
    case ElemOp::kMin:
        for (size_t i = 0; i < n; ++i) r[i] = b[i] < a[i] ? b[i] : a[i];
        break;
    case ElemOp::kMax:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] < b[i] ? b[i] : a[i];
        break;
    case ElemOp::kCmpEQ:
        // Comparisons produce 255 or 0 already as the final 8-bit values, so storing them cannot
        // change them.
        for (size_t i = 0; i < n; ++i) r[i] = a[i] == b[i] ? 255.0 : 0.0;
        break;
    case ElemOp::kCmpNE:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] != b[i] ? 255.0 : 0.0;
        break;
    case ElemOp::kCmpLT:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] < b[i] ? 255.0 : 0.0;
        break;
    case ElemOp::kCmpLE:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] <= b[i] ? 255.0 : 0.0;
        break;
    case ElemOp::kCmpGT:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] > b[i] ? 255.0 : 0.0;
        break;
    case ElemOp::kCmpGE:
        for (size_t i = 0; i < n; ++i) r[i] = a[i] >= b[i] ? 255.0 : 0.0;
        break;
    default:  // kAbs
        for (size_t i = 0; i < n; ++i) r[i] = std::fabs(a[i]);
        break;
    }
}

// Writes the n elements of cn channels from `from` into `to` (esz1 bytes per
// channel value) where the mask allows: mcn 1, one mask byte per element;
// else one per channel value.
void masked_store(const uchar* from, uchar* to, const uchar* mask, size_t n, int cn, int mcn, size_t esz1) {
    const size_t esz = esz1 * static_cast<size_t>(cn);
    // One mask byte governs a whole element, so all its channels are copied together. With three
    // float channels, esz is 12 and mask[2] controls bytes 24 to 35. Elements with a zero mask
    // byte are not touched.
    if (mcn == 1) {
        for (size_t j = 0; j < n; ++j)
            if (mask[j]) std::memcpy(to + j * esz, from + j * esz, esz);
    } else {
        // The mask has as many channels as the data, so the channels of one element can be written
        // independently.
        const size_t values = n * static_cast<size_t>(cn);
        for (size_t j = 0; j < values; ++j)
            if (mask[j]) std::memcpy(to + j * esz1, from + j * esz1, esz1);
    }
}

// Compares dimensions and sizes only; channel count and depth are checked separately by the
// callers.
bool same_extents(const Mat& a, const Mat& b) {
    const int n = a.own_dims();
    if (n != b.own_dims()) return false;
    for (int k = 0; k < n; ++k)
        if (a.own_sizes()[k] != b.own_sizes()[k]) return false;
    return true;
}

// A scalar operand: its values per channel of the array it meets.
struct ScalarValues {
    bool present = false;
    std::vector<double> v;  // one per channel
};

// Whether x (header xm) stands for a scalar next to the array `other`.
bool scalar_shaped(const Mat& xm, const Mat& other) {
    // A scalar is a single row or column holding one value, one per channel of `other`, or four
    // when `other` has at most four channels. So a 4x1 single-channel array fits next to a
    // 3-channel image, while a 1x3 array does not fit next to a single-channel one.
    if (xm.own_dims() > 2 || xm.empty()) return false;
    // An operand that matches the other exactly is an array, even when it is small enough to pass
    // as a scalar.
    if (same_extents(xm, other) && xm.channels() == other.channels()) return false;
    if (xm.rows != 1 && xm.cols != 1) return false;
    const size_t n = xm.total() * static_cast<size_t>(xm.channels());
    const size_t cn = static_cast<size_t>(other.channels());
    return n == 1 || n == cn || (n == 4 && cn <= 4);
}

ScalarValues scalar_values(const Mat& xm, int cn) {
    ScalarValues s;
    s.present = true;
    // The load below reads n values in one go from the start of the data, so a matrix with gaps
    // between its rows is copied first.
    const Mat c = dense(xm) ? xm : xm.clone();
    const size_t n = c.total() * static_cast<size_t>(c.channels());
    std::vector<double> vals(n);
    load_fn(c.depth())(c.data, vals.data(), n);
    // One value stands for every channel; more fill the channels in order.
    s.v.assign(static_cast<size_t>(cn), n == 1 ? vals[0] : 0.0);
    // Stops at the shorter of the two lengths: four values against three channels drop the fourth.
    for (size_t k = 0; n > 1 && k < n && k < s.v.size(); ++k) s.v[k] = vals[k];
    return s;
}

// One element's bytes of a scalar, each channel saturated to the depth.
std::vector<uchar> scalar_bytes(const ScalarValues& s, int depth) {
    const size_t esz1 = static_cast<size_t>(ZN_ELEM_SIZE1(depth));
    std::vector<uchar> bytes(esz1 * s.v.size());
    store_fn(depth)(s.v.data(), bytes.data(), s.v.size());
    return bytes;
}

// ---- comparisons: one depth and no mask, or an 8-bit array and a scalar ----

// 255 where a[i] OP b[i] holds, else 0 (NaN compares unequal to everything).
template <class T>
void compare_run(ElemOp op, const uchar* pa, const uchar* pb, uchar* d, size_t n) {
    const T* a = reinterpret_cast<const T*>(pa);
    const T* b = reinterpret_cast<const T*>(pb);
    switch (op) {
    case ElemOp::kCmpEQ:
        for (size_t i = 0; i < n; ++i) d[i] = a[i] == b[i] ? 255 : 0;
        break;
    case ElemOp::kCmpNE:
        for (size_t i = 0; i < n; ++i) d[i] = a[i] != b[i] ? 255 : 0;
        break;
    case ElemOp::kCmpLT:
        for (size_t i = 0; i < n; ++i) d[i] = a[i] < b[i] ? 255 : 0;
        break;
    case ElemOp::kCmpLE:
        for (size_t i = 0; i < n; ++i) d[i] = a[i] <= b[i] ? 255 : 0;
        break;
    case ElemOp::kCmpGT:
        for (size_t i = 0; i < n; ++i) d[i] = a[i] > b[i] ? 255 : 0;
        break;
    default:  // kCmpGE
        for (size_t i = 0; i < n; ++i) d[i] = a[i] >= b[i] ? 255 : 0;
        break;
    }
}

// The answer of one comparison of values, as the general road gives it.
uchar compare_values(ElemOp op, double x, double y) {
    double r = 0, a = x, b = y;
    combine(op, &a, &b, &r, 1, 1.0, false, 0.0, 0.0);
    return r != 0 ? 255 : 0;
}

// Bounds the temporary buffers however long a run is. Buffers of values are this size times the
// channel count, so a chunk always starts at channel 0.
const size_t kChunk = 1024;  // elements per conversion buffer of the general road

// Operations per value of an operation beyond moving it, for the work of its
// loop: the fast kernels' adds, extremes, differences and bit operations are
// vectorised and cost nothing beyond their bytes.
double op_cost(ElemOp op) {
    // The result is per channel value; callers multiply it by the channel count before giving it
    // to walk().
    switch (op) {
        case ElemOp::kMultiply:
        case ElemOp::kWeighted:
            return 0.5;
        case ElemOp::kDivide:
        case ElemOp::kReciprocal:
        case ElemOp::kSqrt:
            return 2;
        case ElemOp::kExp:
        case ElemOp::kLog:
        case ElemOp::kPow:
            return 20;
        default:
            return 0;
    }
}

}  // namespace

// Lets other code apply the same test for a scalar as elementwise(). values is written only on
// success, with one entry per channel of `other`.
bool scalar_operand(const Mat& x, const Mat& other, std::vector<double>& values) {
    if (!scalar_shaped(x, other)) return false;
    values = scalar_values(x, other.channels()).v;
    return true;
}

// The single entry for all operations. A negative dtype keeps the operand's depth; otherwise only
// its depth part counts, as the channels come from the operands. func is the public name reported
// in errors.
void elementwise(ElemOp op, InputArray src1, InputArray src2, OutputArray dst, InputArray mask, int dtype,
                 double scale, const char* func, double beta, double gamma) {
    const ElemOp op0 = op;
    const bool unary = is_unary(op);
    const bool bitwise = is_bitwise(op);

    // The operands' headers hold their storage while the destination is made.
    Mat a = src1.get_mat();
    Mat b = unary ? Mat() : src2.get_mat();
    check_storage(a, func);
    if (!unary) check_storage(b, func);

    ScalarValues sv;
    // A small matrix (a number, a Scalar) is the scalar before a matrix is.
    const bool a_small = src1.kind() == _InputArray::kMatx, b_small = src2.kind() == _InputArray::kMatx;
    if (!unary && !same_extents(a, b)) {
        // If each operand could be the scalar of the other, the second is chosen unless the first
        // alone is a small matrix. For a 4x1 small matrix and a 1x1 array both tests hold, and the
        // small matrix becomes the scalar.
        if (scalar_shaped(b, a) && (b_small || !a_small || !scalar_shaped(a, b))) {
            sv = scalar_values(b, a.channels());
        } else if (scalar_shaped(a, b)) {
            sv = scalar_values(a, b.channels());
            // From here on a is always the array and the scalar is the second operand. Operations
            // that depend on order are mirrored below: s - A becomes the reverse difference and s
            // < A becomes A > s. Symmetric ones such as add, min or equality need no change.
            std::swap(a, b);
            if (op == ElemOp::kSubtract) op = ElemOp::kReverseSubtract;
            else if (op == ElemOp::kDivide) refuse("A scalar divided by an array is the reciprocal form", func, __LINE__);
            else if (op == ElemOp::kCmpLT) op = ElemOp::kCmpGT;
            else if (op == ElemOp::kCmpLE) op = ElemOp::kCmpGE;
            else if (op == ElemOp::kCmpGT) op = ElemOp::kCmpLT;
            else if (op == ElemOp::kCmpGE) op = ElemOp::kCmpLE;
            else if (op == ElemOp::kWeighted) std::swap(scale, beta);
        } else {
            refuse("The operands differ in extents and neither is a scalar", func, __LINE__);
        }
    } else if (!unary && a.channels() != b.channels()) {
        // Equal extents with different channels are still valid when the second operand reads as a
        // scalar: a 1x1 array of three channels and a 1x1 array of one channel spread the single
        // value over all three.
        if (scalar_shaped(b, a)) sv = scalar_values(b, a.channels());
        else refuse("The operands differ in channel count", func, __LINE__);
    }

    const int cn = a.channels();
    const int adepth = a.depth();
    int ddepth = adepth;
    // Half floats take only the bitwise operations (their bytes).
    if (!bitwise && (adepth == ZN_16F || (!unary && !sv.present && b.depth() == ZN_16F) ||
                     (dtype >= 0 && ZN_MAT_DEPTH(dtype) == ZN_16F)))
        refuse("16F arrays take only the bitwise operations", func, __LINE__);
    if (bitwise) {
        // Bits are combined in place of values, so both arrays must share depth and channels. A
        // scalar is exempt since it is converted to the array's depth, and dtype is not consulted.
        if (!unary && !sv.present && a.type() != b.type()) refuse("The operands differ in type", func, __LINE__);
    } else if (is_compare(op)) {
        if (!unary && !sv.present && b.depth() != adepth)
            refuse("The operands differ in depth", func, __LINE__);
        // The answers of a comparison are 8-bit whatever the operand depth, and dtype is ignored.
        ddepth = ZN_8U;
    } else if (dtype >= 0) {
        ddepth = ZN_MAT_DEPTH(dtype);
    } else if (!unary && !sv.present && b.depth() != adepth) {
        refuse("The operands differ in depth; the output depth must be given", func, __LINE__);
    }

    Mat mk;
    if (mask.kind() != _InputArray::kNone) mk = mask.get_mat();
    // An empty mask counts as no mask.
    const bool masked = !mk.empty();
    int mcn = 1;
    if (masked) {
        check_storage(mk, func);
        if (mk.depth() != ZN_8U || (mk.channels() != 1 && mk.channels() != cn))
            refuse("The mask must be 8-bit with one channel or the operands' channel count", func, __LINE__);
        if (!same_extents(mk, a)) refuse("The mask and the operands differ in extents", func, __LINE__);
        mcn = mk.channels();
    }

    if (dst.kind() == _InputArray::kStdBoolVector || dst.kind() == _InputArray::kExpr)
        refuse("The destination cannot be written element by element", func, __LINE__);
    // The data address before create() shows whether a matrix got new storage. If it did, a masked
    // call must zero it first, because elements the mask leaves out are not written later; if the
    // storage was kept, those elements keep their old values.
    const uchar* before = dst.kind() == _InputArray::kMat ? dst.get_mat_ref().data : nullptr;
    dst.create(a.own_dims(), a.own_sizes(), ZN_MAKETYPE(ddepth, cn));
    Mat d = dst.get_mat_();
    check_storage(d, func);
    if (masked && d.data != before) fill(d, Scalar());
    // Comes after create(), so empty input still leaves a destination of the right shape and type.
    if (a.total() == 0) return;

    // A destination that overlaps an operand other than exactly (the same
    // elements in the same places) gets the result through a temporary.
    const auto clashes = [&](const Mat& m) {
        // Different storage cannot overlap. Within one storage, only the same start, dimensions,
        // steps and element size count as exact; even two separate regions of it go through the
        // temporary, which costs a copy but gives the same result.
        if (m.empty() || !d.u || m.u != d.u) return false;
        if (m.data != d.data || m.own_dims() != d.own_dims()) return true;
        for (int k = 0; k < m.own_dims(); ++k)
            if (m.own_steps()[k] != d.own_steps()[k]) return true;
        return m.elem_size() != d.elem_size();
    };
    if (clashes(a) || (!unary && !sv.present && clashes(b))) {
        // Starting from a copy of d keeps the values of elements the mask leaves out, as the whole
        // temporary is copied back afterwards.
        Mat t = d.clone();
        elementwise(op0, src1, src2, _OutputArray(t), mask, ZN_MAKETYPE(ddepth, cn), scale, func, beta, gamma);
        const Mat* ms[2] = {&t, &d};
        const size_t esz = d.elem_size();
        const size_t eszs[2] = {esz, esz};
        walk<2>(ms, eszs, 0, [&](uchar** p, size_t count) { std::memcpy(p[1], p[0], count * esz); });
        return;
    }

    const size_t aesz = a.elem_size();
    const size_t desz = d.elem_size();
    const Mat& bm = (unary || sv.present) ? a : b;
    const Mat& mm = masked ? mk : a;

    // Fast kernels: one depth everywhere, no mask, no scalar.
    if (!masked && !sv.present && has_fast_kernel(op) && ddepth == adepth && (unary || b.depth() == adepth) && adepth != ZN_16F) {
        const Mat* ms[3] = {&a, &bm, &d};
        const size_t eszs[3] = {aesz, bm.elem_size(), desz};
        by_depth(adepth, [&](auto zero) {
            using T = decltype(zero);
            walk<3>(ms, eszs, cn * op_cost(op), [&](uchar** p, size_t count) {
                // walk() counts elements, the kernels count channel values, hence the factor cn.
                fast_run<T>(op, p[0], p[1], p[2], count * static_cast<size_t>(cn), scale);
            });
        });
        return;
    }

    // The depth check above guarantees that both arrays have the same element type, so one T
    // serves for the two. Masked comparisons take the general road.
    if (!masked && is_compare(op) && adepth != ZN_16F) {
        if (!sv.present) {
            const Mat* ms[3] = {&a, &b, &d};
            const size_t eszs[3] = {aesz, b.elem_size(), desz};
            by_depth(adepth, [&](auto zero) {
                using T = decltype(zero);
                walk<3>(ms, eszs, 0, [&](uchar** p, size_t count) {
                    compare_run<T>(op, p[0], p[1], p[2], count * static_cast<size_t>(cn));
                });
            });
            return;
        }
        if (adepth == ZN_8U) {
            // Every answer of an 8-bit value against the scalar, per channel.
            std::vector<uchar> lut(256 * static_cast<size_t>(cn));
            for (int c = 0; c < cn; ++c)
                for (int v = 0; v < 256; ++v)
                    lut[static_cast<size_t>(c) * 256 + static_cast<size_t>(v)] =
                        compare_values(op, v, sv.v[static_cast<size_t>(c)]);
            const Mat* ms[3] = {&a, &a, &d};
            const size_t eszs[3] = {aesz, aesz, desz};
            const uchar* table = lut.data();
            // One answer for every channel whose values with one answer form
            // a run [lo, lo + width]: a range test that vectorises.
            bool same = true;
            // The range test has a single pair of bounds, so it applies only when every channel
            // has the same table as channel 0.
            for (int c = 1; c < cn && same; ++c) same = std::memcmp(table, table + 256 * c, 256) == 0;
            int lo = -1, hi = -1;
            uchar inside = 255;
            // The first pass looks for one unbroken run of 255 answers, the second for one of 0
            // answers. For v > 100 the first finds [101, 255]. For v != 7 the 255 answers are
            // split by the 7, so the second finds [7, 7] with inside = 0. If no value passes, the
            // second finds [0, 255].
            for (int pass = 0; pass < 2 && same && lo < 0; ++pass) {
                const uchar want = pass == 0 ? 255 : 0;
                int f = -1, l = -1;
                for (int v = 0; v < 256; ++v)
                    if (table[v] == want) {
                        if (f < 0) f = v;
                        l = v;
                    }
                bool run = f >= 0;
                for (int v = f; run && v <= l; ++v) run = table[v] == want;
                if (run) {
                    lo = f;
                    hi = l;
                    inside = want;
                }
            }
            walk<3>(ms, eszs, lo >= 0 ? 0 : cn, [&](uchar** p, size_t count) {
                const uchar* src = p[0];
                uchar* out = p[2];
                if (lo >= 0) {
                    const size_t nv = count * static_cast<size_t>(cn);
                    const uchar base = static_cast<uchar>(lo), width = static_cast<uchar>(hi - lo);
                    const uchar yes = inside, no = static_cast<uchar>(255 - inside);
                    // One unsigned comparison tests both bounds. With lo = 101 and width = 154,
                    // the value 200 gives 99 and is inside, while 100 wraps to 255 and is outside.
                    // A value below lo always wraps to at least 256 - lo, which exceeds hi - lo
                    // because hi is at most 255.
                    for (size_t i = 0; i < nv; ++i) out[i] = static_cast<uchar>(src[i] - base) <= width ? yes : no;
                } else if (cn == 1) {
                    for (size_t i = 0; i < count; ++i) out[i] = table[src[i]];
                } else {
                    for (size_t i = 0; i < count; ++i)
                        for (int c = 0; c < cn; ++c) {
                            const size_t k = i * static_cast<size_t>(cn) + static_cast<size_t>(c);
                            // Each channel looks in its own 256 entries, as the scalar may differ
                            // between channels.
                            out[k] = table[static_cast<size_t>(c) * 256 + src[k]];
                        }
                }
            });
            return;
        }
    }

    const Mat* ms[4] = {&a, &bm, &d, &mm};
    const size_t eszs[4] = {aesz, bm.elem_size(), desz, mm.elem_size()};

    if (bitwise) {
        // Bytes of the elements; a scalar as one element's bytes.
        const std::vector<uchar> sb = sv.present ? scalar_bytes(sv, adepth) : std::vector<uchar>();
        const size_t esz1 = static_cast<size_t>(ZN_ELEM_SIZE1(adepth));
        walk<4>(ms, eszs, masked ? 2 * cn : 0, [&](uchar** p, size_t count) {
            // The buffers are local to the lambda, so separate calls share nothing that they
            // write.
            std::vector<uchar> buf(kChunk * aesz);
            std::vector<uchar> pattern;
            if (sv.present) {
                pattern.resize(kChunk * aesz);
                // Repeats the scalar's bytes over a full chunk, so the byte kernel sees it as an
                // ordinary second array.
                for (size_t j = 0; j < kChunk; ++j) std::memcpy(&pattern[j * aesz], sb.data(), aesz);
            }
            for (size_t j0 = 0; j0 < count; j0 += kChunk) {
                const size_t n = std::min(kChunk, count - j0);
                const uchar* pa = p[0] + j0 * aesz;
                const uchar* pb = sv.present ? pattern.data() : p[1] + j0 * aesz;
                // The destination is stepped by the operand's element size, which is right because
                // bitwise operations keep the depth.
                uchar* pd = p[2] + j0 * aesz;
                if (!masked) {
                    bytes_run(op, pa, pb, pd, n * aesz);
                } else {
                    // With a mask the result is computed for the whole chunk and only the
                    // permitted parts are copied out.
                    bytes_run(op, pa, pb, buf.data(), n * aesz);
                    masked_store(buf.data(), pd, p[3] + j0 * static_cast<size_t>(mcn), n, cn, mcn, esz1);
                }
            }
        });
        return;
    }

    // The general road.
    const LoadFn load_a = load_fn(adepth);
    // The second operand has its own loader, since the depths may differ when dtype is given.
    const LoadFn load_b = load_fn(bm.depth());
    const StoreFn store_d = store_fn(ddepth);
    // Relies on the integer depth codes being lower than ZN_32F. Half floats were refused earlier
    // for every operation that gets this far.
    const bool int_out = ddepth < ZN_32F;
    const size_t values = kChunk * static_cast<size_t>(cn);
    const size_t desz1 = static_cast<size_t>(ZN_ELEM_SIZE1(ddepth));
    // Each value loaded, combined and stored as double.
    walk<4>(ms, eszs, cn * (3 + op_cost(op)), [&](uchar** p, size_t count) {
        std::vector<double> va(values), vb(values), vr(values);
        std::vector<uchar> out(masked ? kChunk * desz : 0);
        // The scalar is laid out once as s0, s1, s2, s0 and so on, and serves every chunk because
        // chunks start at channel 0. The load of a second array is skipped below, so nothing
        // overwrites it.
        if (sv.present)
            for (size_t k = 0; k < values; ++k) vb[k] = sv.v[k % static_cast<size_t>(cn)];
        for (size_t j0 = 0; j0 < count; j0 += kChunk) {
            const size_t n = std::min(kChunk, count - j0);
            const size_t nv = n * static_cast<size_t>(cn);
            // The whole chunk is read before any of it is stored, which is what lets the
            // destination be the operand itself.
            load_a(p[0] + j0 * aesz, va.data(), nv);
            if (!unary && !sv.present) load_b(p[1] + j0 * bm.elem_size(), vb.data(), nv);
            combine(op, va.data(), vb.data(), vr.data(), nv, scale, int_out, beta, gamma);
            if (!masked) {
                store_d(vr.data(), p[2] + j0 * desz, nv);
            } else {
                // Saturated to the destination depth in a side buffer first, so masked_store()
                // only has to copy bytes.
                store_d(vr.data(), out.data(), nv);
                masked_store(out.data(), p[2] + j0 * desz, p[3] + j0 * static_cast<size_t>(mcn), n, cn, mcn, desz1);
            }
        }
    });
}

}  // namespace detail

void add(InputArray src1, InputArray src2, OutputArray dst, InputArray mask, int dtype) {
    detail::elementwise(detail::ElemOp::kAdd, src1, src2, dst, mask, dtype, 1.0, "zenv::add");
}

void subtract(InputArray src1, InputArray src2, OutputArray dst, InputArray mask, int dtype) {
    detail::elementwise(detail::ElemOp::kSubtract, src1, src2, dst, mask, dtype, 1.0, "zenv::subtract");
}

void multiply(InputArray src1, InputArray src2, OutputArray dst, double scale, int dtype) {
    detail::elementwise(detail::ElemOp::kMultiply, src1, src2, dst, no_array(), dtype, scale, "zenv::multiply");
}

void divide(InputArray src1, InputArray src2, OutputArray dst, double scale, int dtype) {
    detail::elementwise(detail::ElemOp::kDivide, src1, src2, dst, no_array(), dtype, scale, "zenv::divide");
}

// The divisor array fills both source slots, but kReciprocal is unary and reads just the first.
// Zero elements give 0 in integer destinations.
void divide(double scale, InputArray src2, OutputArray dst, int dtype) {
    detail::elementwise(detail::ElemOp::kReciprocal, src2, src2, dst, no_array(), dtype, scale, "zenv::divide");
}

// dst = src1 * alpha + src2 * beta + gamma, with alpha passed in the scale slot. It is evaluated
// in double and saturated once, so intermediate values may leave the range of the depth.
void add_weighted(const Mat& src1, double alpha, const Mat& src2, double beta, double gamma, Mat& dst, int dtype) {
    detail::elementwise(detail::ElemOp::kWeighted, src1, src2, dst, no_array(), dtype, alpha, "zenv::add_weighted",
                        beta, gamma);
}

// A weighted sum with beta 1 and gamma 0: for 8U, 10 * 0.5 + 7 gives 12. The types are compared
// first, which rules out a scalar of another type as the second source.
void scale_add(const Mat& src1, double alpha, const Mat& src2, Mat& dst) {
    if (src1.type() != src2.type())
        detail::throw_library_error<exceptions::ArgumentsError>("The sources differ in type", "zenv::scale_add",
                                                               detail::kFile, __LINE__);
    detail::elementwise(detail::ElemOp::kWeighted, src1, src2, dst, no_array(), -1, alpha, "zenv::scale_add", 1.0,
                        0.0);
}

void absdiff(InputArray src1, InputArray src2, OutputArray dst) {
    detail::elementwise(detail::ElemOp::kAbsDiff, src1, src2, dst, no_array(), -1, 1.0, "zenv::absdiff");
}

namespace {

// sqrt, exp and log take floating arrays only.
void float_function(detail::ElemOp op, const Mat& src, Mat& dst, const char* func) {
    if (src.depth() != ZN_32F && src.depth() != ZN_64F)
        detail::throw_library_error<exceptions::ArgumentsError>("The source must be 32F or 64F", func, detail::kFile,
                                                               __LINE__);
    detail::elementwise(op, src, src, dst, no_array(), -1, 1.0, func);
}

}  // namespace

void sqrt(const Mat& src, Mat& dst) { float_function(detail::ElemOp::kSqrt, src, dst, "zenv::sqrt"); }
void exp(const Mat& src, Mat& dst) { float_function(detail::ElemOp::kExp, src, dst, "zenv::exp"); }
void log(const Mat& src, Mat& dst) { float_function(detail::ElemOp::kLog, src, dst, "zenv::log"); }

// The exponent goes in the scale slot. The depth stays that of the source, so integer results
// saturate: 20^2 = 400 is stored as 255 in 8U.
void pow(const Mat& src, double power, Mat& dst) {
    if (src.depth() == ZN_16F)
        detail::throw_library_error<exceptions::ArgumentsError>("The source must not be 16F", "zenv::pow",
                                                               detail::kFile, __LINE__);
    detail::elementwise(detail::ElemOp::kPow, src, src, dst, no_array(), -1, power, "zenv::pow");
}

void min(InputArray src1, InputArray src2, OutputArray dst) {
    detail::elementwise(detail::ElemOp::kMin, src1, src2, dst, no_array(), -1, 1.0, "zenv::min");
}
void min(const Mat& src1, const Mat& src2, Mat& dst) {
    detail::elementwise(detail::ElemOp::kMin, src1, src2, dst, no_array(), -1, 1.0, "zenv::min");
}
void max(InputArray src1, InputArray src2, OutputArray dst) {
    detail::elementwise(detail::ElemOp::kMax, src1, src2, dst, no_array(), -1, 1.0, "zenv::max");
}
void max(const Mat& src1, const Mat& src2, Mat& dst) {
    detail::elementwise(detail::ElemOp::kMax, src1, src2, dst, no_array(), -1, 1.0, "zenv::max");
}

// With a mask, elements it leaves out keep their old values if dst keeps its storage, and are zero
// if a matrix is newly allocated. The same holds for the other bitwise functions.
void bitwise_and(InputArray src1, InputArray src2, OutputArray dst, InputArray mask) {
    detail::elementwise(detail::ElemOp::kAnd, src1, src2, dst, mask, -1, 1.0, "zenv::bitwise_and");
}

void bitwise_or(InputArray src1, InputArray src2, OutputArray dst, InputArray mask) {
    detail::elementwise(detail::ElemOp::kOr, src1, src2, dst, mask, -1, 1.0, "zenv::bitwise_or");
}

void bitwise_xor(InputArray src1, InputArray src2, OutputArray dst, InputArray mask) {
    detail::elementwise(detail::ElemOp::kXor, src1, src2, dst, mask, -1, 1.0, "zenv::bitwise_xor");
}

// Inverts every bit of the element, so floating arrays are accepted but give inverted bit patterns
// and not negated numbers.
void bitwise_not(InputArray src, OutputArray dst, InputArray mask) {
    detail::elementwise(detail::ElemOp::kNot, src, src, dst, mask, -1, 1.0, "zenv::bitwise_not");
}

}  // namespace zenv
