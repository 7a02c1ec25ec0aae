// Discrete Fourier and cosine transforms on Eigen's FFT, the product of two
// spectra and the table of transform sizes.
//
// A 2-D transform runs over the rows, then over the columns, which are
// gathered in blocks of kColumnBlock into contiguous buffers. Every row and
// every column is transformed by the same code whatever the stripe it falls
// in, so results do not depend on the thread count. Each stripe owns its
// transform objects: Eigen's plan cache is not thread-safe.
//
// Eigen's FFT is fast for lengths whose prime factors are small; a length
// with a prime factor above kDirectPrimeLimit goes through the chirp-z
// transform (Bluestein), a cyclic convolution of power-of-two length.

#ifndef EIGEN_DONT_PARALLELIZE
#define EIGEN_DONT_PARALLELIZE
#endif
#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <climits>
#include <complex>
#include <memory>
#include <cstdint>
#include <vector>

#include "core/dft/fft_lanes.h"
#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "zenv/core/dft.h"

namespace zenv {
namespace {

const char kFile[] = ZN_SOURCE_FILE;
const int kDirectPrimeLimit = 64;
const int kColumnBlock = 16;

// Runs body(lo, hi) over `count` items on the pool, each item `lines`
// transforms of length n (about 5 n log2 n operations each; lanes of one
// vectorised transform count as two lines). A stripe builds its plans once, so
// stripes stay few: at most 16, of at least 8 items.
template <class Body>
void over_lines(std::int64_t count, double lines, int n, const Body& body) {
    const double per_item = 5.0 * lines * n * std::log2(std::max(2, n));
    const std::int64_t stripes = std::min<std::int64_t>(16, std::max<std::int64_t>(1, count / 8));
    detail::parallel_run(0, count, stripes, detail::Work::ops(per_item * static_cast<double>(count)), body);
}

[[noreturn]] void bad_argument(const char* msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

int largest_prime_factor(int n) {
    int largest = 1;
    for (int p = 2; static_cast<std::int64_t>(p) * p <= n; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return std::max(largest, n);
}

// Unscaled transforms of one length, in both directions.
template <class T>
class Fft1 {
public:
    using C = std::complex<T>;

    explicit Fft1(int n) : n_(n) {
        fft_.SetFlag(Eigen::FFT<T>::Unscaled);
        fft_.SetFlag(Eigen::FFT<T>::HalfSpectrum);
        if (n > 1 && largest_prime_factor(n) > kDirectPrimeLimit) setup_chirp();
        if (m_ || n_ % 4 != 0) full_.resize(static_cast<size_t>(n_));
    }

    // out[k] = sum_j in[j] e^(-2 pi i jk / n); out must not overlap in.
    void forward(const C* in, C* out) { complex_pass(in, out, false); }
    // out[k] = sum_j in[j] e^(+2 pi i jk / n).
    void inverse(const C* in, C* out) { complex_pass(in, out, true); }

    // The first n / 2 + 1 outputs of the forward transform of real input.
    void forward_real(const T* in, C* out) {
        if (n_ == 1) {
            out[0] = C(in[0], 0);
        } else if (m_) {
            for (int j = 0; j < n_; ++j) full_[j] = C(in[j], 0);
            std::vector<C> spectrum(static_cast<size_t>(n_));
            chirp(full_.data(), spectrum.data(), false);
            std::copy(spectrum.begin(), spectrum.begin() + n_ / 2 + 1, out);
        } else {
            fft_.fwd(out, in, n_);
        }
    }

    // The real part of the inverse transform of the conjugate-symmetric
    // spectrum whose first n / 2 + 1 elements are given.
    void inverse_real(const C* in, T* out) {
        if (n_ == 1) {
            out[0] = in[0].real();
            return;
        }
        if (!m_ && n_ % 4 == 0) {
            fft_.inv(out, in, n_);
            return;
        }
        const int h = n_ / 2 + 1;
        std::copy(in, in + h, full_.begin());
        for (int k = h; k < n_; ++k) full_[k] = std::conj(in[n_ - k]);
        std::vector<C> signal(static_cast<size_t>(n_));
        complex_pass(full_.data(), signal.data(), true);
        for (int j = 0; j < n_; ++j) out[j] = signal[j].real();
    }

private:
    void complex_pass(const C* in, C* out, bool inverse) {
        if (n_ == 1) {
            out[0] = in[0];
        } else if (m_) {
            chirp(in, out, inverse);
        } else if (inverse) {
            fft_.inv(out, in, n_);
        } else {
            fft_.fwd(out, in, n_);
        }
    }

    // w[k] = e^(-i pi k^2 / n), and the transform of the kernel conj(w)
    // laid out for a cyclic convolution of length m.
    void setup_chirp() {
        m_ = 1;
        while (m_ < 2 * n_ - 1) m_ *= 2;
        w_.resize(static_cast<size_t>(n_));
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < n_; ++k) {
            const std::int64_t sq = static_cast<std::int64_t>(k) * k % (2 * static_cast<std::int64_t>(n_));
            const double a = -pi * static_cast<double>(sq) / n_;
            w_[k] = C(static_cast<T>(std::cos(a)), static_cast<T>(std::sin(a)));
        }
        std::vector<C> kernel(static_cast<size_t>(m_), C(0, 0));
        kernel[0] = std::conj(w_[0]);
        for (int k = 1; k < n_; ++k) kernel[k] = kernel[m_ - k] = std::conj(w_[k]);
        kernel_spectrum_.resize(static_cast<size_t>(m_));
        fft_.fwd(kernel_spectrum_.data(), kernel.data(), m_);
        a_.resize(static_cast<size_t>(m_));
        b_.resize(static_cast<size_t>(m_));
    }

    // X[k] = w[k] sum_j (x[j] w[j]) conj(w[k - j]); the inverse direction
    // uses conj(w) throughout, whose kernel transform is conj of the forward
    // one (the kernel is symmetric).
    void chirp(const C* in, C* out, bool inverse) {
        for (int k = 0; k < n_; ++k) a_[k] = in[k] * (inverse ? std::conj(w_[k]) : w_[k]);
        std::fill(a_.begin() + n_, a_.end(), C(0, 0));
        fft_.fwd(b_.data(), a_.data(), m_);
        for (int k = 0; k < m_; ++k)
            b_[k] *= inverse ? std::conj(kernel_spectrum_[k]) : kernel_spectrum_[k];
        fft_.inv(a_.data(), b_.data(), m_);
        const T inv_m = T(1) / static_cast<T>(m_);
        for (int k = 0; k < n_; ++k) out[k] = a_[k] * (inverse ? std::conj(w_[k]) : w_[k]) * inv_m;
    }

    int n_;
    int m_ = 0;
    Eigen::FFT<T> fft_;
    std::vector<C> w_, kernel_spectrum_, a_, b_, full_;
};

// A rows x cols matrix of complex elements, row-major: zeros, or left
// unwritten for a caller that writes every element before reading any.
template <class T>
struct Work {
    using C = std::complex<T>;
    enum Unwritten { kUnwritten };
    int rows, cols;
    std::unique_ptr<T[]> raw;  // pairs of T are complex values (the standard's layout)
    Work(int r, int c, Unwritten) : rows(r), cols(c), raw(new T[2 * static_cast<size_t>(r) * static_cast<size_t>(c)]) {}
    Work(int r, int c) : Work(r, c, kUnwritten) {
        std::fill(raw.get(), raw.get() + 2 * static_cast<size_t>(r) * static_cast<size_t>(c), T(0));
    }
    C* row(int i) { return reinterpret_cast<C*>(raw.get()) + static_cast<size_t>(i) * static_cast<size_t>(cols); }
};

template <class T>
const T* src_row(const Mat& m, int i) {
    return reinterpret_cast<const T*>(m.data + static_cast<size_t>(i) * m.step.p[0]);
}

template <class T>
T* dst_row(Mat& m, int i) {
    return reinterpret_cast<T*>(m.data + static_cast<size_t>(i) * m.step.p[0]);
}

// Transforms rows [0, count) of w in place (complex, length w.cols).
template <class T>
void complex_rows(Work<T>& w, int count, bool inverse) {
    if (w.cols == 1 || count <= 0) return;
    over_lines(count, 1, w.cols, [&](std::int64_t lo, std::int64_t hi) {
        Fft1<T> fft(w.cols);
        std::vector<std::complex<T>> out(static_cast<size_t>(w.cols));
        for (std::int64_t i = lo; i < hi; ++i) {
            std::complex<T>* r = w.row(static_cast<int>(i));
            if (inverse)
                fft.inverse(r, out.data());
            else
                fft.forward(r, out.data());
            std::copy(out.begin(), out.end(), r);
        }
    });
}

// Transforms the columns of a power-of-two height into w: the columns of a
// block are the lanes of one vectorised transform. load(i, c0, nc, re, im)
// gives the real and imaginary parts of row i, columns [c0, c0 + nc), of
// what is transformed (w itself, or a source read on the way).
template <class T, class Load>
void lane_columns(Work<T>& w, bool inverse, const Load& load) {
    static_assert(kColumnBlock == detail::kFftLanes, "one column block is one block of lanes");
    const int blocks = (w.cols + kColumnBlock - 1) / kColumnBlock;
    const size_t m = static_cast<size_t>(w.rows), lanes = detail::kFftLanes;
    over_lines(blocks, 2, w.rows, [&](std::int64_t lo, std::int64_t hi) {
        const detail::LaneFft<T> fft(w.rows);
        std::vector<T> re(m * lanes), im(m * lanes), sre(m * lanes), sim(m * lanes);
        for (std::int64_t b = lo; b < hi; ++b) {
            const int c0 = static_cast<int>(b) * kColumnBlock;
            const int nc = std::min(kColumnBlock, w.cols - c0);
            for (int i = 0; i < w.rows; ++i) {
                T* pr = re.data() + static_cast<size_t>(i) * lanes;
                T* pi = im.data() + static_cast<size_t>(i) * lanes;
                load(i, c0, nc, pr, pi);
                for (size_t c = static_cast<size_t>(nc); c < lanes; ++c) pr[c] = pi[c] = T(0);
            }
            fft.run(re.data(), im.data(), sre.data(), sim.data(), inverse);
            for (int i = 0; i < w.rows; ++i) {
                std::complex<T>* r = w.row(i) + c0;
                const T* pr = re.data() + static_cast<size_t>(i) * lanes;
                const T* pi = im.data() + static_cast<size_t>(i) * lanes;
                for (int c = 0; c < nc; ++c) r[c] = std::complex<T>(pr[c], pi[c]);
            }
        }
    });
}

// Transforms every column of w in place (complex, length w.rows), gathered in
// blocks of kColumnBlock columns.
template <class T>
void complex_columns(Work<T>& w, bool inverse) {
    if (w.rows == 1) return;
    const int blocks = (w.cols + kColumnBlock - 1) / kColumnBlock;
    const size_t m = static_cast<size_t>(w.rows);
    if (detail::lane_fft_length(w.rows)) {
        lane_columns(w, inverse, [&](int i, int c0, int nc, T* pr, T* pi) {
            const std::complex<T>* r = w.row(i) + c0;
            for (int c = 0; c < nc; ++c) {
                pr[c] = r[c].real();
                pi[c] = r[c].imag();
            }
        });
        return;
    }
    over_lines(blocks, kColumnBlock, w.rows, [&](std::int64_t lo, std::int64_t hi) {
        Fft1<T> fft(w.rows);
        std::vector<std::complex<T>> in(m * kColumnBlock), out(m);
        for (std::int64_t b = lo; b < hi; ++b) {
            const int c0 = static_cast<int>(b) * kColumnBlock;
            const int nc = std::min(kColumnBlock, w.cols - c0);
            for (int i = 0; i < w.rows; ++i) {
                const std::complex<T>* r = w.row(i) + c0;
                for (int c = 0; c < nc; ++c) in[static_cast<size_t>(c) * m + static_cast<size_t>(i)] = r[c];
            }
            for (int c = 0; c < nc; ++c) {
                std::complex<T>* col = in.data() + static_cast<size_t>(c) * m;
                if (inverse)
                    fft.inverse(col, out.data());
                else
                    fft.forward(col, out.data());
                std::copy(out.begin(), out.end(), col);
            }
            for (int i = 0; i < w.rows; ++i) {
                std::complex<T>* r = w.row(i) + c0;
                for (int c = 0; c < nc; ++c) r[c] = in[static_cast<size_t>(c) * m + static_cast<size_t>(i)];
            }
        }
    });
}

// Lengths whose real rows take the lane transforms: powers of two from 4.
bool lane_rows(int n) { return n >= 4 && detail::lane_fft_length(n); }

// e^(sign 2 pi i k / n) for k <= n / 2, computed in double.
template <class T>
void half_twiddles(int n, double sign, std::vector<T>& c, std::vector<T>& s) {
    const double pi = 3.14159265358979323846;
    c.resize(static_cast<size_t>(n / 2 + 1));
    s.resize(static_cast<size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        const double a = 2.0 * pi * static_cast<double>(k) / static_cast<double>(n);
        c[static_cast<size_t>(k)] = static_cast<T>(std::cos(a));
        s[static_cast<size_t>(k)] = static_cast<T>(sign * std::sin(a));
    }
}

// The half spectra of rows [0, count) of src (real, length n, lane_rows(n))
// into the rows of w, kFftLanes rows at a time as the lanes of one complex
// transform of length n / 2: z = x[2j] + i x[2j+1], Z = F(z), and
// X[k] = (Z[k] + conj Z[n/2 − k]) / 2 − i e^(−2πik/n) (Z[k] − conj Z[n/2 − k]) / 2.
template <class T>
void real_rows_forward(const Mat& src, int count, int n, Work<T>& w) {
    const int half = n / 2;
    const size_t lanes = detail::kFftLanes, hs = static_cast<size_t>(half);
    std::vector<T> tc, ts;
    half_twiddles(n, -1.0, tc, ts);
    const int blocks = (count + detail::kFftLanes - 1) / detail::kFftLanes;
    over_lines(blocks, 2, half, [&](std::int64_t lo, std::int64_t hi) {
        const detail::LaneFft<T> fft(half);
        std::vector<T> re(hs * lanes), im(hs * lanes), sre(hs * lanes), sim(hs * lanes);
        for (std::int64_t b = lo; b < hi; ++b) {
            const int r0 = static_cast<int>(b) * detail::kFftLanes;
            const size_t nr = static_cast<size_t>(std::min(detail::kFftLanes, count - r0));
            for (size_t l = 0; l < lanes; ++l) {
                if (l < nr) {
                    const T* x = src_row<T>(src, r0 + static_cast<int>(l));
                    for (size_t j = 0; j < hs; ++j) {
                        re[j * lanes + l] = x[2 * j];
                        im[j * lanes + l] = x[2 * j + 1];
                    }
                } else {
                    for (size_t j = 0; j < hs; ++j) re[j * lanes + l] = im[j * lanes + l] = T(0);
                }
            }
            fft.run(re.data(), im.data(), sre.data(), sim.data(), false);
            for (int k = 0; k <= half; ++k) {
                const size_t a = static_cast<size_t>(k % half) * lanes;
                const size_t c = static_cast<size_t>((half - k) % half) * lanes;
                const T wr = tc[static_cast<size_t>(k)], wi = ts[static_cast<size_t>(k)];
                for (size_t l = 0; l < nr; ++l) {
                    const T zr = re[a + l], zi = im[a + l], cr = re[c + l], ci = -im[c + l];
                    const T er = (zr + cr) * T(0.5), ei = (zi + ci) * T(0.5);
                    const T orr = (zi - ci) * T(0.5), oi = (cr - zr) * T(0.5);
                    w.row(r0 + static_cast<int>(l))[k] = std::complex<T>(er + wr * orr - wi * oi, ei + wr * oi + wi * orr);
                }
            }
        }
    });
}

// The real inverses of the half spectra in rows [0, count) of w (length n,
// lane_rows(n)): Z[k] = F_e + i F_o with
// F_e = X[k] + conj X[n/2 − k], F_o = (X[k] − conj X[n/2 − k]) e^(2πik/n),
// z = F⁻¹(Z), x[2j] = Re z[j], x[2j+1] = Im z[j]. The imaginary parts of
// X[0] and X[n/2] do not reach a real result and are left out. Row i of the
// result, times scale, goes to row_out(i).
template <class T, class RowOut>
void real_rows_inverse(Work<T>& w, int count, int n, T scale, const RowOut& row_out) {
    const int half = n / 2;
    const size_t lanes = detail::kFftLanes, hs = static_cast<size_t>(half);
    std::vector<T> tc, ts;
    half_twiddles(n, 1.0, tc, ts);
    const int blocks = (count + detail::kFftLanes - 1) / detail::kFftLanes;
    over_lines(blocks, 2, half, [&](std::int64_t lo, std::int64_t hi) {
        const detail::LaneFft<T> fft(half);
        std::vector<T> re(hs * lanes), im(hs * lanes), sre(hs * lanes), sim(hs * lanes);
        for (std::int64_t b = lo; b < hi; ++b) {
            const int r0 = static_cast<int>(b) * detail::kFftLanes;
            const size_t nr = static_cast<size_t>(std::min(detail::kFftLanes, count - r0));
            for (size_t l = 0; l < lanes; ++l) {
                if (l >= nr) {
                    for (size_t j = 0; j < hs; ++j) re[j * lanes + l] = im[j * lanes + l] = T(0);
                    continue;
                }
                const std::complex<T>* x = w.row(r0 + static_cast<int>(l));
                for (size_t k = 0; k < hs; ++k) {
                    const T xr = x[k].real(), xi = k ? x[k].imag() : T(0);
                    const T mr = x[hs - k].real(), mi = k ? -x[hs - k].imag() : T(0);
                    const T fer = xr + mr, fei = xi + mi;
                    const T dr = xr - mr, di = xi - mi;
                    const T wr = tc[k], wi = ts[k];
                    const T forr = dr * wr - di * wi, foi = dr * wi + di * wr;
                    re[k * lanes + l] = fer - foi;
                    im[k * lanes + l] = fei + forr;
                }
            }
            fft.run(re.data(), im.data(), sre.data(), sim.data(), true);
            for (size_t l = 0; l < nr; ++l) {
                T* o = row_out(r0 + static_cast<int>(l));
                for (size_t j = 0; j < hs; ++j) {
                    o[2 * j] = re[j * lanes + l] * scale;
                    o[2 * j + 1] = im[j * lanes + l] * scale;
                }
            }
        }
    });
}

// Packed layout of a real spectrum. A 1-D spectrum y of a real signal of
// length n is stored in n reals: y0.re, y1.re, y1.im, y2.re, y2.im, ... and,
// for even n, y(n/2).re last. In 2-D the first column (and for even n the
// last) holds the column transform of the real row-spectrum column 0 (n/2),
// packed the same way down the column; each other pair of columns holds the
// real and imaginary parts of one complex column.
template <class T>
void pack_column(Work<T>& w, int k, Mat& dst, int c) {
    const int m = w.rows;
    dst_row<T>(dst, 0)[c] = w.row(0)[k].real();
    for (int l = 1; 2 * l < m; ++l) {
        dst_row<T>(dst, 2 * l - 1)[c] = w.row(l)[k].real();
        dst_row<T>(dst, 2 * l)[c] = w.row(l)[k].imag();
    }
    if (m % 2 == 0 && m > 1) dst_row<T>(dst, m - 1)[c] = w.row(m / 2)[k].real();
}

template <class T>
void unpack_column(const Mat& src, int c, Work<T>& w, int k) {
    const int m = w.rows;
    w.row(0)[k] = std::complex<T>(src_row<T>(src, 0)[c], 0);
    for (int l = 1; 2 * l < m; ++l) {
        const std::complex<T> v(src_row<T>(src, 2 * l - 1)[c], src_row<T>(src, 2 * l)[c]);
        w.row(l)[k] = v;
        w.row(m - l)[k] = std::conj(v);
    }
    if (m % 2 == 0 && m > 1) w.row(m / 2)[k] = std::complex<T>(src_row<T>(src, m - 1)[c], 0);
}

// Writes the half spectra of w (rows x (n/2 + 1)) packed into dst (n columns).
// rows_only: each row on its own; otherwise the 2-D layout.
template <class T>
void pack(Work<T>& w, int n, bool rows_only, Mat& dst, T scale) {
    const int m = w.rows;
    for (int i = 0; i < m; ++i) {
        T* d = dst_row<T>(dst, i);
        const std::complex<T>* r = w.row(i);
        if (rows_only) {
            d[0] = r[0].real();
            if (n % 2 == 0 && n > 1) d[n - 1] = r[n / 2].real();
        }
        for (int k = 1; 2 * k < n; ++k) {
            d[2 * k - 1] = r[k].real();
            d[2 * k] = r[k].imag();
        }
    }
    if (!rows_only) {
        pack_column(w, 0, dst, 0);
        if (n % 2 == 0 && n > 1) pack_column(w, n / 2, dst, n - 1);
    }
    if (scale != T(1))
        for (int i = 0; i < m; ++i) {
            T* d = dst_row<T>(dst, i);
            for (int j = 0; j < n; ++j) d[j] *= scale;
        }
}

template <class T>
void unpack(const Mat& src, bool rows_only, Work<T>& w) {
    const int m = w.rows, n = src.cols;
    for (int i = 0; i < m; ++i) {
        const T* s = src_row<T>(src, i);
        std::complex<T>* r = w.row(i);
        if (rows_only) {
            r[0] = std::complex<T>(s[0], 0);
            if (n % 2 == 0 && n > 1) r[n / 2] = std::complex<T>(s[n - 1], 0);
        }
        for (int k = 1; 2 * k < n; ++k) r[k] = std::complex<T>(s[2 * k - 1], s[2 * k]);
    }
    if (!rows_only) {
        unpack_column(src, 0, w, 0);
        if (n % 2 == 0 && n > 1) unpack_column(src, n - 1, w, n / 2);
    }
}

template <class T>
void run_dft(const Mat& src_in, Mat& dst, int flags, int nonzero_rows) {
    using C = std::complex<T>;
    const Mat src = src_in;  // keeps the input alive if dst is the same header
    const int m = src.rows, n = src.cols;
    const bool inverse = (flags & kDftInverse) != 0;
    const bool rows_only = (flags & kDftRows) != 0;
    const bool complex_in = src.channels() == 2;
    const int count = nonzero_rows > 0 && nonzero_rows < m ? nonzero_rows : m;
    const T scale = (flags & kDftScale) ? T(1) / (static_cast<T>(n) * static_cast<T>(rows_only ? 1 : m)) : T(1);
    const int depth = src.depth();

    // The real part of an inverse is the inverse of the spectrum's
    // conjugate-symmetric part, which takes the real path at half the work.
    const bool symmetric_part = complex_in && inverse && (flags & kDftRealOutput);
    if (complex_in && !symmetric_part) {
        Work<T> w(m, n);
        const int read = inverse ? m : count;
        for (int i = 0; i < read; ++i) std::copy(src_row<C>(src, i), src_row<C>(src, i) + n, w.row(i));
        if (rows_only) {
            complex_rows(w, count, inverse);
        } else if (inverse) {
            complex_columns(w, true);
            complex_rows(w, count, true);
        } else {
            complex_rows(w, count, false);
            complex_columns(w, false);
        }
        const bool real_out = (flags & kDftRealOutput) != 0;
        const int last = inverse || rows_only ? count : m;
        dst.create(m, n, ZN_MAKETYPE(depth, real_out ? 1 : 2));
        for (int i = 0; i < m; ++i) {
            const C* r = w.row(i);
            if (real_out) {
                T* d = dst_row<T>(dst, i);
                for (int j = 0; j < n; ++j) d[j] = i < last ? r[j].real() * scale : T(0);
            } else {
                C* d = dst_row<C>(dst, i);
                for (int j = 0; j < n; ++j) d[j] = i < last ? r[j] * scale : C(0, 0);
            }
        }
        return;
    }

    const int h = n / 2 + 1;
    // The real inverse writes every element of w before reading it.
    Work<T> w = inverse ? Work<T>(m, h, Work<T>::kUnwritten) : Work<T>(m, h);
    if (!inverse) {
        // Real forward: half spectra of the rows, then of the columns.
        if (n == 1) {
            for (int i = 0; i < count; ++i) w.row(i)[0] = C(src_row<T>(src, i)[0], 0);
        } else if (lane_rows(n)) {
            real_rows_forward(src, count, n, w);
        } else {
            over_lines(count, 0.5, n, [&](std::int64_t lo, std::int64_t hi) {
                Fft1<T> fft(n);
                for (std::int64_t i = lo; i < hi; ++i)
                    fft.forward_real(src_row<T>(src, static_cast<int>(i)), w.row(static_cast<int>(i)));
            });
        }
        if (!rows_only) complex_columns(w, false);
        if (!(flags & kDftComplexOutput)) {
            dst.create(m, n, ZN_MAKETYPE(depth, 1));
            pack(w, n, rows_only, dst, scale);
            return;
        }
        dst.create(m, n, ZN_MAKETYPE(depth, 2));
        for (int i = 0; i < m; ++i) {
            C* d = dst_row<C>(dst, i);
            const C* r = w.row(i);
            const C* mirror = rows_only ? r : w.row((m - i) % m);
            for (int k = 0; k < h; ++k) d[k] = r[k] * scale;
            for (int k = h; k < n; ++k) d[k] = std::conj(mirror[n - k]) * scale;
        }
        return;
    }

    // Real inverse from the packed layout (or the symmetric part of a complex
    // spectrum, (Y[l][k] + conj(Y[-l][-k])) / 2): columns, then rows to real.
    if (symmetric_part) {
        for (int i = 0; i < m; ++i) {
            const C* y = src_row<C>(src, i);
            const C* mirror = src_row<C>(src, rows_only ? i : (m - i) % m);
            C* r = w.row(i);
            for (int k = 0; k < h; ++k) r[k] = (y[k] + std::conj(mirror[(n - k) % n])) * T(0.5);
        }
    } else if (!rows_only && m > 1 && detail::lane_fft_length(m)) {
        // The column pass reads the packed source itself: pairs of columns
        // are complex columns; columns 0 and n - 1 (even n), packed down the
        // column, are unpacked first.
        Work<T> edge(m, 2, Work<T>::kUnwritten);
        const bool last = n % 2 == 0 && n > 1;
        unpack_column(src, 0, edge, 0);
        if (last) unpack_column(src, n - 1, edge, 1);
        lane_columns(w, true, [&](int i, int c0, int nc, T* pr, T* pi) {
            const T* s = src_row<T>(src, i);
            const int c_end = last && c0 + nc == h ? nc - 1 : nc;
            for (int c = c0 == 0 ? 1 : 0; c < c_end; ++c) {
                pr[c] = s[2 * (c0 + c) - 1];
                pi[c] = s[2 * (c0 + c)];
            }
            if (c0 == 0) {
                pr[0] = edge.row(i)[0].real();
                pi[0] = edge.row(i)[0].imag();
            }
            if (c_end < nc) {
                pr[c_end] = edge.row(i)[1].real();
                pi[c_end] = edge.row(i)[1].imag();
            }
        });
    } else {
        unpack(src, rows_only, w);
        if (!rows_only) complex_columns(w, true);
    }
    if (symmetric_part && !rows_only) complex_columns(w, true);
    const bool complex_out = !symmetric_part && (flags & kDftComplexOutput) != 0;
    if (lane_rows(n) && !complex_out) {
        // Straight into the destination, scaled on the way (the source was
        // read in full above, so dst may be its header).
        dst.create(m, n, ZN_MAKETYPE(depth, 1));
        real_rows_inverse(w, count, n, scale, [&](int i) { return dst_row<T>(dst, i); });
        for (int i = count; i < m; ++i) std::fill(dst_row<T>(dst, i), dst_row<T>(dst, i) + n, T(0));
        return;
    }
    std::vector<T> out(static_cast<size_t>(count) * static_cast<size_t>(n));
    if (lane_rows(n)) {
        real_rows_inverse(w, count, n, T(1),
                          [&](int i) { return out.data() + static_cast<size_t>(i) * static_cast<size_t>(n); });
    } else {
        over_lines(count, 0.5, n, [&](std::int64_t lo, std::int64_t hi) {
            Fft1<T> fft(n);
            for (std::int64_t i = lo; i < hi; ++i)
                fft.inverse_real(w.row(static_cast<int>(i)),
                                 out.data() + static_cast<size_t>(i) * static_cast<size_t>(n));
        });
    }
    dst.create(m, n, ZN_MAKETYPE(depth, complex_out ? 2 : 1));
    for (int i = 0; i < m; ++i) {
        const T* r = out.data() + static_cast<size_t>(i) * static_cast<size_t>(n);
        if (complex_out) {
            C* d = dst_row<C>(dst, i);
            for (int j = 0; j < n; ++j) d[j] = C(i < count ? r[j] * scale : T(0), 0);
        } else {
            T* d = dst_row<T>(dst, i);
            for (int j = 0; j < n; ++j) d[j] = i < count ? r[j] * scale : T(0);
        }
    }
}

void check_source(const Mat& src, const char* func, int max_channels, int line) {
    if (src.dims > 2 || src.empty()) bad_argument("The source must be a non-empty 2-D matrix", func, line);
    const int depth = src.depth(), cn = src.channels();
    if ((depth != ZN_32F && depth != ZN_64F) || cn < 1 || cn > max_channels)
        bad_argument(max_channels == 2 ? "The source must be 32F or 64F with 1 or 2 channels"
                                       : "The source must be 32F or 64F with 1 channel",
                     func, line);
}

void dft_any(const Mat& src, Mat& dst, int flags, int nonzero_rows, const char* func) {
    check_source(src, func, 2, __LINE__);
    if ((flags & kDftComplexInput) && src.channels() != 2)
        bad_argument("kDftComplexInput needs a 2-channel source", func, __LINE__);
    if (src.depth() == ZN_32F)
        run_dft<float>(src, dst, flags, nonzero_rows);
    else
        run_dft<double>(src, dst, flags, nonzero_rows);
}

// Orthonormal DCT-II and its inverse through one FFT of the same length:
// v is x reordered (even elements, then odd ones backwards), and
// X[k] = Re(e^(-i pi k / 2n) V[k]).
template <class T>
class Dct1 {
public:
    using C = std::complex<T>;

    explicit Dct1(int n) : n_(n), fft_(n), v_(static_cast<size_t>(n)), spectrum_(static_cast<size_t>(n / 2 + 1)) {
        const double pi = 3.14159265358979323846;
        twiddle_.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const double a = -pi * k / (2.0 * n);
            twiddle_[k] = C(static_cast<T>(std::cos(a)), static_cast<T>(std::sin(a)));
        }
        first_ = static_cast<T>(std::sqrt(1.0 / n));
        rest_ = static_cast<T>(std::sqrt(2.0 / n));
    }

    void forward(const T* x, T* y) {
        for (int k = 0; 2 * k < n_; ++k) v_[k] = x[2 * k];
        for (int k = 0; 2 * k + 1 < n_; ++k) v_[n_ - 1 - k] = x[2 * k + 1];
        fft_.forward_real(v_.data(), spectrum_.data());
        const int h = n_ / 2 + 1;
        for (int k = 0; k < n_; ++k) {
            const C s = k < h ? spectrum_[k] : std::conj(spectrum_[n_ - k]);
            y[k] = (twiddle_[k] * s).real() * (k == 0 ? first_ : rest_);
        }
    }

    // V[k] = e^(i pi k / 2n) (X[k] - i X[n - k]), X[n] = 0.
    void inverse(const T* y, T* x) {
        const int h = n_ / 2 + 1;
        for (int k = 0; k < h; ++k) {
            const T a = y[k] / (k == 0 ? first_ : rest_);
            const T b = k == 0 ? T(0) : y[n_ - k] / rest_;
            spectrum_[k] = std::conj(twiddle_[k]) * C(a, -b);
        }
        fft_.inverse_real(spectrum_.data(), v_.data());
        const T inv_n = T(1) / static_cast<T>(n_);
        for (int k = 0; 2 * k < n_; ++k) x[2 * k] = v_[k] * inv_n;
        for (int k = 0; 2 * k + 1 < n_; ++k) x[2 * k + 1] = v_[n_ - 1 - k] * inv_n;
    }

private:
    int n_;
    Fft1<T> fft_;
    std::vector<T> v_;
    std::vector<C> spectrum_, twiddle_;
    T first_, rest_;
};

template <class T>
void run_dct(const Mat& src_in, Mat& dst, int flags) {
    const Mat src = src_in;
    const int m = src.rows, n = src.cols;
    const bool inverse = (flags & kDctInverse) != 0;
    const bool rows_only = (flags & kDctRows) != 0;
    std::vector<T> w(static_cast<size_t>(m) * static_cast<size_t>(n));
    const size_t sn = static_cast<size_t>(n), sm = static_cast<size_t>(m);
    over_lines(m, 2, n, [&](std::int64_t lo, std::int64_t hi) {
        Dct1<T> dct(n);
        for (std::int64_t i = lo; i < hi; ++i) {
            T* out = w.data() + static_cast<size_t>(i) * sn;
            if (inverse)
                dct.inverse(src_row<T>(src, static_cast<int>(i)), out);
            else
                dct.forward(src_row<T>(src, static_cast<int>(i)), out);
        }
    });
    if (!rows_only && m > 1) {
        const int blocks = (n + kColumnBlock - 1) / kColumnBlock;
        over_lines(blocks, 2 * kColumnBlock, m, [&](std::int64_t lo, std::int64_t hi) {
            Dct1<T> dct(m);
            std::vector<T> in(sm * kColumnBlock), out(sm);
            for (std::int64_t b = lo; b < hi; ++b) {
                const int c0 = static_cast<int>(b) * kColumnBlock;
                const int nc = std::min(kColumnBlock, n - c0);
                for (size_t i = 0; i < sm; ++i)
                    for (int c = 0; c < nc; ++c) in[static_cast<size_t>(c) * sm + i] = w[i * sn + c0 + c];
                for (int c = 0; c < nc; ++c) {
                    T* col = in.data() + static_cast<size_t>(c) * sm;
                    if (inverse)
                        dct.inverse(col, out.data());
                    else
                        dct.forward(col, out.data());
                    std::copy(out.begin(), out.end(), col);
                }
                for (size_t i = 0; i < sm; ++i)
                    for (int c = 0; c < nc; ++c) w[i * sn + c0 + c] = in[static_cast<size_t>(c) * sm + i];
            }
        });
    }
    dst.create(m, n, src.type());
    for (int i = 0; i < m; ++i) std::copy(w.begin() + i * sn, w.begin() + (i + 1) * sn, dst_row<T>(dst, i));
}

void dct_any(const Mat& src, Mat& dst, int flags, const char* func) {
    check_source(src, func, 1, __LINE__);
    if (src.depth() == ZN_32F)
        run_dct<float>(src, dst, flags);
    else
        run_dct<double>(src, dst, flags);
}

// c = a * b (or a * conj(b)) at one complex position, and at a real one.
template <class T>
void mul_pair(const T* a, const T* b, T* c, bool conj_b) {
    const T are = a[0], aim = a[1], bre = b[0], bim = conj_b ? -b[1] : b[1];
    c[0] = are * bre - aim * bim;
    c[1] = are * bim + aim * bre;
}

template <class T>
void run_mul_spectrums(const Mat& a, const Mat& b, Mat& c, int flags, bool conj_b) {
    const Mat sa = a, sb = b;
    const int m = sa.rows, n = sa.cols;
    c.create(m, n, sa.type());
    const auto pa = [&](int i) { return src_row<T>(sa, i); };
    const auto pb = [&](int i) { return src_row<T>(sb, i); };
    if (sa.channels() == 2) {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) mul_pair(pa(i) + 2 * j, pb(i) + 2 * j, dst_row<T>(c, i) + 2 * j, conj_b);
        return;
    }
    const bool rows_only = (flags & kDftRows) != 0 || m == 1;
    // Real elements of the packed layout multiply as reals.
    const auto real_at = [&](int i, int j) { dst_row<T>(c, i)[j] = pa(i)[j] * pb(i)[j]; };
    for (int i = 0; i < m; ++i) {
        T* d = dst_row<T>(c, i);
        for (int k = 1; 2 * k < n; ++k) mul_pair(pa(i) + 2 * k - 1, pb(i) + 2 * k - 1, d + 2 * k - 1, conj_b);
    }
    const int edges = n % 2 == 0 && n > 1 ? 2 : 1;
    for (int e = 0; e < edges; ++e) {
        const int j = e == 0 ? 0 : n - 1;
        if (rows_only) {
            for (int i = 0; i < m; ++i) real_at(i, j);
            continue;
        }
        real_at(0, j);
        for (int l = 1; 2 * l < m; ++l) {
            const T are = pa(2 * l - 1)[j], aim = pa(2 * l)[j];
            const T bre = pb(2 * l - 1)[j], bim = conj_b ? -pb(2 * l)[j] : pb(2 * l)[j];
            dst_row<T>(c, 2 * l - 1)[j] = are * bre - aim * bim;
            dst_row<T>(c, 2 * l)[j] = are * bim + aim * bre;
        }
        if (m % 2 == 0) real_at(m - 1, j);
    }
}

std::vector<int> smooth_sizes() {
    std::vector<int> sizes;
    for (std::int64_t p2 = 1; p2 <= INT_MAX; p2 *= 2)
        for (std::int64_t p3 = p2; p3 <= INT_MAX; p3 *= 3)
            for (std::int64_t p5 = p3; p5 <= INT_MAX; p5 *= 5) sizes.push_back(static_cast<int>(p5));
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

}  // namespace

void dft(const Mat& src, Mat& dst, DftFlags flags, int nonzero_rows) {
    dft_any(src, dst, flags, nonzero_rows, "dft");
}

void idft(const Mat& src, Mat& dst, DftFlags flags, int nonzero_rows) {
    dft_any(src, dst, static_cast<int>(flags) | kDftInverse, nonzero_rows, "idft");
}

void dct(const Mat& src, Mat& dst, DftFlags flags) { dct_any(src, dst, flags, "dct"); }

void idct(const Mat& src, Mat& dst, DftFlags flags) { dct_any(src, dst, static_cast<int>(flags) | kDctInverse, "idct"); }

void mul_spectrums(const Mat& a, const Mat& b, Mat& c, DftFlags flags, bool conj_b) {
    check_source(a, "mul_spectrums", 2, __LINE__);
    if (b.dims > 2 || a.type() != b.type() || a.rows != b.rows || a.cols != b.cols)
        bad_argument("The spectra must have the same size and type", "mul_spectrums", __LINE__);
    if (a.depth() == ZN_32F)
        run_mul_spectrums<float>(a, b, c, flags, conj_b);
    else
        run_mul_spectrums<double>(a, b, c, flags, conj_b);
}

int get_optimal_dft_size(int vecsize) {
    static const std::vector<int> sizes = smooth_sizes();
    if (vecsize <= 0) return -1;
    const auto it = std::lower_bound(sizes.begin(), sizes.end(), vecsize);
    return it == sizes.end() ? -1 : *it;
}

}  // namespace zenv
