/* -----------------------------------------------------------------------------
 * pycontainer.swg
 *
 * Python sequence <-> C++ container wrapper
 *
 * This wrapper, and its iterator, allows a general use (and reuse) of
 * the mapping between C++ and Python, thanks to the C++ templates.
 *
 * Of course, it needs the C++ compiler to support templates, but
 * since we will use this wrapper with the STL containers, that should
 * be the case.
 * ----------------------------------------------------------------------------- *
 * zn: our copy of SWIG 4.1.1's pycontainer.swg, found before SWIG's own.
 * Changes, each marked "zn:" where it stands:
 *  - slices are read exactly: components must be None or ints within 64
 *    bits (raised before anything else), counts are exact for every step,
 *    start >= size with a positive step selects nothing; extended slices are
 *    deleted in one pass;
 *  - indices and steps are negated without overflow;
 *  - slice parameters are PySliceObject pointers (so the prototypes say);
 *  - a right-hand side that is the container itself is copied first;
 *  - entries report storage moves to the lending records of the runtime
 *    before they move, remove or overwrite elements (ZnContainerHooks);
 *    element views are lent from their container;
 *  - element views over bare pointer objects keep their owner through the
 *    runtime (no error left set);
 *  - iterators know their container and keep the entry's self alive; a
 *    position argument must be a live position of the entry's container.
 * ----------------------------------------------------------------------------- */

%{
#include <iostream>
%}

/* zn: slice parameters are PySliceObject pointers, in the code and in the
   prototype texts. */
#define SWIGPY_SLICEOBJECT PySliceObject


#if !defined(SWIG_NO_EXPORT_ITERATOR_METHODS)
# if !defined(SWIG_EXPORT_ITERATOR_METHODS)
#  define SWIG_EXPORT_ITERATOR_METHODS SWIG_EXPORT_ITERATOR_METHODS
# endif
#endif

%include <pyiterators.swg>

/**** The PySequence C++ Wrap ***/

%fragment("<stdexcept>");

%include <std_except.i>

%fragment("container_owner_attribute_init", "init") {
  // thread safe initialization
  swig::container_owner_attribute();
}

%fragment("reference_container_owner", "header", fragment="container_owner_attribute_init") {
namespace swig {
  static PyObject* container_owner_attribute() {
    static PyObject* attr = SWIG_Python_str_FromChar("__swig_container");
    return attr;
  }

  template <typename T>
  struct container_owner {
    // By default, do not add the back-reference (for value types)
    // Specialization below will check the reference for pointer types.
    static bool back_reference(PyObject* /*child*/, PyObject* /*owner*/) {
      return false;
    }
  };

  template <>
  struct container_owner<swig::pointer_category> {  
    /*
     * Call to add a back-reference to the owning object when returning a 
     * reference from a container.  Will only set the reference if child
     * is a SWIG wrapper object that does not own the pointer.
     *
     * returns whether the reference was set or not
     */
    /* zn: a bare pointer object (no attribute dictionary) keeps its owner
       through the runtime's keep-alive alone, and no error stays set. */
    static bool back_reference(PyObject* child, PyObject* owner) {
      SwigPyObject* swigThis = SWIG_Python_GetSwigThis(child);
      if (swigThis && (swigThis->own & SWIG_POINTER_OWN) != SWIG_POINTER_OWN) {
        zn::rt::keep_alive(child, owner);
        if (reinterpret_cast<PyObject *>(swigThis) == child) return false;
        if (PyObject_SetAttr(child, container_owner_attribute(), owner) != -1) return true;
        PyErr_Clear();
      }
      return false;
    }
  };
}
}

%fragment(SWIG_Traits_frag(swig::SwigPtr_PyObject),"header",fragment="StdTraits") {
namespace swig {
  template <>  struct traits<SwigPtr_PyObject > {
    typedef value_category category;
    static const char* type_name() { return  "SwigPtr_PyObject"; }
  };
  
  template <>  struct traits_from<SwigPtr_PyObject> {
    typedef SwigPtr_PyObject value_type;
    static PyObject *from(const value_type& val) {
      PyObject *obj = static_cast<PyObject *>(val);
      Py_XINCREF(obj);
      return obj;
    }
  };
  
  template <> 
  struct traits_check<SwigPtr_PyObject, value_category> {
    static bool check(SwigPtr_PyObject) {
      return true;
    }
  };
  
  template <>  struct traits_asval<SwigPtr_PyObject > {   
    typedef SwigPtr_PyObject value_type;
    static int asval(PyObject *obj, value_type *val) {
      if (val) *val = obj;
      return SWIG_OK;
    }
  };
}
}

%fragment(SWIG_Traits_frag(swig::SwigVar_PyObject),"header",fragment="StdTraits") {
namespace swig {
  template <>  struct traits<SwigVar_PyObject > {
    typedef value_category category;
    static const char* type_name() { return  "SwigVar_PyObject"; }
  };
  
  template <>  struct traits_from<SwigVar_PyObject> {
    typedef SwigVar_PyObject value_type;
    static PyObject *from(const value_type& val) {
      PyObject *obj = static_cast<PyObject *>(val);
      Py_XINCREF(obj);
      return obj;
    }
  };
  
  template <> 
  struct traits_check<SwigVar_PyObject, value_category> {
    static bool check(SwigVar_PyObject) {
      return true;
    }
  };
  
  template <>  struct traits_asval<SwigVar_PyObject > {   
    typedef SwigVar_PyObject value_type;
    static int asval(PyObject *obj, value_type *val) {
      if (val) *val = obj;
      return SWIG_OK;
    }
  };
} 
}

/* zn: what the container entries report to the lending records
   (module/runtime.h) before they move, remove or overwrite elements, and the
   element views they lend. Vectors: everything on reallocation, else from
   the first changed index; node containers: the removed nodes. */
