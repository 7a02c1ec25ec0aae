#pragma once

// The dense array of the vision library.
//
// A Mat is a header: the element type, the number of dimensions, the extent of
// each dimension and the byte stride along each, and a pointer into element
// storage that several headers may share. Shared storage is a reference-counted
// MatData record (zenv/core/mat_data.h): copying a header adds a reference,
// destroying or releasing one drops it, and the last reference hands the record
// back to the allocator that made it.
//
// The members are declared in the order of their prototype texts; default
// arguments give the shorter forms.

#include <cstddef>
#include <string>
#include <vector>

#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/rect.h"
#include "zenv/core/array.h"
#include "zenv/core/buffer_pool.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat_data.h"
#include "zenv/core/mat_size.h"
#include "zenv/core/types.h"

namespace zenv {

class MatExpr;
#ifndef SWIG
namespace serialize {
struct MatRecord;
}
#endif

// Element depths, for the members that take a depth and a channel count
// instead of a type code. There is none for 16-bit floats.
enum class DepthTypes {
    kDepth_Original = -1,
    kDepth_U8 = 0,
    kDepth_S8 = 1,
    kDepth_U16 = 2,
    kDepth_S16 = 3,
    kDepth_S32 = 4,
    kDepth_F32 = 5,
    kDepth_F64 = 6
};

class ZENV_EXPORTS Mat {
public:
    // Bits of `flags`: depth in bits 0-2, channels - 1 in bits 3-11 (together
    // the type code), continuity in bit 14, the region bit in bit 15 and the
    // magic number 0x42FF in bits 16-31.
    enum {
        kMagicVal = 0x42FF0000,
        kAutoStep = 0,
        kContinuousFlag = 0x4000,
        kSubMatrixFlag = 0x8000,
        kMagicMask = static_cast<int>(0xFFFF0000u),
        kTypeMask = 0x00000FFF,
        kDepthMask = 7
    };

    // ---- Construction ------------------------------------------------------
    //
    // Shapes: negative extents, a type out of range or more than 32
    // dimensions raise ArgumentsError. Fresh storage is uninitialised unless a
    // Scalar fills it (each channel saturated to the depth).
    //
    // Over outside bytes (`data` not null): the header refers to the bytes
    // themselves through a record that does not own them; whoever provides
    // them keeps them alive (MatData::owner). A row stride of kAutoStep means
    // rows without gaps; a stride shorter than a row, or not a multiple of the
    // element size, raises ArgumentsError. A null `data` gives fresh storage.

    // An empty header: no dimensions, no storage.
    Mat();
    Mat(int rows, int cols, int type);
    Mat(int rows, int cols, DepthTypes depth, int cn, void* data = nullptr, size_t step = kAutoStep);
    Mat(int rows, int cols, DepthTypes depth, int cn, const Scalar& s);
    Mat(Size size, int type);
    Mat(int rows, int cols, int type, const Scalar& s);
    Mat(Size size, int type, const Scalar& s);
    Mat(const std::vector<int>& sizes, int type);
    Mat(const std::vector<int>& sizes, int type, const Scalar& s);
    // A second header over the same elements as m.
    Mat(const Mat& m);
    Mat(int rows, int cols, int type, void* data, size_t step = kAutoStep);
    Mat(Size size, int type, void* data, size_t step = kAutoStep);
    // n-dimensional header over outside bytes; `steps` holds the strides of
    // the dims - 1 outer dimensions (null: without gaps).
    Mat(const std::vector<int>& sizes, int type, void* data, const size_t* steps = 0);
    // Views that share m's elements. Range::all() selects a whole dimension;
    // a range or rectangle outside m raises ArgumentsError.
    Mat(const Mat& m, const Range& rowRange, const Range& colRange = Range::all());
    Mat(const Mat& m, const Rect& roi);
    Mat(const Mat& m, const std::vector<Range>& ranges);
#ifndef SWIG
    // Over a small matrix of float or double (core/mat.inl): a view of its
    // values (copy_data false; valid while mtx lives) or a copy.
    template <typename _Tp, int m, int n>
    explicit Mat(const Matx<_Tp, m, n>& mtx, bool copy_data = true);
#endif
    // Takes over m's header; m is left empty.
    Mat(Mat&& m) noexcept;
    ~Mat();

