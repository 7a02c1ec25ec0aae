#pragma once

// The records of the archive format that the module carries (the archive
// classes are the vision library's, zenv/io/archive.h):
//   - the vision library's value types (points, 3-D points, sizes, the int
//     rectangle, Scalar, the three-element vectors, Range): versioned records
//     through cereal (its class-version step, then the members in order, each
//     one raw write of its width), here as the save and load functions cereal
//     finds beside the types;
//   - Mat: core/mat;
//   - the library's classes (template-match model, pose, camera types,
//     decoders): io/archive_class_records.h;
//   - the geometry types and the four vectors of points and rings: the
//     archive classes' exported typed members (io/archive_records.cpp),
//     unversioned.
// save_record and load_record run a versioned record on an archive object,
// as the typed wrappers of the Python entries and the exported members do.

#include <cstdint>
#include <string>
#include <utility>

#include "core/mat"
#include "lumenfold/geometry/shapes.h"
#include "zenv/core/matx.h"
#include "zenv/core/range.h"
#include "zenv/core/types.h"
#include "zenv/io/archive.h"

namespace zenv {

namespace record_fields {

template <class... M>
inline void put(cereal::BinaryOutputArchive &ar, const M &...m) {
    (ar.saveBinary(&m, sizeof m), ...);
}

// Each field straight into its member: a short record leaves the members
// before the failure with their new values (a member cut inside holds the
// bytes that came) and the rest as they were.
template <class... M>
inline void get(serialize::ByteReader &ar, M &...m) {
    (ar.loadBinary(&m, sizeof m), ...);
}

}  // namespace record_fields

// ---- Value types: the members in order, each with its width ----------------

template <class T>
inline void save(cereal::BinaryOutputArchive &ar, const Point_<T> &v, std::uint32_t) {
    record_fields::put(ar, v.x, v.y);
}
template <class T>
inline void load(serialize::ByteReader &ar, Point_<T> &v, std::uint32_t) {
    record_fields::get(ar, v.x, v.y);
}

template <class T>
inline void save(cereal::BinaryOutputArchive &ar, const Point3_<T> &v, std::uint32_t) {
    record_fields::put(ar, v.x, v.y, v.z);
}
template <class T>
inline void load(serialize::ByteReader &ar, Point3_<T> &v, std::uint32_t) {
    record_fields::get(ar, v.x, v.y, v.z);
}

template <class T>
inline void save(cereal::BinaryOutputArchive &ar, const Size_<T> &v, std::uint32_t) {
    record_fields::put(ar, v.width, v.height);
}
template <class T>
inline void load(serialize::ByteReader &ar, Size_<T> &v, std::uint32_t) {
    record_fields::get(ar, v.width, v.height);
}

inline void save(cereal::BinaryOutputArchive &ar, const Rect_<int> &v, std::uint32_t) {
    record_fields::put(ar, v.x, v.y, v.width, v.height);
}
inline void load(serialize::ByteReader &ar, Rect_<int> &v, std::uint32_t) {
    record_fields::get(ar, v.x, v.y, v.width, v.height);
}

inline void save(cereal::BinaryOutputArchive &ar, const Scalar_<double> &v, std::uint32_t) {
    record_fields::put(ar, v.val[0], v.val[1], v.val[2], v.val[3]);
}
inline void load(serialize::ByteReader &ar, Scalar_<double> &v, std::uint32_t) {
    record_fields::get(ar, v.val[0], v.val[1], v.val[2], v.val[3]);
}

template <class T>
inline void save(cereal::BinaryOutputArchive &ar, const Vec<T, 3> &v, std::uint32_t) {
    record_fields::put(ar, v.val[0], v.val[1], v.val[2]);
}
template <class T>
inline void load(serialize::ByteReader &ar, Vec<T, 3> &v, std::uint32_t) {
    record_fields::get(ar, v.val[0], v.val[1], v.val[2]);
}

inline void save(cereal::BinaryOutputArchive &ar, const Range &v, std::uint32_t) {
    record_fields::put(ar, v.start, v.end);
}
inline void load(serialize::ByteReader &ar, Range &v, std::uint32_t) { record_fields::get(ar, v.start, v.end); }

}  // namespace zenv

// The classes' records, after the value types' that they nest.
#include "io/archive_class_records.h"

namespace zn {
namespace archive {

// The Mats of an object, in the order its record stores them: none for the
// value types, the matrix of a Mat or a pose, and for a type with a field
// list (io/archive_class_records.h) those of its fields in turn.
template <class T, class F>
void for_each_mat(const T &v, F &&f);
template <class F>
inline void for_each_mat(const zenv::Mat &m, F &&f) {
    f(m);
}
template <class F>
inline void for_each_mat(const zenv::Pose3DRT &p, F &&f) {
    f(zenv::serialize::PoseRecord::matrix(p));
}

// A field list walked for its Mats.
template <class F>
struct MatWalk {
    F &f;
    template <class T>
    void value(const T &) {}
    void flag(const bool &) {}
    template <class E>
    void enumeration(const E &) {}
    void text(const std::string &) {}
    template <class T>
    void record(const T &v) {
        for_each_mat(v, f);
    }
};

template <class T, class F>
inline void for_each_mat(const T &v, F &&f) {
    if constexpr (zenv::serialize::has_fields<T>::value) {
        MatWalk<F> walk{f};
        archive_fields(walk, const_cast<T &>(v));
    }
}

// The versioned record of v: every Mat of it encoded first (a failure
// throws before the record's first byte), then cereal's version step and
// the fields.
template <class T>
inline void save_record(zenv::serialize::BinaryOutputArchive &a, const T &v) {
    zenv::serialize::MatRecord::Encodings encodings;
    for_each_mat(v, [&](const zenv::Mat &m) { encodings.add(m); });
    a.archive()(v);
}

template <class T>
inline void load_record(zenv::serialize::BinaryInputArchive &a, T &v) {
    a.archive()(v);
}

}  // namespace archive
}  // namespace zn