%fragment("ZnContainerHooks","header") {
%#include <iterator>
%#include <list>
%#include <memory>
%#include <new>
%#include <stdexcept>
%#include <vector>
%#include <cstdint>
%#include <unistd.h>
namespace zn {
namespace containers {

template <class T>
void *clone_element(const void *elem) { return new T(*static_cast<const T *>(elem)); }

template <class T>
inline void overwriting(T &elem) { zn::rt::storage_overwritten(std::addressof(elem), sizeof(T)); }

// Vectors.
template <class T, class A>
inline void moving_from(std::vector<T, A> &v, size_t i) {
  if (zn::rt::has_lent(&v)) zn::rt::storage_moves(&v, v.data() + i, nullptr);
}
template <class T, class A>
inline void moving_all(std::vector<T, A> &v) { zn::rt::storage_moves(&v); }
template <class T, class A>
inline void removing(std::vector<T, A> &v, typename std::vector<T, A>::iterator first,
                     typename std::vector<T, A>::iterator /*last*/) {
  moving_from(v, static_cast<size_t>(first - v.begin()));
}
// `replaced` elements at `at` give way to `replaced + grow` new ones.
template <class T, class A>
inline void growing(std::vector<T, A> &v, size_t at, size_t grow, size_t /*replaced*/) {
  if (grow > v.capacity() - v.size()) moving_all(v);
  else moving_from(v, at);
}
template <class T, class A>
inline void remove_every(std::vector<T, A> &v, size_t low, size_t mag, size_t count) {
  moving_from(v, low);
  const size_t n = v.size();
  size_t w = low, next = low, k = 0;
  for (size_t r = low; r < n; ++r) {
    if (k < count && r == next) {
      if (++k < count) next += mag;
      continue;
    }
    v[w++] = std::move(v[r]);
  }
  v.erase(v.begin() + static_cast<ptrdiff_t>(w), v.end());
}
template <class T, class A>
inline const void *lent_extent_end(const std::vector<T, A> &v) { return v.data() + v.size(); }

// Node containers: nodes never move; removed nodes release what they lent.
template <class C>
inline void moving_all(C &c) { zn::rt::storage_moves(&c); }
template <class C>
inline void removing(C &c, typename C::iterator first, typename C::iterator last) {
  if (!zn::rt::has_lent(&c)) return;
  for (typename C::iterator it = first; it != last; ++it) {
    const char *p = reinterpret_cast<const char *>(std::addressof(*it));
    zn::rt::storage_moves(&c, p, p + sizeof(*it));
  }
}
template <class C>
inline void growing(C &c, size_t at, size_t /*grow*/, size_t replaced) {
  if (!replaced) return;
  typename C::iterator it = c.begin();
  std::advance(it, static_cast<ptrdiff_t>(at));
  for (size_t k = 0; k < replaced; ++k, ++it) overwriting(*it);
}
template <class C>
inline void remove_every(C &c, size_t low, size_t mag, size_t count) {
  typename C::iterator it = c.begin();
  std::advance(it, static_cast<ptrdiff_t>(low));
  for (size_t k = 0; k < count; ++k) {
    typename C::iterator nx = std::next(it);
    removing(c, it, nx);
    it = c.erase(it);
    if (k + 1 < count) std::advance(it, static_cast<ptrdiff_t>(mag - 1));
  }
}
template <class C>
inline const void *lent_extent_end(const C &) { return nullptr; }

// An element view lent from `c`: a borrowed proxy that keeps its container
// alive, is recorded in the container's lending record, and reaches to the
// end of a vector's storage (one element of a node container).
template <class C, class T>
inline void lend(C &c, PyObject *view, PyObject *owner, const T *elem) {
  zn::rt::keep_alive(view, owner);
  zn::rt::lend_element(&c, view, elem, sizeof(T), &clone_element<T>, sizeof(C));
  const void *end = lent_extent_end(c);
  zn::rt::set_extent(view, end ? static_cast<size_t>(static_cast<const T *>(end) - elem) * sizeof(T) : sizeof(T));
}

// A count above the container's maximum size (every negative count read as
// a size) raises the length error before anything changes. A node container
// allocates node by node: a count whose nodes could not fit in the
// machine's memory raises the allocation error at once instead of growing
// until memory runs out.
inline size_t memory_bytes() {
  static const size_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) : SIZE_MAX;
  }();
  return bytes;
}
template <class T, class A>
inline void check_node_count(const std::vector<T, A> &, size_t) {}
template <class C>
inline void check_node_count(const C &, size_t n) {
  const size_t node = sizeof(typename C::value_type) + 2 * sizeof(void *);
  if (n > memory_bytes() / node) throw std::bad_alloc();
}
template <class C>
inline void check_count(const C &c, size_t n, size_t more = 0) {
  if (n > c.max_size() || more > c.max_size() - n) throw std::length_error("count above the container's maximum size");
  check_node_count(c, n + more);
}

// An argument that may lie inside the container is copied before the
// container changes.
template <class T, class A>
inline bool holds(const std::vector<T, A> &v, const T &x) {
  std::less<const T *> lt;
  return !v.empty() && !lt(std::addressof(x), v.data()) && lt(std::addressof(x), v.data() + v.size());
}
template <class C, class T>
inline bool holds(const C &, const T &) { return true; }

// A position given to an entry must be a live position of that container.
template <class Iter>
inline void check_position(const void *container, const Iter *it) {
  if (it->is_stale()) throw std::invalid_argument("iterator no longer valid: its container changed");
  if (it->get_container() != container) throw std::invalid_argument("iterator of another container");
}

// Storage-changing members with the checks and reports they need.
template <class C>
inline void push_back(C &c, const typename C::value_type &x) {
  if (holds(c, x)) {
    const typename C::value_type copy(x);
    growing(c, c.size(), 1, 0);
    c.push_back(copy);
  } else {
    growing(c, c.size(), 1, 0);
    c.push_back(x);
  }
}

// assign: a copy of the value first; new storage, when needed, is taken
// before the old elements go.
template <class T, class A>
inline void assign(std::vector<T, A> &v, size_t n, const T &x) {
  check_count(v, n);
  if (n > v.capacity()) {
    std::vector<T, A> fresh(n, x);
    moving_all(v);
    v.swap(fresh);
    return;
  }
  const T copy(x);
  moving_all(v);
  v.assign(n, copy);
}
template <class C>
inline void assign(C &c, size_t n, const typename C::value_type &x) {
  check_count(c, n);
  C fresh(n, x);
  moving_all(c);
  c.swap(fresh);
}

template <class C>
inline typename C::iterator insert(C &c, typename C::iterator pos, const typename C::value_type &x) {
  const size_t at = static_cast<size_t>(std::distance(c.begin(), pos));
  if (holds(c, x)) {
    const typename C::value_type copy(x);
    growing(c, at, 1, 0);
    return c.insert(pos, copy);
  }
  growing(c, at, 1, 0);
  return c.insert(pos, x);
}

template <class C>
inline void insert(C &c, typename C::iterator pos, size_t n, const typename C::value_type &x) {
  check_count(c, c.size(), n);
  if (!n) return;
  const size_t at = static_cast<size_t>(std::distance(c.begin(), pos));
  const typename C::value_type copy(x);
  growing(c, at, n, 0);
  c.insert(pos, n, copy);
}

// A run [first, last) of the container, first not after last.
template <class T, class A>
inline void check_run(std::vector<T, A> &, typename std::vector<T, A>::iterator first,
                      typename std::vector<T, A>::iterator last) {
  if (last < first) throw std::invalid_argument("first position after last");
}
template <class C>
inline void check_run(C &c, typename C::iterator first, typename C::iterator last) {
  for (typename C::iterator it = first;; ++it) {
    if (it == last) return;
    if (it == c.end()) throw std::invalid_argument("first position after last");
  }
}

}  // namespace containers
}  // namespace zn
}

