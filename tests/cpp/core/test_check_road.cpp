// The road a failed inline check takes: the standard-error line, the
// exception it builds, the hook that may rewrite it, and the thrown copy.
#include <string>

#include "zenv/core/check.h"
#include "zenv/core/exceptions.h"

#include "expect.h"

namespace {

using zn_test::expect;

void rewriting_hook(zenv::exceptions::Exception &e) { e.set_message(std::string(e.what()) + " (seen by hook)"); }

struct Outcome {
    std::string line;
    std::string msg, func, file;
    int code = 0, lineno = 0;
    bool thrown = false;
};

Outcome fail_site(const char *file, int line, const char *targs = nullptr) {
    Outcome out;
    zn_test::CaptureStderr captured;
    try {
        zenv::detail::check_failed(file, line, targs);
    } catch (const zenv::exceptions::GeneralZenvAssertException &e) {
        out.thrown = true;
        out.msg = e.what();
        out.func = e.get_info().func;
        out.file = e.get_info().file;
        out.lineno = e.get_info().line;
        out.code = e.err_code();
    }
    out.line = captured.text();
    return out;
}

}  // namespace

int main() {
    Outcome o = fail_site("core/utility", 282);
    expect(o.line == "fatal[core/utility(282)]: CHECK (n & (n - 1)) == 0 FAIL.\n", "stderr line: " + o.line);
    expect(o.thrown, "thrown");
    expect(o.msg == "CHECK (n & (n - 1)) == 0 FAIL", "message: " + o.msg);
    expect(o.func == "zenv::align_size" && o.file == "core/utility" && o.lineno == 282 && o.code == -20007,
           "site values");

    // The hook sees the exception before it is thrown; the thrown copy
    // carries what the hook changed.
    zenv::exceptions::set_error_handler(rewriting_hook);
    o = fail_site("core/utility", 294);
    expect(o.msg == "CHECK a >= 0 FAIL (seen by hook)", "hook rewrite: " + o.msg);
    zenv::exceptions::set_error_handler(nullptr);

    // With the switch off the check still raises.
    zenv::exceptions::enable_exception(false);
    o = fail_site("core/utility", 294);
    expect(o.thrown && o.line == "fatal[core/utility(294)]: CHECK a >= 0 FAIL.\n", "switch off still raises");
    zenv::exceptions::enable_exception(true);

    return zn_test::report();
}
