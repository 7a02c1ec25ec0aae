#pragma once

// Blobs of the extended blob analysis: one blob (a pixel set with a label,
// an id, a filter flag and its place in a hierarchy of blobs), its measures
// and its region logic. A BlobExc is a handle: copies share the blob's data
// until one of them is changed (every change gives the changed object data
// of its own). See docs/architecture/blobs.md for the rules.

#include <memory>
#include <vector>

#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"
#include "zenv/inspection/blob_defs.h"

namespace zenv {

namespace detail {
struct BlobExcData;
struct BlobExcAccess;
}  // namespace detail

class ZENV_EXPORTS BlobExc {
public:
    // A blob without pixels (label 0).
    BlobExc();
    BlobExc(const BlobExc& other);
    BlobExc(BlobExc&& other) noexcept;
    // The pixels of a one-channel image with lo <= v <= hi (outside that
    // range with invert) that the shape covers: one blob, label 255, with the
    // image's grey statistics.
    BlobExc(const Mat& image, int lo, int hi, bool invert, const lumenfold::geometry::IGeometry& shape);
    // The same over the whole image.
    BlobExc(const Mat& image, int lo = 128, int hi = 255, bool invert = false);
    // The pixels a shape covers (a line or ray alone covers none), label 255.
    explicit BlobExc(const lumenfold::geometry::IGeometry& shape);
    BlobExc& operator=(const BlobExc& other);
    BlobExc& operator=(BlobExc&& other) noexcept;
    virtual ~BlobExc();

    BlobExc clone() const;

    // Identity and place in the hierarchy (list indices of the extractor's
    // list after ExtractBlobsExc::cal_blob_hierarchies; -1 for none).
    bool empty() const;
    int id() const;
    unsigned char label() const;
    bool filtered() const;
    int parent() const;
    int prev_sibling() const;
    int next_sibling() const;
    int first_child() const;
    int last_child() const;
    int children_count() const;
    std::vector<int> all_children() const;

    // Measures.
    double area() const;
    double get_x_moment() const;
    double get_y_moment() const;
    double get_min_moment() const;
    double get_max_moment() const;
    double get_elongation() const;
    double get_circularity() const;
    double get_roundness() const;
    double get_convexity() const;
    double get_compactness() const;
    double get_rectangularity() const;
    double get_perimeter() const;
    int get_boundary_length() const;
    int connect_num() const;
    int holes_num() const;
    lumenfold::geometry::Point2f get_mass_center() const;
    lumenfold::geometry::Point2f get_geom_center() const;
    lumenfold::geometry::Radian get_angle() const;
    lumenfold::geometry::Rect2i get_bbox() const;
    lumenfold::geometry::RotateRect2f get_min_area_rect() const;
    lumenfold::geometry::RotateRect2f get_principal_bbox() const;
    lumenfold::geometry::Circle2f get_min_enclosing_circle() const;
    lumenfold::geometry::Circle2f get_max_inscribed_circle() const;
    lumenfold::geometry::MultiPoint2i get_inner_points() const;
    lumenfold::geometry::Ring2i get_contour() const;
    lumenfold::geometry::Polygon2i get_region() const;
    lumenfold::geometry::MultiPolygon2i get_all_regions() const;
    // Grey statistics over the image, or without one (an empty image) the
    // values kept from the blob's extraction or construction, else 0.
    double get_min_gray_val(const Mat& image = Mat()) const;
    double get_max_gray_val(const Mat& image = Mat()) const;
    double get_mean_gray_val(const Mat& image = Mat()) const;
    double get_std_dev_gray_val(const Mat& image = Mat()) const;

    // Region logic. Ranges are rows, then columns; (0, 0) stands for the
    // blob's box.
    void union_with(const BlobExc& other);
    void intersection_with(const BlobExc& other);
    void complement(const Range& rows = Range(), const Range& cols = Range());
    static void blob_union(const std::vector<BlobExc>& blobs, BlobExc& out);
    static void blob_intersection(const std::vector<BlobExc>& blobs, BlobExc& out);
    static void blob_complement(const BlobExc& blob, BlobExc& out, const Range& rows = Range(),
                                const Range& cols = Range());
    static void blob_difference(const BlobExc& first, const BlobExc& second, BlobExc& out);
    static void blob_symm_difference(const BlobExc& first, const BlobExc& second, BlobExc& out);
    void fill_up(double min_area = 0.0, double max_area = 1.7976931348623157e+308);
    static void blob_fill_up(const BlobExc& blob, BlobExc& out, double min_area = 0.0,
                             double max_area = 1.7976931348623157e+308);
    void connection(std::vector<BlobExc>& blobs, BlobConnectivityType type = kForegroundOnly, const Range& rows = Range(),
                    const Range& cols = Range()) const;
    void morphology(MorphologyTypes op, MorphShapes shape, const Size& size);
    bool cover_point(const Point2f& point) const;
    Mat to_mat(const Size& size = Size()) const;

private:
    explicit BlobExc(std::shared_ptr<const detail::BlobExcData> data);
    std::shared_ptr<const detail::BlobExcData> impl_;
    friend struct detail::BlobExcAccess;
};

#ifndef SWIG
// Gives up the blob's share of its data.
__attribute__((used)) inline BlobExc::~BlobExc() {}
#endif

}  // namespace zenv
