// Colour conversion and demosaicing (zenv/imgproc/color.h). Every code is a
// row of one table (kind, channel counts, blue position, family detail); the
// kernels run rows of the destination on the library pool.

#include "zenv/imgproc/color.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/mat/dest.h"
#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/border.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// The caller supplies the line, because __LINE__ written in this function would report this place
// and not the check that failed.
[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// The kind selects the branch in cvt_color and, for conversions that work pixel by pixel, the case
// in convert_pixels. kNone marks a number without a conversion, which lookup() refuses.
enum Kind {
    kNone,
    kReorder,    // channel order and alpha
    kToGray,
    kFromGray,
    kTo16,       // to 565 / 555
    kFrom16,
    kGrayTo16,
    k16ToGray,
    kToSpace,    // colour spaces, pixel by pixel
    kFromSpace,
    kYuv420To,   // 4:2:0 planes to colour
    kYuv420Gray,
    kToYuv420,
    kYuv422To,   // packed 4:2:2 to colour
    kYuv422Gray,
    kPremultiply,
    kUnpremultiply,
    kBayer,
};

// Stored as an int in Code::detail and cast back by convert_pixels. The Full variants differ from
// the plain ones only in 8-bit hue, which spans 256 steps instead of 180; the Lin variants skip
// the sRGB curve.
enum Space { kXYZ, kYCrCb, kYUV, kHSV, kHLS, kHSVFull, kHLSFull, kLab, kLuv, kLinLab, kLinLuv };
// NV12 and NV21 interleave chroma in byte pairs, U first and V first respectively. YV12 and IYUV
// keep two separate quarter-size planes, V first and U first.
enum Yuv420 { kNV12, kNV21, kYV12, kIYUV };
enum Yuv422 { kUYVY, kYUY2, kYVYU };
enum Demosaic { kBilinear, kVNG, kEdgeAware };
// Bayer patterns by the colours of the first two pixels of the first row.
enum Pattern { kRG, kGR, kBG, kGB };

// One table row tells a kernel what to do. Red sits at 2 - bidx, and dcn is the result's channel
// count unless the caller asks for another. Row 0 {kReorder, 3, 4, 0} keeps the channel order and
// adds alpha; row 4 {kReorder, 3, 3, 2} exchanges the first and third channels.
struct Code {
    Kind kind;
    int scn;    // source channels (0: the family's rule)
    int dcn;    // destination channels
    int bidx;   // position of blue in the colour side: 0 (BGR) or 2 (RGB)
    int detail; // Space, bits (565/555), Yuv420, Yuv422, Pattern
    int method; // Demosaic
};

// Codes run from 0 to 142, and the last Bayer run ends exactly there (139 + 3). set() does not
// check its index, so a higher code needs a larger value here first.
constexpr int kCodes = 143;

// The one table of codes.
struct CodeTable {
    Code rows[kCodes];

    void set(int v, Kind k, int scn, int dcn, int bidx, int detail = 0, int method = 0) {
        rows[v] = Code{k, scn, dcn, bidx, detail, method};
    }

    CodeTable() : rows() {
        // Marking all rows kNone first is what makes gaps in the numbering, such as 109 and 110,
        // count as unknown codes.
        for (auto& r : rows) r = Code{kNone, 0, 0, 0, 0, 0};
        set(0, kReorder, 3, 4, 0);
        set(1, kReorder, 4, 3, 0);
        set(2, kReorder, 3, 4, 2);
        set(3, kReorder, 4, 3, 2);
        set(4, kReorder, 3, 3, 2);
        set(5, kReorder, 4, 4, 2);
        set(6, kToGray, 3, 1, 0);
        set(7, kToGray, 3, 1, 2);
        set(8, kFromGray, 1, 3, 0);
        set(9, kFromGray, 1, 4, 0);
        set(10, kToGray, 4, 1, 0);
        set(11, kToGray, 4, 1, 2);
        // Each pass fills ten codes in a row, 12 to 21 for 565 and 22 to 31 for 555, so the two
        // runs meet without overlapping.
        for (int bits : {6, 5}) {  // 565 from 12, 555 from 22
            const int b = bits == 6 ? 12 : 22;
            set(b + 0, kTo16, 3, 2, 0, bits);
            set(b + 1, kTo16, 3, 2, 2, bits);
            set(b + 2, kFrom16, 2, 3, 0, bits);
            set(b + 3, kFrom16, 2, 3, 2, bits);
            set(b + 4, kTo16, 4, 2, 0, bits);
            set(b + 5, kTo16, 4, 2, 2, bits);
            set(b + 6, kFrom16, 2, 4, 0, bits);
            set(b + 7, kFrom16, 2, 4, 2, bits);
            set(b + 8, kGrayTo16, 1, 2, 0, bits);
            set(b + 9, k16ToGray, 2, 1, 0, bits);
        }
        // Each of these spaces owns four consecutive codes: from BGR, from RGB, to BGR, to RGB.
        // For kXYZ these are 32, 33, 34 and 35.
        const struct {
            int first;
            Space s;
        } spaces[] = {{32, kXYZ}, {36, kYCrCb}, {82, kYUV}};
        for (const auto& sp : spaces) {
            set(sp.first, kToSpace, 0, 3, 0, sp.s);
            set(sp.first + 1, kToSpace, 0, 3, 2, sp.s);
            set(sp.first + 2, kFromSpace, 3, 3, 0, sp.s);
            set(sp.first + 3, kFromSpace, 3, 3, 2, sp.s);
        }
        // Here the two directions are not adjacent, so each has its own first code and covers two
        // numbers, blue-first and then red-first. kHSV uses 40 and 41 forwards, 54 and 55
        // backwards.
        const struct {
            int to, from;
            Space s;
        } pairs[] = {{40, 54, kHSV},     {52, 60, kHLS},     {44, 56, kLab},     {50, 58, kLuv},
                     {66, 70, kHSVFull}, {68, 72, kHLSFull}, {74, 78, kLinLab}, {76, 80, kLinLuv}};
        for (const auto& p : pairs) {
            set(p.to, kToSpace, 0, 3, 0, p.s);
            set(p.to + 1, kToSpace, 0, 3, 2, p.s);
            set(p.from, kFromSpace, 3, 3, 0, p.s);
            set(p.from + 1, kFromSpace, 3, 3, 2, p.s);
        }
        // Bayer: pattern order RG, GR, BG, GB in each run of four.
        for (int k = 0; k < 4; ++k) {
            set(46 + k, kBayer, 1, 3, 0, k, kBilinear);
            set(86 + k, kBayer, 1, 1, 0, k, kBilinear);
            set(62 + k, kBayer, 1, 3, 0, k, kVNG);
            set(135 + k, kBayer, 1, 3, 0, k, kEdgeAware);
            set(139 + k, kBayer, 1, 4, 0, k, kBilinear);
        }
        // 4:2:0 to colour: RGB then BGR of NV12, NV21 (3 channels from 90,
        // 4 from 94), YV12, IYUV (3 from 98, 4 from 102).
        for (int k = 0; k < 2; ++k) {
            set(90 + 2 * k, kYuv420To, 1, 3, 2, k == 0 ? kNV12 : kNV21);
            set(91 + 2 * k, kYuv420To, 1, 3, 0, k == 0 ? kNV12 : kNV21);
            set(94 + 2 * k, kYuv420To, 1, 4, 2, k == 0 ? kNV12 : kNV21);
            set(95 + 2 * k, kYuv420To, 1, 4, 0, k == 0 ? kNV12 : kNV21);
            set(98 + 2 * k, kYuv420To, 1, 3, 2, k == 0 ? kYV12 : kIYUV);
            set(99 + 2 * k, kYuv420To, 1, 3, 0, k == 0 ? kYV12 : kIYUV);
            set(102 + 2 * k, kYuv420To, 1, 4, 2, k == 0 ? kYV12 : kIYUV);
            set(103 + 2 * k, kYuv420To, 1, 4, 0, k == 0 ? kYV12 : kIYUV);
        }
        set(106, kYuv420Gray, 1, 1, 0);
        set(107, kYuv422To, 2, 3, 2, kUYVY);
        set(108, kYuv422To, 2, 3, 0, kUYVY);
        set(111, kYuv422To, 2, 4, 2, kUYVY);
        set(112, kYuv422To, 2, 4, 0, kUYVY);
        set(115, kYuv422To, 2, 3, 2, kYUY2);
        set(116, kYuv422To, 2, 3, 0, kYUY2);
        set(117, kYuv422To, 2, 3, 2, kYVYU);
        set(118, kYuv422To, 2, 3, 0, kYVYU);
        set(119, kYuv422To, 2, 4, 2, kYUY2);
        set(120, kYuv422To, 2, 4, 0, kYUY2);
        set(121, kYuv422To, 2, 4, 2, kYVYU);
        set(122, kYuv422To, 2, 4, 0, kYVYU);
        set(123, kYuv422Gray, 2, 1, 0, kUYVY);
        set(124, kYuv422Gray, 2, 1, 0, kYUY2);
        set(125, kPremultiply, 4, 4, 0);
        set(126, kUnpremultiply, 4, 4, 0);
        // Colour to 4:2:0: I420 (IYUV) from 127, YV12 from 131.
        for (int k = 0; k < 2; ++k) {
            const int b = k == 0 ? 127 : 131;
            // The layout decides which chroma plane colour_to_yuv420 writes first: U for 127 to
            // 130, V for 131 to 134.
            const int layout = k == 0 ? kIYUV : kYV12;
            set(b, kToYuv420, 3, 1, 2, layout);
            set(b + 1, kToYuv420, 3, 1, 0, layout);
            set(b + 2, kToYuv420, 4, 1, 2, layout);
            set(b + 3, kToYuv420, 4, 1, 0, layout);
        }
    }
};

// The table is built on first use, once even when threads race, and only read afterwards.
// References to its rows therefore stay valid while pool threads use them.
const CodeTable& codes() {
    static const CodeTable table;
    return table;
}

// ---- depths ---------------------------------------------------------------

double depth_max(int depth) { return depth == ZN_8U ? 255.0 : depth == ZN_16U ? 65535.0 : 1.0; }

// The index counts elements of T and not bytes, so callers multiply the pixel position by the
// channel count only.
template <class T>
inline double get(const uchar* row, std::ptrdiff_t i) {
    return static_cast<double>(reinterpret_cast<const T*>(row)[i]);
}

template <class T>
inline void put(uchar* row, std::ptrdiff_t i, double v) {
    // Kernels hand over values that may lie outside the range of T, for example a negative blue
    // from from_space, so the conversion goes through detail::saturate and not a plain cast.
    reinterpret_cast<T*>(row)[i] = detail::saturate<T>(v);
}

// Reads element i of a row of any of the three depths as a double.
inline double read_elem(int depth, const uchar* row, std::ptrdiff_t i) {
    // Any depth other than 8U and 16U is read as float, as in write_elem. Callers must have
    // refused the remaining depths before a kernel starts.
    return depth == ZN_8U ? get<uchar>(row, i) : depth == ZN_16U ? get<ushort>(row, i) : get<float>(row, i);
}

inline void write_elem(int depth, uchar* row, std::ptrdiff_t i, double v) {
    if (depth == ZN_8U)
        put<uchar>(row, i, v);
    else if (depth == ZN_16U)
        put<ushort>(row, i, v);
    else
        put<float>(row, i, v);
}

// Runs body(y0, y1) over the destination rows in stripes of the pool; a
// pixel moves `bytes` bytes (read and written) and costs `ops` operations.
template <class F>
void rows_on_pool(int rows, int cols, double bytes, double ops, F&& body) {
    // The product is formed in double because it can exceed an int: 50000 x 50000 pixels is 2.5e9,
    // above 2147483647.
    const double px = static_cast<double>(rows) * cols;
    detail::parallel_run(0, rows, detail::Work::bytes(px * bytes) + detail::Work::ops(px * ops),
                         [&](std::int64_t lo, std::int64_t hi) {
        // The range is half-open, and stripes may run at the same time. A body must therefore
        // write only the bytes that belong to its own range.
        body(static_cast<int>(lo), static_cast<int>(hi));
    });
}

// ---- colour spaces ----------------------------------------------------------

const double kXyzFromRgb[9] = {0.412453, 0.357580, 0.180423, 0.212671, 0.715160, 0.072169,
                               0.019334, 0.119193, 0.950227};
// These are the row sums of kXyzFromRgb, for example 0.412453 + 0.357580 + 0.180423 = 0.950456.
// White (1, 1, 1) therefore maps exactly onto this point, and greys get no colour in Lab and Luv.
// A change to the matrix has to be carried over here.
const double kWhite[3] = {0.950456, 1.0, 1.088754};

// Inverts a row-major 3x3 matrix as the transposed cofactors over the determinant. The argument
// must be invertible, because the determinant is a divisor.
struct Inverse3 {
    double m[9];
    explicit Inverse3(const double* a) {
        const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                           a[2] * (a[3] * a[7] - a[4] * a[6]);
        m[0] = (a[4] * a[8] - a[5] * a[7]) / det;
        m[1] = (a[2] * a[7] - a[1] * a[8]) / det;
        m[2] = (a[1] * a[5] - a[2] * a[4]) / det;
        m[3] = (a[5] * a[6] - a[3] * a[8]) / det;
        m[4] = (a[0] * a[8] - a[2] * a[6]) / det;
        m[5] = (a[2] * a[3] - a[0] * a[5]) / det;
        m[6] = (a[3] * a[7] - a[4] * a[6]) / det;
        m[7] = (a[1] * a[6] - a[0] * a[7]) / det;
        m[8] = (a[0] * a[4] - a[1] * a[3]) / det;
    }
};

// Deriving the inverse from kXyzFromRgb keeps the two directions matched when the forward matrix
// changes.
const Inverse3& rgb_from_xyz() {
    static const Inverse3 inv(kXyzFromRgb);
    return inv;
}

// `out` must not be the same array as `v`: v is read again for the second and third rows, after
// out[0] has been written.
inline void mul3(const double* m, const double* v, double* out) {
    for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

// The straight and curved parts join at the same point in both functions: 0.04045 encoded
// corresponds to 0.04045 / 12.92 = 0.0031308 linear.
inline double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
inline double linear_to_srgb(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

const double kEps = 216.0 / 24389.0;  // (6/29)^3
// kKappa * kEps is 216 / 27 = 8, the lightness at which the straight and cube-root parts of L
// meet. from_space compares L with this product to choose its branch.
const double kKappa = 24389.0 / 27.0;

// Both branches give 6/29 at kEps: the cube root directly, the line as (8 + 16) / 116 = 0.2069.
// The function has no jump there.
inline double lab_f(double t) { return t > kEps ? std::cbrt(t) : (kKappa * t + 16) / 116; }
inline double lab_f_inv(double f) {
    // Cubing first lets the inverse compare with the same kEps as lab_f, so a value goes back
    // through the branch it came from.
    const double t = f * f * f;
    return t > kEps ? t : (116 * f - 16) / kKappa;
}

// Chromaticity of the white point, about 0.1978 here and 0.4683 for kVn. to_space subtracts both,
// so a grey pixel has u = v = 0, and from_space adds them back.
const double kUn = 4 * kWhite[0] / (kWhite[0] + 15 * kWhite[1] + 3 * kWhite[2]);
const double kVn = 9 * kWhite[1] / (kWhite[0] + 15 * kWhite[1] + 3 * kWhite[2]);

// rgb (0 … 1) to the space's values in the units of `depth`.
void to_space(Space sp, int depth, const double* rgb, double* out) {
    const double M = depth_max(depth);
    // The zero point of the signed colour differences: 128 for 8U, 32768 for 16U and 0.5 for 32F.
    // from_space must subtract the same value.
    const double delta = depth == ZN_32F ? 0.5 : (M + 1) / 2;
    const bool u8 = depth == ZN_8U;
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    switch (sp) {
        case kXYZ: {
            const double v[3] = {r * M, g * M, b * M};
            mul3(kXyzFromRgb, v, out);
            return;
        }
        case kYCrCb:
        case kYUV: {
            // Both spaces store luma and two scaled differences, but in opposite order: red then
            // blue for kYCrCb, blue then red for kYUV. Pure red in 8U has y = 0.299, giving luma
            // 76.2, a red difference of 0.701 * 0.713 * 255 + 128 = 255.5, and a blue one of 85.0.
            // The slight excess over 255 is left to write_elem.
            const double y = 0.299 * r + 0.587 * g + 0.114 * b;
            const double cr = sp == kYCrCb ? 0.713 : 0.877, cb = sp == kYCrCb ? 0.564 : 0.492;
            out[0] = y * M;
            if (sp == kYCrCb) {
                out[1] = (r - y) * cr * M + delta;
                out[2] = (b - y) * cb * M + delta;
            } else {
                out[1] = (b - y) * cb * M + delta;
                out[2] = (r - y) * cr * M + delta;
            }
            return;
        }
        case kHSV:
        case kHSVFull:
        case kHLS:
        case kHLSFull: {
            const double mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
            const double d = mx - mn;
            double h = 0;
            // A grey pixel has no hue. Skipping the block keeps h at 0 and avoids dividing by d =
            // 0.
            if (d > 0) {
                if (mx == r)
                    h = 60 * (g - b) / d;
                else if (mx == g)
                    h = 60 * (b - r) / d + 120;
                else
                    h = 60 * (r - g) / d + 240;
                // Only the red branch can go below zero: r = 1, g = 0, b = 0.5 gives -30, which is
                // stored as 330 degrees.
                if (h < 0) h += 360;
            }
            double s2, v3;
            if (sp == kHSV || sp == kHSVFull) {
                s2 = mx > 0 ? d / mx : 0;
                v3 = mx;
            } else {
                const double l = (mx + mn) / 2;
                // The d == 0 test also covers black and white, where mx + mn or 2 - mx - mn would
                // be a zero divisor. For r = 1, g = b = 0.5, l is 0.75 and the saturation is 0.5 /
                // (2 - 1.5) = 1.
                s2 = d == 0 ? 0 : l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
                v3 = l;  // HLS stores H, L, S
                // After the swap s2 holds lightness and v3 saturation, so the store below serves
                // both families without a second branch.
                std::swap(s2, v3);
            }
            if (u8) {
                // Degrees do not fit a byte, so hue is rescaled: 240 degrees becomes 120 in the
                // 180-step form and 170.7 in the 256-step form. Float output keeps degrees, with
                // the other two values in 0 to 1.
                const double hr = (sp == kHSVFull || sp == kHLSFull) ? 256.0 : 180.0;
                double hh = h * hr / 360;
                if (hh >= hr - 0.5) hh = 0;  // 359.x degrees wraps to 0 rather than to the range's end
                out[0] = hh;
                out[1] = s2 * 255;
                out[2] = v3 * 255;
            } else {
                out[0] = h;
                out[1] = s2;
                out[2] = v3;
            }
            return;
        }
        case kLab:
        case kLinLab:
        case kLuv:
        case kLinLuv: {
            const bool gamma = sp == kLab || sp == kLuv;
            // The Lin variants take the input as already linear, so only the other two spaces undo
            // the sRGB curve before the matrix.
            const double lin[3] = {gamma ? srgb_to_linear(r) : r, gamma ? srgb_to_linear(g) : g,
                                   gamma ? srgb_to_linear(b) : b};
            double xyz[3];
            mul3(kXyzFromRgb, lin, xyz);
            if (sp == kLab || sp == kLinLab) {
                const double fx = lab_f(xyz[0] / kWhite[0]), fy = lab_f(xyz[1]), fz = lab_f(xyz[2] / kWhite[2]);
                const double L = 116 * fy - 16, A = 500 * (fx - fy), B = 200 * (fy - fz);
                // 8-bit storage stretches L from 0..100 to 0..255 and shifts a and b by 128, so
                // that negative values fit an unsigned byte. Float output keeps the natural units.
                out[0] = u8 ? L * 255 / 100 : L;
                out[1] = u8 ? A + 128 : A;
                out[2] = u8 ? B + 128 : B;
            } else {
                const double y = xyz[1];
                const double L = y > kEps ? 116 * std::cbrt(y) - 16 : kKappa * y;
                const double den = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
                double u = 0, v = 0;
                // Black has a zero denominator. u and v then stay 0, which agrees with L being 0.
                if (den > 0) {
                    u = 13 * L * (4 * xyz[0] / den - kUn);
                    v = 13 * L * (9 * xyz[1] / den - kVn);
                }
                out[0] = u8 ? L * 255 / 100 : L;
                // The 8-bit form maps u from -134..220 and v from -140..122 onto 0..255. A grey
                // pixel with u = 0 is stored as 134 * 255 / 354 = 96.5 before conversion to a
                // byte, so the neutral value is not 128 here.
                out[1] = u8 ? (u + 134) * 255 / 354 : u;
                out[2] = u8 ? (v + 140) * 255 / 262 : v;
            }
            return;
        }
    }
}

// The space's values in the units of `depth` to rgb (0 … 1).
void from_space(Space sp, int depth, const double* in, double* rgb) {
    const double M = depth_max(depth);
    const double delta = depth == ZN_32F ? 0.5 : (M + 1) / 2;
    const bool u8 = depth == ZN_8U;
    switch (sp) {
        case kXYZ: {
            mul3(rgb_from_xyz().m, in, rgb);
            // The matrix is linear, so it can work in the units of the depth and be scaled to 0..1
            // afterwards.
            for (int c = 0; c < 3; ++c) rgb[c] /= M;
            return;
        }
        case kYCrCb:
        case kYUV: {
            const double y = in[0] / M;
            const double cr = sp == kYCrCb ? 0.713 : 0.877, cb = sp == kYCrCb ? 0.564 : 0.492;
            const double dr = ((sp == kYCrCb ? in[1] : in[2]) - delta) / M / cr;  // R - Y
            const double db = ((sp == kYCrCb ? in[2] : in[1]) - delta) / M / cb;  // B - Y
            rgb[0] = y + dr;
            rgb[2] = y + db;
            // Green is solved from the luma equation and not from a chroma weight of its own, so
            // the three results reproduce y before they are stored.
            rgb[1] = (y - 0.299 * rgb[0] - 0.114 * rgb[2]) / 0.587;
            return;
        }
        case kHSV:
        case kHSVFull:
        case kHLS:
        case kHLSFull: {
            double h = in[0], s, v;
            if (u8) {
                const double hr = (sp == kHSVFull || sp == kHLSFull) ? 256.0 : 180.0;
                h = h * 360 / hr;
            }
            const double k = u8 ? 255.0 : 1.0;
            if (sp == kHSV || sp == kHSVFull) {
                s = in[1] / k;
                v = in[2] / k;
            } else {
                // HLS is rewritten as HSV so that the sector code below serves both. With l = 0.75
                // and sl = 1, c = 0.5, v = 1 and s = 0.5. The v > 0 test keeps black from dividing
                // by zero.
                const double l = in[1] / k;
                const double sl = in[2] / k;
                const double c = sl * (1 - std::fabs(2 * l - 1));
                v = l + c / 2;
                s = v > 0 ? c / v : 0;
            }
            // Float hue may be outside one turn: 390 becomes 30, and -30 stays -30 in fmod and is
            // lifted to 330.
            h = std::fmod(h, 360.0);
            if (h < 0) h += 360;
            const double c = v * s;
            const double hp = h / 60;
            const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
            double r1 = 0, g1 = 0, b1 = 0;
            // hp normally lies in [0, 6), so default is sector 5. A tiny negative hue can round up
            // to exactly 360 when lifted; the sector is then 6, x is 0, and default still gives
            // plain red as hue 0 would.
            const int sector = static_cast<int>(hp);
            switch (sector) {
                case 0: r1 = c, g1 = x; break;
                case 1: r1 = x, g1 = c; break;
                case 2: g1 = c, b1 = x; break;
                case 3: g1 = x, b1 = c; break;
                case 4: r1 = x, b1 = c; break;
                default: r1 = c, b1 = x; break;
            }
            // m is the smallest of the three channels. Adding it lifts the pure hue so that the
            // largest channel equals v.
            const double m = v - c;
            rgb[0] = r1 + m;
            rgb[1] = g1 + m;
            rgb[2] = b1 + m;
            return;
        }
        case kLab:
        case kLinLab:
        case kLuv:
        case kLinLuv: {
            const bool gamma = sp == kLab || sp == kLuv;
            const double L = u8 ? in[0] * 100 / 255 : in[0];
            double xyz[3];
            if (sp == kLab || sp == kLinLab) {
                const double A = u8 ? in[1] - 128 : in[1], B = u8 ? in[2] - 128 : in[2];
                const double fy = (L + 16) / 116, fx = fy + A / 500, fz = fy - B / 200;
                xyz[0] = lab_f_inv(fx) * kWhite[0];
                // The branches meet at L = 8, where ((8 + 16) / 116) cubed and 8 / kKappa are both
                // 0.008856. This is the inverse of the choice lab_f makes for Y.
                xyz[1] = L > kKappa * kEps ? fy * fy * fy : L / kKappa;
                xyz[2] = lab_f_inv(fz) * kWhite[2];
            } else {
                const double u = u8 ? in[1] * 354 / 255 - 134 : in[1], v = u8 ? in[2] * 262 / 255 - 140 : in[2];
                const double y = L > kKappa * kEps ? std::pow((L + 16) / 116, 3) : L / kKappa;
                // L of zero or less is black. It is handled apart because the other branch divides
                // by 13 * L.
                if (L <= 0) {
                    xyz[0] = xyz[1] = xyz[2] = 0;
                } else {
                    const double up = u / (13 * L) + kUn, vp = v / (13 * L) + kVn;
                    xyz[1] = y;
                    // A vp of 0 would be a zero divisor. X and Z then become 0 while Y keeps the
                    // value taken from L.
                    xyz[0] = vp != 0 ? y * 9 * up / (4 * vp) : 0;
                    xyz[2] = vp != 0 ? y * (12 - 3 * up - 20 * vp) / (4 * vp) : 0;
                }
            }
            double lin[3];
            mul3(rgb_from_xyz().m, xyz, lin);
            for (int c = 0; c < 3; ++c) {
                // Lab and Luv can describe colours outside the RGB cube, so the linear values are
                // cut to 0..1 before the curve is applied. The other spaces return unclipped
                // values from this function.
                const double l = std::min(std::max(lin[c], 0.0), 1.0);
                rgb[c] = gamma ? linear_to_srgb(l) : l;
            }
            return;
        }
    }
}

bool space_depth_ok(Space sp, int depth) {
    if (depth == ZN_8U || depth == ZN_32F) return true;
    // 16U is limited to spaces whose formulas scale by depth_max. The HSV, HLS, Lab and Luv cases
    // distinguish only 8U from the rest, so a 16-bit element would receive float units such as a
    // saturation between 0 and 1.
    return depth == ZN_16U && (sp == kXYZ || sp == kYCrCb || sp == kYUV);
}

// ---- helpers of the destination -----------------------------------------
// (the destination itself: zenv/src/dest.h)

int result_channels(const Code& c, int dst_cn, const char* func) {
    // Conversions that produce colour let the caller choose 3 or 4 channels, whatever the table
    // says: code 0 lists 4 but accepts dst_cn 3. The others must match the table, so code 6, which
    // gives grey, refuses dst_cn 3. A dst_cn of 0 takes the table's count.
    const bool colour = (c.kind == kReorder || c.kind == kFromGray || c.kind == kFrom16 || c.kind == kFromSpace ||
                         c.kind == kYuv420To ||
                         c.kind == kYuv422To || (c.kind == kBayer && c.dcn != 1)) &&
                        c.dcn >= 3;
    if (dst_cn == 0) return c.dcn;
    if (colour && (dst_cn == 3 || dst_cn == 4)) return dst_cn;
    if (dst_cn == c.dcn) return dst_cn;
    refuse("dst_cn " + std::to_string(dst_cn) + " does not fit the conversion (it gives " + std::to_string(c.dcn) +
               " channels)",
           func, __LINE__);
}

// The alpha value a conversion writes where the source has none.
double alpha_value(const Scalar& alpha, int depth) {
    // A first component of 0 selects the opaque value of the depth: 255, 65535 or 1. An alpha of 0
    // can therefore not be requested through this parameter.
    return alpha.val[0] != 0 ? alpha.val[0] : depth_max(depth);
}

// ---- kernels ---------------------------------------------------------------

void gray_8u_row(const uchar* s, uchar* d, int n, int scn, int bidx) {
    // 14-bit weights of 0.299, 0.587, 0.114 summing to 2^14.
    const int wb = 1868, wg = 9617, wr = 4899;
    // The first and third weights follow bidx, so one routine serves both channel orders; green is
    // in the middle either way.
    const int ib = bidx, ir = 2 - bidx;
    int x = 0;
    // Four pixels at a time: each pixel's three bytes read as one 32-bit
    // word (the last pixel of a row is left to the scalar loop, so no read
    // passes the row), then (B, G) and (R, 1) pairs of 16-bit lanes
    // multiplied and summed by _mm_madd_epi16: exactly the scalar sums.
    const __m128i wbg = _mm_set1_epi32(ib == 0 ? (wb | (wg << 16)) : (wr | (wg << 16)));
    // The high lane carries 8192 and is multiplied by the 1 held in `one`, so the rounding term
    // enters through the same multiply-add as the third channel. With bidx 2 the first byte is
    // red, and the weights of the outer channels change places.
    const __m128i wr1 = _mm_set1_epi32(ib == 0 ? (wr | (8192 << 16)) : (wb | (8192 << 16)));
    const __m128i lo8 = _mm_set1_epi32(0xFF), g8 = _mm_set1_epi32(0xFF00), one = _mm_set1_epi32(1 << 16);
    // With n = 8 the loop takes pixels 0 to 3 only and leaves 4 to 7 to the scalar loop.
    for (; x + 4 < n; x += 4) {
        std::uint32_t w[4];
        // memcpy allows reads at addresses that are not multiples of 4. The fourth byte is alpha
        // or the next pixel's first byte, and the masks below discard it.
        for (int k = 0; k < 4; ++k) std::memcpy(&w[k], s + static_cast<std::ptrdiff_t>(x + k) * scn, 4);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
        // First byte in the low lane, green shifted to the high lane.
        const __m128i bg = _mm_or_si128(_mm_and_si128(v, lo8), _mm_slli_epi32(_mm_and_si128(v, g8), 8));
        const __m128i r1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), lo8), one);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(bg, wbg), _mm_madd_epi16(r1, wr1));
        const __m128i y = _mm_srli_epi32(sum, 14);
        // Each sum is at most 255 after the shift, so neither pack changes a value. The four
        // results end up in the lowest four bytes.
        const __m128i p16 = _mm_packs_epi32(y, y);
        const __m128i p8 = _mm_packus_epi16(p16, p16);
        const std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(p8));
        std::memcpy(d + x, &out, 4);
    }
    for (; x < n; ++x) {
        const uchar* p = s + static_cast<std::ptrdiff_t>(x) * scn;
        // 8192 is half of 2^14 and makes the shift round to nearest. Pure green gives 255 * 9617 /
        // 16384 = 149.7, stored as 150, where the shift alone would give 149.
        d[x] = static_cast<uchar>((p[ib] * wb + p[1] * wg + p[ir] * wr + 8192) >> 14);
    }
}

