#pragma once

// Constants of the vision library: core element types, limits and core-operation flags.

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

// Mathematical constants (floats)
#define ZENV_PI 3.1415926535897932384626433832795
#define ZENV_2PI 6.283185307179586476925286766559
#define ZENV_LOG2 0.69314718055994530941723212145818
#define ZENV_PI_2 1.5707963267948966192313216916398
#define ZENV_PI_4 0.78539816339744830961566084581988

// Loop unrolling
#define ZN_ENABLE_UNROLLED 1

// CPU features
#define ZN_CPU_NONE 0
#define ZN_CPU_MMX 1
#define ZN_CPU_SSE 2
#define ZN_CPU_SSE2 3
#define ZN_CPU_SSE3 4
#define ZN_CPU_SSSE3 5
#define ZN_CPU_SSE4_1 6
#define ZN_CPU_SSE4_2 7
#define ZN_CPU_POPCNT 8
#define ZN_CPU_FP16 9
#define ZN_CPU_AVX 10
#define ZN_CPU_AVX2 11
#define ZN_CPU_FMA3 12
#define ZN_CPU_AVX_512F 13
#define ZN_CPU_AVX_512BW 14
#define ZN_CPU_AVX_512CD 15
#define ZN_CPU_AVX_512DQ 16
#define ZN_CPU_AVX_512ER 17
#define ZN_CPU_AVX_512IFMA512 18
#define ZN_CPU_AVX_512IFMA 18
#define ZN_CPU_AVX_512PF 19
#define ZN_CPU_AVX_512VBMI 20
#define ZN_CPU_AVX_512VL 21
#define ZN_CPU_AVX_512VBMI2 22
#define ZN_CPU_AVX_512VNNI 23
#define ZN_CPU_AVX_512BITALG 24
#define ZN_CPU_AVX_512VPOPCNTDQ 25
#define ZN_CPU_AVX_5124VNNIW 26
#define ZN_CPU_AVX_5124FMAPS 27
#define ZN_CPU_NEON 100
#define ZN_CPU_MSA 150
#define ZN_CPU_VSX 200
#define ZN_CPU_VSX3 201
#define ZN_CPU_RVV 210

// Hardware-layer status
#define ZN_HAL_ERROR_OK 0
#define ZN_HAL_ERROR_NOT_IMPLEMENTED 1
#define ZN_HAL_ERROR_UNKNOWN -1

// Hardware and allocation limits
#define ZN_HARDWARE_MAX_FEATURE 256
#define ZN_STRONG_ALIGNMENT 0
#define ZN_FP16_TYPE 0
#define ZN_MAX_DIM 32
#define ZN_AUTOSTEP 2147483647
#define ZN_MALLOC_ALIGN 64

// Type and flag masks
#define ZN_MAT_CN_MASK 4088
#define ZN_MAT_TYPE_MASK 4095
#define ZN_MAT_CONT_FLAG_SHIFT 14
#define ZN_MAT_CONT_FLAG 16384
#define ZN_SUBMAT_FLAG_SHIFT 15
#define ZN_SUBMAT_FLAG 32768

// Language capabilities
#define ZN_CXX11 1
#define ZN_CXX_MOVE_SEMANTICS 1
#define ZN_CXX_STD_ARRAY 1

namespace zenv {

// Access flags
enum AccessFlag {
    kAccessRead = 16777216,
    kAccessWrite = 33554432,
    kAccessRW = 50331648,
    kAccessMask = 50331648,
    kAccessFast = 67108864,
};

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

// k-means flags
enum KmeansFlags {
    kKmeansRandomCenters = 0,
    kKmeansPPCenters = 2,
    kKmeansUseInitialLabels = 1,
};

}  // namespace zenv

#ifndef SWIG
// Element-type arithmetic over the constants above.
#define ZN_MAT_DEPTH(flags) ((flags) & ZN_MAT_DEPTH_MASK)
#define ZN_MAKETYPE(depth, cn) (ZN_MAT_DEPTH(depth) + (((cn) - 1) << ZN_CN_SHIFT))
#define ZN_MAT_CN(flags) ((((flags) & ZN_MAT_CN_MASK) >> ZN_CN_SHIFT) + 1)
#define ZN_MAT_TYPE(flags) ((flags) & ZN_MAT_TYPE_MASK)
#define ZN_ELEM_SIZE1(type) ((0x28442211 >> ZN_MAT_DEPTH(type) * 4) & 15)
#define ZN_ELEM_SIZE(type) (ZN_MAT_CN(type) * ZN_ELEM_SIZE1(type))
#endif
