#include "lib_voxel/volume_query.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "internal/cell_bits.hpp"
#include "internal/leaf_edit.hpp"
#include "internal/leaf_runs.hpp"
#include "lib_voxel/flag_clear.hpp"

namespace lib_voxel {
namespace {

// The walk of for_each_leaf_run, stopping as soon as `run` returns true (and
// then returning true); defined with it below.
template <typename Run>
bool walk_leaf_runs(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q, Run&& run,
                    const LeafRows* rows);

// Leaves are at most 16 voxels on a side; cube counting stops splitting there.
constexpr int32_t kRowEdge = 16;

uint64_t cube_volume(int32_t edge) {
    const auto e = static_cast<uint64_t>(edge);
    return e * e * e;
}

int classify_box_dyn(const LocatedQuery& q, const VoxelBox& box);

// One layer (z) of a cube's rows: settled whole by one classification where
// the volume allows, so rows are asked only in layers it cuts.
int classify_layer(const LocatedQuery& q, int32_t x0, int32_t y0, int32_t z, int32_t n) {
    return classify_box_dyn(q, {x0, y0, z, x0 + n - 1, y0 + n - 1, z});
}

bool in_clip(const VoxelBox& clip, int32_t x, int32_t y, int32_t z) {
    return x >= clip.min_x && x <= clip.max_x && y >= clip.min_y && y <= clip.max_y &&
           z >= clip.min_z && z <= clip.max_z;
}

// One row of a cube as the walks see it: world coordinates, the x range cut
// to the clip box, and the volume's span over it. Returns false for a row
// the clip box leaves out.
struct Row {
    int32_t y = 0;
    int32_t z = 0;
    int32_t x0 = 0;  // the row's first voxel, before clipping
    int32_t from = 0;
    int32_t to = 0;
    RowSpan span;
};

bool row_of(const LocatedQuery& q, int32_t x0, int32_t y, int32_t z, int32_t n, Row& row) {
    row.y = y;
    row.z = z;
    row.x0 = x0;
    row.from = x0;
    row.to = x0 + n - 1;
    if (q.query->clip) {
        const VoxelBox& c = *q.query->clip;
        if (y < c.min_y || y > c.max_y || z < c.min_z || z > c.max_z) {
            return false;
        }
        row.from = std::max(row.from, c.min_x);
        row.to = std::min(row.to, c.max_x);
        if (row.from > row.to) {
            return false;
        }
    }
    row.span = q.query->volume->row_span(y, z, row.from, row.to);
    if (row.span.kind == RowSpan::Span) {
        row.span.start = std::max(row.span.start, row.from);
        row.span.end = std::min(row.span.end, row.to);
    } else if (row.span.kind == RowSpan::Test) {
        // Voxels beyond the volume's reach on the row need no test.
        const RowSpan reach = q.query->volume->row_reach(y, z, row.from, row.to);
        if (reach.kind == RowSpan::Span) {
            row.from = std::max(row.from, reach.start);
            row.to = std::min(row.to, reach.end);
        }
        if (reach.kind == RowSpan::Empty || row.from > row.to) {
            row.span = {RowSpan::Empty, 0, 0};
        }
    }
    return true;
}

// Calls visit(x) for every voxel of the row inside the query, or
// visit_run(from, to) for runs the span settles.
template <typename Run, typename One>
void walk_row(const LocatedQuery& q, const Row& row, Run&& visit_run, One&& visit) {
    switch (row.span.kind) {
        case RowSpan::Span:
            if (row.span.start <= row.span.end) {
                visit_run(row.span.start, row.span.end);
            }
            return;
        case RowSpan::Empty:
            return;
        default:
            for (int32_t x = row.from; x <= row.to; ++x) {
                if (q.query->volume->contains(x, row.y, row.z)) {
                    visit(x);
                }
            }
    }
}

uint64_t count_leaf_inside(const PackedLeaf& leaf, StateTest test) {
    uint64_t n = 0;
    if (leaf.byte_mode()) {
        for (size_t i = 0; i < leaf.cell_count; ++i) {
            n += test.matches(leaf.cell(i)) ? 1 : 0;
        }
        return n;
    }
    for (size_t k = 0; k < std::min<size_t>(leaf.palette_len, 16); ++k) {
        if (test.matches(leaf.palette[k])) {
            n += leaf.counts[k];
        }
    }
    return n;
}

uint64_t count_leaf_partial(const LeafSizes& sizes, const PackedLeaf& leaf, const QueryCube& cube,
                            const LocatedQuery& q, StateTest test) {
    if (!leaf_may_match(leaf, test)) {
        return 0;
    }
    std::array<uint8_t, PackedLeaf::kMaxExpandedCells> cells{};
    if (leaf.unpack(cells) > cells.size()) {
        return 0;
    }
    const int32_t n = sizes.leaf_edge;
    const int32_t s = sizes.leaf_shift;
    const VoxelBox w = world_box(q, cube);
    uint64_t count = 0;
    for (int32_t lz = 0; lz < n; ++lz) {
        const int layer = classify_layer(q, w.min_x, w.min_y, w.min_z + lz, n);
        if (layer == kOutside) {
            continue;
        }
        if (layer == kInside) {
            const size_t first = static_cast<size_t>(lz) << (2 * s);
            for (size_t i = first; i < first + (static_cast<size_t>(n) << s); ++i) {
                count += test.matches(cells[i]) ? 1 : 0;
            }
            continue;
        }
        for (int32_t ly = 0; ly < n; ++ly) {
            Row row;
            if (!row_of(q, w.min_x, w.min_y + ly, w.min_z + lz, n, row)) {
                continue;
            }
            const size_t base =
                (static_cast<size_t>(lz) << (2 * s)) + (static_cast<size_t>(ly) << s);
            const auto at = [&](int32_t x) {
                return cells[base + static_cast<size_t>(x - w.min_x)];
            };
            walk_row(
                q, row,
                [&](int32_t a, int32_t b) {
                    for (int32_t x = a; x <= b; ++x) {
                        count += test.matches(at(x)) ? 1 : 0;
                    }
                },
                [&](int32_t x) { count += test.matches(at(x)) ? 1 : 0; });
        }
    }
    return count;
}

// Cells of a leaf row: the run [a, b] of world x on a row whose first voxel
// is x0 and first cell `base`.
struct CellRun {
    size_t from;
    size_t to;  // one past
};

CellRun cells_of(size_t base, int32_t x0, int32_t a, int32_t b) {
    return {base + static_cast<size_t>(a - x0), base + static_cast<size_t>(b - x0) + 1};
}

// The palette values of a leaf the query covers whole, changed in place; the
// slots that come to hold one value are merged into the first of them.
void edit_palette_inside(OctreeNode& node, uint8_t flags, FlagMode mode, StateCensus* changed) {
    PackedLeaf& leaf = node.leaf();
    const size_t len = std::min<size_t>(leaf.palette_len, 16);
    for (size_t k = 0; k < len; ++k) {
        const uint8_t edited = apply_flag_mode(leaf.palette[k], flags, mode);
        if (changed != nullptr && edited != leaf.palette[k]) {
            (*changed)[leaf.palette[k]] += leaf.counts[k];
        }
        leaf.palette[k] = edited;
    }
    // Where every slot in use comes to hold one value the leaf is that
    // value: its cells need no rewriting to merge the slots first.
    std::optional<uint8_t> only;
    bool one_value = true;
    for (size_t k = 0; k < len && one_value; ++k) {
        if (leaf.counts[k] != 0) {
            one_value = !only || *only == leaf.palette[k];
            only = leaf.palette[k];
        }
    }
    if (one_value && only) {
        node.set_uniform(*only);
        return;
    }
    merge_equal_palette_entries(leaf);
    node.compact();
}

}  // namespace

// The stored values of the cells an edit through `table` changes: in byte
// mode the states the flags change, otherwise the slots in use that move
// (as edit_flags_in_cells moves them).
CellValues edited_values(const PackedLeaf& leaf, const PaletteRemap& table, uint8_t flags,
                         FlagMode mode) {
    CellValues values{};
    const auto add = [&](unsigned v) { values[v >> 6] |= uint64_t{1} << (v & 63u); };
    if (leaf.byte_mode()) {
        for (unsigned v = 0; v < 256; ++v) {
            const auto state = static_cast<uint8_t>(v);
            if (apply_flag_mode(state, flags, mode) != state) {
                add(v);
            }
        }
        return values;
    }
    for (unsigned v = 0; v < 16; ++v) {
        if (table[v] != v && leaf.counts[v] != 0) {
            add(v);
        }
    }
    return values;
}

// The palette slots in use whose value the edit changes.
CellValues changing_slots(const PackedLeaf& leaf, uint8_t flags, FlagMode mode) {
    CellValues values{};
    for (unsigned v = 0; v < 16; ++v) {
        if (leaf.counts[v] != 0 &&
            apply_flag_mode(leaf.palette[v], flags, mode) != leaf.palette[v]) {
            values[0] |= uint64_t{1} << v;
        }
    }
    return values;
}

// Whether every palette slot in use is among `values`.
bool moves_every_slot(const PackedLeaf& leaf, const CellValues& values) {
    for (unsigned v = 0; v < 16; ++v) {
        if (leaf.counts[v] != 0 && !holds_value(values, v)) {
            return false;
        }
    }
    return true;
}

// Whether the box round the rows and columns (leaf-local) holds no voxel of
// the query; true when no row is set.
bool rows_miss_query(const LeafRows& rows, uint32_t columns, const LeafSizes& sizes,
                     const QueryCube& cube, const LocatedQuery& q) {
    const int32_t s = sizes.leaf_shift;
    const uint32_t all_rows = (uint32_t{1} << sizes.leaf_edge) - 1;
    // A layer's rows are leaf_edge bits of the set: their union tells the
    // depths, the layers holding one the heights.
    uint32_t depths = 0;
    uint32_t layers = 0;
    for (int32_t lz = 0; lz < sizes.leaf_edge; ++lz) {
        const size_t r0 = static_cast<size_t>(lz) << s;
        const auto lane = static_cast<uint32_t>(rows[(r0 >> 6) & 3u] >> (r0 & 63)) & all_rows;
        depths |= lane;
        layers |= (lane != 0 ? uint32_t{1} : 0u) << lz;
    }
    if (layers == 0 || columns == 0) {
        return true;
    }
    const int32_t x0 = std::countr_zero(columns);
    const int32_t x1 = 31 - std::countl_zero(columns);
    const int32_t y0 = std::countr_zero(depths);
    const int32_t y1 = 31 - std::countl_zero(depths);
    const int32_t z0 = std::countr_zero(layers);
    const int32_t z1 = 31 - std::countl_zero(layers);
    const VoxelBox w = world_box(q, cube);
    return classify_box_dyn(q, {w.min_x + x0, w.min_y + y0, w.min_z + z0, w.min_x + x1,
                                w.min_y + y1, w.min_z + z1}) == kOutside;
}

LeafCells leaf_cells_moving(const PackedLeaf& leaf, const LeafSizes& sizes, const VoxelBox& w,
                            const VoxelBox& reach, uint8_t flags, FlagMode mode) {
    if (leaf.byte_mode()) {
        return leaf_cells_holding(leaf, sizes, w, reach,
                                  edited_values(leaf, PaletteRemap{}, flags, mode));
    }
    const CellValues changing = changing_slots(leaf, flags, mode);
    if (!moves_every_slot(leaf, changing)) {
        return leaf_cells_holding(leaf, sizes, w, reach, changing);
    }
    // Every cell moves: the rows within reach, whatever their words hold.
    LeafCells cells{};
    const int32_t s = sizes.leaf_shift;
    const std::optional<LeafSpan> span = leaf_span(w, reach);
    if (!span) {
        return cells;
    }
    const auto [ly0, ly1, lz0, lz1] = *span;
    const size_t count = std::min<size_t>(leaf.cell_count, PackedLeaf::kMaxExpandedCells);
    const uint64_t row = sizes.leaf_edge >= 64 ? ~0ull : (uint64_t{1} << sizes.leaf_edge) - 1;
    // One layer's rows as words, then laid into every layer.
    const size_t layer_cells = size_t{1} << (2 * s);
    std::array<uint64_t, 4> layer{};
    for (int32_t ly = ly0; ly <= ly1; ++ly) {
        const size_t first = static_cast<size_t>(ly) << s;
        layer[(first >> 6) & 3u] |= row << (first & 63);
    }
    for (int32_t lz = lz0; lz <= lz1; ++lz) {
        const size_t first = static_cast<size_t>(lz) << (2 * s);
        if (first >= count) {
            break;
        }
        if (layer_cells >= 64) {
            for (size_t k = 0; k < layer_cells / 64; ++k) {
                cells[(first >> 6) + k] |= layer[k];
            }
        } else {
            cells[first >> 6] |= layer[0] << (first & 63);
        }
    }
    return cells;
}

SlotCounts slot_cell_counts(const PackedLeaf& leaf, const LeafCells& cells, uint32_t slots) {
    SlotCounts counts{};
    if (slots == 0) {
        return counts;
    }
    // Every cell of the set holds one of the slots: the last slot's count is
    // what the others leave.
    const auto last = static_cast<unsigned>(31 - std::countl_zero(slots));
    unsigned total = 0;
    for (const uint64_t c : cells) {
        if (c != 0) {
            total += cell_bits::count_ones(c);
        }
    }
    const uint32_t counted = slots & ~(1u << last);
    const int32_t bits = leaf.bits;
    const auto b = static_cast<unsigned>(bits);
    const uint64_t low = cell_bits::low_bits(bits);
    const unsigned per_word_log = 6 - static_cast<unsigned>(std::countr_zero(b));
    if (bits == 1 && (counted & ~3u) == 0) {
        // A leaf of two values (most that an edit widens: a pocket's floor
        // through a leaf), a word of the set a word of the leaf and a cell's
        // index its bit: the count of slot 0 or 1 with the loop's widths
        // fixed.
        for_each_chosen_word(leaf, cells, 6, [&](size_t w, uint64_t chosen) {
            const uint64_t word = leaf.words[w];
            if ((counted & 1u) != 0) {
                counts[0] =
                    static_cast<uint16_t>(counts[0] + cell_bits::count_ones(chosen & ~word));
            }
            if ((counted & 2u) != 0) {
                counts[1] = static_cast<uint16_t>(counts[1] + cell_bits::count_ones(chosen & word));
            }
        });
    } else if (counted != 0) {
        for_each_chosen_word(leaf, cells, per_word_log, [&](size_t w, uint64_t chosen) {
            const uint64_t word = leaf.words[w];
            const uint64_t mask = cell_bits::spread_cells(chosen, bits) & low;
            for (uint32_t left = counted; left != 0; left &= left - 1) {
                const auto v = static_cast<unsigned>(std::countr_zero(left));
                counts[v] = static_cast<uint16_t>(
                    counts[v] + cell_bits::count_ones(
                                    ~cell_bits::any_bit_per_cell(word ^ (v * low), bits) & mask));
            }
        });
    }
    for (uint32_t left = counted; left != 0; left &= left - 1) {
        total -= counts[static_cast<unsigned>(std::countr_zero(left))];
    }
    counts[last] = static_cast<uint16_t>(total);
    return counts;
}

namespace {

// Where an edit moves every cell of palette slot `v` and no other slot in
// use holds the changed value, the slot's entry takes that value instead of
// the cells taking another slot: no entry is reserved, so the cells are not
// widened for an entry that compacting would give back. Returns false,
// changing nothing, where the cells must move.
bool move_whole_slot(PackedLeaf& leaf, unsigned v, uint8_t flags, bool set, StateCensus* changed) {
    const uint8_t from = leaf.palette[v];
    const uint8_t to = apply_flag_mode(from, flags, set ? FlagMode::Set : FlagMode::Clear);
    const size_t len = std::min<size_t>(leaf.palette_len, 16);
    for (size_t j = 0; j < len; ++j) {
        if (j != v && leaf.counts[j] != 0 && leaf.palette[j] == to) {
            return false;
        }
    }
    if (changed != nullptr) {
        (*changed)[from] += leaf.counts[v];
    }
    leaf.palette[v] = to;
    return true;
}

}  // namespace

void edit_moving_cells(PackedLeaf& leaf, const LeafCells& moving, LeafCells& cells, uint8_t flags,
                       bool set, StateCensus* changed) {
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i] &= moving[i];
    }
    if (leaf.byte_mode()) {
        edit_flags_in_cells(leaf, cells, true, PaletteRemap{}, flags, set, changed);
        return;
    }
    // Only the slots that some chosen cell holds get an entry for their
    // changed value.
    const CellValues changing = changing_slots(leaf, flags, set ? FlagMode::Set : FlagMode::Clear);
    const auto candidates = static_cast<uint32_t>(changing[0] & 0xFFFFu);
    const bool any = std::any_of(cells.begin(), cells.end(), [](uint64_t c) { return c != 0; });
    if (!any) {
        return;
    }
    // The moving cells all hold a changing slot: with one, it is theirs.
    // Where the entries for the changed values would widen the cells, the
    // slots whose every cell moves take their changed value in their entry
    // instead, and only the slots the chosen cells hold in part get an
    // entry (most such leaves would be narrowed again once edited).
    uint32_t slots = candidates;
    if (edit_widens(leaf, flags, set)) {
        const SlotCounts chosen = slot_cell_counts(leaf, cells, candidates);
        slots = 0;
        for (uint32_t left = candidates; left != 0; left &= left - 1) {
            const auto v = static_cast<unsigned>(std::countr_zero(left));
            if (chosen[v] != 0 &&
                (chosen[v] != leaf.counts[v] || !move_whole_slot(leaf, v, flags, set, changed))) {
                slots |= 1u << v;
            }
        }
        if (slots == 0) {
            return;
        }
    }
    const PaletteRemap table = edit_flags_remap(leaf, flags, set, slots);
    edit_flags_in_cells(leaf, cells, leaf.byte_mode(), table, flags, set, changed);
}

