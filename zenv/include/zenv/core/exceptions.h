#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "zenv/core/exports.h"

namespace zenv {

// Integer division by zero inside the library or the inline value-type code.
// The binding layer maps it to Python's ZeroDivisionError.
#ifndef SWIG
class ZENV_EXPORTS ZeroDivisionError : public std::domain_error {
public:
    explicit ZeroDivisionError(const char *what = "integer division by zero")
        : std::domain_error(what) {}
};
#endif

namespace exceptions {

class ZENV_EXPORTS Exception : public std::exception {
public:
#ifdef SWIG
    struct ExceptionInfo;
#else
    // What the exception carries: message, raising function, source file,
    // source line and error code, in this order.
    struct ExceptionInfo {
        std::string msg;
        std::string func;
        std::string file;
        int line;
        int code;
    };
#endif

    Exception();
    Exception(int code, const std::string &msg, const std::string &func, const std::string &file, int line);
#ifndef SWIG
    // Copying duplicates every field; assignment keeps the target's class.
    Exception(const Exception &other) : std::exception(other), info_(other.info_) {}
    Exception &operator=(const Exception &other) {
        if (this != &other) {
            std::exception::operator=(other);
            info_ = other.info_;
        }
        return *this;
    }
#endif
    virtual ~Exception();

    virtual const char *what() const noexcept;
    virtual const char *name() const;
    virtual int err_code() const;
    const ExceptionInfo &get_info() const;

#ifndef SWIG
    // Hooks may rewrite what an exception says before it is thrown.
    void set_message(const std::string &msg);

private:
    ExceptionInfo info_;
#endif
};

#define ZENV_DECLARE_EXCEPTION(Name, Code)                                                   \
    class ZENV_EXPORTS Name : public Exception {                                            \
    public:                                                                                  \
        Name(const std::string &msg, const std::string &func, const std::string &file, int line) \
            : Exception(Code, msg, func, file, line) {}                                     \
    };

ZENV_DECLARE_EXCEPTION(UnknownError, -20000)
ZENV_DECLARE_EXCEPTION(MemoryError, -20001)
ZENV_DECLARE_EXCEPTION(IOError, -20002)
ZENV_DECLARE_EXCEPTION(ArgumentsError, -20003)
ZENV_DECLARE_EXCEPTION(LogicError, -20004)
ZENV_DECLARE_EXCEPTION(MathError, -20005)
ZENV_DECLARE_EXCEPTION(UnimplementedERROR, -20006)
ZENV_DECLARE_EXCEPTION(GeneralZenvAssertException, -20007)
ZENV_DECLARE_EXCEPTION(GeneralZenvErrorException, -20008)
ZENV_DECLARE_EXCEPTION(PlatformEnvironmentError, -20009)

#undef ZENV_DECLARE_EXCEPTION

// The process-wide exception switch. It starts on.
ZENV_EXPORTS void enable_exception(bool flag = true);
ZENV_EXPORTS bool exception_enabled();

// The error hook: called on every exception the library builds for a failure,
// just before it is thrown. It may change the exception.
ZENV_EXPORTS void handle_error(Exception &e);

#ifndef SWIG
// C++-only: install the function handle_error forwards to (null: none).
// Returns the previous one.
using ErrorHandler = void (*)(Exception &);
ZENV_EXPORTS ErrorHandler set_error_handler(ErrorHandler handler);
#endif

}  // namespace exceptions
}  // namespace zenv
