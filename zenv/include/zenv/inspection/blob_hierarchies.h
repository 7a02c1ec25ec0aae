#pragma once

// The result of the basic blob extraction (ExtractBlobs): the blobs of one
// extraction as a hierarchy (parts of the foreground, their holes, what
// those hold), with feature filters and a sort order over an index view of
// them. A Blob is a handle to one blob's data inside its hierarchy's
// implementation; a Blob::Ptr that a hierarchy hands out shares ownership of
// that implementation, so the blob stays readable after the hierarchy and
// the extractor are gone. See docs/architecture/blobs.md.

#include <memory>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace detail {
struct BlobNode;
struct BlobHierarchiesImpl;
}  // namespace detail

class ZENV_EXPORTS Blob {
public:
    using Ptr = std::shared_ptr<Blob>;

    // A blob without pixels, outside any hierarchy.
    Blob();
    Blob(const Blob& other) : data_(other.data_) {}
    Blob& operator=(const Blob& other) {
        data_ = other.data_;
        return *this;
    }
    virtual ~Blob();

    bool empty() const;
    // The related blobs in the hierarchy (empty pointers for none). Siblings
    // are the blobs of one parent (or the top level) in raster order.
    Ptr parent() const;
    Ptr prev_sibling() const;
    Ptr next_sibling() const;
    Ptr first_child() const;
    Ptr last_child() const;

    int child_count() const;
    // The blob's place in its hierarchy (raster order of first pixels), -1
    // outside one; 255 for foreground, 0 for background blobs.
    int id() const;
    int label() const;
    // Whether the hierarchy has filters and the blob passes them.
    bool filtered();
    // Whether the blob touches the border of the analysed area.
    bool clipped() const;

    double area() const;
    lumenfold::geometry::Point2f get_mass_center() const;
    lumenfold::geometry::Point2f get_geom_center() const;
    lumenfold::geometry::Rect2i get_bbox() const;
    lumenfold::geometry::RotateRect2f get_min_area_bbox() const;
    double get_x_moment() const;
    double get_y_moment() const;
    double get_min_moment() const;
    double get_max_moment() const;
    lumenfold::geometry::Radian get_angle() const;
    double get_elongation() const;
    lumenfold::geometry::RotateRect2f get_principal_bbox() const;
    // Grey statistics of the extraction's image over the blob.
    double get_min_gray_val() const;
    double get_max_gray_val() const;
    double get_avg_gray_val() const;
    double get_stddiv_gray_val() const;
    int get_boundary_length() const;
    double get_perimeter() const;
    double get_circularity() const;
    double get_roundness() const;
    double get_compactness() const;
    lumenfold::geometry::Ring2i get_contour() const;
    lumenfold::geometry::Polygon2i get_region() const;
    lumenfold::geometry::MultiPoint2i get_inner_points() const;

private:
    friend struct detail::BlobHierarchiesImpl;
    explicit Blob(const detail::BlobNode* data) : data_(data) {}
    const detail::BlobNode* data_;
};

class ZENV_EXPORTS BlobHierarchies {
public:
    using Ptr = std::shared_ptr<BlobHierarchies>;
    enum ConnectivityType {
        // The analysed area's background outside every hole as the one top
        // blob, the foreground parts and their holes below it.
        kWholeImageBlob = 0,
        // The foreground parts at the top, their holes and what those hold
        // below them.
        kGrayScale = 1,
    };
    enum FilterType {
        kLabel = 0,
        kArea = 1,
        kChildrenCount = 2,
        kAngle = 3,
        kBBoxCenterX = 4,
        kBBoxCenterY = 5,
        kBBoxX = 6,
        KBBoxY = 7,
        kBBoxWidth = 8,
        kBBoxHeight = 9,
        kBoundaryLength = 10,
        kPerimeter = 11,
    };

    BlobHierarchies(const BlobHierarchies& other) : impl_(other.impl_) {}
    virtual ~BlobHierarchies();

    ConnectivityType connectivity_type() const;
    int minimum_blob_area() const;
    // The first and last top-level blob of the view; the blob at a place of
    // the view (an empty pointer outside it).
    Blob::Ptr first_top() const;
    Blob::Ptr last_top() const;
    Blob::Ptr get_blob(int index) const;
    // Paints the view's blobs (count > 0: its first count blobs); false when
    // nothing could be drawn.
    bool draw_blob(Mat& image, int count = 0) const;
    int blob_count() const;
    std::vector<Blob::Ptr> get_all_blobs() const;
    std::vector<lumenfold::geometry::Ring2i> get_contours();
    // The polygons of the view's foreground blobs; false when there are none.
    bool to_multipolygon(lumenfold::geometry::MultiPolygon2i& polygons) const;
    // Keeps blobs with min(a, b) <= feature <= max(a, b); filters add up.
    void set_filter(FilterType feature, double a, double b);
    void clear_filters();
    // Orders the view by the feature (stable; descending with the flag).
    void sort(FilterType feature, bool descending);
    void clear_sort();

private:
    friend class ExtractBlobs;
    explicit BlobHierarchies(std::shared_ptr<detail::BlobHierarchiesImpl> impl);
    std::shared_ptr<detail::BlobHierarchiesImpl> impl_;
};

}  // namespace zenv
