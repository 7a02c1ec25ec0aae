#pragma once

// Annotation records of images.

#include <map>
#include <string>

#include "zenv/core/exports.h"
#include "zenv/inspection/point_feat.h"

namespace zenv {
namespace extend {

// A key point: a point feature with a name and free-form information. Copies
// are deep; a move takes the name and the information and leaves the source
// with empty ones.
class ZENV_EXPORTS KeyPoint {
public:
    KeyPoint();
    KeyPoint(const KeyPoint &other);
    KeyPoint(KeyPoint &&other) noexcept;
    KeyPoint &operator=(const KeyPoint &other);
    KeyPoint &operator=(KeyPoint &&other) noexcept;
    ~KeyPoint();

    PointFeat point_feat;
    std::string name;
    std::map<std::string, std::string> ext_info;
};

}  // namespace extend
}  // namespace zenv
