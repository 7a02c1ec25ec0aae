// Norms of arrays and of their differences, and normalisation
// (zenv/core/norm.h).

#include "zenv/core/norm.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/mat/runs.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {

namespace {

// Computes norms of an array or of the difference of two arrays, and rescales arrays to a wanted
// norm or value range. Both norm overloads and normalize go through array_norm, which splits the
// data into stripes, lets accumulate or hamming fill one Partial per stripe, and then combines the
// Partials in stripe order. A stripe may be visited in several runs, so the kernels add to their
// Partial and never reset it. normalize turns the norm, or the extremes it finds itself, into a
// scale and a shift for convert_scale.
const char kFile[] = ZN_SOURCE_FILE;

// Partial sums of one stripe: four lanes, combined in a fixed order.
struct Partial {
    // Used by the floating-point sums; the masked path of accumulate uses lane 0 alone.
    double lane[4] = {0, 0, 0, 0};
    std::uint64_t bits = 0;  // Hamming counts and exact 8-bit sums
    // Largest absolute value for the infinity norm. total() leaves it out, so array_norm combines
    // it separately.
    double max = 0;
    double total() const { return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + static_cast<double>(bits); }
};

inline int popcount8(unsigned v) { return __builtin_popcount(v); }
// Bit pairs that differ from 00.
inline int pairs8(unsigned v) { return __builtin_popcount((v | (v >> 1)) & 0x55u); }

// a (and b, when two) of depth T; mask (8U) one value per element of cn
// channels, or null.
template <class T>
void accumulate(int kind, const T* a, const T* b, const uchar* mask, size_t n, int cn, Partial& p) {
    // Subtracts after widening to double, so unsigned values do not wrap: 3 - 5 gives -2 for 8-bit
    // data.
    auto value = [&](size_t i) -> double {
        return b ? static_cast<double>(a[i]) - static_cast<double>(b[i]) : static_cast<double>(a[i]);
    };
    const size_t count = n * static_cast<size_t>(cn);
    // One mask byte decides for all channels of its element: with cn = 3, mask[2] governs values
    // 6, 7 and 8.
    if (mask) {
        for (size_t e = 0; e < n; ++e) {
            if (!mask[e]) continue;
            for (int c = 0; c < cn; ++c) {
                const size_t i = e * static_cast<size_t>(cn) + static_cast<size_t>(c);
                const double v = std::fabs(value(i));
                if (kind == kNormInf) p.max = v > p.max ? v : p.max;
                else if (kind == kNormL1) p.lane[0] += v;
                else p.lane[0] += v * v;
            }
        }
        return;
    }
    if (kind == kNormInf) {
        // Both lanes start from the maximum so far, since an earlier run of the same stripe may
        // have found a larger value. A NaN compares false and leaves them as they are.
        double m0 = p.max, m1 = p.max;
        size_t i = 0;
        for (; i + 1 < count; i += 2) {
            const double v0 = std::fabs(value(i)), v1 = std::fabs(value(i + 1));
            m0 = v0 > m0 ? v0 : m0;
            m1 = v1 > m1 ? v1 : m1;
        }
        if (i < count) {
            const double v = std::fabs(value(i));
            m0 = v > m0 ? v : m0;
        }
        p.max = m0 > m1 ? m0 : m1;
        return;
    }
    // A difference of two 8-bit values is at most 255 in size. An L1 block therefore reaches at
    // most 2^20 * 255 = 267386880 and a block of squares 2^15 * 65025 = 2130739200, both below
    // 2^32. Longer blocks of squares soon would not fit: 2^17 of them could overflow.
    if (sizeof(T) == 1 && std::is_integral<T>::value) {
        // Exact in 64 bits: 32-bit partial sums over blocks short enough
        // not to overflow (the loops vectorise on 32-bit lanes).
        const size_t block = kind == kNormL1 ? (size_t(1) << 20) : (size_t(1) << 15);
        std::uint64_t s = 0;
        for (size_t i0 = 0; i0 < count; i0 += block) {
            // Compares the remainder with block, so the last, shorter block ends exactly at count.
            const size_t i1 = count - i0 < block ? count : i0 + block;
            std::uint32_t part = 0;
            if (kind == kNormL1) {
                for (size_t i = i0; i < i1; ++i) {
                    const int d = b ? static_cast<int>(a[i]) - static_cast<int>(b[i]) : static_cast<int>(a[i]);
                    part += static_cast<std::uint32_t>(d < 0 ? -d : d);
                }
            } else {
                for (size_t i = i0; i < i1; ++i) {
                    const int d = b ? static_cast<int>(a[i]) - static_cast<int>(b[i]) : static_cast<int>(a[i]);
                    part += static_cast<std::uint32_t>(d * d);
                }
            }
            s += part;
        }
        // Kept apart from the lanes, so the sum stays an exact integer until total() converts it.
        p.bits += s;
        return;
    }
    double l0 = 0, l1 = 0, l2 = 0, l3 = 0;
    size_t i = 0;
    if (kind == kNormL1) {
        for (; i + 4 <= count; i += 4) {
            l0 += std::fabs(value(i));
            l1 += std::fabs(value(i + 1));
            l2 += std::fabs(value(i + 2));
            l3 += std::fabs(value(i + 3));
        }
        for (; i < count; ++i) l0 += std::fabs(value(i));
    } else {
        for (; i + 4 <= count; i += 4) {
            const double v0 = value(i), v1 = value(i + 1), v2 = value(i + 2), v3 = value(i + 3);
            l0 += v0 * v0;
            l1 += v1 * v1;
            l2 += v2 * v2;
            l3 += v3 * v3;
        }
        for (; i < count; ++i) {
            const double v = value(i);
            l0 += v * v;
        }
    }
    // Added rather than assigned, because the same stripe may come back with its next run.
    p.lane[0] += l0;
    p.lane[1] += l1;
    p.lane[2] += l2;
    p.lane[3] += l3;
}

void hamming(int kind, const uchar* a, const uchar* b, const uchar* mask, size_t n, int cn, Partial& p) {
    std::uint64_t s = 0;
    // Hamming2 counts differing bit pairs, so a byte contributes at most 4 instead of 8.
    const bool pairs = kind == kNormHamming2;
    for (size_t e = 0; e < n; ++e) {
        if (mask && !mask[e]) continue;
        for (int c = 0; c < cn; ++c) {
            const size_t i = e * static_cast<size_t>(cn) + static_cast<size_t>(c);
            // Without b the bits set in a itself are counted, which equals the distance to an
            // array of zeros.
            const unsigned v = b ? static_cast<unsigned>(a[i] ^ b[i]) : a[i];
            s += static_cast<std::uint64_t>(pairs ? pairs8(v) : popcount8(v));
        }
    }
    p.bits += s;
}

void check_mask(const Mat& m, const Mat& mask, const char* func) {
    // An empty mask selects everything and passes. Otherwise it needs one channel, however many
    // the array has, as the kernels read one byte per element.
    if (mask.empty()) return;
    if (mask.type() != ZN_8UC1) detail::refuse_args("The mask must be 8-bit with one channel", func, kFile, __LINE__);
    if (!detail::same_extents(mask, m)) detail::refuse_args("The mask and the array differ in extents", func, kFile, __LINE__);
    detail::check_storage(mask, func);
}

}  // namespace

