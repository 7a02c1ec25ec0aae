/*
 * Supplies fixed numbers to the rest of the library through macros and one enum, with no state or
 * logic. The type and flag masks must agree with the layout of Mat::flags.
 */
#pragma once

// Constants of the vision library: mathematical constants, CPU features, hardware layer, header masks and access flags.

// Mathematical constants (floats)
#define ZENV_PI 3.1415926535897932384626433832795
#define ZENV_2PI 6.283185307179586476925286766559
// The natural logarithm of 2, not a base-2 one.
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
// Shares index 18 with the name above, so both cannot be case labels in one switch.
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
// The largest 32-bit int; Mat::kAutoStep is 0, so the two are not interchangeable.
#define ZN_AUTOSTEP 2147483647
#define ZN_MALLOC_ALIGN 64

// Type and flag masks
#define ZN_MAT_CN_MASK 4088
// Channel bits 4088 plus depth bits 7; three channels of depth 5 give (2 << 3) + 5 = 21.
#define ZN_MAT_TYPE_MASK 4095
#define ZN_MAT_CONT_FLAG_SHIFT 14
// Equals 1 << 14, so it must change together with the shift.
#define ZN_MAT_CONT_FLAG 16384
#define ZN_SUBMAT_FLAG_SHIFT 15
#define ZN_SUBMAT_FLAG 32768

// Language capabilities
#define ZN_CXX11 1
#define ZN_CXX_MOVE_SEMANTICS 1
#define ZN_CXX_STD_ARRAY 1

namespace zenv {

// Access flags
enum AccessFlag : int {
    kAccessRead = 16777216,
    kAccessWrite = 33554432,
    kAccessRW = 50331648,
    // Covers just the read and write bits, so masking with it drops kAccessFast (1 << 26).
    kAccessMask = 50331648,
    kAccessFast = 67108864,
};

}  // namespace zenv
