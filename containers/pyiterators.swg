/* -----------------------------------------------------------------------------
 * pyiterators.swg
 *
 * Implement a python 'output' iterator for Python 2.2 or higher.
 *
 * Users can derive form the SwigPyIterator to implement their
 * own iterators. As an example (real one since we use it for STL/STD
 * containers), the template SwigPyIterator_T does the
 * implementation for generic C++ iterators.
 * ----------------------------------------------------------------------------- *
 * zn: our copy of SWIG 4.1.1's pyiterators.swg, found before SWIG's own.
 * Changes, each marked "zn:" where it stands:
 *  - iterators know their container, keep its proxy alive (open ones too),
 *    and are recorded as positions lent from it; a change of the container
 *    at or before them makes them stale (ValueError on use);
 *  - open iterators stop at the container's live ends: reading at an end and
 *    stepping beyond one raise StopIteration, as for closed ones;
 *  - steps over random-access positions take constant time; a step beyond an
 *    end stops there and raises StopIteration;
 *  - copies and moved copies keep their kind and step both ways;
 *  - the magnitude of a negative step is taken without negating it;
 *  - distance between positions of two containers raises ValueError;
 *    distance backwards over a list or map is negative;
 *  - ==, != and - between iterators of two kinds raise equal's RuntimeError;
 *  - next() at an end sets StopIteration without a C++ exception.
 * ----------------------------------------------------------------------------- */

%include <std_common.i>

%fragment("SwigPyIterator","header",fragment="<stddef.h>") {
%#include <iterator>
%#include <type_traits>
namespace swig {
  struct stop_iteration {
  };

  struct SwigPyIterator {
  private:
    SwigPtr_PyObject _seq;

  protected:
    SwigPyIterator(PyObject *seq) : _seq(seq)
    {
    }

    PyObject *seq_object() const { return _seq; }

  public:
    virtual ~SwigPyIterator() {}

    // Access iterator method, required by Python
    virtual PyObject *value() const = 0;

    // Forward iterator method, required by Python
    virtual SwigPyIterator *incr(size_t n = 1) = 0;
    
    // Backward iterator method, very common in C++, but not required in Python
    virtual SwigPyIterator *decr(size_t /*n*/ = 1)
    {
      throw stop_iteration();
    }

    // Random access iterator methods, but not required in Python
    virtual ptrdiff_t distance(const SwigPyIterator &/*x*/) const
    {
      throw std::invalid_argument("operation not supported");
    }

    virtual bool equal (const SwigPyIterator &/*x*/) const
    {
      throw std::invalid_argument("operation not supported");
    }
    
    // C++ common/needed methods
    virtual SwigPyIterator *copy() const = 0;

    // zn: whether reading here would stop the iteration (the checks value()
    // makes first, without its exception).
    virtual bool at_end() const { return false; }

    PyObject *next()     
    {
      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads       
      // zn: the end of a loop raises StopIteration directly: a C++
      // exception through the wrapper costs several times the step.
      if (at_end()) {
        PyErr_SetNone(PyExc_StopIteration);
        SWIG_PYTHON_THREAD_END_BLOCK;
        return NULL;
      }
      PyObject *obj = value();
      try {
        incr();
      } catch (...) {
        Py_XDECREF(obj);
        throw;
      }
      SWIG_PYTHON_THREAD_END_BLOCK; // re-enable threads
      return obj;     
    }

    /* Make an alias for Python 3.x */
    PyObject *__next__()
    {
      return next();
    }

    PyObject *previous()
    {
      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads       
      decr();
      PyObject *obj = value();
      SWIG_PYTHON_THREAD_END_BLOCK; // re-enable threads       
      return obj;
    }

    /* zn: the magnitude of a negative step is taken without negating it, so
       the minimum ptrdiff_t moves back as far as it says. */
    SwigPyIterator *advance(ptrdiff_t n)
    {
      return  (n > 0) ?  incr(static_cast<size_t>(n)) : decr(size_t(0) - static_cast<size_t>(n));
    }

    bool operator == (const SwigPyIterator& x)  const
    {
      return equal(x);
    }
    
    bool operator != (const SwigPyIterator& x) const
    {
      return ! operator==(x);
    }
      
    SwigPyIterator& operator += (ptrdiff_t n)
    {
      return *advance(n);
    }

    SwigPyIterator& operator -= (ptrdiff_t n)
    {
      if (n > 0) return *decr(static_cast<size_t>(n));
      return *incr(size_t(0) - static_cast<size_t>(n));
    }
    
    /* zn: the copy is freed when its move fails. */
    SwigPyIterator* operator + (ptrdiff_t n) const
    {
      SwigPyIterator *c = copy();
      try {
        return c->advance(n);
      } catch (...) {
        delete c;
        throw;
      }
    }

    SwigPyIterator* operator - (ptrdiff_t n) const
    {
      SwigPyIterator *c = copy();
      try {
        if (n > 0) return c->decr(static_cast<size_t>(n));
        return c->incr(size_t(0) - static_cast<size_t>(n));
      } catch (...) {
        delete c;
        throw;
      }
    }

    ptrdiff_t operator - (const SwigPyIterator& x) const
    {
      return x.distance(*this);
    }
      
    static swig_type_info* descriptor() {
      static int init = 0;
      static swig_type_info* desc = 0;
      if (!init) {
	desc = SWIG_TypeQuery("swig::SwigPyIterator *");
	init = 1;
      }	
      return desc;
    }    
  };

%#if defined(SWIGPYTHON_BUILTIN)
  inline PyObject* make_output_iterator_builtin (PyObject *pyself)
  {
    Py_INCREF(pyself);
    return pyself;
  }
%#endif
}
}

