// _zntest: a test-only extension, built with the tests and never installed.
// It shares the binding runtime's type table with _pyzenv and makes the
// pointer objects that no entry of the module makes, so that the entries
// taking them can be tested. Later suites add their objects here.
//
//   bool_vector(values)        -> 'std::vector< bool,std::allocator< bool > > *'
//                                 over a new vector holding the truth values;
//   bool_vector_values(ptr)    -> the vector's values as a list of bools;
//   int_vector(values)         -> 'std::vector< int,std::allocator< int > > *'
//                                 over a new vector holding the ints;
//   int_vector_values(ptr)     -> the values of such a vector (any pointer
//                                 object of that type) as a list of ints;
//   ulonglong_vector(values)   -> 'std::vector< unsigned long long,
//                                 std::allocator< unsigned long long > > *'
//                                 over a new vector holding the ints;
//   ulonglong_vector_values(ptr) -> the values of such a vector as ints;
//   flag_pointer(kind, value)  -> 'zenv::AccessFlag *' (kind "access"),
//                                 'zenv::_InputArray::KindFlag *' (kind "kind")
//                                 or 'zenv::CaliperDirectionType *' (kind
//                                 "direction") over a new int holding the value;
//   flag_value(ptr)            -> the int behind such a pointer object;
//   bool_pointer(value)        -> 'bool *' over a new bool holding the value;
//   bool_value(ptr)            -> the bool behind such a pointer object;
//   use_count(result)          -> the use count of the std::shared_ptr holder
//                                 a line or circle edge inspection result
//                                 proxy holds (0 once it released it);
//   ostream()                  -> 'std::ostream *' over a new string stream;
//   ostream_text(ptr)          -> the text written to that stream so far;
//   mat_array(mats)            -> 'zenv::Mat **' over a new array of the
//                                 matrices' addresses, ended by a null entry;
//   loop_body(start, end[, fail_at])
//                              -> 'zenv::ParallelLoopBody *' over a C++ body
//                                 that counts, per index of [start, end), how
//                                 often a part covered it (and throws
//                                 std::runtime_error on the part holding
//                                 fail_at);
//   loop_body_lambda(start, end)
//                              -> 'zenv::ParallelLoopBodyLambdaWrapper *'
//                                 over a function object that counts alike;
//   loop_body_hits(ptr)        -> (per-index counts, number of parts) of
//                                 either kind of body.
//   string_pointer(data)       -> 'std::string *' over a new string holding
//                                 the bytes (NULs included);
//   char_pointer(data)         -> 'char *' over a new copy of the bytes and
//                                 a NUL after them, with no known extent;
//   char_vector(data)          -> 'std::vector< char,std::allocator< char > > *'
//                                 over a new vector holding the bytes.
//   outside_mat(rows, cols)    -> 'zenv::Mat *' over a new 8U header whose
//                                 elements lie in a buffer of this extension,
//                                 through a storage record that neither owns
//                                 them nor keeps their owner (not owned);
//   short_vector(values), uchar_vector(values), double_vector(values)
//                              -> 'std::vector< short,std::allocator< short > > *'
//                                 (uchar, double alike) over a new vector;
//   number_vector_values(ptr)  -> the values of a short, uchar or double
//                                 vector pointer object, as a list;
//   shape_vector_values(ptr)   -> a Circle2f vector as [(x, y, r)], an
//                                 Ellipse2f vector as [(x, y, w, h, radian)],
//                                 a MultiPolygon2i vector as one list per
//                                 set of (outer points, [inner points]);
//   select_feature(f, lo, hi)  -> 'zenv::Region::SelectFeature *' over a new
//                                 record (not owned: the module's own
//                                 results test freeing);
//   select_feature_values(ptr) -> (feature, min, max, last member);
//   string_vector(texts)       -> 'std::vector< std::string,... > *' over a
//                                 new vector of the strs (UTF-8);
//   string_vector_values(ptr)  -> the vector's strings as a list of str;
//   decoder_base(decoder)      -> 'zenv::Code2DDecoderBase *' over the base
//                                 part of a DMCodeDecoder or QRCodeDecoder
//                                 (not owned, nor keeping it alive);
//   viewer_record(on)          -> installs (True) or removes (False) an image
//                                 viewer backend that records every call;
//   viewer_calls()             -> the calls recorded since the last call, as
//                                 tuples (member, arguments...), images as
//                                 (rows, cols, type);
//   viewer_key(k)              -> the value the recorder's wait_key returns.
//
// The vectors live until the process ends; the pointer objects do not own
// them.

#include <Python.h>

