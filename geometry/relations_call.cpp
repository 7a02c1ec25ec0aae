#include "geometry/relations_call.h"

#include "geometry/relation_types.h"

// SWIG's runtime structures; pointer objects themselves are made and
// converted through the wrapper's runtime (one proxy-object type).
#include "module/swig_layouts.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zn {
namespace rel {

namespace {

PyTypeObject *g_proxy_object_type = nullptr;
swig_type_info *g_types[kTypeCount] = {};
PyObject *g_this = nullptr;

// Types whose generic attribute access finds no `this` on the type or its
// bases, each with the version tag it had then (a change to the type or a
// base gives it a new tag): the attribute access of their instances reads
// `this` from the instance dictionary and nowhere else.
struct PlainType {
    PyTypeObject *type;
    unsigned int version;
};
constexpr std::size_t kPlainTypes = 16;
PlainType g_plain_types[kPlainTypes] = {};

bool reads_this_from_dict(PyTypeObject *tp) {
    if (tp->tp_getattro != PyObject_GenericGetAttr) return false;
    PlainType &known = g_plain_types[(reinterpret_cast<std::uintptr_t>(tp) >> 6) % kPlainTypes];
    const bool tagged = tp->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG;
    if (tagged && known.type == tp && known.version == tp->tp_version_tag) return true;
    if (_PyType_Lookup(tp, g_this)) return false;
    if (tp->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) known = PlainType{tp, tp->tp_version_tag};
    return true;
}

// The proxy object behind an argument, as the runtime's pointer conversion
// finds it: the argument itself, or what its attribute `this` leads to.
// Null for None and for objects with no proxy object behind them.
SwigPyObject *proxy_object(PyObject *arg) {
    if (arg == Py_None) return nullptr;
    if (Py_TYPE(arg) == g_proxy_object_type) return reinterpret_cast<SwigPyObject *>(arg);
    PyObject *obj;
    PyObject **slot = reads_this_from_dict(Py_TYPE(arg)) ? _PyObject_GetDictPtr(arg) : nullptr;
    if (slot) {
        // what the generic attribute access would find, without its search
        obj = *slot ? PyDict_GetItemWithError(*slot, g_this) : nullptr;  // borrowed
        if (!obj) {
            zn::rt::drop_conversion_error();
            return nullptr;
        }
    } else {
        // (a property's interrupt is held for the call: module/arg_scope.h)
        obj = PyObject_GetAttr(arg, g_this);
        if (!obj) {
            zn::rt::drop_conversion_error();
            return nullptr;
        }
        Py_DECREF(obj);  // the argument holds it
    }
    if (Py_TYPE(obj) == g_proxy_object_type) return reinterpret_cast<SwigPyObject *>(obj);
    return reinterpret_cast<SwigPyObject *>(zn::rt::object_of(obj));  // a `this` that leads further
}

// The type test: a proxy object of `ty` in the chain, or one whose type
// stands in `ty`'s cast list. The cast lists of the relation types hold the
// type alone, so the list is searched only when someone extended it.
bool passes(SwigPyObject *s, swig_type_info *ty) {
    const bool only_self = ty->cast && ty->cast->type == ty && !ty->cast->next;
    for (; s; s = reinterpret_cast<SwigPyObject *>(s->next)) {
        if (s->ty == ty) return true;
        if (!only_self && s->ty && SWIG_TypeCheck(s->ty->name, ty)) return true;
    }
    return false;
}

}  // namespace

void install(PyTypeObject *proxy_object_type, std::initializer_list<swig_type_info *> descriptors) {
    g_proxy_object_type = proxy_object_type;
    int i = 0;
    for (swig_type_info *ty : descriptors)
        if (i < kTypeCount) g_types[i++] = ty;
    g_this = PyUnicode_InternFromString("this");
}

const void *convert(PyObject *arg, Type type, const ArgText &text) {
    void *p = nullptr;
    SwigPyObject *s = proxy_object(arg);
    if (s && s->ty == g_types[type]) {
        // what the runtime's conversion takes first: the object itself
        p = s->ptr;
        zn::rt::log_converted(arg, s, p, p);
    } else if (!SWIG_IsOK(zn::rt::convert(arg, &p, g_types[type], 0))) {
        PyErr_SetString(PyExc_TypeError, text.type);
        return nullptr;
    }
    if (!p) {
        PyErr_SetString(PyExc_ValueError, text.null);
        return nullptr;
    }
    return p;
}

namespace {

// The pair tables' argument types: those before kMultiSegment2f.
constexpr int kPairTypes = kMultiSegment2f;

// The pair tables' descriptors by address: open addressing, built at the
// first dispatch.
struct Slot {
    const swig_type_info *ty;
    int type;
};
constexpr std::size_t kSlots = 64;
Slot g_slots[kSlots] = {};

std::size_t slot_of(const swig_type_info *ty) { return (reinterpret_cast<std::uintptr_t>(ty) >> 4) % kSlots; }

void fill_slots() {
    for (int t = 0; t < kPairTypes; ++t) {
        if (!g_types[t]) continue;
        std::size_t i = slot_of(g_types[t]);
        while (g_slots[i].ty) i = (i + 1) % kSlots;
        g_slots[i] = Slot{g_types[t], t};
    }
}

// The index of a descriptor among the pair tables' types, or -1.
int pair_type_of(const swig_type_info *ty) {
    for (std::size_t i = slot_of(ty); g_slots[i].ty; i = (i + 1) % kSlots)
        if (g_slots[i].ty == ty) return g_slots[i].type;
    return -1;
}

// Whether the cast list of every pair table type holds the type alone. Cast
// lists grow only when another module joins the runtime's list of modules,
// which links it in after the head: the answer is kept until the head's link
// changes.
swig_module_info *g_module_head = nullptr;
swig_module_info *g_module_link = nullptr;
bool g_casts_known = false;
bool g_casts_plain = false;

bool plain_casts() {
    if (!g_module_head) {
        g_module_head = SWIG_GetModule(nullptr);
        if (!g_module_head) return false;
        fill_slots();
    }
    if (!g_casts_known || g_module_head->next != g_module_link) {
        g_module_link = g_module_head->next;
        g_casts_known = true;
        g_casts_plain = true;
        for (int t = 0; t < kPairTypes; ++t) {
            const swig_type_info *ty = g_types[t];
            if (!ty || !(ty->cast && ty->cast->type == ty && !ty->cast->next)) g_casts_plain = false;
        }
    }
    return g_casts_plain;
}

// For one relation's rows: the first row of each pair of types, -1 where
// none has it.
const std::int16_t *first_rows(const Row *rows, std::size_t count) {
    static std::vector<std::pair<const Row *, std::unique_ptr<std::int16_t[]>>> tables;
    for (const auto &t : tables)
        if (t.first == rows) return t.second.get();
    std::unique_ptr<std::int16_t[]> first(new std::int16_t[kPairTypes * kPairTypes]);
    for (int i = 0; i < kPairTypes * kPairTypes; ++i) first[i] = -1;
    for (std::size_t i = count; i-- > 0;)
        if (rows[i].first < kPairTypes && rows[i].second < kPairTypes)
            first[rows[i].first * kPairTypes + rows[i].second] = static_cast<std::int16_t>(i);
    tables.emplace_back(rows, std::move(first));
    return tables.back().second.get();
}

// The row the trial in order would choose, found by the two types at once:
// when each argument has one proxy object, of a pair table's type, and no
// cast list has been extended beyond its type (the row tests then compare
// descriptors and nothing else). Otherwise, or when no row has the pair,
// null: the trial in order decides.
const Row *row_of_types(const Row *rows, std::size_t count, const SwigPyObject *a, const SwigPyObject *b) {
    if (a->next || b->next || !plain_casts()) return nullptr;
    const int ta = pair_type_of(a->ty), tb = ta < 0 ? -1 : pair_type_of(b->ty);
    if (tb < 0) return nullptr;
    const int i = first_rows(rows, count)[ta * kPairTypes + tb];
    return i < 0 ? nullptr : &rows[i];
}

}  // namespace

PyObject *dispatch(PyObject *self, PyObject *args, const char *name, const Row *rows, std::size_t count,
                   const char *prototypes) {
    zn::rt::forget_translated();
    zn::rt::ArgTrials trials;  // (holds an interrupt a type test meets)
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n > 2) {
        PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got %d", name, "at most ", 2, (int)n);
    } else if (n == 2) {
        PyObject **argv = &PyTuple_GET_ITEM(args, 0);
        SwigPyObject *a = proxy_object(argv[0]);
        SwigPyObject *b = a ? proxy_object(argv[1]) : nullptr;
        if (a && b) {
            if (const Row *row = row_of_types(rows, count, a, b)) return row->wrapper(self, 2, argv);
            for (std::size_t i = 0; i < count; ++i) {
                if (passes(a, g_types[rows[i].first]) && passes(b, g_types[rows[i].second]))
                    return rows[i].wrapper(self, 2, argv);
            }
        }
    }
    zn::rt::raise_or_modify_type_error(prototypes);
    return nullptr;
}