/* zn: where an iterator stands in its container. The iterators know their
   container (the address the container entry converted, also through a cast
   class), read its live ends, and are recorded as positions lent from it
   (module/runtime.h): a change of the container at or before them makes them
   stale, and every later use raises ValueError. */
%fragment("ZnIteratorPlaces","header") {
namespace zn {
namespace containers {

template <class C, class It> struct Places;

template <class C, class It>
struct ForwardPlaces {
  static It first(void *c) { return It(static_cast<C *>(c)->begin()); }
  static It last(void *c) { return It(static_cast<C *>(c)->end()); }
  // The address of the position: an element, or for the end of a vector
  // the address after its last element, for the end of a node container the
  // container itself (it never moves).
  static const void *address(void *c, const It &it) {
    C *cont = static_cast<C *>(c);
    if (it == It(cont->end())) return end_address(*cont);
    return static_cast<const void *>(std::addressof(*it));
  }
  template <class T, class A>
  static const void *end_address(std::vector<T, A> &v) { return v.data() + v.size(); }
  template <class X>
  static const void *end_address(X &x) { return &x; }
};

template <class C, class It>
struct ReversePlaces {
  typedef typename It::iterator_type Base;
  static It first(void *c) { return It(ForwardPlaces<C, Base>::last(c)); }
  static It last(void *c) { return It(ForwardPlaces<C, Base>::first(c)); }
  static const void *address(void *c, const It &it) { return ForwardPlaces<C, Base>::address(c, it.base()); }
};

template <class It>
struct is_reverse : std::false_type {};
template <class B>
struct is_reverse<std::reverse_iterator<B> > : std::true_type {};

template <class C, class It>
struct Places : std::conditional<is_reverse<It>::value, ReversePlaces<C, It>, ForwardPlaces<C, It> >::type {};

// The table an iterator keeps of its container: live ends and addresses.
template <class It>
struct PlaceTable {
  It (*first)(void *);
  It (*last)(void *);
  const void *(*address)(void *, const It &);
};

template <class C, class It>
inline const PlaceTable<It> *place_table() {
  static const PlaceTable<It> table = {&Places<C, It>::first, &Places<C, It>::last, &Places<C, It>::address};
  return &table;
}

inline void raise_stale_iterator() {
  throw std::domain_error("iterator no longer valid: its container changed");
}

}  // namespace containers
}  // namespace zn
}

