#pragma once

// Constants of the vision library: how blobs are formed from the foreground
// (BlobExc::connection, ExtractBlobsExc::set_connectivity_type).

namespace zenv {

enum BlobConnectivityType {
    // The whole foreground as one blob.
    kSingleWholeImageBlob = -1,
    // Each 8-connected part of the foreground.
    kForegroundOnly = 0,
    // The parts and every 4-connected part of the background.
    kAllBlobs = 1,
    // The parts and their holes.
    kBlobAndHole = 2,
};

}  // namespace zenv