    // Makes this header refer to m's elements (the previous ones are released).
    Mat& operator=(const Mat& m);
    Mat& operator=(Mat&& m) noexcept;
    // Makes this header the expression's value (its operation's assign).
    Mat& operator=(const MatExpr& e);

    // ---- Raw data ----------------------------------------------------------

    // Describes rows x cols elements of the given depth and channel count, as
    // consecutive bytes starting at data. With copy, the header gets storage of
    // its own and the bytes are copied into it; without, it refers to the bytes
    // themselves through a record that does not own them (whoever provides
    // them keeps them alive, see MatData::owner). Zero rows or columns give a
    // header of that shape without storage. Returns false, changing nothing,
    // for negative extents, a depth or channel count out of range, or a null
    // data pointer with a non-zero size.
    bool from_chars(const char* const data, int rows, int cols, DepthTypes depth, int cn, bool copy = true);

    // Writes the elements, row after row without gaps, into the first
    // data_byte_size() bytes of buf. Raises ArgumentsError when size is
    // smaller than that or buf is null with elements to write.
    void to_chars(char* buf, size_t size) const;

    // ---- Storage -----------------------------------------------------------

    // Gives the header continuous storage for the shape and type, unless it
    // already has exactly that shape and type (the elements then stay).
    void create(int rows, int cols, DepthTypes depth, int cn);
    void create(int rows, int cols, int type);
    void create(Size size, int type);
    void create(int ndims, const int* sizes, int type);
    void create(const std::vector<int>& sizes, int type);

    // One more reference to the storage record (none without one).
    void addref();
    // Drops the header's reference to its storage and empties it.
    void release();
    // Hands the storage record back to its allocator now, whatever its count,
    // unless a lock or a view still pins it (then ArgumentsError); the
    // header is emptied.
    void deallocate();
    // Takes m's shape and strides (not its type or elements); the header keeps
    // no storage.
    void copy_size(const Mat& m);

    // ---- Growth along the rows --------------------------------------------

    // Room for at least sz rows without moving the elements again.
    void reserve(size_t sz);
    // Room for at least sz bytes.
    void reserve_buffer(size_t sz);
    // Sets the number of rows; new rows are uninitialised, or filled with s.
    void resize(size_t sz);
    void resize(size_t sz, const Scalar& s);
    // Appends the rows of m (same type and columns; m may be this header).
    void push_back(const Mat& m);
    // Appends one row from elem, which holds one row's bytes.
    void push_back_(const void* elem);
    // Removes the last nelems rows (at most as many as there are).
    void pop_back(size_t nelems = 1);

    // ---- Regions ----------------------------------------------------------

    // The size of the whole array a view lies in, and the view's offset in it.
    void locate_roi(Size& wholeSize, Point& ofs) const;
    // Moves the view's borders outward by the given amounts (inward for
    // negative ones), clipped to the whole array.
    Mat& adjust_roi(int dtop, int dbottom, int dleft, int dright);

    Mat row(int y) const;
    Mat col(int x) const;
    Mat row_range(int startrow, int endrow) const;
    Mat row_range(const Range& r) const;
    Mat col_range(int startcol, int endcol) const;
    Mat col_range(const Range& r) const;
    Mat roi(int x, int y, int width, int height) const;
    Mat operator()(Range rowRange, Range colRange) const;
    Mat operator()(const Rect& roi) const;
    // The rectangle min_corner, size of a geometry rectangle (w and h taken
    // bit for bit as ints).
    Mat operator()(const lumenfold::geometry::Rect2i& roi) const;
    Mat operator()(const std::vector<Range>& ranges) const;

    // Diagonal d (above the main one for d > 0, below for d < 0) as a column
    // view; the static form makes a square matrix with d on its diagonal.
    Mat diag(int d = 0) const;
    static Mat diag(const Mat& d);

