// Module-side helpers of the Mat family; see core/mat_binding.h.

#include "core/mat_binding.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "module/runtime.h"
#include "module/swig_layouts.h"
#include "zenv/calib3d/point_pair.h"
#include "zenv/calib3d/range_image.h"


namespace zn {
namespace mat {

zenv::MatData *pin_record(PyObject *obj, const zenv::Mat *m, const void *p) {
    if (!obj || obj == Py_None || !p) return nullptr;
    std::size_t bytes = 0;
    zenv::MatData *u = m ? m->u : nullptr;
    if (u && u->data) {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(u->data);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
        if (at >= begin && at - begin <= u->size) bytes = u->size - (at - begin);
    }
    zn::rt::set_extent(obj, bytes);
    if (!bytes) return nullptr;
    __atomic_add_fetch(&u->refcount, 1, __ATOMIC_RELAXED);
    return u;
}

void unpin(void *record) {
    zenv::MatData *u = static_cast<zenv::MatData *>(record);
    if (u && __atomic_sub_fetch(&u->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        (u->allocator ? u->allocator : zenv::Mat::get_std_allocator())->deallocate(u);
}

bool known_extent(PyObject *obj, std::size_t *bytes) {
    if (!obj || obj == Py_None) return false;
    return zn::rt::get_extent(obj, bytes);
}

void require_extent(const char *entry, int argnum, std::size_t have, std::size_t need) {
    if (need > have)
        throw std::invalid_argument("in method '" + std::string(entry) + "', argument " + std::to_string(argnum) +
                                    " reaches " + std::to_string(have) + " bytes, fewer than the " +
                                    std::to_string(need) + " needed");
}


namespace {

// Mat_size_set records: the header whose extents are read at p through the
// size record of another header (the record's proxy, held here: it keeps
// that header alive, and through its owner the module finds where that
// header is now). Touched only under the interpreter lock. A stale record
// (its header gone) is never consulted: only a header whose size.p is p
// itself, which only Mat_size_set makes, looks it up, and that call
// replaces the record.
struct SizeSource {
    const int *p;
    PyObject *record;  // strong reference
};
std::unordered_map<const zenv::Mat *, SizeSource> g_size_sources;

// The ints of a header's own extents: the count before them, then one per
// dimension ([&dims, &cols] in the two-dimensional form).
struct Ints {
    const int *lo = nullptr;
    const int *hi = nullptr;
};

bool own_form(const zenv::Mat &h) {
    if (h.step.p == h.step.buf) return h.dims >= 0 && h.dims <= 2;
    const int n = h.own_dims();
    return n > 2 && n <= ZN_MAX_DIM && h.dims == n;
}

Ints own_ints(const zenv::Mat &h) {
    if (h.step.p == h.step.buf) return Ints{&h.rows - 1, &h.cols + 1};
    const int *sz = h.own_sizes();
    return Ints{sz - 1, sz + h.own_dims()};
}

const zenv::Mat *header_of_record(const zenv::MatSize *s, PyObject *obj);
const zenv::MatSize *record_of(PyObject *obj);

// The header whose own extents p (the record of header h) points at, or null.
const zenv::Mat *extents_owner(const zenv::Mat &h, const int *p, int depth = 0) {
    if (!own_form(h)) return nullptr;
    if (p == h.own_sizes()) return &h;
    auto it = g_size_sources.find(&h);
    if (depth > 8 || it == g_size_sources.end() || it->second.p != p) return nullptr;
    const zenv::MatSize *s = record_of(it->second.record);
    const zenv::Mat *holder = s ? header_of_record(s, it->second.record) : nullptr;
    return holder && s->p == p ? extents_owner(*holder, p, depth + 1) : nullptr;
}

// The ints a record reads through p, when a header vouches for them.
bool record_ints(const int *p, const zenv::Mat *owner, Ints *out) {
    if (!p || !owner) return false;
    *out = own_ints(*owner);
    return p - 1 >= out->lo && p <= out->hi;
}

// A record reading through p within ints: its count and the extents it names.
bool record_fits(const int *p, const Ints &ints) {
    if (p - 1 < ints.lo || p > ints.hi) return false;
    const int d = p[-1];
    if (d < 0 || d > ZN_MAX_DIM) return false;
    const std::ptrdiff_t reads = d <= 2 ? 2 : d;
    return reads <= ints.hi - p;
}

// The record behind a MatSize proxy, or null.
const zenv::MatSize *record_of(PyObject *obj) {
    static swig_type_info *size_type = zn::rt::type_query("zenv::MatSize *");
    void *s = nullptr;
    if (!obj || !size_type || !SWIG_IsOK(zn::rt::convert(obj, &s, size_type, 0))) return nullptr;
    return static_cast<const zenv::MatSize *>(s);
}

// The header behind the Python object of a record `size` (its owner).
const zenv::Mat *header_of_record(const zenv::MatSize *s, PyObject *obj) {
    static swig_type_info *mat_type = zn::rt::type_query("zenv::Mat *");
    PyObject *owner = obj ? zn::rt::owner_of(obj) : nullptr;
    void *h = nullptr;
    if (!owner || !mat_type || !SWIG_IsOK(zn::rt::convert(owner, &h, mat_type, 0))) return nullptr;
    // (a header deleted while its size record is alive is freed with it)
    if (!h) h = zn::rt::deleted_under_views(owner, mat_type);
    if (!h) return nullptr;
    const zenv::Mat *m = static_cast<const zenv::Mat *>(h);
    return &m->size == s ? m : nullptr;
}

bool add_reach(std::size_t &reach, int extent, std::size_t step) {
    if (extent <= 0) return true;
    std::size_t part;
    return !__builtin_mul_overflow(static_cast<std::size_t>(extent - 1), step, &part) &&
           !__builtin_add_overflow(reach, part, &reach);
}

}  // namespace

bool note_size_source(const zenv::Mat *h, const zenv::MatSize *s, PyObject *obj) {
    const zenv::Mat *holder = header_of_record(s, obj);
    const zenv::Mat *owner = holder ? extents_owner(*holder, s->p) : nullptr;
    Ints ints;
    if (!record_ints(s->p, owner, &ints) || !record_fits(s->p, ints)) return false;
    auto it = g_size_sources.find(h);
    if (it != g_size_sources.end()) {
        Py_DECREF(it->second.record);
        g_size_sources.erase(it);
    }
    if (owner != h) {
        Py_INCREF(obj);
        g_size_sources[h] = SizeSource{s->p, obj};
    }
    return true;
}

void require_readable_size(const zenv::MatSize *s, PyObject *obj) {
    if (!s) return;
    const zenv::Mat *holder = header_of_record(s, obj);
    Ints ints;
    if (!holder || !record_ints(s->p, extents_owner(*holder, s->p), &ints) || !record_fits(s->p, ints))
        throw std::invalid_argument(zn::layout::kText);
}

std::size_t outside_reach(const zenv::Mat *m) { return m && m->u ? m->u->size : 0; }

}  // namespace mat


namespace layout {

bool fits(const zenv::Mat *m) {
    if (!m) return true;
    const zenv::Mat &h = *m;
    if (!mat::own_form(h)) return false;
    const bool two = h.step.p == h.step.buf;
    const int n = two ? 2 : h.own_dims();
    if (two && h.dims == 0 && (h.rows != 0 || h.cols != 0)) return false;
    if (!two && (h.rows != -1 || h.cols != -1)) return false;
    const int *own = two ? &h.rows : h.own_sizes();
    const std::size_t *st = h.own_steps();
    // extents read through size.p
    const int *sp = h.size.p;
    const int *read = own;
    if (sp != own) {
        const zenv::Mat *src = mat::extents_owner(h, sp);
        mat::Ints ints;
        if (!src || !mat::record_ints(sp, src, &ints) || !mat::record_fits(sp, ints)) return false;
        if (sp[-1] != h.dims || (two ? ints.hi - sp < 2 : ints.hi - sp < n)) return false;
        read = sp;
    }
    // Each dimension counts with the larger of its own extent and the one
    // read through size.p: element access tests indices against the latter,
    // the kernels walk the former.
    int ext[ZN_MAX_DIM];
    bool empty = h.dims == 0;
    for (int k = 0; k < n; ++k) {
        if (own[k] < 0 || read[k] < 0) return false;
        ext[k] = own[k] > read[k] ? own[k] : read[k];
        if (ext[k] == 0) empty = true;
    }
    if (empty) return true;
    const std::size_t esz = zenv::get_elem_size(h.type());
    if (st[n - 1] != esz) return false;
    std::size_t reach = esz;
    for (int k = 0; k < n; ++k)
        if (!mat::add_reach(reach, ext[k], st[k])) return false;
    if (!h.u || !h.u->data || !h.data) return false;
    // The record keeps the bytes alive: it owns its block, or holds the owner
    // of the bytes it borrows.
    if ((h.u->flags & zenv::MatData::kBorrowed) && !h.u->owner) return false;
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(h.u->data);
    const std::uintptr_t hi = lo + h.u->size;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(h.datastart);
    const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(h.data);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(h.dataend);
    const std::uintptr_t limit = reinterpret_cast<std::uintptr_t>(h.datalimit);
    if (hi < lo || start < lo || data < start || end < data || limit < end || hi < limit) return false;
    if (reach > end - data) return false;
    if (h.flags & zenv::Mat::kContinuousFlag) {
        std::size_t total = esz;
        for (int k = 0; k < n; ++k)
            if (__builtin_mul_overflow(total, static_cast<std::size_t>(ext[k]), &total)) return false;
        if (total > end - data) return false;
    }
    return true;
}

bool fits(const std::vector<zenv::Mat> *v) {
    if (!v) return true;
    for (const zenv::Mat &m : *v)
        if (!fits(&m)) return false;
    return true;
}

bool fits(const zenv::MatExpr *e) { return !e || (fits(&e->a) && fits(&e->b) && fits(&e->c)); }

bool fits(const zenv::_InputArray *a) {
    const void *obj = a ? a->get_obj() : nullptr;
    if (!obj) return true;
    switch (a->kind()) {
    case zenv::_InputArray::kMat: return fits(static_cast<const zenv::Mat *>(obj));
    case zenv::_InputArray::kStdVectorMat: return fits(static_cast<const std::vector<zenv::Mat> *>(obj));
    case zenv::_InputArray::kExpr: return fits(static_cast<const zenv::MatExpr *>(obj));
    default: return true;
    }
}

bool fits(const zenv::PCA *p) { return !p || (fits(&p->eigenvectors) && fits(&p->eigenvalues) && fits(&p->mean)); }

bool fits(const zenv::SVD *s) { return !s || (fits(&s->u) && fits(&s->w) && fits(&s->vt)); }

bool fits(const zenv::MatConstIterator *it) { return !it || fits(it->m); }

bool fits(const zenv::RangeImage *r) { return !r || fits(&r->get_image_data()); }

bool fits(const zenv::PointPairCameraModel *p) { return !p || fits(&p->get_model()); }

}  // namespace layout
}  // namespace zn
