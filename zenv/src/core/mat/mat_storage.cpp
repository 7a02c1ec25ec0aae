// Lifetime of matrix headers: construction, copies, storage and release.

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/utility"
#include "core/mat/mat_internal.h"
#include "core/parallel/parallel.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

// Manages what a header owns: a counted share in a storage record and, above two dimensions, a
// separately allocated block for its shape. Up to two dimensions the shape sits in the header's
// own fields, and step.p == step.buf tells the two layouts apart throughout. Creating or wrapping
// storage works out strides first, then releases the old share, sets the shape and attaches the
// new record. Copies add a reference and duplicate the shape, while moves carry both over and
// leave the source empty.
const char kFile[] = ZN_SOURCE_FILE;

using detail::add_ref;
using detail::drop_ref;
using detail::give_back;

// Extents and strides of headers with more than two dimensions live in one
// block: a word holding the dimension count, the strides (step.p points at the
// first), then the count again as an int and the extents (size.p points at the
// first, so size.p[-1] is the count).
struct ShapeBlock {
    size_t* steps;
    int* sizes;
};

// The block is raw memory that free_shape() must return. With 8-byte words and 4-byte ints, three
// dimensions take 4 * 8 + 4 * 4 = 48 bytes. The words come first so that both parts are aligned.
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

// The extents start after the strides and one int, the second copy of the count.
int* shape_block_sizes(size_t* steps) { return reinterpret_cast<int*>(steps + shape_block_dims(steps)) + 1; }

[[noreturn]] void bad_argument(const std::string& msg, const char* func, int line) {
    detail::bad_argument(msg, func, kFile, line);
}

// Byte strides of a continuous array of the extents, and its total size; raises
// when the size does not fit 64 bits.
size_t continuous_steps(int ndims, const int* sizes, size_t esz, size_t* steps, const char* func) {
    size_t s = esz;
    for (int k = ndims - 1; k >= 0; --k) {
        steps[k] = s;
        // s is the span of the dimensions handled so far: extents 2 x 3 of 4 bytes give strides 12
        // and 4 and a size of 24. An extent of 0 makes the size and the strides outside it 0.
        if (__builtin_mul_overflow(s, static_cast<size_t>(sizes[k]), &s)) {
            detail::throw_library_error<exceptions::MemoryError>("The array is too large to be addressed", func,
                                                                  kFile, __LINE__);
        }
    }
    return s;
}

// Strides of an n-dimensional header over outside bytes: the given outer
// strides (kAutoStep or null: without gaps), each at least the span of the
// dimension inside it and a multiple of the channel size. Returns the bytes
// the elements reach, 0 when an extent is 0.
size_t outside_steps(int ndims, const int* sizes, int type, const size_t* given, size_t* steps, const char* func) {
    const size_t esz = get_elem_size(type);
    const size_t esz1 = get_elem_size(type & ZN_MAT_DEPTH_MASK);
    // The innermost stride is the element size, whatever the caller gave. given is read for the
    // outer dimensions alone, which is why a two-dimensional caller can pass the address of a
    // single step.
    steps[ndims - 1] = esz;
    for (int k = ndims - 2; k >= 0; --k) {
        size_t minimal;
        if (__builtin_mul_overflow(steps[k + 1], static_cast<size_t>(sizes[k + 1]), &minimal))
            bad_argument("The array is too large to be addressed", func, __LINE__);
        size_t s = given ? given[k] : 0;
        if (s == static_cast<size_t>(Mat::kAutoStep)) {
            s = minimal;
        } else if (s < minimal || s % esz1 != 0) {
            bad_argument("The step " + std::to_string(s) + " of dimension " + std::to_string(k) +
                             " is shorter than its " + std::to_string(minimal) +
                             " bytes or not a multiple of the channel size",
                         func, __LINE__);
        }
        steps[k] = s;
    }
    // The reach is one element plus the offset of the last one. For 4 x 5 elements of 3 bytes with
    // a row stride of 16 it is 3 + 3 * 16 + 4 * 3 = 63, not 64, as the last row needs no padding.
    size_t reach = esz;
    for (int k = 0; k < ndims; ++k) {
        if (sizes[k] == 0) return 0;
        size_t part;
        if (__builtin_mul_overflow(static_cast<size_t>(sizes[k] - 1), steps[k], &part) ||
            __builtin_add_overflow(reach, part, &reach))
            bad_argument("The array is too large to be addressed", func, __LINE__);
    }
    return reach;
}