namespace detail {

// The norm of a (or of a - b when b is not null) under mask (may be empty).
double array_norm(const Mat& a, const Mat* b, int kind, const Mat& mask, const char* func) {
    // The kind is compared by equality, so callers must take off the kNormRelative bit first;
    // kNormMinMax is not accepted here.
    if (kind != kNormInf && kind != kNormL1 && kind != kNormL2 && kind != kNormL2Sqr && kind != kNormHamming &&
        kind != kNormHamming2)
        refuse_args("Unknown norm type", func, kFile, __LINE__);
    check_storage(a, func);
    if (b) {
        if (b->type() != a.type()) refuse_args("The arrays differ in type", func, kFile, __LINE__);
        if (!same_extents(a, *b)) refuse_args("The arrays differ in extents", func, kFile, __LINE__);
        check_storage(*b, func);
    }
    check_mask(a, mask, func);
    const bool ham = kind == kNormHamming || kind == kNormHamming2;
    if (ham && a.depth() != ZN_8U) refuse_args("The Hamming norms take 8-bit unsigned arrays", func, kFile, __LINE__);
    // Comes after the checks, so a mismatched type or mask is refused for empty arrays too.
    if (a.empty()) return 0.0;
    const int depth = a.depth(), cn = a.channels();
    const bool masked = !mask.empty();
    const Mat* ms[3] = {&a, b ? b : &a, masked ? &mask : &a};
    const size_t esz[3] = {a.elem_size(), a.elem_size(), masked ? size_t(1) : a.elem_size()};
    Runs<3> runs(ms, esz);
    // One entry per stripe, indexed by the stripe number, so parallel stripes do not write to the
    // same sum.
    std::vector<Partial> parts(static_cast<size_t>(runs.stripes));
    bool known = true;
    if (ham) {
        runs.run(1.0 * cn, [&](std::int64_t s, uchar** p, size_t n) {
            hamming(kind, p[0], b ? p[1] : nullptr, masked ? p[2] : nullptr, n, cn, parts[static_cast<size_t>(s)]);
        });
    } else {
        // Roots of parts cannot be added: parts with squares 9 and 16 must give sqrt(25) = 5, not
        // 3 + 4 = 7. L2 therefore gathers squares and takes the root once at the end.
        const int acc = kind == kNormL2 ? kNormL2Sqr : kind;
        known = for_depth(depth, [&](auto zero) {
            using T = decltype(zero);
            runs.run((std::is_same<T, uchar>::value && !masked ? 0.5 : 2.0) * cn, [&](std::int64_t s, uchar** p, size_t n) {
                accumulate<T>(acc, reinterpret_cast<const T*>(p[0]), b ? reinterpret_cast<const T*>(p[1]) : nullptr,
                              masked ? p[2] : nullptr, n, cn, parts[static_cast<size_t>(s)]);
            });
        });
    }
    if (!known) refuse_args("Unsupported depth", func, kFile, __LINE__);
    if (kind == kNormInf) {
        double m = 0;
        for (const Partial& p : parts) m = p.max > m ? p.max : m;
        return m;
    }
    double s = 0;
    // The order of the stripes is fixed here, so floating-point rounding does not depend on which
    // stripe finished first.
    for (const Partial& p : parts) s += p.total();
    return kind == kNormL2 ? std::sqrt(s) : s;
}

}  // namespace detail

