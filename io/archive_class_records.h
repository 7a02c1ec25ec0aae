#pragma once

// The records of the vision library's classes in the archive format (the
// value types' and Mat's are io/archive_records.h and core/mat): the
// template-match model, the rigid pose, the 3-D shapes, the range image and
// its measuring tools, the camera types and the 2-D code decoders. Each is a versioned record through cereal like the value types:
// its class version at the type's first record in an archive, then its
// fields.
//
// Most records are a field list (archive_fields, beside each class in
// namespace zenv) that three walkers run: FieldWriter writes the fields,
// FieldReader reads them back into the same members, and the Mat walk of
// io/archive_records.h (for_each_mat) finds the record's Mats, nested ones
// included, in the order they are stored, so that save_record encodes them
// all before the first byte. Per field:
//   value        a number, one raw call of its width;
//   flag         a bool as one byte (loaded: non-zero is true);
//   enumeration  its int, 4 bytes, loaded unchecked;
//   record       a nested versioned record (a point, size, pose, Mat,
//                camera model ...): its own version stands inside the outer
//                record when the type first occurs there;
//   text         a u64 length, then the bytes (zeros kept); a length beyond
//                the bytes left is the short-read error before anything is
//                allocated.
//
// The pose and the template-match model are records of their own:
//   Pose3DRT            its 4 x 4 64F matrix as a Mat record. Loading takes
//                       the matrix by the pose constructor's rules (a pose
//                       holds a rigid transform and nothing else: ValueError
//                       for any other matrix, the pose unchanged) and leaves
//                       Pose3DBase's member as it was;
//   TemplateMatchModel  the stream of the model's serialize(true) as one byte
//                       block (u64 length, bytes). Loading hands the block to
//                       deserialize in a new string stream; malformed or
//                       truncated bytes raise ValueError with the block
//                       consumed and the model unchanged.

#include <cstdint>
#include <cstring>
#include <ios>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/mat"
#include "zenv/calib3d/calib_board.h"
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/camera_pack.h"
#include "zenv/calib3d/geometry3d.h"
#include "zenv/calib3d/point_pair.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/calib3d/range_image.h"
#include "zenv/core/exceptions.h"
#include "zenv/inspection/code2d.h"
#include "zenv/inspection/template_match.h"
#include "zenv/io/archive.h"

namespace zenv {
namespace serialize {

// ---- The walkers of a field list -------------------------------------------

class FieldWriter {
public:
    explicit FieldWriter(cereal::BinaryOutputArchive &ar) : ar_(ar) {}

    template <class T>
    void value(const T &v) {
        static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, "a number");
        ar_.saveBinary(&v, sizeof v);
    }
    void flag(const bool &b) {
        const std::uint8_t byte = b ? 1 : 0;
        ar_.saveBinary(&byte, 1);
    }
    template <class E>
    void enumeration(const E &e) {
        static_assert(std::is_enum<E>::value && sizeof(E) == 4, "an int-based enumeration");
        ar_.saveBinary(&e, 4);
    }
    template <class T>
    void record(const T &v) {
        ar_(v);
    }
    void text(const std::string &s) {
        const std::uint64_t length = s.size();
        ar_.saveBinary(&length, sizeof length);
        if (length) ar_.saveBinary(s.data(), s.size());
    }

private:
    cereal::BinaryOutputArchive &ar_;
};

class FieldReader {
public:
    explicit FieldReader(ByteReader &ar) : ar_(ar) {}

    template <class T>
    void value(T &v) {
        static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, "a number");
        ar_.loadBinary(&v, sizeof v);
    }
    void flag(bool &b) {
        std::uint8_t byte = 0;
        ar_.loadBinary(&byte, 1);
        b = byte != 0;
    }
    // The int as it comes, into the member's storage.
    template <class E>
    void enumeration(E &e) {
        static_assert(std::is_enum<E>::value && sizeof(E) == 4, "an int-based enumeration");
        std::int32_t v = 0;
        ar_.loadBinary(&v, sizeof v);
        std::memcpy(&e, &v, sizeof v);
    }
    template <class T>
    void record(T &v) {
        ar_(v);
    }
    void text(std::string &s) {
        std::uint64_t length = 0;
        ar_.loadBinary(&length, sizeof length);
        ar_.require(length);
        s.assign(ar_.position(), static_cast<std::size_t>(length));
        ar_.skip(static_cast<std::size_t>(length));
    }

private:
    ByteReader &ar_;
};

// Whether T has a field list (found beside T).
template <class T, class = void>
struct has_fields : std::false_type {};
template <class T>
struct has_fields<T, decltype(archive_fields(std::declval<FieldReader &>(), std::declval<T &>()), void())>
    : std::true_type {};

// ---- The template-match model: its stream as one byte block ----------------

