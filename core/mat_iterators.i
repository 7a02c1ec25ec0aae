/* The matrix iterators MatConstIterator and NAryMatIterator. An iterator
   keeps the proxies it was made over (its matrix, the iterator it copies)
   alive, and so do its copies, moved copies and in-place results; its
   matrix and element pointers are views anchored to it, the element
   pointers with their extent and a pin of the storage. */
%{
#include "zenv/core/mat.h"

namespace zn {
namespace mat {

// A planes argument is one header: refuses arrays lists that need more.
inline bool planes_fit(zenv::Mat *const *arrays, zenv::Mat *planes, PyObject *narrays_obj) {
  if (!arrays || !planes) return true;
  int n = -1;
  if (narrays_obj && !SWIG_IsOK(SWIG_AsVal_int(narrays_obj, &n))) return true;
  if (n < 0) {
    n = 0;
    while (arrays[n] && n < 2) ++n;
  }
  return n <= 1;
}

// An iterator over an element view whose element moved walks the copy.
inline void rebase_iterator(void *p, const void *lo, std::size_t size, void *base) {
  zenv::MatConstIterator *it = static_cast<zenv::MatConstIterator *>(p);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(it->m), from = reinterpret_cast<std::uintptr_t>(lo);
  if (it->m && at >= from && at - from < size)
    it->m = base ? reinterpret_cast<const zenv::Mat *>(static_cast<char *>(base) + (at - from)) : nullptr;
}

}  // namespace mat
}  // namespace zn
%}

%init %{
  zn::rt::register_rebase(SWIGTYPE_p_zenv__MatConstIterator, zn::mat::rebase_iterator);
%}

%rename(__ref__) zenv::MatConstIterator::operator*;
%pythonmaybecall zenv::MatConstIterator::operator*;
%ignore zenv::MatConstIterator::operator=;
%ignore zenv::MatConstIterator::operator[];
%ignore zenv::MatConstIterator::operator++;
%ignore zenv::MatConstIterator::operator--;

/* New iterators keep the matrix or the iterator they are made from. */
%typemap(argout, noblock=1) zenv::Mat const *_m, zenv::MatConstIterator const &it {
  if (resultobj && $input != Py_None) zn::rt::retain(resultobj, $input);
}

/* The matrix setter: the iterator takes the matrix over from its proxy and
   keeps that proxy. */
%typemap(in, noblock=1) zenv::Mat const *m (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_DISOWN);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  if (arg1 && $input != Py_None) zn::rt::retain(swig_obj[0], $input);
}

/* The pointer setters take the pointer object over: it owns nothing after. */
%define ZN_DISOWNING_POINTER(NAME)
%typemap(in, noblock=1) uchar const *NAME (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_DISOWN);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}
%enddef
ZN_DISOWNING_POINTER(ptr)
ZN_DISOWNING_POINTER(slice_start)
ZN_DISOWNING_POINTER(slice_end)

/* Element pointers (the members and the element the iterator stands on):
   views of the iterator into its matrix's storage, reaching to its end. */
%typemap(ret, noblock=1) uchar const * {
  zn::rt::keep_alive($result, zn_self_input1);
  if (arg1) zn::mat::pin_pointer($result, arg1->m, result);
}

/* Index arrays hold one int per dimension of the matrix. */
%typemap(check, noblock=1) int *idx {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'int *'");
  }
  {
    std::size_t zn_reach = 0;
    if (arg1 && arg1->m && arg1->m->dims > 0 && zn::mat::known_extent(swig_obj[$argnum - 1], &zn_reach) &&
        zn_reach < static_cast<std::size_t>(arg1->m->dims) * sizeof(int)) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'int *' holds fewer ints than the dimensions");
    }
  }
}
%typemap(check, noblock=1) int const *_idx {
  {
    std::size_t zn_reach = 0;
    if ($1 && arg1 && arg1->m && arg1->m->dims > 0 && zn::mat::known_extent(swig_obj[$argnum - 1], &zn_reach) &&
        zn_reach < static_cast<std::size_t>(arg1->m->dims) * sizeof(int)) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'int const *' holds fewer ints than the dimensions");
    }
  }
}

/* NAryMatIterator: a planes argument holds one header. */
%typemap(check, noblock=1) zenv::Mat *_planes {
  if (!zn::mat::planes_fit(arg1, $1, nobjs > 2 ? swig_obj[2] : 0)) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'zenv::Mat *' holds one header, fewer than the arrays need");
  }
}
%typemap(check, noblock=1) zenv::Mat *_plane_headers {
  if (!zn::mat::planes_fit(arg2, $1, nobjs > 4 ? swig_obj[4] : 0)) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'zenv::Mat *' holds one header, fewer than the arrays need");
  }
}
/* An n-ary iterator keeps the planes header it was given (it writes the
   current plane there): deleting that header's proxy frees it only with the
   iterator. */
%typemap(argout, noblock=1) zenv::Mat *_planes {
  if (resultobj && $input != Py_None) zn::rt::retain(resultobj, $input);
}
%typemap(argout, noblock=1) zenv::Mat *_plane_headers {
  if (arg1 && $input != Py_None) zn::rt::retain(swig_obj[0], $input);
}

/* The planes setter takes the header over from its proxy and keeps that
   proxy (a borrowed one, a member of another object, keeps its owner). */
%typemap(in, noblock=1) zenv::Mat *planes (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_DISOWN);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  if (arg1 && $input != Py_None) zn::rt::retain(swig_obj[0], $input);
}

/* SWIG's local type of the arrays list drops the const of its elements. */
%typemap(memberin, noblock=1) zenv::Mat const **arrays {
  if (arg1) $1 = const_cast<zenv::Mat const **>($input);
}

%include "zenv/core/mat_iterators.h"

%clear zenv::Mat const *_m, zenv::Mat const *m, zenv::Mat const **arrays;
%clear uchar const *ptr, uchar const *slice_start, uchar const *slice_end;
%typemap(ret) uchar const *;
%clear int *idx, int const *_idx, zenv::Mat *planes, zenv::Mat *_planes, zenv::Mat *_plane_headers;
