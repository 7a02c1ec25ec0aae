#pragma once

// The one road every inline check of the header code takes when its condition
// is false. A site is named by its header and line; the condition text and the
// function name come from the site table in core/check_sites.def.

#include "zenv/core/exports.h"

namespace zenv {
namespace detail {

// Writes the "fatal[...]" line to standard error, builds a
// GeneralZenvAssertException, hands it to the error hook and throws a copy.
// `targs` fills the "{}" of a templated function name ("unsigned char,3").
[[noreturn]] ZENV_EXPORTS void check_failed(const char *file, int line, const char *targs = nullptr);

// The quieter road of the Mat archive writer's encoding site: writes
// nothing, builds UnknownError "Error when encode Mat to tif." with the
// site's function, file and line, hands it to the error hook and throws a
// copy, whatever the switch says (a record is never stored broken).
[[noreturn]] ZENV_EXPORTS void encode_failed(const char *file, int line);

}  // namespace detail
}  // namespace zenv

#define ZN_CHECK_SITE_AT(cond, file, line)                                                   \
    do {                                                                                     \
        if (__builtin_expect(!(cond), 0)) ::zenv::detail::check_failed(file, line);          \
    } while (0)

#define ZN_CHECK_SITE_T(cond, file, line, targs)                                             \
    do {                                                                                     \
        if (__builtin_expect(!(cond), 0)) ::zenv::detail::check_failed(file, line, targs);   \
    } while (0)

#define ZN_ENCODE_CHECK_AT(cond, file, line)                                                 \
    do {                                                                                     \
        if (__builtin_expect(!(cond), 0)) ::zenv::detail::encode_failed(file, line);         \
    } while (0)