%fragment("SwigPyIterator_T","header",fragment="<stddef.h>",fragment="SwigPyIterator",fragment="StdTraits",fragment="StdIteratorTraits",fragment="ZnIteratorPlaces") {
namespace swig {
  /* zn: every iterator keeps its container's proxy alive, knows its
     container and stops at its ends (open ones at the container's live ends,
     closed ones at the bounds they were made with); steps over random-access
     positions take constant time; a stale iterator raises ValueError. */
  template<typename OutIterator>
  class SwigPyIterator_T :  public SwigPyIterator, public zn::rt::LentPosition
  {
  public:
    typedef OutIterator out_iterator;
    typedef typename std::iterator_traits<out_iterator>::value_type value_type;    
    typedef SwigPyIterator_T<out_iterator> self_type;

    template <class C>
    SwigPyIterator_T(out_iterator curr, C *cont, PyObject *seq)
      : SwigPyIterator(seq), current(curr), container(cont),
        places(zn::containers::place_table<C, out_iterator>())
    {
      enlist();
    }

    SwigPyIterator_T(const SwigPyIterator_T &other)
      : SwigPyIterator(other.seq_object()), zn::rt::LentPosition(), current(other.current),
        container(other.container), places(other.places), stale(other.stale)
    {
      enlist();
    }

    ~SwigPyIterator_T()
    {
      if (enlisted) zn::rt::unlend_position(container, this);
    }

    const out_iterator& get_current() const
    {
      return current;
    }

    // The container this iterator walks (null: none), live or stale.
    const void *get_container() const { return container; }
    bool is_stale() const { return stale; }

    void check_live() const
    {
      if (stale || !container) zn::containers::raise_stale_iterator();
    }

    bool lent_within(const void *lo, const void *hi) const
    {
      return in(places->address(container, current), lo, hi) || bounds_within(lo, hi);
    }

    void lent_stale()
    {
      stale = true;
      enlisted = false;
    }
    
    bool equal (const SwigPyIterator &iter) const
    {
      const self_type *iters = dynamic_cast<const self_type *>(&iter);
      if (iters) {
        check_live();
        iters->check_live();
	return container == iters->container && (current == iters->get_current());
      } else {
	throw std::invalid_argument("bad iterator type");
      }
    }
    
    ptrdiff_t distance(const SwigPyIterator &iter) const
    {
      const self_type *iters = dynamic_cast<const self_type *>(&iter);
      if (iters) {
        check_live();
        iters->check_live();
        if (container != iters->container)
          throw std::domain_error("iterators of different containers");
	return steps(current, iters->get_current());
      } else {
	throw std::invalid_argument("bad iterator type");
      }
    }    

  protected:
    static bool in(const void *p, const void *lo, const void *hi)
    {
      std::less<const void *> lt;
      return (!lo || !lt(p, lo)) && (!hi || lt(p, hi));
    }

    virtual bool bounds_within(const void *, const void *) const { return false; }

    out_iterator live_first() const { return places->first(container); }
    out_iterator live_last() const { return places->last(container); }

    // Signed number of steps from a to b, both positions of the container.
    ptrdiff_t steps(const out_iterator &a, const out_iterator &b) const
    {
      typedef typename std::iterator_traits<out_iterator>::iterator_category category;
      if (std::is_base_of<std::random_access_iterator_tag, category>::value) return std::distance(a, b);
      const out_iterator last = live_last();
      ptrdiff_t n = 0;
      for (out_iterator it = a; ; ++it, ++n) {
        if (it == b) return n;
        if (it == last) break;
      }
      n = 0;
      for (out_iterator it = b; ; ++it, ++n) {
        if (it == a) return -n;
        if (it == last) break;
      }
      throw std::domain_error("iterators of different containers");
    }

    // Moves current forward by n, never beyond `last`: StopIteration (the
    // steps made stay made) when n reaches beyond it.
    void forward(size_t n, const out_iterator &last)
    {
      typedef typename std::iterator_traits<out_iterator>::iterator_category category;
      if (std::is_base_of<std::random_access_iterator_tag, category>::value) {
        const size_t room = static_cast<size_t>(std::distance(current, last));
        if (n > room) {
          current = last;
          throw stop_iteration();
        }
        std::advance(current, static_cast<ptrdiff_t>(n));
        return;
      }
      while (n--) {
        if (current == last) throw stop_iteration();
        ++current;
      }
    }

    void backward(size_t n, const out_iterator &first)
    {
      typedef typename std::iterator_traits<out_iterator>::iterator_category category;
      if (std::is_base_of<std::random_access_iterator_tag, category>::value) {
        const size_t room = static_cast<size_t>(std::distance(first, current));
        if (n > room) {
          current = first;
          throw stop_iteration();
        }
        std::advance(current, -static_cast<ptrdiff_t>(n));
        return;
      }
      while (n--) {
        if (current == first) throw stop_iteration();
        --current;
      }
    }

    out_iterator current;
    void *container;
    const zn::containers::PlaceTable<out_iterator> *places;
    bool stale = false;
    bool enlisted = false;

  private:
    void enlist()
    {
      if (container && !stale) {
        zn::rt::lend_position(container, this);
        enlisted = true;
      }
    }
  };
  
  template <class ValueType>
  struct from_oper 
  {
    typedef const ValueType& argument_type;
    typedef PyObject *result_type;
    result_type operator()(argument_type v) const
    {
      return swig::from(v);
    }
  };

  /* zn: open iterators stop at the container's live ends and step both
     ways, as their copies do. */
  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyForwardIteratorOpen_T :  public SwigPyIterator_T<OutIterator>
  {
  public:
    FromOper from;
    typedef OutIterator out_iterator;
    typedef ValueType value_type;
    typedef SwigPyIterator_T<out_iterator>  base;
    typedef SwigPyForwardIteratorOpen_T<OutIterator, ValueType, FromOper> self_type;
    
    template <class C>
    SwigPyForwardIteratorOpen_T(out_iterator curr, C *cont, PyObject *seq)
      : SwigPyIterator_T<OutIterator>(curr, cont, seq)
    {
    }
    
    PyObject *value() const {
      base::check_live();
      if (base::current == base::live_last()) throw stop_iteration();
      return from(static_cast<const value_type&>(*(base::current)));
    }

    bool at_end() const {
      base::check_live();
      return base::current == base::live_last();
    }
    
    SwigPyIterator *copy() const
    {
      return new self_type(*this);
    }

    SwigPyIterator *incr(size_t n = 1)
    {
      base::check_live();
      base::forward(n, base::live_last());
      return this;
    }

    SwigPyIterator *decr(size_t n = 1)
    {
      base::check_live();
      base::backward(n, base::live_first());
      return this;
    }
  };

  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyIteratorOpen_T :  public SwigPyForwardIteratorOpen_T<OutIterator, ValueType, FromOper>
  {
  public:
    typedef SwigPyIteratorOpen_T<OutIterator, ValueType, FromOper> self_type;

    template <class C>
    SwigPyIteratorOpen_T(OutIterator curr, C *cont, PyObject *seq)
      : SwigPyForwardIteratorOpen_T<OutIterator, ValueType, FromOper>(curr, cont, seq)
    {
    }

    SwigPyIterator *copy() const
    {
      return new self_type(*this);
    }
  };

  /* zn: closed iterators keep the bounds they were made with; a change of
     the container at or before a bound makes them stale. */
  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyForwardIteratorClosed_T :  public SwigPyIterator_T<OutIterator>
  {
  public:
    FromOper from;
    typedef OutIterator out_iterator;
    typedef ValueType value_type;
    typedef SwigPyIterator_T<out_iterator>  base;    
    typedef SwigPyForwardIteratorClosed_T<OutIterator, ValueType, FromOper> self_type;
    
    template <class C>
    SwigPyForwardIteratorClosed_T(out_iterator curr, out_iterator first, out_iterator last, C *cont, PyObject *seq)
      : SwigPyIterator_T<OutIterator>(curr, cont, seq), begin(first), end(last)
    {
    }
    
    PyObject *value() const {
      base::check_live();
      if (base::current == end) {
	throw stop_iteration();
      } else {
	return from(static_cast<const value_type&>(*(base::current)));
      }
    }

    bool at_end() const {
      base::check_live();
      return base::current == end;
    }
    
    SwigPyIterator *copy() const
    {
      return new self_type(*this);
    }

    SwigPyIterator *incr(size_t n = 1)
    {
      base::check_live();
      base::forward(n, end);
      return this;
    }

    SwigPyIterator *decr(size_t n = 1)
    {
      base::check_live();
      base::backward(n, begin);
      return this;
    }

  protected:
    bool bounds_within(const void *lo, const void *hi) const
    {
      return base::in(base::places->address(base::container, begin), lo, hi) ||
             base::in(base::places->address(base::container, end), lo, hi);
    }

    out_iterator begin;
    out_iterator end;
  };
  
  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyIteratorClosed_T :  public SwigPyForwardIteratorClosed_T<OutIterator,ValueType,FromOper>
  {
  public:
    typedef SwigPyIteratorClosed_T<OutIterator, ValueType, FromOper> self_type;

    template <class C>
    SwigPyIteratorClosed_T(OutIterator curr, OutIterator first, OutIterator last, C *cont, PyObject *seq)
      : SwigPyForwardIteratorClosed_T<OutIterator,ValueType,FromOper>(curr, first, last, cont, seq)
    {
    }

    SwigPyIterator *copy() const
    {
      return new self_type(*this);
    }
  };

  template<typename OutIter, class C>
  inline SwigPyIterator*
  make_output_forward_iterator(const OutIter& current, const OutIter& begin,const OutIter& end, C *cont, PyObject *seq)
  {
    return new SwigPyForwardIteratorClosed_T<OutIter>(current, begin, end, cont, seq);
  }

  template<typename OutIter, class C>
  inline SwigPyIterator*
  make_output_iterator(const OutIter& current, const OutIter& begin,const OutIter& end, C *cont, PyObject *seq)
  {
    return new SwigPyIteratorClosed_T<OutIter>(current, begin, end, cont, seq);
  }

  template<typename OutIter, class C>
  inline SwigPyIterator*
  make_output_forward_iterator(const OutIter& current, C *cont, PyObject *seq)
  {
    return new SwigPyForwardIteratorOpen_T<OutIter>(current, cont, seq);
  }

  template<typename OutIter, class C>
  inline SwigPyIterator*
  make_output_iterator(const OutIter& current, C *cont, PyObject *seq)
  {
    return new SwigPyIteratorOpen_T<OutIter>(current, cont, seq);
  }

}
}