    // ---- Shape -------------------------------------------------------------

    // The same elements with another channel count and row count (0: keep).
    Mat reshape(int cn, int rows = 0) const;
    Mat reshape(int cn, int newndims, const int* newsz) const;
    Mat reshape(int cn, const std::vector<int>& newshape) const;
    // The transposed matrix, as an expression.
    MatExpr t() const;

    // ---- Copies and products ----------------------------------------------

    // Copies the elements into the array behind dst (created with this
    // header's shape and type); with a mask (8U, one channel or this header's
    // channel count, of its extents) only where the mask is non-zero, with a
    // polygon set only the pixels it covers (the rasteriser's rule), the other
    // elements of a fresh destination being zero.
    void copy_to(OutputArray dst) const;
    void copy_to(OutputArray dst, const Mat& mask) const;
    void copy_to(OutputArray dst, const lumenfold::geometry::MultiPolygon2i& region) const;
    // dst = saturate(this * alpha + beta) with the depth of rtype (< 0: this
    // header's) and this header's channels.
    void convert_to(OutputArray dst, int rtype, double alpha = 1, double beta = 0) const;
    // Sets the elements (under a non-empty mask, or the pixels a polygon set
    // covers) to a value: a scalar array of one value (every channel), one per
    // channel or four (a Scalar), a number (every channel) or a Scalar
    // (channel k value[k]), saturated to the depth. Returns this header.
    Mat& set_to(InputArray value, const Mat& mask = Mat());
    Mat& set_to(InputArray value, const lumenfold::geometry::MultiPolygon2i& region);
    Mat& set_to(double value, const Mat& mask = Mat());
    Mat& set_to(const Scalar& value, const Mat& mask = Mat());

    // A deep copy with continuous storage of its own.
    Mat clone() const;
    // Makes m a copy of this header (type < 0) or a conversion to type.
    void assign_to(Mat& m, int type = -1) const;
#ifndef SWIG
    // The elements of a single-channel m x n header of any depth as a small
    // matrix of float or double (core/mat.inl); any other header fails the
    // check of the conversion.
    template <typename _Tp, int m, int n>
    operator Matx<_Tp, m, n>() const;
#endif
    // Cross product of two 3-element vectors of the same type.
    Mat cross(const Mat& m) const;
    // Sum of the element products over all channels, in double.
    double dot(const Mat& m) const;

    // Expressions, evaluated at once: the inverse by the decomposition
    // method, the element product times scale.
    MatExpr inv(DecompTypes method = kDecompLU) const;
    MatExpr mul(const Mat& m, double scale = 1) const;
    // Matrices of zeros, of ones (every channel 1) and identities (every
    // channel of the diagonal 1), as expressions.
    static MatExpr zeros(int rows, int cols, int type);
    static MatExpr zeros(int rows, int cols, DepthTypes depth, int cn);
    static MatExpr zeros(Size size, int type);
    static MatExpr zeros(int ndims, const int* ext, int type);
    static MatExpr ones(int rows, int cols, int type);
    static MatExpr ones(int rows, int cols, DepthTypes depth, int cn);
    static MatExpr ones(Size size, int type);
    static MatExpr ones(int ndims, const int* ext, int type);
    static MatExpr eye(int rows, int cols, int type);
    static MatExpr eye(int rows, int cols, DepthTypes depth, int cn);
    static MatExpr eye(Size size, int type);

    // ---- Properties --------------------------------------------------------

    // Recomputes the continuity bit from the shape and strides.
    void update_continuity_flag();
    size_t total() const;
    size_t total(int startDim, int endDim = 2147483647) const;
    // Stride of dimension i in channel values.
    size_t step1(int i = 0) const;
    // The number of elements when the header is a vector of elemChannels-channel
    // elements (n x 1, 1 x n, or n x elemChannels single-channel), else -1.
    int check_vector(int elemChannels, int depth = -1, bool requireContinuous = true) const;
    bool empty() const;

