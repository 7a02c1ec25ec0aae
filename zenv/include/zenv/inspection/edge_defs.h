#pragma once

// Constants of the vision library: edge inspection.

namespace zenv {

// Search directions
enum FindDirectionType {
    kFindDirectionLeftToRight = 0,
    kFindDirectionRightToLeft = 1,
    kFindDirectionCenterOutward = 2,
    kFindDirectionOutsideIn = 3,
};

// Edge-flaw sort keys
enum EdgeFlawSortType {
    kEdgeFlawSortBySize = 0,
    kEdgeFlawSortByArea = 1,
    kEdgeFlawSortByPos = 2,
};

// Edge inspection shapes
enum EdgeInspectType {
    kEdgeInspectSingleLine = 0,
    kEdgeInspectSingleCircle = 1,
};

// Edge-flaw kinds
enum EdgeFlawType {
    kEdgeFlawNormal = 0,
    kEdgeFlawLeftDefect = 1,
    kEdgeFlawRightDefect = 2,
    kEdgeFlawGap = 7,
};

// Dual-edge selections
enum DualEdgeType {
    kDualEdgeMaxScore = 0,
    kDualEdgeOuter = 1,
    kDualEdgeInner = 2,
    kDualEdgeOuterDiameter = 3,
    kDualEdgeInnerDiameter = 4,
};

}  // namespace zenv