// Five pixels per 16-byte shuffle (SSSE3): the 16th byte written is the next
// pixel's first source byte, which the next step (or the tail) writes again.
// A row of fewer than six pixels, and the last pixels, go byte by byte.
__attribute__((target("ssse3"))) int swap_rb_8u_ssse3(const uchar* s, uchar* d, int n) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    // Each step reads and writes 16 bytes, five pixels and one byte more, so a sixth pixel must
    // exist. With n = 6 one step converts pixels 0 to 4 and the function returns 5, the position
    // where the caller goes on.
    for (; x + 6 <= n; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<std::ptrdiff_t>(x) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + static_cast<std::ptrdiff_t>(x) * 3),
                         _mm_shuffle_epi8(v, order));
    }
    return x;
}

void swap_rb_8u_row(const uchar* s, uchar* d, int n) {
    // swap_rb_8u_ssse3 is compiled for SSSE3 whatever the rest of the file targets, so it may run
    // only after this test. Without the feature `done` is 0 and the loop below converts the whole
    // row.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    const int done = ssse3 ? swap_rb_8u_ssse3(s, d, n) : 0;
    s += static_cast<std::ptrdiff_t>(done) * 3;
    d += static_cast<std::ptrdiff_t>(done) * 3;
    for (int x = done; x < n; ++x, s += 3, d += 3) {
        // All three bytes are read before the first is written, so the loop also works when s and
        // d are the same row.
        const uchar b = s[0], g = s[1], r = s[2];
        d[0] = r;
        d[1] = g;
        d[2] = b;
    }
}

