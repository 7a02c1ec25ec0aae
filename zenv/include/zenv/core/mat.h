#pragma once

// The dense array of the vision library.
//
// A Mat is a header: the element type, the number of dimensions, the extent of
// each dimension and the byte stride along each, and a pointer into element
// storage that several headers may share. Shared storage is a reference-counted
// MatData record (zenv/core/mat_data.h): copying a header adds a reference,
// destroying or releasing one drops it, and the last reference hands the record
// back to the allocator that made it.

#include <cstddef>

#include "zenv/core/exports.h"
#include "zenv/core/mat_data.h"
#include "zenv/core/mat_size.h"

namespace zenv {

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

    // An empty header: no dimensions, no storage.
    Mat();
    // A second header over the same elements as m.
    Mat(const Mat& m);
    // Takes over m's header; m is left empty.
    Mat(Mat&& m) noexcept;
    ~Mat();

    // Makes this header refer to m's elements (the previous ones are released).
    Mat& operator=(const Mat& m);
    Mat& operator=(Mat&& m) noexcept;

    // Describes rows x cols elements of the given depth and channel count, as
    // consecutive bytes starting at data. With copy, the header gets storage of
    // its own and the bytes are copied into it; without, it refers to the bytes
    // themselves through a record that does not own them (whoever provides
    // them keeps them alive, see MatData::owner). Zero rows or columns give a
    // header of that shape without storage. Returns false, changing nothing,
    // for negative extents, a depth or channel count out of range, or a null
    // data pointer with a non-zero size.
    bool from_chars(const char* const data, int rows, int cols, DepthTypes depth, int cn, bool copy = true);

    // Gives the header storage for a rows x cols (or n-dimensional) array of
    // the type, unless it already has exactly that shape and type.
    void create(int rows, int cols, int type);
    void create(int ndims, const int* sizes, int type);

    // Drops the header's reference to its storage and empties it.
    void release();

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

private:
    void set_shape(int ndims, const int* sizes, const size_t* steps);
    void copy_shape(const Mat& m);
    void free_shape();
    void take_over(Mat& m);
};

}  // namespace zenv

#include "core/mat.inl"