namespace {

// The layers za..zb of leaf `w` that the query's bounds `reach` cover with
// every column of the leaf; none when a column lies outside them or no
// layer is reached.
std::optional<std::pair<int32_t, int32_t>> layers_with_every_column(const VoxelBox& w,
                                                                    const VoxelBox& reach) {
    const int32_t za = std::max(w.min_z, reach.min_z);
    const int32_t zb = std::min(w.max_z, reach.max_z);
    if (reach.min_x > w.min_x || reach.max_x < w.max_x || reach.min_y > w.min_y ||
        reach.max_y < w.max_y || za > zb) {
        return std::nullopt;
    }
    return std::pair{za, zb};
}

// Whether the query holds every cell of leaf `w` on layers za..zb.
bool holds_layers(const LocatedQuery& q, const VoxelBox& w, std::pair<int32_t, int32_t> layers) {
    return classify_box_dyn(q, {w.min_x, w.min_y, layers.first, w.max_x, w.max_y, layers.second}) ==
           kInside;
}

// A uniform leaf whose every column the query holds over a run of its
// layers, as where a pocket's floor or a pass's depth cuts through a leaf
// of untouched stock (most of a pocket's leaves there): the edit moves
// exactly the cells of those layers, so the leaf is laid out as the cell
// by cell edit leaves it (the old value in slot 0, the new in slot 1)
// without finding its cells. False, changing nothing, for any other leaf.
bool edit_uniform_layers(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                         const LocatedQuery& q, uint8_t flags, FlagMode mode,
                         StateCensus* changed) {
    const uint8_t from = node.value();
    const uint8_t to = apply_flag_mode(from, flags, mode);
    if (to == from) {
        return false;
    }
    const VoxelBox w = world_box(q, cube);
    const auto layers = layers_with_every_column(w, query_reach(*q.query));
    if (!layers || (layers->first == w.min_z && layers->second == w.max_z) ||
        !holds_layers(q, w, *layers)) {
        return false;
    }
    const auto [za, zb] = *layers;
    node.into_packed_leaf(sizes.leaf_cells);
    PackedLeaf& leaf = node.leaf();
    const size_t layer_cells = size_t{1} << (2 * sizes.leaf_shift);
    const size_t first = static_cast<size_t>(za - w.min_z) * layer_cells;
    const size_t end =
        std::min<size_t>(static_cast<size_t>(zb - w.min_z + 1) * layer_cells, leaf.cell_count);
    assert(first < end && leaf.bits == 1 && leaf.palette_len == 1 &&
           "a uniform leaf unpacks to one 1-bit slot; a cut run of layers holds cells");
    for (size_t c = first; c < end;) {
        const size_t word_end = std::min(end, (c | 63u) + 1);
        const uint64_t bits =
            word_end - c >= 64 ? ~0ull : ((uint64_t{1} << (word_end - c)) - 1) << (c & 63u);
        leaf.words[c >> 6] |= bits;
        c = word_end;
    }
    const auto moved = static_cast<uint16_t>(end - first);
    leaf.palette[1] = to;
    leaf.palette_len = 2;
    leaf.counts[0] = static_cast<uint16_t>(leaf.counts[0] - moved);
    leaf.counts[1] = moved;
    if (changed != nullptr) {
        (*changed)[from] += moved;
    }
    node.compact();
    return true;
}

void edit_leaf_partial(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                       const LocatedQuery& q, uint8_t flags, FlagMode mode, StateCensus* changed) {
    if (node.kind() == OctreeNode::Kind::Uniform &&
        edit_uniform_layers(sizes, node, cube, q, flags, mode, changed)) {
        return;
    }
    PackedLeaf* edited = leaf_to_edit(sizes, node, flags, mode);
    if (edited == nullptr) {
        return;
    }
    PackedLeaf& leaf = *edited;
    assert(leaf.cell_count <= PackedLeaf::kMaxExpandedCells && "leaves are at most 16 on a side");
    // Only the cells within the query's bounds can change.
    const VoxelBox w = world_box(q, cube);
    const VoxelBox reach = query_reach(*q.query);
    const bool set = mode == FlagMode::Set;
    // Only the cells the edit moves are asked of the query: beside what
    // earlier moves cleared, most rows of a leaf hold none. Where some hold
    // one the query is asked at once: a box round them that misses it, as
    // beside a wall that earlier moves left, is too rare to pay for its
    // test in every other leaf (the query asks only those rows anyway).
    const LeafCells want = leaf_cells_moving(leaf, sizes, w, reach, flags, mode);
    if (std::all_of(want.begin(), want.end(), [](uint64_t c) { return c == 0; })) {
        node.compact();
        return;
    }
    // The cells inside the query as a set, then every word edited once. A
    // query holding every column of the leaf over the layers it reaches (a
    // pass's depth inside the leaf, its rows round it) holds every such cell.
    LeafCells cells{};
    if (const auto layers = layers_with_every_column(w, reach);
        layers && holds_layers(q, w, *layers)) {
        cells = want;
    } else {
        add_wanted_leaf_cells(sizes, cube, q, want, cells);
    }
    edit_moving_cells(leaf, want, cells, flags, set, changed);
    node.compact();
}

}  // namespace

