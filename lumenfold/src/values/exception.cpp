/*
 * Carries an error's code, message and source position as one exception object, and keeps a
 * separate process-wide flag that starts off and can be switched on and queried from any thread.
 */
#include "lumenfold/geometry/exception.h"

#include <atomic>

namespace lumenfold {
namespace geometry {

namespace {
std::atomic<bool> g_enabled{false};
}

Exception::Exception(int code, const std::string &msg, const std::string &func, const std::string &file, int line)
    : info_{msg, func, file, line, code} {}

// The pointer aims into info_.msg, so it lasts only as long as this exception object.
const char *Exception::what() const noexcept { return info_.msg.c_str(); }

const char *Exception::name() const {
    switch (info_.code) {
    case -20000: return "GeometryError";
    case -20001: return "HardwareError";
    default: return "Exception";
    }
}

int Exception::err_code() const { return info_.code; }

const Exception::ExceptionInfo &Exception::get_info() const { return info_; }

void geo_enable_exception() { g_enabled.store(true); }

bool geo_exception_enabled() { return g_enabled.load(); }

void geo_handle_error(Exception &) {}

}  // namespace geometry
}  // namespace lumenfold
