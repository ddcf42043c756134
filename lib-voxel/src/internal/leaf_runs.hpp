#pragma once
// The node edits shared by the passes that change voxels in place (setting or
// clearing flags, flagging met material): the runs of cells of one octree
// leaf that lie inside a query, and the rewriting of values and palettes.

#include <cstddef>
#include <functional>

#include "lib_voxel/volume_query.hpp"

namespace lib_voxel {

// Calls run(from, to) for every run [from, to) of cells of the leaf cube that
// lies inside the query: the cube's octants are settled by one
// classification where they can, then layer by layer and row by row.
void for_each_leaf_run(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                       const std::function<void(size_t, size_t)>& run);

// An eight-values node with every octant value mapped through `f`; uniform
// when the eight come out equal.
void map_eight_values(OctreeNode& node, const std::function<uint8_t(uint8_t)>& f);

// After palette entries were rewritten in place: moves the cells of every
// entry in use that now equals an earlier entry in use to that entry.
void merge_equal_palette_entries(PackedLeaf& leaf);

}  // namespace lib_voxel
