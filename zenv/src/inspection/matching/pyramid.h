#pragma once

// The image pyramids of template matching and region search: level 0 is the
// image as 32F, level k + 1 the area average of level k's even-sized part at
// half its size (resize's area rule, detail::resample with kInterArea). A
// pixel x of level k + 1 covers x' = 2x and 2x + 1 of level k, so its centre
// lies at 2x + 0.5 there; level_to_base and base_to_level carry coordinates
// between a level and level 0.

#include <vector>

#include "zenv/core/mat.h"

namespace zenv {
namespace matching {

// Row y of a matrix as elements of type T.
template <class T>
inline T* row(Mat& m, int y) {
    return reinterpret_cast<T*>(m.ptr(y));
}
template <class T>
inline const T* row(const Mat& m, int y) {
    return reinterpret_cast<const T*>(m.ptr(y));
}

// Levels 0 … levels - 1 of a single-channel image of any depth (as 32F);
// fewer when a level would be empty (below 1 x 1 pixels).
std::vector<Mat> build_pyramid(const Mat& image, int levels);

// The level-0 coordinate of coordinate v of level k, and back.
inline double level_to_base(double v, int k) { return (v + 0.5) * static_cast<double>(1 << k) - 0.5; }
inline double base_to_level(double v, int k) { return (v + 0.5) / static_cast<double>(1 << k) - 0.5; }

}  // namespace matching
}  // namespace zenv
