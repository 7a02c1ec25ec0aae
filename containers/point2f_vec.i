/* ZnPoint2fVec: the vector of float points, std::vector<zenv::Point2f>.
   Element proxies (__getitem__, front, back) point into the vector's storage:
   they keep the vector alive through their attribute __swig_container and
   the runtime's view count (an explicit delete_ZnPoint2fVec leaves the
   storage to the last view), and they carry the extent from their element to
   the end of the storage, so an entry that writes several points through
   one element (RotatedRect_points) can refuse a run that is too short. */
%include "core/records.i"

%{
#include <vector>

namespace zn {
namespace containers {

// Bytes an element pointer of `v` may reach: from `elem` to the end of the
// storage.
template <class T>
inline std::size_t element_extent(const std::vector<T> &v, const T *elem) {
    return static_cast<std::size_t>(v.data() + v.size() - elem) * sizeof(T);
}

}  // namespace containers
}  // namespace zn
%}

/* Members that move or shrink the storage are left out for now: element
   proxies and their extents stay valid as long as the storage does. */
%ignore std::vector< zenv::Point2f >::append;
%ignore std::vector< zenv::Point2f >::pop;
%ignore std::vector< zenv::Point2f >::push_back;
%ignore std::vector< zenv::Point2f >::pop_back;
%ignore std::vector< zenv::Point2f >::resize;
%ignore std::vector< zenv::Point2f >::reserve;
%ignore std::vector< zenv::Point2f >::insert;
%ignore std::vector< zenv::Point2f >::erase;
%ignore std::vector< zenv::Point2f >::assign;
%ignore std::vector< zenv::Point2f >::clear;
%ignore std::vector< zenv::Point2f >::swap;
%ignore std::vector< zenv::Point2f >::__setslice__;
%ignore std::vector< zenv::Point2f >::__delslice__;
%ignore std::vector< zenv::Point2f >::__delitem__;
%ignore std::vector< zenv::Point2f >::__setitem__(SWIGPY_SLICEOBJECT *, std::vector< zenv::Point_< float >,std::allocator< zenv::Point_< float > > > const &);
%ignore std::vector< zenv::Point2f >::__setitem__(SWIGPY_SLICEOBJECT *);

/* front() and back() of an empty vector raise IndexError instead of reading
   past the storage; otherwise self is converted as the runtime does it. */
%typemap(check, noblock=1) std::vector< zenv::Point2f > const *self (const char *zn_null_self = 0) {
  if (!$1) {
    zn_null_self = "$1_type";
  } else if ((zn::rt::ends_with("$symname", "_front") || zn::rt::ends_with("$symname", "_back")) && $1->empty()) {
    PyErr_SetString(PyExc_IndexError, "$symname: the container is empty");
    SWIG_fail;
  }
}

/* Element views: counted as views of the vector and carrying the extent from
   the element to the end of the storage (the container library links them to
   the vector through __swig_container). */
%typemap(out, noblock=1) std::vector< zenv::Point_< float > >::value_type & __getitem__,
                         std::vector< zenv::Point_< float > >::value_type & front,
                         std::vector< zenv::Point_< float > >::value_type & back {
  $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor, 0);
  zn::rt::keep_alive($result, zn_self_input1);
  zn::rt::set_extent($result, zn::containers::element_extent(*arg1, $1));
}

%template(ZnPoint2fVec) std::vector< zenv::Point2f >;
