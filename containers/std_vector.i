/* -----------------------------------------------------------------------------
 * std_vector.i
 *
 * zn: our copy of SWIG 4.1.1's python/std_vector.i with std/std_vector.i
 * after it, found before SWIG's own. Changes:
 *  - the members come from our std_container.i (counts, storage moves,
 *    empty ends) with the full vector type;
 *  - counts (size_type) are signed 64-bit ints;
 *  - library parameters of the vector type take only a proxy of the class
 *    (or of a class that casts to it); the copy constructor's argument and
 *    the right-hand side of slice assignment keep the sequence conversion;
 *    a non-const reference parameter releases what the vector lent before
 *    the call; a vector returned by value becomes an owned proxy;
 *  - enumeration elements get their value-category traits from the family
 *    (containers/family.i, %zn_enum_element) instead of %traits_enum;
 *  - the pointer and bool specialisations are left out (no instance).
 * ----------------------------------------------------------------------------- */

%fragment("StdVectorTraits","header",fragment="StdSequenceTraits")
%{
  namespace swig {
    template <class T>
    struct traits_reserve<std::vector<T> > {
      static void reserve(std::vector<T> &seq, typename std::vector<T>::size_type n) {
        seq.reserve(n);
      }
    };

    template <class T>
    struct traits_asptr<std::vector<T> >  {
      static int asptr(PyObject *obj, std::vector<T> **vec) {
	return traits_asptr_stdseq<std::vector<T> >::asptr(obj, vec);
      }
    };
    
    template <class T>
    struct traits_from<std::vector<T> > {
      static PyObject *from(const std::vector<T>& vec) {
	return traits_from_stdseq<std::vector<T> >::from(vec);
      }
    };
  }
%}

#define %swig_vector_methods(Type...) %swig_sequence_methods(Type)
#define %swig_vector_methods_val(Type...) %swig_sequence_methods_val(Type);

%include <std_container.i>

// Vector

/* zn: reserve tests its count and releases what was lent when the storage
   moves. */
%define %std_vector_methods(vector, Full...)
  %std_sequence_methods(vector, Full)
  
  %extend {
    void reserve(size_type n) {
      zn::containers::check_count(*self, n);
      if (n > self->capacity()) zn::containers::moving_all(*self);
      self->reserve(n);
    }
  }
  size_type capacity() const;
%enddef

/* zn: the parameter rules of the family for one container type. */
%define %zn_container_parameters(Check, Full...)
  %typemap(in) Full = SWIGTYPE;
  %typemap(freearg) Full "";
  %typemap(in) const Full & = const SWIGTYPE &;
  %typemap(freearg) const Full & "";
  %typemap(typecheck, noblock=1, precedence=Check) Full, const Full & {
    $1 = SWIG_CheckState(SWIG_ConvertPtr($input, 0, $descriptor(Full *), SWIG_POINTER_NO_NULL));
  }
  %typemap(out) Full = SWIGTYPE;
  %typemap(check, noblock=1) Full & {
    %zn_settled_argument("$type", zn_scope.lost_at($1))
    if ($1 && !zn::layout::fits($1)) {
      SWIG_exception_fail(SWIG_ValueError, zn::layout::kText);
    }
    if ($1) zn::containers::moving_all(*$1);
  }
  /* A container the call only reads keeps what it lent. */
  %typemap(check, noblock=1) const Full & {
    %zn_settled_argument("$type", zn_scope.lost_at($1))
    if ($1 && !zn::layout::fits($1)) {
      SWIG_exception_fail(SWIG_ValueError, zn::layout::kText);
    }
  }
  %typemap(in, noblock=1) const Full &other (int res = SWIG_OLDOBJ), const Full &v (int res = SWIG_OLDOBJ) {
    {
      Full *ptr = (Full *)0;
      res = swig::asptr($input, &ptr);
      if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
      if (!ptr) { %argument_nullref("$type", $symname, $argnum); }
      $1 = ptr;
    }
  }
  %typemap(freearg, noblock=1) const Full &other, const Full &v {
    if (SWIG_IsNewObj(res$argnum)) %delete($1);
  }
  %typemap(typecheck, noblock=1, precedence=Check) const Full &other, const Full &v {
    $1 = SWIG_CheckState(swig::asptr($input, (Full **)(0)));
  }
%enddef

// ------------------------------------------------------------------------
// std::vector
// 
// The aim of all that follows would be to integrate std::vector with 
// as much as possible, namely, to allow the user to pass and 
// be returned tuples or lists.
// const declarations are used to guess the intent of the function being
// exported; therefore, the following rationale is applied:
// 
//   -- f(std::vector<T>), f(const std::vector<T>&):
//      the parameter being read-only, either a sequence or a
//      previously wrapped std::vector<T> can be passed.
//   -- f(std::vector<T>&), f(std::vector<T>*):
//      the parameter may be modified; therefore, only a wrapped std::vector
//      can be passed.
//   -- std::vector<T> f(), const std::vector<T>& f():
//      the vector is returned by copy; therefore, a sequence of T:s 
//      is returned which is most easily used in other functions
//   -- std::vector<T>& f(), std::vector<T>* f():
//      the vector is returned by reference; therefore, a wrapped std::vector
//      is returned
//   -- const std::vector<T>* f(), f(const std::vector<T>*):
//      for consistency, they expect and return a plain vector pointer.
// ------------------------------------------------------------------------

%{
#include <vector>
%}

// exported classes


namespace std {

  template<class _Tp, class _Alloc = allocator< _Tp > >
  class vector {
  public:
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    typedef _Tp value_type;
    typedef value_type* pointer;
    typedef const value_type* const_pointer;
    typedef value_type& reference;
    typedef const value_type& const_reference;
    typedef _Alloc allocator_type;

    %traits_swigtype(_Tp);

    %fragment(SWIG_Traits_frag(std::vector< _Tp, _Alloc >), "header",
	      fragment=SWIG_Traits_frag(_Tp),
	      fragment="StdVectorTraits") {
      namespace swig {
	template <>  struct traits<std::vector< _Tp, _Alloc > > {
	  typedef pointer_category category;
	  static const char* type_name() {
	    return "std::vector<" #_Tp "," #_Alloc " >";
	  }
	};
      }
    }

    %typemap_traits_ptr(SWIG_TYPECHECK_VECTOR, std::vector< _Tp, _Alloc >);
    %zn_container_parameters(SWIG_TYPECHECK_VECTOR, std::vector< _Tp, _Alloc >);
    %zn_count_typemaps(std::vector< _Tp, _Alloc >);

#ifdef %swig_vector_methods
    // Add swig/language extra methods
    %swig_vector_methods(std::vector< _Tp, _Alloc >);
#endif

    %std_vector_methods(vector, std::vector< _Tp, _Alloc >);
  };

}