void check_shape(int ndims, const int* sizes, const char* func) {
    if (ndims < 0 || ndims > ZN_MAX_DIM)
        bad_argument("The number of dimensions must be 0 to 32, not " + std::to_string(ndims), func, __LINE__);
    if (ndims > 0 && !sizes) bad_argument("The extents are missing", func, __LINE__);
    for (int k = 0; k < ndims; ++k)
        if (sizes[k] < 0) bad_argument("A negative extent: " + std::to_string(sizes[k]), func, __LINE__);
}

}  // namespace

namespace detail {

// A record goes back to the allocator it names, or to the standard one if it names none. Callers
// come here after drop_ref() reports that the last hold is gone.
void give_back(MatData* u) {
    const MatAllocator* a = u->allocator ? u->allocator : Mat::get_std_allocator();
    a->deallocate(u);
}

// Packs depth and channels into one int, the channels stored less one: 3 channels put a 2 above
// the depth bits. Both are checked first, as an oversized value would spill into other bits of the
// flags.
int type_of(DepthTypes depth, int cn, const char* func) {
    const int d = static_cast<int>(depth);
    if (d < 0 || d > static_cast<int>(DepthTypes::kDepth_F64))
        bad_argument("The depth must be 0 to 6, not " + std::to_string(d), func, kFile, __LINE__);
    if (cn < 1 || cn > ZN_CN_MAX)
        bad_argument("The channel count must be 1 to 512, not " + std::to_string(cn), func, kFile, __LINE__);
    return d | ((cn - 1) << ZN_CN_SHIFT);
}

}  // namespace detail

// ---- Construction ----------------------------------------------------------

Mat::Mat(int rows_, int cols_, int type_) : Mat() { create(rows_, cols_, type_); }

// With data_ null the header allocates its own storage and step_ is ignored.
Mat::Mat(int rows_, int cols_, DepthTypes depth_, int cn, void* data_, size_t step_) : Mat() {
    static const char kFunc[] = "zenv::Mat::Mat";
    const int t = detail::type_of(depth_, cn, kFunc);
    const int sizes[2] = {rows_, cols_};
    if (data_) init_over(2, sizes, t, data_, &step_, kFunc);
    else create(2, sizes, t);
}

// Delegating to Mat() completes the object first, so an exception from create() or fill_with()
// still runs the destructor and the storage is released.
Mat::Mat(int rows_, int cols_, DepthTypes depth_, int cn, const Scalar& s) : Mat() {
    create(rows_, cols_, detail::type_of(depth_, cn, "zenv::Mat::Mat"));
    fill_with(s);
}

Mat::Mat(Size size_, int type_) : Mat() { create(size_.height, size_.width, type_); }

Mat::Mat(int rows_, int cols_, int type_, const Scalar& s) : Mat() {
    create(rows_, cols_, type_);
    fill_with(s);
}

Mat::Mat(Size size_, int type_, const Scalar& s) : Mat() {
    create(size_.height, size_.width, type_);
    fill_with(s);
}

Mat::Mat(const std::vector<int>& sizes, int type_) : Mat() { create(sizes, type_); }

Mat::Mat(const std::vector<int>& sizes, int type_, const Scalar& s) : Mat() {
    create(sizes, type_);
    fill_with(s);
}

Mat::Mat(int rows_, int cols_, int type_, void* data_, size_t step_) : Mat() {
    const int sizes[2] = {rows_, cols_};
    if (data_) init_over(2, sizes, type_ & kTypeMask, data_, &step_, "zenv::Mat::Mat");
    else create(2, sizes, type_);
}

