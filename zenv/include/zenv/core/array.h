#pragma once

// The argument adapters through which library functions take arrays: small
// value objects that record what kind of array they stand for, how it may be
// accessed and where it lives. They never own the array.
//
// The flag word holds the element type in bits 0-11 (set by the forms that fix
// it), the kind in bits 16-20, the access bits 24-26 (AccessFlag) and the
// fixed-size and fixed-type marks in bits 30 and 31. What each kind's `obj`
// points at:
//   kNone           nothing (null): an absent array;
//   kMat            a Mat;
//   kMatx           `sz` (width = columns, height = rows) elements of the type
//                   in the flag word, row after row: a small fixed-size
//                   matrix, a double as 1 x 1, a Scalar as 4 x 1;
//   kExpr           a MatExpr, evaluated when it is read;
//   kStdVectorMat   a std::vector<Mat>: index i selects element i, -1 the list;
//   kStdBoolVector  a std::vector<bool>, read as an 8U column of 0 and 1.
// Other kinds are refused by the library members. Refusals raise
// exceptions::ArgumentsError.
//
// The constructors, copies and the small queries are inline (core/array.inl);
// the members that look at the array are the library's (zenv/src/core/mat/array.cpp).

#include <cstddef>
#include <vector>

#include "zenv/core/exports.h"
#include "zenv/core/hal_defs.h"
#include "zenv/core/types.h"

namespace zenv {

class Mat;
class MatExpr;
class _OutputArray;

class ZENV_EXPORTS _InputArray {
public:
    enum KindFlag {
        kKindShift = 16,
        kFixedType = static_cast<int>(0x80000000u),
        kFixedSize = 0x40000000,
        kKindMask = 0x1F0000,

        kNone = 0,
        kMat = 0x10000,
        kMatx = 0x20000,
        kStdVector = 0x30000,
        kStdVectorVector = 0x40000,
        kStdVectorMat = 0x50000,
        kExpr = 0x60000,
        kStdBoolVector = 0xC0000,
        kStdArray = 0xE0000,
        kStdArrayMat = 0xF0000
    };

    // An adapter of kind kNone that stands for no array.
    _InputArray();
    // The given flag word and target, size 0 x 0; nothing is checked.
    _InputArray(int _flags, void* _obj);
    _InputArray(const Mat& m);
    // Reads the expression's value; the expression is evaluated on each read.
    _InputArray(const MatExpr& expr);
    _InputArray(const std::vector<Mat>& vec);
    _InputArray(const std::vector<bool>& vec);
    // A 1 x 1 array of 64F over the double itself.
    _InputArray(const double& val);
#ifndef SWIG
    // A fixed-size, fixed-type array over a small matrix's elements.
    template <typename _Tp, int m, int n>
    _InputArray(const Matx<_Tp, m, n>& mtx);
    _InputArray(const _InputArray& other);
    _InputArray& operator=(const _InputArray& other);
#endif

    int get_flags() const;
    void* get_obj() const;
    Size get_size() const;
    KindFlag kind() const;

    // Index -1 stands for the adapter's array as a whole; an index selects one
    // matrix of a list.
    Mat get_mat(int idx = -1) const;
    Mat get_mat_(int idx = -1) const;
    void get_mat_vector(std::vector<Mat>& mv) const;

    int dims(int i = -1) const;
    int cols(int i = -1) const;
    int rows(int i = -1) const;
    Size size(int i = -1) const;
    // Writes dims(i) extents into sizes_out (when not null); returns dims(i).
    int sizend(int* sizes_out, int i_sizes = -1) const;
    bool same_size(const _InputArray& arr) const;
    size_t total(int i = -1) const;
    int type(int i = -1) const;
    int depth(int i = -1) const;
    int channels(int i = -1) const;
    bool is_continuous(int i = -1) const;
    bool is_submatrix(int i = -1) const;
    bool empty() const;
    // Copies the array into arr (created to its size and type); with a mask,
    // only the elements where the 8U mask is not zero.
    void copy_to(const _OutputArray& arr) const;
    void copy_to(const _OutputArray& arr, const Mat& mask) const;
    // Byte offset of a view in its whole array, and the row stride.
    size_t offset(int i = -1) const;
    size_t step(int i = -1) const;

    bool is_mat() const;
    bool is_mat_vector() const;
    bool is_matx() const;
    bool is_vector() const;

    virtual ~_InputArray();

protected:
    int flags;
    void* obj;
    Size sz;