// Handles the conversions in which an output pixel depends only on the source pixel at the same
// place. Depth and channel counts must have been checked by cvt_color, because the cases index
// channels without testing them, and a kind with no case here writes nothing.
void convert_pixels(const Mat& src, Mat& out, const Code& c, int dcn, const Scalar& alpha) {
    const int depth = src.depth(), scn = src.channels();
    const double M = depth_max(depth);
    const double a_val = alpha_value(alpha, depth);
    const int n = src.cols;
    // The 8-bit swap and grey rows are vectorised; the other conversions go
    // value by value through doubles (colour spaces with their curves).
    const bool vector_row = depth == ZN_8U && ((c.kind == kReorder && scn == 3 && dcn == 3 && c.bidx == 2) ||
                                               c.kind == kToGray);
    // These figures are a cost estimate for parallel_run and have no influence on pixel values.
    const double ops = vector_row ? 1.0 : c.kind == kToSpace || c.kind == kFromSpace ? 60.0 : 4.0 * (scn + dcn);
    rows_on_pool(src.rows, n, static_cast<double>((scn + dcn) * src.elem_size1()), ops, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar* s = src.ptr(y);
            uchar* d = out.ptr(y);
            switch (c.kind) {
                case kReorder: {
                    if (depth == ZN_8U && scn == 3 && dcn == 3 && c.bidx == 2) {
                        swap_rb_8u_row(s, d, n);
                        break;
                    }
                    for (int x = 0; x < n; ++x) {
                        const std::ptrdiff_t si = static_cast<std::ptrdiff_t>(x) * scn;
                        const std::ptrdiff_t di = static_cast<std::ptrdiff_t>(x) * dcn;
                        const double v0 = read_elem(depth, s, si), v1 = read_elem(depth, s, si + 1),
                                     v2 = read_elem(depth, s, si + 2);
                        const bool sw = c.bidx == 2;
                        write_elem(depth, d, di, sw ? v2 : v0);
                        write_elem(depth, d, di + 1, v1);
                        write_elem(depth, d, di + 2, sw ? v0 : v2);
                        // A four-channel source keeps its own alpha; the caller's value is used
                        // only when the source has none.
                        if (dcn == 4) write_elem(depth, d, di + 3, scn == 4 ? read_elem(depth, s, si + 3) : a_val);
                    }
                    break;
                }
                case kToGray: {
                    if (depth == ZN_8U) {
                        gray_8u_row(s, d, n, scn, c.bidx);
                        break;
                    }
                    const int ib = c.bidx, ir = 2 - c.bidx;
                    for (int x = 0; x < n; ++x) {
                        const std::ptrdiff_t si = static_cast<std::ptrdiff_t>(x) * scn;
                        // The 16-bit path uses the same integer weights and rounding as
                        // gray_8u_row, while float applies the decimal weights without rounding or
                        // clipping.
                        if (depth == ZN_16U) {
                            const std::int64_t v = static_cast<std::int64_t>(get<ushort>(s, si + ib)) * 1868 +
                                                   static_cast<std::int64_t>(get<ushort>(s, si + 1)) * 9617 +
                                                   static_cast<std::int64_t>(get<ushort>(s, si + ir)) * 4899;
                            reinterpret_cast<ushort*>(d)[x] = static_cast<ushort>((v + 8192) >> 14);
                        } else {
                            const float* f = reinterpret_cast<const float*>(s) + si;
                            reinterpret_cast<float*>(d)[x] = f[ib] * 0.114f + f[1] * 0.587f + f[ir] * 0.299f;
                        }
                    }
                    break;
                }
                case kFromGray: {
                    for (int x = 0; x < n; ++x) {
                        const double v = read_elem(depth, s, x);
                        const std::ptrdiff_t di = static_cast<std::ptrdiff_t>(x) * dcn;
                        for (int k = 0; k < 3; ++k) write_elem(depth, d, di + k, v);
                        if (dcn == 4) write_elem(depth, d, di + 3, a_val);
                    }
                    break;
                }
                case kTo16:
                case kGrayTo16: {
                    const bool g6 = c.detail == 6;
                    for (int x = 0; x < n; ++x) {
                        int b, g, r, a = 0;  // no alpha: the top bit of 555 stays clear
                        if (c.kind == kGrayTo16) {
                            b = g = r = s[x];
                        } else {
                            const uchar* p = s + static_cast<std::ptrdiff_t>(x) * scn;
                            b = p[c.bidx];
                            g = p[1];
                            r = p[2 - c.bidx];
                            if (scn == 4) a = p[3];
                        }
                        // Low bits are dropped to fit the fields. In 565, b = 255, g = 128, r = 64
                        // becomes 31 | 32 << 5 | 8 << 11 = 0x441F. In 555 the spare top bit
                        // records whether alpha is at least 128.
                        const int v = g6 ? (b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11)
                                         : (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10) | (a >= 128 ? 0x8000 : 0);
                        // The low byte goes first whatever the byte order of the machine, and the
                        // kFrom16 case reads it back the same way: 0x441F is stored as 1F 44.
                        d[2 * x] = static_cast<uchar>(v & 0xFF);
                        d[2 * x + 1] = static_cast<uchar>(v >> 8);
                    }
                    break;
                }
                case kFrom16:
                case k16ToGray: {
                    const bool g6 = c.detail == 6;
                    for (int x = 0; x < n; ++x) {
                        const int v = s[2 * x] | (s[2 * x + 1] << 8);
                        // Each field widened by repeating its high bits.
                        const int b5 = v & 31, r5 = g6 ? (v >> 11) & 31 : (v >> 10) & 31;
                        // Repeating the high bits makes the full range reachable: 31 becomes 248 |
                        // 7 = 255, where the shift alone would stop at 248, and 0 stays 0.
                        const int b = (b5 << 3) | (b5 >> 2), r = (r5 << 3) | (r5 >> 2);
                        int g;
                        if (g6) {
                            const int g6v = (v >> 5) & 63;
                            g = (g6v << 2) | (g6v >> 4);
                        } else {
                            const int g5 = (v >> 5) & 31;
                            g = (g5 << 3) | (g5 >> 2);
                        }
                        if (c.kind == k16ToGray) {
                            d[x] = static_cast<uchar>((b * 1868 + g * 9617 + r * 4899 + 8192) >> 14);
                            continue;
                        }
                        uchar* q = d + static_cast<std::ptrdiff_t>(x) * dcn;
                        q[c.bidx] = static_cast<uchar>(b);
                        q[1] = static_cast<uchar>(g);
                        q[2 - c.bidx] = static_cast<uchar>(r);
                        // 565 has no bit for alpha, so the caller's value is used. 555 takes alpha
                        // from its top bit as 0 or 255 and ignores the caller's value.
                        if (dcn == 4)
                            q[3] = g6 ? detail::saturate<uchar>(a_val) : ((v & 0x8000) ? 255 : 0);
                    }
                    break;
                }
                case kToSpace:
                case kFromSpace: {
                    const Space sp = static_cast<Space>(c.detail);
                    for (int x = 0; x < n; ++x) {
                        const std::ptrdiff_t si = static_cast<std::ptrdiff_t>(x) * scn;
                        const std::ptrdiff_t di = static_cast<std::ptrdiff_t>(x) * dcn;
                        double v[3] = {read_elem(depth, s, si), read_elem(depth, s, si + 1), read_elem(depth, s, si + 2)};
                        double o[3] = {0, 0, 0};
                        if (c.kind == kToSpace) {
                            // to_space expects red, green, blue in 0..1, so the source order is
                            // undone here. The space's own channels are then written in a fixed
                            // order, since bidx concerns the colour side only.
                            const double rgb[3] = {v[2 - c.bidx] / M, v[1] / M, v[c.bidx] / M};
                            to_space(sp, depth, rgb, o);
                            for (int k = 0; k < 3; ++k) write_elem(depth, d, di + k, o[k]);
                        } else {
                            from_space(sp, depth, v, o);
                            // from_space returns red, green, blue in 0..1. They are scaled to the
                            // depth and placed by bidx, the mirror image of the read above.
                            write_elem(depth, d, di + 2 - c.bidx, o[0] * M);
                            write_elem(depth, d, di + 1, o[1] * M);
                            write_elem(depth, d, di + c.bidx, o[2] * M);
                            if (dcn == 4) write_elem(depth, d, di + 3, a_val);
                        }
                    }
                    break;
                }
                case kPremultiply:
                case kUnpremultiply: {
                    for (int x = 0; x < n; ++x) {
                        const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(x) * 4;
                        const double a = read_elem(depth, s, i + 3);
                        for (int k = 0; k < 3; ++k) {
                            const double v = read_elem(depth, s, i + k);
                            // With 8U, 200 at alpha 128 premultiplies to 200 * 128 / 255 = 100.4,
                            // and 100 goes back to 100 * 255 / 128 = 199.2. The minimum caps
                            // colours larger than their alpha, and an alpha of 0 gives 0 instead
                            // of a division by zero.
                            double r;
                            if (c.kind == kPremultiply)
                                r = v * a / M;
                            else
                                r = a > 0 ? std::min(v * M / a, M) : 0;
                            write_elem(depth, d, i + k, r);
                        }
                        write_elem(depth, d, i + 3, a);
                    }
                    break;
                }
                default: break;
            }
        }
    });
}