Mat::Mat(Size size_, int type_, void* data_, size_t step_) : Mat(size_.height, size_.width, type_, data_, step_) {}

// Without bytes or without dimensions this is an ordinary create(), and the strides are not looked
// at.
Mat::Mat(const std::vector<int>& sizes, int type_, void* data_, const size_t* steps) : Mat() {
    static const char kFunc[] = "zenv::Mat::Mat";
    const int n = static_cast<int>(sizes.size());
    if (sizes.size() > ZN_MAX_DIM) bad_argument("The number of dimensions must be 0 to 32", kFunc, __LINE__);
    if (data_ && n > 0) init_over(n, sizes.data(), type_ & kTypeMask, data_, steps, kFunc);
    else create(n, sizes.data(), type_);
}

// A header over outside bytes, through a record that does not own them.
void Mat::init_over(int ndims, const int* sizes, int type_, void* data_, const size_t* given, const char* func) {
    check_shape(ndims, sizes, func);
    int two[2];
    if (ndims == 1) {  // a vector is a column
        two[0] = sizes[0];
        two[1] = 1;
        sizes = two;
        ndims = 2;
    }
    size_t steps[ZN_MAX_DIM];
    if (ndims == 0) {
        release();
        set_shape(0, sizes, steps);
        flags = kMagicVal | type_ | kContinuousFlag;
        return;
    }
    // A shape or stride that is refused raises here, before release(), and leaves the header as it
    // was.
    const size_t reach = outside_steps(ndims, sizes, type_, given, steps, func);
    // A shape without elements gets no record, so data stays null and the header is empty but
    // keeps its extents.
    MatData* record = reach ? get_std_allocator()->wrap(data_, reach) : nullptr;
    release();
    set_shape(ndims, sizes, steps);
    flags = kMagicVal | type_;
    // A later create() that needs new storage will therefore ask the default allocator.
    allocator = nullptr;
    u = record;
    if (record) {
        data = record->data;
        datastart = data;
        datalimit = data + reach;
    }
    finish_header();
}

void Mat::fill_with(const Scalar& s) { detail::fill(*this, s); }

// ---- The header's own shape ----------------------------------------------------

int Mat::own_dims() const {
    // The count comes from the block rather than from dims, so overwriting the public field cannot
    // send the loops past the block. For the inline layout dims is clamped to 0 to 2.
    if (step.p != step.buf) return shape_block_dims(step.p);
    return dims < 0 ? 0 : (dims > 2 ? 2 : dims);
}

// Returning &rows lets callers read cols as entry 1, so cols must directly follow rows in the
// header.
const int* Mat::own_sizes() const {
    if (step.p != step.buf) return shape_block_sizes(const_cast<size_t*>(step.p));
    return &rows;
}

const size_t* Mat::own_steps() const { return step.p != step.buf ? step.p : step.buf; }

// Brings dataend and the continuity flag in line with the shape; call it after changing data,
// extents or strides. For 2 x 3 elements of 4 bytes with a row stride of 16, dataend is 4 + 16 + 2
// * 4 = 28 bytes past data. A header without elements counts as continuous.
void Mat::finish_header() {
    const int n = own_dims();
    const int* sz = own_sizes();
    const size_t* st = own_steps();
    bool empty_shape = n == 0 || !data;
    for (int k = 0; k < n; ++k)
        if (sz[k] <= 0) empty_shape = true;
    if (empty_shape) {
        dataend = data;
        flags |= kContinuousFlag;
        return;
    }
    size_t reach = st[n - 1];
    for (int k = 0; k < n; ++k) reach += static_cast<size_t>(sz[k] - 1) * st[k];
    dataend = data + reach;
    update_continuity_flag();
}

// ---- Storage ---------------------------------------------------------------------

void Mat::create(int rows_, int cols_, DepthTypes depth_, int cn) {
    create(rows_, cols_, detail::type_of(depth_, cn, "zenv::Mat::create"));
}

