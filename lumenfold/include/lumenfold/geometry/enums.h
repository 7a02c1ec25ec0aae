#pragma once

namespace lumenfold {
namespace geometry {

// How float coordinates become integers when a shape is converted to its
// integer form.
enum GeoConvertToIntStrategy {
    kRoundToNearestInt = 0,  // nearest integer, ties away from zero
    kRetainIntPart = 1       // the integer part (towards zero)
};

// Failure bits of the validity test; kNoFailure when the shape is valid.
enum GeoIsValidFailureType {
    kNoFailure = 0,
    kEmpty = 1,
    kDuplicatePoints = 2,
    kSpikes = 4,
    kSelfIntersections = 8,
    kPolygonOuterFailure = 16,
    kPolygonInnersFailure = 32,
    kFewPoints = 64,
    kWrongTopologicalDimension = 128,
    kInvalidCoordinate = 256,
    kWrongOrientation = 512,
    kInteriorRingsOutside = 1024,
    kNestedInteriorRings = 2048
};

}  // namespace geometry
}  // namespace lumenfold
