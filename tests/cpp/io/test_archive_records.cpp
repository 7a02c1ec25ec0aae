// The records of the archive format, byte for byte: every type with a record
// against the bytes its fields give, class versions once per type and
// archive (nested ones inside the outer record), and the exported members
// reading back what they wrote.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/matching/model_data.h"
#include "io/archive_records.h"

using zn_test::expect;
namespace lg = lumenfold::geometry;
namespace zs = zenv::serialize;

namespace {

// Little-endian field bytes.
struct Bytes {
    std::vector<unsigned char> b;
    template <class T>
    Bytes &operator<<(T v) {
        // The type of the argument decides the width: 1 gives four bytes, 1.0f four, 1.0 eight and
        // std::uint8_t(1) one. An expected list with the wrong suffix or cast therefore fails on
        // length. The bytes are copied in host order, so the lists are little-endian only on a
        // little-endian host.
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof v);
        b.insert(b.end(), raw, raw + sizeof v);
        return *this;
    }
    // Stands for the class version, four zero bytes, which the archive puts before the first
    // record of a versioned type.
    Bytes &version() { return *this << std::uint32_t(0); }
    // Counts and lengths are 64 bits wide, so a plain int passed to << would be four bytes short.
    Bytes &count(std::uint64_t n) { return *this << n; }
    Bytes &raw(const void *p, std::size_t n) {
        b.insert(b.end(), static_cast<const unsigned char *>(p), static_cast<const unsigned char *>(p) + n);
        return *this;
    }
    // A byte block: its length, then the bytes.
    Bytes &block(const void *p, std::size_t n) { return count(n).raw(p, n); }
    // A Mat record without its version: the block of its TIFF file.
    Bytes &mat(const zenv::Mat &m) {
        // An empty Mat is not encoded and gives a block of length zero. The other blocks come from
        // the same encoder as the archive's own, so the comparison proves the framing and the
        // order of the fields, not the TIFF contents.
        std::vector<unsigned char> tiff;
        if (!m.empty()) zs::MatRecord::encode(m, tiff);
        return block(tiff.data(), tiff.size());
    }
};

// The value is start + 10 * row + c, where c counts the channels one by one: with start 0.5, row 1
// and column 2 hold 12.5. Values differ across the matrix as long as a row has at most ten, so
// swapped or shifted elements are noticed.
zenv::Mat filled(int rows, int cols, int type, double start) {
    zenv::Mat m(rows, cols, type);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols * m.channels(); ++c) {
            // Depths other than the two float ones are written one byte per element, so pass only
            // 8-bit types besides these.
            if (m.depth() == ZN_64F) reinterpret_cast<double *>(m.ptr(r))[c] = start + r * 10 + c;
            else if (m.depth() == ZN_32F) reinterpret_cast<float *>(m.ptr(r))[c] = static_cast<float>(start + r * 10 + c);
            else m.ptr(r)[c] = static_cast<unsigned char>(start + r * 10 + c);
        }
    return m;
}

// Takes the bytes out of the archive, which then starts afresh: its next record carries a version
// again.
std::vector<unsigned char> popped(zs::BinaryOutputArchive &ar) {
    zs::Buffer buf = ar.pop_buffer();
    return std::vector<unsigned char>(buf.bytes().begin(), buf.bytes().end());
}

// A value of T with every field zero, to read into.
template <class T> T blank() { return T(); }
// golden reads into blank<T>(), so a type that T() cannot serve needs a specialisation like these.
// It has to be declared before golden is first used with that type.
template <> lg::Line2f blank<lg::Line2f>() { return lg::Line2f(0, 0, 0); }
template <> lg::Ray2i blank<lg::Ray2i>() { return lg::Ray2i(lg::Point2i(0, 0), lg::Vector2i(0, 0)); }

// Checks one value in both directions. Comparing the rewritten bytes instead of the objects needs
// no operator== on T, and a field that reading skips shows up because it keeps its value from
// blank<T>(). The value should therefore differ from the blank one wherever a field matters.
template <class T>
void golden(const std::string &name, const T &value, const Bytes &expected) {
    zs::BinaryOutputArchive ar;
    ar.write(value);
    const std::vector<unsigned char> got = popped(ar);
    expect(got == expected.b, name + ": " + std::to_string(got.size()) + " bytes, expected " +
                                  std::to_string(expected.b.size()));
    // And back: the record read from those bytes writes the same bytes again.
    zs::BinaryInputArchive in(reinterpret_cast<const char *>(got.data()), got.size());
    T back = blank<T>();
    in.read(back);
    zs::BinaryOutputArchive again;
    again & back;
    // byte_size() is what is left unread, so zero proves that reading took exactly the bytes that
    // writing gave.
    expect(popped(again) == expected.b && in.byte_size() == 0, name + " read back");
}

