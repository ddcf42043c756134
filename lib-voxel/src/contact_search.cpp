/*
 * Tells whether a volume meets voxels of wanted states, and sets the collision bit on the voxels
 * it meets. The search goes from the chunks the query's box overlaps down the octree and stops at
 * the first hit; cheap looks at a node's contents come before geometry, and row searches come
 * last. Marking runs that search first and edits only after a hit, through a MetMarker whose walk
 * descends with mark_met_in_node. In a partly covered packed leaf the palette remap is built
 * before the first run of cells is rewritten, and the leaf is compacted after the last.
 */
#include "lib_voxel/contact_search.hpp"

#include <algorithm>
#include <cassert>
#include <shared_mutex>

#include "internal/leaf_edit.hpp"
#include "internal/leaf_runs.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/sweep_volume.hpp"

namespace lib_voxel {
namespace {

// A uniform cube of a wanted state, classified `c` (not outside).
bool uniform_meets(const LocatedQuery& q, const QueryCube& cube, int c) {
    // Every voxel of the cube has a wanted state, so only geometry is left to decide: an inside
    // cube is a hit at once, and a partial one needs a single voxel within the query.
    return c == kInside || find_hit_in_cube(q, cube);
}

// Whether some cell of the leaf holds a wanted state: any cell of a byte
// leaf, any palette entry in use of a palette leaf.
bool leaf_holds(const PackedLeaf& leaf, const StateSet& states) {
    if (leaf.byte_mode()) {
        for (size_t i = 0; i < leaf.cell_count; ++i) {
            if (states.has(leaf.cell(i))) {
                return true;
            }
        }
        return false;
    }
    // A palette entry whose count is 0 is held by no cell, so counting it would report a state the
    // leaf does not hold.
    for (size_t k = 0; k < std::min<size_t>(leaf.palette_len, 16); ++k) {
        if (leaf.counts[k] != 0 && states.has(leaf.palette[k])) {
            return true;
        }
    }
    return false;
}

// The stored values (palette slots in use, or states in byte mode) of the
// cells holding a wanted state.
CellValues stored_values_in(const PackedLeaf& leaf, const StateSet& states) {
    // A bit set in 64-bit words: stored value 70 lands in word 1 (70 >> 6), bit 6 (70 & 63).
    CellValues values{};
    const auto add = [&](unsigned v) { values[v >> 6] |= uint64_t{1} << (v & 63u); };
    if (leaf.byte_mode()) {
        // In byte mode a cell stores its state itself, so the set is built from the 256 possible
        // states without reading the leaf. States that no cell holds may be in it and simply find
        // nothing.
        for (unsigned v = 0; v < 256; ++v) {
            if (states.has(static_cast<uint8_t>(v))) {
                add(v);
            }
        }
        return values;
    }
    // In palette mode a cell stores a slot number, so the set holds slots, not states; two slots
    // with wanted states give two bits.
    for (unsigned v = 0; v < std::min<unsigned>(leaf.palette_len, 16); ++v) {
        if (leaf.counts[v] != 0 && states.has(leaf.palette[v])) {
            add(v);
        }
    }
    return values;
}

// A leaf holding a wanted state (leaf_holds), classified `c` (not outside).
bool leaf_meets(const LeafSizes& sizes, const PackedLeaf& leaf, const StateSet& states,
                const LocatedQuery& q, const QueryCube& cube, int c) {
    // The caller has already established that some cell holds a wanted state, and here every cell
    // is in the query. Without that precondition this answer would be wrong.
    if (c == kInside) {
        return true;
    }
    // The wanted cells within the query's bounds, found from the leaf's
    // words; the query is asked only the rows that hold one, over the span
    // of their columns, as an edit asks it the cells it would move.
    const CellValues values = stored_values_in(leaf, states);
    const VoxelBox w = world_box(q, cube);
    const LeafCells want = leaf_cells_holding(leaf, sizes, w, query_reach(*q.query), values);
    uint32_t columns = 0;
    const LeafRows rows = rows_of_cells(want, sizes, columns);
    // A cheaper rejection over whole rows first; only when it cannot rule the query out are the
    // wanted cells themselves tried.
    if (rows_miss_query(rows, columns, sizes, cube, q)) {
        return false;
    }
    return any_wanted_leaf_cell(sizes, cube, q, want);
}

uint8_t flagged(uint8_t state, uint8_t mask) {
    // With mask 1, state 1 becomes 5, while 2 stays 2 and 5 stays 5. Applying it twice gives the
    // same state as once, so a cube may be marked again without harm.
    return (state & mask) != 0 ? static_cast<uint8_t>(state | kCollisionBit) : state;
}

// The whole leaf is inside: every entry (or byte cell) with a mask bit gains
// the collision bit, and palette entries that became equal to an earlier
// entry in use are merged into it.
void mark_leaf_inside(OctreeNode& node, uint8_t mask) {
    PackedLeaf& leaf = node.leaf();
    if (leaf.byte_mode()) {
        // The remap plays no part for a byte leaf: met_palette_remap returns the identity and
        // mark_met_in_cells goes by each cell's state.
        mark_met_in_cells(leaf, 0, leaf.cell_count, met_palette_remap(leaf, mask), mask);
        node.compact();
        return;
    }
    const size_t len = std::min<size_t>(leaf.palette_len, 16);
    // Changing an entry changes all cells that refer to it, so the packed cells need no rewrite
    // here. With mask 1 the palette {1, 5} becomes {5, 5}, which is why equal entries are merged
    // next.
    for (size_t k = 0; k < len; ++k) {
        leaf.palette[k] = flagged(leaf.palette[k], mask);
    }
    merge_equal_palette_entries(leaf);
    node.compact();
}

// Marks only the cells of a leaf that lie in the query. A uniform leaf is unpacked first, since
// its cells may end up with different states; node kinds other than uniform and packed are left
// alone.
void mark_leaf_partial(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                       const LocatedQuery& q, uint8_t mask) {
    if (node.kind() == OctreeNode::Kind::Uniform) {
        // Tested before unpacking: a value that already has the collision bit, or has no bit of
        // the mask, cannot change.
        if ((node.value() & kCollisionBit) != 0 || (node.value() & mask) == 0) {
            return;
        }
        node.into_packed_leaf(sizes.leaf_cells);
    }
    if (node.kind() != OctreeNode::Kind::PackedLeaf) {
        return;
    }
    PackedLeaf& leaf = node.leaf();
    // Built once, before any run: it may add palette slots or turn the leaf to byte mode, and it
    // reads the entry counts as they stand before cells move between slots.
    const PaletteRemap remap = met_palette_remap(leaf, mask);
    for_each_leaf_run(sizes, cube, q, [&](size_t from, size_t to) {
        mark_met_in_cells(leaf, from, to, remap, mask);
    });
    // Left until after the last run, because the remap refers to palette slots that compacting
    // could move.
    node.compact();
}

// The marking pass of met material: only states with a bit of the mask gain
// the collision bit.
class MetMarker final : public ChunkMarker {
  public:
    MetMarker(const VolumeQuery& query, uint8_t mask) : query_(query), mask_(mask) {}