// ---- YUV 4:2:0 and 4:2:2 (8U, limited-range BT.601) -------------------------

inline void yuv_to_rgb(int Y, int U, int V, double* rgb) {
    // Limited range puts black at Y = 16 and white at 235: 1.164 * 219 = 254.9. The results are in
    // 0..255 units and may fall outside them, which put_colour corrects when storing.
    const double y = 1.164 * (Y - 16), u = U - 128.0, v = V - 128.0;
    rgb[0] = y + 1.596 * v;
    rgb[1] = y - 0.813 * v - 0.391 * u;
    rgb[2] = y + 2.018 * u;
}

inline void put_colour(uchar* q, const double* rgb, int bidx, int dcn, double a) {
    q[2 - bidx] = detail::saturate<uchar>(rgb[0]);
    q[1] = detail::saturate<uchar>(rgb[1]);
    q[bidx] = detail::saturate<uchar>(rgb[2]);
    if (dcn == 4) q[3] = detail::saturate<uchar>(a);
}

// Byte k of the area that follows the first `rows` rows of m, read as one
// run of bytes row by row.
inline uchar plane_byte(const Mat& m, int rows, std::ptrdiff_t k) {
    const int w = m.cols;
    // A chroma plane is w / 2 wide but packed without gaps into rows of w bytes, so a running
    // index is split into row and column: with w = 4, k = 5 is column 1 of the second row. Going
    // through ptr() for each row respects any padding between rows.
    return m.ptr(rows + static_cast<int>(k / w))[k % w];
}

