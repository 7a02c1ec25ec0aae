// The archive classes' exported typed members: write, read and operator& of
// every type of the archive format that has a record. The geometry types and
// the four vectors are written here, unversioned: each scalar in 4 bytes
// (f32 in the float types, i32 in the integer ones; a Radian and the radius
// of Circle2i f32), nested shapes as their members alone, sequences as a u64
// count and then their elements. The vision library's types forward to their
// versioned records (io/archive_records.h, core/mat).
//
// A read overwrites its target in place, field by field, and resizes a
// sequence to the count it reads before reading the elements in place, so a
// short read leaves the fields and elements before the failure with their
// new values, the rest as they were (default ones where a sequence grew).
// A count whose elements the input cannot hold is refused with the
// short-read error before the resize when that would take more than 16 MiB.

#include "io/archive_records.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "lumenfold/geometry/shapes.h"

namespace zenv {
namespace serialize {

namespace {

namespace lg = lumenfold::geometry;

constexpr std::uint64_t kCheckedResize = std::uint64_t(16) << 20;

struct Put {
    cereal::BinaryOutputArchive &ar;
    template <class T>
    void operator()(const T &v) {
        static_assert(sizeof(T) == 4, "geometry fields are 4 bytes wide");
        ar.saveBinary(&v, sizeof v);
    }
};

struct Get {
    ByteReader &ar;
    template <class T>
    void operator()(T &v) {
        static_assert(sizeof(T) == 4, "geometry fields are 4 bytes wide");
        ar.loadBinary(&v, sizeof v);
    }
};

// The fields of each fixed-size shape, in record order; writing passes the
// object as non-const to the same list, and Put does not change it.
template <class F, class P> void point_fields(F &f, P &p) { f(p.x); f(p.y); }
template <class F> void fields(F &f, lg::Point2f &v) { point_fields(f, v); }
template <class F> void fields(F &f, lg::Point2i &v) { point_fields(f, v); }
template <class F> void fields(F &f, lg::Vector2f &v) { point_fields(f, v); }
template <class F> void fields(F &f, lg::Vector2i &v) { point_fields(f, v); }
template <class F> void fields(F &f, lg::Size2f &v) { f(v.w); f(v.h); }
template <class F> void fields(F &f, lg::Size2i &v) { f(v.w); f(v.h); }
template <class F> void fields(F &f, lg::Radian &v) { f(v.radian); }
template <class F> void fields(F &f, lg::Line2f &v) { f(v.a); f(v.b); f(v.c); }
template <class F> void fields(F &f, lg::Segment2f &v) { point_fields(f, v.first); point_fields(f, v.second); }
template <class F> void fields(F &f, lg::Segment2i &v) { point_fields(f, v.first); point_fields(f, v.second); }
template <class F> void fields(F &f, lg::Ray2f &v) { point_fields(f, v.start); point_fields(f, v.direction); }
template <class F> void fields(F &f, lg::Ray2i &v) { point_fields(f, v.start); point_fields(f, v.direction); }
template <class F> void fields(F &f, lg::Rect2f &v) { point_fields(f, v.min_corner); fields(f, v.size); }
template <class F> void fields(F &f, lg::Rect2i &v) { point_fields(f, v.min_corner); fields(f, v.size); }
template <class F> void fields(F &f, lg::Circle2f &v) { point_fields(f, v.center); f(v.radius); }
template <class F> void fields(F &f, lg::Circle2i &v) { point_fields(f, v.center); f(v.radius); }
template <class F> void fields(F &f, lg::Arc2f &v) {
    point_fields(f, v.center);
    f(v.radius);
    f(v.start_angle.radian);
    f(v.end_angle.radian);
}
template <class F> void fields(F &f, lg::Ellipse2f &v) { point_fields(f, v.center); fields(f, v.axis); f(v.radian.radian); }
template <class F> void fields(F &f, lg::RotateRect2f &v) { point_fields(f, v.center); fields(f, v.size); f(v.radian.radian); }
template <class F> void fields(F &f, lg::RotateRect2i &v) { point_fields(f, v.center); fields(f, v.size); f(v.radian.radian); }

template <class T>
void put_fields(cereal::BinaryOutputArchive &ar, const T &v) {
    Put put{ar};
    fields(put, const_cast<T &>(v));
}

template <class T>
void get_fields(ByteReader &ar, T &v) {
    Get get{ar};
    fields(get, v);
}

// The smallest record of a sequence's element: a point 8 bytes, a segment
// 16, a ring its count alone, a polygon two counts.
template <class E> constexpr std::uint64_t smallest_record() { return 8; }
template <> constexpr std::uint64_t smallest_record<lg::Segment2f>() { return 16; }
template <> constexpr std::uint64_t smallest_record<lg::Polygon2f>() { return 16; }
template <> constexpr std::uint64_t smallest_record<lg::Polygon2i>() { return 16; }

template <class E>
void check_count(ByteReader &ar, std::uint64_t n) {
    if (n <= kCheckedResize / sizeof(E)) return;
    const std::uint64_t least = smallest_record<E>();
    const std::uint64_t need = n > std::numeric_limits<std::uint64_t>::max() / least
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : n * least;
    ar.require(need);
}

void put_count(cereal::BinaryOutputArchive &ar, std::size_t n) {
    const std::uint64_t count = n;
    ar.saveBinary(&count, sizeof count);
}

// Elements of sequences.
void put_element(cereal::BinaryOutputArchive &ar, const lg::Point2f &v) { put_fields(ar, v); }
void put_element(cereal::BinaryOutputArchive &ar, const lg::Point2i &v) { put_fields(ar, v); }
void put_element(cereal::BinaryOutputArchive &ar, const lg::Segment2f &v) { put_fields(ar, v); }
void get_element(ByteReader &ar, lg::Point2f &v) { get_fields(ar, v); }
void get_element(ByteReader &ar, lg::Point2i &v) { get_fields(ar, v); }
void get_element(ByteReader &ar, lg::Segment2f &v) { get_fields(ar, v); }

template <class E>
void put_sequence(cereal::BinaryOutputArchive &ar, const std::vector<E> &v);
template <class E>
void get_sequence(ByteReader &ar, std::vector<E> &v);

void put_element(cereal::BinaryOutputArchive &ar, const lg::Ring2f &v) { put_sequence<lg::Point2f>(ar, v); }
void put_element(cereal::BinaryOutputArchive &ar, const lg::Ring2i &v) { put_sequence<lg::Point2i>(ar, v); }
void get_element(ByteReader &ar, lg::Ring2f &v) { get_sequence<lg::Point2f>(ar, v); }
void get_element(ByteReader &ar, lg::Ring2i &v) { get_sequence<lg::Point2i>(ar, v); }

template <class P>
void put_polygon(cereal::BinaryOutputArchive &ar, const P &v) {
    put_element(ar, v.outer);
    put_sequence(ar, v.inners);
}
template <class P>
void get_polygon(ByteReader &ar, P &v) {
    get_element(ar, v.outer);
    get_sequence(ar, v.inners);
}
void put_element(cereal::BinaryOutputArchive &ar, const lg::Polygon2f &v) { put_polygon(ar, v); }
void put_element(cereal::BinaryOutputArchive &ar, const lg::Polygon2i &v) { put_polygon(ar, v); }
void get_element(ByteReader &ar, lg::Polygon2f &v) { get_polygon(ar, v); }
void get_element(ByteReader &ar, lg::Polygon2i &v) { get_polygon(ar, v); }

template <class E>
void put_sequence(cereal::BinaryOutputArchive &ar, const std::vector<E> &v) {
    put_count(ar, v.size());
    for (const E &e : v) put_element(ar, e);
}

template <class E>
void get_sequence(ByteReader &ar, std::vector<E> &v) {
    std::uint64_t n = 0;
    ar.loadBinary(&n, sizeof n);
    check_count<E>(ar, n);
    if (n > v.max_size()) throw std::length_error("a sequence of the archive is longer than memory can hold");
    v.resize(static_cast<std::size_t>(n));
    for (E &e : v) get_element(ar, e);
}

}  // namespace

// ---- Fixed-size shapes ------------------------------------------------------

#define ZN_SHAPE_MEMBERS(T)                                                       \
    BinaryOutputArchive &BinaryOutputArchive::write(const T &value) {             \
        put_fields(archive(), value);                                             \
        return *this;                                                             \
    }                                                                             \
    BinaryInputArchive &BinaryInputArchive::read(T &value) {                      \
        get_fields(archive(), value);                                             \
        return *this;                                                             \
    }

ZN_SHAPE_MEMBERS(lg::Radian)
ZN_SHAPE_MEMBERS(lg::Vector2f)
ZN_SHAPE_MEMBERS(lg::Vector2i)
ZN_SHAPE_MEMBERS(lg::Point2f)
ZN_SHAPE_MEMBERS(lg::Point2i)
ZN_SHAPE_MEMBERS(lg::Segment2f)
ZN_SHAPE_MEMBERS(lg::Segment2i)
ZN_SHAPE_MEMBERS(lg::Line2f)
ZN_SHAPE_MEMBERS(lg::Ray2f)
ZN_SHAPE_MEMBERS(lg::Ray2i)
ZN_SHAPE_MEMBERS(lg::Size2f)
ZN_SHAPE_MEMBERS(lg::Size2i)
ZN_SHAPE_MEMBERS(lg::Rect2f)
ZN_SHAPE_MEMBERS(lg::Rect2i)
ZN_SHAPE_MEMBERS(lg::RotateRect2f)
ZN_SHAPE_MEMBERS(lg::RotateRect2i)
ZN_SHAPE_MEMBERS(lg::Arc2f)
ZN_SHAPE_MEMBERS(lg::Circle2f)
ZN_SHAPE_MEMBERS(lg::Circle2i)
ZN_SHAPE_MEMBERS(lg::Ellipse2f)
#undef ZN_SHAPE_MEMBERS

// ---- Sequences: the point lists are their point vectors ---------------------

#define ZN_SEQUENCE_MEMBERS(T, E)                                                 \
    BinaryOutputArchive &BinaryOutputArchive::write(const T &value) {             \
        put_sequence<E>(archive(), value);                                        \
        return *this;                                                             \
    }                                                                             \
    BinaryInputArchive &BinaryInputArchive::read(T &value) {                      \
        get_sequence<E>(archive(), value);                                        \
        return *this;                                                             \
    }

ZN_SEQUENCE_MEMBERS(std::vector<lg::Point2f>, lg::Point2f)
ZN_SEQUENCE_MEMBERS(std::vector<lg::Point2i>, lg::Point2i)
ZN_SEQUENCE_MEMBERS(lg::LineString2f, lg::Point2f)
ZN_SEQUENCE_MEMBERS(lg::LineString2i, lg::Point2i)
ZN_SEQUENCE_MEMBERS(lg::Ring2f, lg::Point2f)
ZN_SEQUENCE_MEMBERS(lg::Ring2i, lg::Point2i)
ZN_SEQUENCE_MEMBERS(lg::MultiPoint2f, lg::Point2f)
ZN_SEQUENCE_MEMBERS(lg::MultiPoint2i, lg::Point2i)
ZN_SEQUENCE_MEMBERS(lg::MultiSegment2f, lg::Segment2f)
ZN_SEQUENCE_MEMBERS(std::vector<lg::Ring2f>, lg::Ring2f)
ZN_SEQUENCE_MEMBERS(std::vector<lg::Ring2i>, lg::Ring2i)
ZN_SEQUENCE_MEMBERS(lg::MultiPolygon2f, lg::Polygon2f)
ZN_SEQUENCE_MEMBERS(lg::MultiPolygon2i, lg::Polygon2i)
#undef ZN_SEQUENCE_MEMBERS

BinaryOutputArchive &BinaryOutputArchive::write(const lg::Polygon2f &value) {
    put_polygon(archive(), value);
    return *this;
}
BinaryInputArchive &BinaryInputArchive::read(lg::Polygon2f &value) {
    get_polygon(archive(), value);
    return *this;
}
BinaryOutputArchive &BinaryOutputArchive::write(const lg::Polygon2i &value) {
    put_polygon(archive(), value);
    return *this;
}
BinaryInputArchive &BinaryInputArchive::read(lg::Polygon2i &value) {
    get_polygon(archive(), value);
    return *this;
}

// ---- The vision library's types: their versioned records --------------------

#define ZN_RECORD_MEMBERS(T)                                                      \
    BinaryOutputArchive &BinaryOutputArchive::write(const T &value) {             \
        zn::archive::save_record(*this, value);                                   \
        return *this;                                                             \
    }                                                                             \
    BinaryInputArchive &BinaryInputArchive::read(T &value) {                      \
        zn::archive::load_record(*this, value);                                   \
        return *this;                                                             \
    }

ZN_ARCHIVE_VERSIONED_TYPES(ZN_RECORD_MEMBERS)
#undef ZN_RECORD_MEMBERS

// ---- operator&: the same operation under a second name -----------------------

#define ZN_OPERATOR_MEMBERS(T)                                                    \
    BinaryOutputArchive &BinaryOutputArchive::operator&(const T &value) { return write(value); } \
    BinaryInputArchive &BinaryInputArchive::operator&(T &value) { return read(value); }
ZN_ARCHIVE_TYPES(ZN_OPERATOR_MEMBERS)
#undef ZN_OPERATOR_MEMBERS

}  // namespace serialize
}  // namespace zenv

// The version registry: one for the process, cereal's, its accessors
// exported with the records that use it.
template class cereal::detail::StaticObject<cereal::detail::Versions>;