    int classify_chunk(const ChunkPosition& at, int32_t edge) const override {
        return classify_cube_dyn({&query_, at.origin}, {0, 0, 0, edge});
    }
    void walk(const LeafSizes& sizes, OctreeNode& root, const ChunkPosition& at, int32_t edge,
              lib_base::HeldExclusive<std::shared_mutex> chunk_lock) const override {
        mark_met_in_node(sizes, root, {0, 0, 0, edge}, {&query_, at.origin}, mask_, chunk_lock);
    }
    // The flags and mode passed in are ignored: the new state depends on mask_ alone, by the same
    // rule the walk applies to the voxels.
    uint8_t changed(uint8_t state, uint8_t, FlagMode) const override {
        return flagged(state, mask_);
    }

  private:
    // Held by reference, so the query, and the volume it points to, must outlive the marker.
    const VolumeQuery& query_;
    uint8_t mask_;
};

// Shared by the test and the marking of an axis line, so both see the same sweep for the same
// arguments.
ToolSweep line_sweep(const VoxelGrid& grid, const SweepAxisLine& axis, const SweepProfile& band) {
    return ToolSweep::line(grid.voxels_per_mm(), axis.start_x, axis.start_y, axis.end_x, axis.end_y,
                           axis.z_start, axis.z_end, band);
}

}  // namespace

// Contents are checked first, then the cube is classified, and only then are octants or children
// visited. A node of kind none gives false here; chunk_meets_material answers for such a root from
// the chunk's fill. The lock argument is only handed down as proof that the chunk is locked.
bool node_meets_material(const LeafSizes& sizes, const OctreeNode& node, const QueryCube& cube,
                         const LocatedQuery& q, const StateSet& states,
                         lib_base::Held<std::shared_mutex> chunk_lock) {
    // A node holding no wanted state is told so before the query is asked:
    // above the stock and inside what earlier moves cleared most are such.
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            if (!states.has(node.value())) {
                return false;
            }
            break;
        case OctreeNode::Kind::PackedLeaf:
            if (!leaf_holds(node.leaf(), states)) {
                return false;
            }
            break;
        case OctreeNode::Kind::EightValues: {
            const auto values = node.values();
            if (std::none_of(values.begin(), values.end(),
                             [&](uint8_t v) { return states.has(v); })) {
                return false;
            }
            break;
        }
        // Internal nodes are not searched for states at this point; their children make the same
        // check when they are reached.
        default:
            break;
    }
    const int c = classify_cube_dyn(q, cube);
    if (c == kOutside) {
        return false;
    }
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            return uniform_meets(q, cube, c);
        case OctreeNode::Kind::PackedLeaf:
            return leaf_meets(sizes, node.leaf(), states, q, cube, c);
        case OctreeNode::Kind::EightValues: {
            const auto values = node.values();
            for (int k = 0; k < 8; ++k) {
                if (!states.has(values[static_cast<size_t>(k)])) {
                    continue;
                }
                // Each octant is a uniform cube of its own value, so it is classified alone: a
                // partial parent may well have octants wholly inside or outside.
                const QueryCube o = octant(cube, k);
                const int oc = classify_cube_dyn(q, o);
                if (oc == kInside || (oc == kPartial && find_hit_in_cube(q, o))) {
                    return true;
                }
            }
            return false;
        }
        case OctreeNode::Kind::Internal:
            for (int k = 0; k < 8; ++k) {
                if (node_meets_material(sizes, node.children()[static_cast<size_t>(k)],
                                        octant(cube, k), q, states, chunk_lock)) {
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

// Holds the chunk's read lock for the whole search. A root of kind none means the chunk is one
// uniform cube of its fill, settled without a tree walk.
bool chunk_meets_material(const VoxelChunk& chunk, const LocatedQuery& q, const StateSet& states) {
    std::shared_lock<std::shared_mutex> lock(chunk.lock);
    const QueryCube cube{0, 0, 0, chunk.size};
    if (chunk.root.kind() != OctreeNode::Kind::None) {
        return node_meets_material(LeafSizes::of(chunk), chunk.root, cube, q, states, lock);
    }
    if (!states.has(chunk.fill)) {
        return false;
    }
    const int c = classify_cube_dyn(q, cube);
    return c != kOutside && uniform_meets(q, cube, c);
}

// Stops at the first chunk with a hit. The shared reference keeps a chunk alive while it is
// searched, even if it leaves the map meanwhile.
bool volume_meets_material(const VoxelGrid& grid, const VolumeQuery& query,
                           const StateSet& states) {
    for (const ChunkPosition& at : voxel_blocks_in_box(grid, query)) {
        const LocatedQuery q{&query, at.origin};
        const std::shared_ptr<VoxelChunk> chunk = grid.find_chunk(at.key);
        if (chunk) {
            if (chunk_meets_material(*chunk, q, states)) {
                return true;
            }
            continue;
        }
        // A chunk the grid does not hold reads as a full cube of background, so it can be a hit
        // only when the background is itself a wanted state.
        if (!states.has(grid.background())) {
            continue;
        }
        const QueryCube cube{0, 0, 0, grid.chunk_size()};
        const int c = classify_cube_dyn(q, cube);
        if (c != kOutside && uniform_meets(q, cube, c)) {
            return true;
        }
    }
    return false;
}

// The search runs first, so a volume that meets nothing returns false before any edit begins. The
// result says whether material was met, not whether a voxel changed: it is also true when all the
// met voxels already had the collision bit.
bool mark_met_in_volume(VoxelGrid& grid, const VolumeQuery& query, uint8_t mask) {
    if (!volume_meets_material(grid, query, StateSet::any_bit(mask))) {
        return false;
    }
    mark_chunks(grid, voxel_blocks_in_box(grid, query), kCollisionBit, FlagMode::Set,
                MetMarker(query, mask));
    return true;
}

bool sweep_meets_material(const VoxelGrid& grid, uint8_t mask, const SweepAxisLine& axis,
                          const SweepProfile& band) {
    const ToolSweep sweep = line_sweep(grid, axis, band);
    // The query keeps a pointer to the volume, so the volume is a named local that lives until the
    // search returns.
    const LineSweepVolume volume(sweep.as_line());
    return volume_meets_material(grid, VolumeQuery::in_grid(volume, grid), StateSet::any_bit(mask));
}

// Does the search of sweep_meets_material and, on a hit, marks the met voxels; returns whether
// there was one.
bool mark_met_material(VoxelGrid& grid, uint8_t mask, const SweepAxisLine& axis,
                       const SweepProfile& band) {
    const ToolSweep sweep = line_sweep(grid, axis, band);
    const LineSweepVolume volume(sweep.as_line());
    return mark_met_in_volume(grid, VolumeQuery::in_grid(volume, grid), mask);
}

// Marks the part of a node's cube inside the query, under the chunk's write lock. Cubes that end
// up uniform or as eight values in place are settled here; the others are split and their children
// marked, down to the leaf edge.
void mark_met_in_node(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                      const LocatedQuery& q, uint8_t mask,
                      lib_base::HeldExclusive<std::shared_mutex> chunk_lock) {
    const int c = classify_cube_dyn(q, cube);
    if (c == kOutside) {
        return;
    }
    // Checked before the subdivision below, so the walk never splits a cube of leaf edge; partial
    // leaves are handled cell by cell instead.
    if (cube.edge == sizes.leaf_edge) {
        if (c == kPartial) {
            mark_leaf_partial(sizes, node, cube, q, mask);
        } else if (node.kind() == OctreeNode::Kind::Uniform) {
            node.set_uniform(flagged(node.value(), mask));
        } else if (node.kind() == OctreeNode::Kind::PackedLeaf) {
            mark_leaf_inside(node, mask);
        }
        return;
    }
    // Without this, a partly covered cube that cannot change, such as one of empty voxels, would
    // be split down to its leaves and collapsed again.
    if (node.kind() == OctreeNode::Kind::Uniform && flagged(node.value(), mask) == node.value()) {
        return;  // nothing of this cube changes
    }
    if (c == kInside && node.kind() == OctreeNode::Kind::Uniform) {
        node.set_uniform(flagged(node.value(), mask));
        return;
    }
    if (c == kInside && node.kind() == OctreeNode::Kind::EightValues) {
        map_eight_values(node, [&](uint8_t b) { return flagged(b, mask); });
        return;
    }
    // Reached by a cube that is partly covered, or whose children have to be visited one by one.
    node.subdivide();
    if (node.kind() == OctreeNode::Kind::Internal) {
        for (int k = 0; k < 8; ++k) {
            mark_met_in_node(sizes, node.children()[static_cast<size_t>(k)], octant(cube, k), q,
                             mask, chunk_lock);
        }
    }
    // Runs after the children have been marked and collapsed in their own calls, so uniform
    // results can merge upwards level by level.
    node.collapse();
}

// Maps each palette slot to the slot of its flagged state. With mask 1 and the palette {0, 1, 5},
// all in use, the table starts 0, 2, 2: cells of state 1 move to the slot of 5. Despite returning
// a table, it may change the leaf by reserving slots.
PaletteRemap met_palette_remap(PackedLeaf& leaf, uint8_t mask) {
    PaletteRemap table{};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = static_cast<uint8_t>(k);
    }
    if (leaf.byte_mode()) {
        return table;
    }
    std::array<bool, 16> used{};
    std::array<uint8_t, 16> target{};
    std::array<uint8_t, 16> wanted{};
    size_t n = 0;
    for (size_t k = 0; k < 16; ++k) {
        // Use and target are recorded before the reservation, which may alter the palette. The
        // table is still indexed by the old slot, so entries in use have to keep their places
        // across it.
        used[k] = leaf.counts[k] != 0;
        if (used[k]) {
            target[k] = flagged(leaf.palette[k], mask);
            wanted[n++] = target[k];
        }
    }
    std::array<uint8_t, 16> slots{};
    leaf.reserve_palette(std::span<const uint8_t>(wanted.data(), n),
                         std::span<uint8_t>(slots.data(), n));
    // The reservation can leave the leaf in byte mode, where slots no longer mean anything; the
    // identity is returned and marking goes by state.
    if (leaf.byte_mode()) {
        return table;
    }
    // Read after the reservation, which may have lengthened the palette.
    const size_t len = std::min<size_t>(leaf.palette_len, 16);
    for (size_t k = 0; k < 16; ++k) {
        if (!used[k]) {
            continue;
        }
        // An entry in use holding the value first, else any entry with it.
        size_t slot = len;
        // Taking an entry in use first keeps cells of one state on one slot when an unused
        // duplicate is present. A newly reserved slot has no cells yet, so it is found only by the
        // second loop.
        for (size_t j = 0; j < len && slot == len; ++j) {
            if (leaf.palette[j] == target[k] && leaf.counts[j] != 0) {
                slot = j;
            }
        }
        for (size_t j = 0; j < len && slot == len; ++j) {
            if (leaf.palette[j] == target[k]) {
                slot = j;
            }
        }
        assert(slot < len && "a reserved value has a palette slot");
        table[k] = static_cast<uint8_t>(slot);
    }
    return table;
}

// Marks cells [first, end) of a leaf; an end beyond the leaf is cut back and an empty range does
// nothing. For a palette leaf, the remap must be the one met_palette_remap gave for this leaf
// before its first run.
void mark_met_in_cells(PackedLeaf& leaf, size_t first, size_t end, const PaletteRemap& remap,
                       uint8_t mask) {
    end = std::min(end, static_cast<size_t>(leaf.cell_count));
    if (first >= end) {
        return;
    }
    if (!leaf.byte_mode()) {
        block_clear_flags_range(leaf, first, end, false, remap, 0);
        return;
    }
    for (size_t i = first; i < end; ++i) {
        const uint8_t v = leaf.cell(i);
        if ((v & mask) == 0 || (v & kCollisionBit) != 0) {
            continue;
        }
        // Eight one-byte cells share a word: cell 11 is in word 1, shifted by 24 bits. The OR
        // touches only that cell's collision bit and leaves its other bits and its neighbours as
        // they were.
        uint64_t& word = leaf.words[i >> 3];
        word |= uint64_t{kCollisionBit} << (8 * (i & 7));
    }
}

}  // namespace lib_voxel