struct ModelRecord {
    static void save(cereal::BinaryOutputArchive &ar, const TemplateMatchModel &m) {
        std::stringstream stream = m.serialize(true);
        // Its length, measured on the read position, which goes back to the
        // start.
        stream.seekg(0, std::ios::beg);
        const std::streamoff begin = stream.tellg();
        stream.seekg(0, std::ios::end);
        const std::streamoff end = stream.tellg();
        stream.seekg(0, std::ios::beg);
        const std::uint64_t length = begin >= 0 && end > begin ? static_cast<std::uint64_t>(end - begin) : 0;
        std::vector<char> bytes(static_cast<std::size_t>(length));
        if (length) stream.read(bytes.data(), static_cast<std::streamsize>(length));
        ar.saveBinary(&length, sizeof length);
        if (length) ar.saveBinary(bytes.data(), bytes.size());
    }

    static void load(ByteReader &ar, TemplateMatchModel &m) {
        std::uint64_t length = 0;
        ar.loadBinary(&length, sizeof length);
        ar.require(length);
        const char *block = ar.position();
        ar.skip(static_cast<std::size_t>(length));
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        stream.write(block, static_cast<std::streamsize>(length));
        // deserialize raises ValueError for bytes it refuses and keeps the
        // model; a refusal it only reports is raised the same way.
        if (!m.deserialize(stream)) {
            exceptions::ArgumentsError e("Malformed template match model stream",
                                         "zenv::TemplateMatchModel::deserialize", "io/archive_class_records.h",
                                         __LINE__);
            exceptions::handle_error(e);
            throw e;
        }
    }
};

// ---- The pose: its matrix ---------------------------------------------------

struct PoseRecord {
    // A header over the pose's 16 elements (no copy).
    static Mat matrix(const Pose3DRT &p) { return Mat(4, 4, ZN_64FC1, const_cast<double *>(p.data())); }

    // The matrix read, by the pose constructor's rules, into p's R and t.
    static void assign(Pose3DRT &p, const Mat &m) {
        const Pose3DRT read(m);
        const double *e = read.data();
        const double R[9] = {e[0], e[1], e[2], e[4], e[5], e[6], e[8], e[9], e[10]};
        const double t[3] = {e[3], e[7], e[11]};
        p.set_rt(R, t);
    }
};

}  // namespace serialize

inline void save(cereal::BinaryOutputArchive &ar, const TemplateMatchModel &m, std::uint32_t) {
    serialize::ModelRecord::save(ar, m);
}
inline void load(serialize::ByteReader &ar, TemplateMatchModel &m, std::uint32_t) {
    serialize::ModelRecord::load(ar, m);
}

inline void save(cereal::BinaryOutputArchive &ar, const Pose3DRT &p, std::uint32_t) {
    ar(serialize::PoseRecord::matrix(p));
}
inline void load(serialize::ByteReader &ar, Pose3DRT &p, std::uint32_t) {
    Mat m;
    ar(m);
    serialize::PoseRecord::assign(p, m);
}

// ---- Field lists --------------------------------------------------------------

// The 3-D shapes: the geometry type (stored as read, whatever the class),
// then the shape's members; a segment's end points point1 then point2, a
// cylinder's height then radius.
template <class F>
void archive_fields(F &f, Plane3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.point_);
    f.record(v.norm_);
}

template <class F>
void archive_fields(F &f, Sphere3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.center_);
    f.value(v.radius_);
}

template <class F>
void archive_fields(F &f, Line3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.point_);
    f.record(v.norm_);
}

template <class F>
void archive_fields(F &f, LineSeg3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.point1_);
    f.record(v.point2_);
}

template <class F>
void archive_fields(F &f, Circle3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.center_);
    f.record(v.norm_);
    f.value(v.radius_);
}

template <class F>
void archive_fields(F &f, AlignedBox3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.center_);
    f.record(v.size_);
}

template <class F>
void archive_fields(F &f, Box3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.pose_);
    f.record(v.size_);
}

template <class F>
void archive_fields(F &f, Cylinder3D &v) {
    f.enumeration(v.geometry_type_);
    f.record(v.pose_);
    f.value(v.height_);
    f.value(v.radius_);
}

// The range image: its values (a Mat record), then its offsets x, y, z and
// its resolutions x, y, z. The measuring tools: their settings in the order
// the tools hold them, never the results of an execute (a loaded tool keeps
// the results it held); a mask offset as its x and y, two plain i32. The
// height calculator's four doubles are the tail fractions (low, high), then
// the height range (min, max).
template <class F>
void mask_offset_fields(F &f, lumenfold::geometry::Point2i &offset) {
    f.value(offset.x);
    f.value(offset.y);
}

template <class F>
void archive_fields(F &f, RangeImage &v) {
    f.record(v.image_data_);
    for (double *d : {&v.offset_x_, &v.offset_y_, &v.offset_z_, &v.resolution_x_, &v.resolution_y_,
                      &v.resolution_z_})
        f.value(*d);
}

