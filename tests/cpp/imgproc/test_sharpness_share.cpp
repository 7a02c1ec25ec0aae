// Copies of a sharpness evaluator share its implementation (no Python entry
// copies one): settings and results written through one are read through
// the other, and an assigned evaluator lets go of what it held.

#include <vector>

#include "zenv/imgproc/sharpness.h"
#include "expect.h"

namespace {

using zn_test::expect;
using zenv::EvaluateImageSharpness;

void test_copies_share() {
    EvaluateImageSharpness a;
    EvaluateImageSharpness b(a);
    expect(b.set_differ_step(3, 4), "the copy takes a setting");
    int x = 0, y = 0;
    a.get_differ_step(x, y);
    expect(x == 3 && y == 4, "the source reads the copy's setting");
    std::vector<unsigned char> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 37) % 251);
    zenv::Mat img(8, 8, ZN_8UC1, pixels.data());
    expect(a.execute(img, lumenfold::geometry::Rect2i(lumenfold::geometry::Point2i(0, 0), 8, 8)), "execute");
    expect(a.get_result() > 0 && b.get_result() == a.get_result(), "the copy reads the source's result");

    EvaluateImageSharpness c;
    c.set_sharpness_method(EvaluateImageSharpness::kBandPassFilter);
    c = a;
    expect(c.get_sharpness_method() == a.get_sharpness_method() && c.get_result() == a.get_result(),
           "an assigned evaluator shares the source's settings and result");
    c.set_sharpness_method(EvaluateImageSharpness::kStepDiffer);
    expect(b.get_sharpness_method() == EvaluateImageSharpness::kStepDiffer, "all three share one implementation");
    EvaluateImageSharpness d;
    expect(d.get_sharpness_method() == EvaluateImageSharpness::kGradientEnergy, "a new evaluator has its own");
}

}  // namespace

int main() {
    test_copies_share();
    return zn_test::report();
}
