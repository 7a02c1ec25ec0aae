#pragma once

// Helpers shared by the Mat sources: reference counts of storage records,
// argument errors, and the walk over the rows of a header of any dimension
// count that every kernel uses.

#include <cstdint>
#include <functional>
#include <string>

#include "core/system/raise.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

inline void add_ref(MatData* u) { __atomic_add_fetch(&u->refcount, 1, __ATOMIC_RELAXED); }

// True when the caller dropped the last reference.
inline bool drop_ref(MatData* u) { return __atomic_sub_fetch(&u->refcount, 1, __ATOMIC_ACQ_REL) == 0; }

void give_back(MatData* u);

// Frees the mutex a record's first lock made (with the record).
void free_record_lock(MatData* u);

// Drops one reference and hands the record back when it was the last.
inline void unref(MatData* u) {
    if (u && drop_ref(u)) give_back(u);
}

[[noreturn]] inline void bad_argument(const std::string& msg, const char* func, const char* file, int line) {
    throw_library_error<exceptions::ArgumentsError>(msg, func, file, line);
}

// The type code of a depth and a channel count; ArgumentsError when either is
// out of range.
int type_of(DepthTypes depth, int cn, const char* func);

}  // namespace detail
}  // namespace zenv