template <class F>
void archive_fields(F &f, Plane3DEstimator &v) {
    f.flag(v.keep_fit_points_);
    f.enumeration(v.points_sample_type_);
    f.record(v.neighbor_window_);
    f.record(v.mask_);
    mask_offset_fields(f, v.mask_offset_);
}

template <class F>
void archive_fields(F &f, HeightCalculator &v) {
    f.enumeration(v.height_filter_type_);
    for (double *d : {&v.low_tail_frac_, &v.high_tail_frac_, &v.height_min_, &v.height_max_}) f.value(*d);
    mask_offset_fields(f, v.mask_offset_);
    f.record(v.mask_);
    f.flag(v.need_histogram_);
}

template <class F>
void archive_fields(F &f, VolumeCalculator &v) {
    f.record(v.mask_);
    mask_offset_fields(f, v.mask_offset_);
    f.value(v.minimum_height_);
}

// Camera types. The board's i32, i32, f64 and bool are its columns, rows,
// spacing and refine switch (constructor order; the mark ratio and the
// layout built from them are not stored). The intrinsics: width and height,
// the nine doubles in get_param order (fx, fy, cx, cy, k1, k2, p1, p2, k3),
// the camera matrix, the distortion and the calibrated flag. The pack: its
// camera model, point-pair model, pixel scale, camera size then rectify
// size, calibrated flag, reference pose, rectification origin (the other
// three matrices, the maps and what they were made for, are not stored) and
// calibration type.
template <class F>
void archive_fields(F &f, CalibBoardModel &v) {
    f.enumeration(v.type_);
    f.enumeration(v.background_);
    f.value(v.columns_);
    f.value(v.rows_);
    f.value(v.spacing_);
    f.flag(v.refine_);
}

template <class F>
void archive_fields(F &f, CameraIntrinParamNoneLinear &v) {
    f.value(v.width_);
    f.value(v.height_);
    for (double *d : {&v.fx_, &v.fy_, &v.cx_, &v.cy_, &v.k1_, &v.k2_, &v.p1_, &v.p2_, &v.k3_}) f.value(*d);
    f.record(v.intrinsic_);
    f.record(v.distortion_);
    f.flag(v.calibrated_);
}

template <class F>
void archive_fields(F &f, CameraModel &v) {
    f.text(v.name_);
    f.record(v.param_);
    f.record(v.pose_);
}

template <class F>
void archive_fields(F &f, PointPairCameraModel &v) {
    f.enumeration(v.type_);
    f.record(v.model_);
}

template <class F>
void archive_fields(F &f, CameraModelPack &v) {
    f.record(v.camera_);
    f.record(v.point_pair_);
    f.value(v.pixel_scale_);
    f.record(v.camera_size_);
    f.record(v.rectify_size_);
    f.flag(v.calibrated_);
    f.record(v.reference_pose_);
    f.record(v.rectify_origin_);
    f.enumeration(v.calib_type_);
}

// The decoders: one list for the three of Code2DDecoderBase (the trained
// flag, the parameters but same_class_count, mirrory before the module
// width range's bounds and increment after reduction, the model type);
// ZnvCode2DDecoder is the record of the DMCodeDecoder it consists of.
template <class F>
void archive_fields(F &f, Code2DDecoderBase &v) {
    Code2DDecoderParameter &p = v.parameters();
    f.flag(v.trained());
    f.value(p.version);
    f.enumeration(p.polarity);
    f.flag(p.mirrory);
    f.value(p.module_width_range.start);
    f.value(p.module_width_range.end);
    f.enumeration(p.control_bit);
    f.value(p.amplification);
    f.value(p.reduction);
    f.value(p.increment);
    f.value(v.model_type());
}

template <class F>
void archive_fields(F &f, ZnvCode2DDecoder &v) {
    f.record(v.decoder());
}

// The save and load of every type with a field list (a class that converts
// to one, such as a decoder to its base, under its own version key).
template <class T, std::enable_if_t<serialize::has_fields<T>::value, int> = 0>
inline void save(cereal::BinaryOutputArchive &ar, const T &v, std::uint32_t) {
    serialize::FieldWriter w(ar);
    archive_fields(w, const_cast<T &>(v));
}
// A record is read into a copy of the target. The target takes the copy
// when the whole record was read, and also when the stream failed (a short
// read): the fields before the failure then hold their new values, the rest
// their old ones, as if the record had been read in place. A record that the
// library refuses for a value (a nested Mat that does not decode, a matrix
// that is no pose, a model stream it cannot take) leaves the target as it
// was.
template <class T, std::enable_if_t<serialize::has_fields<T>::value, int> = 0>
inline void load(serialize::ByteReader &ar, T &v, std::uint32_t) {
    T read(v);
    serialize::FieldReader r(ar);
    try {
        archive_fields(r, read);
    } catch (const exceptions::Exception &) {
        throw;
    } catch (...) {
        v = std::move(read);
        throw;
    }
    v = std::move(read);
}

}  // namespace zenv