void yuv420_to_colour(const Mat& src, Mat& out, const Code& c, int dcn, double a) {
    // The source holds the luma rows followed by half as many rows of chroma, so 6 source rows
    // describe an image of 4. cvt_color has checked the divisibility.
    const int w = src.cols, h = src.rows * 2 / 3;
    // Bytes in one chroma plane, and so the offset from the first plane to the second in the
    // planar layouts.
    const std::ptrdiff_t quarter = static_cast<std::ptrdiff_t>(w / 2) * (h / 2);
    rows_on_pool(h, w, 1.5 + dcn, 20, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar* yr = src.ptr(y);
            uchar* d = out.ptr(y);
            for (int x = 0; x < w; ++x) {
                int U, V;
                // The four pixels of a 2 x 2 block share one chroma sample. With w = 8, pixel x =
                // 5, y = 2 uses sample 1 * 4 + 2 = 6.
                const std::ptrdiff_t cidx = static_cast<std::ptrdiff_t>(y / 2) * (w / 2) + x / 2;
                switch (c.detail) {
                    case kNV12:
                        // x / 2 * 2 rounds down to the start of a byte pair, so pixels 4 and 5
                        // both read bytes 4 and 5 of the chroma row.
                        U = src.ptr(h + y / 2)[x / 2 * 2];
                        V = src.ptr(h + y / 2)[x / 2 * 2 + 1];
                        break;
                    case kNV21:
                        V = src.ptr(h + y / 2)[x / 2 * 2];
                        U = src.ptr(h + y / 2)[x / 2 * 2 + 1];
                        break;
                    case kYV12:
                        V = plane_byte(src, h, cidx);
                        U = plane_byte(src, h, quarter + cidx);
                        break;
                    default:
                        U = plane_byte(src, h, cidx);
                        V = plane_byte(src, h, quarter + cidx);
                        break;
                }
                double rgb[3];
                yuv_to_rgb(yr[x], U, V, rgb);
                put_colour(d + static_cast<std::ptrdiff_t>(x) * dcn, rgb, c.bidx, dcn, a);
            }
        }
    });
}

