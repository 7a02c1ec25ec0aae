// The checks of the Matx and Vec code that no Python call reaches: the
// initializer-list constructors, Vec::operator[] and the const element
// operators. Each must report its line of core/impl/types.impl, its
// condition and the checking member, and must leave its object unwritten.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "zenv/core/matx.h"

#include "expect.h"

namespace {

using zn_test::expect;

// Runs `call`, which must fail the check at `line` with `condition` in
// `function`.
void expect_check(const std::function<void()> &call, int line, const std::string &condition,
                  const std::string &function) {
    auto captured = std::make_unique<zn_test::CaptureStderr>();
    bool thrown = false;
    try {
        call();
    } catch (const zenv::exceptions::GeneralZenvAssertException &e) {
        thrown = true;
        const std::string what = function + " line " + std::to_string(line);
        expect(std::string(e.what()) == "CHECK " + condition + " FAIL", what + ": message " + e.what());
        expect(e.get_info().func == function, what + ": function " + e.get_info().func);
        expect(e.get_info().file == "core/impl/types.impl", what + ": file " + e.get_info().file);
        expect(e.get_info().line == line, what + ": line " + std::to_string(e.get_info().line));
        expect(e.err_code() == -20007, what + ": code");
    }
    const std::string written = captured->text();
    captured.reset();
    expect(thrown, function + " line " + std::to_string(line) + ": no check failed");
    const std::string expected =
        "fatal[core/impl/types.impl(" + std::to_string(line) + ")]: CHECK " + condition + " FAIL.\n";
    expect(written == expected, "standard error: " + written);
}

}  // namespace

int main() {
    const std::string list = "list.size() == channels";

    // Initializer lists: exactly as many values as elements.
    zenv::Vec<unsigned char, 3> b{1, 2, 3};
    expect(b.val[0] == 1 && b.val[1] == 2 && b.val[2] == 3, "Vec<uchar,3> from a list of three");
    expect_check([] { zenv::Vec<unsigned char, 3> v{1, 2}; }, 573, list, "zenv::Matx<unsigned char,3,1>::Matx");
    expect_check([] { zenv::Vec<unsigned char, 3> v{1, 2, 3, 4}; }, 573, list, "zenv::Matx<unsigned char,3,1>::Matx");
    expect_check([] { zenv::Vec<unsigned short, 3> v(std::initializer_list<unsigned short>{}); }, 573, list,
                 "zenv::Matx<unsigned short,3,1>::Matx");
    expect_check([] { zenv::Matx<float, 4, 1> m{1.f, 2.f, 3.f}; }, 573, list, "zenv::Matx<float,4,1>::Matx");
    expect_check([] { zenv::Matx<double, 4, 1> m{1, 2, 3, 4, 5}; }, 573, list, "zenv::Matx<double,4,1>::Matx");
    zenv::Matx<double, 4, 1> m4{1, 2, 3, 4};
    expect(m4.val[3] == 4, "Matx<double,4,1> from a list of four");

    // Vec::operator[], which conj uses.
    zenv::Vec<char, 3> c(5, -128, 127);
    const zenv::Vec<char, 3> conj = c.conj();
    expect(conj.val[0] == 5 && conj.val[1] == -128 && conj.val[2] == -127, "conj through operator[]");
    const std::string vec_index = "(unsigned)i < (unsigned)cn";
    expect_check([&] { c[3] = 1; }, 990, vec_index, "zenv::Vec<char,3>::operator []");
    expect_check([&] { c[-1] = 1; }, 990, vec_index, "zenv::Vec<char,3>::operator []");
    expect(c.val[0] == 5 && c.val[1] == -128 && c.val[2] == 127, "failed operator[] writes nothing");

    // The const element operators.
    const zenv::Vec<int, 2> ci(7, 8);
    expect(ci(1) == 8, "const Vec::operator()");
    expect_check([&] { (void)ci(2); }, 997, vec_index, "zenv::Vec<int,2>::operator ()");
    const zenv::Matx<float, 3, 1> cm(1.f, 2.f, 3.f);
    expect(cm(2, 0) == 3.f && cm(1) == 2.f, "const Matx::operator()");
    expect_check([&] { (void)cm(0, 1); }, 691,
                 "(unsigned)row_idx < (unsigned)m && (unsigned)col_idx < (unsigned)n",
                 "zenv::Matx<float,3,1>::operator ()");
    expect_check([&] { (void)cm(3); }, 706, "(unsigned)i < (unsigned)(m + n - 1)",
                 "zenv::Matx<float,3,1>::operator ()");

    // The transposing constructor and the matrix from a diagonal read their
    // sources through the const two-index operator; their checks hold.
    const zenv::Matx<double, 1, 3> row = zenv::Matx<double, 3, 1>(1, 2, 3).t();
    expect(row(0, 2) == 3, "transpose");
    const zenv::Matx<double, 3, 1> from_diag = zenv::Matx<double, 3, 1>::diag(zenv::Matx<double, 3, 1>(4, 5, 6).diag());
    expect(from_diag.val[0] == 4 && from_diag.val[1] == 0 && from_diag.val[2] == 0, "diag round trip");

    return zn_test::report();
}
