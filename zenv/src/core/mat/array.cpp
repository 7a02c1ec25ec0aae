// The library members of the argument adapters: what each kind of adapter
// reads and writes (see zenv/core/array.h), and the placeholder for an absent
// array.

#include <cstring>
#include <string>
#include <vector>

#include "core/mat/array_access.h"
#include "core/mat/runs.h"
#include "core/utility"
#include "core/system/raise.h"
#include "zenv/core/array.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"
#include "zenv/core/mat_expr.h"

namespace zenv {

namespace {

// Lets functions read and write a matrix, a list of matrices, a small fixed matrix, a vector of
// booleans or an unevaluated expression through one adapter interface. Most members first ask
// mat_of for a real matrix and, when it gives none, switch on the adapter's kind; requests that a
// kind cannot serve end in a thrown argument error. Element writes pass through copy_into to
// detail::write_output, which prepares the destination and then runs a callback on it. Before the
// length or contents of a list itself change, before_list_write gives an installed hook the chance
// to act.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Needs a local named func at the place of use, and takes the line number from there. Since refuse
// does not return, a case that ends in this macro needs no break.
#define ZN_REFUSE(msg) refuse(msg, func, __LINE__)

int kind_of(int flags) { return flags & _InputArray::kKindMask; }

// ---- headers ---------------------------------------------------------------

int mat_type(const Mat& m) { return m.flags & Mat::kTypeMask; }

// A header without dimensions counts as 0 elements, not as the empty product 1. Extents 2, 3 and 4
// give 24, and a zero extent makes the total 0.
size_t mat_total(const Mat& m) {
    if (m.dims <= 0) return 0;
    size_t n = 1;
    for (int k = 0; k < m.dims; ++k) n *= static_cast<size_t>(m.size.p[k]);
    return n;
}

bool mat_empty(const Mat& m) { return m.data == nullptr || mat_total(m) == 0; }

size_t elem_bytes(int type) { return static_cast<size_t>(ZN_ELEM_SIZE(type)); }

// A header over `count` elements of the type at p, as rows x cols.
Mat header_over(const void* p, int rows, int cols, int type, const char* func) {
    Mat m;
    // An empty shape is settled before the pointer test, so an adapter over zero elements may
    // carry a null pointer.
    if (rows == 0 || cols == 0) {
        const int sizes[2] = {rows, cols};
        m.create(2, sizes, type);
        return m;
    }
    if (!p) ZN_REFUSE("invalid null array");
    if (!m.from_chars(static_cast<const char*>(p), rows, cols, static_cast<DepthTypes>(ZN_MAT_DEPTH(type)),
                      ZN_MAT_CN(type), false)) {
        ZN_REFUSE("the array's shape or type is out of range");
    }
    return m;
}

// ---- the array behind an adapter ---------------------------------------------

const MatExpr& expr_of(const _InputArray& a, const char* func) {
    // Both the expression and its operation are tested, because callers go straight on to call
    // through e.op.
    const MatExpr* e = static_cast<const MatExpr*>(a.get_obj());
    if (!e) ZN_REFUSE("invalid null array");
    if (!e->op) ZN_REFUSE("expression has no operation");
    return *e;
}

// The adapter is const, but only its pointer is; the vector behind it can be changed, and create,
// release and write_output do so.
std::vector<bool>& bools_of(const _InputArray& a, const char* func) {
    std::vector<bool>* v = static_cast<std::vector<bool>*>(a.get_obj());
    if (!v) ZN_REFUSE("invalid null array");
    return *v;
}

[[noreturn]] void unsupported(const char* func) { refuse("unsupported array kind", func, __LINE__); }

}  // namespace

namespace detail {

std::vector<Mat>& mats_of(const _InputArray& a, const char* func) {
    std::vector<Mat>* v = static_cast<std::vector<Mat>*>(a.get_obj());
    if (!v) ZN_REFUSE("invalid null array");
    return *v;
}

// Null is not an error here: it says that the adapter does not stand for one matrix, and the
// caller goes on by kind. A list gives null without an index, while with 3 elements index 2 gives
// the last one and index 3 is refused. A single matrix refuses any index from 0 up. The remaining
// kinds return null whatever the index, so callers have to check it themselves.
Mat* mat_of(const _InputArray& a, int i, const char* func) {
    switch (kind_of(a.get_flags())) {
    case _InputArray::kMat: {
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        Mat* m = static_cast<Mat*>(a.get_obj());
        if (!m) ZN_REFUSE("invalid null array");
        return m;
    }
    case _InputArray::kStdVectorMat: {
        if (i < 0) return nullptr;
        std::vector<Mat>& v = mats_of(a, func);
        if (static_cast<size_t>(i) >= v.size()) ZN_REFUSE("index out of range of the list of matrices");
        return &v[static_cast<size_t>(i)];
    }
    default:
        return nullptr;
    }
}

namespace {
// One hook for the whole process, without locking; null means that none is installed.
void (*g_list_write_hook)(std::vector<Mat>*) = nullptr;
}

void set_list_write_hook(void (*hook)(std::vector<Mat>*)) { g_list_write_hook = hook; }

// Has to run while the list still holds its old contents, so callers put it directly ahead of the
// resize, clear or assignment.
void before_list_write(std::vector<Mat>& v) {
    if (g_list_write_hook) g_list_write_hook(&v);
}

}  // namespace detail

using detail::mat_of;
using detail::mats_of;

// ---------------------------------------------------------------------------
// _InputArray
// ---------------------------------------------------------------------------

_InputArray::_InputArray(const MatExpr& expr) { init(+kExpr + kAccessRead, &expr); }

_InputArray::~_InputArray() {}

_InputArray::KindFlag _InputArray::kind() const { return static_cast<KindFlag>(flags & kKindMask); }

Mat _InputArray::get_mat_(int i) const {
    static const char func[] = "zenv::_InputArray::get_mat_";
    // This line serves single matrices and indexed list elements. The switch below deals with the
    // other kinds and with a list that got no index.
    if (const Mat* m = mat_of(*this, i, func)) return *m;
    switch (kind()) {
    case kNone:
        return Mat();
    case kExpr: {
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        const MatExpr& e = expr_of(*this, func);
        // The expression is evaluated into a new matrix on every call, so a caller that needs the
        // result repeatedly should keep it.
        Mat m;
        e.op->assign(e, m, -1);
        return m;
    }
    case kMatx:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        // This is a header over the small matrix's own memory, not a copy; write_output and set_to
        // depend on that to write through it.
        return header_over(obj, sz.height, sz.width, flags & Mat::kTypeMask, func);
    case kStdBoolVector: {
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        const std::vector<bool>& v = bools_of(*this, func);
        Mat m;
        // A vector of booleans has no addressable elements, so its values are spread out to one
        // byte each in an n x 1 matrix. Changes to that matrix do not reach the vector.
        const int sizes[2] = {static_cast<int>(v.size()), 1};
        m.create(2, sizes, ZN_8UC1);
        for (size_t k = 0; k < v.size(); ++k) m.data[k] = v[k] ? 1 : 0;
        return m;
    }
    case kStdVectorMat:
        ZN_REFUSE("a list of matrices needs an index to give one matrix");
    default:
        unsupported(func);
    }
}

Mat _InputArray::get_mat(int i) const {
    // A plain matrix without an index skips the switch. With an index the call goes on to
    // get_mat_, which refuses it.
    if (kind() == kMat && i < 0) return *static_cast<const Mat*>(obj);
    return get_mat_(i);
}

void _InputArray::get_mat_vector(std::vector<Mat>& mv) const {
    static const char func[] = "zenv::_InputArray::get_mat_vector";
    switch (kind()) {
    case kNone:
        // An absent array gives an empty list, and the hook runs first because the old elements
        // are about to go.
        detail::before_list_write(mv);
        mv.clear();
        return;
    case kStdVectorMat: {
        const std::vector<Mat>& v = mats_of(*this, func);
        // Assigning a vector from its own iterators is not allowed, so a list asked to fill itself
        // is left as it is.
        if (&v != &mv) {
            detail::before_list_write(mv);
            mv.assign(v.begin(), v.end());
        }
        return;
    }
    case kMat:
    case kExpr:
    case kMatx:
    case kStdBoolVector: {
        // The matrix is taken before the list changes, because the source may be one of the
        // elements of mv.
        Mat m = get_mat_(-1);
        detail::before_list_write(mv);
        mv.assign(1, m);
        return;
    }
    default:
        unsupported(func);
    }
}

Size _InputArray::size(int i) const {
    static const char func[] = "zenv::_InputArray::size";
    // Size holds the width first, so a matrix of 3 rows and 5 columns gives Size(5, 3). More than
    // two dimensions do not fit and give Size(-1, -1).
    if (const Mat* m = mat_of(*this, i, func)) return m->dims <= 2 ? Size(m->cols, m->rows) : Size(-1, -1);
    switch (kind()) {
    case kNone:
        return Size();
    case kExpr:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        {
            const MatExpr& e = expr_of(*this, func);
            return e.op->size(e);
        }
    case kMatx:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        return sz;
    case kStdBoolVector:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        // A vector of n booleans counts as a column, width 1 and height n, in line with the matrix
        // that get_mat_ builds from it.
        return Size(1, static_cast<int>(bools_of(*this, func).size()));
    case kStdVectorMat:
        // Without an index a list counts as a row: n matrices give width n and height 1.
        return Size(static_cast<int>(mats_of(*this, func).size()), 1);
    default:
        unsupported(func);
    }
}

int _InputArray::dims(int i) const {
    static const char func[] = "zenv::_InputArray::dims";
    if (const Mat* m = mat_of(*this, i, func)) return m->dims;
    switch (kind()) {
    case kNone:
        return 0;
    // A list has a single dimension, its length, although size() describes it as 1 x n.
    case kStdVectorMat:
        return 1;
    case kExpr:
    case kMatx:
    case kStdBoolVector:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        return 2;
    default:
        unsupported(func);
    }
}

int _InputArray::rows(int i) const {
    if (const Mat* m = mat_of(*this, i, "zenv::_InputArray::rows")) return m->rows;
    return size(i).height;
}

int _InputArray::cols(int i) const {
    if (const Mat* m = mat_of(*this, i, "zenv::_InputArray::cols")) return m->cols;
    return size(i).width;
}

// Returns the number of dimensions and, if sizes_out is given, writes that many extents in order,
// rows before columns. The buffer must have room for them; ZN_MAX_DIM entries are what callers
// here provide.
int _InputArray::sizend(int* sizes_out, int i) const {
    if (const Mat* m = mat_of(*this, i, "zenv::_InputArray::sizend")) {
        if (sizes_out)
            for (int k = 0; k < m->dims; ++k) sizes_out[k] = m->size.p[k];
        return m->dims;
    }
    const int d = dims(i);
    const Size s = size(i);
    if (sizes_out) {
        // One dimension means a list, whose size is n x 1, so the product is simply its length.
        if (d == 1) sizes_out[0] = s.width * s.height;
        if (d == 2) {
            sizes_out[0] = s.height;
            sizes_out[1] = s.width;
        }
    }
    return d;
}

bool _InputArray::same_size(const _InputArray& arr) const {
    int a[ZN_MAX_DIM];
    int b[ZN_MAX_DIM];
    const int da = sizend(a, -1);
    const int db = arr.sizend(b, -1);
    // The number of dimensions counts as well: a list of 3 matrices has the one extent 3 and so
    // differs from a 3 x 1 matrix. Two absent arrays have no extents and compare equal.
    if (da != db) return false;
    for (int k = 0; k < da; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

size_t _InputArray::total(int i) const {
    // Matrices are counted from their extents, because size() gives -1 x -1 for more than two
    // dimensions and that product would come out as 1.
    if (const Mat* m = mat_of(*this, i, "zenv::_InputArray::total")) return mat_total(*m);
    const Size s = size(i);
    return static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
}

int _InputArray::type(int i) const {
    static const char func[] = "zenv::_InputArray::type";
    if (const Mat* m = mat_of(*this, i, func)) return mat_type(*m);
    switch (kind()) {
    case kNone:
        return -1;
    case kExpr: {
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        const MatExpr& e = expr_of(*this, func);
        return e.op->type(e);
    }
    case kMatx:
    case kStdBoolVector:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        return flags & Mat::kTypeMask;
    case kStdVectorMat: {
        const std::vector<Mat>& v = mats_of(*this, func);
        // The first element speaks for the whole list. An empty list can answer only if its type
        // is fixed, and otherwise gives -1 for unknown, as an absent array does.
        if (!v.empty()) return mat_type(v[0]);
        return (flags & kFixedType) ? (flags & Mat::kTypeMask) : -1;
    }
    default:
        unsupported(func);
    }
}

int _InputArray::depth(int i) const {
    const int t = type(i);
    // The unknown type -1 is passed on as it is; extracting a depth from it would yield something
    // that looks like a real one.
    return t < 0 ? -1 : ZN_MAT_DEPTH(t);
}

int _InputArray::channels(int i) const {
    const int t = type(i);
    return t < 0 ? -1 : ZN_MAT_CN(t);
}

bool _InputArray::is_continuous(int i) const {
    static const char func[] = "zenv::_InputArray::is_continuous";
    if (const Mat* m = mat_of(*this, i, func)) return (m->flags & Mat::kContinuousFlag) != 0;
    if (kind() == kStdVectorMat) ZN_REFUSE("a list of matrices needs an index to give one matrix");
    if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
    // What is left is an absent array, a small matrix, a vector of booleans or an expression, none
    // of which has gaps between rows.
    return true;
}

bool _InputArray::is_submatrix(int i) const {
    static const char func[] = "zenv::_InputArray::is_submatrix";
    if (const Mat* m = mat_of(*this, i, func)) return (m->flags & Mat::kSubMatrixFlag) != 0;
    if (kind() == kStdVectorMat) ZN_REFUSE("a list of matrices needs an index to give one matrix");
    if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
    return false;
}

bool _InputArray::empty() const {
    static const char func[] = "zenv::_InputArray::empty";
    switch (kind()) {
    case kNone:
        return true;
    case kMat:
        return mat_empty(*mat_of(*this, -1, func));
    case kExpr:
        return false;
    case kMatx:
        return sz.width <= 0 || sz.height <= 0;
    case kStdVectorMat:
        // Only the length of the list matters: a list holding one empty matrix is not empty.
        return mats_of(*this, func).empty();
    case kStdBoolVector:
        return bools_of(*this, func).empty();
    default:
        unsupported(func);
    }
}

size_t _InputArray::offset(int i) const {
    static const char func[] = "zenv::_InputArray::offset";
    // The offset is in bytes from the start of the underlying buffer, and 0 for a matrix without
    // data.
    if (const Mat* m = mat_of(*this, i, func)) return m->data ? static_cast<size_t>(m->data - m->datastart) : 0;
    if (kind() == kStdVectorMat) ZN_REFUSE("a list of matrices needs an index to give one matrix");
    if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
    return 0;
}

size_t _InputArray::step(int i) const {
    static const char func[] = "zenv::_InputArray::step";
    if (const Mat* m = mat_of(*this, i, func)) return m->dims > 0 ? m->step.p[0] : 0;
    switch (kind()) {
    case kMatx:
    case kStdBoolVector:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        // The distance between rows is in bytes, and rows follow each other without padding: 3
        // columns of 8-byte elements give 24.
        return static_cast<size_t>(size(-1).width) * elem_bytes(flags & Mat::kTypeMask);
    case kStdVectorMat:
        ZN_REFUSE("a list of matrices needs an index to give one matrix");
    case kNone:
    case kExpr:
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        return 0;
    default:
        unsupported(func);
    }
}

// ---------------------------------------------------------------------------
// _OutputArray
// ---------------------------------------------------------------------------

_OutputArray::~_OutputArray() {}

_InputOutputArray::~_InputOutputArray() {}

namespace {

// Creates m with the shape and type, honouring the adapter's fixed bits.
void create_mat(Mat& m, int d, const int* sizes, int mtype, bool fixed_size, bool fixed_type, bool allow_transposed,
                int depth_mask, const char* func) {
    // A caller that accepts a transposed result keeps the existing buffer: asked for 3 x 5, a
    // continuous 5 x 3 matrix of the same type stays as it is. This comes before the checks for
    // fixed size and type, so such a matrix passes them too.
    if (allow_transposed && d == 2 && m.dims == 2 && m.data && mat_type(m) == mtype && m.rows == sizes[1] &&
        m.cols == sizes[0] && (m.flags & Mat::kContinuousFlag)) {
        return;
    }
    if (fixed_type) {
        const int have = mat_type(m);
        // The mask has one bit per depth. If the bit of the matrix's present depth is set and the
        // channel counts agree, the fixed type wins over the requested one; otherwise the two must
        // be equal.
        if (ZN_MAT_CN(mtype) == ZN_MAT_CN(have) && ((1 << ZN_MAT_DEPTH(have)) & depth_mask) != 0) {
            mtype = have;
        } else if (have != mtype) {
            ZN_REFUSE("the array's type is fixed and differs from the one asked for");
        }
    }
    if (fixed_size) {
        // The extents must match one by one and in order, so 2 x 3 does not satisfy a request for
        // 3 x 2 even though the totals agree.
        bool same = m.dims == d;
        for (int k = 0; same && k < d; ++k) same = m.size.p[k] == sizes[k];
        if (!same) ZN_REFUSE("the array's size is fixed and differs from the one asked for");
    }
    m.create(d, sizes, mtype);
}

// Zero extents are allowed, negative ones are not, and sizes may be null only when d is 0.
void check_shape(int d, const int* sizes, int mtype, const char* func) {
    if (d < 0 || d > ZN_MAX_DIM) ZN_REFUSE("the number of dimensions is out of range");
    if (d > 0 && !sizes) ZN_REFUSE("invalid null array of extents");
    for (int k = 0; k < d; ++k)
        if (sizes[k] < 0) ZN_REFUSE("negative extent");
    if (mtype < 0 || mtype > Mat::kTypeMask || ZN_MAT_DEPTH(mtype) == ZN_16F + 1)
        ZN_REFUSE("the element type is out of range");
}

}  // namespace

void _OutputArray::create(int d, const int* sizes, int mtype, int i, bool allowTransposed,
                          DepthMask fixedDepthMask) const {
    static const char func[] = "zenv::_OutputArray::create";
    // The check comes ahead of the masking below, which would otherwise turn a type such as -1
    // into one that looks valid.
    check_shape(d, sizes, mtype, func);
    mtype &= Mat::kTypeMask;
    switch (kind()) {
    case kMat: {
        Mat& m = *mat_of(*this, i, func);
        create_mat(m, d, sizes, mtype, fixed_size(), fixed_type(), allowTransposed, fixedDepthMask, func);
        return;
    }
    case kStdVectorMat: {
        std::vector<Mat>& v = mats_of(*this, func);
        // With an index a single element is shaped by the rules for a matrix; without one the
        // request sets the length of the list.
        if (i >= 0) {
            Mat& m = *mat_of(*this, i, func);
            create_mat(m, d, sizes, mtype, fixed_size(), fixed_type(), allowTransposed, fixedDepthMask, func);
            return;
        }
        // No dimensions mean length 0, not the empty product 1. The shapes {4}, 1 x 4 and 4 x 1
        // all ask for 4 elements.
        size_t n = d == 0 ? 0 : 1;
        for (int k = 0; k < d; ++k) n *= static_cast<size_t>(sizes[k]);
        if (d > 2 || (d == 2 && sizes[0] != 1 && sizes[1] != 1))
            ZN_REFUSE("a list of matrices takes a length: a size of 1 x n or n x 1");
        // A list of the right length is left alone, so neither the fixed-size test nor the hook
        // comes into play.
        if (n == v.size()) return;
        if (fixed_size()) ZN_REFUSE("the array's size is fixed and differs from the one asked for");
        detail::before_list_write(v);
        v.resize(n);
        return;
    }
    // A small matrix has memory of fixed size, so nothing is allocated here; the request is only
    // compared with what exists.
    case kMatx: {
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        const int have = flags & Mat::kTypeMask;
        const bool type_ok = have == mtype || (ZN_MAT_CN(mtype) == ZN_MAT_CN(have) &&
                                               ((1 << ZN_MAT_DEPTH(have)) & fixedDepthMask) != 0);
        if (!type_ok) ZN_REFUSE("the array's type is fixed and differs from the one asked for");
        const int rows = d == 2 ? sizes[0] : (d == 1 ? sizes[0] : 0);
        const int cols = d == 2 ? sizes[1] : (d == 1 ? 1 : 0);
        // Three shapes pass: the exact one, the swapped one if the caller allows it, and for
        // vectors any row or column of the same length. A 3-element column therefore accepts a
        // request for 1 x 3.
        const bool same = (rows == sz.height && cols == sz.width) ||
                          (allowTransposed && rows == sz.width && cols == sz.height) ||
                          (is_vector() && (rows == 1 || cols == 1) &&
                           static_cast<size_t>(rows) * static_cast<size_t>(cols) ==
                               static_cast<size_t>(sz.width) * static_cast<size_t>(sz.height));
        if (!same) ZN_REFUSE("the array's size is fixed and differs from the one asked for");
        if (!obj && rows != 0 && cols != 0) ZN_REFUSE("invalid null array");
        return;
    }
    case kStdBoolVector: {
        if (i >= 0) ZN_REFUSE("an index selects a matrix only in a list of matrices");
        if (mtype != ZN_8UC1) ZN_REFUSE("the array's type is fixed and differs from the one asked for");
        if (d > 2 || (d == 2 && sizes[0] != 1 && sizes[1] != 1))
            ZN_REFUSE("a vector takes a length: a size of 1 x n or n x 1");
        size_t n = d == 0 ? 0 : 1;
        for (int k = 0; k < d; ++k) n *= static_cast<size_t>(sizes[k]);
        // The vector may be resized but its elements cannot change type, which is why anything
        // other than ZN_8UC1 was refused above.
        std::vector<bool>& v = bools_of(*this, func);
        if (n == v.size()) return;
        if (fixed_size()) ZN_REFUSE("the array's size is fixed and differs from the one asked for");
        v.resize(n);
        return;
    }
    case kNone:
        ZN_REFUSE("create() called for an absent output array");
    case kExpr:
        ZN_REFUSE("an expression cannot be written");
    default:
        unsupported(func);
    }
}

void _OutputArray::create(Size size, int mtype, int i, bool allowTransposed, DepthMask fixedDepthMask) const {
    // Size gives width and height, while the extents run rows first, hence the swap.
    const int sizes[2] = {size.height, size.width};
    create(2, sizes, mtype, i, allowTransposed, fixedDepthMask);
}

void _OutputArray::create(int rows, int cols, int mtype, int i, bool allowTransposed,
                          DepthMask fixedDepthMask) const {
    const int sizes[2] = {rows, cols};
    create(2, sizes, mtype, i, allowTransposed, fixedDepthMask);
}

void _OutputArray::create_same_size(const _InputArray& arr, int mtype) const {
    int sizes[ZN_MAX_DIM];
    // The extents come from sizend, so sources with more than two dimensions are covered, and a
    // list passes on its length as a single extent.
    const int d = arr.sizend(sizes, -1);
    create(d, sizes, mtype);
}

Mat& _OutputArray::get_mat_ref(int i) const {
    static const char func[] = "zenv::_OutputArray::get_mat_ref";
    // A reference needs a matrix that outlives the call, so the kinds for which get_mat_ builds a
    // temporary are refused.
    if (Mat* m = mat_of(*this, i, func)) return *m;
    if (kind() == kStdVectorMat) ZN_REFUSE("a list of matrices needs an index to give one matrix");
    ZN_REFUSE("the array holds no matrix to refer to");
}

void _OutputArray::release() const {
    static const char func[] = "zenv::_OutputArray::release";
    switch (kind()) {
    // Releasing an absent array does nothing, so callers can release optional outputs without
    // testing for them.
    case kNone:
        return;
    case kMat:
        if (fixed_size()) ZN_REFUSE("the array's size is fixed");
        mat_of(*this, -1, func)->release();
        return;
    case kStdVectorMat: {
        // Fixed size forbids this because releasing a list empties it and so changes its length.
        if (fixed_size()) ZN_REFUSE("the array's size is fixed");
        std::vector<Mat>& v = mats_of(*this, func);
        detail::before_list_write(v);
        v.clear();
        return;
    }
    case kStdBoolVector:
        if (fixed_size()) ZN_REFUSE("the array's size is fixed");
        bools_of(*this, func).clear();
        return;
    case kMatx:
        ZN_REFUSE("the array's size is fixed");
    case kExpr:
        ZN_REFUSE("an expression cannot be written");
    default:
        unsupported(func);
    }
}

void _OutputArray::clear() const { release(); }

namespace {

// The elements of the array behind a writable adapter: a header over them
// (for kMat and a list element the matrix itself is returned through *target).
Mat written_header(const _OutputArray& arr, Mat** target, const char* func) {
    *target = nullptr;
    switch (arr.kind()) {
    case _InputArray::kMat:
        *target = mat_of(arr, -1, func);
        return **target;
    case _InputArray::kMatx:
        // The returned header points into the small matrix, so filling it changes the array behind
        // the adapter.
        return arr.get_mat_(-1);
    default:
        ZN_REFUSE("the array cannot be written element by element");
    }
}

// Copies src (only the elements a non-empty mask selects) into the array
// behind arr.
void copy_into(const Mat& src, const _OutputArray& arr, const Mat& mask, const char* func) {
    // An empty mask means no mask, so each element is copied. The last flag passed on tells
    // write_output whether some elements may remain unwritten.
    if (mask.empty()) {
        detail::write_output(arr, src, src.type(), false, [&](Mat& out) { detail::copy_mat(src, out); }, func);
        return;
    }
    detail::write_output(arr, src, src.type(), true, [&](Mat& out) { detail::copy_masked(src, out, mask); }, func);
}

}  // namespace

namespace detail {

// Brings the destination into shape for a result with src's extents and type rtype, then calls
// write on a matrix that stands for it. With masked set, write may leave elements untouched, so
// fresh memory must not show through.
void write_output(const _OutputArray& dst, const Mat& src, int rtype, bool masked,
                  const std::function<void(Mat&)>& write, const char* func) {
    const Mat keep(src);  // src may be the destination's own header
    switch (dst.kind()) {
    case _InputArray::kMat: {
        Mat& m = *mat_of(dst, -1, func);
        // Only a matrix with a fixed size or type is shaped here, so that create can refuse a
        // mismatch before any element is written. Otherwise write receives the matrix in its
        // present state.
        if (dst.fixed_size() || dst.fixed_type()) {
            const uchar* before = m.data;
            dst.create(keep.own_dims(), keep.own_sizes(), rtype);
            // A changed data pointer means a new buffer, whose elements outside the mask would
            // have no defined value, so it is zeroed first. If the buffer stayed, those elements
            // keep their old values.
            if (masked && m.data != before) detail::fill(m, Scalar());
        }
        write(m);
        return;
    }
    case _InputArray::kMatx: {
        dst.create(keep.own_dims(), keep.own_sizes(), rtype);
        Mat h = dst.get_mat_();
        // For a 1 x 3 result and a 3 x 1 destination the new header is 1 x 3 over the same three
        // elements, so write sees the expected shape and still fills the small matrix.
        if (!detail::same_extents(h, keep) && keep.own_dims() > 0 && h.data) {
            // a small vector laid the other way: its elements as the result's shape
            const std::vector<int> ext(keep.own_sizes(), keep.own_sizes() + keep.own_dims());
            h = Mat(ext, h.type(), h.data);
        }
        write(h);
        return;
    }
    case _InputArray::kStdBoolVector: {
        if (masked) ZN_REFUSE("a vector of booleans takes no mask");
        // Packed booleans cannot be filled through a matrix header, so the result is produced in a
        // temporary matrix and then converted element by element.
        Mat r;
        write(r);
        const int sizes[2] = {static_cast<int>(r.total()), 1};
        dst.create(2, sizes, ZN_8UC1);
        std::vector<bool>& v = bools_of(dst, func);
        // The loop below steps through the bytes at a constant distance, which requires rows
        // without gaps.
        const Mat d = r.is_continuous() ? r : r.clone();
        const size_t esz = d.elem_size();
        for (size_t k = 0; k < v.size(); ++k) {
            bool any = false;
            // An element becomes true if any of its bytes is non-zero, over all channels: (0, 0,
            // 7) gives true, and so does the 16-bit value 256, although its low byte is 0.
            for (size_t j = 0; j < esz; ++j) any = any || d.data[k * esz + j] != 0;
            v[k] = any;
        }
        return;
    }
    case _InputArray::kStdVectorMat:
        ZN_REFUSE("the array cannot be written element by element");
    case _InputArray::kNone:
        // An empty source has nothing to store, so an absent destination is accepted; with
        // elements to store, control falls through to the refusal.
        if (keep.empty()) return;  // nothing to write into no array
        [[fallthrough]];
    default:
        dst.create(keep.own_dims(), keep.own_sizes(), rtype);  // refuses every other kind
        unsupported(func);
    }
}

}  // namespace detail

void _InputArray::copy_to(const _OutputArray& arr) const {
    // The source is turned into one matrix first, so an expression is evaluated here and a list is
    // refused.
    copy_into(get_mat(), arr, Mat(), "zenv::_InputArray::copy_to");
}

void _InputArray::copy_to(const _OutputArray& arr, const Mat& mask) const {
    copy_into(get_mat(), arr, mask, "zenv::_InputArray::copy_to");
}

void _OutputArray::set_to(const _InputArray& value, const _InputArray& mask) const {
    static const char func[] = "zenv::_OutputArray::set_to";
    Mat* target = nullptr;
    Mat d = written_header(*this, &target, func);
    // With no elements to fill the function returns before the value is examined, so even an
    // unsuitable value goes unnoticed.
    if (d.empty()) return;
    const Mat v = value.get_mat();
    const int cn = d.channels();
    // Counts single numbers, not elements, so one element of three channels and three elements of
    // one channel are both 3 values. An array of three channels takes 1, 3 or 4 values and refuses
    // 2.
    const size_t n = v.total() * static_cast<size_t>(v.channels());
    if (v.dims > 2 || (v.rows != 1 && v.cols != 1) || !(n == 1 || n == static_cast<size_t>(cn) || (n == 4 && cn <= 4)))
        ZN_REFUSE("the value must be a scalar: 1, 4 or as many values as the array has channels");
    Mat vals;
    // Cloning packs the values together and the conversion makes them doubles, so pv can be read
    // as a plain array whatever the value's type and layout.
    detail::convert_scale(v.clone(), vals, ZN_64F);
    const double* pv = reinterpret_cast<const double*>(vals.data);
    Scalar s;
    // A single value is repeated for all channels: 5 becomes (5, 5, 5, 5). Several values are
    // padded with zeros: (1, 2, 3) becomes (1, 2, 3, 0).
    for (int k = 0; k < 4; ++k) s[k] = n == 1 ? pv[0] : (static_cast<size_t>(k) < n ? pv[k] : 0.0);
    // Needed in addition to the count test above, which lets 6 values through for 6 channels
    // although s holds only four.
    if (cn > 4) ZN_REFUSE("a scalar fills arrays of at most four channels");
    const Mat m = mask.kind() == kNone ? Mat() : mask.get_mat();
    detail::fill(d, s, m);
}

void _OutputArray::assign(const Mat& m) const {
    static const char func[] = "zenv::_OutputArray::assign";
    // An unrestricted matrix takes over m by header assignment, whatever its previous shape and
    // type. Other destinations keep their memory or constraints and get the elements copied in.
    if (kind() == kMat && !fixed_size() && !fixed_type()) {
        Mat* target = mat_of(*this, -1, func);
        if (target != &m) *target = m;
        return;
    }
    copy_into(m, *this, Mat(), func);
}

void _OutputArray::assign(const std::vector<Mat>& v) const {
    static const char func[] = "zenv::_OutputArray::assign";
    if (kind() != kStdVectorMat) ZN_REFUSE("a list of matrices can be assigned to a list only");
    std::vector<Mat>& target = mats_of(*this, func);
    // Assigning a list to itself has no effect, and the hook is not called.
    if (&target == &v) return;
    if (fixed_size()) {
        if (target.size() != v.size()) ZN_REFUSE("the array's size is fixed and differs from the one asked for");
        // The list keeps its elements and each is filled on its own. Marking the element as fixed
        // in size makes a difference in shape an error instead of a reallocation.
        for (size_t k = 0; k < v.size(); ++k)
            copy_into(v[k], _OutputArray(+kFixedSize + kMat, &target[k]), Mat(), func);
        return;
    }
    const std::vector<Mat> copy(v);  // v may lie inside the list
    detail::before_list_write(target);
    target = copy;
}

void _OutputArray::move(Mat& m) const {
    static const char func[] = "zenv::_OutputArray::move";
    if (kind() == kMat && !fixed_size() && !fixed_type()) {
        Mat* target = mat_of(*this, -1, func);
        // If m is the destination itself nothing happens and it keeps its contents. In the other
        // cases m is released at the end, whether its header was moved or its elements were
        // copied.
        if (target != &m) {
            *target = std::move(m);
            m.release();
        }
        return;
    }
    copy_into(m, *this, Mat(), func);
    m.release();
}

}  // namespace zenv

// The placeholder for an absent array.
namespace zenv {

const _InputOutputArray& no_array() {
    // The object is created on first use and never deleted, so the reference stays valid even for
    // code that runs while other static objects are being destroyed.
    static const _InputOutputArray* none = new _InputOutputArray;  // lives until the process ends
    return *none;
}

}  // namespace zenv
