// Inline members of the array adapters. Included at the end of
// zenv/core/array.h; compiled into every user of it and exported from every
// binary that compiles them, whether it calls them or not.

#pragma once

namespace zenv {

namespace detail {

// The depth code of an element type of the small matrices.
template <typename _Tp>
struct adapter_depth;
template <> struct adapter_depth<unsigned char> { enum { value = 0 }; };
template <> struct adapter_depth<signed char> { enum { value = 1 }; };
template <> struct adapter_depth<unsigned short> { enum { value = 2 }; };
template <> struct adapter_depth<short> { enum { value = 3 }; };
template <> struct adapter_depth<int> { enum { value = 4 }; };
template <> struct adapter_depth<float> { enum { value = 5 }; };
template <> struct adapter_depth<double> { enum { value = 6 }; };

// flags + access, modulo 2^32.
inline int adapter_add_access(int flags, int access) {
    return static_cast<int>(static_cast<unsigned>(flags) + static_cast<unsigned>(access));
}

}  // namespace detail

// ---------------------------------------------------------------------------
// _InputArray
// ---------------------------------------------------------------------------

__attribute__((used)) inline void _InputArray::init(int _flags, const void* _obj) {
    flags = _flags;
    obj = const_cast<void*>(_obj);
}

__attribute__((used)) inline void _InputArray::init(int _flags, const void* _obj, Size _sz) {
    flags = _flags;
    obj = const_cast<void*>(_obj);
    sz = _sz;
}

__attribute__((used)) inline _InputArray::_InputArray() { init(kNone, nullptr); }

__attribute__((used)) inline _InputArray::_InputArray(int _flags, void* _obj) { init(_flags, _obj); }

__attribute__((used)) inline _InputArray::_InputArray(const Mat& m) { init(+kMat + kAccessRead, &m); }

__attribute__((used)) inline _InputArray::_InputArray(const std::vector<Mat>& vec) {
    init(+kStdVectorMat + kAccessRead, &vec);
}

__attribute__((used)) inline _InputArray::_InputArray(const std::vector<bool>& vec) {
    init(+kFixedType + kStdBoolVector + kAccessRead + 0 /* 8U */, &vec);
}

__attribute__((used)) inline _InputArray::_InputArray(const double& val) {
    init(+kFixedType + kFixedSize + kMatx + 6 /* 64FC1 */ + kAccessRead, &val, Size(1, 1));
}

template <typename _Tp, int m, int n>
inline _InputArray::_InputArray(const Matx<_Tp, m, n>& mtx) {
    init(+kFixedType + kFixedSize + kMatx + detail::adapter_depth<_Tp>::value + kAccessRead, &mtx, Size(n, m));
}

__attribute__((used)) inline _InputArray::_InputArray(const _InputArray& other) {
    init(other.flags, other.obj, other.sz);
}

__attribute__((used)) inline _InputArray& _InputArray::operator=(const _InputArray& other) {
    init(other.flags, other.obj, other.sz);
    return *this;
}

__attribute__((used)) inline int _InputArray::get_flags() const { return flags; }

__attribute__((used)) inline void* _InputArray::get_obj() const { return obj; }

__attribute__((used)) inline Size _InputArray::get_size() const { return sz; }

__attribute__((used)) inline bool _InputArray::is_mat() const { return kind() == kMat; }

__attribute__((used)) inline bool _InputArray::is_mat_vector() const { return kind() == kStdVectorMat; }

__attribute__((used)) inline bool _InputArray::is_matx() const { return kind() == kMatx; }

__attribute__((used)) inline bool _InputArray::is_vector() const {
    const KindFlag k = kind();
    return k == kStdVector || k == kStdBoolVector || (k == kMatx && (sz.width <= 1 || sz.height <= 1));
}

// ---------------------------------------------------------------------------
// _OutputArray
// ---------------------------------------------------------------------------

__attribute__((used)) inline _OutputArray::_OutputArray() { init(kAccessWrite, nullptr); }

__attribute__((used)) inline _OutputArray::_OutputArray(int _flags, void* _obj) {
    init(detail::adapter_add_access(_flags, kAccessWrite), _obj);
}

__attribute__((used)) inline _OutputArray::_OutputArray(Mat& m) { init(+kMat + kAccessWrite, &m); }

__attribute__((used)) inline _OutputArray::_OutputArray(std::vector<Mat>& vec) {
    init(+kStdVectorMat + kAccessWrite, &vec);
}

__attribute__((used)) inline _OutputArray::_OutputArray(const Mat& m) {
    init(+kFixedType + kFixedSize + kMat + kAccessWrite, &m);
}

__attribute__((used)) inline _OutputArray::_OutputArray(const std::vector<Mat>& vec) {
    init(+kFixedSize + kStdVectorMat + kAccessWrite, &vec);
}

template <typename _Tp, int m, int n>
inline _OutputArray::_OutputArray(Matx<_Tp, m, n>& mtx) {
    init(+kFixedType + kFixedSize + kMatx + detail::adapter_depth<_Tp>::value + kAccessWrite, &mtx, Size(n, m));
}

__attribute__((used)) inline _OutputArray::_OutputArray(const _OutputArray& other) : _InputArray(other) {}

__attribute__((used)) inline _OutputArray::_OutputArray(_OutputArray&& other) noexcept : _InputArray(other) {}

__attribute__((used)) inline _OutputArray& _OutputArray::operator=(const _OutputArray& other) {
    init(other.flags, other.obj, other.sz);
    return *this;
}

__attribute__((used)) inline _OutputArray& _OutputArray::operator=(_OutputArray&& other) noexcept {
    init(other.flags, other.obj, other.sz);
    return *this;
}

__attribute__((used)) inline bool _OutputArray::fixed_size() const { return (flags & kFixedSize) != 0; }

__attribute__((used)) inline bool _OutputArray::fixed_type() const { return (flags & kFixedType) != 0; }

__attribute__((used)) inline bool _OutputArray::needed() const { return kind() != kNone; }

// ---------------------------------------------------------------------------
// _InputOutputArray
// ---------------------------------------------------------------------------

__attribute__((used)) inline _InputOutputArray::_InputOutputArray() { init(kAccessRW, nullptr); }

__attribute__((used)) inline _InputOutputArray::_InputOutputArray(int _flags, void* _obj) {
    init(detail::adapter_add_access(_flags, kAccessRW), _obj);
}

__attribute__((used)) inline _InputOutputArray::_InputOutputArray(Mat& m) { init(+kMat + kAccessRW, &m); }

__attribute__((used)) inline _InputOutputArray::_InputOutputArray(std::vector<Mat>& vec) {
    init(+kStdVectorMat + kAccessRW, &vec);
}

__attribute__((used)) inline _InputOutputArray::_InputOutputArray(const Mat& m) {
    init(+kFixedType + kFixedSize + kMat + kAccessRW, &m);
}

__attribute__((used)) inline _InputOutputArray::_InputOutputArray(const std::vector<Mat>& vec) {
    init(+kFixedSize + kStdVectorMat + kAccessRW, &vec);
}

template <typename _Tp, int m, int n>
inline _InputOutputArray::_InputOutputArray(Matx<_Tp, m, n>& mtx) {
    init(+kFixedType + kFixedSize + kMatx + detail::adapter_depth<_Tp>::value + kAccessRW, &mtx, Size(n, m));
}

__attribute__((used)) inline _InputOutputArray::_InputOutputArray(const _InputOutputArray& other)
    : _OutputArray(other) {}

__attribute__((used)) inline _InputOutputArray::_InputOutputArray(_InputOutputArray&& other) noexcept
    : _OutputArray(other) {}

__attribute__((used)) inline _InputOutputArray& _InputOutputArray::operator=(const _InputOutputArray& other) {
    init(other.flags, other.obj, other.sz);
    return *this;
}

__attribute__((used)) inline _InputOutputArray& _InputOutputArray::operator=(_InputOutputArray&& other) noexcept {
    init(other.flags, other.obj, other.sz);
    return *this;
}

}  // namespace zenv
