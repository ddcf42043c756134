/*
 * Joins several volumes into one that holds a voxel when at least one member does. create merges
 * the members' bounds into a single box, and classify uses it to turn away distant boxes before
 * asking the members.
 */
#include <algorithm>
#include <limits>

#include "lib_voxel/union_volume.hpp"

namespace lib_voxel {

std::expected<std::unique_ptr<Volume>, VoxelError> UnionVolume::create(
    std::vector<std::unique_ptr<Volume>> volumes) {
    if (volumes.empty()) {
        return std::unexpected(VoxelError::no_volumes());
    }
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    // Starts inverted so that the first member's bounds replace all six sides. The empty list was
    // turned away above, so at least one member is merged.
    VoxelBox b{hi, hi, hi, lo, lo, lo};
    for (const auto& v : volumes) {
        const VoxelBox m = v->bounds();
        b.min_x = std::min(b.min_x, m.min_x);
        b.min_y = std::min(b.min_y, m.min_y);
        b.min_z = std::min(b.min_z, m.min_z);
        b.max_x = std::max(b.max_x, m.max_x);
        b.max_y = std::max(b.max_y, m.max_y);
        b.max_z = std::max(b.max_z, m.max_z);
    }
    return std::unique_ptr<Volume>(new UnionVolume(std::move(volumes), b));
}

bool UnionVolume::contains(int32_t x, int32_t y, int32_t z) const {
    return std::any_of(members_.begin(), members_.end(),
                       [&](const auto& v) { return v->contains(x, y, z); });
}

int UnionVolume::classify(const VoxelBox& box) const {
    if (box.max_x < bounds_.min_x || box.min_x > bounds_.max_x || box.max_y < bounds_.min_y ||
        box.min_y > bounds_.max_y || box.max_z < bounds_.min_z || box.min_z > bounds_.max_z) {
        return kOutside;
    }
    bool partial = false;
    for (const auto& v : members_) {
        const int c = v->classify(box);
        if (c == kInside) {
            return kInside;
        }
        // kInside needs a single member that covers the box. Two members covering half each give
        // kPartial, even if together they fill it.
        partial = partial || c == kPartial;
    }
    return partial ? kPartial : kOutside;
}

}  // namespace lib_voxel
