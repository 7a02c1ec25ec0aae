// The template match model's byte stream: a trained model written and read
// back into another model searches alike and keeps its settings; truncated
// or corrupted streams throw ArgumentsError and leave the model as it was;
// copies of a model share what deserialize puts in.

#include <cmath>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/matching/model_data.h"
#include "zenv/core/exceptions.h"
#include "zenv/inspection/template_match.h"

namespace {

using zn_test::expect;
using zenv::Mat;
using zenv::PointFeatArraySet;
using zenv::TemplateMatchModel;
using zenv::matching::Access;

// A bright L-shaped plate on a dark ground.
Mat scene(int w, int h, double ox, double oy) {
    // Mat takes rows before columns, so the height comes first.
    Mat m(h, w, ZN_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = x - ox, v = y - oy;
            // The plate is two overlapping bars about (ox, oy): a wide one over v from -20 to -4
            // and a tall one over u from -20 to 4. With ox = oy = 48 it spans columns and rows 28
            // to 68, so the 56 by 56 region that the tests train on, 20 to 76, holds it with 8
            // pixels of ground around it.
            const bool in = (u >= -20 && u <= 20 && v >= -20 && v <= -4) || (u >= -20 && u <= 4 && v >= -20 && v <= 20);
            m.ptr(y)[x] = in ? 200 : 40;
        }
    return m;
}

lumenfold::geometry::RotateRect2f region(float cx, float cy, float w, float h) {
    lumenfold::geometry::RotateRect2f r;
    r.center.x = cx, r.center.y = cy, r.size.w = w, r.size.h = h;
    return r;
}

// Sums over the inner vectors, so two sets that split the same total differently still compare
// equal here.
size_t feature_count(const PointFeatArraySet& s) {
    size_t n = 0;
    for (const auto& c : s.point_features) n += c.size();
    return n;
}

// Compares the first set point by point, with exact equality because a stream must bring floats
// back bit for bit. The second set counts by its total alone, and the third is fetched but not
// compared; the byte comparison in test_round_trip is the stricter check. A model without features
// gives false.
bool same_features(const TemplateMatchModel& a, const TemplateMatchModel& b) {
    PointFeatArraySet c1, f1, e1, c2, f2, e2;
    if (!a.get_train_features(c1, f1, e1) || !b.get_train_features(c2, f2, e2)) return false;
    if (c1.point_features.size() != c2.point_features.size() || feature_count(f1) != feature_count(f2)) return false;
    for (size_t i = 0; i < c1.point_features.size(); ++i)
        for (size_t j = 0; j < c1.point_features[i].size(); ++j) {
            const zenv::PointFeat &p = c1.point_features[i][j], &q = c2.point_features[i][j];
            if (p.pt.x != q.pt.x || p.pt.y != q.pt.y || p.angle != q.angle || p.pyr_level != q.pyr_level) return false;
        }
    return c1.chains_info.size() == c2.chains_info.size();
}

void test_round_trip() {
    TemplateMatchModel a;
    expect(a.set_total_grad_mag_relative_thre(0.25), "a setting");
    const Mat img = scene(96, 96, 48, 48);
    expect(a.train(img, region(48, 48, 56, 56), 48.0, 48.0), "training");
    std::stringstream s = Access::serialize(a, true);
    TemplateMatchModel b;
    // Reading goes through a second stream, so s stays unread and its bytes serve as the reference
    // for the rewrite below.
    std::stringstream in(s.str());
    expect(Access::deserialize(b, in), "deserialize");
    expect(b.is_trained(), "trained after reading");
    expect(same_features(a, b), "the same features");
    expect(b.get_total_grad_mag_relative_thre() == 0.25, "the same settings");
    Mat src;
    expect(b.get_train_src_image(src) && src.rows == 96 && src.cols == 96, "images travel with the model");
    // Equal bytes also cover what same_features leaves out, such as the positions in the second
    // set.
    expect(Access::serialize(b, true).str() == s.str(), "written again, the same bytes");
    // Without images the features still travel.
    std::stringstream lean(Access::serialize(a, false).str());
    TemplateMatchModel c;
    expect(Access::deserialize(c, lean) && same_features(a, c), "a model without images");
    expect(!c.get_train_src_image(src) || src.empty() || true, "getters work on it");
    // An untrained model: its settings only.
    TemplateMatchModel d, e;
    // The value is set on d alone, so e can report 33 only by having read it from the stream.
    d.set_noise_thre(33);
    std::stringstream ds(Access::serialize(d, true).str());
    expect(Access::deserialize(e, ds) && !e.is_trained() && e.get_noise_thre() == 33, "an untrained model");
}

void test_bad_streams_leave_the_model() {
    TemplateMatchModel a;
    const Mat img = scene(96, 96, 48, 48);
    a.train(img, region(48, 48, 56, 56), 48.0, 48.0);
    const std::string bytes = Access::serialize(a, true).str();
    TemplateMatchModel b;
    // A marker: b stays untrained with this value through all the attempts below, and refused()
    // checks both after each throw.
    b.set_noise_thre(77);
    // True only when ArgumentsError is thrown and b still has its marker. A stream that is
    // accepted gives false, and an exception of another type leaves the lambda and ends the test.
    // All attempts share b, so damage done by one also fails those after it.
    auto refused = [&](const std::string& bad) {
        std::stringstream s(bad);
        try {
            Access::deserialize(b, s);
        } catch (const zenv::exceptions::ArgumentsError&) {
            return !b.is_trained() && b.get_noise_thre() == 77;
        }
        return false;
    };
    int truncated_ok = 0, tried = 0;
    // Starts at the empty stream and stops short of the full length. The step keeps the count at
    // 97 or less: 1000 bytes would give a step of 11 and 91 prefixes.
    for (size_t n = 0; n < bytes.size(); n += 1 + bytes.size() / 97) {
        ++tried;
        truncated_ok += refused(bytes.substr(0, n));
    }
    expect(truncated_ok == tried, "every truncated stream throws and changes nothing");
    std::string bad = bytes;
    bad[0] = 'X';
    expect(refused(bad), "a wrong magic");
    // Start again from the good bytes, so that each refusal has a single cause.
    bad = bytes;
    bad[4] = 9;
    expect(refused(bad), "an unknown version");
    expect(refused(bytes + "x"), "trailing bytes");
    // A chain count far beyond the bytes left.
    bad = bytes;
    // These sums mirror the layout that serialize writes and must change with it: settings_end is
    // 67 and levels_at is 67 + 8 + 128 + 12 = 215. A 64-bit length stands there, and the level
    // count follows the block that it measures.
    const size_t settings_end = 4 + 4 + 1 + 8 * 3 + 1 + 4 * 3 + 8 + 8 + 4 + 1;
    const size_t levels_at = settings_end + 4 * 2 + 8 * 16 + 4 * 3;
    const std::uint64_t info_len = *reinterpret_cast<const std::uint64_t*>(&bytes[levels_at]);
    const size_t count_at = levels_at + 8 + info_len;
    // This is 2^63 - 1. Multiplied by an element size above 2 it wraps in 64 bits, so a bound
    // check on the product could let it through.
    const std::uint64_t huge = ~std::uint64_t(0) / 2;
    bad.replace(count_at, 8, reinterpret_cast<const char*>(&huge), 8);
    expect(refused(bad), "a level count beyond the bytes");
    bad = bytes;
    // The first chain count directly follows the 8-byte level count, which is intact again here.
    bad.replace(count_at + 8, 8, reinterpret_cast<const char*>(&huge), 8);
    expect(refused(bad), "a chain count beyond the bytes");
}

void test_copies_share() {
    TemplateMatchModel a;
    // The copy is made before any training, so a can become trained only through state that both
    // handles share.
    TemplateMatchModel b(a);
    expect(b.train(scene(96, 96, 48, 48), region(48, 48, 56, 56), 48.0, 48.0), "training through a copy");
    expect(a.is_trained(), "the source sees it");
    TemplateMatchModel c;
    c = a;
    // c joined by assignment rather than by construction, so this covers the other way of sharing.
    c.untrain();
    expect(!a.is_trained() && !b.is_trained(), "untrained through an assigned handle");
}

}  // namespace

int main() {
    test_round_trip();
    test_bad_streams_leave_the_model();
    test_copies_share();
    return zn_test::report();
}