    void init(int _flags, const void* _obj);
    void init(int _flags, const void* _obj, Size _sz);
};

class ZENV_EXPORTS _OutputArray : public _InputArray {
public:
    // Bit sets of depths (bit d for depth d) that a fixed-type output accepts
    // in place of the type asked for, when the channel counts agree.
    enum DepthMask {
        kDepthMask8U = 1,
        kDepthMask8S = 2,
        kDepthMask16U = 4,
        kDepthMask16S = 8,
        kDepthMask32S = 16,
        kDepthMask32F = 32,
        kDepthMask64F = 64,
        kDepthMask16F = 128,
        kDepthMaskAll = 127,
        kDepthMaskAllBut8S = 125,
        kDepthMaskAll16F = 255,
        kDepthMaskFlt = 96
    };

    _OutputArray();
    // The flag word plus kAccessWrite (a sum modulo 2^32, not a bitwise or).
    _OutputArray(int _flags, void* _obj);
    _OutputArray(Mat& m);
    _OutputArray(std::vector<Mat>& vec);
    _OutputArray(const Mat& m);
    _OutputArray(const std::vector<Mat>& vec);
#ifndef SWIG
    template <typename _Tp, int m, int n>
    _OutputArray(Matx<_Tp, m, n>& mtx);
    _OutputArray(const _OutputArray& other);
    _OutputArray(_OutputArray&& other) noexcept;
    _OutputArray& operator=(const _OutputArray& other);
    _OutputArray& operator=(_OutputArray&& other) noexcept;
#endif

    bool fixed_size() const;
    bool fixed_type() const;
    // False for an absent array (kind kNone).
    bool needed() const;
    // The matrix the adapter refers to (kMat, index -1) or element i of its
    // list (kStdVectorMat).
    Mat& get_mat_ref(int i = -1) const;
    // Gives the array (or matrix i of a list; the list itself with -1) the
    // shape and type unless it has them already. A fixed size must already
    // match; a fixed type must match, or have the channels asked for and a
    // depth in fixedDepthMask. allowTransposed keeps a continuous matrix whose
    // shape is the transposed one. The list form takes a size of 1 x n or
    // n x 1 as its new length.
    void create(Size sz, int type, int i = -1, bool allowTransposed = false,
                DepthMask fixedDepthMask = static_cast<DepthMask>(0)) const;
    void create(int rows, int cols, int type, int i = -1, bool allowTransposed = false,
                DepthMask fixedDepthMask = static_cast<DepthMask>(0)) const;
    void create(int dims, const int* sizes_in, int type, int i = -1, bool allowTransposed = false,
                DepthMask fixedDepthMask = static_cast<DepthMask>(0)) const;
    void create_same_size(const _InputArray& arr, int mtype) const;
    void release() const;
    void clear() const;
    // Fills the array (where the mask, if any, is not zero) with value: one
    // number for every channel, or one per channel (4 values for arrays of
    // up to four channels, missing channels 0), saturated to the depth.
    void set_to(const _InputArray& value, const _InputArray& mask = _InputArray()) const;
    void assign(const Mat& m) const;
    void assign(const std::vector<Mat>& v) const;
    // Gives the array m's elements: a Mat takes them over, other arrays get
    // a copy. m is left empty.
    void move(Mat& m) const;

    ~_OutputArray() override;
};

class ZENV_EXPORTS _InputOutputArray : public _OutputArray {
public:
    _InputOutputArray();
    // The flag word plus kAccessRW (a sum modulo 2^32).
    _InputOutputArray(int _flags, void* _obj);
    _InputOutputArray(Mat& m);
    _InputOutputArray(std::vector<Mat>& vec);
    _InputOutputArray(const Mat& m);
    _InputOutputArray(const std::vector<Mat>& vec);
#ifndef SWIG
    template <typename _Tp, int m, int n>
    _InputOutputArray(Matx<_Tp, m, n>& mtx);
    _InputOutputArray(const _InputOutputArray& other);
    _InputOutputArray(_InputOutputArray&& other) noexcept;
    _InputOutputArray& operator=(const _InputOutputArray& other);
    _InputOutputArray& operator=(_InputOutputArray&& other) noexcept;
#endif

    ~_InputOutputArray() override;
};

typedef const _InputArray& InputArray;
// Spelled out rather than through InputArray: SWIG drops the reference of a
// typedef of a reference typedef when it passes such an argument.
typedef const _InputArray& InputArrayOfArrays;
typedef const _OutputArray& OutputArray;
typedef OutputArray OutputArrayOfArrays;
typedef const _InputOutputArray& InputOutputArray;
typedef InputOutputArray InputOutputArrayOfArrays;

#ifndef SWIG
namespace detail {
// Installs the function the library calls with a list of matrices just before
// it changes the list's storage (null: none). The binding uses it to settle
// the proxies it lent of the list's elements.
ZENV_EXPORTS void set_list_write_hook(void (*hook)(std::vector<Mat>*));
}  // namespace detail
#endif

}  // namespace zenv

#ifndef SWIG
#include "core/array.inl"
#endif