double norm(InputArray src1, NormTypes norm_type, InputArray mask) {
    const Mat a = src1.get_mat();
    const Mat mk = mask.empty() ? Mat() : mask.get_mat();
    // The relative flag divides by the norm of a second array, and there is none in this overload.
    if (static_cast<int>(norm_type) & kNormRelative)
        detail::refuse_args("A relative norm needs two arrays", "norm", kFile, __LINE__);
    return detail::array_norm(a, nullptr, static_cast<int>(norm_type), mk, "norm");
}

double norm(InputArray src1, InputArray src2, NormTypes norm_type, InputArray mask) {
    const Mat a = src1.get_mat(), b = src2.get_mat();
    const Mat mk = mask.empty() ? Mat() : mask.get_mat();
    // array_norm knows only the plain kinds; the flag is looked at again below.
    const int kind = static_cast<int>(norm_type) & ~kNormRelative;
    const double d = detail::array_norm(a, &b, kind, mk, "norm");
    if (!(static_cast<int>(norm_type) & kNormRelative)) return d;
    // The divisor is the norm of src2 under the same mask. DBL_EPSILON keeps it above zero: a
    // difference of 2 against an all-zero src2 gives about 9e15 instead of a division by zero. For
    // squared L2 this is a ratio of squares.
    return d / (detail::array_norm(b, nullptr, kind, mk, "norm") + DBL_EPSILON);
}