#include <atomic>
#include <deque>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "module/runtime_api.h"
#include "zenv/core/mat.h"
#include "zenv/core/parallel_body.h"
#include "zenv/inspection/edge_inspect_results.h"
#include "zenv/inspection/region.h"
#include "zenv/io/viewer_backend.h"

namespace {

// _pyzenv's runtime (module/runtime_api.h): the pointer objects made here are
// of its one proxy-object type.
const zn::rt::Api *g_rt = nullptr;

swig_type_info *type_query(const char *name) { return g_rt->type_query(name); }
PyObject *new_object(void *ptr, swig_type_info *ty) { return g_rt->new_object(ptr, ty, 0); }
// The pointer behind obj as `ty`: false when obj does not convert.
bool convert(PyObject *obj, void **ptr, swig_type_info *ty) { return g_rt->convert(obj, ptr, ty, 0) >= 0; }

std::deque<std::vector<bool>> g_bool_vectors;
std::deque<std::vector<int>> g_int_vectors;
std::deque<std::vector<unsigned long long>> g_ulonglong_vectors;
std::deque<int> g_flags;
std::deque<bool> g_bools;
std::deque<std::ostringstream> g_streams;
std::deque<std::vector<void *>> g_mat_arrays;
std::deque<std::string> g_strings;
std::deque<std::vector<short>> g_short_vectors;
std::deque<std::vector<unsigned char>> g_uchar_vectors;
std::deque<std::vector<double>> g_double_vectors;
std::deque<zenv::Region::SelectFeature> g_features;
std::deque<std::vector<char>> g_char_vectors;
std::deque<std::vector<unsigned char>> g_outside_bytes;
std::deque<zenv::Mat> g_outside_mats;
std::deque<std::vector<std::string>> g_string_vectors;

// Per-index hit counts of a loop body and the number of parts it ran.
struct Hits {
    int start;
    std::unique_ptr<std::atomic<int>[]> counts;
    int size;
    std::atomic<int> calls{0};
    Hits(int s, int e) : start(s), counts(new std::atomic<int>[e > s ? e - s : 0]), size(e > s ? e - s : 0) {
        for (int k = 0; k < size; ++k) counts[k] = 0;
    }
    void visit(const zenv::Range &r) {
        ++calls;
        for (int i = r.start; i < r.end; ++i)
            if (i >= start && i - start < size) ++counts[i - start];
    }
};

class CountingBody : public zenv::ParallelLoopBody {
public:
    CountingBody(Hits *hits, bool fails, int fail_at) : hits_(hits), fails_(fails), fail_at_(fail_at) {}
    bool operator()(const zenv::Range &r) const override {
        if (fails_ && fail_at_ >= r.start && fail_at_ < r.end) {
            ++hits_->calls;
            throw std::runtime_error("loop body failed at index " + std::to_string(fail_at_));
        }
        hits_->visit(r);
        return true;
    }

private:
    Hits *hits_;
    bool fails_;
    int fail_at_;
};

std::deque<Hits> g_hits;
std::deque<CountingBody> g_bodies;
std::deque<zenv::ParallelLoopBodyLambdaWrapper> g_lambdas;
std::vector<std::pair<const void *, Hits *>> g_hits_of;

swig_type_info *query(const char *name) {
    swig_type_info *ty = type_query(name);
    if (!ty) PyErr_Format(PyExc_ImportError, "import _pyzenv first: its type table has no %s", name);
    return ty;
}

void *pointer_of(PyObject *obj, const char *type_name, const char *what) {
    swig_type_info *ty = query(type_name);
    if (!ty) return nullptr;
    void *p = nullptr;
    if (!convert(obj, &p, ty) || !p) {
        PyErr_Format(PyExc_TypeError, "%s takes a %s pointer object", what, type_name);
        return nullptr;
    }
    return p;
}

PyObject *flag_pointer(PyObject *, PyObject *args) {
    const char *kind = nullptr;
    int value = 0;
    if (!PyArg_ParseTuple(args, "si", &kind, &value)) return nullptr;
    const std::string k(kind);
    swig_type_info *ty = query(k == "access"      ? "zenv::AccessFlag *"
                               : k == "direction" ? "zenv::CaliperDirectionType *"
                                                  : "zenv::_InputArray::KindFlag *");
    if (!ty) return nullptr;
    g_flags.push_back(value);
    return new_object(&g_flags.back(), ty);
}

PyObject *bool_pointer(PyObject *, PyObject *value) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return nullptr;
    swig_type_info *ty = query("bool *");
    if (!ty) return nullptr;
    g_bools.push_back(truth != 0);
    return new_object(&g_bools.back(), ty);
}