namespace {

// The test of a `float const &` parameter; with `text`, its failure raised
// (beyond the single-precision range as `range_error`).
bool float_value(PyObject *arg, float &out, const ArgText *text, PyObject *range_error) {
    double v;
    if (PyFloat_Check(arg)) {
        v = PyFloat_AS_DOUBLE(arg);
    } else if (PyLong_Check(arg)) {
        v = PyLong_AsDouble(arg);
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            if (text) PyErr_SetString(PyExc_TypeError, text->type);
            return false;
        }
    } else {
        if (text) PyErr_SetString(PyExc_TypeError, text->type);
        return false;
    }
    if (std::isfinite(v) && (v < -FLT_MAX || v > FLT_MAX)) {
        if (text) PyErr_SetString(range_error, text->type);
        return false;
    }
    out = static_cast<float>(v);
    return true;
}

bool size_value(PyObject *arg, std::size_t &out, const ArgText *text) {
    if (!PyLong_Check(arg)) {
        if (text) PyErr_SetString(PyExc_TypeError, text->type);
        return false;
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(arg);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        if (text) PyErr_SetString(PyExc_OverflowError, text->type);
        return false;
    }
    out = static_cast<std::size_t>(v);
    return true;
}

bool int32_value(PyObject *arg, int &out, const ArgText *text) {
    if (!PyLong_Check(arg)) {
        if (text) PyErr_SetString(PyExc_TypeError, text->type);
        return false;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(arg, &overflow);
    if (overflow || v < INT_MIN || v > INT_MAX) {
        if (text) PyErr_SetString(PyExc_OverflowError, text->type);
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

}  // namespace

bool to_float(PyObject *arg, float &out, const ArgText &text) {
    return float_value(arg, out, &text, PyExc_OverflowError);
}
bool to_float_value(PyObject *arg, float &out, const ArgText &text) {
    return float_value(arg, out, &text, PyExc_TypeError);
}
bool to_int32(PyObject *arg, int &out, const ArgText &text) { return int32_value(arg, out, &text); }
bool to_size(PyObject *arg, std::size_t &out, const ArgText &text) { return size_value(arg, out, &text); }

namespace {

// The bytes of each type of the enumeration, in its order.
namespace lg = lumenfold::geometry;
const std::size_t kSizes[kTypeCount] = {
    sizeof(lg::Point2f), sizeof(lg::Point2i), sizeof(lg::Vector2f), sizeof(lg::Vector2i), sizeof(lg::Line2f),
    sizeof(lg::LineString2f), sizeof(lg::LineString2i), sizeof(lg::Ring2f), sizeof(lg::Ring2i),
    sizeof(lg::Polygon2f), sizeof(lg::Polygon2i), sizeof(lg::Rect2f), sizeof(lg::Rect2i), sizeof(lg::RotateRect2f),
    sizeof(lg::RotateRect2i), sizeof(lg::Circle2f), sizeof(lg::Circle2i), sizeof(lg::Ellipse2f),
    sizeof(lg::MultiPolygon2f), sizeof(lg::MultiPolygon2i), sizeof(lg::Segment2f), sizeof(lg::Segment2i),
    sizeof(lg::MultiPoint2f), sizeof(lg::MultiPoint2i), sizeof(lg::MultiSegment2f), sizeof(lg::Radian),
    sizeof(lg::MultiLineString2f), sizeof(lg::MultiLineString2i), sizeof(lg::Arc2f)};

}  // namespace

void *convert_mutable(PyObject *arg, Type type, const ArgText &text) {
    void *p = const_cast<void *>(convert(arg, type, text));
    // The call may move the argument's storage: what containers inside it
    // lent is released first (the runtime's storage-move records).
    if (p) zn::rt::before_write(zn::rt::Written{p, kSizes[type]});
    return p;
}

bool settled(zn::rt::ArgScope &scope, PyObject **argv, std::initializer_list<const ArgText *> texts) {
    if (scope.settle()) return true;
    const ArgText *named = nullptr;
    int k = 0;
    for (const ArgText *text : texts) {
        if (text && (!named || scope.lost(argv[k]))) named = text;
        if (text && scope.lost(argv[k])) break;
        ++k;
    }
    PyErr_SetString(PyExc_TypeError, named->type);
    return false;
}

PyObject *new_owned(void *copy, Type type) { return zn::rt::new_object(copy, g_types[type], SWIG_POINTER_OWN); }

PyObject *dispatch_rows(PyObject *self, PyObject *args, const char *name, int most, const CallRow *rows,
                        std::size_t count, const char *prototypes) {
    zn::rt::forget_translated();
    zn::rt::ArgTrials trials;  // (holds an interrupt a type test meets)
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n > most) {
        PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got %d", name, "at most ", most, (int)n);
    } else if (n > 0) {
        PyObject **argv = &PyTuple_GET_ITEM(args, 0);
        SwigPyObject *objects[3] = {nullptr, nullptr, nullptr};
        bool looked[3] = {false, false, false};
        for (std::size_t i = 0; i < count; ++i) {
            const CallRow &row = rows[i];
            if (row.argc != n) continue;
            bool ok = true;
            for (int k = 0; k < row.argc && ok; ++k) {
                const Test &t = row.tests[k];
                if (t.kind == Test::kGeometry) {
                    if (!looked[k]) {
                        objects[k] = proxy_object(argv[k]);
                        looked[k] = true;
                    }
                    ok = objects[k] && passes(objects[k], g_types[t.type]);
                } else if (t.kind == Test::kFloat) {
                    float v;
                    ok = float_value(argv[k], v, nullptr, nullptr);
                } else if (t.kind == Test::kInt32) {
                    int v;
                    ok = int32_value(argv[k], v, nullptr);
                } else {
                    std::size_t v;
                    ok = size_value(argv[k], v, nullptr);
                }
            }
            if (ok) return row.wrapper(self, n, argv);
        }
    }
    zn::rt::raise_or_modify_type_error(prototypes);
    return nullptr;
}

}  // namespace rel
}  // namespace zn