%fragment("SwigPyIterator");
namespace swig 
{
  /*
    Throw a StopIteration exception
  */
  %ignore stop_iteration;
  struct stop_iteration {};
  
  %typemap(throws) stop_iteration {
    (void)$1;
    SWIG_SetErrorObj(PyExc_StopIteration, SWIG_Py_Void());
    SWIG_fail;
  }

  /* 
     Mark methods that return new objects
  */
  %newobject SwigPyIterator::copy;
  %newobject SwigPyIterator::operator + (ptrdiff_t n) const;
  %newobject SwigPyIterator::operator - (ptrdiff_t n) const;

  %nodirector SwigPyIterator;

#if defined(SWIGPYTHON_BUILTIN)
  %feature("python:tp_iter") SwigPyIterator "&swig::make_output_iterator_builtin";
  %feature("python:slot", "tp_iternext", functype="iternextfunc") SwigPyIterator::__next__;
#else
  %extend SwigPyIterator {
  %pythoncode %{def __iter__(self):
    return self%}
  }
#endif

  %catches(swig::stop_iteration) SwigPyIterator::value() const;
  %catches(swig::stop_iteration) SwigPyIterator::incr(size_t n = 1);
  %catches(swig::stop_iteration) SwigPyIterator::decr(size_t n = 1);
  %catches(std::invalid_argument) SwigPyIterator::distance(const SwigPyIterator &x) const;
  %catches(std::invalid_argument) SwigPyIterator::equal (const SwigPyIterator &x) const;
  /* zn: comparing or subtracting iterators of two kinds raises what equal
     raises, also through the operator entries. */
  %catches(std::invalid_argument) SwigPyIterator::operator == (const SwigPyIterator& x) const;
  %catches(std::invalid_argument) SwigPyIterator::operator != (const SwigPyIterator& x) const;
  %catches(std::invalid_argument) SwigPyIterator::operator - (const SwigPyIterator& x) const;

