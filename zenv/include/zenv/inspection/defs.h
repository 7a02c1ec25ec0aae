#pragma once

// Constants of the vision library: blob, edge, caliper and barcode inspection.

namespace zenv {

// Blob extraction modes
enum BlobExtractMode {
    kSingleWholeImageBlob = -1,
    kForegroundOnly = 0,
    kAllBlobs = 1,
    kBlobAndHole = 2,
};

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

// Caliper edge sort keys
enum CaliperEdgeSortType {
    kCaliperEdgeSortByScore = 0,
    kCaliperEdgeSortByDirection = 1,
};

// Barcode types
enum BarType {
    kBarTypeNone = 0,
    kBarTypeCode128 = 1,
    kBarTypeCode39 = 2,
    kBarTypeCode93 = 3,
    kBarTypeEAN13 = 4,
    kBarTypeEAN8 = 5,
    kBarTypeUPCA = 6,
    kBarTypeUPCE = 7,
};

// Barcode decode models
enum BarDecodeModelType {
    kBarDecodeModelTypeAdvance = 0,
    kBarDecodeModelTypeFast = 1,
    kBarDecodeModelTypeStandard = 2,
};

// Barcode check-sum modes
enum BarCheckSumType {
    kBarCheckSumTypeCheckNone = 0,
    kBarCheckSumTypeVerify = 1,
    kBarCheckSumTypeVerifyAndTransmit = 2,
};

}  // namespace zenv