void normalize(InputArray src, InputOutputArray dst, double alpha, double beta, NormTypes norm_type, int dtype,
               InputArray mask) {
    const char* func = "normalize";
    const Mat s = src.get_mat();
    const Mat mk = mask.empty() ? Mat() : mask.get_mat();
    const int kind = static_cast<int>(norm_type);
    if (kind != kNormInf && kind != kNormL1 && kind != kNormL2 && kind != kNormMinMax)
        detail::refuse_args("The norm type must be kNormInf, kNormL1, kNormL2 or kNormMinMax", func, kFile, __LINE__);
    if (dtype >= 0 && ZN_MAT_DEPTH(dtype) > ZN_64F)
        detail::refuse_args("Unsupported destination depth", func, kFile, __LINE__);
    // A negative dtype keeps the source depth; the channel count always follows the source.
    const int depth = dtype < 0 ? s.depth() : ZN_MAT_DEPTH(dtype);
    detail::check_storage(s, func);
    check_mask(s, mk, func);
    double scale = 0, shift = 0;
    if (kind == kNormMinMax) {
        // Smallest and largest selected values, over every channel (NaN
        // skipped).
        double lo = 0, hi = 0;
        // Stays false when no value was selected or the selected ones are all NaN; lo and hi then
        // remain 0 and the scale below becomes 0.
        bool any = false;
        const bool masked = !mk.empty();
        const int cn = s.channels();
        const Mat* ms[2] = {&s, masked ? &mk : &s};
        const size_t esz[2] = {s.elem_size(), masked ? size_t(1) : s.elem_size()};
        detail::Runs<2> runs(ms, esz);
        struct MinMax {
            double lo, hi;
            bool any;
        };
        // lo and hi of an entry mean nothing until its any is set.
        std::vector<MinMax> parts(static_cast<size_t>(runs.stripes), MinMax{0, 0, false});
        const bool known = detail::for_depth(s.depth(), [&](auto zero) {
            using T = decltype(zero);
            runs.run(masked ? 3.0 * cn : 0.5 * cn, [&](std::int64_t st, uchar** p, size_t n) {
                MinMax& r = parts[static_cast<size_t>(st)];
                const T* v = reinterpret_cast<const T*>(p[0]);
                const size_t count = n * static_cast<size_t>(cn);
                // Extremes start at the far ends, so NaN (which compares
                // false) never takes their place; eight lanes when unmasked.
                double lo = HUGE_VAL, hi = -HUGE_VAL;
                if (masked) {
                    for (size_t i = 0; i < count; ++i) {
                        // i counts values while the mask counts elements, hence the division: with
                        // cn = 3, values 3 to 5 share mask byte 1.
                        if (!p[1][i / static_cast<size_t>(cn)]) continue;
                        const double x = static_cast<double>(v[i]);
                        lo = x < lo ? x : lo;
                        hi = x > hi ? x : hi;
                    }
                } else {
                    double l[8], h[8];
                    for (int k = 0; k < 8; ++k) {
                        l[k] = HUGE_VAL;
                        h[k] = -HUGE_VAL;
                    }
                    size_t i = 0;
                    for (; i + 8 <= count; i += 8)
                        for (int k = 0; k < 8; ++k) {
                            const double x = static_cast<double>(v[i + static_cast<size_t>(k)]);
                            l[k] = x < l[k] ? x : l[k];
                            h[k] = x > h[k] ? x : h[k];
                        }
                    // Values past the last full group of eight go to lane 0, which the merge below
                    // includes like the rest.
                    for (; i < count; ++i) {
                        const double x = static_cast<double>(v[i]);
                        l[0] = x < l[0] ? x : l[0];
                        h[0] = x > h[0] ? x : h[0];
                    }
                    for (int k = 0; k < 8; ++k) {
                        lo = l[k] < lo ? l[k] : lo;
                        hi = h[k] > hi ? h[k] : hi;
                    }
                }
                // If the run held no usable value, lo is still +infinity and hi -infinity, the
                // test fails and r is left alone.
                if (lo <= hi)  // a stripe of rows sees this once per row
                    r = r.any ? MinMax{lo < r.lo ? lo : r.lo, hi > r.hi ? hi : r.hi, true} : MinMax{lo, hi, true};
            });
        });
        if (!known) detail::refuse_args("Unsupported depth", func, kFile, __LINE__);
        for (const MinMax& r : parts) {
            if (!r.any) continue;
            if (!any) {
                lo = r.lo;
                hi = r.hi;
                any = true;
            } else {
                lo = r.lo < lo ? r.lo : lo;
                hi = r.hi > hi ? r.hi : hi;
            }
        }
        // alpha and beta may come in either order. With 255 and 0 and values from 50 to 100, a = 0
        // and b = 255, so scale = 255 / 50 = 5.1 and shift = 0 - 50 * 5.1 = -255: 50 maps to 0 and
        // 100 to 255.
        const double a = alpha < beta ? alpha : beta, b = alpha < beta ? beta : alpha;
        // A constant array has no range to stretch; scale 0 sends its finite values to the lower
        // bound a.
        scale = hi > lo ? (b - a) / (hi - lo) : 0.0;
        shift = a - lo * scale;
    } else {
        // Scales so that the norm of the selected values becomes alpha; beta plays no part. For
        // (3, 4) with L2 and alpha = 1 the norm is 5 and the scale 0.2, giving (0.6, 0.8) in a
        // floating depth. A zero norm gives scale 0.
        const double n = detail::array_norm(s, nullptr, kind, mk, func);
        scale = n > 0 ? alpha / n : 0.0;
        shift = 0;
    }
    if (mk.empty()) {
        dst.create(s.dims, s.own_sizes(), ZN_MAKETYPE(depth, s.channels()));
        Mat d = dst.get_mat();
        detail::convert_scale(s, d, depth, scale, shift);
        // If convert_scale left the result in other storage than that of dst, it still has to be
        // handed over.
        if (d.data != dst.get_mat().data) dst.assign(d);
    } else {
        // Converts into a temporary and copies only the selected elements, so dst is not created
        // anew first and its other elements can keep their values.
        Mat tmp;
        detail::convert_scale(s, tmp, depth, scale, shift);
        Mat d = dst.get_mat();
        detail::copy_masked(tmp, d, mk);
        if (d.data != dst.get_mat().data || dst.get_mat().empty()) dst.assign(d);
    }
}

}  // namespace zenv