lg::Ring2f ring(std::initializer_list<std::pair<float, float>> pts) {
    lg::Ring2f r;
    for (auto &p : pts) r.push_back(lg::Point2f(p.first, p.second));
    return r;
}

// The records of the lg types carry no version: the expected bytes start with the first field or
// count, unlike those of the zenv types in values().
void geometry() {
    golden("Radian", lg::Radian(1.5f), Bytes() << 1.5f);
    golden("Point2f", lg::Point2f(1.5f, -2.0f), Bytes() << 1.5f << -2.0f);
    golden("Point2i", lg::Point2i(7, -9), Bytes() << 7 << -9);
    golden("Vector2i", lg::Vector2i(3, 4), Bytes() << 3 << 4);
    golden("Size2i", lg::Size2i(5, 6), Bytes() << 5 << 6);
    lg::Line2f line(1, 2, 3);
    golden("Line2f", line, Bytes() << 1.0f << 2.0f << 3.0f);
    golden("Segment2i", lg::Segment2i(lg::Point2i(1, 2), lg::Point2i(3, 4)), Bytes() << 1 << 2 << 3 << 4);
    lg::Ray2i ray(lg::Point2i(1, 2), lg::Vector2i(3, 4));
    golden("Ray2i", ray, Bytes() << 1 << 2 << 3 << 4);
    lg::Rect2f rect;
    rect.min_corner = lg::Point2f(1, 2);
    rect.size = lg::Size2f(3, 4);
    golden("Rect2f", rect, Bytes() << 1.0f << 2.0f << 3.0f << 4.0f);
    lg::Circle2i circle;
    circle.center = lg::Point2i(1, 2);
    circle.radius = 2.5f;
    // The radius is a float even where the centre is integer, so the record is 4 + 4 + 4 = 12
    // bytes.
    golden("Circle2i", circle, Bytes() << 1 << 2 << 2.5f);
    lg::Arc2f arc;
    arc.center = lg::Point2f(1, 2);
    arc.radius = 3;
    arc.start_angle = lg::Radian(0.5f);
    arc.end_angle = lg::Radian(1.5f);
    golden("Arc2f", arc, Bytes() << 1.0f << 2.0f << 3.0f << 0.5f << 1.5f);
    lg::Ellipse2f ellipse;
    ellipse.center = lg::Point2f(1, 2);
    ellipse.axis = lg::Size2f(3, 4);
    ellipse.radian = lg::Radian(0.25f);
    golden("Ellipse2f", ellipse, Bytes() << 1.0f << 2.0f << 3.0f << 4.0f << 0.25f);
    lg::RotateRect2i rr;
    rr.center = lg::Point2i(1, 2);
    rr.size = lg::Size2i(3, 4);
    rr.radian = lg::Radian(0.75f);
    golden("RotateRect2i", rr, Bytes() << 1 << 2 << 3 << 4 << 0.75f);

    golden("Ring2f", ring({{1, 2}, {3, 4}}), Bytes().count(2) << 1.0f << 2.0f << 3.0f << 4.0f);
    // Two counts, of the outer points and of the inner rings, stay even when both are zero: 16
    // bytes.
    golden("empty Polygon2f", lg::Polygon2f(), Bytes().count(0).count(0));
    lg::Polygon2f poly;
    poly.outer = ring({{0, 0}, {4, 0}, {4, 4}});
    poly.inners.push_back(ring({{1, 1}}));
    // The outer ring's count and three points, then the number of inner rings, then that ring's
    // own count and point: 8 + 24 + 8 + 8 + 8 = 56 bytes.
    golden("Polygon2f", poly,
           Bytes().count(3) << 0.0f << 0.0f << 4.0f << 0.0f << 4.0f << 4.0f << std::uint64_t(1) << std::uint64_t(1)
                            << 1.0f << 1.0f);
    lg::MultiPolygon2f mp;
    mp.push_back(lg::Polygon2f());
    mp.push_back(lg::Polygon2f());
    // One count for the polygons and two for each of them, five in all, or 40 bytes.
    golden("MultiPolygon2f", mp, Bytes().count(2).count(0).count(0).count(0).count(0));
    lg::MultiSegment2f ms;
    ms.push_back(lg::Segment2f(lg::Point2f(1, 2), lg::Point2f(3, 4)));
    golden("MultiSegment2f", ms, Bytes().count(1) << 1.0f << 2.0f << 3.0f << 4.0f);
}

