/*
 * Turns a dense byte array into an octree from the top down: tree() tests a cube with uniform(),
 * then either ends it as a node or halves it and recurses into the octants. Every choice reads the
 * array through at(), so the voxels must be written before tree() runs; later writes do not reach
 * a tree already built.
 */
#pragma once
// A cube of voxels as a plain byte array, and the octree that holds the same
// voxels using every node kind: uniform, eight values, internal and packed
// leaves (written through the leaf's own palette operations).

#include <array>
#include <cstdint>
#include <vector>

#include "lib_voxel/octree.hpp"

namespace lib_voxel::testing {

struct DenseCube {
    int32_t edge = 32;
    // Sized from edge when the cube is constructed, so edge must be declared first; changing edge
    // afterwards does not resize it.
    std::vector<uint8_t> v = std::vector<uint8_t>(static_cast<size_t>(edge * edge * edge), 0);

    uint8_t& at(int32_t x, int32_t y, int32_t z) {
        return v[static_cast<size_t>((z * edge + y) * edge + x)];
    }

    bool uniform(int32_t x0, int32_t y0, int32_t z0, int32_t e) {
        const uint8_t first = at(x0, y0, z0);
        for (int32_t z = z0; z < z0 + e; ++z) {
            for (int32_t y = y0; y < y0 + e; ++y) {
                for (int32_t x = x0; x < x0 + e; ++x) {
                    if (at(x, y, z) != first) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    // The subtree of the cube at (x0, y0, z0) of edge e, leaves of edge
    // 2^leaf_shift.
    OctreeNode tree(int32_t leaf_shift, int32_t x0 = 0, int32_t y0 = 0, int32_t z0 = 0,
                    int32_t e = -1) {
        // A negative e stands for the whole cube, as a default argument cannot name the member
        // edge.
        if (e < 0) {
            e = edge;
        }
        // Tested before the leaf size, so a packed leaf is only built for a cube with at least two
        // values.
        if (uniform(x0, y0, z0, e)) {
            return OctreeNode::uniform(at(x0, y0, z0));
        }
        const int32_t leaf_edge = 1 << leaf_shift;
        // Halving must land exactly on this size, so edge has to be leaf_edge times a power of
        // two.
        if (e == leaf_edge) {
            OctreeNode n = OctreeNode::uniform(at(x0, y0, z0));
            n.into_packed_leaf(uint64_t{1} << (3 * leaf_shift));
            for (int32_t z = 0; z < e; ++z) {
                for (int32_t y = 0; y < e; ++y) {
                    for (int32_t x = 0; x < e; ++x) {
                        const size_t cell =
                            static_cast<size_t>(x + (y << leaf_shift) + (z << (2 * leaf_shift)));
                        // Reserved anew for each cell, because a reservation that widens the leaf
                        // to byte mode changes what a slot means.
                        const uint8_t slot = n.leaf().reserve_palette(at(x0 + x, y0 + y, z0 + z));
                        n.leaf().set_range(cell, cell + 1, slot);
                    }
                }
            }
            return n;
        }
        const int32_t h = e / 2;
        bool octants_uniform = true;
        std::array<uint8_t, 8> values{};
        for (int i = 0; i < 8; ++i) {
            const int32_t ox = x0 + (i & 1) * h;
            const int32_t oy = y0 + ((i >> 1) & 1) * h;
            const int32_t oz = z0 + ((i >> 2) & 1) * h;
            octants_uniform = octants_uniform && uniform(ox, oy, oz, h);
            // The octant's first voxel speaks for all of it only when octants_uniform holds. Bits
            // 0, 1 and 2 of i pick the upper half in x, y and z, so i = 5 is upper x, lower y,
            // upper z.
            values[static_cast<size_t>(i)] = at(ox, oy, oz);
        }
        if (octants_uniform) {
            return OctreeNode::eight_values(values);
        }
        OctreeNode n = OctreeNode::internal();
        for (int i = 0; i < 8; ++i) {
            n.children()[static_cast<size_t>(i)] = tree(
                leaf_shift, x0 + (i & 1) * h, y0 + ((i >> 1) & 1) * h, z0 + ((i >> 2) & 1) * h, h);
        }
        return n;
    }
};

}  // namespace lib_voxel::testing
