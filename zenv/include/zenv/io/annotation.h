#pragma once

// Annotation records of images: key points, labelled regions, the label of
// one image, and image sets.
//
// The special members of KeyPoint and LabelRegion, and the copies and the
// default construction of Label, are inline here and exported by the
// module (which compiles them in); the destructors of Label and ZnImage and
// every member that reads, writes, parses or serialises are the library's.
//
// Label text: UTF-8 JSON, one object whose fields are named after the
// members (nested records likewise), read by RapidJSON's iterative parser
// with every number taken as text and converted by std::from_chars; floats
// are written in their shortest exact form (non-finite ones as strings
// "inf", "-inf" or "nan:<bits in hex>"), so every value comes back bit for
// bit. The file form is the text. Parsing is all or nothing: a text that is
// not UTF-8, not JSON, nests deeper than the record, misses a member or
// holds a value of the wrong type or range leaves the label as it was and
// returns false.
//
// Image sets: the file form is a multi-page TIFF file (zenv/io/imgcodecs.h
// on TIFF), one page per image (an empty set: an empty file); the text form
// is one ASCII header line "ZNIMAGE <byte count>" and the base64 of those
// bytes. set_images refuses (false, nothing changed) images a page cannot
// hold: empty or not 2-D. get_images shares the images' pixels; clone copies
// them.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/inspection/point_feat.h"

namespace zenv {
namespace extend {

// A key point: a point feature with a name and free-form information.
class ZENV_EXPORTS KeyPoint {
public:
    KeyPoint();
#ifndef SWIG
    KeyPoint(const KeyPoint& other);
    KeyPoint(KeyPoint&& other) noexcept;
    KeyPoint& operator=(const KeyPoint& other);
    KeyPoint& operator=(KeyPoint&& other) noexcept;
#endif
    ~KeyPoint();

    PointFeat point_feat;
    std::string name;
    std::map<std::string, std::string> ext_info;
};

// A labelled region: a polygon, an angle and a score, key points, a name and
// free-form information.
class ZENV_EXPORTS LabelRegion {
public:
    LabelRegion();
#ifndef SWIG
    LabelRegion(const LabelRegion& other);
    LabelRegion(LabelRegion&& other) noexcept;
    LabelRegion& operator=(const LabelRegion& other);
    LabelRegion& operator=(LabelRegion&& other) noexcept;
#endif
    ~LabelRegion();

    lumenfold::geometry::Polygon2f polygon;
    float angle;
    float score;
    std::vector<KeyPoint> key_points;
    std::string name;
    std::map<std::string, std::string> ext_info;
};

// The annotation of one image.
class ZENV_EXPORTS Label {
public:
    enum DataSetType { kUnknown = 0, kSegment = 1, kDetection = 2, kClassify = 3, kLocation = 4 };

    Label();
#ifndef SWIG
    Label(const Label& other);
    Label& operator=(const Label& other);
#endif
    virtual ~Label();

    bool parse_from_file(const std::string& filename);
    bool parse_from_data(const char* data, size_t size);
    bool parse_from_data(const std::string& data);
    bool save_to_file(const std::string& filename) const;
    std::string serialize_to_string() const;

    DataSetType dataset_type;
    Size2d img_size;
    std::string name;
    float score;
    std::vector<LabelRegion> regions;
    std::vector<lumenfold::geometry::Polygon2f> masks;
    std::vector<lumenfold::geometry::Polygon2f> hardcases;
    std::string origin_result;
    std::map<std::string, std::string> ext_info;
};

// A set of images.
class ZENV_EXPORTS ZnImage {
public:
    ZnImage();
#ifndef SWIG
    ZnImage(const ZnImage& other);
    ZnImage& operator=(const ZnImage& other);
#endif
    virtual ~ZnImage();

