// The runtime's owner handle: the one road by which library records (a Mat's
// storage over a NumPy array or over a wrapped object's bytes) hold a Python
// object. The handle's last copy lets go of the object at once on a thread
// that holds the interpreter lock, and defers the release otherwise (a library
// worker, any other thread) until release_deferred_owners() or a pending call
// runs under the lock.
#include <Python.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "core/parallel/parallel.h"
#include "core/utility"
#include "module/runtime.h"

#include "expect.h"

int main() {
    Py_Initialize();
    PyObject *obj = PyList_New(0);
    const Py_ssize_t base = Py_REFCNT(obj);

    {
        std::shared_ptr<void> h = zn::rt::owner_handle(obj);
        zn_test::expect(Py_REFCNT(obj) == base + 1, "a handle holds one reference");
    }
    zn_test::expect(Py_REFCNT(obj) == base, "released at once under the interpreter lock");

    std::shared_ptr<void> h = zn::rt::owner_handle(obj);
    std::thread other([held = std::move(h)]() mutable { held.reset(); });
    other.join();
    zn_test::expect(Py_REFCNT(obj) == base + 1, "a release on a thread without the lock waits");
    zn::rt::release_deferred_owners();
    zn_test::expect(Py_REFCNT(obj) == base, "and happens under the lock");
    zn::rt::release_deferred_owners();
    zn_test::expect(Py_REFCNT(obj) == base, "once");

    // Handles let go of on the library's workers (the calling thread may
    // take stripes too): none is lost, none released twice.
    zenv::set_thread_num(4);
    std::shared_ptr<void> many[64];
    for (auto &m : many) m = zn::rt::owner_handle(obj);
    zenv::detail::parallel_run_unmeasured(0, 64, 64, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t i = lo; i < hi; ++i) many[i].reset();
    });
    zn::rt::release_deferred_owners();
    zn_test::expect(Py_REFCNT(obj) == base, "every release from the workers arrives");

    Py_DECREF(obj);
    Py_Finalize();
    return zn_test::report();
}