// Whether no voxel of the node can change under the mask: a uniform node or
// eight values the mask leaves alike, or a leaf none of whose states it
// changes.
bool edit_changes_nothing(const OctreeNode& node, uint8_t flags, FlagMode mode) {
    const auto same = [&](uint8_t v) { return apply_flag_mode(v, flags, mode) == v; };
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            return same(node.value());
        case OctreeNode::Kind::EightValues: {
            const auto values = node.values();
            return std::all_of(values.begin(), values.end(), same);
        }
        case OctreeNode::Kind::PackedLeaf: {
            const PackedLeaf& leaf = node.leaf();
            if (leaf.byte_mode()) {
                for (size_t i = 0; i < leaf.cell_count; ++i) {
                    if (!same(leaf.cell(i))) {
                        return false;
                    }
                }
                return true;
            }
            for (size_t k = 0; k < std::min<size_t>(leaf.palette_len, 16); ++k) {
                if (leaf.counts[k] != 0 && !same(leaf.palette[k])) {
                    return false;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

namespace {

// The layers of the query that the volume meets alike and the clip box keeps
// whole: none, or a range inside the clip box's heights.
std::optional<LayerRange> query_alike_layers(const LocatedQuery& q) {
    std::optional<LayerRange> alike = q.query->volume->alike_layers();
    if (!alike || !q.query->clip) {
        return alike;
    }
    alike->from = std::max(alike->from, q.query->clip->min_z);
    alike->to = std::min(alike->to, q.query->clip->max_z);
    if (alike->from > alike->to) {
        return std::nullopt;
    }
    return alike;
}

// The runs of one layer of an octant, in walk order: row ly, world x a..b.
struct LayerRuns {
    struct Run {
        int32_t ly;
        int32_t a;
        int32_t b;
    };
    static constexpr size_t kMaxRuns = 8 * 8;  // an octant of a 16-voxel leaf
    std::array<Run, kMaxRuns> runs{};
    size_t count = 0;

    void add(int32_t ly, int32_t a, int32_t b) {
        assert(count < kMaxRuns && "an octant layer holds at most one run per voxel");
        runs[count++] = {ly, a, b};
    }
};

// The runs of the octant's layer at world height z, as the walk meets them,
// of the rows ly whose bit is set in `live`.
void layer_runs(const LocatedQuery& q, const VoxelBox& w, int32_t z, int32_t n, int layer,
                uint32_t live, LayerRuns& out) {
    out.count = 0;
    if (layer == kOutside) {
        return;
    }
    for (int32_t ly = 0; ly < n; ++ly) {
        if ((live >> ly & 1u) == 0) {
            continue;
        }
        if (layer == kInside) {
            out.add(ly, w.min_x, w.min_x + n - 1);
            continue;
        }
        Row row;
        if (!row_of(q, w.min_x, w.min_y + ly, z, n, row)) {
            continue;
        }
        walk_row(
            q, row, [&](int32_t a, int32_t b) { out.add(ly, a, b); },
            [&](int32_t x) { out.add(ly, x, x); });
    }
}

}  // namespace

namespace {

// The lowest bit of every cell of a word of 1-, 2- or 4-bit palette slots
// whose slot is in `wanted` (bit v for slot v).
uint64_t slot_hits(uint64_t word, int32_t bits, uint32_t wanted) {
    const auto all = [](uint32_t bit) { return 0 - static_cast<uint64_t>(bit & 1u); };
    switch (bits) {
        case 1:
            return (all(wanted) & ~word) | (all(wanted >> 1) & word);
        case 2: {
            constexpr uint64_t kLow = 0x5555555555555555ull;
            const uint64_t lo = word & kLow;
            const uint64_t hi = word >> 1 & kLow;
            return ((all(wanted) & ~hi & ~lo) | (all(wanted >> 1) & ~hi & lo) |
                    (all(wanted >> 2) & hi & ~lo) | (all(wanted >> 3) & hi & lo)) &
                   kLow;
        }
        default: {
            const uint64_t low = cell_bits::low_bits(bits);
            uint64_t hits = 0;
            for (uint32_t left = wanted; left != 0; left &= left - 1) {
                const auto v = static_cast<uint64_t>(std::countr_zero(left));
                hits |= ~cell_bits::any_bit_per_cell(word ^ (v * low), bits) & low;
            }
            return hits;
        }
    }
}

}  // namespace

VoxelBox query_reach(const VolumeQuery& query) {
    VoxelBox reach = query.volume->bounds();
    if (query.clip) {
        const VoxelBox& c = *query.clip;
        reach = {std::max(reach.min_x, c.min_x), std::max(reach.min_y, c.min_y),
                 std::max(reach.min_z, c.min_z), std::min(reach.max_x, c.max_x),
                 std::min(reach.max_y, c.max_y), std::min(reach.max_z, c.max_z)};
    }
    return reach;
}

namespace {

// The lowest bits of the cells of a word of `bits`-wide cells, gathered
// into the word's low 64 / bits bits, cell order kept.
uint64_t gather_cells(uint64_t x, int32_t bits) {
    switch (bits) {
        case 1:
            return x;
        case 2:
            x &= 0x5555555555555555ull;
            x = (x | (x >> 1)) & 0x3333333333333333ull;
            x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
            x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
            x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
            return (x | (x >> 16)) & 0xFFFFFFFFull;
        case 4:
            x &= 0x1111111111111111ull;
            x = (x | (x >> 3)) & 0x0303030303030303ull;
            x = (x | (x >> 6)) & 0x000F000F000F000Full;
            x = (x | (x >> 12)) & 0x000000FF000000FFull;
            return (x | (x >> 24)) & 0xFFFFull;
        default:
            x &= 0x0101010101010101ull;
            x = (x | (x >> 7)) & 0x0003000300030003ull;
            x = (x | (x >> 14)) & 0x0000000F0000000Full;
            return (x | (x >> 28)) & 0xFFull;
    }
}

}  // namespace

namespace {

// The cells of rows ly0..ly1 of layers lz0..lz1 whose word-packed value
// `hits_of` marks (in the form gather_cells reads), for cells of `Bits` bits
// (1, 2 or 4, or 8 in byte mode): a word's cells beyond those rows are left
// out. The width is known here, so the gathering of each word reads no
// width.
template <int32_t Bits, class HitsOf>
void cells_in_rows(const PackedLeaf& leaf, int32_t s, const LeafSpan& span, size_t count,
                   HitsOf hits_of, LeafCells& cells) {
    constexpr size_t kPerWord = size_t{64} / Bits;
    const size_t words = leaf.words.size();
    for (int32_t lz = span.z0; lz <= span.z1; ++lz) {
        const size_t layer = static_cast<size_t>(lz) << (2 * s);
        const size_t from = layer + (static_cast<size_t>(span.y0) << s);
        const size_t to = std::min(count, layer + (static_cast<size_t>(span.y1 + 1) << s));
        for (size_t wi = from / kPerWord; wi < words && wi * kPerWord < to; ++wi) {
            const uint64_t hits = hits_of(leaf.words[wi]);
            if (hits == 0) {
                continue;
            }
            uint64_t gathered = gather_cells(hits, Bits);
            const size_t first = wi * kPerWord;
            if (first < from) {
                gathered &= ~0ull << (from - first);
            }
            if (to - first < kPerWord) {
                gathered &= (uint64_t{1} << (to - first)) - 1;
            }
            cells[first >> 6] |= gathered << (first & 63);
        }
    }
}

template <int32_t Bits>
void slot_cells_in_rows(const PackedLeaf& leaf, int32_t s, const LeafSpan& span, size_t count,
                        uint32_t slots, LeafCells& cells) {
    cells_in_rows<Bits>(
        leaf, s, span, count, [slots](uint64_t word) { return slot_hits(word, Bits, slots); },
        cells);
}

}  // namespace

LeafCells leaf_cells_holding(const PackedLeaf& leaf, const LeafSizes& sizes, const VoxelBox& w,
                             const VoxelBox& reach, const CellValues& values) {
    LeafCells cells{};
    const int32_t s = sizes.leaf_shift;
    const std::optional<LeafSpan> span = leaf_span(w, reach);
    if (!span) {
        return cells;
    }
    const int32_t bits = leaf.bits;
    const size_t count = std::min<size_t>(leaf.cell_count, PackedLeaf::kMaxExpandedCells);
    if (!leaf.byte_mode()) {
        uint32_t slots = 0;
        for (unsigned v = 0; v <= cell_bits::width_mask(bits) && v < 16; ++v) {
            if (holds_value(values, v)) {
                slots |= 1u << v;
            }
        }
        if (slots == 0) {
            return cells;
        }
        switch (bits) {
            case 1:
                slot_cells_in_rows<1>(leaf, s, *span, count, slots, cells);
                return cells;
            case 2:
                slot_cells_in_rows<2>(leaf, s, *span, count, slots, cells);
                return cells;
            default:
                slot_cells_in_rows<4>(leaf, s, *span, count, slots, cells);
                return cells;
        }
    }
    // Byte mode: each byte is the state itself.
    cells_in_rows<8>(
        leaf, s, *span, count,
        [&values](uint64_t word) {
            uint64_t hits = 0;
            for (unsigned k = 0; k < 8; ++k) {
                if (holds_value(values, static_cast<unsigned>(word >> (8 * k)) & 0xFFu)) {
                    hits |= uint64_t{1} << (8 * k);
                }
            }
            return hits;
        },
        cells);
    return cells;
}

LeafRows rows_of_cells(const LeafCells& cells, const LeafSizes& sizes, uint32_t& columns) {
    LeafRows rows{};
    const auto n = static_cast<size_t>(sizes.leaf_edge);
    const uint64_t lane = n >= 64 ? ~0ull : (uint64_t{1} << n) - 1;
    const size_t lanes = 64 / n;
    const size_t words = std::min(cells.size(), (static_cast<size_t>(sizes.leaf_cells) + 63) / 64);
    uint64_t seen = 0;
    for (size_t w = 0; w < words; ++w) {
        const uint64_t x = cells[w];
        if (x == 0) {
            continue;
        }
        seen |= x;
        if (n == 16) {
            // Four rows a word: the top bit of each lane that holds a cell
            // (its low 15 bits carried into it, or its own top bit), the
            // four brought together by one product whose terms never meet.
            constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
            constexpr uint64_t kTops = 0x8000800080008000ull;
            constexpr uint64_t kGather = 1ull | (1ull << 15) | (1ull << 30) | (1ull << 45);
            const uint64_t tops = (((x & kLow15) + kLow15) | x) & kTops;
            const uint64_t four = ((tops >> 15) * kGather) >> 45 & 0xFu;
            rows[(w >> 4) & 3u] |= four << ((w * 4) & 63);
            continue;
        }
        for (size_t i = 0; i < lanes; ++i) {
            if ((x >> (i * n) & lane) != 0) {
                const size_t r = w * lanes + i;
                rows[(r >> 6) & 3u] |= uint64_t{1} << (r & 63);
            }
        }
    }
    uint64_t folded = 0;
    for (size_t i = 0; i < lanes; ++i) {
        folded |= seen >> (i * n) & lane;
    }
    columns = static_cast<uint32_t>(folded);
    return rows;
}

namespace {

template <typename Run>
bool walk_leaf_runs(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q, Run&& run,
                    const LeafRows* rows) {
    const int32_t s = sizes.leaf_shift;
    const int32_t n = sizes.leaf_edge / 2;
    const std::optional<LayerRange> alike = query_alike_layers(q);
    // The rows ly of the leaf's layer lz that the caller wants walked.
    const uint32_t all_rows = (uint32_t{1} << sizes.leaf_edge) - 1;
    const auto layer_rows = [&](int32_t lz) -> uint32_t {
        if (rows == nullptr) {
            return all_rows;
        }
        const size_t r0 = static_cast<size_t>(lz) << s;
        return static_cast<uint32_t>((*rows)[(r0 >> 6) & 3u] >> (r0 & 63)) & all_rows;
    };
    const uint32_t octant_rows = (uint32_t{1} << n) - 1;
    LayerRuns runs;
    for (int k = 0; k < 8; ++k) {
        const QueryCube oct = octant(cube, k);
        const int32_t ox = oct.x - cube.x;
        const int32_t oy = oct.y - cube.y;
        const int32_t oz = oct.z - cube.z;
        // The rows of each of the octant's layers to walk.
        std::array<uint32_t, 8> live{};
        uint32_t any_live = 0;
        for (int32_t lz = 0; lz < n; ++lz) {
            live[static_cast<size_t>(lz)] = layer_rows(lz + oz) >> oy & octant_rows;
            any_live |= live[static_cast<size_t>(lz)];
        }
        if (any_live == 0) {
            continue;
        }
        const int c = classify_cube_dyn(q, oct);
        if (c == kOutside) {
            continue;
        }
        const VoxelBox w = world_box(q, oct);
        const auto alike_at = [&](int32_t z) {
            return c == kInside || (alike && z >= alike->from && z <= alike->to);
        };
        // The runs of layers the volume meets alike (all, in an octant inside
        // it) are found once per octant, for the rows of them all.
        uint32_t alike_live = 0;
        for (int32_t lz = 0; lz < n; ++lz) {
            if (alike_at(w.min_z + lz)) {
                alike_live |= live[static_cast<size_t>(lz)];
            }
        }
        bool settled = false;
        for (int32_t lz = 0; lz < n; ++lz) {
            const uint32_t layer_live = live[static_cast<size_t>(lz)];
            if (layer_live == 0) {
                continue;
            }
            const int32_t z = w.min_z + lz;
            const bool alike_layer = alike_at(z);
            if (!alike_layer || !settled) {
                const int layer =
                    c == kInside ? kInside : classify_layer(q, w.min_x, w.min_y, z, n);
                layer_runs(q, w, z, n, layer, alike_layer ? alike_live : layer_live, runs);
                settled = alike_layer;
            }
            const size_t layer_base = static_cast<size_t>(lz + oz) << (2 * s);
            for (size_t i = 0; i < runs.count; ++i) {
                const LayerRuns::Run& r = runs.runs[i];
                if ((layer_live >> r.ly & 1u) == 0) {
                    continue;
                }
                const size_t base =
                    layer_base + (static_cast<size_t>(r.ly + oy) << s) + static_cast<size_t>(ox);
                const CellRun cells = cells_of(base, w.min_x, r.a, r.b);
                if (run(cells.from, cells.to)) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

namespace {

// add_wanted_leaf_cells; with `first`, it stops at the first wanted cell
// inside the query and says whether there was one.
bool wanted_leaf_cells(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                       const LeafCells& want, LeafCells& cells, bool first) {
    const int32_t s = sizes.leaf_shift;
    const int32_t n = sizes.leaf_edge;
    const VoxelBox w = world_box(q, cube);
    const uint32_t all = n >= 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1;
    // Cells are numbered row after row, a row being n <= 16 cells: a row
    // never straddles two words.
    const auto first_of = [&](int32_t lz, int32_t ly) {
        return (static_cast<size_t>(lz) << (2 * s)) + (static_cast<size_t>(ly) << s);
    };
    const auto wanted = [&](int32_t lz, int32_t ly) -> uint32_t {
        const size_t first = first_of(lz, ly);
        return (first >> 6) < want.size()
                   ? static_cast<uint32_t>(want[first >> 6] >> (first & 63)) & all
                   : 0u;
    };
    const auto add_row = [&](int32_t lz, int32_t ly, uint32_t columns) {
        const size_t first = first_of(lz, ly);
        if ((first >> 6) < cells.size()) {
            cells[first >> 6] |= static_cast<uint64_t>(columns) << (first & 63);
        }
    };
    const auto run_bits = [](int32_t a, int32_t b) {
        const int32_t len = b - a + 1;
        return (len >= 32 ? ~uint32_t{0} : (uint32_t{1} << len) - 1) << a;
    };
    // The columns of row ly at height z inside the query, asked over the
    // span of its wanted columns only: a cell that is not wanted may come
    // out either way. `layer` is the classification of the row's layer.
    const auto row_columns = [&](int32_t ly, int32_t z, uint32_t columns, int layer) -> uint32_t {
        if (layer == kInside) {
            return all;
        }
        const int32_t a = std::countr_zero(columns);
        const int32_t b = 31 - std::countl_zero(columns);
        Row row;
        if (!row_of(q, w.min_x + a, w.min_y + ly, z, b - a + 1, row)) {
            return 0;
        }
        switch (row.span.kind) {
            case RowSpan::Span:
                return row.span.start <= row.span.end
                           ? run_bits(row.span.start - w.min_x, row.span.end - w.min_x)
                           : 0u;
            case RowSpan::Empty:
                return 0;
            default:
                break;
        }
        uint32_t bits = 0;
        for (uint32_t left = columns; left != 0; left &= left - 1) {
            const int32_t lx = std::countr_zero(left);
            const int32_t x = w.min_x + lx;
            if (x >= row.from && x <= row.to && q.query->volume->contains(x, row.y, row.z)) {
                bits |= uint32_t{1} << lx;
            }
        }
        return bits;
    };
    // The layers the volume meets alike are settled once, for the wanted
    // columns of them all; every other layer wanted is settled on its own.
    const std::optional<LayerRange> alike = query_alike_layers(q);
    const auto in_alike = [&](int32_t lz) {
        const int32_t z = w.min_z + lz;
        return alike && z >= alike->from && z <= alike->to;
    };
    bool found = false;
    // The cells of the leaf's layer at height z where the volume holds them
    // as bits (a footprint's tile), which then needs no row asked.
    std::array<uint32_t, 16> square{};
    const auto square_at = [&](int32_t z) {
        return !q.query->clip && q.query->volume->square_cells(w.min_x, w.min_y, z, n, square);
    };
    const auto other_layer = [&](int32_t lz, const std::array<uint32_t, 16>& columns) {
        const int32_t z = w.min_z + lz;
        if (square_at(z)) {
            for (int32_t ly = 0; ly < n; ++ly) {
                const uint32_t c = columns[static_cast<size_t>(ly)];
                if (c != 0) {
                    const uint32_t inside = square[static_cast<size_t>(ly)];
                    add_row(lz, ly, inside);
                    if (first && (inside & c) != 0) {
                        found = true;
                        return;
                    }
                }
            }
            return;
        }
        const int layer = classify_layer(q, w.min_x, w.min_y, z, n);
        if (layer == kOutside) {
            return;
        }
        for (int32_t ly = 0; ly < n; ++ly) {
            const uint32_t c = columns[static_cast<size_t>(ly)];
            if (c != 0) {
                const uint32_t inside = row_columns(ly, z, c, layer);
                add_row(lz, ly, inside);
                if (first && (inside & c) != 0) {
                    found = true;
                    return;
                }
            }
        }
    };
    const auto alike_pattern = [&](uint32_t layers, const std::array<uint32_t, 16>& columns) {
        std::array<uint32_t, 16> pattern{};
        const int32_t z = w.min_z + std::countr_zero(layers);
        if (square_at(z)) {
            for (int32_t ly = 0; ly < n; ++ly) {
                const uint32_t c = columns[static_cast<size_t>(ly)];
                if (c != 0) {
                    pattern[static_cast<size_t>(ly)] = square[static_cast<size_t>(ly)];
                    if (first && (pattern[static_cast<size_t>(ly)] & c) != 0) {
                        found = true;
                        return pattern;
                    }
                }
            }
            return pattern;
        }
        const int layer = classify_layer(q, w.min_x, w.min_y, z, n);
        if (layer == kOutside) {
            return pattern;
        }
        for (int32_t ly = 0; ly < n; ++ly) {
            const uint32_t c = columns[static_cast<size_t>(ly)];
            if (c != 0) {
                pattern[static_cast<size_t>(ly)] = row_columns(ly, z, c, layer);
                // A cell of the pattern is inside in every layer it stands
                // for, and a wanted column there is wanted in one of them.
                if (first && (pattern[static_cast<size_t>(ly)] & c) != 0) {
                    found = true;
                    return pattern;
                }
            }
        }
        return pattern;
    };
    const size_t layer_cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    if (layer_cells % 64 == 0 && layer_cells / 64 <= 4) {
        // Layers of whole words (leaves of 8 or 16 on a side): a layer's
        // wanted cells are told, gathered and written word by word.
        const size_t lw = layer_cells / 64;
        const size_t per_word = 64 / static_cast<size_t>(n);
        const uint64_t lane = (uint64_t{1} << n) - 1;
        const auto rows_of = [&](const uint64_t* words) {
            std::array<uint32_t, 16> columns{};
            for (int32_t ly = 0; ly < n; ++ly) {
                const auto at = static_cast<size_t>(ly);
                columns[at] = static_cast<uint32_t>(
                    words[at / per_word] >> ((at % per_word) * static_cast<size_t>(n)) & lane);
            }
            return columns;
        };
        std::array<uint64_t, 4> alike_words{};
        uint32_t alike_layers = 0;
        for (int32_t lz = 0; lz < n; ++lz) {
            const size_t base = static_cast<size_t>(lz) * lw;
            uint64_t any = 0;
            for (size_t k = 0; k < lw; ++k) {
                any |= want[base + k];
            }
            if (any == 0) {
                continue;
            }
            if (in_alike(lz)) {
                alike_layers |= uint32_t{1} << lz;
                for (size_t k = 0; k < lw; ++k) {
                    alike_words[k] |= want[base + k];
                }
                continue;
            }
            other_layer(lz, rows_of(&want[base]));
            if (found) {
                return true;
            }
        }
        if (alike_layers == 0) {
            return false;
        }
        const std::array<uint32_t, 16> pattern =
            alike_pattern(alike_layers, rows_of(alike_words.data()));
        if (found || first) {
            return found;
        }
        std::array<uint64_t, 4> pattern_words{};
        for (int32_t ly = 0; ly < n; ++ly) {
            const auto at = static_cast<size_t>(ly);
            pattern_words[at / per_word] |= static_cast<uint64_t>(pattern[at])
                                            << ((at % per_word) * static_cast<size_t>(n));
        }
        for (uint32_t layers = alike_layers; layers != 0; layers &= layers - 1) {
            const size_t base = static_cast<size_t>(std::countr_zero(layers)) * lw;
            for (size_t k = 0; k < lw; ++k) {
                cells[base + k] |= pattern_words[k];
            }
        }
        return false;
    }
    std::array<uint32_t, 16> alike_columns{};
    uint32_t alike_layers = 0;
    for (int32_t lz = 0; lz < n; ++lz) {
        uint32_t layer_any = 0;
        std::array<uint32_t, 16> columns{};
        for (int32_t ly = 0; ly < n; ++ly) {
            columns[static_cast<size_t>(ly)] = wanted(lz, ly);
            layer_any |= columns[static_cast<size_t>(ly)];
        }
        if (layer_any == 0) {
            continue;
        }
        if (in_alike(lz)) {
            alike_layers |= uint32_t{1} << lz;
            for (int32_t ly = 0; ly < n; ++ly) {
                alike_columns[static_cast<size_t>(ly)] |= columns[static_cast<size_t>(ly)];
            }
            continue;
        }
        other_layer(lz, columns);
        if (found) {
            return true;
        }
    }
    if (alike_layers == 0) {
        return false;
    }
    const std::array<uint32_t, 16> pattern = alike_pattern(alike_layers, alike_columns);
    if (found || first) {
        return found;
    }
    for (uint32_t layers = alike_layers; layers != 0; layers &= layers - 1) {
        const int32_t lz = std::countr_zero(layers);
        for (int32_t ly = 0; ly < n; ++ly) {
            add_row(lz, ly, pattern[static_cast<size_t>(ly)]);
        }
    }
    return false;
}

}  // namespace

void add_wanted_leaf_cells(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                           const LeafCells& want, LeafCells& cells) {
    wanted_leaf_cells(sizes, cube, q, want, cells, false);
}

bool any_wanted_leaf_cell(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                          const LeafCells& want) {
    LeafCells cells{};
    return wanted_leaf_cells(sizes, cube, q, want, cells, true);
}

void for_each_leaf_run(const LeafSizes& sizes, const QueryCube& cube, const LocatedQuery& q,
                       const std::function<void(size_t, size_t)>& run, const LeafRows* rows) {
    walk_leaf_runs(
        sizes, cube, q,
        [&](size_t from, size_t to) {
            run(from, to);
            return false;
        },
        rows);
}

void map_eight_values(OctreeNode& node, const std::function<uint8_t(uint8_t)>& f) {
    std::array<uint8_t, 8> v = node.values();
    for (uint8_t& b : v) {
        b = f(b);
    }
    if (std::all_of(v.begin(), v.end(), [&](uint8_t b) { return b == v[0]; })) {
        node.set_uniform(v[0]);
    } else {
        node = OctreeNode::eight_values(v);
    }
}

void merge_equal_palette_entries(PackedLeaf& leaf) {
    const size_t len = std::min<size_t>(leaf.palette_len, 16);
    PaletteRemap table{};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = static_cast<uint8_t>(k);
    }
    bool merged = false;
    for (size_t j = 1; j < len; ++j) {
        if (leaf.counts[j] == 0) {
            continue;
        }
        for (size_t k = 0; k < j; ++k) {
            if (leaf.counts[k] != 0 && leaf.palette[k] == leaf.palette[j]) {
                table[j] = static_cast<uint8_t>(k);
                merged = true;
                break;
            }
        }
    }
    if (merged) {
        block_clear_flags_range(leaf, 0, leaf.cell_count, false, table, 0);
    }
}

VolumeQuery VolumeQuery::in_grid(const Volume& volume, const VoxelGrid& grid) {
    VolumeQuery q;
    q.volume = &volume;
    const VoxelBox b = volume.bounds();
    const VoxelBox g = grid.bounds();
    if (b.min_x < g.min_x || b.min_y < g.min_y || b.min_z < g.min_z || b.max_x > g.max_x ||
        b.max_y > g.max_y || b.max_z > g.max_z) {
        q.clip = g;
    }
    return q;
}

std::vector<ChunkPosition> voxel_blocks_in_box(const VoxelGrid& grid, const VolumeQuery& query) {
    return grid.chunks_in_box(query.volume->bounds(), query.clip);
}

int classify_cube_dyn(const LocatedQuery& q, const QueryCube& cube) {
    return classify_box_dyn(q, world_box(q, cube));
}

namespace {

bool boxes_apart(const VoxelBox& a, const VoxelBox& b) {
    return a.max_x < b.min_x || a.min_x > b.max_x || a.max_y < b.min_y || a.min_y > b.max_y ||
           a.max_z < b.min_z || a.min_z > b.max_z;
}

int classify_box_dyn(const LocatedQuery& q, const VoxelBox& box) {
    // A box beside the volume's bounds holds none of its voxels: told
    // without asking the volume, as for most octants beside a thin move.
    if (boxes_apart(box, q.query->volume->bounds())) {
        return kOutside;
    }
    if (!q.query->clip) {
        return q.query->volume->classify(box);
    }
    const VoxelBox& c = *q.query->clip;
    if (box.max_x < c.min_x || box.min_x > c.max_x || box.max_y < c.min_y || box.min_y > c.max_y ||
        box.max_z < c.min_z || box.min_z > c.max_z) {
        return kOutside;
    }
    const int k = q.query->volume->classify(box);
    if (k != kInside) {
        return k;
    }
    const bool within = box.min_x >= c.min_x && box.max_x <= c.max_x && box.min_y >= c.min_y &&
                        box.max_y <= c.max_y && box.min_z >= c.min_z && box.max_z <= c.max_z;
    return within ? kInside : kPartial;
}

}  // namespace

bool leaf_may_match(const PackedLeaf& leaf, StateTest test) {
    if (leaf.byte_mode()) {
        for (size_t i = 0; i < leaf.cell_count; ++i) {
            if (test.matches(leaf.cell(i))) {
                return true;
            }
        }
        return false;
    }
    for (size_t k = 0; k < std::min<size_t>(leaf.palette_len, 16); ++k) {
        if (leaf.counts[k] != 0 && test.matches(leaf.palette[k])) {
            return true;
        }
    }
    return false;
}

uint64_t count_cube_in_volume(const LocatedQuery& q, const QueryCube& cube) {
    const int c = classify_cube_dyn(q, cube);
    if (c == kOutside) {
        return 0;
    }
    if (c == kInside) {
        return cube_volume(cube.edge);
    }
    if (cube.edge > kRowEdge) {
        uint64_t n = 0;
        for (int k = 0; k < 8; ++k) {
            n += count_cube_in_volume(q, octant(cube, k));
        }
        return n;
    }
    const VoxelBox w = world_box(q, cube);
    uint64_t n = 0;
    for (int32_t z = w.min_z; z <= w.max_z; ++z) {
        const int layer = classify_layer(q, w.min_x, w.min_y, z, cube.edge);
        if (layer == kOutside) {
            continue;
        }
        if (layer == kInside) {
            n += static_cast<uint64_t>(cube.edge) * static_cast<uint64_t>(cube.edge);
            continue;
        }
        for (int32_t y = w.min_y; y <= w.max_y; ++y) {
            Row row;
            if (!row_of(q, w.min_x, y, z, cube.edge, row)) {
                continue;
            }
            walk_row(
                q, row, [&](int32_t a, int32_t b) { n += static_cast<uint64_t>(b - a) + 1; },
                [&](int32_t) { ++n; });
        }
    }
    return n;
}

uint64_t count_voxels_in_node(const LeafSizes& sizes, const OctreeNode& node, const QueryCube& cube,
                              const LocatedQuery& q, StateTest test) {
    const int c = classify_cube_dyn(q, cube);
    if (c == kOutside) {
        return 0;
    }
    switch (node.kind()) {
        case OctreeNode::Kind::PackedLeaf:
            return c == kInside ? count_leaf_inside(node.leaf(), test)
                                : count_leaf_partial(sizes, node.leaf(), cube, q, test);
        case OctreeNode::Kind::EightValues: {
            const auto values = node.values();
            uint64_t n = 0;
            for (int k = 0; k < 8; ++k) {
                if (!test.matches(values[static_cast<size_t>(k)])) {
                    continue;
                }
                const QueryCube o = octant(cube, k);
                const int oc = classify_cube_dyn(q, o);
                if (oc == kInside) {
                    n += cube_volume(o.edge);
                } else if (oc == kPartial) {
                    n += count_cube_in_volume(q, o);
                }
            }
            return n;
        }
        case OctreeNode::Kind::Internal: {
            uint64_t n = 0;
            for (int k = 0; k < 8; ++k) {
                n += count_voxels_in_node(sizes, node.children()[static_cast<size_t>(k)],
                                          octant(cube, k), q, test);
            }
            return n;
        }
        case OctreeNode::Kind::Uniform:
            if (!test.matches(node.value())) {
                return 0;
            }
            return c == kInside ? cube_volume(cube.edge) : count_cube_in_volume(q, cube);
        default:
            return 0;
    }
}

uint64_t count_voxels_in_chunk(const VoxelChunk& chunk, const LocatedQuery& q, StateTest test) {
    std::shared_lock<std::shared_mutex> lock(chunk.lock);
    const QueryCube cube{0, 0, 0, chunk.size};
    const int c = classify_cube_dyn(q, cube);
    if (c == kOutside) {
        return 0;
    }
    if (chunk.root.kind() != OctreeNode::Kind::None) {
        return count_voxels_in_node(LeafSizes::of(chunk), chunk.root, cube, q, test);
    }
    if (!test.matches(chunk.fill)) {
        return 0;
    }
    return c == kInside ? cube_volume(cube.edge) : count_cube_in_volume(q, cube);
}

void edit_flags_in_volume(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                          const LocatedQuery& q, uint8_t flags, FlagMode mode,
                          lib_base::HeldExclusive<std::shared_mutex> chunk_lock,
                          StateCensus* changed) {
    // A node the mask leaves as it is needs no classification: above the
    // stock and inside what earlier moves cleared most nodes are such.
    if (edit_changes_nothing(node, flags, mode)) {
        return;
    }
    const int c = classify_cube_dyn(q, cube);
    if (c == kOutside) {
        return;
    }
    const auto count_cube = [&](uint8_t before, int32_t edge) {
        if (changed != nullptr && apply_flag_mode(before, flags, mode) != before) {
            (*changed)[before] += cube_volume(edge);
        }
    };
    if (cube.edge != sizes.leaf_edge) {
        if (c == kInside && node.kind() == OctreeNode::Kind::Uniform) {
            count_cube(node.value(), cube.edge);
            node.set_uniform(apply_flag_mode(node.value(), flags, mode));
            return;
        }
        if (c == kInside && node.kind() == OctreeNode::Kind::EightValues) {
            for (const uint8_t v : node.values()) {
                count_cube(v, cube.edge / 2);
            }
            map_eight_values(node, [&](uint8_t b) { return apply_flag_mode(b, flags, mode); });
            return;
        }
        node.subdivide();
        if (node.kind() == OctreeNode::Kind::Internal) {
            for (int k = 0; k < 8; ++k) {
                edit_flags_in_volume(sizes, node.children()[static_cast<size_t>(k)],
                                     octant(cube, k), q, flags, mode, chunk_lock, changed);
            }
        }
        node.collapse();
        return;
    }
    if (c == kPartial) {
        edit_leaf_partial(sizes, node, cube, q, flags, mode, changed);
        return;
    }
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            count_cube(node.value(), cube.edge);
            node.set_uniform(apply_flag_mode(node.value(), flags, mode));
            return;
        case OctreeNode::Kind::PackedLeaf:
            if (node.leaf().byte_mode()) {
                PackedLeaf& leaf = node.leaf();
                const PaletteRemap table{};
                if (mode == FlagMode::Set) {
                    set_flags_range(leaf, 0, leaf.cell_count, true, table, flags, changed);
                } else {
                    block_clear_flags_range(leaf, 0, leaf.cell_count, true, table, flags, changed);
                }
                node.compact();
                return;
            }
            edit_palette_inside(node, flags, mode, changed);
            return;
        default:
            return;
    }
}

bool find_hit_in_cube(const LocatedQuery& q, const QueryCube& cube) {
    const int c = classify_cube_dyn(q, cube);
    if (c == kOutside) {
        return false;
    }
    if (c == kInside) {
        return true;
    }
    if (cube.edge <= 1) {
        const VoxelBox w = world_box(q, cube);
        if (q.query->clip && !in_clip(*q.query->clip, w.min_x, w.min_y, w.min_z)) {
            return false;
        }
        return q.query->volume->contains(w.min_x, w.min_y, w.min_z);
    }
    for (int k = 0; k < 8; ++k) {
        if (find_hit_in_cube(q, octant(cube, k))) {
            return true;
        }
    }
    return false;
}

}  // namespace lib_voxel
