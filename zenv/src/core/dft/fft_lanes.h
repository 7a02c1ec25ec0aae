#pragma once

// Discrete Fourier transforms of power-of-two length over blocks of lanes:
// kFftLanes independent sequences stored interleaved (element j of lane l at
// j * kFftLanes + l), real and imaginary parts in separate arrays, so that
// every butterfly runs over the lanes as one vectorised loop. The column pass
// of the 2-D transforms uses it for power-of-two heights. Private to the
// library.

#include <vector>

namespace zenv {
namespace detail {

constexpr int kFftLanes = 16;

// The transform of one power-of-two length n >= 2: Stockham's radix-4 form
// with a radix-2 stage for odd powers (natural order in and out), twiddles
// computed in double once.
template <class T>
class LaneFft {
public:
    explicit LaneFft(int n);
    // Unscaled forward (e^-) or inverse (e^+) transform of the n x kFftLanes
    // values in re and im, in place; scratch_re and scratch_im hold as many.
    void run(T* re, T* im, T* scratch_re, T* scratch_im, bool inverse) const;

private:
    int n_;
    std::vector<T> cos_, sin_;  // e^(-2 pi i k / n) for k < n
};

// The stages of LaneFft<T>::run over the twiddles cos and sin of length n,
// built twice (fft_lanes.cpp): for the baseline and for AVX2 (never FMA),
// with the same operations in the same order, so with the same bits; run
// picks one of the two builds once per process by CPU feature.
namespace lanes_base {
template <class T>
void lane_stages(int n, const T* cos, const T* sin, T* re, T* im, T* scratch_re, T* scratch_im, bool inverse);
}
namespace lanes_avx2 {
template <class T>
void lane_stages(int n, const T* cos, const T* sin, T* re, T* im, T* scratch_re, T* scratch_im, bool inverse);
}

// True for the lengths LaneFft takes.
inline bool lane_fft_length(int n) { return n >= 2 && (n & (n - 1)) == 0; }

extern template class LaneFft<float>;
extern template class LaneFft<double>;

}  // namespace detail
}  // namespace zenv
