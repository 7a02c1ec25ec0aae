#pragma once

// The answer of the simplicity test: the first failure found, or
// kSimpleNoFailure. Repeated points do not make a shape non-simple; a path
// that turns straight back (a spike) or meets itself does. Empty shapes and
// those of one distinct point are simple: kSimpleEmpty and kSimpleFewPoints
// are kept for their values and no longer returned.

namespace lumenfold {
namespace geometry {

enum GeoIsSampleFailType {
    kSimpleNoFailure = 0,
    kSimpleEmpty = 1,
    kSimpleFewPoints = 2,
    kSimpleInvalidCoordinate = 3,
    kSimpleSpikes = 4,
    kSimpleSelfIntersections = 5
};

}  // namespace geometry
}  // namespace lumenfold
