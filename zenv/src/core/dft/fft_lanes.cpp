// Stockham radix-4 and radix-2 transforms over blocks of lanes
// (zenv/src/fft_lanes.h). A radix-2 stage, with s the stride and m = len / 2:
//   y[q + s(2p)]     = x[q + sp] + x[q + s(p + m)]
//   y[q + s(2p + 1)] = (x[q + sp] − x[q + s(p + m)]) · e^(∓2πi p / len)
// for p < m and q < s, len halving and s doubling each stage; every element
// here is a run of kFftLanes values, so for a fixed p the runs of q and of the
// lanes form one contiguous loop. A radix-4 stage (m = len / 4, a b c d the
// elements p, p + m, p + 2m, p + 3m, W = e^(∓2πi p / len), J = ±i (b − d))
// writes a + b + c + d, W (a − c − J), W² (a − b + c − d) and W³ (a − c + J)
// to places 4p .. 4p + 3, so len falls by four.

//
// This file is compiled twice: as it is, and with ZN_FFT_AVX2 and -mavx2
// (never -mfma), which builds the stages alone, in lanes_avx2.

#include "core/dft/fft_lanes.h"

#include <cmath>
#include <cstddef>
#include <utility>

#ifdef ZN_FFT_AVX2
#define ZN_FFT_NS lanes_avx2
#else
#define ZN_FFT_NS lanes_base
#endif