%fragment("SwigPySequence_Base","header",fragment="<stddef.h>",fragment="StdTraits",fragment="ZnContainerHooks")
{
%#include <functional>

namespace std {
  template <>
  struct less <PyObject *>
  {
    bool
    operator()(PyObject * v, PyObject *w) const
    { 
      bool res;
      SWIG_PYTHON_THREAD_BEGIN_BLOCK;
      res = PyObject_RichCompareBool(v, w, Py_LT) ? true : false;
      /* This may fall into a case of inconsistent
               eg. ObjA > ObjX > ObjB
               but ObjA < ObjB
      */
      if( PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_TypeError) )
      {
        /* Objects can't be compared, this mostly occurred in Python 3.0 */
        /* Compare their ptr directly for a workaround */
        res = (v < w);
        PyErr_Clear();
      }
      SWIG_PYTHON_THREAD_END_BLOCK;
      return res;
    }
  };

  template <>
  struct less <swig::SwigPtr_PyObject>
  {
    bool
    operator()(const swig::SwigPtr_PyObject& v, const swig::SwigPtr_PyObject& w) const
    {
      return std::less<PyObject *>()(v, w);
    }
  };

  template <>
  struct less <swig::SwigVar_PyObject>
  {
    bool
    operator()(const swig::SwigVar_PyObject& v, const swig::SwigVar_PyObject& w) const
    {
      return std::less<PyObject *>()(v, w);
    }
  };

}

namespace swig {
  template <> struct traits<PyObject *> {
    typedef value_category category;
    static const char* type_name() { return "PyObject *"; }
  };  

  template <>  struct traits_asval<PyObject * > {   
    typedef PyObject * value_type;
    static int asval(PyObject *obj, value_type *val) {
      if (val) *val = obj;
      return SWIG_OK;
    }
  };

  template <> 
  struct traits_check<PyObject *, value_category> {
    static bool check(PyObject *) {
      return true;
    }
  };

  template <>  struct traits_from<PyObject *> {
    typedef PyObject * value_type;
    static PyObject *from(const value_type& val) {
      Py_XINCREF(val);
      return val;
    }
  };
  
}

namespace swig {
  /* zn: the magnitude of a negative index is taken without negating it. */
  template <class Difference>
  inline size_t
  check_index(Difference i, size_t size, bool insert = false) {
    if ( i < 0 ) {
      const size_t mag = size_t(0) - static_cast<size_t>(i);
      if (mag <= size)
	return size - mag;
    } else if ( (size_t) i < size ) {
      return (size_t) i;
    } else if (insert && ((size_t) i == size)) {
      return size;
    }
    throw std::out_of_range("index out of range");
  }

  /* zn: a slice, read exactly. The components are signed 64-bit ints (the
     slice typemap refuses anything else first); start and stop get the size
     added once when negative; the selected positions are first,
     first + step, ... (count of them), computed without overflow for every
     step, -2^63 included. */
  struct SliceSelection {
    Py_ssize_t first;   // first selected position (step < 0: may be -1 when count is 0)
    Py_ssize_t last;    // bound: step > 0 one past, step < 0 one before the run
    Py_ssize_t step;
    size_t mag;         // |step|
    size_t count;       // number of selected positions
  };

  inline bool slice_part(PyObject *o, long long *v) {
    if (o == Py_None) return false;
    *v = PyLong_AsLongLong(o);
    return true;
  }

  inline SliceSelection select_slice(PySliceObject *sl, size_t size) {
    const long long n = static_cast<long long>(size);
    long long step = 1, start = 0, stop = 0;
    slice_part(sl->step, &step);
    if (step == 0) throw std::invalid_argument("slice step cannot be zero");
    if (slice_part(sl->start, &start)) {
      if (start < 0) start += n;
    } else {
      start = step < 0 ? n - 1 : 0;
    }
    if (slice_part(sl->stop, &stop)) {
      if (stop < 0) stop += n;
    } else {
      stop = step < 0 ? -1 : n;
    }
    SliceSelection sel;
    sel.step = static_cast<Py_ssize_t>(step);
    if (step > 0) {
      sel.mag = static_cast<size_t>(step);
      long long first = start < 0 ? 0 : (start > n ? n : start);
      long long last = stop < 0 ? 0 : (stop > n ? n : stop);
      if (last < first) last = first;
      sel.first = static_cast<Py_ssize_t>(first);
      sel.last = static_cast<Py_ssize_t>(last);
      sel.count = last > first ? 1 + static_cast<size_t>(last - first - 1) / sel.mag : 0;
    } else {
      sel.mag = size_t(0) - static_cast<size_t>(step);
      long long first = start < -1 ? -1 : (start >= n ? n - 1 : start);
      long long last = stop < -1 ? -1 : (stop >= n ? n - 1 : stop);
      if (first < last) first = last;
      sel.first = static_cast<Py_ssize_t>(first);
      sel.last = static_cast<Py_ssize_t>(last);
      sel.count = first > last ? 1 + static_cast<size_t>(first - last - 1) / sel.mag : 0;
    }
    return sel;
  }

