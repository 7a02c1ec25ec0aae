// Locks on storage records. A record's mutex is made on its first lock and
// freed with the record; it is recursive, so that one thread may hold a record
// through several holders.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "core/mat/mat_internal.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

std::recursive_mutex* record_mutex(MatData* u) {
    void* current = __atomic_load_n(&u->lock, __ATOMIC_ACQUIRE);
    if (current) return static_cast<std::recursive_mutex*>(current);
    auto* fresh = new std::recursive_mutex;
    void* expected = nullptr;
    if (__atomic_compare_exchange_n(&u->lock, &expected, static_cast<void*>(fresh), false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return fresh;
    delete fresh;
    return static_cast<std::recursive_mutex*>(expected);
}

void lock_record(MatData* u) {
    if (!u) return;
    record_mutex(u)->lock();
    __atomic_add_fetch(&u->lock_count, 1, __ATOMIC_RELAXED);
}

void unlock_record(MatData* u) {
    if (!u) return;
    __atomic_sub_fetch(&u->lock_count, 1, __ATOMIC_RELAXED);
    static_cast<std::recursive_mutex*>(u->lock)->unlock();
}

// What each holder locked, whatever its fields say later (they are public):
// the destructor lets go of exactly that. A holder also holds a reference to
// each record, so that a record is never freed while it is locked.
std::mutex g_held_mutex;
std::map<const MatDataAutoLock*, std::pair<MatData*, MatData*>>& held() {
    static auto* table = new std::map<const MatDataAutoLock*, std::pair<MatData*, MatData*>>;
    return *table;
}

void take(const MatDataAutoLock* holder, MatData* a, MatData* b) {
    if (a) detail::add_ref(a);
    if (b) detail::add_ref(b);
    try {
        lock_record(a);
        try {
            lock_record(b);
        } catch (...) {
            unlock_record(a);
            throw;
        }
        std::lock_guard<std::mutex> guard(g_held_mutex);
        held()[holder] = {a, b};
    } catch (...) {
        detail::unref(b);
        detail::unref(a);
        throw;
    }
}

}  // namespace

namespace detail {

void free_record_lock(MatData* u) {
    if (u && u->lock) {
        delete static_cast<std::recursive_mutex*>(u->lock);
        u->lock = nullptr;
    }
}

}  // namespace detail

MatDataAutoLock::MatDataAutoLock(MatData* u) : u1(u), u2(nullptr) { take(this, u1, nullptr); }

// Two records in address order, so that two holders of the same pair always
// take them in the same order; one record given twice is taken once.
MatDataAutoLock::MatDataAutoLock(MatData* a, MatData* b) : u1(a), u2(b) {
    if (std::less<MatData*>()(u2, u1)) std::swap(u1, u2);
    take(this, u1, u1 == u2 ? nullptr : u2);
}

MatDataAutoLock::~MatDataAutoLock() {
    std::pair<MatData*, MatData*> mine{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> guard(g_held_mutex);
        auto it = held().find(this);
        if (it == held().end()) return;  // a copy: it locked nothing
        mine = it->second;
        held().erase(it);
    }
    unlock_record(mine.second);
    unlock_record(mine.first);
    detail::unref(mine.second);
    detail::unref(mine.first);
}

MatDataAutoLock::MatDataAutoLock(const MatDataAutoLock& other) : u1(other.u1), u2(other.u2) {}

MatDataAutoLock& MatDataAutoLock::operator=(const MatDataAutoLock& other) {
    u1 = other.u1;
    u2 = other.u2;
    return *this;
}

}  // namespace zenv