namespace zenv {
namespace detail {
namespace ZN_FFT_NS {

namespace {

// One radix-2 butterfly run: s = a + b, d = (a − b) w.
template <class T>
void radix2(const T* __restrict ar, const T* __restrict ai, const T* __restrict br, const T* __restrict bi,
            T* __restrict sr, T* __restrict si, T* __restrict dr, T* __restrict di, size_t run, T wr, T wi) {
    for (size_t t = 0; t < run; ++t) {
        const T er = ar[t] - br[t];
        const T ei = ai[t] - bi[t];
        sr[t] = ar[t] + br[t];
        si[t] = ai[t] + bi[t];
        dr[t] = er * wr - ei * wi;
        di[t] = er * wi + ei * wr;
    }
}

// One radix-4 butterfly run; js is −1 forward and +1 inverse, so that
// J = −js · i (b − d).
template <class T>
void radix4(const T* __restrict ar, const T* __restrict ai, const T* __restrict br, const T* __restrict bi,
            const T* __restrict cr, const T* __restrict ci, const T* __restrict dr, const T* __restrict di,
            T* __restrict y0r, T* __restrict y0i, T* __restrict y1r, T* __restrict y1i, T* __restrict y2r,
            T* __restrict y2i, T* __restrict y3r, T* __restrict y3i, size_t run, T js, T w1r, T w1i, T w2r, T w2i,
            T w3r, T w3i) {
    for (size_t t = 0; t < run; ++t) {
        const T apcr = ar[t] + cr[t], apci = ai[t] + ci[t];
        const T amcr = ar[t] - cr[t], amci = ai[t] - ci[t];
        const T bpdr = br[t] + dr[t], bpdi = bi[t] + di[t];
        const T bmdr = br[t] - dr[t], bmdi = bi[t] - di[t];
        const T jr = js * bmdi;
        const T ji = -js * bmdr;
        y0r[t] = apcr + bpdr;
        y0i[t] = apci + bpdi;
        const T u1r = amcr - jr, u1i = amci - ji;
        y1r[t] = u1r * w1r - u1i * w1i;
        y1i[t] = u1r * w1i + u1i * w1r;
        const T u2r = apcr - bpdr, u2i = apci - bpdi;
        y2r[t] = u2r * w2r - u2i * w2i;
        y2i[t] = u2r * w2i + u2i * w2r;
        const T u3r = amcr + jr, u3i = amci + ji;
        y3r[t] = u3r * w3r - u3i * w3i;
        y3i[t] = u3r * w3i + u3i * w3r;
    }
}

}  // namespace

template <class T>
void lane_stages(int n, const T* cos_table, const T* sin_table, T* re, T* im, T* scratch_re, T* scratch_im,
                 bool inverse) {
    T* xr = re;
    T* xi = im;
    T* yr = scratch_re;
    T* yi = scratch_im;
    const size_t lanes = kFftLanes;
    const T js = inverse ? T(1) : T(-1);
    int len = n, s = 1;
    // Radix-4 stages while four divides the length (half the passes over the
    // data), then one radix-2 stage for an odd power of two.
    for (; len % 4 == 0; len /= 4, s *= 4) {
        const int m = len / 4;
        const size_t run = static_cast<size_t>(s) * lanes;
        const size_t step = static_cast<size_t>(n / len);
        for (int p = 0; p < m; ++p) {
            const size_t k1 = static_cast<size_t>(p) * step, k2 = 2 * k1, k3 = 3 * k1;
            const T w1r = cos_table[k1], w2r = cos_table[k2], w3r = cos_table[k3];
            const T w1i = inverse ? -sin_table[k1] : sin_table[k1];
            const T w2i = inverse ? -sin_table[k2] : sin_table[k2];
            const T w3i = inverse ? -sin_table[k3] : sin_table[k3];
            const size_t a = static_cast<size_t>(p) * run, q = static_cast<size_t>(m) * run;
            const size_t y = static_cast<size_t>(4 * p) * run;
            radix4(xr + a, xi + a, xr + a + q, xi + a + q, xr + a + 2 * q, xi + a + 2 * q, xr + a + 3 * q,
                   xi + a + 3 * q, yr + y, yi + y, yr + y + run, yi + y + run, yr + y + 2 * run, yi + y + 2 * run,
                   yr + y + 3 * run, yi + y + 3 * run, run, js, w1r, w1i, w2r, w2i, w3r, w3i);
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    for (; len > 1; len /= 2, s *= 2) {
        const int m = len / 2;
        const size_t run = static_cast<size_t>(s) * lanes;  // one element of stride s, all lanes
        const int step = n / len;                          // twiddle table step
        for (int p = 0; p < m; ++p) {
            const T wr = cos_table[static_cast<size_t>(p) * static_cast<size_t>(step)];
            const T wi = inverse ? -sin_table[static_cast<size_t>(p) * static_cast<size_t>(step)]
                                 : sin_table[static_cast<size_t>(p) * static_cast<size_t>(step)];
            const size_t a = static_cast<size_t>(p) * run, b = static_cast<size_t>(p + m) * run;
            const size_t y = static_cast<size_t>(2 * p) * run;
            radix2(xr + a, xi + a, xr + b, xi + b, yr + y, yi + y, yr + y + run, yi + y + run, run, wr, wi);
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    if (xr != re) {
        const size_t total = static_cast<size_t>(n) * lanes;
        for (size_t t = 0; t < total; ++t) {
            re[t] = xr[t];
            im[t] = xi[t];
        }
    }
}

template void lane_stages<float>(int, const float*, const float*, float*, float*, float*, float*, bool);
template void lane_stages<double>(int, const double*, const double*, double*, double*, double*, double*, bool);

}  // namespace ZN_FFT_NS

#ifndef ZN_FFT_AVX2
template <class T>
LaneFft<T>::LaneFft(int n) : n_(n), cos_(static_cast<size_t>(n)), sin_(static_cast<size_t>(n)) {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * pi * static_cast<double>(k) / static_cast<double>(n);
        cos_[static_cast<size_t>(k)] = static_cast<T>(std::cos(a));
        sin_[static_cast<size_t>(k)] = static_cast<T>(-std::sin(a));
    }
}

template <class T>
void LaneFft<T>::run(T* re, T* im, T* scratch_re, T* scratch_im, bool inverse) const {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? lanes_avx2::lane_stages<T> : lanes_base::lane_stages<T>)(n_, cos_.data(), sin_.data(), re, im, scratch_re,
                                                                     scratch_im, inverse);
}

template class LaneFft<float>;
template class LaneFft<double>;
#endif

}  // namespace detail
}  // namespace zenv