  /* zn: the RuntimeError carrying the exception object counts as translated,
     so that operator entries raise it instead of returning NotImplemented. */
  %typemap(throws, noblock=1) std::invalid_argument {
    SWIG_Python_Raise(SWIG_NewPointerObj((new std::invalid_argument(static_cast< const std::invalid_argument& >($1))), $descriptor(std::invalid_argument *), SWIG_POINTER_OWN), "std::invalid_argument", $descriptor(std::invalid_argument *));
    zn::rt::mark_translated();
    SWIG_fail;
  }
  %catches(swig::stop_iteration) SwigPyIterator::__next__();
  %catches(swig::stop_iteration) SwigPyIterator::next();
  %catches(swig::stop_iteration) SwigPyIterator::previous();
  %catches(swig::stop_iteration) SwigPyIterator::advance(ptrdiff_t n);
  %catches(swig::stop_iteration) SwigPyIterator::operator += (ptrdiff_t n);
  %catches(swig::stop_iteration) SwigPyIterator::operator -= (ptrdiff_t n);
  %catches(swig::stop_iteration) SwigPyIterator::operator + (ptrdiff_t n) const;
  %catches(swig::stop_iteration) SwigPyIterator::operator - (ptrdiff_t n) const;

  struct SwigPyIterator
  {
  protected:
    SwigPyIterator(PyObject *seq);

  public:
    virtual ~SwigPyIterator();

    // Access iterator method, required by Python
    virtual PyObject *value() const = 0;

    // Forward iterator method, required by Python
    virtual SwigPyIterator *incr(size_t n = 1) = 0;
    
    // Backward iterator method, very common in C++, but not required in Python
    virtual SwigPyIterator *decr(size_t n = 1);

    // Random access iterator methods, but not required in Python
    virtual ptrdiff_t distance(const SwigPyIterator &x) const;

    virtual bool equal (const SwigPyIterator &x) const;
    
    // C++ common/needed methods
    virtual SwigPyIterator *copy() const = 0;

    PyObject *next();
    PyObject *__next__();
    PyObject *previous();
    SwigPyIterator *advance(ptrdiff_t n);

    bool operator == (const SwigPyIterator& x)  const;
    bool operator != (const SwigPyIterator& x) const;
    SwigPyIterator& operator += (ptrdiff_t n);
    SwigPyIterator& operator -= (ptrdiff_t n);
    SwigPyIterator* operator + (ptrdiff_t n) const;
    SwigPyIterator* operator - (ptrdiff_t n) const;
    ptrdiff_t operator - (const SwigPyIterator& x) const;
  };
}

