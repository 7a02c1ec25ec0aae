// Image pyramids of the matchers (pyramid.h).

#include "inspection/matching/pyramid.h"

#include "imgproc/sampling/sampling.h"
#include "zenv/imgproc/defs.h"

namespace zenv {
namespace matching {

// Halves a single-channel image again and again as 32F and hands the levels back, finest first. An
// empty image or levels below 1 gives an empty vector; a 5 x 4 level drops its last column and
// becomes 2 x 2.
std::vector<Mat> build_pyramid(const Mat& image, int levels) {
    std::vector<Mat> pyr;
    if (image.empty() || levels < 1) return pyr;
    Mat base;
    image.convert_to(base, ZN_32F);
    pyr.push_back(base);
    for (int k = 1; k < levels; ++k) {
        const Mat& prev = pyr.back();
        const int w = prev.cols / 2, h = prev.rows / 2;
        if (w < 1 || h < 1) break;
        Mat next;
        detail::resample(prev(Rect(0, 0, 2 * w, 2 * h)), next, w, h, kInterArea);
        pyr.push_back(next);
    }
    return pyr;
}

}  // namespace matching
}  // namespace zenv
