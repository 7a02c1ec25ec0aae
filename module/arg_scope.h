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

// An interrupt met while the arguments convert (KeyboardInterrupt, SystemExit,
// any other exception that is no Exception, MemoryError), raised by Python
// code a conversion ran, is no answer about the argument's type: the
// conversion that met it lets go of it through drop_conversion_error(), which
// holds it in the thread's log for the innermost open holder (the wrapper's
// scope, or the trials of a dispatcher), so that later conversions run with
// no exception set. A scope that settles while an interrupt is held refuses
// the call; the holder raises the interrupt in place of whatever error its
// entry set (raise_lost raises it at once), and passes it to the holder
// around it when its entry set none.
class ArgHolder;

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
    bool no_memory = false;                // the stand-in of a log that could not be made
    ArgHolder *holder = nullptr;           // the innermost open scope or dispatcher's trials
    PyObject *interrupt = nullptr;         // an interrupt held for the call (strong reference)
    ArgHolder *interrupt_for = nullptr;    // the holder that raises it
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
// by a later thread once its thread has ended). When no memory is left to
// make one, a stand-in shared by such threads, whose scopes refuse their
// calls with MemoryError (the next call tries again).
extern thread_local ArgLog *arg_log_tls __attribute__((tls_model("initial-exec")));
ArgLog &arg_log_slow();
inline __attribute__((always_inline)) ArgLog &thread_log() {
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

// Forgets the entries logged from `mark` on.
inline __attribute__((always_inline)) void drop_logged(ArgLog &log, unsigned mark) {
    const unsigned kept = log.count < ArgLog::kEntries ? log.count : ArgLog::kEntries;
    if (kept > mark) arg_globals.logged -= kept - mark;
    log.count = mark;
}

// After a conversion step that ran Python code failed (its exception set):
// lets go of the exception, except an interrupt, which the thread's log holds
// for the innermost open holder (the first one held wins; outside every
// holder it is let go of too).
void drop_conversion_error();
// Raises the interrupt the thread's log holds, if any (true then).
bool raise_held_interrupt();
// True when the exception set is an interrupt.
bool pending_is_interrupt();

// The scopes' steps are a few loads and stores on every call: inlined into
// each wrapper (whose try regions would otherwise make the compiler call them
// out of line from every exit).
#define ZN_ARG_STEP inline __attribute__((always_inline))

// What the scopes and dispatcher trials share: the chain of holders of an
// interrupt met while the arguments convert.
class ArgHolder {
public:
    ArgHolder(const ArgHolder &) = delete;
    ArgHolder &operator=(const ArgHolder &) = delete;

protected:
    ZN_ARG_STEP explicit ArgHolder(ArgLog &log) : log_(log), outer_(log.holder) { log.holder = this; }
    ZN_ARG_STEP ~ArgHolder() {
        log_.holder = outer_;
        if (log_.interrupt_for == this) pass_interrupt();
    }
    ArgLog &log_;

private:
    // The entry ends with the interrupt this holder holds: it replaces the
    // entry's error, or goes to the holder around it when none is set.
    void pass_interrupt();
    ArgHolder *outer_;
};

// Conversions whose objects the call does not hold (the items of a sequence,
// each copied as it is converted): what they log is dropped at the end of
// the mark's block.
class ArgMark {
public:
    ZN_ARG_STEP ArgMark() : ArgMark(thread_log()) {}
    ZN_ARG_STEP explicit ArgMark(ArgLog &log) : log_(log), mark_(log.count) {}
    ZN_ARG_STEP ~ArgMark() {
        if (log_.count != mark_) drop_logged(log_, mark_);
    }
    ArgMark(const ArgMark &) = delete;
    ArgMark &operator=(const ArgMark &) = delete;

private:
    ArgLog &log_;
    unsigned mark_;
};

// A dispatcher's type tests convert its arguments only to choose a form; the
// form chosen converts them again in a scope of its own. What the tests log
// (inside the scope of a call whose conversion ran the dispatcher) is no
// argument of that call: it is dropped when the dispatcher returns. An
// interrupt a test meets is held for the dispatcher.
class ArgTrials : public ArgHolder {
public:
    ZN_ARG_STEP ArgTrials() : ArgHolder(thread_log()), mark_(log_) {}

private:
    ArgMark mark_;
};

class ArgScope : public ArgHolder {
public:
    ZN_ARG_STEP ArgScope() : ArgHolder(thread_log()), mark_(log_.count), generation_(arg_globals.generation) {
        ++log_.scopes;
    }
    ZN_ARG_STEP ~ArgScope() {
        drop_logged(log_, mark_);
        --log_.scopes;
    }

    // After the last conversion (the first call decides, before anything the
    // checks of the arguments report; later calls repeat its answer unless a
    // lookup of `this` ran Python code that freed or moved objects, or met
    // an interrupt, since): true when every object converted in this scope
    // is alive and where it was, and no interrupt is held.
    ZN_ARG_STEP bool settle() {
        if (!settled_ || late_ != arg_globals.late) {
            settled_ = true;
            late_ = arg_globals.late;
            if (arg_globals.generation != generation_) find_lost();
            if (log_.interrupt || log_.no_memory) lost_any_ = true;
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
    // while the arguments were converted" (the interrupt held instead, when
    // one is; MemoryError for a thread without a log).
    void raise_lost(const char *entry) const;

private:
    void find_lost();
    bool lost_from(PyObject *input, const void *result) const;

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