// golden makes a new archive for each call, so every record here begins with its version.
void values() {
    golden("ZnPoint", zenv::Point(1, -2), Bytes().version() << 1 << -2);
    golden("ZnPoint2d", zenv::Point2d(0.5, 1.5), Bytes().version() << 0.5 << 1.5);
    golden("ZnPoint3f", zenv::Point3f(1, 2, 3), Bytes().version() << 1.0f << 2.0f << 3.0f);
    golden("ZnSize2d", zenv::Size2d(2, 3), Bytes().version() << 2.0 << 3.0);
    // The negative width has to come back as it is, without the rectangle being normalised.
    golden("ZnRect", zenv::Rect(1, 2, -3, 4), Bytes().version() << 1 << 2 << -3 << 4);
    golden("ZnScalar", zenv::Scalar(1, 2, 3, 4), Bytes().version() << 1.0 << 2.0 << 3.0 << 4.0);
    // The casts keep each channel to one byte, so the record is 4 + 3 = 7 bytes.
    golden("ZnVec3b", zenv::Vec3b(255, 0, 128),
           Bytes().version() << std::uint8_t(255) << std::uint8_t(0) << std::uint8_t(128));
    golden("Range", zenv::Range(3, 9), Bytes().version() << 3 << 9);
    golden("empty Mat", zenv::Mat(), Bytes().version().count(0));

    // NaN payloads and infinities bit for bit.
    std::uint32_t bits = 0x7FC12345u;
    float nan;
    // The bits go in and out through memcpy because a NaN never compares equal to itself; only its
    // bit pattern can show that the payload survived.
    std::memcpy(&nan, &bits, 4);
    zenv::Point2f p(nan, -INFINITY);
    zs::BinaryOutputArchive ar;
    ar.write(p);
    zs::Buffer buf = ar.pop_buffer();
    zs::BinaryInputArchive in(buf);
    zenv::Point2f back;
    in.read(back);
    std::uint32_t back_bits;
    std::memcpy(&back_bits, &back.x, 4);
    expect(back_bits == bits && std::isinf(back.y) && back.y < 0, "a NaN payload and an infinity kept");
}

void versions() {
    zs::BinaryOutputArchive ar;
    ar.write(zenv::Point2f(1, 2)).write(zenv::Point2f(3, 4)).write(zenv::Point2d(5, 6));
    Bytes three;
    // Two Point2f records share one version, 4 + 8 + 8 bytes, and the Point2d brings its own, 4 +
    // 16: 40 bytes in all.
    three.version() << 1.0f << 2.0f << 3.0f << 4.0f;
    three.version() << 5.0 << 6.0;
    expect(popped(ar) == three.b,
           "a version before the first record of each type only");
    ar.write(zenv::Point2f(1, 2));
    // 4 bytes of version and 8 of floats; without the fresh start it would be 8.
    expect(popped(ar).size() == 12, "a popped archive starts afresh: the version again");
    ar.write(zenv::Point2f(1, 2));
    // clear has to drop both the bytes and the memory of the versions written. Keeping the bytes
    // would give more than 12 below, and keeping only the versions would give 8.
    ar.clear();
    ar.write(zenv::Point2f(1, 2));
    expect(popped(ar).size() == 12, "clear starts afresh too");

    // Reading: the version once per type and input archive, and again after
    // reset_buffer.
    zs::BinaryOutputArchive out;
    // 4 + 8 + 8 = 20 bytes, with one version for the two ranges.
    out.write(zenv::Range(1, 2)).write(zenv::Range(3, 4));
    zs::Buffer two = out.pop_buffer();
    zs::BinaryInputArchive in(two);
    zenv::Range r;
    in.read(r);
    in & r;
    expect(r.start == 3 && r.end == 4 && in.byte_size() == 0, "the second record has no version");
    in.reset_buffer(two);
    in.read(r);
    // Of the 20 bytes, a version and one range take 12 and leave 8. Had the version not been read
    // again, 12 would be left and start would hold the version's zero.
    expect(r.start == 1 && in.byte_size() == 8, "reset_buffer reads a version again");
    // cereal keeps this registry once per process, not per archive, so types written by the other
    // tests count too. Hence a lower bound: the three types written in this function.
    expect(std::uint32_t(cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping.size()) >= 3,
           "the registry holds the types written");
}

