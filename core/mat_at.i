/* Typed element access: Mat_at_vec1c ... Mat_at_vec4d, the instances of the
   member template zenv::Mat::at for the 28 small vectors, all made from one
   table of the types (ZN_MAT_AT_TYPES, in the order of the method table).

   core/mat.i includes this file before the class and expands
   ZN_MAT_AT_INSTANCES after it: members that an %extend adds to a class take
   the typemaps in force where the class stands, so the typemaps below come
   first and are cleared once the class has been read. */

%{
#include <cstdint>

namespace zn {
namespace mat {

// True when the element [p, p + size) lies inside the header's elements
// (datastart to dataend) and inside the storage record the header holds.
inline bool element_inside(const zenv::Mat *m, const void *p, std::size_t size) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(m->datastart);
  const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(m->dataend);
  if (at < lo || at > hi || hi - at < size) return false;
  if (const zenv::MatData *u = m->u) {
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(u->data);
    if (!u->data || at < begin || at - begin > u->size || u->size - (at - begin) < size) return false;
  }
  return true;
}

// True when at(indices) for an element of `elem` bytes gets as far as reading
// the index array: the element-size checks and ptr's first check pass.
inline bool reads_indices(const zenv::Mat *m, std::size_t elem) {
  return m->dims >= 1 && m->step.p[m->dims - 1] == elem && m->data;
}

}  // namespace mat
}  // namespace zn
%}

/* The element types: the entry's suffix and the typedef its prototypes
   spell. */
%define ZN_MAT_AT_TYPES(ROW)
ROW(vec1c, Vec1c) ROW(vec2c, Vec2c) ROW(vec3c, Vec3c) ROW(vec4c, Vec4c)
ROW(vec1b, Vec1b) ROW(vec2b, Vec2b) ROW(vec3b, Vec3b) ROW(vec4b, Vec4b)
ROW(vec1s, Vec1s) ROW(vec2s, Vec2s) ROW(vec3s, Vec3s) ROW(vec4s, Vec4s)
ROW(vec1w, Vec1w) ROW(vec2w, Vec2w) ROW(vec3w, Vec3w) ROW(vec4w, Vec4w)
ROW(vec1i, Vec1i) ROW(vec2i, Vec2i) ROW(vec3i, Vec3i) ROW(vec4i, Vec4i)
ROW(vec1f, Vec1f) ROW(vec2f, Vec2f) ROW(vec3f, Vec3f) ROW(vec4f, Vec4f)
ROW(vec1d, Vec1d) ROW(vec2d, Vec2d) ROW(vec3d, Vec3d) ROW(vec4d, Vec4d)
%enddef

/* The result: a new borrowed proxy over the element. An element that would
   reach outside the header's elements or its storage record (a vector of
   more channels than the matrix has, at the end of the last row; fields
   written by hand) is refused with IndexError. The proxy keeps its header
   alive (a deleted header is freed with its last view) and pins the storage
   record, so that a release, a create with another shape, growth or an
   assignment leaves it on the old bytes. */
%define ZN_MAT_AT_RESULT(S, V)
%typemap(out, noblock=1) zenv::V &, zenv::V const & {
  if (!zn::mat::element_inside(arg1, result, sizeof(*result))) {
    SWIG_exception_fail(SWIG_IndexError, "in method '$symname', the element reaches outside the matrix's elements");
  }
  $result = SWIG_NewPointerObj(SWIG_as_voidptr(result), $descriptor(zenv::V *), 0);
}
%typemap(ret, noblock=1) zenv::V &, zenv::V const & {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::mat::pin_pointer($result, arg1, result);
}
%enddef
%define ZN_MAT_AT_RESULT_CLEAR(S, V)
%clear zenv::V &, zenv::V const &;
%enddef
ZN_MAT_AT_TYPES(ZN_MAT_AT_RESULT)

/* The index array is read (one int per dimension) only when the checks
   before it pass; there None, and a pointer object whose known extent holds
   fewer ints than the dimensions, are refused. A None matrix, and one whose
   fields do not fit its storage, are left to the self tests, which refuse
   them first. */
%typemap(check, noblock=1) const int *indices {
  if (arg1 && zn::layout::fits(arg1) && zn::mat::reads_indices(arg1, sizeof(*result))) {
    if (!$1) {
      SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'int const *'");
    }
    std::size_t zn_reach = 0;
    if (zn::mat::known_extent(swig_obj[$argnum - 1], &zn_reach) &&
        zn_reach < static_cast<std::size_t>(arg1->dims) * sizeof(int)) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'int const *' holds fewer indices than the dimensions");
    }
  }
}

%define ZN_MAT_AT_INSTANCE(S, V)
%template(at_ ## S) at< zenv::V >;
%enddef

/* After the class: the instances, then the typemaps above go. */
%define ZN_MAT_AT_INSTANCES
%extend zenv::Mat {
ZN_MAT_AT_TYPES(ZN_MAT_AT_INSTANCE)
}
ZN_MAT_AT_TYPES(ZN_MAT_AT_RESULT_CLEAR)
%clear const int *indices;
%enddef