PyObject *bool_value(PyObject *, PyObject *obj) {
    void *p = pointer_of(obj, "bool *", "bool_value");
    return p ? PyBool_FromLong(*static_cast<bool *>(p)) : nullptr;
}

// The holder types of the edge inspection results, by readable name.
template <class T>
long holder_use_count(void *p) {
    return static_cast<std::shared_ptr<T> *>(p)->use_count();
}
using lumenfold::geometry::Arc2f;
using lumenfold::geometry::RotateRect2f;
using lumenfold::geometry::Segment2f;
const struct {
    const char *name;
    long (*count)(void *);
} g_holders[] = {
    {"std::shared_ptr< zenv::SingleEdgeInspectResult< lumenfold::geometry::Segment2f,lumenfold::geometry::RotateRect2f > > *",
     holder_use_count<zenv::SingleEdgeInspectResult<Segment2f, RotateRect2f>>},
    {"std::shared_ptr< zenv::SingleEdgeInspectResult< lumenfold::geometry::Arc2f,zenv::CircularAnnulusSection > > *",
     holder_use_count<zenv::SingleEdgeInspectResult<Arc2f, zenv::CircularAnnulusSection>>},
    {"std::shared_ptr< zenv::DualEdgeInspectResult< lumenfold::geometry::Segment2f,lumenfold::geometry::RotateRect2f > > *",
     holder_use_count<zenv::DualEdgeInspectResult<Segment2f, RotateRect2f>>},
    {"std::shared_ptr< zenv::DualEdgeInspectResult< lumenfold::geometry::Arc2f,zenv::CircularAnnulusSection > > *",
     holder_use_count<zenv::DualEdgeInspectResult<Arc2f, zenv::CircularAnnulusSection>>},
};

// Only the holder types of the proxies' own classes are tried: none of them
// converts into another, so no conversion makes a temporary holder.
PyObject *use_count(PyObject *, PyObject *obj) {
    for (const auto &h : g_holders) {
        void *p = nullptr;
        swig_type_info *ty = query(h.name);
        if (!ty) return nullptr;
        if (convert(obj, &p, ty)) return PyLong_FromLong(p ? h.count(p) : 0);
    }
    PyErr_SetString(PyExc_TypeError, "use_count takes a line or circle edge inspection result");
    return nullptr;
}

PyObject *flag_value(PyObject *, PyObject *obj) {
    void *p = nullptr;
    if (convert(obj, &p, type_query("zenv::AccessFlag *")) && p)
        return PyLong_FromLong(*static_cast<int *>(p));
    if (convert(obj, &p, type_query("zenv::_InputArray::KindFlag *")) && p)
        return PyLong_FromLong(*static_cast<int *>(p));
    if (convert(obj, &p, type_query("zenv::CaliperDirectionType *")) && p)
        return PyLong_FromLong(*static_cast<int *>(p));
    PyErr_SetString(PyExc_TypeError, "flag_value takes a flag pointer object");
    return nullptr;
}

PyObject *ostream(PyObject *, PyObject *) {
    swig_type_info *ty = query("std::ostream *");
    if (!ty) return nullptr;
    g_streams.emplace_back();
    return new_object(static_cast<std::ostream *>(&g_streams.back()), ty);
}

PyObject *ostream_text(PyObject *, PyObject *obj) {
    void *p = pointer_of(obj, "std::ostream *", "ostream_text");
    if (!p) return nullptr;
    for (auto &s : g_streams)
        if (static_cast<std::ostream *>(&s) == p) {
            const std::string text = s.str();
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
    PyErr_SetString(PyExc_ValueError, "not a stream of this module");
    return nullptr;
}

// The bytes of a bytes object, kept until the process ends.
std::string *kept_bytes(PyObject *data) {
    char *bytes = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(data, &bytes, &n) != 0) return nullptr;
    g_strings.emplace_back(bytes, static_cast<std::size_t>(n));
    return &g_strings.back();
}

PyObject *string_pointer(PyObject *, PyObject *data) {
    swig_type_info *ty = query("std::string *");
    std::string *s = ty ? kept_bytes(data) : nullptr;
    return s ? new_object(s, ty) : nullptr;
}

PyObject *char_pointer(PyObject *, PyObject *data) {
    swig_type_info *ty = query("char *");
    std::string *s = ty ? kept_bytes(data) : nullptr;
    return s ? new_object(&(*s)[0], ty) : nullptr;
}

PyObject *char_vector(PyObject *, PyObject *data) {
    swig_type_info *ty = query("std::vector< char,std::allocator< char > > *");
    std::string *s = ty ? kept_bytes(data) : nullptr;
    if (!s) return nullptr;
    g_char_vectors.emplace_back(s->begin(), s->end());
    return new_object(&g_char_vectors.back(), ty);
}