void Mat::create(Size size_, int type_) { create(size_.height, size_.width, type_); }

void Mat::create(const std::vector<int>& sizes, int type_) {
    if (sizes.size() > ZN_MAX_DIM)
        bad_argument("The number of dimensions must be 0 to 32, not " + std::to_string(sizes.size()),
                     "zenv::Mat::create", __LINE__);
    create(static_cast<int>(sizes.size()), sizes.data(), type_);
}

// Adds a hold without making another header, so it needs a matching drop. A header without storage
// has nothing to count.
void Mat::addref() {
    if (u) add_ref(u);
}

// Gives up the header's hold on its storage. The record itself goes back to
// its allocator only when no other header or pin holds it: freeing shared
// storage under its other holders would leave them dangling.
void Mat::deallocate() { release(); }

// Takes over the dimensions, extents and strides of m without its elements. The storage held so
// far is given up and the element type in flags stays.
void Mat::copy_size(const Mat& m) {
    if (this == &m) return;
    release();
    copy_shape(m);
    data = nullptr;
    datastart = dataend = datalimit = nullptr;
}

// Writes the elements to the buffer without gaps, even from a view whose rows are apart. An array
// without elements returns before the buffer is looked at, so a null buffer is accepted then.
void Mat::to_chars(char* buf, size_t bytes) const {
    static const char kFunc[] = "zenv::Mat::to_chars";
    detail::check_storage(*this, kFunc);
    const int n = own_dims();
    if (n == 0 || total() == 0) return;
    const size_t need = total() * get_elem_size(type());
    if (!buf) bad_argument("The buffer is null", kFunc, __LINE__);
    if (bytes < need)
        bad_argument("The buffer holds " + std::to_string(bytes) + " bytes; the elements need " + std::to_string(need),
                     kFunc, __LINE__);
    // A temporary header over the buffer lets the general copy do the packing. It borrows the
    // bytes, so its destruction leaves them in place.
    Mat out(std::vector<int>(own_sizes(), own_sizes() + n), type(), buf);
    detail::copy_mat(*this, out);
}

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
    // copy_shape() may allocate and raise. The reference is added after it, because the destructor
    // does not run for a half-built object and the count would stay too high.
    copy_shape(m);
    if (u) add_ref(u);
}

Mat::Mat(Mat&& m) noexcept : size(&rows) { take_over(m); }

// The order matters: release() still writes zeros into the extents of the shape block that
// free_shape() then deletes.
Mat::~Mat() {
    release();
    free_shape();
}

