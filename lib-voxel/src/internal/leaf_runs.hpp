#pragma once
// The node edits shared by the passes that change voxels in place (setting or
// clearing flags, flagging met material): the runs of cells of one octree
// leaf that lie inside a query, and the rewriting of values and palettes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "lib_voxel/volume_query.hpp"

namespace lib_voxel {

// Rows of a leaf's cells, bit ly + (lz << leaf_shift) for the row at height
// lz and depth ly (a leaf of at most 16 voxels on a side has at most 256).
using LeafRows = std::array<uint64_t, 4>;

// Values of a cell as a set of 256 bits, bit v of word v / 64 for value v.
using CellValues = std::array<uint64_t, 4>;

constexpr bool holds_value(const CellValues& values, unsigned v) {
    return (values[(v >> 6) & 3u] >> (v & 63u) & 1u) != 0;
}

// Calls run(from, to) for every run [from, to) of cells of the leaf cube that
// lies inside the query: the cube's octants are settled by one
// classification where they can, then layer by layer and row by row. With
// `rows`, only those rows are walked: octants and layers without one are
// left without asking the query.
void for_each_leaf_run(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                       const std::function<void(size_t, size_t)>& run,
                       const LeafRows* rows = nullptr);

// An eight-values node with every octant value mapped through `f`; uniform
// when the eight come out equal.
void map_eight_values(OctreeNode& node, const std::function<uint8_t(uint8_t)>& f);

// After palette entries were rewritten in place: moves the cells of every
// entry in use that now equals an earlier entry in use to that entry.
void merge_equal_palette_entries(PackedLeaf& leaf);

}  // namespace lib_voxel
