/* The array adapters _InputArray, _OutputArray and _InputOutputArray: the
   classes, their casts (an output or input-output adapter stands in for an
   input one, an input-output adapter for an output one), their constants,
   constructors and members. */
%{
#include <vector>

#include "zenv/core/array.h"
#include "zenv/core/mat.h"
#include "zenv/core/mat_expr.h"

namespace zn {
namespace arr {

// Whether obj is what the kind in the flag word refers to (None always is).
inline bool target_fits(int flags, PyObject *obj) {
  if (obj == Py_None) return true;
  swig_type_info *ty = nullptr;
  switch (flags & zenv::_InputArray::kKindMask) {
  case zenv::_InputArray::kMat: ty = SWIGTYPE_p_zenv__Mat; break;
  case zenv::_InputArray::kStdVectorMat: ty = SWIGTYPE_p_std__vectorT_zenv__Mat_std__allocatorT_zenv__Mat_t_t; break;
  case zenv::_InputArray::kExpr: ty = SWIGTYPE_p_zenv__MatExpr; break;
  case zenv::_InputArray::kStdBoolVector: ty = SWIGTYPE_p_std__vectorT_bool_std__allocatorT_bool_t_t; break;
  default: return false;
  }
  void *p = nullptr;
  return SWIG_IsOK(SWIG_ConvertPtr(obj, &p, ty, 0));
}

// An input adapter over a double that it holds itself.
struct InputOfValue final : zenv::_InputArray {
  explicit InputOfValue(double v) : zenv::_InputArray(value), value(v) {}
  double value;
};

inline zenv::_InputArray *new_input_of_value(double v) { return new InputOfValue(v); }

// A header over the double form's own value keeps the adapter alive through
// its storage record, and so do its copies (list elements included): the
// record holds a view of the adapter, and an explicit delete of the adapter
// leaves the freeing to the last such header.
inline void hold_value_adapter(PyObject *adapter, const zenv::_InputArray *a, const zenv::Mat &m) {
  const InputOfValue *v = dynamic_cast<const InputOfValue *>(a);
  zenv::MatData *u = m.u;
  if (!v || !u || u->owner || u->data != reinterpret_cast<const uchar *>(&v->value)) return;
  PyObject *view = SWIG_NewPointerObj(const_cast<double *>(&v->value), SWIGTYPE_p_void, 0);
  if (!view) {
    PyErr_Clear();  // the header then keeps nothing alive, and the header check refuses it
    return;
  }
  zn::rt::keep_alive(view, adapter);
  u->owner = zn::rt::owner_handle(view);
  Py_DECREF(view);
}

// Bytes of the object an adapter refers to that raw reads and writes may
// reach: the values of a small matrix; none of a header, a list, an
// expression or a bool vector, whose bytes hold an object with invariants of
// its own (a raw write there would break it).
inline std::size_t referent_bytes(const zenv::_InputArray &a) {
  switch (a.kind()) {
  case zenv::_InputArray::kMatx: {
    const zenv::Size s = a.get_size();
    if (s.width <= 0 || s.height <= 0) return 0;
    return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) *
           static_cast<std::size_t>(ZN_ELEM_SIZE(a.get_flags() & ZN_MAT_TYPE_MASK));
  }
  default: return 0;
  }
}

// False, with ValueError set, when obj is known to reach fewer than `count`
// ints (`what`: "read" or "written").
inline bool int_room_ok(PyObject *obj, long long count, const char *entry, int argnum, const char *type,
                        const char *what) {
  std::size_t bytes = 0;
  if (count <= 0 || !zn::rt::get_extent(obj, &bytes) || bytes >= static_cast<std::size_t>(count) * sizeof(int))
    return true;
  PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s': the pointer reaches %zu elements, %lld are %s",
               entry, argnum, type, bytes / sizeof(int), count, what);
  return false;
}

// The same for the extents sizend writes: dims(i) of them. Leaves the errors
// of the adapter itself (None, a bad index) to the call.
inline bool sizend_room_ok(PyObject *obj, const zenv::_InputArray *a, int i, const char *entry, int argnum,
                           const char *type) {
  if (!a) return true;
  int d = 0;
  try {
    d = a->dims(i);
  } catch (...) {
    return true;
  }
  return int_room_ok(obj, d, entry, argnum, type, "written");
}

// get_mat_ref of a list's element: the view is lent like any element of the
// list, so that it never outlives the element's storage.
inline void *clone_mat(const void *elem) { return new zenv::Mat(*static_cast<const zenv::Mat *>(elem)); }

inline void lend_if_listed(PyObject *view, const zenv::_InputArray &a, const zenv::Mat *m) {
  if (a.kind() != zenv::_InputArray::kStdVectorMat || !a.get_obj()) return;
  const std::vector<zenv::Mat> &v = *static_cast<const std::vector<zenv::Mat> *>(a.get_obj());
  if (m >= v.data() && m < v.data() + v.size()) zn::rt::lend_element(&v, view, m, sizeof(zenv::Mat), clone_mat, sizeof(v));
}

// An adapter over an element view whose element moved (the view became a
// copy of it) refers to the copy (zn::rt::register_rebase).
struct AdapterAccess : zenv::_InputArray {
  static void *&target(zenv::_InputArray &a) { return a.*(&AdapterAccess::obj); }
};
inline void rebase_adapter(void *p, const void *lo, std::size_t size, void *base) {
  void *&obj = AdapterAccess::target(*static_cast<zenv::_InputArray *>(p));
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(obj), from = reinterpret_cast<std::uintptr_t>(lo);
  if (obj && at >= from && at - from < size) obj = base ? static_cast<char *>(base) + (at - from) : nullptr;
}

// The library reports each change of a list's storage before it makes it.
inline void list_moves(std::vector<zenv::Mat> *v) {
  if (zn::rt::has_lent(v)) zn::rt::storage_moves(v);
}

}  // namespace arr
}  // namespace zn
%}