Mat& Mat::operator=(const Mat& m) {
    if (this == &m) return *this;
    // The share in m's storage is taken before the old one is dropped, so a count common to both
    // headers does not fall in between.
    if (m.u) add_ref(m.u);
    MatData* keep = m.u;
    try {
        release();
        copy_shape(m);
    } catch (...) {
        // If the shape block cannot be allocated, the reference taken above is returned. By then
        // release() has cleared the header, so it holds no storage.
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
    // take_over() overwrites step.p without freeing what it pointed to, so the old block has to go
    // first.
    free_shape();
    take_over(m);
    return *this;
}

void Mat::free_shape() {
    // The allocation begins one word before step.p, at the dimension count. Resetting both
    // pointers to the inline fields makes a second call harmless.
    if (step.p != step.buf) ::operator delete(step.p - 1);
    step.p = step.buf;
    size.p = &rows;
}

// Replaces the shape but leaves data, flags and storage alone. Up to two dimensions the old block
// is freed before the arguments are read, so they must not point into it; callers here pass local
// arrays or, in copy_shape(), another header's block.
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
    // The new block is allocated and filled before the old one is freed, so a failed allocation
    // leaves the old shape intact.
    const ShapeBlock b = new_shape_block(ndims);
    for (int k = 0; k < ndims; ++k) {
        b.sizes[k] = sizes[k];
        b.steps[k] = steps[k];
    }
    free_shape();
    step.p = b.steps;
    size.p = b.sizes;
    dims = ndims;
    // With more than two dimensions rows and cols mean nothing and hold -1; the extents are in the
    // block.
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

// Moves the contents of m without touching the reference count, as the share just changes hands.
// This header must hold no storage or shape block on entry, because its fields are overwritten.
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
    // A shape block can change owner by its pointer. The inline arrays are part of m itself, so
    // their values are copied and the pointers set to this header's own fields.
    if (m.step.p != m.step.buf) {
        step.p = m.step.p;
        size.p = shape_block_sizes(step.p);
    } else {
        step.p = step.buf;
        size.p = &rows;
        step.buf[0] = m.step.buf[0];
        step.buf[1] = m.step.buf[1];
    }
    // m is reset to an empty header, so that its destructor neither drops the share nor deletes
    // the block a second time.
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

// Gives up the storage but keeps the dimension count, element type, strides and allocator. The
// fields are cleared before the reference is dropped, so the header no longer points at storage
// that may be freed.
void Mat::release() {
    MatData* old = u;
    u = nullptr;
    data = nullptr;
    datastart = nullptr;
    dataend = nullptr;
    datalimit = nullptr;
    if (step.p != step.buf) {
        int* sizes = shape_block_sizes(step.p);
        // The extents become 0 while the block stays, ready for free_shape() or a new shape.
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

// Makes the header an array of the given shape and type. The elements of new storage are not set
// here.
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

    // If type and shape already match, the storage is kept together with its contents. That holds
    // for views and borrowed bytes too, so results written after create() land in the array they
    // belong to.
    if (data && (flags & kTypeMask) == type && dims == ndims) {
        // Compared with the header's own extents, wherever size.p points.
        const int* current = nullptr;
        if (ndims <= 2 && step.p == step.buf) current = &rows;
        else if (ndims > 2 && step.p != step.buf && shape_block_dims(step.p) == ndims) current = shape_block_sizes(step.p);
        if (current && std::equal(sizes, sizes + ndims, current)) return;
    }

    size_t steps[ZN_MAX_DIM];
    // Worked out before release(), so a size that overflows raises while the old array is still in
    // place.
    const size_t total = continuous_steps(ndims, sizes, get_elem_size(type), steps, kFunc);
    release();
    set_shape(ndims, sizes, steps);
    flags = kMagicVal | type | kContinuousFlag;
    // A shape without elements is recorded without storage, and data stays null.
    if (total == 0 || ndims == 0) return;

    // release() leaves allocator alone, so one set on the header still serves the new storage.
    MatAllocator* a = allocator ? allocator : get_default_allocator();
    MatData* fresh = a->allocate(total);
    u = fresh;
    data = fresh->data;
    datastart = data;
    dataend = data + total;
    datalimit = data + total;
}

// Bad extents, depth, channel count or missing bytes give false and leave the header unchanged,
// but a size beyond 64 bits raises from continuous_steps(). With copy false the header refers to
// the caller's bytes, which must outlive it and the headers that share them.
bool Mat::from_chars(const char* const bytes, int rows_, int cols_, DepthTypes depth, int cn, bool copy) {
    const int d = static_cast<int>(depth);
    if (rows_ < 0 || cols_ < 0 || d < 0 || d > static_cast<int>(DepthTypes::kDepth_F64) || cn < 1 || cn > ZN_CN_MAX)
        return false;
    const int type = d | ((cn - 1) << ZN_CN_SHIFT);
    const int sizes[2] = {rows_, cols_};
    size_t steps[2];
    const size_t total = continuous_steps(2, sizes, get_elem_size(type), steps, "zenv::Mat::from_chars");
    if (total != 0 && !bytes) return false;

    // Null bytes are accepted here because nothing is read.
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
    // The const is cast away because data is a writable pointer, so writing through the header
    // changes the caller's bytes. Wrapping comes before release(), so a failure there leaves the
    // old array in place.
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