PyObject *outside_mat(PyObject *, PyObject *args) {
    int rows = 0, cols = 0;
    if (!PyArg_ParseTuple(args, "ii", &rows, &cols)) return nullptr;
    if (rows < 1 || cols < 1) {
        PyErr_SetString(PyExc_ValueError, "outside_mat needs at least one element");
        return nullptr;
    }
    swig_type_info *ty = query("zenv::Mat *");
    if (!ty) return nullptr;
    g_outside_bytes.emplace_back(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 7);
    g_outside_mats.emplace_back(rows, cols, ZN_8UC1, g_outside_bytes.back().data());
    return new_object(&g_outside_mats.back(), ty);
}

PyObject *mat_array(PyObject *, PyObject *mats) {
    swig_type_info *arr = query("zenv::Mat **");
    if (!arr) return nullptr;
    PyObject *seq = PySequence_Fast(mats, "mat_array takes a sequence");
    if (!seq) return nullptr;
    std::vector<void *> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        void *p = pointer_of(PySequence_Fast_GET_ITEM(seq, k), "zenv::Mat *", "mat_array");
        if (!p) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.push_back(p);
    }
    Py_DECREF(seq);
    v.push_back(nullptr);
    g_mat_arrays.push_back(std::move(v));
    return new_object(g_mat_arrays.back().data(), arr);
}

swig_type_info *bool_vector_type() {
    swig_type_info *ty = type_query("std::vector< bool,std::allocator< bool > > *");
    if (!ty) PyErr_SetString(PyExc_ImportError, "import _pyzenv first: its type table has no std::vector<bool>");
    return ty;
}

PyObject *bool_vector(PyObject *, PyObject *values) {
    swig_type_info *ty = bool_vector_type();
    if (!ty) return nullptr;
    PyObject *seq = PySequence_Fast(values, "bool_vector takes a sequence");
    if (!seq) return nullptr;
    std::vector<bool> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        const int b = PyObject_IsTrue(PySequence_Fast_GET_ITEM(seq, k));
        if (b < 0) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.push_back(b != 0);
    }
    Py_DECREF(seq);
    g_bool_vectors.push_back(std::move(v));
    return new_object(&g_bool_vectors.back(), ty);
}

// The values of the vector behind a pointer object of type ty, as a list of
// what item(value) makes; TypeError naming `what` for anything else.
template <class T, class Item>
PyObject *vector_values(PyObject *obj, swig_type_info *ty, const char *what, Item item) {
    if (!ty) return nullptr;
    void *p = nullptr;
    if (!convert(obj, &p, ty) || !p) {
        PyErr_Format(PyExc_TypeError, "%s takes a std::vector<%s> pointer object", what,
                     std::is_same<T, bool>::value ? "bool" : "int");
        return nullptr;
    }
    const std::vector<T> &v = *static_cast<std::vector<T> *>(p);
    PyObject *out = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!out) return nullptr;
    for (size_t k = 0; k < v.size(); ++k) PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k), item(v[k]));
    return out;
}

PyObject *bool_vector_values(PyObject *, PyObject *obj) {
    return vector_values<bool>(obj, bool_vector_type(), "bool_vector_values", [](bool b) { return PyBool_FromLong(b); });
}

PyObject *int_vector(PyObject *, PyObject *values) {
    swig_type_info *ty = type_query("std::vector< int,std::allocator< int > > *");
    if (!ty) {
        PyErr_SetString(PyExc_ImportError, "import _pyzenv first: its type table has no std::vector<int>");
        return nullptr;
    }
    PyObject *seq = PySequence_Fast(values, "int_vector takes a sequence");
    if (!seq) return nullptr;
    std::vector<int> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        const long x = PyLong_AsLong(PySequence_Fast_GET_ITEM(seq, k));
        if (x == -1 && PyErr_Occurred()) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.push_back(static_cast<int>(x));
    }
    Py_DECREF(seq);
    g_int_vectors.push_back(std::move(v));
    return new_object(&g_int_vectors.back(), ty);
}

PyObject *int_vector_values(PyObject *, PyObject *obj) {
    return vector_values<int>(obj, query("std::vector< int,std::allocator< int > > *"), "int_vector_values",
                              [](int x) { return PyLong_FromLong(x); });
}

const char kULongLongVector[] = "std::vector< unsigned long long,std::allocator< unsigned long long > > *";

