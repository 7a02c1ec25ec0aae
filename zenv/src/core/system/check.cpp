/*
 * Turns a failed check or a failed encode into a library exception. Both entry points look up the
 * failing file and line in a static table of sites, build the exception from the row found, pass
 * it to the error hook and throw a copy of what the hook left. A failed check is also printed to
 * stderr before the hook runs, so the message is out even if the hook does not return.
 */
#include "zenv/core/check.h"

#include <cstring>
#include <iostream>
#include <string>

#include "zenv/core/exceptions.h"

namespace zenv {
namespace detail {

namespace {

struct CheckSite {
    const char *file;
    int line;
    const char *condition;
    const char *function;
};

const CheckSite kSites[] = {
#define ZN_CHECK_SITE(file, line, cond, func) {file, line, cond, func},
#include "core/check_sites.def"
#undef ZN_CHECK_SITE
};

const CheckSite *find_site(const char *file, int line) {
    for (const CheckSite &s : kSites)
        if (s.line == line && std::strcmp(s.file, file) == 0) return &s;
    return nullptr;
}

std::string function_name(const char *pattern, const char *targs) {
    std::string name(pattern);
    const std::string::size_type at = name.find("{}");
    // Only the first {} is replaced, and null targs count as empty text: "f<{}>" with "int"
    // becomes "f<int>".
    if (at != std::string::npos) name.replace(at, 2, targs ? targs : "");
    return name;
}

}  // namespace

void check_failed(const char *file, int line, const char *targs) {
    const CheckSite *site = find_site(file, line);
    // A site that is not in the table still raises, with "?" for the condition and the function.
    const char *condition = site ? site->condition : "?";
    const std::string func = site ? function_name(site->function, targs) : std::string("?");

    std::cerr << "fatal" << "[" << file << "(" << line << ")" << "]: " << "CHECK " << condition << " FAIL.\n";
    std::cerr.flush();

    // The switch is read at every failure; a failed check raises either way,
    // since carrying on past a false precondition is never safe.
    (void)exceptions::exception_enabled();
    exceptions::GeneralZenvAssertException e(std::string("CHECK ") + condition + " FAIL", func, file, line);
    exceptions::handle_error(e);
    throw exceptions::GeneralZenvAssertException(e);
}

void encode_failed(const char *file, int line) {
    const CheckSite *site = find_site(file, line);
    (void)exceptions::exception_enabled();
    exceptions::UnknownError e("Error when encode Mat to tif.", site ? site->function : "?", file, line);
    exceptions::handle_error(e);
    throw exceptions::UnknownError(e);
}

}  // namespace detail
}  // namespace zenv
