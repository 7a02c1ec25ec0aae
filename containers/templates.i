/* The container instances of containers/instances.i, at the containers slot
   of module/pyzenv.i (the family's typemaps: containers/family.i). */

/* The allocator of get_allocator and the "bad iterator type" object have no
   proxy class: their owned objects are freed silently, by descriptor. */
%typemap(out, noblock=1) std::allocator< SWIGTYPE > {
  zn::rt::register_deleter($&1_descriptor, &zn::containers::destroy< $1_ltype >);
  $result = SWIG_NewPointerObj(new $1_ltype($1), $&1_descriptor, SWIG_POINTER_OWN);
}
%init %{
  zn::rt::register_deleter(SWIGTYPE_p_std__invalid_argument, &zn::containers::destroy<std::invalid_argument>);
%}

/* A vector instance: the vector of Elem as Python class Class. The element
   type's own declarations come from its family; an element without a proxy
   class is freed silently when an owned one is released. */
%define %zn_vector_template(Class, Elem, W, E, Alloc)
%template(Class) std::vector< Elem >;
%enddef
%zn_vectors(%zn_vector_template)

%template(ZnIntDoubleMap) std::map< int,double >;

%init %{
  zn::rt::register_deleter(SWIGTYPE_p_zenv__extend__KeyPoint, &zn::containers::destroy<zenv::extend::KeyPoint>);
%}

