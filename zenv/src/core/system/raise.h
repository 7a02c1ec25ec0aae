#pragma once

// Raising the library's exceptions from its sources: build the exception,
// hand it to the error hook, then throw what the hook left.

#include <string>

#include "zenv/core/exceptions.h"

namespace zenv {
namespace detail {

template <class E>
[[noreturn]] void throw_library_error(const std::string& msg, const char* func, const char* file, int line) {
    E e(msg, func, file, line);
    exceptions::handle_error(e);
    throw e;
}

}  // namespace detail
}  // namespace zenv
