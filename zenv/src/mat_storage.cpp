// Lifetime of matrix headers: construction, copies, storage and release.

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/utility"
#include "raise.h"
#include "zenv/core/defs.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

const char kFile[] = "zenv/src/mat_storage.cpp";

void add_ref(MatData* u) { __atomic_add_fetch(&u->refcount, 1, __ATOMIC_RELAXED); }

// True when the caller dropped the last reference.
bool drop_ref(MatData* u) { return __atomic_sub_fetch(&u->refcount, 1, __ATOMIC_ACQ_REL) == 0; }

void give_back(MatData* u) {
    const MatAllocator* a = u->allocator ? u->allocator : Mat::get_std_allocator();
    a->deallocate(u);
}

// Extents and strides of headers with more than two dimensions live in one
// block: a word holding the dimension count, the strides (step.p points at the
// first), then the count again as an int and the extents (size.p points at the
// first, so size.p[-1] is the count).
struct ShapeBlock {
    size_t* steps;
    int* sizes;
};

ShapeBlock new_shape_block(int ndims) {
    const size_t bytes = (1 + static_cast<size_t>(ndims)) * sizeof(size_t) + (1 + static_cast<size_t>(ndims)) * sizeof(int);
    size_t* words = static_cast<size_t*>(::operator new(bytes));
    words[0] = static_cast<size_t>(ndims);
    size_t* steps = words + 1;
    int* ints = reinterpret_cast<int*>(steps + ndims);
    ints[0] = ndims;
    return ShapeBlock{steps, ints + 1};
}

int shape_block_dims(const size_t* steps) { return static_cast<int>(steps[-1]); }

int* shape_block_sizes(size_t* steps) { return reinterpret_cast<int*>(steps + shape_block_dims(steps)) + 1; }

[[noreturn]] void bad_argument(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Byte strides of a continuous array of the extents, and its total size; raises
// when the size does not fit 64 bits.
size_t continuous_steps(int ndims, const int* sizes, size_t esz, size_t* steps, const char* func) {
    size_t s = esz;
    for (int k = ndims - 1; k >= 0; --k) {
        steps[k] = s;
        if (__builtin_mul_overflow(s, static_cast<size_t>(sizes[k]), &s)) {
            detail::throw_library_error<exceptions::MemoryError>("The array is too large to be addressed", func,
                                                                  kFile, __LINE__);
        }
    }
    return s;
}

}  // namespace

Mat::Mat()
    : flags(kMagicVal),
      dims(0),
      rows(0),
      cols(0),
      data(nullptr),
      datastart(nullptr),
      dataend(nullptr),
      datalimit(nullptr),
      allocator(nullptr),
      u(nullptr),
      size(&rows) {}

Mat::Mat(const Mat& m)
    : flags(m.flags),
      dims(0),
      rows(0),
      cols(0),
      data(m.data),
      datastart(m.datastart),
      dataend(m.dataend),
      datalimit(m.datalimit),
      allocator(m.allocator),
      u(m.u),
      size(&rows) {
    copy_shape(m);
    if (u) add_ref(u);
}

Mat::Mat(Mat&& m) noexcept : size(&rows) { take_over(m); }

Mat::~Mat() {
    release();
    free_shape();
}

Mat& Mat::operator=(const Mat& m) {
    if (this == &m) return *this;
    if (m.u) add_ref(m.u);
    MatData* keep = m.u;
    try {
        release();
        copy_shape(m);
    } catch (...) {
        if (keep && drop_ref(keep)) give_back(keep);
        throw;
    }
    flags = m.flags;
    data = m.data;
    datastart = m.datastart;
    dataend = m.dataend;
    datalimit = m.datalimit;
    allocator = m.allocator;
    u = keep;
    return *this;
}

Mat& Mat::operator=(Mat&& m) noexcept {
    if (this == &m) return *this;
    release();
    free_shape();
    take_over(m);
    return *this;
}

void Mat::free_shape() {
    if (step.p != step.buf) ::operator delete(step.p - 1);
    step.p = step.buf;
    size.p = &rows;
}

void Mat::set_shape(int ndims, const int* sizes, const size_t* steps) {
    if (ndims <= 2) {
        free_shape();
        dims = ndims;
        rows = ndims > 0 ? sizes[0] : 0;
        cols = ndims > 1 ? sizes[1] : (ndims == 1 ? 1 : 0);
        step.buf[0] = ndims > 0 ? steps[0] : 0;
        step.buf[1] = ndims > 1 ? steps[1] : (ndims == 1 ? steps[0] : 0);
        return;
    }
    const ShapeBlock b = new_shape_block(ndims);
    for (int k = 0; k < ndims; ++k) {
        b.sizes[k] = sizes[k];
        b.steps[k] = steps[k];
    }
    free_shape();
    step.p = b.steps;
    size.p = b.sizes;
    dims = ndims;
    rows = -1;
    cols = -1;
}

// A header of at most two dimensions keeps its shape in its own fields; one of
// more keeps it in a shape block of its own. The copy is made from those, not
// through size.p (which a caller may have pointed elsewhere). A header whose
// fields were overwritten so that they disagree is copied by its fields alone,
// reading nothing outside it.
void Mat::copy_shape(const Mat& m) {
    const bool own_block = m.step.p != m.step.buf;
    if (m.dims > 2 && m.dims <= ZN_MAX_DIM && own_block && shape_block_dims(m.step.p) == m.dims) {
        set_shape(m.dims, shape_block_sizes(m.step.p), m.step.p);
        return;
    }
    free_shape();
    dims = m.dims;
    rows = m.rows;
    cols = m.cols;
    step.buf[0] = m.step.buf[0];
    step.buf[1] = m.step.buf[1];
}