  // The range forms: step 1, no size added to negative bounds.
  template <class Difference>
  inline SliceSelection select_range(Difference i, Difference j, size_t size) {
    const long long n = static_cast<long long>(size);
    long long first = i < 0 ? 0 : (static_cast<long long>(i) > n ? n : static_cast<long long>(i));
    long long last = j < 0 ? 0 : (static_cast<long long>(j) > n ? n : static_cast<long long>(j));
    if (last < first) last = first;
    SliceSelection sel;
    sel.first = static_cast<Py_ssize_t>(first);
    sel.last = static_cast<Py_ssize_t>(last);
    sel.step = 1;
    sel.mag = 1;
    sel.count = static_cast<size_t>(last - first);
    return sel;
  }

  template <class Sequence, class Difference>
  inline typename Sequence::iterator
  getpos(Sequence* self, Difference i)  {
    typename Sequence::iterator pos = self->begin();
    std::advance(pos, check_index(i,self->size()));
    return pos;
  }

  template <class Sequence, class Difference>
  inline typename Sequence::const_iterator
  cgetpos(const Sequence* self, Difference i)  {
    typename Sequence::const_iterator pos = self->begin();
    std::advance(pos, check_index(i,self->size()));
    return pos;
  }

  template <class Sequence>
  inline void
  erase(Sequence* seq, const typename Sequence::iterator& position) {
    zn::containers::removing(*seq, position, std::next(position));
    seq->erase(position);
  }

  template <class Sequence>
  struct traits_reserve {
    static void reserve(Sequence & /*seq*/, typename Sequence::size_type /*n*/) {
      // This should be specialized for types that support reserve
    }
  };

  // Position of the k-th selected element (k < count).
  template <class Iter>
  inline Iter selected(Iter base, const SliceSelection &sel, size_t k) {
    // base is the container's begin(); the k-th position lies inside it.
    const size_t off = sel.step > 0 ? static_cast<size_t>(sel.first) + k * sel.mag
                                    : static_cast<size_t>(sel.first) - k * sel.mag;
    std::advance(base, static_cast<ptrdiff_t>(off));
    return base;
  }

  /* zn: slices copy exactly the selected elements, in selection order. */
  template <class Sequence>
  inline Sequence*
  getslice(const Sequence* self, const SliceSelection &sel) {
    if (sel.step == 1) {
      typename Sequence::const_iterator sb = self->begin();
      std::advance(sb, sel.first);
      typename Sequence::const_iterator se = sb;
      std::advance(se, static_cast<ptrdiff_t>(sel.count));
      return new Sequence(sb, se);
    }
    Sequence *sequence = new Sequence();
    try {
      swig::traits_reserve<Sequence>::reserve(*sequence, sel.count);
      if (sel.count) {
        typename Sequence::const_iterator it = selected(self->begin(), sel, 0);
        for (size_t k = 0; k < sel.count; ++k) {
          if (k) {
            if (sel.step > 0) std::advance(it, static_cast<ptrdiff_t>(sel.mag));
            else std::advance(it, -static_cast<ptrdiff_t>(sel.mag));
          }
          sequence->push_back(*it);
        }
      }
    } catch (...) {
      delete sequence;
      throw;
    }
    return sequence;
  }

  /* zn: a right-hand side that is the container itself is copied first;
     elements are copied before any element moves. */
  template <class Sequence, class InputSeq>
  inline void
  setslice(Sequence* self, const SliceSelection &sel, const InputSeq& is) {
    if (static_cast<const void *>(&is) == static_cast<const void *>(self)) {
      const Sequence copy(is);
      setslice(self, sel, copy);
      return;
    }
    if (sel.step == 1) {
      const size_t ssize = sel.count;
      if (ssize <= is.size()) {
        // expanding/staying the same size
        const size_t grow = is.size() - ssize;
        zn::containers::growing(*self, static_cast<size_t>(sel.first), grow, ssize);
        swig::traits_reserve<Sequence>::reserve(*self, self->size() - ssize + is.size());
        typename Sequence::iterator sb = self->begin();
        typename InputSeq::const_iterator isit = is.begin();
        std::advance(sb, sel.first);
        std::advance(isit, static_cast<ptrdiff_t>(ssize));
        self->insert(std::copy(is.begin(), isit, sb), isit, is.end());
      } else {
        // shrinking
        typename Sequence::iterator sb = self->begin();
        typename Sequence::iterator se = self->begin();
        std::advance(sb, sel.first);
        std::advance(se, sel.last);
        zn::containers::removing(*self, sb, se);
        sb = self->erase(sb, se);
        self->insert(sb, is.begin(), is.end());
      }
      return;
    }
    if (is.size() != sel.count) {
      char msg[1024];
      snprintf(msg, sizeof msg, "attempt to assign sequence of size %lu to extended slice of size %lu", (unsigned long)is.size(), (unsigned long)sel.count);
      throw std::invalid_argument(msg);
    }
    if (!sel.count) return;
    typename InputSeq::const_iterator isit = is.begin();
    typename Sequence::iterator it = selected(self->begin(), sel, 0);
    for (size_t k = 0; k < sel.count; ++k, ++isit) {
      if (k) {
        if (sel.step > 0) std::advance(it, static_cast<ptrdiff_t>(sel.mag));
        else std::advance(it, -static_cast<ptrdiff_t>(sel.mag));
      }
      zn::containers::overwriting(*it);
      *it = *isit;
    }
  }