void short_reads() {
    zs::BinaryInputArchive in("abc", 3);
    lg::Point2f p;
    std::string what;
    try {
        in.read(p);
    } catch (const cereal::Exception &e) {
        what = e.what();
    }
    // The first float needs four bytes and finds three; the text names both numbers.
    expect(what == "Failed to read 4 bytes from input stream! Read 3", "short read: " + what);
    expect(in.byte_size() == 0, "a short read consumes what was left");

    // A count whose points the input cannot hold, beyond 16 MiB: refused
    // before the resize, with the bytes it would need.
    Bytes huge;
    // 2^40 points of 8 bytes each are 2^43 = 8796093022208 bytes, while the two floats after the
    // count leave 8 to read.
    huge.count(std::uint64_t(1) << 40) << 1.0f << 2.0f;
    zs::BinaryInputArchive big(reinterpret_cast<const char *>(huge.b.data()), huge.b.size());
    // Three points to start with, so an unchanged size proves that the vector was not resized
    // before the refusal.
    std::vector<lg::Point2f> pts(3);
    what.clear();
    try {
        big.read(pts);
    } catch (const cereal::Exception &e) {
        what = e.what();
    }
    expect(what == "Failed to read 8796093022208 bytes from input stream! Read 8" && pts.size() == 3,
           "a huge count is refused before the resize: " + what);

    // A small count keeps the texts of the reads themselves: the vector has
    // its new length, the points read before the failure their new values.
    Bytes small;
    // Five points need 40 bytes, far below the 16 MiB bound, so the resize goes ahead. The first
    // point uses up the 8 bytes there are, and the second one's x finds none.
    small.count(5) << 1.0f << 2.0f;
    zs::BinaryInputArchive few(reinterpret_cast<const char *>(small.b.data()), small.b.size());
    // Emptied so that a read that fails to throw cannot pass on an older message.
    what.clear();
    try {
        few.read(pts);
    } catch (const cereal::Exception &e) {
        what = e.what();
    }
    expect(what == "Failed to read 4 bytes from input stream! Read 0" && pts.size() == 5 && pts[0].x == 1.0f &&
               pts[0].y == 2.0f && pts[1].x == 0.0f,
           "a small count resizes and fails at the first missing field: " + what);
}

void buffers() {
    zs::Buffer b("abcdef", 6);
    char out[4] = {0, 0, 0, 0};
    expect(b.dump_data(out, 2, 3) && std::memcmp(out, "cde", 3) == 0, "dump_data from a start");
    // From 4, three bytes would end at 7 in a buffer of 6; a start of 7 is already past the end.
    expect(!b.dump_data(out, 4, 3) && !b.dump_data(out, 7), "dump_data beyond the end is false");
    // 1 + SIZE_MAX wraps to 0, so a check on the plain sum would accept it.
    expect(!b.dump_data(out, 1, SIZE_MAX), "a start and size whose sum wraps are beyond the end");
    // Source and destination are the same storage, which may move as it grows, so the old bytes
    // must remain readable until they are copied.
    b.append(b);
    expect(b.byte_size() == 12 && std::memcmp(b.data(), "abcdefabcdef", 12) == 0, "append of itself");
    zs::Buffer copy(b), assigned("x", 1);
    assigned = b;
    expect(copy.bytes() == b.bytes() && assigned.bytes() == b.bytes(), "copies hold the same bytes");
    zs::Buffer empty;
    zs::Buffer empty_copy(empty);
    expect(empty_copy.bytes().capacity() == 0 && empty.data() == nullptr, "an empty copy takes no storage");

    zs::BinaryInputArchive in("0123456789", 10);
    zs::Buffer into("old", 3);
    // Takes four of the ten bytes, which leaves the six that the next read reports.
    in.read(into, 4);
    expect(into.byte_size() == 4 && std::memcmp(into.data(), "0123", 4) == 0, "read(Buffer &, n) replaces the bytes");
    std::string what;
    try {
        in.read(into, 7);
    } catch (const cereal::Exception &e) {
        what = e.what();
    }
    // into still holds its four bytes, so the shortage has to be found before the buffer is
    // touched.
    expect(what == "Failed to read 7 bytes from input stream! Read 6" && into.byte_size() == 4,
           "a short read into a buffer leaves it as it was");
}

