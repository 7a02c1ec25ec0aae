#pragma once

// Constants of the vision library: element types, limits, decompositions and norms.

namespace zenv {

// Usage flag
enum UsageFlags {
    kUsageDefault = 0,
};

}  // namespace zenv

// Channel and depth limits
#define ZN_CN_MAX 512
#define ZN_CN_SHIFT 3
#define ZN_DEPTH_MAX 8

// Element depths
#define ZN_8U 0
#define ZN_8S 1
#define ZN_16U 2
#define ZN_16S 3
#define ZN_32S 4
#define ZN_32F 5
#define ZN_64F 6
#define ZN_16F 7

// Depth mask
#define ZN_MAT_DEPTH_MASK 7

// Element types
#define ZN_8UC1 0
#define ZN_8UC2 8
#define ZN_8UC3 16
#define ZN_8UC4 24
#define ZN_8SC1 1
#define ZN_8SC2 9
#define ZN_8SC3 17
#define ZN_8SC4 25
#define ZN_16UC1 2
#define ZN_16UC2 10
#define ZN_16UC3 18
#define ZN_16UC4 26
#define ZN_16SC1 3
#define ZN_16SC2 11
#define ZN_16SC3 19
#define ZN_16SC4 27
#define ZN_32SC1 4
#define ZN_32SC2 12
#define ZN_32SC3 20
#define ZN_32SC4 28
#define ZN_32FC1 5
#define ZN_32FC2 13
#define ZN_32FC3 21
#define ZN_32FC4 29
#define ZN_64FC1 6
#define ZN_64FC2 14
#define ZN_64FC3 22
#define ZN_64FC4 30
#define ZN_16FC1 7
#define ZN_16FC2 15
#define ZN_16FC3 23
#define ZN_16FC4 31

namespace zenv {

// Decomposition methods
enum DecompTypes {
    kDecompLU = 0,
    kDecompSVD = 1,
    kDecompEIG = 2,
    kDecompCholeshy = 3,
    kDecompQR = 4,
    kDecompNormal = 16,
};

// Norm types
enum NormTypes {
    kNormInf = 1,
    kNormL1 = 2,
    kNormL2 = 4,
    kNormL2Sqr = 5,
    kNormHamming = 6,
    kNormHamming2 = 7,
    kNormTypeMask = 7,
    kNormRelative = 8,
    kNormMinMax = 32,
};

}  // namespace zenv