  /* zn: an extended slice is removed in one pass over the container. */
  template <class Sequence>
  inline void
  delslice(Sequence* self, const SliceSelection &sel) {
    if (!sel.count) return;
    if (sel.mag == 1) {
      typename Sequence::iterator sb = self->begin();
      std::advance(sb, sel.step > 0 ? sel.first : sel.first + 1 - static_cast<Py_ssize_t>(sel.count));
      typename Sequence::iterator se = sb;
      std::advance(se, static_cast<ptrdiff_t>(sel.count));
      zn::containers::removing(*self, sb, se);
      self->erase(sb, se);
      return;
    }
    // lowest selected position and the distance between selected positions
    const size_t low = sel.step > 0 ? static_cast<size_t>(sel.first)
                                    : static_cast<size_t>(sel.first) - (sel.count - 1) * sel.mag;
    zn::containers::remove_every(*self, low, sel.mag, sel.count);
  }
}
}

%fragment("SwigPySequence_Cont","header",
	  fragment="StdTraits",
	  fragment="SwigPySequence_Base",
	  fragment="SwigPyIterator_T")
{
namespace swig
{
  template <class T>
  struct SwigPySequence_Ref
  {
    SwigPySequence_Ref(PyObject* seq, Py_ssize_t index)
      : _seq(seq), _index(index)
    {
    }
    
    /* zn: an item that cannot be fetched refuses the sequence. */
    operator T () const
    {
      swig::SwigVar_PyObject item = PySequence_GetItem(_seq, _index);
      if (!static_cast<PyObject *>(item)) {
        zn::rt::drop_conversion_error();  /* (an interrupt is held for the call) */
        throw std::invalid_argument("a sequence item could not be read");
      }
      try {
	return swig::as<T>(item);
      } catch (const std::invalid_argument& e) {
	char msg[1024];
	sprintf(msg, "in sequence element %d ", (int)_index);
	if (!PyErr_Occurred()) {
	  ::%type_error(swig::type_name<T>());
	}
	SWIG_Python_AddErrorMsg(msg);
	SWIG_Python_AddErrorMsg(e.what());
	throw;
      }
    }

    SwigPySequence_Ref& operator=(const T& v)
    {
      PySequence_SetItem(_seq, _index, swig::from<T>(v));
      return *this;
    }

  private:
    PyObject* _seq;
    Py_ssize_t _index;
  };

  template <class T>
  struct SwigPySequence_ArrowProxy
  {
    SwigPySequence_ArrowProxy(const T& x): m_value(x) {}
    const T* operator->() const { return &m_value; }
    operator const T*() const { return &m_value; }
    T m_value;
  };

  template <class T, class Reference >
  struct SwigPySequence_InputIterator
  {
    typedef SwigPySequence_InputIterator<T, Reference > self;

    typedef std::random_access_iterator_tag iterator_category;
    typedef Reference reference;
    typedef T value_type;
    typedef T* pointer;
    typedef Py_ssize_t difference_type;

    SwigPySequence_InputIterator()
    {
    }

    SwigPySequence_InputIterator(PyObject* seq, Py_ssize_t index)
      : _seq(seq), _index(index)
    {
    }

    reference operator*() const
    {
      return reference(_seq, _index);
    }

    SwigPySequence_ArrowProxy<T>
    operator->() const {
      return SwigPySequence_ArrowProxy<T>(operator*());
    }

    bool operator==(const self& ri) const
    {
      return (_index == ri._index) && (_seq == ri._seq);
    }

    bool operator!=(const self& ri) const
    {
      return !(operator==(ri));
    }

    self& operator ++ ()
    {
      ++_index;
      return *this;
    }

    self& operator -- ()
    {
      --_index;
      return *this;
    }

    self& operator += (difference_type n)
    {
      _index += n;
      return *this;
    }

    self operator +(difference_type n) const
    {
      return self(_seq, _index + n);
    }

    self& operator -= (difference_type n)
    {
      _index -= n;
      return *this;
    }

    self operator -(difference_type n) const
    {
      return self(_seq, _index - n);
    }

    difference_type operator - (const self& ri) const
    {
      return _index - ri._index;
    }

    bool operator < (const self& ri) const
    {
      return _index < ri._index;
    }

    reference
    operator[](difference_type n) const
    {
      return reference(_seq, _index + n);
    }

  private:
    PyObject* _seq;
    difference_type _index;
  };

  // STL container wrapper around a Python sequence
  template <class T>
  struct SwigPySequence_Cont
  {
    typedef SwigPySequence_Ref<T> reference;
    typedef const SwigPySequence_Ref<T> const_reference;
    typedef T value_type;
    typedef T* pointer;
    typedef Py_ssize_t difference_type;
    typedef size_t size_type;
    typedef const pointer const_pointer;
    typedef SwigPySequence_InputIterator<T, reference> iterator;
    typedef SwigPySequence_InputIterator<T, const_reference> const_iterator;

    /* zn: the length is read once, here; a sequence whose length cannot
       be read (a 0-d array, a __len__ that raises) is refused. */
    SwigPySequence_Cont(PyObject* seq) : _seq(0), _size(0)
    {
      if (!PySequence_Check(seq)) {
	throw std::invalid_argument("a sequence is expected");
      }
      const Py_ssize_t n = PySequence_Size(seq);
      if (n < 0) {
        zn::rt::drop_conversion_error();  /* (an interrupt is held for the call) */
        throw std::invalid_argument("a sequence whose length cannot be read");
      }
      _seq = seq;
      _size = n;
      Py_INCREF(_seq);
    }

    ~SwigPySequence_Cont()
    {
      Py_XDECREF(_seq);
    }

    size_type size() const
    {
      return static_cast<size_type>(_size);
    }

    /* zn: true while the sequence still has the length read at the start. */
    bool same_length() const
    {
      const Py_ssize_t n = PySequence_Size(_seq);
      if (n < 0) zn::rt::drop_conversion_error();
      return n == _size;
    }

    bool empty() const
    {
      return size() == 0;
    }

    iterator begin()
    {
      return iterator(_seq, 0);
    }

    const_iterator begin() const
    {
      return const_iterator(_seq, 0);
    }

    iterator end()
    {
      return iterator(_seq, size());
    }

    const_iterator end() const
    {
      return const_iterator(_seq, size());
    }

    reference operator[](difference_type n)
    {
      return reference(_seq, n);
    }

    const_reference operator[](difference_type n)  const
    {
      return const_reference(_seq, n);
    }

    /* zn: the item test refuses an item that cannot be fetched and a
       length that changed while the items were read. */
    bool check() const
    {
      for (Py_ssize_t i = 0; i < _size; ++i) {
	swig::SwigVar_PyObject item = PySequence_GetItem(_seq, i);
	if (!static_cast<PyObject *>(item)) {
	  zn::rt::drop_conversion_error();
	  return false;
	}
	if (!swig::check<value_type>(item))
	  return false;
      }
      return same_length();
    }

  private:
    PyObject* _seq;
    Py_ssize_t _size;
  };

}
}