void Mat::take_over(Mat& m) {
    flags = m.flags;
    dims = m.dims;
    rows = m.rows;
    cols = m.cols;
    data = m.data;
    datastart = m.datastart;
    dataend = m.dataend;
    datalimit = m.datalimit;
    allocator = m.allocator;
    u = m.u;
    if (m.step.p != m.step.buf) {
        step.p = m.step.p;
        size.p = shape_block_sizes(step.p);
    } else {
        step.p = step.buf;
        size.p = &rows;
        step.buf[0] = m.step.buf[0];
        step.buf[1] = m.step.buf[1];
    }
    m.step.p = m.step.buf;
    m.size.p = &m.rows;
    m.step.buf[0] = 0;
    m.step.buf[1] = 0;
    m.flags = kMagicVal;
    m.dims = 0;
    m.rows = 0;
    m.cols = 0;
    m.data = nullptr;
    m.datastart = nullptr;
    m.dataend = nullptr;
    m.datalimit = nullptr;
    m.allocator = nullptr;
    m.u = nullptr;
}

void Mat::release() {
    MatData* old = u;
    u = nullptr;
    data = nullptr;
    datastart = nullptr;
    dataend = nullptr;
    datalimit = nullptr;
    if (step.p != step.buf) {
        int* sizes = shape_block_sizes(step.p);
        for (int k = 0, n = shape_block_dims(step.p); k < n; ++k) sizes[k] = 0;
    } else {
        rows = 0;
        cols = 0;
    }
    if (old && drop_ref(old)) give_back(old);
}

void Mat::create(int rows_, int cols_, int type) {
    const int sizes[2] = {rows_, cols_};
    create(2, sizes, type);
}

void Mat::create(int ndims, const int* sizes, int type) {
    static const char kFunc[] = "zenv::Mat::create";
    type &= kTypeMask;
    if (ndims < 0 || ndims > ZN_MAX_DIM)
        bad_argument("The number of dimensions must be 0 to 32, not " + std::to_string(ndims), kFunc, __LINE__);
    if (ndims > 0 && !sizes) bad_argument("The extents are missing", kFunc, __LINE__);
    for (int k = 0; k < ndims; ++k)
        if (sizes[k] < 0) bad_argument("A negative extent: " + std::to_string(sizes[k]), kFunc, __LINE__);

    int two[2];
    if (ndims == 1) {  // a vector is a column
        two[0] = sizes[0];
        two[1] = 1;
        sizes = two;
        ndims = 2;
    }

    if (data && (flags & kTypeMask) == type && dims == ndims) {
        // Compared with the header's own extents, wherever size.p points.
        const int* current = nullptr;
        if (ndims <= 2 && step.p == step.buf) current = &rows;
        else if (ndims > 2 && step.p != step.buf && shape_block_dims(step.p) == ndims) current = shape_block_sizes(step.p);
        if (current && std::equal(sizes, sizes + ndims, current)) return;
    }

    size_t steps[ZN_MAX_DIM];
    const size_t total = continuous_steps(ndims, sizes, get_elem_size(type), steps, kFunc);
    release();
    set_shape(ndims, sizes, steps);
    flags = kMagicVal | type | kContinuousFlag;
    if (total == 0 || ndims == 0) return;

    MatAllocator* a = allocator ? allocator : get_default_allocator();
    MatData* fresh = a->allocate(total);
    u = fresh;
    data = fresh->data;
    datastart = data;
    dataend = data + total;
    datalimit = data + total;
}

bool Mat::from_chars(const char* const bytes, int rows_, int cols_, DepthTypes depth, int cn, bool copy) {
    const int d = static_cast<int>(depth);
    if (rows_ < 0 || cols_ < 0 || d < 0 || d > static_cast<int>(DepthTypes::kDepth_F64) || cn < 1 || cn > ZN_CN_MAX)
        return false;
    const int type = d | ((cn - 1) << ZN_CN_SHIFT);
    const int sizes[2] = {rows_, cols_};
    size_t steps[2];
    const size_t total = continuous_steps(2, sizes, get_elem_size(type), steps, "zenv::Mat::from_chars");
    if (total != 0 && !bytes) return false;

    if (total == 0) {
        Mat shaped;
        shaped.create(2, sizes, type);
        *this = std::move(shaped);
        return true;
    }
    if (copy) {
        // Built apart first: the bytes may be this header's own elements.
        Mat owned;
        owned.create(2, sizes, type);
        std::memcpy(owned.data, bytes, total);
        *this = std::move(owned);
        return true;
    }
    MatData* record = get_std_allocator()->wrap(const_cast<char*>(bytes), total);
    release();
    set_shape(2, sizes, steps);
    flags = kMagicVal | type | kContinuousFlag;
    allocator = nullptr;
    u = record;
    data = record->data;
    datastart = data;
    dataend = data + total;
    datalimit = data + total;
    return true;
}

}  // namespace zenv
