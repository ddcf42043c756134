// Neighbourhood tests over sets of packed voxel keys, used when the stock
// passes count cut, overcut and waste voxels.

#include <limits>

#include "lib_voxel/tool_sweep.hpp"

namespace lib_voxel {

bool has_neighbour_in_key_set(const std::unordered_set<uint64_t>& set, int32_t x, int32_t y,
                              int32_t z) {
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    if (x == lo || x == hi || y == lo || y == hi) {
        return false;
    }
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (set.contains(pack_key(x + dx, y + dy, z))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace lib_voxel
