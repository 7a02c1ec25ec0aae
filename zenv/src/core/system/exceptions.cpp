/*
 * Implements the exception base class and two process-wide atomics, an enabled flag and an error
 * handler. An exception keeps its message, origin and code in one record that the accessors read.
 * Raising code passes the exception to the handler by reference before throwing it, so a message
 * the handler sets is the one that gets thrown. The flag is only stored and read back here.
 */
#include "zenv/core/exceptions.h"

#include <atomic>

namespace zenv {
namespace exceptions {

namespace {
std::atomic<bool> g_exception_enabled{true};
std::atomic<ErrorHandler> g_error_handler{nullptr};
}  // namespace

Exception::Exception() : info_{std::string(), std::string(), std::string(), 0, -20000} {}

Exception::Exception(int code, const std::string &msg, const std::string &func, const std::string &file, int line)
    : info_{msg, func, file, line, code} {}

Exception::~Exception() = default;

const char *Exception::what() const noexcept { return info_.msg.c_str(); }

const char *Exception::name() const {
    switch (info_.code) {
    case -20000: return "UnknownError";
    case -20001: return "MemoryError";
    case -20002: return "IOError";
    case -20003: return "ArgumentsError";
    case -20004: return "LogicError";
    case -20005: return "MathError";
    case -20006: return "UnimplementedERROR";
    case -20007: return "GeneralZenvAssertException";
    case -20008: return "GeneralZenvErrorException";
    case -20009: return "PlatformEnvironmentError";
    default: return "Exception";
    }
}

int Exception::err_code() const { return info_.code; }

const Exception::ExceptionInfo &Exception::get_info() const { return info_; }

void Exception::set_message(const std::string &msg) { info_.msg = msg; }

void enable_exception(bool flag) { g_exception_enabled.store(flag); }

bool exception_enabled() { return g_exception_enabled.load(); }

void handle_error(Exception &e) {
    // The pointer is loaded once, so another thread clearing the handler cannot make it null
    // between the test and the call.
    if (ErrorHandler h = g_error_handler.load()) h(e);
}

// Returns the previous handler, which lets a caller put it back later.
ErrorHandler set_error_handler(ErrorHandler handler) { return g_error_handler.exchange(handler); }

}  // namespace exceptions
}  // namespace zenv
