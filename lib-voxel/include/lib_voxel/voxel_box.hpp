#pragma once
// Voxel indices, inclusive index boxes and the packed 21-bit keys shared by
// chunk maps and voxel sets.

#include <cstdint>

namespace lib_voxel {

// An inclusive box of voxel indices.
struct VoxelBox {
    int32_t min_x = 0;
    int32_t min_y = 0;
    int32_t min_z = 0;
    int32_t max_x = 0;
    int32_t max_y = 0;
    int32_t max_z = 0;

    friend bool operator==(const VoxelBox&, const VoxelBox&) = default;
};

// Three coordinates of 21 bits each: x | y << 21 | z << 42. Chunk keys pack
// chunk coordinates this way, voxel sets pack voxel indices.
constexpr uint64_t pack_key(int64_t x, int64_t y, int64_t z) noexcept {
    constexpr uint64_t mask = 0x1FFFFF;
    return (static_cast<uint64_t>(x) & mask) | (static_cast<uint64_t>(y) & mask) << 21 |
           (static_cast<uint64_t>(z) & mask) << 42;
}

// The voxel holding the millimetre coordinate `v`: floor(v × voxels_per_mm +
// 1e-6), clamped to the 32-bit range, NaN giving 0. The small bias keeps a
// coordinate that lands a rounding error below a voxel edge in the upper voxel.
int32_t voxel_index(double v, double voxels_per_mm) noexcept;

}  // namespace lib_voxel