void colour_to_yuv420(const Mat& src, Mat& out, const Code& c) {
    const int w = src.cols, h = src.rows, scn = src.channels();
    const std::ptrdiff_t quarter = static_cast<std::ptrdiff_t>(w / 2) * (h / 2);
    auto rgb_at = [&](int y, int x, double* rgb) {
        const uchar* p = src.ptr(y) + static_cast<std::ptrdiff_t>(x) * scn;
        rgb[0] = p[2 - c.bidx];
        rgb[1] = p[1];
        rgb[2] = p[c.bidx];
    };
    // The loop counts pairs of rows, so that the four source pixels of a block and its chroma
    // sample are handled in one stripe. Width and height must be even.
    rows_on_pool(h / 2, w, 2.0 * scn + 3, 40, [&](int y0, int y1) {
        for (int by = y0; by < y1; ++by) {
            for (int y = 2 * by; y < 2 * by + 2; ++y) {
                uchar* d = out.ptr(y);
                for (int x = 0; x < w; ++x) {
                    double rgb[3];
                    rgb_at(y, x, rgb);
                    // The weights add up to 0.859, so white gives 16 + 0.859 * 255 = 235 and black
                    // gives 16, the limits that yuv_to_rgb expects.
                    d[x] = detail::saturate<uchar>(16 + 0.257 * rgb[0] + 0.504 * rgb[1] + 0.098 * rgb[2]);
                }
            }
            for (int bx = 0; bx < w / 2; ++bx) {
                double u = 0, v = 0;
                // k / 2 and k % 2 walk the 2 x 2 block, and the sums are divided by 4 when stored.
                // Each set of chroma weights adds up to zero, so a grey block gives 128 in both
                // planes.
                for (int k = 0; k < 4; ++k) {
                    double rgb[3];
                    rgb_at(2 * by + k / 2, 2 * bx + k % 2, rgb);
                    u += -0.148 * rgb[0] - 0.291 * rgb[1] + 0.439 * rgb[2];
                    v += 0.439 * rgb[0] - 0.368 * rgb[1] - 0.071 * rgb[2];
                }
                const std::ptrdiff_t cidx = static_cast<std::ptrdiff_t>(by) * (w / 2) + bx;
                // In the planar layout the second plane can begin in the middle of a row. For a 4
                // x 2 image in IYUV, `quarter` is 2: U takes bytes 0 and 1 of row 2, V bytes 2 and
                // 3. Neighbouring block rows may share an output row across stripes, but each
                // writes different bytes of it.
                const std::ptrdiff_t ui = c.detail == kIYUV ? cidx : quarter + cidx;
                const std::ptrdiff_t vi = c.detail == kIYUV ? quarter + cidx : cidx;
                out.ptr(h + static_cast<int>(ui / w))[ui % w] = detail::saturate<uchar>(128 + u / 4);
                out.ptr(h + static_cast<int>(vi / w))[vi % w] = detail::saturate<uchar>(128 + v / 4);
            }
        }
    });
}