// ---- The library's classes --------------------------------------------------

zenv::Pose3DRT some_pose() {
    // A rotation about an off-origin point and a skew axis, then a shift, give a matrix without
    // symmetry, so a transposed or partly stored one would differ.
    zenv::Pose3DRT p;
    p.rotate(zenv::Point3d(1, 2, 3), zenv::Vec3d(0.3, -0.5, 0.8), lg::Radian(0.7f));
    p.translate(4.5, -6.25, 30);
    return p;
}

// The cast is there for the constructor's pointer type; nothing here writes through it. Use the
// result while p is still alive.
zenv::Mat pose_matrix(const zenv::Pose3DRT &p) { return zenv::Mat(4, 4, ZN_64FC1, const_cast<double *>(p.data())); }

// The intrinsics' fields after the version (the Mat version is the caller's).
Bytes &intrinsic_fields(Bytes &b, const zenv::CameraIntrinParamNoneLinear &ip, bool mat_version) {
    b << ip.width_ << ip.height_ << ip.fx_ << ip.fy_ << ip.cx_ << ip.cy_ << ip.k1_ << ip.k2_ << ip.p1_ << ip.p2_
      << ip.k3_;
    // A Mat version appears once per archive, before the first Mat, so pass true when no Mat
    // precedes the intrinsics. Both calls below do.
    if (mat_version) b.version();
    b.mat(ip.intrinsic_).mat(ip.distortion_) << std::uint8_t(ip.calibrated_);
    return b;
}

void camera() {
    zenv::CalibBoardModel board(zenv::CalibBoardModel::kChessBoardWithOrigin, zenv::CalibBoardModel::kBlack, 11, 8,
                                0.015, 0.3);
    board.refine_ = false;
    // The constructor's last argument, 0.3, has no place in the record, which ends with the
    // refine_ flag: 4 + 16 + 8 + 1 = 29 bytes.
    golden("CalibBoardModel", board, Bytes().version() << 4 << 1 << 11 << 8 << 0.015 << std::uint8_t(0));

    // Intrinsics: width, height, fx, fy, cx, cy, k1, k2, p1, p2, k3, the
    // camera matrix, the distortion, the calibrated flag.
    zenv::CameraIntrinParamNoneLinear ip(640, 480, 800, 810, 320.5, 240.25, -0.1, 0.01, 0.001, -0.002, 0.003);
    ip.set_calibrated(true);
    Bytes intrinsics;
    intrinsic_fields(intrinsics.version(), ip, true);
    golden("CameraIntrinParamNoneLinear", ip, intrinsics);

    // The camera model: its name (zeros kept), the intrinsics, the pose.
    const zenv::Pose3DRT pose = some_pose();
    // Two versions in a row: the pose's own, then that of the Mat inside it, the first in this
    // archive.
    golden("Pose3DRT", pose, Bytes().version().version().mat(pose_matrix(pose)));
    // The explicit length keeps the zero byte; built from the literal alone the string would end
    // at "cam".
    const std::string name("cam\0ra", 6);
    zenv::CameraModel cm(ip, name, pose);
    Bytes model;
    model.version().block(name.data(), name.size());
    intrinsic_fields(model.version(), ip, true);
    // This version is the pose's. Its matrix gets none, because the intrinsics have already
    // written Mats to this archive.
    model.version().mat(pose_matrix(pose));
    golden("CameraModel", cm, model);

    zenv::PointPairCameraModel pp(zenv::PointPairCameraModel::kTranslation);
    pp.model_ = filled(3, 3, ZN_64FC1, 0.5);
    Bytes pair;
    pair.version() << 0;
    // The second version is the Mat's, and it comes after the type value because versions are
    // written where a type first occurs.
    golden("PointPairCameraModel", pp, pair.version().mat(pp.model_));

    // The pack: camera model, point pair, pixel scale, camera size, rectify
    // size, calibrated, reference pose, rectification origin (not the maps),
    // calibration type.
    zenv::CameraModelPack pack;
    pack.camera_ = cm;
    pack.point_pair_ = pp;
    pack.pixel_scale_ = 0.125;
    pack.camera_size_ = zenv::Size(640, 480);
    pack.rectify_size_ = zenv::Size(900, 700);
    pack.calibrated_ = true;
    pack.reference_pose_ = some_pose().invert();
    pack.rectify_origin_ = filled(3, 3, ZN_64FC1, 2);
    // Set on purpose although the expected bytes lack it: a record that took in the map would come
    // out longer.
    pack.map_x_ = filled(2, 2, ZN_32FC1, 1);
    pack.calib_type_ = zenv::kAffine;
    Bytes packed;
    // The nested camera model keeps its whole record, versions included. Since it already holds a
    // Mat and a pose, those appear below without versions.
    packed.version().raw(model.b.data(), model.b.size());
    packed.version() << 0;
    packed.mat(pp.model_) << 0.125;
    // One version serves both sizes, as they are the same type.
    packed.version() << 640 << 480 << 900 << 700 << std::uint8_t(1);
    packed.mat(pose_matrix(pack.reference_pose_)).mat(pack.rectify_origin_) << int(zenv::kAffine);
    golden("CameraModelPack", pack, packed);

    // Every Mat is encoded before the first byte: a 3-D one anywhere in the
    // pack writes nothing and registers no version.
    pack.rectify_origin_ = zenv::Mat(std::vector<int>{2, 2, 2}, ZN_8UC1);
    zs::BinaryOutputArchive ar;
    bool thrown = false;
    try {
        ar.write(pack);
    } catch (const zenv::exceptions::Exception &) {
        thrown = true;
    }
    expect(thrown && ar.byte_size() == 0, "a pack with a Mat that cannot be encoded writes nothing");
    // model.b starts with fresh versions for the model, intrinsics, Mat and pose. Had the failed
    // write registered one of them, it would be missing from this record.
    ar.write(cm);
    expect(popped(ar) == model.b, "and registers no version");
}

