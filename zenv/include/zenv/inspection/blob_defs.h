#pragma once

// Constants of the vision library: blob extraction.

namespace zenv {

// Blob extraction modes
enum BlobExtractMode {
    kSingleWholeImageBlob = -1,
    kForegroundOnly = 0,
    kAllBlobs = 1,
    kBlobAndHole = 2,
};

}  // namespace zenv
