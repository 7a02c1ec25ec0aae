#pragma once

// The region logic operation on polygon sets.

#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// Combines two polygon sets by one set operation and, run on an image,
// yields the combined region as polygons, the image with everything outside
// the region filled with the fill colour, and the region's mask.
class ZENV_EXPORTS RegionLogicOperation {
public:
    enum OperatorType {
        kUnion = 0,
        kIntersection = 1,
        kDifference = 2,
        kSymmetricDifference = 3,
    };

    RegionLogicOperation();
    RegionLogicOperation(const RegionLogicOperation& other) = default;
    RegionLogicOperation& operator=(const RegionLogicOperation& other) = default;
    virtual ~RegionLogicOperation() = default;

    bool set_region1(const lumenfold::geometry::MultiPolygon2i& region);
    bool set_region1(const lumenfold::geometry::MultiPolygon2f& region);
    bool set_region2(const lumenfold::geometry::MultiPolygon2i& region);
    bool set_region2(const lumenfold::geometry::MultiPolygon2f& region);
    void set_operation(OperatorType operation);
    void set_crop_image(bool crop = true);
    void set_keep_image_size(bool keep = true);
    void set_fill_color(const Scalar& color);
    bool execute(const Mat& image, Mat& result_image, lumenfold::geometry::MultiPolygon2i& result_region,
                 Mat& result_mask);

private:
    lumenfold::geometry::MultiPolygon2f region1_;
    lumenfold::geometry::MultiPolygon2f region2_;
    OperatorType operation_;
    bool crop_image_;
    bool keep_image_size_;
    Scalar fill_color_;
};

}  // namespace zenv