// The 3-D shapes: the geometry type, then the members in order (a
// segment's point1 then point2, a cylinder's height then radius); points
// and vectors are records of their own (a version at their first use).
Bytes &triple(Bytes &b, double x, double y, double z) { return b << x << y << z; }

void shapes() {
    using zenv::Point3d;
    using zenv::Vec3d;
    Bytes plane;
    // triple returns its Bytes, so the calls read from the inside out: the plane's version and
    // type, the point's version and coordinates, then the vector's version and values. The
    // constructor turns the normal (0, 0, 2) into a unit vector, so (0, 0, 1) is what gets stored.
    triple(triple(plane.version() << 1 << std::uint32_t(0), 1, 2, 3).version(), 0, 0, 1);
    golden("Plane3D", zenv::Plane3D(Point3d(1, 2, 3), Vec3d(0, 0, 2)), plane);
    Bytes line;
    // The direction is stored at unit length as well: (0, 4, 0) becomes (0, 1, 0).
    triple(triple(line.version() << 3 << std::uint32_t(0), 1, 2, 3).version(), 0, 1, 0);
    golden("Line3D", zenv::Line3D(Point3d(1, 2, 3), Vec3d(0, 4, 0)), line);
    Bytes seg;
    // Both ends are of the point type, so the second has no version.
    triple(triple(seg.version() << 4 << std::uint32_t(0), 1, 2, 3), -4, 5, 6);
    golden("LineSeg3D", zenv::LineSeg3D(Point3d(1, 2, 3), Point3d(-4, 5, 6)), seg);
    Bytes sphere;
    triple(sphere.version() << 2 << std::uint32_t(0), 1, 2, 3) << 4.5;
    // The shape's version, the type and the point's version take 4 bytes each, the centre 24 and
    // the radius 8.
    expect(sphere.b.size() == 44, "a sphere record of 44 bytes");
    golden("Sphere3D", zenv::Sphere3D(Point3d(1, 2, 3), 4.5), sphere);
    Bytes circle;
    triple(triple(circle.version() << 5 << std::uint32_t(0), 1, 2, 3).version(), 0, 0, 1) << 2.5;
    golden("Circle3D", zenv::Circle3D(Point3d(1, 2, 3), Vec3d(0, 0, 1), 2.5), circle);
    Bytes aligned;
    // The vector holds extents here, not a direction, so it is stored unscaled.
    triple(triple(aligned.version() << 6 << std::uint32_t(0), 1, 2, 3).version(), 4, 5, 6);
    golden("AlignedBox3D", zenv::AlignedBox3D(Point3d(1, 2, 3), Vec3d(4, 5, 6)), aligned);

    const zenv::Pose3DRT pose = some_pose();
    Bytes box;
    // The parentheses are needed because a member call binds tighter than <<. After the type come
    // the versions of the pose and its Mat, the matrix, and the vector with its own version.
    triple((box.version() << 7).version().version().mat(pose_matrix(pose)).version(), 4, 5, 6);
    golden("Box3D", zenv::Box3D(pose, Vec3d(4, 5, 6)), box);
    Bytes cylinder;
    (cylinder.version() << 8).version().version().mat(pose_matrix(pose)) << 7.0 << 1.5;
    golden("Cylinder3D", zenv::Cylinder3D(pose, 7.0, 1.5), cylinder);
}

