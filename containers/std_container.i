/* -----------------------------------------------------------------------------
 * std_container.i
 *
 * zn: our copy of SWIG 4.1.1's std/std_container.i (with python/std_container.i,
 * which only includes pycontainer.swg before it), found before SWIG's own.
 * The declarations, their order and their texts are SWIG's; the members that
 * change the storage are written as %extend bodies that first test their
 * counts (above the maximum size, every negative count included: the length
 * error, MemoryError, before anything changes), copy an argument that lies
 * in the container, and report the change to the lending records
 * (pycontainer.swg, ZnContainerHooks). front, back, pop_back and pop_front
 * of an empty container raise IndexError "pop from empty container";
 * get_allocator needs no container. Each macro takes the full container type
 * after the class name.
 * ----------------------------------------------------------------------------- */

%include <pycontainer.swg>
%include <std_common.i>
%include <exception.i>
%include <std_alloc.i>

%{
#include <algorithm>
%}

/* zn: counts are signed 64-bit ints (a bool counts): a larger int fails the
   dispatcher's test, or raises OverflowError with the argument text; a
   negative count reads as a size above the maximum. */
%define %zn_count_typemaps(Container...)
  %typemap(in, noblock=1) Container::size_type (long long zn_count = 0) {
    if (!PyLong_Check($input)) {
      %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
    }
    zn_count = PyLong_AsLongLong($input);
    if (zn_count == -1 && PyErr_Occurred()) {
      zn::rt::drop_conversion_error();
      %argument_fail(SWIG_OverflowError, "$type", $symname, $argnum);
    }
    $1 = static_cast< Container::size_type >(zn_count);
  }
  %typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_SIZE) Container::size_type {
    $1 = 0;
    if (PyLong_Check($input)) {
      (void)PyLong_AsLongLong($input);
      if (PyErr_Occurred()) zn::rt::drop_conversion_error(); else $1 = 1;
    }
  }
%enddef

// Common non-resizable container methods

%define %std_container_methods_non_resizable(container, Full...)
  container();
  container(const container& other);

  bool empty() const;
  size_type size() const;
  %extend {
    void swap(container& v) {
      if (self != &v) {
        zn::containers::moving_all(*self);
        zn::containers::moving_all(v);
      }
      self->swap(v);
    }
  }
%enddef

%define %std_container_methods_forward_iterators(container...)
  #ifdef SWIG_EXPORT_ITERATOR_METHODS
  class iterator;
  class const_iterator;
  iterator begin();
  iterator end();
  #endif
%enddef

%define %std_container_methods_reverse_iterators(container...)
  #ifdef SWIG_EXPORT_ITERATOR_METHODS
  class reverse_iterator;
  class const_reverse_iterator;
  reverse_iterator rbegin();
  reverse_iterator rend();
  #endif
%enddef

/* zn: get_allocator hands out a fresh allocator (they hold no state), so it
   needs no container: None as self gives a handle too. The handle has no
   proxy class: the owned object is freed silently, by descriptor. */
%define %zn_clear_and_allocator(Full...)
  %typemap(out, noblock=1) allocator_type get_allocator {
    zn::rt::register_deleter($&1_descriptor, &zn::containers::destroy< $1_ltype >);
    $result = SWIG_NewPointerObj((new $1_ltype($1)), $&1_descriptor, SWIG_POINTER_OWN);
  }
  %extend {
    void clear() {
      zn::containers::moving_all(*self);
      self->clear();
    }
    allocator_type get_allocator() const {
      (void)self;
      return Full::allocator_type();
    }
  }
%enddef

// Common container methods

%define %std_container_methods(container, Full...)
  %std_container_methods_non_resizable(container, Full)
  %std_container_methods_forward_iterators(container)
  %std_container_methods_reverse_iterators(container)
  %zn_clear_and_allocator(Full)
%enddef

%define %std_container_methods_without_reverse_iterators(container, Full...)
  %std_container_methods_non_resizable(container, Full)
  %std_container_methods_forward_iterators(container)
  %zn_clear_and_allocator(Full)
%enddef

// Common sequence

