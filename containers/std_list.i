/* -----------------------------------------------------------------------------
 * std_list.i
 *
 * zn: our copy of SWIG 4.1.1's python/std_list.i with std/std_list.i after
 * it, found before SWIG's own. Changes: the members come from our
 * std_container.i with the full list type (counts tested before anything is
 * allocated, removed nodes release what they lent, empty ends raise);
 * pop_front and push_front likewise; counts are signed 64-bit ints; library
 * parameters take only a proxy of the class (std_vector.i); the pointer
 * specialisation is left out (no instance).
 * ----------------------------------------------------------------------------- */

%fragment("StdListTraits","header",fragment="StdSequenceTraits")
%{
  namespace swig {
    template <class T >
    struct traits_asptr<std::list<T> >  {
      static int asptr(PyObject *obj, std::list<T> **lis) {
	return traits_asptr_stdseq<std::list<T> >::asptr(obj, lis);
      }
    };

    template <class T>
    struct traits_from<std::list<T> > {
      static PyObject *from(const std::list<T>& vec) {
	return traits_from_stdseq<std::list<T> >::from(vec);
      }
    };
  }
%}

#define %swig_list_methods(Type...) %swig_sequence_methods(Type)
#define %swig_list_methods_val(Type...) %swig_sequence_methods_val(Type);

%include <std_vector.i>

// List

%define %std_list_methods(list, Full...)
  %std_sequence_methods(list, Full)
  
  %extend {
    void pop_front() {
      if (self->empty()) throw std::out_of_range("pop from empty container");
      zn::containers::removing(*self, self->begin(), std::next(self->begin()));
      self->pop_front();
    }
    void push_front(const value_type& x) {
      self->push_front(x);
    }
  }
  void reverse();
%enddef

%{
#include <list>
%}

namespace std {

  template<class _Tp, class _Alloc = allocator< _Tp > >
  class list {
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

    %fragment(SWIG_Traits_frag(std::list< _Tp, _Alloc >), "header",
	      fragment=SWIG_Traits_frag(_Tp),
	      fragment="StdListTraits") {
      namespace swig {
	template <>  struct traits<std::list< _Tp, _Alloc > > {
	  typedef pointer_category category;
	  static const char* type_name() {
	    return "std::list<" #_Tp ", " #_Alloc " >";
	  }
	};
      }
    }

    %typemap_traits_ptr(SWIG_TYPECHECK_LIST, std::list< _Tp, _Alloc >);
    %zn_container_parameters(SWIG_TYPECHECK_LIST, std::list< _Tp, _Alloc >);
    %zn_count_typemaps(std::list< _Tp, _Alloc >);

#ifdef %swig_list_methods
    // Add swig/language extra methods
    %swig_list_methods(std::list< _Tp, _Alloc >);
#endif
  
    %std_list_methods(list, std::list< _Tp, _Alloc >);
  };

}