%init %{
  zenv::detail::set_list_write_hook(zn::arr::list_moves);
  zn::rt::register_rebase(SWIGTYPE_p_zenv___InputArray, zn::arr::rebase_adapter);
  zn::rt::register_rebase(SWIGTYPE_p_zenv___OutputArray, zn::arr::rebase_adapter);
  zn::rt::register_rebase(SWIGTYPE_p_zenv___InputOutputArray, zn::arr::rebase_adapter);
%}

/* The constructors over constant matrices and lists come after the mutable
   forms, which pass the same type tests: the dispatchers never choose them,
   but they belong to the overload sets and their prototype lists. */
%warnfilter(509) zenv::_OutputArray::_OutputArray;
%warnfilter(509) zenv::_InputOutputArray::_InputOutputArray;

/* A new adapter keeps the object it refers to alive (the matrix, the list,
   the expression, or the object given with a flag word). The constructors'
   source parameters remember their argument; forms without one see the
   stand-ins below. */
%{
static PyObject *const zn_adapter_source1 = nullptr;
static PyObject *const zn_adapter_source2 = nullptr;
%}
%typemap(check, noblock=1) zenv::Mat const &m (PyObject *zn_adapter_source = 0),
                           zenv::Mat &m (PyObject *zn_adapter_source = 0),
                           std::vector< zenv::Mat > const &vec (PyObject *zn_adapter_source = 0),
                           std::vector< zenv::Mat > &vec (PyObject *zn_adapter_source = 0),
                           std::vector< bool > const &vec (PyObject *zn_adapter_source = 0),
                           zenv::MatExpr const &expr (PyObject *zn_adapter_source = 0) {
  zn_adapter_source = swig_obj[$argnum - 1];
  (void)zn_adapter_source;  /* read by the constructors' result only */
}
%typemap(ret, noblock=1) zenv::_InputArray *, zenv::_OutputArray *, zenv::_InputOutputArray * {
  zn::rt::hold($result, zn_adapter_source1);
  zn::rt::hold($result, zn_adapter_source2);
}

/* (int, void *): the object must be what the kind in the flag word names: a
   Mat for kMat, a ZnMatVec for kStdVectorMat, a MatExpr for kExpr, a
   std::vector<bool> for kStdBoolVector; None for any kind, nothing else for
   the others. */
%typemap(check, noblock=1) void *_obj (PyObject *zn_adapter_source = 0) {
  if (!zn::arr::target_fits(arg1, swig_obj[1])) {
    %argument_fail(SWIG_TypeError, "void *", $symname, $argnum);
  }
  zn_adapter_source = swig_obj[1];
}

/* The double form keeps the value in the adapter's own allocation. */
%feature("action") zenv::_InputArray::_InputArray(const double &) {
  result = zn::arr::new_input_of_value(*arg1);
}

/* get_obj: a view of the referent that reaches as far as the referent. */
%typemap(ret, noblock=1) void *get_obj {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::rt::set_extent($result, zn::arr::referent_bytes(*arg1));
}

/* Matrices over the double form's own value (get_mat, get_mat_ and the list
   get_mat_vector fills) keep the adapter alive. */
%typemap(ret, noblock=1) zenv::Mat get_mat, zenv::Mat get_mat_ {
  zn::arr::hold_value_adapter(zn_self_input1, arg1, result);
}
%typemap(argout, noblock=1) std::vector< zenv::Mat > &mv {
  for (const zenv::Mat &zn_m : *arg2) zn::arr::hold_value_adapter(zn_self_input1, arg1, zn_m);
}

/* get_mat_ref: a view anchored to its adapter; inside a list it is lent
   like the list's element proxies. */
%typemap(ret, noblock=1) zenv::Mat &get_mat_ref {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::arr::lend_if_listed($result, *arg1, result);
}

/* Extent arrays: an int pointer object shorter than what is read or written
   is refused. sizend writes dims(i) ints; create reads `dims` of them. */
%typemap(check, noblock=1) int i_sizes {
  if (!zn::arr::sizend_room_ok(swig_obj[1], arg1, $1, "$symname", 2, "int *")) SWIG_fail;
}
%typemap(check, noblock=1) int *sizes_out (int zn_index_given = 0) {
  if (!zn_index_given && !zn::arr::sizend_room_ok(swig_obj[1], arg1, -1, "$symname", $argnum, "$type")) SWIG_fail;
}
%typemap(in, noblock=1) int i_sizes (int val, int ecode = 0) {
  ecode = SWIG_AsVal_int($input, &val);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$type", $symname, $argnum);
  }
  $1 = val;
  zn_index_given2 = 1;
}
%typemap(check, noblock=1) int const *sizes_in {
  if (!zn::arr::int_room_ok(swig_obj[2], arg2, "$symname", $argnum, "$type", "read")) SWIG_fail;
}

%include "zenv/core/array.h"

%clear void *get_obj, void *_obj, zenv::Mat &get_mat_ref;
%clear zenv::Mat get_mat, zenv::Mat get_mat_, std::vector< zenv::Mat > &mv;
%clear zenv::Mat const &m, zenv::Mat &m, std::vector< zenv::Mat > const &vec, std::vector< zenv::Mat > &vec,
    std::vector< bool > const &vec, zenv::MatExpr const &expr;
%clear zenv::_InputArray *, zenv::_OutputArray *, zenv::_InputOutputArray *;
%clear int *sizes_out;
%clear int const *sizes_in;
%clear int i_sizes;