// The range image: its values, then the offsets x, y, z and the
// resolutions x, y, z. The tools: their settings in the order they hold
// them, a mask offset as two plain i32, never the results of an execute.
void range_tools() {
    zenv::RangeImage image;
    image.image_data_ = filled(3, 4, ZN_32FC1, 0.5);
    image.offset_x_ = 10;
    image.offset_y_ = -4;
    image.offset_z_ = 1;
    image.resolution_x_ = 0.5;
    image.resolution_y_ = 0.25;
    image.resolution_z_ = 0.01;
    golden("RangeImage", image,
           Bytes().version().version().mat(image.image_data_) << 10.0 << -4.0 << 1.0 << 0.5 << 0.25 << 0.01);

    zenv::Plane3DEstimator est;
    est.keep_fit_points_ = true;
    est.points_sample_type_ = zenv::Plane3DEstimator::kNeighborhoodMedian;
    est.neighbor_window_ = zenv::Size(5, 3);
    est.mask_ = filled(6, 7, ZN_8UC1, 1);
    est.mask_offset_.x = -3;
    est.mask_offset_.y = 12;
    // Results of an execute, given values so that a record that included them would not match.
    est.fitted_points_.assign(3, zenv::Point3d(1, 2, 3));
    est.rms_ = 0.5;
    Bytes estimator;
    (estimator.version() << std::uint8_t(1) << 2).version() << 5 << 3;
    // The mask comes before its offset here; in the HeightCalculator record below the offset comes
    // first. The offset is two plain integers, so no point version stands before it.
    estimator.version().mat(est.mask_) << -3 << 12;
    golden("Plane3DEstimator", est, estimator);

    zenv::HeightCalculator hc;
    hc.height_filter_type_ = zenv::HeightCalculator::kExcludeValuesInRange;
    hc.low_tail_frac_ = 0.1;
    hc.high_tail_frac_ = 0.2;
    hc.height_min_ = -1.5;
    hc.height_max_ = 2.5;
    hc.mask_offset_.x = 4;
    hc.mask_offset_.y = -5;
    hc.mask_ = filled(2, 3, ZN_8UC1, 0);
    hc.need_histogram_ = true;
    // These three are results too, set to non-zero values to show that they stay out of the
    // record.
    hc.mean_ = 9;
    hc.used_pixel_count_ = 99;
    hc.heights_.assign(4, 1.0);
    Bytes height;
    height.version() << 2 << 0.1 << 0.2 << -1.5 << 2.5 << 4 << -5;
    height.version().mat(hc.mask_) << std::uint8_t(1);
    golden("HeightCalculator", hc, height);

    zenv::VolumeCalculator vc;
    vc.mask_offset_.x = 7;
    vc.mask_offset_.y = 8;
    vc.minimum_height_ = 0.25;
    // A missing mask still takes its Mat version and a zero length, so the fields after it keep
    // their order: 4 + 4 + 8 + 8 + 8 = 32 bytes.
    golden("VolumeCalculator, no mask", vc, Bytes().version().version().count(0) << 7 << 8 << 0.25);

    // Loading sets the settings and leaves the results as they were.
    zs::BinaryInputArchive in(reinterpret_cast<const char *>(height.b.data()), height.b.size());
    zenv::HeightCalculator into;
    // Values that the loaded record does not hold, so the check below can tell results left alone
    // from results reset or overwritten.
    into.mean_ = -7;
    into.heights_.assign(2, 3.0);
    in.read(into);
    expect(into.height_filter_type_ == zenv::HeightCalculator::kExcludeValuesInRange && into.high_tail_frac_ == 0.2 &&
               into.height_max_ == 2.5 && into.mask_offset_.y == -5 && into.mask_.rows == 2 &&
               into.need_histogram_ && into.mean_ == -7 && into.heights_.size() == 2 &&
               into.used_pixel_count_ == 0,
           "a loaded height calculator has the settings and keeps its results");
}

