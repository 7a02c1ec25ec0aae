#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "lumenfold/geometry/exports.h"

namespace lumenfold {
namespace geometry {

// Integer division by zero in the geometry value types; the binding layer
// maps it to Python's ZeroDivisionError.
#ifndef SWIG
class LUMENFOLD_EXPORTS ZeroDivisionError : public std::domain_error {
public:
    explicit ZeroDivisionError(const char *what = "integer division by zero")
        : std::domain_error(what) {}
};
#endif

class LUMENFOLD_EXPORTS Exception : public std::exception {
public:
#ifdef SWIG
    struct ExceptionInfo;
#else
    struct ExceptionInfo {
        std::string msg;
        std::string func;
        std::string file;
        int line;
        int code;
    };
#endif

    Exception() : info_{std::string(), std::string(), std::string(), 0, -20000} {}
    Exception(int code, const std::string &msg, const std::string &func, const std::string &file, int line);
    virtual ~Exception() {}

    virtual const char *what() const noexcept;
    virtual const char *name() const;
    virtual int err_code() const;
    const ExceptionInfo &get_info() const;

#ifndef SWIG
private:
    ExceptionInfo info_;
#endif
};

class LUMENFOLD_EXPORTS WktReadError : public Exception {
public:
    WktReadError(const std::string &msg, const std::string &func, const std::string &file, int line)
        : Exception(-20000, msg, func, file, line) {}
};

class LUMENFOLD_EXPORTS HardwareError : public Exception {
public:
    HardwareError(const std::string &msg, const std::string &func, const std::string &file, int line)
        : Exception(-20001, msg, func, file, line) {}
};

// The geometry exception switch; it can only be turned on. While it is off the
// geometry library reports failures through its return values where it can.
LUMENFOLD_EXPORTS void geo_enable_exception();
LUMENFOLD_EXPORTS void geo_handle_error(Exception &e);

#ifndef SWIG
LUMENFOLD_EXPORTS bool geo_exception_enabled();
#endif

}  // namespace geometry
}  // namespace lumenfold
