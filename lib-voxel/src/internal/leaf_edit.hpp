#pragma once
// The steps of a flag edit inside one packed leaf, shared by the edit of one
// volume and the edit of several volumes at once: which cells an edit would
// move, whether a query can reach any of them, and the cells of a query as a
// set of bits.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "internal/leaf_runs.hpp"
#include "lib_voxel/flag_clear.hpp"
#include "lib_voxel/volume_query.hpp"

namespace lib_voxel {

// The cells of a leaf as a set: bit c of word c / 64 for cell c.
using LeafCells = std::array<uint64_t, PackedLeaf::kMaxExpandedCells / 64>;

// Calls `visit(w, chosen)` for each word `w` of a leaf that holds chosen
// cells, `chosen` having one bit per cell of the word. A set word of the
// chosen cells covers 64 / per_word leaf words: only those are read, most of
// a leaf's cells lying outside a move. Inlined, so that a constant
// `per_word_log` gives the loop of that width.
template <class Visit>
[[gnu::always_inline]] inline void for_each_chosen_word(const PackedLeaf& leaf,
                                                        std::span<const uint64_t> cells,
                                                        unsigned per_word_log, Visit&& visit) {
    const size_t per_word = size_t{1} << per_word_log;
    const uint64_t take = per_word >= 64 ? ~0ull : (1ull << per_word) - 1;
    const size_t count = static_cast<size_t>(leaf.cell_count);
    const size_t words = leaf.words.size();
    const size_t words_per_set = size_t{64} >> per_word_log;
    const size_t set_words = std::min(cells.size(), (count + 63) / 64);
    // The set words all of whose leaf words exist and hold only cells below
    // the count (every set word of a full leaf) are walked without the
    // bounds tests the last ones need.
    const size_t whole_sets =
        std::min(set_words, std::min(words, count >> per_word_log) / words_per_set);
    for (size_t i = 0; i < whole_sets; ++i) {
        const uint64_t set = cells[i];
        if (set == 0) {
            continue;
        }
        for (size_t k = 0; k < words_per_set; ++k) {
            const uint64_t chosen = (set >> (k << per_word_log)) & take;
            if (chosen != 0) {
                visit(i * words_per_set + k, chosen);
            }
        }
    }
    for (size_t i = whole_sets; i < set_words; ++i) {
        const uint64_t set = cells[i];
        if (set == 0) {
            continue;
        }
        for (size_t k = 0; k < words_per_set; ++k) {
            const size_t w = i * words_per_set + k;
            const size_t first_cell = w << per_word_log;
            if (w >= words || first_cell >= count) {
                break;
            }
            uint64_t chosen = (set >> (first_cell & 63)) & take;
            if (first_cell + per_word > count) {
                chosen &= (1ull << (count - first_cell)) - 1;
            }
            if (chosen != 0) {
                visit(w, chosen);
            }
        }
    }
}

// The world box of a query's cube, its corner given in the query's frame.
inline VoxelBox world_box(const LocatedQuery& q, const QueryCube& c) {
    const int32_t x = q.origin[0] + c.x;
    const int32_t y = q.origin[1] + c.y;
    const int32_t z = q.origin[2] + c.z;
    return {x, y, z, x + c.edge - 1, y + c.edge - 1, z + c.edge - 1};
}

// The packed leaf an edit of the node works on: a uniform node the edit
// changes is unpacked first; none where the edit leaves the node as it is.
inline PackedLeaf* leaf_to_edit(const LeafSizes& sizes, OctreeNode& node, uint8_t flags,
                                FlagMode mode) {
    if (node.kind() == OctreeNode::Kind::Uniform) {
        if (apply_flag_mode(node.value(), flags, mode) == node.value()) {
            return nullptr;
        }
        node.into_packed_leaf(sizes.leaf_cells);
    }
    if (node.kind() != OctreeNode::Kind::PackedLeaf) {
        return nullptr;
    }
    return &node.leaf();
}

// The rows y0..y1 and layers z0..z1 (leaf-local) of the leaf whose cube is
// the world box `w` that lie inside `box`; none when the box misses the leaf.
struct LeafSpan {
    int32_t y0;
    int32_t y1;
    int32_t z0;
    int32_t z1;
};
inline std::optional<LeafSpan> leaf_span(const VoxelBox& w, const VoxelBox& box) {
    const LeafSpan span{
        std::max(box.min_y, w.min_y) - w.min_y, std::min(box.max_y, w.max_y) - w.min_y,
        std::max(box.min_z, w.min_z) - w.min_z, std::min(box.max_z, w.max_z) - w.min_z};
    if (span.y0 > span.y1 || span.z0 > span.z1 || box.min_x > w.max_x || box.max_x < w.min_x) {
        return std::nullopt;
    }
    return span;
}

// Octant k of a cube, in the octree's octant order.
inline QueryCube octant(const QueryCube& c, int k) {
    const int32_t h = c.edge / 2;
    return {c.x + (k & 1) * h, c.y + ((k >> 1) & 1) * h, c.z + ((k >> 2) & 1) * h, h};
}

// Whether no voxel of the node can change under the mask: a uniform node or
// eight values the mask leaves alike, or a leaf none of whose states it
// changes.
bool edit_changes_nothing(const OctreeNode& node, uint8_t flags, FlagMode mode);

// The palette slots in use whose value the edit changes.
CellValues changing_slots(const PackedLeaf& leaf, uint8_t flags, FlagMode mode);

// Whether every palette slot in use is among `values`.
bool moves_every_slot(const PackedLeaf& leaf, const CellValues& values);

// The stored values of the cells an edit through `table` changes: in byte
// mode the states the flags change, otherwise the slots in use that move.
CellValues edited_values(const PackedLeaf& leaf, const PaletteRemap& table, uint8_t flags,
                         FlagMode mode);

// Whether the box round the rows and columns (leaf-local) holds no voxel of
// the query; true when no row is set.
bool rows_miss_query(const LeafRows& rows, uint32_t columns, const LeafSizes& sizes,
                     const QueryCube& cube, const LocatedQuery& q);

// The box of voxels a query can hold: its volume's bounds within the clip
// box.
VoxelBox query_reach(const VolumeQuery& query);

// The cells of the leaf whose cube is the world box `w`, inside the box
// `reach`, whose stored value (its palette slot, or the state itself in byte
// mode) is in `values`.
LeafCells leaf_cells_holding(const PackedLeaf& leaf, const LeafSizes& sizes, const VoxelBox& w,
                             const VoxelBox& reach, const CellValues& values);

// The rows of a leaf (bit ly + (lz << leaf_shift)) that hold a cell of the
// set, and in `columns` bit lx for every column of one.
LeafRows rows_of_cells(const LeafCells& cells, const LeafSizes& sizes, uint32_t& columns);

// The cells of the leaf whose cube is the world box `w`, inside the box
// `reach`, whose state the edit of `flags` changes. Read before any slot is
// reserved: reserving widens the cells, which compacting narrows again,
// while the cell numbers stay.
LeafCells leaf_cells_moving(const PackedLeaf& leaf, const LeafSizes& sizes, const VoxelBox& w,
                            const VoxelBox& reach, uint8_t flags, FlagMode mode);

// For each palette slot of `slots` (bit v for slot v), how many cells of
// the set hold it, where every cell of the set holds one of them; 0 for the
// other slots.
using SlotCounts = std::array<uint16_t, 16>;
SlotCounts slot_cell_counts(const PackedLeaf& leaf, const LeafCells& cells, uint32_t slots);

// Edits the cells of `cells` that are among `moving` (the cells whose state
// the edit changes; `cells` is cut to them), each word once: in a palette
// leaf only the slots those cells hold get an entry for their changed value.
// With `changed`, the changed cells are counted under the state each had.
void edit_moving_cells(PackedLeaf& leaf, const LeafCells& moving, LeafCells& cells, uint8_t flags,
                       bool set, StateCensus* changed);

// Adds to `cells` the cells of the leaf cube inside the query among those
// of `want`: the rows holding none are left without asking the query, and
// each other row is asked over the span of its wanted cells. A cell that is
// not wanted may be added or not.
void add_wanted_leaf_cells(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                           const LeafCells& want, LeafCells& cells);
// Whether a cell of `want` lies inside the query, asked as
// add_wanted_leaf_cells asks it and stopping at the first.
bool any_wanted_leaf_cell(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                          const LeafCells& want);

}  // namespace lib_voxel
