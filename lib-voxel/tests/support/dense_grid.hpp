#pragma once
// A box of voxels as a plain byte array, the oracle the grid tests compare
// against.

#include <cstdint>
#include <vector>

#include "lib_voxel/voxel_box.hpp"

namespace lib_voxel::testing {

struct Dense {
    VoxelBox b;
    int64_t nx, ny, nz;
    std::vector<uint8_t> v;

    explicit Dense(const VoxelBox& box)
        : b(box),
          nx(box.max_x - box.min_x + 1),
          ny(box.max_y - box.min_y + 1),
          nz(box.max_z - box.min_z + 1),
          v(static_cast<size_t>(nx * ny * nz), 0) {}
    bool in(int64_t x, int64_t y, int64_t z) const {
        return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y && z >= b.min_z &&
               z <= b.max_z;
    }
    uint8_t& at(int64_t x, int64_t y, int64_t z) {
        return v[static_cast<size_t>((x - b.min_x) + nx * ((y - b.min_y) + ny * (z - b.min_z)))];
    }
    uint8_t get(int64_t x, int64_t y, int64_t z) { return in(x, y, z) ? at(x, y, z) : 0; }
    // f(x, y, z) for every voxel of the box, x fastest.
    template <typename F>
    void each(F&& f) {
        for (int32_t z = b.min_z; z <= b.max_z; ++z)
            for (int32_t y = b.min_y; y <= b.max_y; ++y)
                for (int32_t x = b.min_x; x <= b.max_x; ++x)
                    f(x, y, z);
    }
};

}  // namespace lib_voxel::testing
