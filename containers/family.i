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


/* Library parameters of the container types: only a proxy of the class. */
%define %zn_vector_parameters(Class, Elem, W, E, Alloc)
%zn_container_parameters(SWIG_TYPECHECK_VECTOR, std::vector< Elem >)
%enddef
%zn_vectors(%zn_vector_parameters)
%zn_geometry_vectors(%zn_vector_parameters)
%define %zn_nested_parameters(Class, Elem, W, E, Alloc)
%zn_container_parameters(SWIG_TYPECHECK_VECTOR, std::vector< std::vector< Elem > >)
%enddef
%zn_nested_vectors(%zn_nested_parameters)
%define %zn_list_parameters(Class, Elem, W, E, Alloc)
%zn_container_parameters(SWIG_TYPECHECK_LIST, std::list< Elem >)
%enddef
%zn_geometry_lists(%zn_list_parameters)