void yuv422_to_colour(const Mat& src, Mat& out, const Code& c, int dcn, double a, bool gray) {
    const int w = src.cols;
    // Byte offsets of Y0, U, Y1, V in each 4-byte group.
    int y0o, uo, y1o, vo;
    // One kernel serves all packed orders because only these four offsets differ. default stands
    // for kYVYU.
    switch (c.detail) {
        case kUYVY: uo = 0, y0o = 1, vo = 2, y1o = 3; break;
        case kYUY2: y0o = 0, uo = 1, y1o = 2, vo = 3; break;
        default: y0o = 0, vo = 1, y1o = 2, uo = 3; break;
    }
    rows_on_pool(src.rows, w, 2.0 + dcn, 20, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            const uchar* s = src.ptr(y);
            uchar* d = out.ptr(y);
            for (int x = 0; x < w; ++x) {
                // Two pixels share a 4-byte group: pixel 5 lies in group 2, which starts at byte
                // 8, and as the odd one it takes the second luma byte. The width must be even for
                // the last group to be complete.
                const uchar* g = s + static_cast<std::ptrdiff_t>(x / 2) * 4;
                const int Y = g[x % 2 ? y1o : y0o];
                if (gray) {
                    // Luma is copied as it is, so grey keeps the limited range and is not
                    // stretched to 0..255. The 4:2:0 grey conversion does the same.
                    d[x] = static_cast<uchar>(Y);
                    continue;
                }
                double rgb[3];
                yuv_to_rgb(Y, g[uo], g[vo], rgb);
                put_colour(d + static_cast<std::ptrdiff_t>(x) * dcn, rgb, c.bidx, dcn, a);
            }
        }
    });
}

// ---- demosaicing -------------------------------------------------------------

// Colour of pixel (x, y) of a pattern: 0 blue, 1 green, 2 red.
inline int bayer_colour(int pattern, int x, int y) {
    // Each row lists a 2 x 2 tile as top left, top right, bottom left, bottom right. For kRG this
    // is red, green, green, blue, and the lowest bits of x and y choose the cell.
    static const int cells[4][4] = {{2, 1, 1, 0}, {1, 2, 0, 1}, {0, 1, 1, 2}, {1, 0, 2, 1}};
    return cells[pattern][(y & 1) * 2 + (x & 1)];
}

// Estimates blue, green and red for each pixel by the method of the code, then stores them as
// colour, or as weighted grey when dcn is 1. Samples and their colours are fetched through at()
// and colour_at(), so the estimators can use neighbours beyond the image edge without special
// cases.
template <class T>
void demosaic_typed(const Mat& src, Mat& out, const Code& c, int dcn, double a) {
    const int w = src.cols, h = src.rows, pat = c.detail;
    // Reads with reflect-101 borders, through the one border function.
    auto at = [&](int x, int y) -> double {
        // Reflection leaves out the edge pixel itself: -1 reads 1 and w reads w - 2. In an image
        // at least two pixels wide and high this preserves odd and even positions, so the mosaic
        // continues across the border.
        if (x < 0 || x >= w) x = border_interpolate(x, w, kBorderReflect101);
        if (y < 0 || y >= h) y = border_interpolate(y, h, kBorderReflect101);
        return static_cast<double>(reinterpret_cast<const T*>(src.ptr(y))[x]);
    };
    auto colour_at = [&](int x, int y) {
        // Must reflect exactly as at() does, or a sample beyond the edge would be counted under
        // the wrong colour.
        const int xx = x < 0 || x >= w ? border_interpolate(x, w, kBorderReflect101) : x;
        const int yy = y < 0 || y >= h ? border_interpolate(y, h, kBorderReflect101) : y;
        return bayer_colour(pat, xx, yy);
    };
    // Bilinear estimate of every colour at (x, y): the pixel's own value, the
    // mean of the 3 x 3 neighbours of each other colour.
    auto bilinear = [&](int x, int y, double* bgr) {
        // Neighbours are sorted by colour and averaged. Around a red pixel the four direct
        // neighbours are green and the four diagonal ones blue; around a green pixel red and blue
        // have two each.
        double sum[3] = {0, 0, 0};
        int cnt[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const int k = colour_at(x + dx, y + dy);
                sum[k] += at(x + dx, y + dy);
                ++cnt[k];
            }
        const int own = colour_at(x, y);
        // A colour with no neighbour, as can happen in an image one pixel wide, takes the pixel's
        // own value instead of dividing by zero.
        for (int k = 0; k < 3; ++k) bgr[k] = k == own ? at(x, y) : cnt[k] ? sum[k] / cnt[k] : at(x, y);
    };
    // Green by the smaller of the horizontal and vertical gradients, red
    // and blue by the mean colour difference to green over the bilinear
    // neighbours.
    auto green_ea = [&](int x, int y) -> double {
        if (colour_at(x, y) == 1) return at(x, y);
        // Each gradient adds the difference of the two green neighbours to the second difference
        // of the pixel's own colour. Steps of two land on the same colour, so different colours
        // are not compared.
        const double gh = std::fabs(at(x - 1, y) - at(x + 1, y)) + std::fabs(2 * at(x, y) - at(x - 2, y) - at(x + 2, y));
        const double gv = std::fabs(at(x, y - 1) - at(x, y + 1)) + std::fabs(2 * at(x, y) - at(x, y - 2) - at(x, y + 2));
        // Averaging along the direction of less change avoids mixing the two sides of an edge.
        // With 10 on the left, 90 on the right, 50 above and below and no second differences, gh
        // is 80 and gv is 0, so green is 50 from the vertical pair. A tie uses all four.
        if (gh < gv) return (at(x - 1, y) + at(x + 1, y)) / 2;
        if (gv < gh) return (at(x, y - 1) + at(x, y + 1)) / 2;
        return (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
    };
    const T alpha = detail::saturate<T>(a);
    rows_on_pool(h, w, static_cast<double>((1 + dcn) * sizeof(T)), c.method == kEdgeAware ? 80.0 : 40.0, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            T* d = reinterpret_cast<T*>(out.ptr(y));
            for (int x = 0; x < w; ++x) {
                double bgr[3];
                const int own = colour_at(x, y);
                if (c.method == kEdgeAware) {
                    const double g = green_ea(x, y);
                    double sum[3] = {0, 0, 0};
                    int cnt[3] = {0, 0, 0};
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            if (dx == 0 && dy == 0) continue;
                            const int k = colour_at(x + dx, y + dy);
                            // Green neighbours are skipped because green_ea returns their own
                            // value, which would make the difference zero.
                            if (k == 1) continue;
                            sum[k] += at(x + dx, y + dy) - green_ea(x + dx, y + dy);
                            ++cnt[k];
                        }
                    bgr[1] = g;
                    // The measured colour is kept. The other one is green plus the mean
                    // difference: green 100 with neighbours that differ by 20 and 10 gives 115.
                    // Without such neighbours it falls back to green.
                    for (int k : {0, 2}) bgr[k] = k == own ? at(x, y) : g + (cnt[k] ? sum[k] / cnt[k] : 0);
                } else if (c.method == kVNG) {
                    // Gradients in eight directions over the 5 x 5
                    // neighbourhood; the directions below the threshold
                    // vote with their colour differences.
                    static const int dirs[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
                    double grad[8];
                    for (int k = 0; k < 8; ++k) {
                        const int dx = dirs[k][0], dy = dirs[k][1];
                        // Both differences compare samples two steps apart in x, in y or in both,
                        // so they are of equal colour and respond to image content, not to the
                        // mosaic.
                        grad[k] = std::fabs(at(x + 2 * dx, y + 2 * dy) - at(x, y)) +
                                  std::fabs(at(x + dx, y + dy) - at(x - dx, y - dy));
                        if (dx == 0 || dy == 0) {
                            const int px = dy, py = dx;  // perpendicular
                            // Straight directions also include the two parallel lines beside the
                            // pixel, at half weight each. Diagonal ones have no such term.
                            grad[k] += 0.5 * (std::fabs(at(x + dx + px, y + dy + py) - at(x - dx + px, y - dy + py)) +
                                              std::fabs(at(x + dx - px, y + dy - py) - at(x - dx - px, y - dy - py)));
                        }
                    }
                    const double gmin = *std::min_element(grad, grad + 8), gmax = *std::max_element(grad, grad + 8);
                    // With gradients from 10 to 50 the limit is 15 + 20 = 35. It is never below
                    // gmin, since gradients are not negative, so at least one direction votes and
                    // the division by `votes` below cannot be by zero.
                    const double threshold = 1.5 * gmin + 0.5 * (gmax - gmin);
                    double diff[3] = {0, 0, 0};
                    int votes = 0;
                    for (int k = 0; k < 8; ++k) {
                        if (grad[k] > threshold) continue;
                        double e[3];
                        // The neighbour in each accepted direction gets a full bilinear colour,
                        // and only its differences to the pixel's own colour are collected. Their
                        // mean is added to the measured value, which itself remains unchanged.
                        bilinear(x + dirs[k][0], y + dirs[k][1], e);
                        for (int q = 0; q < 3; ++q) diff[q] += e[q] - e[own];
                        ++votes;
                    }
                    const double v = at(x, y);
                    for (int q = 0; q < 3; ++q) bgr[q] = q == own ? v : v + diff[q] / votes;
                } else {
                    bilinear(x, y, bgr);
                }
                if (dcn == 1) {
                    // The same weights as in gray_8u_row, with no added 8192 because the division
                    // is done in double.
                    d[x] = detail::saturate<T>((bgr[0] * 1868 + bgr[1] * 9617 + bgr[2] * 4899) / 16384);
                    continue;
                }
                T* q = d + static_cast<std::ptrdiff_t>(x) * dcn;
                q[c.bidx] = detail::saturate<T>(bgr[0]);
                q[1] = detail::saturate<T>(bgr[1]);
                q[2 - c.bidx] = detail::saturate<T>(bgr[2]);
                if (dcn == 4) q[3] = alpha;
            }
        }
    });
}

