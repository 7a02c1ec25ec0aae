#pragma once

// Constants of the vision library: image tiling and geometry sorting.

namespace zenv {

// Tile orders
enum TileOrderType {
    kTileOrderVertical = 0,
    kTileOrderHorizontal = 1,
};

// Geometry sort keys
enum GeometrySortType {
    kSortGeomMassCenter = 0,
    kSortGeomYminXmin = 1,
    kSortGeomYmaxXmax = 2,
    kSortGeomBBoxCenter = 3,
    kSortGeomBBoxYminXmin = 4,
    kSortGeomBBoxYminXmax = 5,
    kSortGeomBBoxYmaxXmin = 6,
    kSortGeomBBoxYmaxXmax = 7,
};

}  // namespace zenv
