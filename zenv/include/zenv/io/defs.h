#pragma once

// Constants of the vision library: image file reading and writing.

namespace zenv {

// Image read flags
enum ImreadModes {
    kImreadUnchanged = -1,
    kImreadGrayscale = 0,
    kImreadColor = 1,
    kImreadAnyDepth = 2,
    kImreadAnyColor = 4,
    kImreadLoadGdal = 8,
    kImreadIgnoreOrientation = 128,
};

// Image write parameters
enum ImwriteFlags {
    kImwriteJpegQuality = 1,
    kImwriteJpegProgressive = 2,
    kImwriteJpegOptimize = 3,
    kImwriteJpegRstInterval = 4,
    kImwriteJpegLumaQuality = 5,
    kImwriteJpegChromaQuality = 6,
    kImwritePngCompression = 16,
    kImwritePngStrategy = 17,
    kImwritePngBilevel = 18,
    kImwriteTiffResunit = 256,
    kImwriteTiffXdpi = 257,
    kImwriteTiffYdpi = 258,
    kImwriteTiffCompression = 259,
};

// PNG strategies
enum ImwritePNGFlags {
    kImwritePngStrategyDefault = 0,
    kImwritePngStrategyFiltered = 1,
    kImwritePngStrategyHuffmanOnly = 2,
    kImwritePngStrategyRle = 3,
    kImwritePngStrategyFixed = 4,
};

}  // namespace zenv
