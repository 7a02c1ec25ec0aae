/*
 * Copies and moves key points: point_feat is copied either way, while a move takes over the name
 * and the ext_info map.
 */
#include "zenv/io/annotation.h"

#include <utility>

namespace zenv {
namespace extend {

KeyPoint::KeyPoint() = default;

KeyPoint::KeyPoint(const KeyPoint &other) : point_feat(other.point_feat), name(other.name), ext_info(other.ext_info) {}

KeyPoint::KeyPoint(KeyPoint &&other) noexcept
    : point_feat(other.point_feat), name(std::move(other.name)), ext_info(std::move(other.ext_info)) {
    // The standard leaves a moved-from string valid but unspecified, so clearing gives the source
    // a definite empty state.
    other.name.clear();
    other.ext_info.clear();
}

KeyPoint &KeyPoint::operator=(const KeyPoint &other) {
    point_feat = other.point_feat;
    // Without this test, self-assignment would clear ext_info before copying from it.
    if (this != &other) {
        name = other.name;
        ext_info.clear();
        ext_info.insert(other.ext_info.begin(), other.ext_info.end());
    }
    return *this;
}

KeyPoint &KeyPoint::operator=(KeyPoint &&other) noexcept {
    point_feat = other.point_feat;
    if (this != &other) {
        name = std::move(other.name);
        ext_info = std::move(other.ext_info);
    }
    return *this;
}

KeyPoint::~KeyPoint() = default;

}  // namespace extend
}  // namespace zenv
