// The const forms of the typed element access (core/mat.inl), which no
// Python call reaches (the accessors always choose the non-const twin): each
// check fires on its own line, and each form addresses what its non-const
// twin addresses.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zenv/core/mat.h"
#include "zenv/core/matx.h"

#include "expect.h"

namespace {

using zn_test::expect;
using zenv::Mat;

// Runs a call that must fail one particular check of core/mat.inl, then compares the exception's
// text, function and position with the arguments. An exception of another class is not caught and
// ends the test.
void expect_check(const std::function<void()>& call, int line, const std::string& condition) {
    // The capture must begin before the call to receive the message. Its text is read before
    // reset() destroys it.
    auto captured = std::make_unique<zn_test::CaptureStderr>();
    bool thrown = false;
    try {
        call();
    } catch (const zenv::exceptions::GeneralZenvAssertException& e) {
        thrown = true;
        expect(std::string(e.what()) == "CHECK " + condition + " FAIL", "check text " + std::string(e.what()));
        // One check sits in elem_size, which at() calls, so that failure carries the inner
        // function's name.
        expect(e.get_info().func == (line == 495 ? "zenv::Mat::elem_size" : "zenv::Mat::at"),
               "check function " + e.get_info().func);
        expect(e.get_info().line == line, "check line " + std::to_string(e.get_info().line) + " for " + std::to_string(line));
    }
    const std::string err = captured->text();
    captured.reset();
    expect(thrown, "check at line " + std::to_string(line) + " fails");
    // The whole captured text is compared, so a second message or a missing line end fails too.
    expect(err == "fatal[core/mat.inl(" + std::to_string(line) + ")]: CHECK " + condition + " FAIL.\n",
           "standard error " + err);
}

// These strings repeat the conditions character for character. Rewording or moving a check in
// core/mat.inl needs the matching change here.
const char* const kRow = "(unsigned)(i1 * DataType<_Tp>::channels) < (unsigned)(size.p[1] * channels())";
const char* const kPt = "(unsigned)(pt.x * DataType<_Tp>::channels) < (unsigned)(size.p[1] * channels())";
const char* const kDepth = "ZN_ELEM_SIZE1(traits::Depth<_Tp>::value) == elem_size1()";
const char* const kLinear = "(unsigned)i0 < (unsigned)(size.p[0] * size.p[1])";
const char* const kSize = "elem_size() == sizeof(_Tp)";

void test_const_checks() {
    const Mat u8(3, 4, ZN_8UC1);
    const Mat empty;
    const std::vector<int> sizes{2, 3, 4};
    const Mat three(sizes, ZN_8UC1);
    const int idx[3] = {0, 0, 0};
    using zenv::Vec1b;
    using zenv::Vec1s;
    using zenv::Point;

    // The checks run in order, so each call satisfies those before the one it aims at. The empty
    // matrix, for instance, passes the dimension test and stops at data.
    expect_check([&] { three.at<Vec1b>(0, 0); }, 709, "dims <= 2");
    expect_check([&] { empty.at<Vec1b>(0, 0); }, 710, "data");
    // As unsigned, -1 becomes 4294967295, so a single comparison rejects negative and too large
    // rows.
    expect_check([&] { u8.at<Vec1b>(-1, 0); }, 711, "(unsigned)i0 < (unsigned)size.p[0]");
    expect_check([&] { u8.at<zenv::Vec4b>(0, (1 << 30) + 1); }, 712, kRow);
    expect_check([&] { u8.at<Vec1s>(0, 0); }, 713, kDepth);
    expect_check([&] { three.at<Vec1b>(Point(0, 0)); }, 731, "dims <= 2");
    expect_check([&] { empty.at<Vec1b>(Point(0, 0)); }, 732, "data");
    // A point is (x, y): this one names row 3 of 3, the next one column 4 of 4.
    expect_check([&] { u8.at<Vec1b>(Point(0, 3)); }, 733, "(unsigned)pt.y < (unsigned)size.p[0]");
    expect_check([&] { u8.at<Vec1b>(Point(4, 0)); }, 734, kPt);
    expect_check([&] { u8.at<Vec1s>(Point(0, 0)); }, 735, kDepth);
    expect_check([&] { three.at<Vec1b>(0); }, 757, "dims <= 2");
    expect_check([&] { empty.at<Vec1b>(); }, 758, "data");
    // 3 * 4 = 12 is the first linear index outside.
    expect_check([&] { u8.at<Vec1b>(12); }, 759, kLinear);
    expect_check([&] { u8.at<Vec1s>(0); }, 760, kSize);
    expect_check([&] { three.at<Vec1s>(0, 0, 0); }, 779, kSize);
    expect_check([&] { three.at<Vec1s>(idx); }, 793, kSize);
    expect_check([&] { empty.at<Vec1b>(idx); }, 495, "res != 0");
}

void test_const_forms_address_as_their_twins() {
    // The region is 4 wide and 3 high, while its rows stay 10 * 12 = 120 bytes apart in the
    // parent.
    Mat roi = Mat(10, 10, ZN_32FC3)(zenv::Rect(2, 3, 4, 3));
    const Mat& c = roi;
    using zenv::Vec3f;
    expect(&c.at<Vec3f>(5) == &roi.at<Vec3f>(5), "linear");
    // Index 5 counts through the region's 4 columns, giving row 1, column 1: one stride plus one
    // 12-byte element.
    expect(reinterpret_cast<const uchar*>(&c.at<Vec3f>(5)) == roi.data + roi.step.p[0] + 12, "linear in a region");
    expect(&c.at<Vec3f>() == &roi.at<Vec3f>(0), "no index");
    expect(&c.at<Vec3f>(2, 3) == &roi.at<Vec3f>(2, 3), "row and column");
    expect(&c.at<Vec3f>(zenv::Point(3, 2)) == &roi.at<Vec3f>(2, 3), "point");
    const std::vector<int> sizes{2, 3, 4};
    Mat three(sizes, ZN_16SC1);
    const Mat& c3 = three;
    const int idx[3] = {1, 2, 3};
    expect(&c3.at<zenv::Vec1s>(1, 2, 3) == &three.at<zenv::Vec1s>(idx), "three indices");
    // The strides of 2 x 3 x 4 shorts are 24, 8 and 2 bytes, so (1, 2, 3) lies at 24 + 16 + 6 =
    // 46.
    expect(reinterpret_cast<const uchar*>(&c3.at<zenv::Vec1s>(idx)) == three.data + 24 + 16 + 6, "index array");
}

}  // namespace

int main() {
    test_const_checks();
    test_const_forms_address_as_their_twins();
    return zn_test::report();
}
