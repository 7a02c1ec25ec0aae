#pragma once

// Sharpness evaluation of an image region by one of four measures (formulas,
// defaults and valid ranges in docs/ARCHITECTURE.md, "Sharpness
// evaluation"). The evaluator's settings and its last result live in an
// implementation object that copies share: a copy, or an evaluator assigned
// from another, reads and writes the same settings and result.
//
// Setters return false, changing nothing, for values they refuse; execute
// returns false (and sets the result to 0) for an empty or unsupported image
// and for a region that holds no pixel of the image once clipped to it.
//
// The copy constructor and the assignment are inline and exported entry
// points of every binary that compiles them.

#include <memory>

#include "lumenfold/geometry/rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS EvaluateImageSharpness {
public:
    enum SharpnessMethod { kStepDiffer = 0, kSelfCorrelation = 1, kGradientEnergy = 2, kBandPassFilter = 3 };

    EvaluateImageSharpness();
    EvaluateImageSharpness(const EvaluateImageSharpness &other);
    EvaluateImageSharpness &operator=(const EvaluateImageSharpness &other);
    virtual ~EvaluateImageSharpness();

    bool set_sharpness_method(SharpnessMethod method);
    SharpnessMethod get_sharpness_method() const;
    // Distances of the compared pixels along x and along y (0 leaves that
    // direction out; at least one must be positive).
    bool set_differ_step(int step_x, int step_y);
    void get_differ_step(int &step_x, int &step_y) const;
    // Gaussian smoothing along x and along y before the derivatives.
    bool set_gradient_smooth_sigma(double sigma_x, double sigma_y);
    void get_gradient_smooth_sigma(double &sigma_x, double &sigma_y) const;
    // The fine and the coarse Gaussian of the difference-of-Gaussians band.
    bool set_bandpass_filter_range(double sigma_low, double sigma_high);
    void get_bandpass_filter_range(double &sigma_low, double &sigma_high) const;

    // Evaluates the region (clipped to the image) by the chosen measure.
    bool execute(const Mat &image, const lumenfold::geometry::Rect2i &roi);
    double get_result() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

#ifndef SWIG

__attribute__((used)) inline EvaluateImageSharpness::EvaluateImageSharpness(const EvaluateImageSharpness &other)
    : impl_(other.impl_) {}

__attribute__((used)) inline EvaluateImageSharpness &EvaluateImageSharpness::operator=(
    const EvaluateImageSharpness &other) {
    impl_ = other.impl_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
