// Copy and assignment of the vision library's exceptions: copies duplicate
// every field and leave the source alone; assignment keeps the target's class.
#include <string>
#include <typeinfo>
#include <utility>

#include "zenv/core/exceptions.h"

using namespace zenv::exceptions;

#include "expect.h"

namespace {

using zn_test::expect;

// True when the message, function, file, line and error code of the exception match the expected
// values together.
bool same_fields(const Exception &a, const std::string &msg, const std::string &func, const std::string &file,
                 int line, int code) {
    return a.what() == msg && a.get_info().func == func && a.get_info().file == file && a.get_info().line == line &&
           a.err_code() == code;
}

}  // namespace

int main() {
    MathError source("m", "f", "file", 7);
    MathError copy(source);
    expect(same_fields(copy, "m", "f", "file", 7, -20005), "copy holds the fields");
    expect(same_fields(source, "m", "f", "file", 7, -20005), "copy leaves the source");
    // The source is read again after std::move, so construction from an rvalue has to leave it
    // intact.
    MathError moved(std::move(source));
    expect(same_fields(source, "m", "f", "file", 7, -20005) && same_fields(moved, "m", "f", "file", 7, -20005),
           "a move is a copy");

    MemoryError target("t", "g", "other", 1);
    IOError io("io", "h", "io.cpp", 3);
    // The cast to the base selects Exception's assignment, as the two objects have different
    // classes; the code changes to IOError's -20002 with the text.
    static_cast<Exception &>(target) = io;
    expect(same_fields(target, "io", "h", "io.cpp", 3, -20002), "assignment copies the fields");
    // typeid still sees a MemoryError, while name() answers IOError: the name travels with the
    // copied fields, the dynamic type does not.
    expect(typeid(target) == typeid(MemoryError) && std::string(target.name()) == "IOError",
           "assignment keeps the target's class");
    Exception &self = target;
    self = target;
    expect(same_fields(target, "io", "h", "io.cpp", 3, -20002), "self-assignment changes nothing");

    return zn_test::report();
}