PyObject *ulonglong_vector(PyObject *, PyObject *values) {
    swig_type_info *ty = type_query(kULongLongVector);
    if (!ty) {
        PyErr_SetString(PyExc_ImportError, "import _pyzenv first: its type table has no std::vector<unsigned long long>");
        return nullptr;
    }
    PyObject *seq = PySequence_Fast(values, "ulonglong_vector takes a sequence");
    if (!seq) return nullptr;
    std::vector<unsigned long long> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        const unsigned long long x = PyLong_AsUnsignedLongLong(PySequence_Fast_GET_ITEM(seq, k));
        if (x == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.push_back(x);
    }
    Py_DECREF(seq);
    g_ulonglong_vectors.push_back(std::move(v));
    return new_object(&g_ulonglong_vectors.back(), ty);
}

PyObject *ulonglong_vector_values(PyObject *, PyObject *obj) {
    return vector_values<unsigned long long>(obj, query(kULongLongVector), "ulonglong_vector_values",
                                             [](unsigned long long x) { return PyLong_FromUnsignedLongLong(x); });
}

PyObject *loop_body(PyObject *, PyObject *args) {
    int start = 0, end = 0;
    PyObject *fail = Py_None;
    if (!PyArg_ParseTuple(args, "ii|O", &start, &end, &fail)) return nullptr;
    const bool fails = fail != Py_None;
    const int fail_at = fails ? static_cast<int>(PyLong_AsLong(fail)) : 0;
    if (PyErr_Occurred()) return nullptr;
    swig_type_info *ty = query("zenv::ParallelLoopBody *");
    if (!ty) return nullptr;
    g_hits.emplace_back(start, end);
    g_bodies.emplace_back(&g_hits.back(), fails, fail_at);
    g_hits_of.emplace_back(&g_bodies.back(), &g_hits.back());
    return new_object(static_cast<zenv::ParallelLoopBody *>(&g_bodies.back()), ty);
}

PyObject *loop_body_lambda(PyObject *, PyObject *args) {
    int start = 0, end = 0;
    if (!PyArg_ParseTuple(args, "ii", &start, &end)) return nullptr;
    // The class has no proxy and no readable name: found by its mangled name.
    swig_type_info *ty = query("_p_zenv__ParallelLoopBodyLambdaWrapper");
    if (!ty) return nullptr;
    g_hits.emplace_back(start, end);
    Hits *h = &g_hits.back();
    g_lambdas.emplace_back([h](const zenv::Range &r) { h->visit(r); });
    g_hits_of.emplace_back(&g_lambdas.back(), h);
    return new_object(&g_lambdas.back(), ty);
}

PyObject *loop_body_hits(PyObject *, PyObject *obj) {
    void *p = nullptr;
    swig_type_info *base = query("zenv::ParallelLoopBody *");
    if (!base) return nullptr;
    if (!convert(obj, &p, base) || !p) {
        PyErr_SetString(PyExc_TypeError, "loop_body_hits takes a loop body of this module");
        return nullptr;
    }
    for (auto &e : g_hits_of) {
        const zenv::ParallelLoopBody *b = static_cast<const zenv::ParallelLoopBody *>(e.first);
        if (b != p) continue;
        PyObject *counts = PyList_New(e.second->size);
        if (!counts) return nullptr;
        for (int k = 0; k < e.second->size; ++k) PyList_SET_ITEM(counts, k, PyLong_FromLong(e.second->counts[k]));
        return Py_BuildValue("(Ni)", counts, e.second->calls.load());
    }
    PyErr_SetString(PyExc_ValueError, "not a loop body of this module");
    return nullptr;
}

// A vector of numbers of type T behind a new pointer object of type `name`.
template <class T>
PyObject *number_vector(PyObject *values, const char *name, std::deque<std::vector<T>> &store) {
    swig_type_info *ty = query(name);
    if (!ty) return nullptr;
    PyObject *seq = PySequence_Fast(values, "a number vector takes a sequence");
    if (!seq) return nullptr;
    std::vector<T> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq, k);
        const double x = PyFloat_AsDouble(item);
        if (x == -1.0 && PyErr_Occurred()) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.push_back(static_cast<T>(x));
    }
    Py_DECREF(seq);
    store.push_back(std::move(v));
    return new_object(&store.back(), ty);
}

const char *const kShortVector = "std::vector< short,std::allocator< short > > *";
const char *const kUcharVector = "std::vector< uchar,std::allocator< uchar > > *";
const char *const kDoubleVector = "std::vector< double,std::allocator< double > > *";

PyObject *short_vector(PyObject *, PyObject *values) { return number_vector(values, kShortVector, g_short_vectors); }
PyObject *uchar_vector(PyObject *, PyObject *values) { return number_vector(values, kUcharVector, g_uchar_vectors); }
PyObject *double_vector(PyObject *, PyObject *values) { return number_vector(values, kDoubleVector, g_double_vectors); }