    int channels() const;
    int type() const;
    int depth() const;
    DepthTypes depth_type() const;
    size_t elem_size() const;
    size_t elem_size1() const;
    size_t elem_size_1() const;
    size_t data_byte_size() const;
    int width() const;
    int height() const;
    bool is_continuous() const;
    bool is_submatrix() const;

    // ---- Raw addresses ------------------------------------------------------

    uchar* ptr(int i0 = 0);
    const uchar* ptr(int i0 = 0) const;
    uchar* ptr(int i0, int i1);
    const uchar* ptr(int i0, int i1) const;
    uchar* ptr(int i0, int i1, int i2);
    const uchar* ptr(int i0, int i1, int i2) const;
    uchar* ptr(const int* idx);
    const uchar* ptr(const int* idx) const;

    // ---- Typed element access ----------------------------------------------

    // A reference to one element viewed as _Tp (a zenv::Vec<T,n>), inside
    // the header's own elements, after the header and the indices are
    // checked: by linear index (at() is at(0)), by row and element position,
    // by three indices, by one index per dimension, by point (row pt.y,
    // position pt.x). The const forms return a const reference.
    template <typename _Tp> _Tp& at(int i0 = 0);
    template <typename _Tp> const _Tp& at(int i0 = 0) const;
    template <typename _Tp> _Tp& at(int i0, int i1);
    template <typename _Tp> const _Tp& at(int i0, int i1) const;
    template <typename _Tp> _Tp& at(int i0, int i1, int i2);
    template <typename _Tp> const _Tp& at(int i0, int i1, int i2) const;
    template <typename _Tp> _Tp& at(const int* indices);
    template <typename _Tp> const _Tp& at(const int* indices) const;
    template <typename _Tp> _Tp& at(Point pt);
    template <typename _Tp> const _Tp& at(Point pt) const;

    // The allocator of ordinary memory, and the one new storage comes from
    // when a header names none. Setting null restores the standard one.
    static MatAllocator* get_std_allocator();
    static MatAllocator* get_default_allocator();
    static void set_default_allocator(MatAllocator* allocator);

    int flags;
    int dims;
    int rows;
    int cols;
    uchar* data;
    const uchar* datastart;
    const uchar* dataend;
    const uchar* datalimit;
    MatAllocator* allocator;
    MatData* u;
    MatSize size;
    MatStep step;

#ifndef SWIG
    // The header's own shape, wherever size.p and step.p were pointed by hand.
    // The library's kernels read the shape through these.
    int own_dims() const;
    const int* own_sizes() const;
    const size_t* own_steps() const;
    // Sets dataend and the continuity bit from the shape.
    void finish_header();
#endif

private:
#ifndef SWIG
    // Image files in memory, for the archive record of a Mat (core/mat,
    // its only user): encode writes the matrix as a file of the format the
    // extension names (".tif", ".png", ".jpg" ..., any case; see
    // zenv/io/imgcodecs.h) into buf, replacing its contents, and returns
    // false when no writer takes the extension or the format cannot hold the
    // matrix (not 2-D, no elements). decode returns the matrix the bytes of
    // an image file describe, as stored, and raises ArgumentsError naming the
    // format and the reason when they describe none; the pointer form reads
    // the bytes where they lie.
    friend struct serialize::MatRecord;
    bool encode(std::string ext, std::vector<unsigned char>& buf) const;
    Mat decode(const std::vector<unsigned char>& buf) const;
    static Mat decode(const unsigned char* data, size_t size);
#endif
    void set_shape(int ndims, const int* sizes, const size_t* steps);
    void copy_shape(const Mat& m);
    void free_shape();
    void take_over(Mat& m);
    void init_over(int ndims, const int* sizes, int type, void* data, const size_t* steps, const char* func);
    void fill_with(const Scalar& s);
    void grow_rows(size_t nrows, const char* func);
};

}  // namespace zenv

#include "zenv/core/mat_iterators.h"
#include "core/mat.inl"