void decoders() {
    zenv::DMCodeDecoder dm;
    zenv::Code2DDecoderParameter &p = dm.parameters();
    // trained() and parameters() give references, so these assignments change the decoder itself.
    dm.trained() = true;
    p.version = 5;
    p.polarity = zenv::Code2DPolarity::kLightInDark;
    p.module_width_range = zenv::Range(2, 7);
    p.control_bit = zenv::Code2DPreProcessControlBit::kWhole;
    p.increment = 3;
    p.mirrory = true;
    p.amplification = 1.5f;
    p.reduction = 0.5f;
    p.same_class_count = 9;
    // trained, version, polarity, mirrory, module width range, control bit,
    // amplification, reduction, increment, model type; same_class_count never.
    Bytes fields;
    // 1 + 4 + 4 + 1 + 8 + 4 + 4 + 4 + 4 + 4 = 38 bytes. The module width range goes in as two
    // plain integers, without the version that a Range record has in values().
    fields << std::uint8_t(1) << 5 << 1 << std::uint8_t(1) << 2 << 7 << 1 << 1.5f << 0.5f << 3
           << int(zenv::Code2DModelType::kDMECC200);
    expect(fields.b.size() == 38, "38 bytes of decoder fields");
    golden("DMCodeDecoder", dm, Bytes().version().raw(fields.b.data(), 38));
    // A new value for the unstored member must leave the record unchanged, byte for byte.
    p.same_class_count = 1234;
    golden("DMCodeDecoder, another same_class_count", dm, Bytes().version().raw(fields.b.data(), 38));

    zs::BinaryOutputArchive ar;
    // Written through the base reference first: the record follows the static type, so base and
    // derived class each register a version of their own for the same decoder.
    ar.write(static_cast<const zenv::Code2DDecoderBase &>(dm)).write(dm);
    zenv::QRCodeDecoder qr;
    zenv::ZnvCode2DDecoder znv;
    ar.write(qr).write(znv).write(dm);
    Bytes all;
    all.version().raw(fields.b.data(), 38).version().raw(fields.b.data(), 38);
    // An untouched decoder, so these are the default settings; the next record differs from it
    // only in the model type.
    all.version() << std::uint8_t(0) << -1 << 0 << std::uint8_t(0) << -1 << -1 << 2 << 1.0f << -1.0f << -1
                  << int(zenv::Code2DModelType::kAnyType);
    all.version() << std::uint8_t(0) << -1 << 0 << std::uint8_t(0) << -1 << -1 << 2 << 1.0f << -1.0f << -1
                  << int(zenv::Code2DModelType::kDMECC200);
    // The last write of dm has no version, as its class was registered by the second record.
    all.raw(fields.b.data(), 38);
    expect(popped(ar) == all.b, "each decoder class its own version; ZnvCode2DDecoder the DMCodeDecoder record");

    // Loading: the fields back into the members, same_class_count untouched.
    zs::BinaryInputArchive in(reinterpret_cast<const char *>(all.b.data()), all.b.size());
    zenv::QRCodeDecoder into;
    into.parameters().same_class_count = 77;
    // Reads the first record, which was written as the base class, so the same static type is
    // needed here. The model type comes from the record as well: a QR decoder ends up with
    // kDMECC200.
    in.read(static_cast<zenv::Code2DDecoderBase &>(into));
    expect(into.trained() && into.parameters().polarity == zenv::Code2DPolarity::kLightInDark &&
               into.parameters().module_width_range.end == 7 && into.parameters().reduction == 0.5f &&
               into.parameters().same_class_count == 77 &&
               into.model_type() == int(zenv::Code2DModelType::kDMECC200),
           "a decoder loads the fields into its base part");
}

void template_model() {
    zenv::TemplateMatchModel model;
    model.set_granularity(4.0);
    // The expected block is made by the same serialize call with images on, so this checks the
    // wrapping: a version, a 64-bit length and the stream as it is. The layout of the stream
    // itself is tested elsewhere.
    std::stringstream s = zenv::matching::Access::serialize(model, true);
    const std::string stream = s.str();
    golden("TemplateMatchModel", model, Bytes().version().block(stream.data(), stream.size()));
}

}  // namespace

int main() {
    geometry();
    camera();
    shapes();
    range_tools();
    decoders();
    template_model();
    values();
    versions();
    short_reads();
    buffers();
    return zn_test::report();
}