void check_source(const Mat& src, const char* func) {
    if (src.empty() || src.dims != 2) refuse("the source must be a non-empty 2-D matrix", func, __LINE__);
}

// The common path of cvt_color and demosaicing. check_source must have run before it, since this
// function tests only depth and channels.
void run_bayer(const Mat& src, Mat& dst, const Code& c, int dst_cn, const Scalar& alpha, const char* func) {
    if (src.channels() != 1 || (src.depth() != ZN_8U && src.depth() != ZN_16U))
        refuse("a Bayer source has one channel of depth 8U or 16U", func, __LINE__);
    const int dcn = result_channels(c, dst_cn, func);
    // The destination is told whether src and dst share bytes. The kernels read neighbours up to a
    // few pixels away, so output written over source bytes still to be read would change later
    // results.
    detail::Destination out(dst, detail::shares_bytes(src, dst), src.rows, src.cols, ZN_MAKETYPE(src.depth(), dcn));
    const double a = alpha_value(alpha, src.depth());
    if (src.depth() == ZN_8U)
        demosaic_typed<uchar>(src, out.out(), c, dcn, a);
    else
        demosaic_typed<ushort>(src, out.out(), c, dcn, a);
    out.finish();
}

const Code& lookup(int code, const char* func) {
    // The range tests come first because the code is then used as an index. The returned reference
    // points into the static table, so it outlives the call.
    if (code < 0 || code >= kCodes || codes().rows[code].kind == kNone)
        refuse("unknown colour conversion code " + std::to_string(code), func, __LINE__);
    return codes().rows[code];
}

}  // namespace

// Checks code, source shape, depth, channels, dst_cn and layout in turn, then builds the
// destination and runs the kernel for the kind. All refusals of this function come before the
// Destination is constructed, and a new check belongs there too. Bayer codes leave early because
// run_bayer has its own rules for depth and channels.
void cvt_color(const Mat& src, Mat& dst, ColorConversionCodes code, int dst_cn, Scalar alpha) {
    const char* func = "cvt_color";
    const Code& c = lookup(code, func);
    check_source(src, func);
    if (c.kind == kBayer) {
        run_bayer(src, dst, c, dst_cn, alpha, func);
        return;
    }
    const int depth = src.depth(), scn = src.channels();
    const bool any_depth = depth == ZN_8U || depth == ZN_16U || depth == ZN_32F;
    const bool only_8u = c.kind == kTo16 || c.kind == kFrom16 || c.kind == kGrayTo16 || c.kind == k16ToGray ||
                         c.kind == kYuv420To || c.kind == kYuv420Gray || c.kind == kToYuv420 ||
                         c.kind == kYuv422To || c.kind == kYuv422Gray;
    // The packed 16-bit and YUV kernels address bytes directly, so any other depth would be
    // misread. The remaining kernels choose their element type by depth.
    if (only_8u ? depth != ZN_8U : !any_depth)
        refuse(std::string("the conversion takes ") + (only_8u ? "depth 8U" : "depths 8U, 16U and 32F"), func,
               __LINE__);
    if ((c.kind == kToSpace || c.kind == kFromSpace) && !space_depth_ok(static_cast<Space>(c.detail), depth))
        refuse("the conversion takes depths 8U and 32F", func, __LINE__);
    // A table entry of 0 is used by the conversions to a colour space, which read the first three
    // channels and ignore a fourth.
    const bool scn_ok = c.scn == 0 ? (scn == 3 || scn == 4) : scn == c.scn;
    if (!scn_ok)
        refuse("the source has " + std::to_string(scn) + " channels, the conversion takes " +
                   (c.scn == 0 ? std::string("3 or 4") : std::to_string(c.scn)),
               func, __LINE__);
    const int dcn = result_channels(c, dst_cn, func);
    const double a = alpha_value(alpha, depth);
    switch (c.kind) {
        case kYuv420To:
        case kYuv420Gray: {
            if (src.rows % 3 != 0 || src.cols % 2 != 0 || (src.rows / 3) % 2 != 0)
                refuse("a 4:2:0 source has 3/2 of an even height in rows and an even width", func, __LINE__);
            const int h = src.rows * 2 / 3;
            detail::Destination out(dst, detail::shares_bytes(src, dst), h, src.cols, ZN_MAKETYPE(ZN_8U, dcn));
            if (c.kind == kYuv420Gray) {
                // The first h rows are the luma plane, so grey is a plain copy and the chroma rows
                // are not read.
                for (int y = 0; y < h; ++y) std::copy(src.ptr(y), src.ptr(y) + src.cols, out.out().ptr(y));
            } else {
                yuv420_to_colour(src, out.out(), c, dcn, a);
            }
            out.finish();
            return;
        }
        case kToYuv420: {
            if (src.rows % 2 != 0 || src.cols % 2 != 0)
                refuse("a 4:2:0 destination needs an even width and height", func, __LINE__);
            // Half as many rows again hold the two chroma planes: a source of 4 rows gives 6. Both
            // source dimensions must be even for the blocks to cover the image.
            detail::Destination out(dst, detail::shares_bytes(src, dst), src.rows * 3 / 2, src.cols, ZN_8UC1);
            colour_to_yuv420(src, out.out(), c);
            out.finish();
            return;
        }
        case kYuv422To:
        case kYuv422Gray: {
            if (src.cols % 2 != 0) refuse("a 4:2:2 source has an even width", func, __LINE__);
            detail::Destination out(dst, detail::shares_bytes(src, dst), src.rows, src.cols, ZN_MAKETYPE(ZN_8U, dcn));
            yuv422_to_colour(src, out.out(), c, dcn, a, c.kind == kYuv422Gray);
            out.finish();
            return;
        }
        default: {
            detail::Destination out(dst, detail::shares_bytes(src, dst), src.rows, src.cols, ZN_MAKETYPE(depth, dcn));
            // Receives the caller's alpha unresolved, because convert_pixels applies alpha_value
            // itself; the YUV kernels get the resolved number.
            convert_pixels(src, out.out(), c, dcn, alpha);
            out.finish();
            return;
        }
    }
}

void demosaicing(const Mat& src, Mat& dst, ColorConversionCodes code, int dst_cn) {
    const char* func = "demosaicing";
    const Code& c = lookup(code, func);
    // An unassigned number has already been refused by lookup(), so this catches valid codes of
    // other families. The rest is the path cvt_color takes for Bayer codes, with a default Scalar
    // for alpha.
    if (c.kind != kBayer) refuse("demosaicing takes the Bayer codes only", func, __LINE__);
    check_source(src, func);
    run_bayer(src, dst, c, dst_cn, Scalar(), func);
}

}  // namespace zenv