template <class T>
PyObject *list_of(const std::vector<T> &v) {
    PyObject *out = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!out) return nullptr;
    for (size_t k = 0; k < v.size(); ++k)
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k),
                        std::is_floating_point<T>::value ? PyFloat_FromDouble(double(v[k])) : PyLong_FromLong(long(v[k])));
    return out;
}

// The pointer behind obj when it is an object of the named type, else null
// (no error set).
void *pointer_if(PyObject *obj, const char *name) {
    swig_type_info *ty = type_query(name);
    void *p = nullptr;
    if (ty && convert(obj, &p, ty) && p) return p;
    PyErr_Clear();
    return nullptr;
}

PyObject *number_vector_values(PyObject *, PyObject *obj) {
    if (void *p = pointer_if(obj, kShortVector)) return list_of(*static_cast<std::vector<short> *>(p));
    if (void *p = pointer_if(obj, kUcharVector)) return list_of(*static_cast<std::vector<unsigned char> *>(p));
    if (void *p = pointer_if(obj, kDoubleVector)) return list_of(*static_cast<std::vector<double> *>(p));
    PyErr_SetString(PyExc_TypeError, "number_vector_values takes a short, uchar or double vector pointer object");
    return nullptr;
}

PyObject *points_of(const std::vector<lumenfold::geometry::Point2i> &ring) {
    PyObject *out = PyList_New(static_cast<Py_ssize_t>(ring.size()));
    if (!out) return nullptr;
    for (size_t k = 0; k < ring.size(); ++k)
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k), Py_BuildValue("(ii)", ring[k].x, ring[k].y));
    return out;
}

PyObject *shape_vector_values(PyObject *, PyObject *obj) {
    namespace geo = lumenfold::geometry;
    if (void *p = pointer_if(obj, "std::vector< lumenfold::geometry::Circle2f,std::allocator< lumenfold::geometry::Circle2f > > *")) {
        const auto &v = *static_cast<std::vector<geo::Circle2f> *>(p);
        PyObject *out = PyList_New(static_cast<Py_ssize_t>(v.size()));
        for (size_t k = 0; k < v.size(); ++k)
            PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k),
                            Py_BuildValue("(ddd)", double(v[k].center.x), double(v[k].center.y), double(v[k].radius)));
        return out;
    }
    if (void *p = pointer_if(obj, "std::vector< lumenfold::geometry::Ellipse2f,std::allocator< lumenfold::geometry::Ellipse2f > > *")) {
        const auto &v = *static_cast<std::vector<geo::Ellipse2f> *>(p);
        PyObject *out = PyList_New(static_cast<Py_ssize_t>(v.size()));
        for (size_t k = 0; k < v.size(); ++k)
            PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k),
                            Py_BuildValue("(ddddd)", double(v[k].center.x), double(v[k].center.y), double(v[k].axis.w),
                                          double(v[k].axis.h), double(v[k].radian.radian)));
        return out;
    }
    if (void *p = pointer_if(obj, "std::vector< lumenfold::geometry::MultiPolygon2i,std::allocator< lumenfold::geometry::MultiPolygon2i > > *")) {
        const auto &v = *static_cast<std::vector<geo::MultiPolygon2i> *>(p);
        PyObject *out = PyList_New(static_cast<Py_ssize_t>(v.size()));
        for (size_t k = 0; k < v.size(); ++k) {
            PyObject *polys = PyList_New(static_cast<Py_ssize_t>(v[k].size()));
            for (size_t j = 0; j < v[k].size(); ++j) {
                const geo::Polygon2i &poly = v[k][j];
                PyObject *inners = PyList_New(static_cast<Py_ssize_t>(poly.inners.size()));
                for (size_t i = 0; i < poly.inners.size(); ++i)
                    PyList_SET_ITEM(inners, static_cast<Py_ssize_t>(i), points_of(poly.inners[i]));
                PyList_SET_ITEM(polys, static_cast<Py_ssize_t>(j), Py_BuildValue("(NN)", points_of(poly.outer), inners));
            }
            PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k), polys);
        }
        return out;
    }
    PyErr_SetString(PyExc_TypeError, "shape_vector_values takes a Circle2f, Ellipse2f or MultiPolygon2i vector pointer object");
    return nullptr;
}

PyObject *select_feature(PyObject *, PyObject *args) {
    int feature = 0;
    double lo = 0, hi = 0;
    if (!PyArg_ParseTuple(args, "idd", &feature, &lo, &hi)) return nullptr;
    swig_type_info *ty = query("zenv::Region::SelectFeature *");
    if (!ty) return nullptr;
    g_features.emplace_back();
    g_features.back().feature = static_cast<zenv::Region::FeatureType>(feature);
    g_features.back().min = lo;
    g_features.back().max = hi;
    return new_object(&g_features.back(), ty);
}

