/* The container family: one layer over our copies of SWIG's container
   library (containers/pycontainer.swg, pyiterators.swg, std_container.i,
   std_vector.i, std_list.i, std_map.i, found before SWIG's own), and the
   macros that make the instances of the table in containers/instances.i.

   module/pyzenv.i includes this file right after the standard container
   library: it declares the parameter typemaps of every instance, so that
   classes standing before the containers in the method table (Mat) take the
   vectors as the family does. The %templates stand at the containers slot
   (containers/templates.i). */

%{
#include <map>
#include <vector>

#include "lumenfold/geometry/shapes.h"
#include "zenv/core/types.h"
#include "zenv/inspection/edge_width.h"
#include "zenv/inspection/region_search.h"
#include "zenv/inspection/template_match.h"
#include "zenv/io/annotation.h"

namespace zn {
namespace containers {

// Frees an owned object that has no proxy class (allocators, elements
// without a class), registered by descriptor with the runtime.
template <class T>
void destroy(void *p) { delete static_cast<T *>(p); }

}  // namespace containers
}  // namespace zn
%}

%include "containers/instances.i"

/* Enumeration elements: value-category traits. An element is a Python int
   stored as its 32-bit value, named or not; the sequence test takes an int
   within 32 bits (a bool counts), so an overloaded entry given an item
   beyond them ends in its overload TypeError, and the conversion of a
   single-form entry raises OverflowError. Declared before the
   %templates: the first definition of the traits fragment is the one used. */
%define %zn_enum_element(Type...)
%fragment(SWIG_Traits_frag(Type), "header", fragment="StdTraits", fragment=SWIG_From_frag(int)) {
namespace swig {
  template <> struct traits< Type > {
    typedef value_category category;
    static const char *type_name() { return #Type; }
  };
  template <> struct traits_asval< Type > {
    typedef Type value_type;
    static int asval(PyObject *obj, value_type *val) {
      if (!PyLong_Check(obj)) return SWIG_TypeError;
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
      if (overflow || v < INT_MIN || v > INT_MAX) {
        if (val) PyErr_SetString(PyExc_OverflowError, "value out of range of int");
        return SWIG_OverflowError;
      }
      if (val) *val = static_cast< Type >(static_cast<int>(v));
      return SWIG_OK;
    }
  };
  template <> struct traits_check< Type, value_category > {
    static bool check(PyObject *obj) {
      if (!obj || !PyLong_Check(obj)) return false;
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
      return !overflow && v >= INT_MIN && v <= INT_MAX;
    }
  };
  template <> struct traits_from< Type > {
    typedef Type value_type;
    static PyObject *from(const value_type &val) { return SWIG_From(int)(static_cast<int>(val)); }
  };
}
}
%enddef


/* Library parameters of the container types: only a proxy of the class. */
%define %zn_vector_parameters(Class, Elem, W, E, Alloc)
%zn_container_parameters(SWIG_TYPECHECK_VECTOR, std::vector< Elem >)
%enddef
%zn_vectors(%zn_vector_parameters)
%zn_shared_vectors(%zn_vector_parameters)
%zn_geometry_vectors(%zn_vector_parameters)
%define %zn_nested_parameters(Class, Elem, W, E, Alloc)
%zn_container_parameters(SWIG_TYPECHECK_VECTOR, std::vector< std::vector< Elem > >)
%enddef
%zn_nested_vectors(%zn_nested_parameters)
%define %zn_alias_nested_parameters(Class, Elem, Alias, W, E, Alloc)
%zn_container_parameters(SWIG_TYPECHECK_VECTOR, std::vector< Alias >)
%enddef
%zn_alias_nested_vectors(%zn_alias_nested_parameters)
%define %zn_list_parameters(Class, Elem, W, E, Alloc)
%zn_container_parameters(SWIG_TYPECHECK_LIST, std::list< Elem >)
%enddef
%zn_geometry_lists(%zn_list_parameters)
%zn_enum_vectors(%zn_vector_parameters)

/* get_allocator never reads the container: the geometry, list, nested and
   enumeration classes answer None as self with a handle, as their Parts
   say. (The core vectors keep the None-as-self TypeError.) */
%define %zn_vector_allocator(Class, Elem, W, E, Alloc)
%zn_quiet_null_self(std::vector< Elem >::get_allocator)
%enddef
%define %zn_list_allocator(Class, Elem, W, E, Alloc)
%zn_quiet_null_self(std::list< Elem >::get_allocator)
%enddef
%define %zn_nested_allocator(Class, Elem, W, E, Alloc)
%zn_quiet_null_self(std::vector< std::vector< Elem > >::get_allocator)
%enddef
%define %zn_alias_nested_allocator(Class, Elem, Alias, W, E, Alloc)
%zn_quiet_null_self(std::vector< Alias >::get_allocator)
%enddef
%zn_geometry_vectors(%zn_vector_allocator)
%zn_geometry_lists(%zn_list_allocator)
%zn_nested_vectors(%zn_nested_allocator)
%zn_alias_nested_vectors(%zn_alias_nested_allocator)
%zn_enum_vectors(%zn_vector_allocator)

