// Mat and small-matrix conversions: the header over a Matx (view and copy),
// the conversion of a one-row header into a Matx with its check, and the
// success flag of Matx::inv, which Python cannot see through a pointer object.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "zenv/core/linalg.h"
#include "zenv/core/mat.h"

#include "expect.h"

namespace {

using zenv::Mat;
using zenv::Matx;
using zn_test::expect;

// The condition as text, exactly as the failed conversion reports it. It is compared as part of
// whole strings, in the exception's message and on standard error, so a change of spacing or
// wording in the check must be repeated here.
const char kCondition[] = "data && dims <= 2 && rows == m && cols == n && channels() == 1";

// Runs a call that must fail the check and compares the exception's message, function and site,
// then the line written to standard error. An exception of another type is not caught here and
// leaves the function.
void expect_check_891(const std::function<void()> &call, const std::string &function) {
    // Held by pointer so that the capture can be destroyed before the function ends. The text has
    // to be copied out first, because reset() destroys the object it is read from.
    auto captured = std::make_unique<zn_test::CaptureStderr>();
    bool thrown = false;
    try {
        call();
    } catch (const zenv::exceptions::GeneralZenvAssertException &e) {
        thrown = true;
        expect(std::string(e.what()) == std::string("CHECK ") + kCondition + " FAIL", "message " + std::string(e.what()));
        expect(e.get_info().func == function, "function " + e.get_info().func);
        // The line number is pinned as well: an edit of core/mat.inl that moves the check has to
        // update 891 here and in the text below.
        expect(e.get_info().file == "core/mat.inl" && e.get_info().line == 891, "site " + e.get_info().file);
    }
    const std::string written = captured->text();
    captured.reset();
    // The expectations in the handler do not run when the call returns normally, so this flag is
    // what reports a missing exception.
    expect(thrown, function + ": no check failed");
    expect(written == std::string("fatal[core/mat.inl(891)]: CHECK ") + kCondition + " FAIL.\n",
           "standard error: " + written);
}

// Steps to the row in bytes, then indexes the column in units of T. T must match the element type,
// since nothing here checks it.
template <class T>
T at(const Mat &m, int r, int c) {
    return reinterpret_cast<const T *>(m.data + m.step.p[0] * static_cast<size_t>(r))[c];
}

void test_header_over_matx() {
    Matx<float, 1, 1> f(2.5f);
    Mat view(f, false);
    expect(view.flags == 0x42FF4005 && view.dims == 2 && view.rows == 1 && view.cols == 1, "view flags and shape");
    expect(view.step.p[0] == 4 && view.step.p[1] == 4 && view.data == reinterpret_cast<uchar *>(f.val),
           "view over the values");
    // One float takes 4 bytes, hence dataend at data + 4. The null u and allocator show that the
    // header holds no storage to release.
    expect(view.u == nullptr && view.allocator == nullptr && view.dataend == view.data + 4, "view owns nothing");
    *reinterpret_cast<float *>(view.data) = 7.f;
    expect(f.val[0] == 7.f, "writing the view changes the matrix");

    Matx<double, 1, 1> d(1.5);
    Mat copy(d, true);
    expect(copy.flags == 0x42FF4006 && copy.data != reinterpret_cast<uchar *>(d.val) && copy.u != nullptr,
           "copy has storage of its own");
    // The source is changed after the copy was made, so reading 1.5 afterwards proves that the two
    // do not share memory.
    d.val[0] = 9;
    expect(at<double>(copy, 0, 0) == 1.5, "copy keeps its value");

    Matx<double, 3, 1> col(1, 2, 3);
    Mat cview(col, false);
    // Each row holds one double, so the row step is 8 bytes and row 2 is read at byte 16, where
    // the third value lies.
    expect(cview.rows == 3 && cview.cols == 1 && cview.step.p[0] == 8 && at<double>(cview, 2, 0) == 3,
           "view over a column");
}

void test_conversions() {
    float fv[3] = {1.5f, -2.f, 4.f};
    const Mat f32(1, 3, ZN_32FC1, fv);
    const Matx<float, 1, 3> a = static_cast<Matx<float, 1, 3>>(f32);
    expect(std::memcmp(a.val, fv, sizeof fv) == 0, "plain copy of a 32F row");

    uchar bytes[3] = {0, 128, 255};
    const Matx<float, 1, 3> b = static_cast<Matx<float, 1, 3>>(Mat(1, 3, ZN_8UC1, bytes));
    // Values are converted without scaling: 255 becomes 255.0, not 1.0.
    expect(b.val[0] == 0.f && b.val[1] == 128.f && b.val[2] == 255.f, "8U row converted");

    float two[2] = {0.1f, 3.f};
    const Matx<double, 1, 2> c = static_cast<Matx<double, 1, 2>>(Mat(1, 2, ZN_32FC1, two));
    // The expected value is 0.1f widened to double, not the literal 0.1: the source was already
    // rounded to float, and the two doubles differ.
    expect(c.val[0] == static_cast<double>(0.1f) && c.val[1] == 3.0, "32F row converted to double");

    // A non-continuous row of the right type goes through the conversion too.
    double grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const Mat whole(2, 3, ZN_64FC1, grid);
    // The ranges are half-open, so they select row 1 and columns 1 and 2, which hold 5 and 6. A
    // conversion that ignored the region's offset would yield 1 and 2.
    const Matx<double, 1, 2> d = static_cast<Matx<double, 1, 2>>(Mat(whole, zenv::Range(1, 2), zenv::Range(1, 3)));
    expect(d.val[0] == 5 && d.val[1] == 6, "region row");

    float four[4] = {1, 2, 3, 4};
    // Each of the four calls breaks the condition in its own way: two rows for one, four columns
    // for three, two channels for one, and a header without data.
    expect_check_891([&] { (void)static_cast<Matx<float, 1, 1>>(Mat(2, 1, ZN_32FC1, four)); },
                     "zenv::Mat::operator class zenv::Matx<float,1,1>");
    expect_check_891([&] { (void)static_cast<Matx<float, 1, 3>>(Mat(1, 4, ZN_32FC1, four)); },
                     "zenv::Mat::operator class zenv::Matx<float,1,3>");
    expect_check_891([&] { (void)static_cast<Matx<double, 1, 2>>(Mat(1, 2, ZN_32FC2, four)); },
                     "zenv::Mat::operator class zenv::Matx<double,1,2>");
    expect_check_891([&] { (void)static_cast<Matx<double, 1, 3>>(Mat()); },
                     "zenv::Mat::operator class zenv::Matx<double,1,3>");
}

void test_inv_flag() {
    bool ok = false;
    const Matx<double, 1, 1> r = Matx<double, 1, 1>(4.0).inv(0, &ok);
    expect(ok && r.val[0] == 0.25, "1 x 1 inverse by LU");
    // The flag is preset to the opposite of the expected result, so a call that leaves it
    // untouched cannot pass.
    ok = true;
    const Matx<double, 1, 1> z = Matx<double, 1, 1>(0.0).inv(0, &ok);
    expect(!ok && z.val[0] == 0, "LU failure gives 0 and false");
    ok = true;
    const Matx<double, 1, 3> p = Matx<double, 3, 1>(0, 0, 0).inv(zenv::kDecompQR, &ok);
    expect(!ok && p.val[0] == 0 && p.val[1] == 0 && p.val[2] == 0, "rank-deficient column gives zeros and false");
    // For a column v the pseudo-inverse is its transpose over v·v: 3/25 = 0.12 and 4/25 = 0.16.
    // The flag is false after the rank-deficient case, so inv has to set it to true here, and back
    // to false for LU below.
    const Matx<float, 1, 2> q = Matx<float, 2, 1>(3, 4).inv(zenv::kDecompSVD, &ok);
    expect(ok && std::fabs(q.val[0] - 0.12f) < 1e-6f && std::fabs(q.val[1] - 0.16f) < 1e-6f, "pseudo-inverse of a column");
    const Matx<float, 1, 2> lu = Matx<float, 2, 1>(3, 4).inv(zenv::kDecompLU, &ok);
    expect(!ok && lu.val[0] == 0 && lu.val[1] == 0, "LU of a column reports failure");
}

}  // namespace

int main() {
    test_header_over_matx();
    test_conversions();
    test_inv_flag();
    return zn_test::report();
}