%define %swig_sequence_iterator(Sequence...)
  %swig_sequence_iterator_with_making_function(swig::make_output_iterator,Sequence...)
%enddef

%define %swig_sequence_forward_iterator(Sequence...)
  %swig_sequence_iterator_with_making_function(swig::make_output_forward_iterator,Sequence...)
%enddef

/* zn: iterator results know their container (arg1, as the entry converted
   it) and keep the entry's self object alive; a position argument must be
   live and of the entry's own container (ValueError otherwise). */
%define %swig_sequence_iterator_with_making_function(Make_output_iterator,Sequence...)
#if defined(SWIG_EXPORT_ITERATOR_METHODS)
  class iterator;
  class reverse_iterator;
  class const_iterator;
  class const_reverse_iterator;

  %typemap(out,noblock=1,fragment="SwigPySequence_Cont")
    iterator, reverse_iterator, const_iterator, const_reverse_iterator {
    $result = SWIG_NewPointerObj(Make_output_iterator(%static_cast($1,const $type &), arg1, $self),
				 swig::SwigPyIterator::descriptor(),SWIG_POINTER_OWN);
  }
  %typemap(out,noblock=1,fragment="SwigPySequence_Cont")
    std::pair<iterator, iterator>, std::pair<const_iterator, const_iterator> {
    $result = PyTuple_New(2);
    PyTuple_SetItem($result,0,SWIG_NewPointerObj(Make_output_iterator(%static_cast($1,const $type &).first, arg1, $self),
						 swig::SwigPyIterator::descriptor(),SWIG_POINTER_OWN));
    PyTuple_SetItem($result,1,SWIG_NewPointerObj(Make_output_iterator(%static_cast($1,const $type &).second, arg1, $self),
						 swig::SwigPyIterator::descriptor(),SWIG_POINTER_OWN));    
  }

  %fragment("SwigPyPairBoolOutputIterator","header",fragment=SWIG_From_frag(bool),fragment="SwigPySequence_Cont") {}

  %typemap(out,noblock=1,fragment="SwigPyPairBoolOutputIterator")
    std::pair<iterator, bool>, std::pair<const_iterator, bool> {
    $result = PyTuple_New(2);
    PyTuple_SetItem($result,0,SWIG_NewPointerObj(Make_output_iterator(%static_cast($1,const $type &).first, arg1, $self),
					       swig::SwigPyIterator::descriptor(),SWIG_POINTER_OWN));    
    PyTuple_SetItem($result,1,SWIG_From(bool)(%static_cast($1,const $type &).second));
  }

  %typemap(in,noblock=1,fragment="SwigPySequence_Cont")
    iterator(swig::SwigPyIterator *iter = 0, int res),
    reverse_iterator(swig::SwigPyIterator *iter = 0, int res),
    const_iterator(swig::SwigPyIterator *iter = 0, int res),
    const_reverse_iterator(swig::SwigPyIterator *iter = 0, int res) {
    res = SWIG_ConvertPtr($input, %as_voidptrptr(&iter), swig::SwigPyIterator::descriptor(), 0);
    if (!SWIG_IsOK(res) || !iter) {
      %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
    } else {
      swig::SwigPyIterator_T<$type > *iter_t = dynamic_cast<swig::SwigPyIterator_T<$type > *>(iter);
      if (iter_t) {
        /* zn: None as self is refused first, by the None-as-self test. */
        if (arg1 && (iter_t->is_stale() || iter_t->get_container() != static_cast<const void *>(arg1))) {
          SWIG_exception_fail(SWIG_ValueError, iter_t->is_stale() ? "iterator no longer valid: its container changed"
                                                                 : "iterator of another container");
        }
	$1 = iter_t->get_current();
      } else {
	%argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
      }
    }
  }

  %typecheck(%checkcode(ITERATOR),noblock=1,fragment="SwigPySequence_Cont")
    iterator, reverse_iterator, const_iterator, const_reverse_iterator {
    swig::SwigPyIterator *iter = 0;
    int res = SWIG_ConvertPtr($input, %as_voidptrptr(&iter), swig::SwigPyIterator::descriptor(), 0);
    $1 = (SWIG_IsOK(res) && iter && (dynamic_cast<swig::SwigPyIterator_T<$type > *>(iter) != 0));
  }

  %fragment("SwigPySequence_Cont");

  %newobject iterator(PyObject **PYTHON_SELF);
  %extend  {
    swig::SwigPyIterator* iterator(PyObject **PYTHON_SELF) {
      return Make_output_iterator(self->begin(), self->begin(), self->end(), self, *PYTHON_SELF);
    }

#if defined(SWIGPYTHON_BUILTIN)
  %feature("python:slot", "tp_iter", functype="getiterfunc") iterator;
#else
  %pythoncode %{def __iter__(self):
    return self.iterator()%}
#endif
  }

