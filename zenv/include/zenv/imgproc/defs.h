/*
 * Gives the vision functions their mode, shape, flag and index values as unscoped enums, so each
 * enumerator is visible directly in the namespace and converts to int on its own. Some sets are
 * plain choices, where one value is picked; others leave separate bits free so that values can be
 * joined with a bitwise OR, which yields an int that must be cast back to the enum type. The
 * colour codes give several names to one number wherever the conversions are the same work. All
 * numbers are written out, so reordering lines changes nothing, but renumbering changes every
 * caller that stores or passes the raw value.
 */
#pragma once

// Constants of the vision library: image processing, shape analysis and drawing.

namespace zenv {

// Filter and edge-detector flags
enum SpecialFilterFlags {
    kFilterscharr = -1,
    // The smallest 32-bit int, with only the top bit set, so it can be joined to small positive
    // values without touching their bits. It is written as a subtraction because 2147483648 does
    // not fit an int, and negating that literal would give a wider type.
    kCannyL2Gradient = (-2147483647 - 1),
};

// Text anchors
enum TextAnchor {
    kTextAnchorBottomLeft = 0,
    kTextAnchorTopLeft = 1,
};

// Morphology operations
enum MorphologyTypes {
    kMorphologyErode = 0,
    kMorphologyDilate = 1,
    // Opening erodes and then dilates, which removes specks smaller than the element; closing runs
    // the two in the opposite order and fills small gaps instead.
    kMorphologyOpen = 2,
    kMorphologyClose = 3,
    kMorphologyGradient = 4,
    // Top hat is the source minus its opening, black hat the closing minus the source.
    kMorphologyTopHat = 5,
    kMorphologyBlackHat = 6,
    kMorphologyHitMiss = 7,
};

// Morphology shapes
enum MorphShapes {
    // runs::element_runs takes the shape as a plain int, so the compiler accepts a value of
    // another enum there without complaint.
    kMorphologyRect = 0,
    kMorphologyCross = 1,
    kMorphologyCircle = 2,
    kMorphologyEllipse = 3,
};

// Rotations
enum RotateFlags {
    // The two quarter turns undo each other and swap rows and columns: a 4 x 6 matrix becomes 6 x
    // 4, while a half turn keeps 4 x 6.
    kRotate90Clockwise = 0,
    kRotate180 = 1,
    kRotate90CounterClockwise = 2,
};

// Shear directions
enum ShearMode {
    kShearHorizontal = 0,
    kShearVertical = 1,
};

// Interpolations
enum InterMethod {
    kInterNearest = 0,
    kInterLinear = 1,
    kInterCubic = 2,
    kInterArea = 3,
    // All three low bits set, so masking with it leaves 0 to 3 unchanged; 4 to 6 have no name
    // here.
    kInterMax = 7,
};

// Threshold types
enum ThresholdTypes {
    kThresholdBinary = 0,
    kThresholdBinaryInverse = 1,
    kThresholdTruncate = 2,
    kThresholdToZero = 3,
    kThresholdToZeroInverse = 4,
    // Separates the type in the low three bits from the automatic-level flags above them. For
    // example, kThresholdBinaryInverse | kThresholdOtsu is 1 | 8 = 9; 9 & 7 gives back 1, and 9 &
    // 8 shows the Otsu flag.
    kThresholdMask = 7,
    kThresholdOtsu = 8,
    kThresholdTriangle = 16,
};

// Adaptive threshold methods
enum AdaptiveThresholdTypes {
    kAdaptiveThresholdMeanC = 0,
    kAdaptiveThresholdGaussianC = 1,
};

// Adaptive threshold foreground
enum AdaptiveThresholdForegroundTypes {
    kAdaptiveThresholdForegroundLight = 0,
    kAdaptiveThresholdForegroundDark = 1,
    kAdaptiveThresholdForegroundEqual = 2,
    kAdaptiveThresholdForegroundNotEqual = 3,
};

// Colour conversions
enum ColorConversionCodes {
    // Appending alpha leaves the colour order alone, so both names share 0. Names with equal
    // values cannot both be case labels of one switch.
    kColorBGR2BGRA = 0,
    kColorRGB2RGBA = 0,
    kColorBGRA2BGR = 1,
    kColorRGBA2RGB = 1,
    kColorBGR2RGBA = 2,
    kColorRGB2BGRA = 2,
    kColorRGBA2BGR = 3,
    kColorBGRA2RGB = 3,
    // Swapping the first and third channels is its own inverse, hence one value for both
    // directions.
    kColorBGR2RGB = 4,
    kColorRGB2BGR = 4,
    kColorBGRA2RGBA = 5,
    kColorRGBA2BGRA = 5,
    // Gray weighs red and blue differently, so here the source order matters and the codes differ;
    // the way back (8) copies one value to three channels and needs only one.
    kColorBGR2Gray = 6,
    kColorRGB2Gray = 7,
    kColorGray2BGR = 8,
    kColorGray2RGB = 8,
    kColorGray2BGRA = 9,
    kColorGray2RGBA = 9,
    kColorBGRA2Gray = 10,
    kColorRGBA2Gray = 11,
    kColorBGR2BGR565 = 12,
    kColorRGB2BGR565 = 13,
    kColorBGR5652BGR = 14,
    kColorBGR5652RGB = 15,
    kColorBGRA2BGR565 = 16,
    kColorRGBA2BGR565 = 17,
    kColorBGR5652BGRA = 18,
    kColorBGR5652RGBA = 19,
    kColorGray2BGR565 = 20,
    kColorBGR5652Gray = 21,
    kColorBGR2BGR555 = 22,
    kColorRGB2BGR555 = 23,
    kColorBGR5552BGR = 24,
    kColorBGR5552RGB = 25,
    kColorBGRA2BGR555 = 26,
    kColorRGBA2BGR555 = 27,
    kColorBGR5552BGRA = 28,
    kColorBGR5552RGBA = 29,
    kColorGray2BGR555 = 30,
    kColorBGR5552Gray = 31,
    kColorBGR2XYZ = 32,
    kColorRGB2XYZ = 33,
    kColorXYZ2BGR = 34,
    kColorXYZ2RGB = 35,
    kColorBGR2YCrCb = 36,
    kColorRGB2YCrCb = 37,
    kColorYCrCb2BGR = 38,
    kColorYCrCb2RGB = 39,
    kColorBGR2HSV = 40,
    // 42 and 43 have no name, nor do 109, 110, 113 and 114, so being below kColorColorCvtMax does
    // not prove that a code is a conversion.
    kColorRGB2HSV = 41,
    kColorBGR2Lab = 44,
    kColorRGB2Lab = 45,
    kColorBGR2Luv = 50,
    kColorRGB2Luv = 51,
    kColorBGR2HLS = 52,
    kColorRGB2HLS = 53,
    kColorHSV2BGR = 54,
    kColorHSV2RGB = 55,
    kColorLab2BGR = 56,
    kColorLab2RGB = 57,
    kColorLuv2BGR = 58,
    kColorLuv2RGB = 59,
    kColorHLS2BGR = 60,
    kColorHLS2RGB = 61,
    kColorBGR2HSVFull = 66,
    kColorRGB2HSVFull = 67,
    kColorBGR2HLSFull = 68,
    kColorRGB2HLSFull = 69,
    kColorHSV2BGRFull = 70,
    kColorHSV2RGBFull = 71,
    kColorHLS2BGRFull = 72,
    kColorHLS2RGBFull = 73,
    kColorLBGR2Lab = 74,
    kColorLRGB2Lab = 75,
    kColorLBGR2Luv = 76,
    kColorLRGB2Luv = 77,
    kColorLab2LBGR = 78,
    kColorLab2LRGB = 79,
    kColorLuv2LBGR = 80,
    kColorLuv2LRGB = 81,
    kColorBGR2YUV = 82,
    kColorRGB2YUV = 83,
    kColorYUV2BGR = 84,
    kColorYUV2RGB = 85,
    kColorYUV2RGB_NV12 = 90,
    kColorYUV2BGR_NV12 = 91,
    kColorYUV2RGB_NV21 = 92,
    kColorYUV2BGR_NV21 = 93,
    // The generic 420sp names mean NV21 (V before U in the interleaved plane), not NV12.
    kColorYUV420sp2RGB = 92,
    kColorYUV420sp2BGR = 93,
    kColorYUV2RGBA_NV12 = 94,
    kColorYUV2BGRA_NV12 = 95,
    kColorYUV2RGBA_NV21 = 96,
    kColorYUV2BGRA_NV21 = 97,
    kColorYUV420sp2RGBA = 96,
    kColorYUV420sp2BGRA = 97,
    kColorYUV2RGB_YV12 = 98,
    kColorYUV2BGR_YV12 = 99,
    kColorYUV2RGB_IYUV = 100,
    kColorYUV2BGR_IYUV = 101,
    kColorYUV2RGB_I420 = 100,
    kColorYUV2BGR_I420 = 101,
    // The generic 420p names likewise mean YV12, whose V plane comes before U; I420 and IYUV are
    // the opposite order.
    kColorYUV420p2RGB = 98,
    kColorYUV420p2BGR = 99,
    kColorYUV2RGBA_YV12 = 102,
    kColorYUV2BGRA_YV12 = 103,
    kColorYUV2RGBA_IYUV = 104,
    kColorYUV2BGRA_IYUV = 105,
    kColorYUV2RGBA_I420 = 104,
    kColorYUV2BGRA_I420 = 105,
    kColorYUV420p2RGBA = 102,
    kColorYUV420p2BGRA = 103,
    // One value serves every 4:2:0 layout, because each starts with the full-size Y plane and the
    // chroma order does not matter for gray.
    kColorYUV2Gray420 = 106,
    kColorYUV2GrayNV21 = 106,
    kColorYUV2GrayNV12 = 106,
    kColorYUV2GrayYV12 = 106,
    kColorYUV2GrayIYUV = 106,
    kColorYUV2GrayI420 = 106,
    kColorYUV420sp2Gray = 106,
    kColorYUV420p2Gray = 106,
    kColorYUV2RGB_UYVY = 107,
    kColorYUV2BGR_UYVY = 108,
    kColorYUV2RGB_Y422 = 107,
    kColorYUV2BGR_Y422 = 108,
    kColorYUV2RGB_UYNV = 107,
    kColorYUV2BGR_UYNV = 108,
    kColorYUV2RGBA_UYVY = 111,
    kColorYUV2BGRA_UYVY = 112,
    kColorYUV2RGBA_Y422 = 111,
    kColorYUV2BGRA_Y422 = 112,
    kColorYUV2RGBA_UYNV = 111,
    kColorYUV2BGRA_UYNV = 112,
    kColorYUV2RGB_YUY2 = 115,
    kColorYUV2BGR_YUY2 = 116,
    kColorYUV2RGB_YVYU = 117,
    kColorYUV2BGR_YVYU = 118,
    kColorYUV2RGB_YUYV = 115,
    kColorYUV2BGR_YUYV = 116,
    kColorYUV2RGB_YUNV = 115,
    kColorYUV2BGR_YUNV = 116,
    kColorYUV2RGBA_YUY2 = 119,
    kColorYUV2BGRA_YUY2 = 120,
    kColorYUV2RGBA_YVYU = 121,
    kColorYUV2BGRA_YVYU = 122,
    kColorYUV2RGBA_YUYV = 119,
    kColorYUV2BGRA_YUYV = 120,
    kColorYUV2RGBA_YUNV = 119,
    kColorYUV2BGRA_YUNV = 120,
    // In UYVY the luma sits at bytes 1 and 3 of each four, in YUY2 and YVYU at 0 and 2, so packed
    // 4:2:2 needs two gray codes.
    kColorYUV2GrayUYVY = 123,
    kColorYUV2GrayYUY2 = 124,
    kColorYUV2GrayY422 = 123,
    kColorYUV2GrayUYNV = 123,
    kColorYUV2GrayYVYU = 124,
    kColorYUV2GrayYUYV = 124,
    kColorYUV2GrayYUNV = 124,
    kColorRGBA2mRGBA = 125,
    kColormRGBA2RGBA = 126,
    kColorRGB2YUV_I420 = 127,
    kColorBGR2YUV_I420 = 128,
    kColorRGB2YUV_IYUV = 127,
    kColorBGR2YUV_IYUV = 128,
    kColorRGBA2YUV_I420 = 129,
    kColorBGRA2YUV_I420 = 130,
    kColorRGBA2YUV_IYUV = 129,
    kColorBGRA2YUV_IYUV = 130,
    kColorRGB2YUV_YV12 = 131,
    kColorBGR2YUV_YV12 = 132,
    kColorRGBA2YUV_YV12 = 133,
    kColorBGRA2YUV_YV12 = 134,
    kColorBayerRG2BGR = 46,
    kColorBayerGR2BGR = 47,
    kColorBayerBG2BGR = 48,
    kColorBayerGB2BGR = 49,
    // Exchanging red and blue in both the pattern and the result is the same operation, so BG to
    // RGB equals RG to BGR (46). For a fixed pattern, the two output orders therefore lie two
    // apart: GB gives 49 for BGR and 47 for RGB.
    kColorBayerBG2RGB = 46,
    kColorBayerGB2RGB = 47,
    kColorBayerRG2RGB = 48,
    kColorBayerGR2RGB = 49,
    // No aliases here: gray has no channel order to exchange, and its red and blue weights differ,
    // so all four patterns need their own code.
    kColorBayerRG2Gray = 86,
    kColorBayerGR2Gray = 87,
    kColorBayerBG2Gray = 88,
    kColorBayerGB2Gray = 89,
    kColorBayerRG2BGR_VNG = 62,
    kColorBayerGR2BGR_VNG = 63,
    kColorBayerBG2BGR_VNG = 64,
    kColorBayerGB2BGR_VNG = 65,
    kColorBayerBG2RGB_VNG = 62,
    kColorBayerGB2RGB_VNG = 63,
    kColorBayerRG2RGB_VNG = 64,
    kColorBayerGR2RGB_VNG = 65,
    kColorBayerRG2BGR_EA = 135,
    kColorBayerGR2BGR_EA = 136,
    kColorBayerBG2BGR_EA = 137,
    kColorBayerGB2BGR_EA = 138,
    kColorBayerBG2RGB_EA = 135,
    kColorBayerGB2RGB_EA = 136,
    kColorBayerRG2RGB_EA = 137,
    kColorBayerGR2RGB_EA = 138,
    kColorBayerRG2BGRA = 139,
    kColorBayerGR2BGRA = 140,
    kColorBayerBG2BGRA = 141,
    kColorBayerGB2BGRA = 142,
    kColorBayerBG2RGBA = 139,
    kColorBayerGB2RGBA = 140,
    kColorBayerRG2RGBA = 141,
    kColorBayerGR2RGBA = 142,
    // One past the last code, 142; a bound, not a conversion.
    kColorColorCvtMax = 143,
};

// Flood-fill flags
enum FloodFillFlags {
    // Bits 16 and 17, which leave the low 16 bits free for other values; both flags together are
    // 196608.
    kFloodfillFixedRange = 65536,
    kFloodfillMaskOnly = 131072,
};

// Template-match methods
enum TemplateMatchModes {
    // Each normalised method is its plain one plus 1. With the squared differences the best match
    // is the minimum, with the others the maximum.
    kTMSqDiff = 0,
    kTMSqDiffNormed = 1,
    kTMCCorr = 2,
    kTMCCorrNormed = 3,
    kTMCCoeff = 4,
    kTMCCoeffNormed = 5,
};

// Connected-component statistics
enum ConnectedComponentsTypes {
    // Column indices into the statistics matrix. The extent is stored as a size, so a component's
    // last column is left + width - 1.
    kCCStatLeft = 0,
    kCCStatTop = 1,
    kCCStatWidth = 2,
    kCCStatHeight = 3,
    kCCStatAera = 4,
    // The number of columns, not a statistic.
    kCCStatMax = 5,
};

// Connected-component labelling algorithms
enum ConnectedComponentsAlgorithmsTypes {
    kCCLDefault = -1,
    kCCLWu = 0,
    kCCLGrana = 1,
    kCCLBolelli = 2,
    kCCLSauf = 3,
    kCCLBbdt = 4,
    kCCLSpaghetti = 5,
};

// Contour retrieval modes
enum RetrievalModes {
    kRetrievalExternal = 0,
    kRetrievalList = 1,
    kRetrievalConnectedComponent = 2,
    kRetrievalTree = 3,
    // Regions that touch but hold different values stay apart: pixels of 1 beside pixels of 2 give
    // two outer contours, not one.
    kRetrievalFloodfill = 4,
};

// Contour approximation methods
enum ContourApproximationModes {
    // Starts at 1, so a zero-initialised variable names no method.
    kChainApproxNone = 1,
    kChainApproxSimple = 2,
    kChainApproxTC89L1 = 3,
    kChainApproxTC89Kcos = 4,
};

// Robust fit methods
enum FitMode {
    kLeastSquare = 0,
    // Past the clipping constant, Huber's weight falls off as clip / |r| while Tukey's is zero.
    // With clip 2 and a scaled residual of 3, Huber gives 2/3 and Tukey ignores the point.
    kHuber = 1,
    kTukey = 2,
};

// Line types
enum LineType {
    kFilled = -1,
    // The values match the neighbour count: a 4-connected line needs an extra pixel between (0, 0)
    // and (1, 1), an 8-connected one steps diagonally.
    kLine4 = 4,
    kLine8 = 8,
    kLineAA = 16,
};

// Marker types
enum MarkerType {
    // Lies below zero, so a loop or table over 0 to 6 misses it.
    kMarkerCircle = -1,
    kMarkerCross = 0,
    kMarkerTiltedCross = 1,
    kMarkerStar = 2,
    kMarkerDiamond = 3,
    kMarkerSquare = 4,
    kMarkerTriangleUp = 5,
    kMarkerTriangleDown = 6,
};

// Fonts
enum HersheyFonts {
    kFontHersheySimplex = 0,
    kFontHersheyPlain = 1,
    kFontHersheyDuplex = 2,
    kFontHersheyComplex = 3,
    kFontHersheyTriplex = 4,
    kFontHersheyComplexSmall = 5,
    kFontHersheyScriptSimplex = 6,
    kFontHersheyScriptComplex = 7,
    // A separate bit above the faces 0 to 7, to be joined with one: kFontHersheyComplex |
    // kFontItalic is 3 | 16 = 19.
    kFontItalic = 16,
};

// Distortion modes
enum DistortionTypes {
    kDistortionGrid = 0,
    kDistortionStretch = 1,
};

}  // namespace zenv