%define %std_sequence_methods_common(sequence, Full...)
  %std_container_methods(sequence, Full);

  %extend {
    sequence(size_type size) {
      zn::containers::check_count(Full(), size);
      return new Full(size);
    }
    void pop_back() {
      if (self->empty()) throw std::out_of_range("pop from empty container");
      zn::containers::removing(*self, std::prev(self->end()), self->end());
      self->pop_back();
    }
    void resize(size_type new_size) {
      zn::containers::check_count(*self, new_size);
      if (new_size < self->size()) {
        Full::iterator zn_from = self->begin();
        std::advance(zn_from, static_cast<ptrdiff_t>(new_size));
        zn::containers::removing(*self, zn_from, self->end());
      } else {
        zn::containers::growing(*self, self->size(), new_size - self->size(), 0);
      }
      self->resize(new_size);
    }
  }
  #ifdef SWIG_EXPORT_ITERATOR_METHODS
%extend {
  // %extend wrapper used for differing definitions of these methods introduced in C++11
  /* zn: the position must stand before the end; a run must not be reversed. */
  iterator erase(iterator pos) {
    if (pos == $self->end()) throw std::invalid_argument("cannot erase the end position");
    zn::containers::removing(*$self, pos, std::next(pos));
    return $self->erase(pos);
  }
  iterator erase(iterator first, iterator last) {
    zn::containers::check_run(*$self, first, last);
    zn::containers::removing(*$self, first, last);
    return $self->erase(first, last);
  }
}
  #endif
%enddef

%define %std_sequence_methods_non_resizable(sequence, Full...)
  %std_container_methods_non_resizable(sequence, Full)
  %std_container_methods_forward_iterators(container)
  %std_container_methods_reverse_iterators(container)

  const value_type& front() const;
  const value_type& back() const;
%enddef

%define %std_sequence_methods(sequence, Full...)
  %std_sequence_methods_common(sequence, Full);

  %extend {
    sequence(size_type size, const value_type& value) {
      zn::containers::check_count(Full(), size);
      return new Full(size, value);
    }
    void push_back(const value_type& x) {
      zn::containers::push_back(*self, x);
    }
    const value_type& front() const {
      if (self->empty()) throw std::out_of_range("pop from empty container");
      return self->front();
    }
    const value_type& back() const {
      if (self->empty()) throw std::out_of_range("pop from empty container");
      return self->back();
    }
    void assign(size_type n, const value_type& x) {
      zn::containers::assign(*self, n, x);
    }
    void resize(size_type new_size, const value_type& x) {
      zn::containers::check_count(*self, new_size);
      if (new_size < self->size()) {
        Full::iterator zn_from = self->begin();
        std::advance(zn_from, static_cast<ptrdiff_t>(new_size));
        zn::containers::removing(*self, zn_from, self->end());
        self->resize(new_size);
      } else if (zn::containers::holds(*self, x)) {
        const Full::value_type zn_copy(x);
        zn::containers::growing(*self, self->size(), new_size - self->size(), 0);
        self->resize(new_size, zn_copy);
      } else {
        zn::containers::growing(*self, self->size(), new_size - self->size(), 0);
        self->resize(new_size, x);
      }
    }
  }

  #ifdef SWIG_EXPORT_ITERATOR_METHODS
%extend {
  // %extend wrapper used for differing definitions of these methods introduced in C++11
  iterator insert(iterator pos, const value_type& x) {
    return zn::containers::insert(*$self, pos, x);
  }
  void insert(iterator pos, size_type n, const value_type& x) {
    zn::containers::insert(*$self, pos, n, x);
  }
}
  #endif
%enddef

//
// Ignore member methods for Type with no default constructor
//
%define %std_nodefconst_type(Type...)
%feature("ignore") std::vector< Type >::vector(size_type size);
%feature("ignore") std::vector< Type >::resize(size_type size);
%feature("ignore") std::deque< Type >::deque(size_type size);
%feature("ignore") std::deque< Type >::resize(size_type size);
%feature("ignore") std::list< Type >::list(size_type size);
%feature("ignore") std::list< Type >::resize(size_type size);
%enddef