#endif //SWIG_EXPORT_ITERATOR_METHODS
%enddef


/**** The python container methods  ****/

%define %swig_container_methods(Container...)

/* deprecated in Python 2 */
#if 1
  %newobject __getslice__;
#endif
  %newobject __getitem__(SWIGPY_SLICEOBJECT *slice);

#if defined(SWIGPYTHON_BUILTIN)
  %feature("python:slot", "nb_nonzero", functype="inquiry") __nonzero__;
  %feature("python:slot", "sq_length", functype="lenfunc") __len__;
#endif // SWIGPYTHON_BUILTIN

  %extend {
    bool __nonzero__() const {
      return !(self->empty());
    }

    /* Alias for Python 3 compatibility */
    bool __bool__() const {
      return !(self->empty());
    }

    size_type __len__() const {
      return self->size();
    }

    // Although __getitem__, front, back actually use a const value_type& return type, the typemaps below
    // use non-const so that they can be easily overridden by users if necessary.
    /* zn: element views are lent from the container (zn::containers::lend). */
    %typemap(ret, fragment="reference_container_owner", noblock=1) value_type& __getitem__, value_type& front, value_type& back {
      zn::containers::lend(*arg1, $result, $self, $1);
      (void)swig::container_owner<swig::traits<$*1_ltype>::category>::back_reference($result, $self);
    }
  }
%enddef



%define %swig_sequence_methods_common(Sequence...)
  %swig_sequence_iterator(%arg(Sequence))
  %swig_container_methods(%arg(Sequence))

  %fragment("SwigPySequence_Base");

#if defined(SWIGPYTHON_BUILTIN)
  //%feature("python:slot", "sq_item", functype="ssizeargfunc") __getitem__;
  //%feature("python:slot", "sq_slice", functype="ssizessizeargfunc") __getslice__;
  //%feature("python:slot", "sq_ass_item", functype="ssizeobjargproc") __setitem__;
  //%feature("python:slot", "sq_ass_slice", functype="ssizessizeobjargproc") __setslice__;
  %feature("python:slot", "mp_subscript", functype="binaryfunc") __getitem__;
  %feature("python:slot", "mp_ass_subscript", functype="objobjargproc") __setitem__;
#endif // SWIGPYTHON_BUILTIN

  %extend {
    /* typemap for slice object support */
    /* zn: each component must be None or an int within 64 bits, tested
       before anything else happens. */
    %typemap(in) SWIGPY_SLICEOBJECT* {
      if (!PySlice_Check($input)) {
        %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
      }
      {
        PySliceObject *zn_slice = (PySliceObject *)$input;
        PyObject *zn_parts[3] = {zn_slice->start, zn_slice->stop, zn_slice->step};
        for (int zn_k = 0; zn_k < 3; ++zn_k) {
          if (zn_parts[zn_k] == Py_None) continue;
          if (!PyLong_Check(zn_parts[zn_k])) {
            PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None");
            SWIG_fail;
          }
          (void)PyLong_AsLongLong(zn_parts[zn_k]);
          if (PyErr_Occurred()) SWIG_fail;
        }
      }
      $1 = (SWIGPY_SLICEOBJECT *) $input;
    }
    %typemap(typecheck,precedence=SWIG_TYPECHECK_POINTER) SWIGPY_SLICEOBJECT* {
      $1 = PySlice_Check($input);
    }

/* deprecated in Python 2 */
#if 1
    Sequence* __getslice__(difference_type i, difference_type j) throw (std::out_of_range, std::invalid_argument) {
      return swig::getslice(self, swig::select_range(i, j, self->size()));
    }

    void __setslice__(difference_type i, difference_type j) throw (std::out_of_range, std::invalid_argument) {
      swig::setslice(self, swig::select_range(i, j, self->size()), Sequence());
    }

    void __setslice__(difference_type i, difference_type j, const Sequence& v) throw (std::out_of_range, std::invalid_argument) {
      swig::setslice(self, swig::select_range(i, j, self->size()), v);
    }

    void __delslice__(difference_type i, difference_type j) throw (std::out_of_range, std::invalid_argument) {
      swig::delslice(self, swig::select_range(i, j, self->size()));
    }
#endif

    void __delitem__(difference_type i) throw (std::out_of_range, std::invalid_argument) {
      swig::erase(self, swig::getpos(self, i));
    }

    /* Overloaded methods for Python 3 compatibility 
     * (Also useful in Python 2.x)
     */
    Sequence* __getitem__(SWIGPY_SLICEOBJECT *slice) throw (std::out_of_range, std::invalid_argument) {
      return swig::getslice(self, swig::select_slice(slice, self->size()));
    }

    void __setitem__(SWIGPY_SLICEOBJECT *slice, const Sequence& v) throw (std::out_of_range, std::invalid_argument) {
      swig::setslice(self, swig::select_slice(slice, self->size()), v);
    }

    void __setitem__(SWIGPY_SLICEOBJECT *slice) throw (std::out_of_range, std::invalid_argument) {
      swig::delslice(self, swig::select_slice(slice, self->size()));
    }

    void __delitem__(SWIGPY_SLICEOBJECT *slice) throw (std::out_of_range, std::invalid_argument) {
      swig::delslice(self, swig::select_slice(slice, self->size()));
    }

  }
%enddef

%define %swig_sequence_methods_non_resizable(Sequence...)
  %swig_sequence_methods_common(%arg(Sequence))
  %extend {
    const value_type& __getitem__(difference_type i) const throw (std::out_of_range) {
      return *(swig::cgetpos(self, i));
    }

    /* zn: what was lent from inside the replaced element is released. */
    void __setitem__(difference_type i, const value_type& x) throw (std::out_of_range) {
      Sequence::iterator zn_pos = swig::getpos(self,i);
      if (std::addressof(*zn_pos) == std::addressof(x)) return;
      zn::containers::overwriting(*zn_pos);
      *zn_pos = x;
    }

#if defined(SWIGPYTHON_BUILTIN)
    // This will be called through the mp_ass_subscript slot to delete an entry.
    void __setitem__(difference_type i) throw (std::out_of_range, std::invalid_argument) {
      swig::erase(self, swig::getpos(self, i));
    }
#endif

  }