    bool parse_from_file(const std::string& filename);
    bool save_to_file(const std::string& filename) const;
    bool parse_from_string(const std::string& data);
    std::string serialize_to_string() const;
    std::vector<Mat> get_images() const;
    bool set_images(const std::vector<Mat>& images);
    ZnImage clone() const;

private:
#ifndef SWIG
    std::vector<Mat> images_;
#endif
};

#ifndef SWIG
// ---- Inline members (exported by the module) --------------------------------

__attribute__((used)) inline KeyPoint::KeyPoint() : point_feat(), name(), ext_info() {}

__attribute__((used)) inline KeyPoint::KeyPoint(const KeyPoint& other)
    : point_feat(other.point_feat), name(other.name), ext_info(other.ext_info) {}

// A move takes the name and the information and leaves the source with
// empty ones; the point feature is copied.
__attribute__((used)) inline KeyPoint::KeyPoint(KeyPoint&& other) noexcept
    : point_feat(other.point_feat), name(std::move(other.name)), ext_info(std::move(other.ext_info)) {
    other.name.clear();
    other.ext_info.clear();
}

__attribute__((used)) inline KeyPoint& KeyPoint::operator=(const KeyPoint& other) {
    point_feat = other.point_feat;
    if (this != &other) {
        name = other.name;
        ext_info.clear();
        ext_info.insert(other.ext_info.begin(), other.ext_info.end());
    }
    return *this;
}

__attribute__((used)) inline KeyPoint& KeyPoint::operator=(KeyPoint&& other) noexcept {
    point_feat = other.point_feat;
    if (this != &other) {
        name = std::move(other.name);
        other.name.clear();
        ext_info.clear();
        ext_info.swap(other.ext_info);
    }
    return *this;
}

__attribute__((used)) inline KeyPoint::~KeyPoint() {}

__attribute__((used)) inline LabelRegion::LabelRegion()
    : polygon(), angle(0.0f), score(0.0f), key_points(), name(), ext_info() {}

__attribute__((used)) inline LabelRegion::LabelRegion(const LabelRegion& other)
    : polygon(other.polygon),
      angle(other.angle),
      score(other.score),
      key_points(other.key_points),
      name(other.name),
      ext_info(other.ext_info) {}

__attribute__((used)) inline LabelRegion::LabelRegion(LabelRegion&& other) noexcept
    : polygon(), angle(other.angle), score(other.score), key_points(std::move(other.key_points)),
      name(std::move(other.name)), ext_info(std::move(other.ext_info)) {
    polygon.outer.swap(other.polygon.outer);
    polygon.inners.swap(other.polygon.inners);
    other.key_points.clear();
    other.name.clear();
    other.ext_info.clear();
}

__attribute__((used)) inline LabelRegion& LabelRegion::operator=(const LabelRegion& other) {
    angle = other.angle;
    score = other.score;
    if (this != &other) {
        polygon.outer.assign(other.polygon.outer.begin(), other.polygon.outer.end());
        polygon.inners = other.polygon.inners;
        key_points = other.key_points;
        name = other.name;
        ext_info.clear();
        ext_info.insert(other.ext_info.begin(), other.ext_info.end());
    }
    return *this;
}

__attribute__((used)) inline LabelRegion& LabelRegion::operator=(LabelRegion&& other) noexcept {
    angle = other.angle;
    score = other.score;
    if (this != &other) {
        polygon.outer.clear();
        polygon.outer.swap(other.polygon.outer);
        polygon.inners.clear();
        polygon.inners.swap(other.polygon.inners);
        key_points.clear();
        key_points.swap(other.key_points);
        name = std::move(other.name);
        other.name.clear();
        ext_info.clear();
        ext_info.swap(other.ext_info);
    }
    return *this;
}

__attribute__((used)) inline LabelRegion::~LabelRegion() {}

__attribute__((used)) inline Label::Label()
    : dataset_type(kUnknown), img_size(0, 0), name(), score(0.0f), regions(), masks(), hardcases(),
      origin_result(), ext_info() {}

__attribute__((used)) inline Label::Label(const Label& other)
    : dataset_type(other.dataset_type),
      img_size(other.img_size),
      name(other.name),
      score(other.score),
      regions(other.regions),
      masks(other.masks),
      hardcases(other.hardcases),
      origin_result(other.origin_result),
      ext_info(other.ext_info) {}

__attribute__((used)) inline Label& Label::operator=(const Label& other) {
    dataset_type = other.dataset_type;
    img_size = other.img_size;
    score = other.score;
    if (this != &other) {
        name = other.name;
        regions = other.regions;
        masks = other.masks;
        hardcases = other.hardcases;
        origin_result = other.origin_result;
        ext_info.clear();
        ext_info.insert(other.ext_info.begin(), other.ext_info.end());
    }
    return *this;
}

__attribute__((used)) inline ZnImage::ZnImage(const ZnImage& other) : images_(other.images_) {}

__attribute__((used)) inline ZnImage& ZnImage::operator=(const ZnImage& other) {
    if (this != &other) images_ = other.images_;
    return *this;
}
#endif

}  // namespace extend
}  // namespace zenv
