#pragma once

// The conversion log and the argument scope of the binding runtime
// (module/runtime.h includes this; the post-processed wrapper includes it
// ahead of SWIG's pointer conversion, which logs every proxy object it
// converts). Defined in module/runtime.cpp.

#include <Python.h>

#include <cstdint>

namespace zn {
namespace rt {

// ---- Arguments converted while Python code may run -------------------------
// Converting an argument can run Python code (a `this` that is a property, a
// sequence's __len__ or __getitem__), and that code can free or move an
// argument converted before it: delete it, or grow the container it is an
// element of. Every wrapper holds an ArgScope from its start. The runtime's
// pointer conversions log each proxy object they convert inside a scope with
// the pointer it holds (a proxy object that goes is marked gone in the log);
// every change that frees or moves wrapped objects (a delete, a proxy that
// frees its object as it goes, storage that moves) advances a generation;
// after the last conversion the scope settles: when the generation moved
// meanwhile, an argument whose proxy object no longer holds what it held
// (deleted, detached into a copy, gone) refuses the call with the entry's
// TypeError, before anything reads it. A call whose conversions ran no such
// change pays for a comparison.

// Each Python thread has its own log: while one thread's conversion runs
// Python code, the interpreter may switch to another thread whose wrapper
// opens and closes scopes of its own, which must neither reset the first
// thread's entries nor hide them. The generation counts frees and moves in
// every thread, since a free in any thread can take another thread's
// argument; so does `late`.
struct ArgLog {
    static constexpr unsigned kEntries = 64;
    struct Entry {
        PyObject *input;     // the argument the conversion was given (compared only)
        PyObject *object;    // the proxy object found (a SwigPyObject); null once it has gone
        void *ptr;           // what it held
        const void *result;  // the pointer the conversion gave (compared only)
    };
    unsigned count = 0;   // conversions logged; those beyond kEntries are counted, not kept
    unsigned scopes = 0;  // scopes open (conversions outside every scope are not logged)
    Entry entries[kEntries];
};

struct ArgGlobals {
    std::uint64_t generation = 0;
    // Lookups of `this` during which the generation moved (Python code a
    // property ran freed or moved wrapped objects): one after a scope
    // settled (a check reading a pointer's extent) makes it settle again.
    std::uint64_t late = 0;
    // Entries kept in all threads' logs together: a proxy object that goes
    // looks through the logs only while one holds anything.
    std::uint64_t logged = 0;
};
extern ArgGlobals arg_globals;

// The calling thread's log (made on a thread's first wrapper call; reused
// by a later thread once its thread has ended).
extern thread_local ArgLog *arg_log_tls __attribute__((tls_model("initial-exec")));
ArgLog &arg_log_slow();
inline ArgLog &thread_log() {
    ArgLog *log = arg_log_tls;
    return log ? *log : arg_log_slow();
}

// A conversion found `object` (a proxy object holding ptr) behind `input`
// and gave `result` (ptr, or a pointer cast from it).
inline void log_converted(PyObject *input, void *object, void *ptr, const void *result) {
    ArgLog &log = thread_log();
    if (!log.scopes) return;
    if (log.count < ArgLog::kEntries) {
        log.entries[log.count] = ArgLog::Entry{input, static_cast<PyObject *>(object), ptr, result};
        ++arg_globals.logged;
    }
    ++log.count;
}

// Wrapped objects were freed or moved.
inline void note_change() { ++arg_globals.generation; }

// A proxy object goes: the conversions that found it, in any thread's log,
// refer to nothing now.
void forget_converted(PyObject *object);

class ArgScope {
public:
    ArgScope() : log_(thread_log()), mark_(log_.count), generation_(arg_globals.generation) { ++log_.scopes; }
    ~ArgScope() {
        const unsigned kept = log_.count < ArgLog::kEntries ? log_.count : ArgLog::kEntries;
        if (kept > mark_) arg_globals.logged -= kept - mark_;
        log_.count = mark_;
        --log_.scopes;
    }
    ArgScope(const ArgScope &) = delete;
    ArgScope &operator=(const ArgScope &) = delete;

    // After the last conversion (the first call decides, before anything the
    // checks of the arguments report; later calls repeat its answer unless a
    // lookup of `this` ran Python code that freed or moved objects since):
    // true when every object converted in this scope is alive and where it
    // was.
    bool settle() {
        if (!settled_ || late_ != arg_globals.late) {
            settled_ = true;
            late_ = arg_globals.late;
            if (arg_globals.generation != generation_) find_lost();
        }
        return !lost_any_;
    }
    // After settle(): whether an object converted from `input`, or one whose
    // conversion gave `result`, was lost (any, when conversions went past the
    // log).
    bool lost(PyObject *input) const { return lost_any_ && lost_from(input, nullptr); }
    bool lost_at(const void *result) const { return lost_any_ && result && lost_from(nullptr, result); }
    // Sets the TypeError of a call refused for an argument that no check of
    // its own named: "in method '<entry>', an argument was freed or moved
    // while the arguments were converted".
    static void raise_lost(const char *entry);

private:
    void find_lost();
    bool lost_from(PyObject *input, const void *result) const;

    ArgLog &log_;
    unsigned mark_;
    std::uint64_t generation_;
    bool settled_ = false;
    std::uint64_t late_ = 0;  // arg_globals.late when it last settled
    bool lost_any_ = false;
    bool past_log_ = false;   // conversions beyond the log: none of them can be vouched for
    std::uint64_t lost_ = 0;  // entries lost when settling, one bit each from mark_
};

}  // namespace rt
}  // namespace zn