%enddef

/* zn: pop copies the last element before it goes. */
%define %swig_sequence_methods(Sequence...)
  %swig_sequence_methods_non_resizable(%arg(Sequence))
  %extend {
    value_type pop() throw (std::out_of_range) {
      if (self->size() == 0)
	throw std::out_of_range("pop from empty container");
      Sequence::value_type x = self->back();
      zn::containers::removing(*self, std::prev(self->end()), self->end());
      self->pop_back();
      return x;
    }

    void append(const value_type& x) {
      zn::containers::push_back(*self, x);
    }
  }
%enddef

%define %swig_sequence_methods_non_resizable_val(Sequence...)
  %swig_sequence_methods_common(%arg(Sequence))
  %extend {
    value_type __getitem__(difference_type i) throw (std::out_of_range) {
      return *(swig::cgetpos(self, i));
    }

    void __setitem__(difference_type i, value_type x) throw (std::out_of_range) {
      *(swig::getpos(self,i)) = x;
    }

#if defined(SWIGPYTHON_BUILTIN)
    // This will be called through the mp_ass_subscript slot to delete an entry.
    void __setitem__(difference_type i) throw (std::out_of_range, std::invalid_argument) {
      swig::erase(self, swig::getpos(self, i));
    }
#endif
  }
%enddef

%define %swig_sequence_methods_val(Sequence...)
  %swig_sequence_methods_non_resizable_val(%arg(Sequence))
  %extend {
    value_type pop() throw (std::out_of_range) {
      if (self->size() == 0)
	throw std::out_of_range("pop from empty container");
      Sequence::value_type x = self->back();
      zn::containers::removing(*self, std::prev(self->end()), self->end());
      self->pop_back();
      return x;
    }

    void append(value_type x) {
      zn::containers::push_back(*self, x);
    }
  }
%enddef



//
// Common fragments
//

%fragment("StdSequenceTraits","header",
	  fragment="StdTraits",
	  fragment="SwigPySequence_Cont")
{
namespace swig {
  /* zn: the items as far as the length read at the start; a sequence whose
     length changed meanwhile is refused. */
  template <class SwigPySeq, class Seq>
  inline void
  assign(const SwigPySeq& swigpyseq, Seq* seq) {
    // seq->assign(swigpyseq.begin(), swigpyseq.end()); // not used as not always implemented
    typedef typename SwigPySeq::value_type value_type;
    typename SwigPySeq::const_iterator it = swigpyseq.begin();
    for (;it != swigpyseq.end(); ++it) {
      seq->insert(seq->end(),(value_type)(*it));
    }
    if (!swigpyseq.same_length()) throw std::invalid_argument("the sequence changed its length while it was read");
  }

  template <class Seq, class T = typename Seq::value_type >
  struct traits_asptr_stdseq {
    typedef Seq sequence;
    typedef T value_type;

    static int asptr(PyObject *obj, sequence **seq) {
      if (obj == Py_None || SWIG_Python_GetSwigThis(obj)) {
	sequence *p;
	swig_type_info *descriptor = swig::type_info<sequence>();
	if (descriptor && SWIG_IsOK(::SWIG_ConvertPtr(obj, (void **)&p, descriptor, 0))) {
	  if (seq) *seq = p;
	  return SWIG_OLDOBJ;
	}
      } else if (PySequence_Check(obj)) {
	/* zn: the items are copied (or only tested): the call holds none of
	   the objects their conversions found. */
	zn::rt::ArgMark copied;
	try {
	  SwigPySequence_Cont<value_type> swigpyseq(obj);
	  if (seq) {
	    std::unique_ptr<sequence> pseq(new sequence());
	    assign(swigpyseq, pseq.get());
	    *seq = pseq.release();
	    return SWIG_NEWOBJ;
	  } else {
	    return swigpyseq.check() ? SWIG_OK : SWIG_ERROR;
	  }
	} catch (std::exception& e) {
	  /* zn: no memory for the copy is no wrong type: MemoryError, held
	     for the call as an interrupt is */
	  if (dynamic_cast<std::bad_alloc *>(&e) || dynamic_cast<std::length_error *>(&e)) {
	    PyErr_NoMemory();
	    zn::rt::drop_conversion_error();
	    return SWIG_ERROR;
	  }
	  if (seq) {
	    if (!PyErr_Occurred()) {
	      PyErr_SetString(PyExc_TypeError, e.what());
	    }
	    /* zn: an item out of its element's range raises OverflowError. */
	    if (PyErr_ExceptionMatches(PyExc_OverflowError)) return SWIG_OverflowError;
	  }
	  return SWIG_ERROR;
	}
      }
      return SWIG_ERROR;
    }
  };

  template <class Seq, class T = typename Seq::value_type >
  struct traits_from_stdseq {
    typedef Seq sequence;
    typedef T value_type;
    typedef typename Seq::size_type size_type;
    typedef typename sequence::const_iterator const_iterator;

    static PyObject *from(const sequence& seq) {
%#ifdef SWIG_PYTHON_EXTRA_NATIVE_CONTAINERS
      swig_type_info *desc = swig::type_info<sequence>();
      if (desc && desc->clientdata) {
	return SWIG_InternalNewPointerObj(new sequence(seq), desc, SWIG_POINTER_OWN);
      }
%#endif
      size_type size = seq.size();
      if (size <= (size_type)INT_MAX) {
	PyObject *obj = PyTuple_New((Py_ssize_t)size);
	Py_ssize_t i = 0;
	for (const_iterator it = seq.begin(); it != seq.end(); ++it, ++i) {
	  PyTuple_SetItem(obj,i,swig::from<value_type>(*it));
	}
	return obj;
      } else {
	PyErr_SetString(PyExc_OverflowError,"sequence size not valid in python");
	return NULL;
      }
    }
  };
}
}