PyObject *select_feature_values(PyObject *, PyObject *obj) {
    void *p = pointer_if(obj, "zenv::Region::SelectFeature *");
    if (!p) {
        PyErr_SetString(PyExc_TypeError, "select_feature_values takes a select-feature pointer object");
        return nullptr;
    }
    const auto &f = *static_cast<zenv::Region::SelectFeature *>(p);
    return Py_BuildValue("(iddK)", int(f.feature), f.min, f.max, static_cast<unsigned long long>(f.reserved));
}

PyObject *decoder_base(PyObject *, PyObject *obj) {
    void *p = pointer_if(obj, "zenv::Code2DDecoderBase *");
    if (!p) {
        PyErr_SetString(PyExc_TypeError, "decoder_base takes a DMCodeDecoder or QRCodeDecoder");
        return nullptr;
    }
    return new_object(p, type_query("zenv::Code2DDecoderBase *"));
}

const char *const kStringVector = "std::vector< std::string,std::allocator< std::string > > *";

PyObject *string_vector(PyObject *, PyObject *values) {
    swig_type_info *ty = query(kStringVector);
    if (!ty) return nullptr;
    PyObject *seq = PySequence_Fast(values, "string_vector takes a sequence");
    if (!seq) return nullptr;
    std::vector<std::string> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        Py_ssize_t n = 0;
        const char *t = PyUnicode_AsUTF8AndSize(PySequence_Fast_GET_ITEM(seq, k), &n);
        if (!t) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.emplace_back(t, static_cast<std::size_t>(n));
    }
    Py_DECREF(seq);
    g_string_vectors.push_back(std::move(v));
    return new_object(&g_string_vectors.back(), ty);
}

PyObject *string_vector_values(PyObject *, PyObject *obj) {
    void *p = pointer_of(obj, kStringVector, "string_vector_values");
    if (!p) return nullptr;
    const std::vector<std::string> &v = *static_cast<std::vector<std::string> *>(p);
    PyObject *out = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!out) return nullptr;
    for (std::size_t k = 0; k < v.size(); ++k)
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k),
                        PyUnicode_DecodeUTF8(v[k].data(), static_cast<Py_ssize_t>(v[k].size()), "surrogateescape"));
    return out;
}

// A viewer backend that records every call with all its arguments.
class Recorder : public zenv::ViewerBackend {
public:
    std::vector<PyObject *> calls;  // new references
    int key = -1;

    static PyObject *shape(const zenv::Mat &m) { return Py_BuildValue("(iii)", m.rows, m.cols, m.type()); }
    void add(PyObject *call) {
        if (call) calls.push_back(call);
        else PyErr_Clear();
    }
    static PyObject *flag(bool b) { return b ? Py_True : Py_False; }
    static PyObject *text(const std::string &s) {
        return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    }
    void set_win_mode(int mode) override { add(Py_BuildValue("(si)", "set_win_mode", mode)); }
    void show_single_image(const std::string &win, const zenv::Mat &image, std::size_t wait_ms, bool destroy,
                           int mode) override {
        add(Py_BuildValue("(sNNKOi)", "show_single_image", text(win), shape(image), static_cast<unsigned long long>(wait_ms), flag(destroy), mode));
    }
    void show_frames(const std::string &win, const std::vector<zenv::Mat> &frames, double fps, bool loop,
                     std::size_t first, std::size_t last, bool destroy, int mode) override {
        add(Py_BuildValue("(sNndOKKOi)", "show_frames", text(win), static_cast<Py_ssize_t>(frames.size()), fps, flag(loop),
                          static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                          flag(destroy), mode));
    }
    void destroy_all_windows() override { add(Py_BuildValue("(s)", "destroy_all_windows")); }
    void imshow(const std::string &win, const zenv::Mat &image, int mode) override {
        add(Py_BuildValue("(sNNi)", "imshow", text(win), shape(image), mode));
    }
    int wait_key(int delay) override {
        add(Py_BuildValue("(si)", "wait_key", delay));
        return key;
    }
};

Recorder g_recorder;

PyObject *viewer_record(PyObject *, PyObject *on) {
    const int b = PyObject_IsTrue(on);
    if (b < 0) return nullptr;
    zenv::set_viewer_backend(b ? &g_recorder : nullptr);
    Py_RETURN_NONE;
}

