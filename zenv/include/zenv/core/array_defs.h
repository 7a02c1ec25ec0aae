#pragma once

// Constants of the vision library: flags of the whole-array operations.

namespace zenv {

// Border types
enum BorderTypes {
    kBorderConstant = 0,
    kBorderReplicate = 1,
    kBorderReflect = 2,
    kBorderWrap = 3,
    kBorderReflect101 = 4,
    kBorderTransparent = 5,
    kBorderReflect_101 = 4,
    kBorderDefault = 4,
    kBorderIsolated = 16,
};

// Reduction types
enum ReduceTypes {
    kReduceSum = 0,
    kReduceAvg = 1,
    kReduceMax = 2,
    kReduceMin = 3,
};

// Flip codes
enum FlipFlags {
    kVertical = 0,
    kHorizontal = 1,
    kBoth = 2,
    kFlip45 = 3,
    kFlip135 = 4,
};

// Comparison types
enum CmpTypes {
    kCmpEQ = 0,
    kCmpGT = 1,
    kCmpGE = 2,
    kCmpLT = 3,
    kCmpLE = 4,
    kCmpNE = 5,
};

// Matrix-product flags
enum GemmFlags {
    kGemmDefault = 0,
    kGemm1T = 1,
    kGemm2T = 2,
    kGemm3T = 4,
};

// Sort flags
enum SortFlags {
    kSortEveryRow = 0,
    kSortEveryColumn = 1,
    kSortAscending = 0,
    kSortDescending = 16,
};

// Covariance flags
enum CovarFlags {
    kCovarScrambled = 0,
    kCovarNormal = 1,
    kCovarUseAvg = 2,
    kCovarScale = 4,
    kCovarRows = 8,
    kCovarCols = 16,
};

// DFT flags
enum DftFlags {
    kDftDefault = 0,
    kDftInverse = 1,
    kDftScale = 2,
    kDftRows = 4,
    kDftComplexOutput = 16,
    kDftRealOutput = 32,
    kDftComplexInput = 64,
};

// DCT flags
enum DctFlags {
    kDctInverse = 1,
    kDctRows = 4,
};

}  // namespace zenv