PyObject *viewer_calls(PyObject *, PyObject *) {
    PyObject *out = PyList_New(static_cast<Py_ssize_t>(g_recorder.calls.size()));
    if (!out) return nullptr;
    for (std::size_t k = 0; k < g_recorder.calls.size(); ++k)
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k), g_recorder.calls[k]);
    g_recorder.calls.clear();
    return out;
}

PyObject *viewer_key(PyObject *, PyObject *k) {
    const long v = PyLong_AsLong(k);
    if (v == -1 && PyErr_Occurred()) return nullptr;
    g_recorder.key = static_cast<int>(v);
    Py_RETURN_NONE;
}

PyMethodDef g_methods[] = {
    {"loop_body", loop_body, METH_VARARGS, "A C++ loop body counting the indices its parts cover."},
    {"loop_body_lambda", loop_body_lambda, METH_VARARGS, "A function-object loop body counting alike."},
    {"loop_body_hits", loop_body_hits, METH_O, "(per-index counts, parts) of a body of this module."},
    {"bool_vector", bool_vector, METH_O, "A std::vector<bool> pointer object over the truth values given."},
    {"bool_vector_values", bool_vector_values, METH_O, "The values of a std::vector<bool> pointer object."},
    {"int_vector", int_vector, METH_O, "A std::vector<int> pointer object over the ints given."},
    {"int_vector_values", int_vector_values, METH_O, "The values of a std::vector<int> pointer object."},
    {"ulonglong_vector", ulonglong_vector, METH_O, "A std::vector<unsigned long long> pointer object over the ints."},
    {"ulonglong_vector_values", ulonglong_vector_values, METH_O,
     "The values of a std::vector<unsigned long long> pointer object."},
    {"flag_pointer", flag_pointer, METH_VARARGS, "A flag enumeration pointer object over a new int."},
    {"flag_value", flag_value, METH_O, "The int behind a flag enumeration pointer object."},
    {"bool_pointer", bool_pointer, METH_O, "A bool pointer object over a new bool."},
    {"bool_value", bool_value, METH_O, "The bool behind a bool pointer object."},
    {"use_count", use_count, METH_O, "The use count of an edge inspection result's holder."},
    {"ostream", ostream, METH_NOARGS, "A std::ostream pointer object over a new string stream."},
    {"ostream_text", ostream_text, METH_O, "The text written to a stream of ostream()."},
    {"mat_array", mat_array, METH_O, "A zenv::Mat ** pointer object over the matrices given, null-ended."},
    {"string_pointer", string_pointer, METH_O, "A std::string pointer object over the bytes given."},
    {"char_pointer", char_pointer, METH_O, "A char pointer object over the bytes given and a NUL."},
    {"char_vector", char_vector, METH_O, "A std::vector<char> pointer object over the bytes given."},
    {"outside_mat", outside_mat, METH_VARARGS, "A Mat over bytes its storage record neither owns nor keeps."},
    {"short_vector", short_vector, METH_O, "A std::vector<short> pointer object over the numbers given."},
    {"uchar_vector", uchar_vector, METH_O, "A std::vector<uchar> pointer object over the numbers given."},
    {"double_vector", double_vector, METH_O, "A std::vector<double> pointer object over the numbers given."},
    {"number_vector_values", number_vector_values, METH_O, "The values of a short, uchar or double vector."},
    {"shape_vector_values", shape_vector_values, METH_O, "The values of a circle, ellipse or polygon-set vector."},
    {"select_feature", select_feature, METH_VARARGS, "A Region::SelectFeature pointer object over a new record."},
    {"select_feature_values", select_feature_values, METH_O, "(feature, min, max, last) of a select-feature record."},
    {"decoder_base", decoder_base, METH_O, "A Code2DDecoderBase pointer object over a decoder's base part."},
    {"string_vector", string_vector, METH_O, "A std::vector<std::string> pointer object over the strs given."},
    {"string_vector_values", string_vector_values, METH_O, "The strings of a std::vector<std::string> object."},
    {"viewer_record", viewer_record, METH_O, "Installs (True) or removes a recording image viewer backend."},
    {"viewer_calls", viewer_calls, METH_NOARGS, "The image viewer calls recorded since the last call."},
    {"viewer_key", viewer_key, METH_O, "The value the recording viewer backend's wait_key returns."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "_zntest", "Test-only objects for _pyzenv's entries.", -1, g_methods,
                        nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__zntest() {
    PyObject *module = PyImport_ImportModule("_pyzenv");
    if (!module) return nullptr;
    Py_DECREF(module);
    g_rt = static_cast<const zn::rt::Api *>(PyCapsule_Import(zn::rt::kApiCapsule, 0));
    if (!g_rt) return nullptr;
    return PyModule_Create(&g_module);
}
