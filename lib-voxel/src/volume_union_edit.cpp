// Flag edits of several volumes in one walk. The edit of a mask sets or
// clears the same bits whichever volume makes it, so the voxels that the
// volumes' edits one after another change are those inside any of them,
// each changed from the state it had before the first: one walk of the
// union visits each node and leaf once, finds the leaf's cells the edit
// would move once, and rewrites its words once, however many of the
// volumes reach into it.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "internal/leaf_edit.hpp"
#include "internal/level_footprint.hpp"
#include "internal/level_rows_key.hpp"
#include "internal/walk_workers.hpp"
#include "lib_base/held.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/volume_query.hpp"

namespace lib_voxel {
namespace {

// The rows of a leaf (bit ly + (lz << leaf_shift)) that lie inside the box.
LeafRows rows_within(const LeafSizes& sizes, const VoxelBox& w, const VoxelBox& box) {
    LeafRows rows{};
    const std::optional<LeafSpan> span = leaf_span(w, box);
    if (!span) {
        return rows;
    }
    const auto [y0, y1, z0, z1] = *span;
    const uint64_t lane = ((uint64_t{1} << (y1 - y0 + 1)) - 1) << y0;
    for (int32_t lz = z0; lz <= z1; ++lz) {
        const size_t r0 = static_cast<size_t>(lz) << sizes.leaf_shift;
        rows[(r0 >> 6) & 3u] |= lane << (r0 & 63);
    }
    return rows;
}

LeafRows rows_and(const LeafRows& a, const LeafRows& b) {
    return {a[0] & b[0], a[1] & b[1], a[2] & b[2], a[3] & b[3]};
}

bool rows_empty(const LeafRows& r) {
    return (r[0] | r[1] | r[2] | r[3]) == 0;
}

bool cells_empty(const LeafCells& cells) {
    return std::all_of(cells.begin(), cells.end(), [](uint64_t w) { return w == 0; });
}

// A leaf that every query cuts partly (none covers it whole). The cells the
// edit would move are found once; each query in turn then adds its cells
// among those that no earlier query took, as the earlier moves would have
// left the leaf to it: a query whose bounds miss what is left asks nothing,
// and the others only the rows and columns of it. The words are rewritten
// once at the end.
void edit_leaf_union(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                     std::vector<LocatedQuery>& queries, uint8_t flags, FlagMode mode,
                     StateCensus* changed) {
    PackedLeaf* edited = leaf_to_edit(sizes, node, flags, mode);
    if (edited == nullptr) {
        return;
    }
    PackedLeaf& leaf = *edited;
    assert(leaf.cell_count <= PackedLeaf::kMaxExpandedCells && "leaves are at most 16 on a side");
    // The box of the leaf that any query reaches.
    const VoxelBox w = world_box(queries.front(), cube);
    VoxelBox reach = query_reach(*queries.front().query);
    for (const LocatedQuery& q : queries) {
        const VoxelBox r = query_reach(*q.query);
        reach = {std::min(reach.min_x, r.min_x), std::min(reach.min_y, r.min_y),
                 std::min(reach.min_z, r.min_z), std::max(reach.max_x, r.max_x),
                 std::max(reach.max_y, r.max_y), std::max(reach.max_z, r.max_z)};
    }
    // As for one volume: the cells the edit would move are found before any
    // slot is reserved, and the queries that reach none of them ask nothing.
    const LeafCells moving = leaf_cells_moving(leaf, sizes, w, reach, flags, mode);
    LeafCells left = moving;
    uint32_t columns = 0;
    LeafRows rows = rows_of_cells(left, sizes, columns);
    LeafCells cells{};
    for (const LocatedQuery& q : queries) {
        // A query none of whose rows holds such a cell is told so without
        // asking its volume.
        if (rows_empty(rows_and(rows, rows_within(sizes, w, query_reach(*q.query)))) ||
            rows_miss_query(rows, columns, sizes, cube, q)) {
            continue;
        }
        add_wanted_leaf_cells(sizes, cube, q, left, cells);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] &= ~cells[i];
        }
        if (cells_empty(left)) {
            break;
        }
        rows = rows_of_cells(left, sizes, columns);
    }
    edit_moving_cells(leaf, moving, cells, flags, mode == FlagMode::Set, changed);
    node.compact();
}

void edit_union(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                std::span<const LocatedQuery> queries, uint8_t flags, FlagMode mode,
                lib_base::HeldExclusive<std::shared_mutex> chunk_lock, StateCensus* changed) {
    if (queries.size() == 1) {
        edit_flags_in_volume(sizes, node, cube, queries.front(), flags, mode, chunk_lock, changed);
        return;
    }
    if (queries.empty() || edit_changes_nothing(node, flags, mode)) {
        return;
    }
    std::vector<LocatedQuery> live;
    live.reserve(queries.size());
    for (const LocatedQuery& q : queries) {
        const int c = classify_cube_dyn(q, cube);
        if (c == kInside) {
            // One query covers the node: the union is the whole node, which
            // that query's own edit changes.
            edit_flags_in_volume(sizes, node, cube, q, flags, mode, chunk_lock, changed);
            return;
        }
        if (c != kOutside) {
            live.push_back(q);
        }
    }
    if (live.size() <= 1) {
        if (!live.empty()) {
            edit_flags_in_volume(sizes, node, cube, live.front(), flags, mode, chunk_lock, changed);
        }
        return;
    }
    if (cube.edge == sizes.leaf_edge) {
        edit_leaf_union(sizes, node, cube, live, flags, mode, changed);
        return;
    }
    node.subdivide();
    if (node.kind() == OctreeNode::Kind::Internal) {
        for (int k = 0; k < 8; ++k) {
            edit_union(sizes, node.children()[static_cast<size_t>(k)], octant(cube, k), live, flags,
                       mode, chunk_lock, changed);
        }
    }
    node.collapse();
}

// The walk of edit_union on several threads. The nodes above the edge of
// the split are visited on the calling thread as the serial walk visits
// them, but where it would go down into a node of that edge the node, its
// cube and the queries that reach it are listed instead; the listed
// subtrees, which share no node, are then edited on the workers, each
// counting into its own census, and last the nodes above them are
// collapsed, children before parents, as the serial walk collapses each on
// its way back up. Every node ends as the serial walk leaves it.
class SplitWalk {
  public:
    SplitWalk(const LeafSizes& sizes, int32_t split_edge, uint8_t flags, FlagMode mode,
              lib_base::HeldExclusive<std::shared_mutex> chunk_lock, StateCensus* changed)
        : sizes_(sizes),
          split_edge_(split_edge),
          flags_(flags),
          mode_(mode),
          chunk_lock_(chunk_lock),
          changed_(changed) {}

    // edit_union's steps above the split.
    void walk(OctreeNode& node, const QueryCube& cube, std::span<const LocatedQuery> queries) {
        if (cube.edge <= split_edge_) {
            subtrees_.push_back({&node, cube, {queries.begin(), queries.end()}});
            pairs_ += queries.size();
            return;
        }
        if (queries.size() == 1) {
            walk_one(node, cube, queries.front());
            return;
        }
        if (queries.empty() || edit_changes_nothing(node, flags_, mode_)) {
            return;
        }
        std::vector<LocatedQuery> live;
        live.reserve(queries.size());
        for (const LocatedQuery& q : queries) {
            const int c = classify_cube_dyn(q, cube);
            if (c == kInside) {
                walk_one(node, cube, q);
                return;
            }
            if (c != kOutside) {
                live.push_back(q);
            }
        }
        if (live.size() <= 1) {
            if (!live.empty()) {
                walk_one(node, cube, live.front());
            }
            return;
        }
        descend(node, cube, live);
    }

    // Edits the listed subtrees on up to `workers` threads, then collapses
    // the nodes above them.
    void finish(size_t workers) {
        std::vector<StateCensus> counted(changed_ != nullptr ? subtrees_.size() : 0);
        run_on_walk_workers(subtrees_.size(), workers, [&](size_t i) {
            const Subtree& t = subtrees_[i];
            edit_union(sizes_, *t.node, t.cube, t.queries, flags_, mode_, chunk_lock_,
                       changed_ != nullptr ? &counted[i] : nullptr);
        });
        if (changed_ != nullptr) {
            for (const StateCensus& census : counted) {
                for (size_t v = 0; v < census.size(); ++v) {
                    (*changed_)[v] += census[v];
                }
            }
        }
        for (auto it = descended_.rbegin(); it != descended_.rend(); ++it) {
            (*it)->collapse();
        }
    }

    // The listed subtrees' queries, summed.
    uint64_t pairs() const { return pairs_; }

  private:
    struct Subtree {
        OctreeNode* node = nullptr;
        QueryCube cube;
        std::vector<LocatedQuery> queries;
    };

    // edit_flags_in_volume's steps above the split.
    void walk_one(OctreeNode& node, const QueryCube& cube, const LocatedQuery& q) {
        if (edit_changes_nothing(node, flags_, mode_)) {
            return;
        }
        const int c = classify_cube_dyn(q, cube);
        if (c == kOutside) {
            return;
        }
        if (c == kInside && node.kind() != OctreeNode::Kind::Internal) {
            // A uniform node or eight values changes by their values alone.
            edit_flags_in_volume(sizes_, node, cube, q, flags_, mode_, chunk_lock_, changed_);
            return;
        }
        descend(node, cube, std::span<const LocatedQuery>(&q, 1));
    }

    void descend(OctreeNode& node, const QueryCube& cube, std::span<const LocatedQuery> queries) {
        node.subdivide();
        descended_.push_back(&node);
        if (node.kind() == OctreeNode::Kind::Internal) {
            for (int k = 0; k < 8; ++k) {
                walk(node.children()[static_cast<size_t>(k)], octant(cube, k), queries);
            }
        }
    }

    const LeafSizes& sizes_;
    int32_t split_edge_;
    uint8_t flags_;
    FlagMode mode_;
    // The proof of the chunk's write lock, held for the whole walk.
    lib_base::HeldExclusive<std::shared_mutex> chunk_lock_;
    StateCensus* changed_;
    std::vector<Subtree> subtrees_;
    uint64_t pairs_ = 0;
    // The nodes gone down into, parents before children.
    std::vector<OctreeNode*> descended_;
};

// Subtrees of this many leaves on a side are the work items of a split
// walk: small enough that a batch's moves reach dozens of them, large
// enough that each repays its claim.
constexpr int32_t kSplitLeaves = 4;
// The subtree and query pairs that repay a worker: each asks its volume for
// a few leaves' rows, some microseconds, and waking a kept thread and
// waiting for it to leave costs some tens. A zigzag's probes flush one row
// at a time, which spread over eight workers made its generation many times
// slower.
constexpr uint64_t kPairsPerWorker = 32;

}  // namespace

void edit_flags_in_volumes(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                           std::span<const LocatedQuery> queries, uint8_t flags, FlagMode mode,
                           lib_base::HeldExclusive<std::shared_mutex> chunk_lock,
                           StateCensus* changed, const lib_polygon::Execution& execution) {
    const int32_t split_edge = sizes.leaf_edge * kSplitLeaves;
    if (execution.requested_workers() < 2 || cube.edge <= split_edge) {
        edit_union(sizes, node, cube, queries, flags, mode, chunk_lock, changed);
        return;
    }
    SplitWalk split(sizes, split_edge, flags, mode, chunk_lock, changed);
    split.walk(node, cube, queries);
    // A worker for every so many subtree and query pairs at most: a walk
    // that reaches only a few (a probe's flush of one row) edits them on
    // fewer threads, or on this one.
    const uint64_t workers =
        std::min<uint64_t>(execution.requested_workers(), split.pairs() / kPairsPerWorker);
    split.finish(static_cast<size_t>(workers));
}

namespace {

// The volumes of a union pass that reach each chunk, by chunk key.
struct ChunkVolumes {
    uint64_t key = 0;
    std::array<int32_t, 3> origin{};
    uint32_t query = 0;
};

class UnionMarker final : public ChunkMarker {
  public:
    UnionMarker(std::span<const VolumeQuery> queries, std::span<const ChunkVolumes> slots,
                uint8_t mask, FlagMode mode, StateCensus* changed,
                const lib_polygon::Execution& execution)
        : queries_(queries),
          slots_(slots),
          mask_(mask),
          mode_(mode),
          changed_(changed),
          execution_(execution) {}

    int classify_chunk(const ChunkPosition& at, int32_t edge) const override {
        bool partial = false;
        for (const LocatedQuery& q : located(at)) {
            const int c = classify_cube_dyn(q, {0, 0, 0, edge});
            if (c == kInside) {
                return kInside;
            }
            partial = partial || c == kPartial;
        }
        return partial ? kPartial : kOutside;
    }
    void walk(const LeafSizes& sizes, OctreeNode& root, const ChunkPosition& at, int32_t edge,
              lib_base::HeldExclusive<std::shared_mutex> chunk_lock) const override {
        edit_flags_in_volumes(sizes, root, {0, 0, 0, edge}, located(at), mask_, mode_, chunk_lock,
                              changed_, execution_);
    }

  private:
    // The queries that reach the chunk, located at it, in the order given.
    std::vector<LocatedQuery> located(const ChunkPosition& at) const {
        const auto first =
            std::lower_bound(slots_.begin(), slots_.end(), at.key,
                             [](const ChunkVolumes& s, uint64_t key) { return s.key < key; });
        std::vector<LocatedQuery> out;
        for (auto it = first; it != slots_.end() && it->key == at.key; ++it) {
            out.push_back({&queries_[it->query], at.origin});
        }
        return out;
    }

    std::span<const VolumeQuery> queries_;
    std::span<const ChunkVolumes> slots_;
    uint8_t mask_;
    FlagMode mode_;
    StateCensus* changed_;
    lib_polygon::Execution execution_;
};

// The queries of a union pass with the layers each meets alike drawn into
// footprints, one per range of layers: the footprints, and the queries left
// to ask. What a drawn query holds outside its alike layers is drawn layer by
// layer where it is a layer or two thick (a ramp's lowest layers), and is
// otherwise left to ask as the query clipped to those layers.
struct DrawnQueries {
    std::vector<std::shared_ptr<const LevelFootprint>> footprints;
    std::vector<VolumeQuery> rest;
};

// Layers below or above a query's alike ones that are drawn one by one, at
// most: a thicker slab is left to ask as it is.
constexpr int32_t kLayersDrawnApart = 2;

using LayerGroups = std::map<std::pair<int32_t, int32_t>, std::vector<VolumeQuery>>;

}  // namespace

// A footprint as its group's queries drew it: their keys at its first layer,
// the grid's tile alignment, the members it refused (by place) and the
// footprint, none where it drew no cell.
struct LevelRowsMemo::State {
    struct Entry {
        std::array<int32_t, 2> anchor{};
        std::vector<LevelRowsKey> keys;
        std::vector<size_t> refused;
        std::shared_ptr<const LevelFootprint> footprint;
    };
    std::mutex mutex;
    // The newest last.
    std::deque<Entry> entries;
    uint64_t taken_over = 0;
};

LevelRowsMemo::LevelRowsMemo() : state_(std::make_unique<State>()) {}
LevelRowsMemo::~LevelRowsMemo() = default;

uint64_t LevelRowsMemo::taken_over() const {
    const std::lock_guard lock(state_->mutex);
    return state_->taken_over;
}

namespace {

// Footprints a memo keeps: a pocket's levels follow one another, each of
// one or two ranges of layers (the moves' own and a ramp's lowest layers).
constexpr size_t kKeptFootprints = 4;

// The keys of a group's queries at its first layer; none where some query
// has none.
std::optional<std::vector<LevelRowsKey>> group_keys(std::span<const VolumeQuery> members,
                                                    int32_t z) {
    std::vector<LevelRowsKey> keys;
    keys.reserve(members.size());
    for (const VolumeQuery& q : members) {
        const std::optional<LevelRowsKey> key = level_rows_key(q, z);
        if (!key) {
            return std::nullopt;
        }
        keys.push_back(*key);
    }
    return keys;
}

// Takes over a kept footprint of the same keys for the group's layers, its
// refused members into `refused`; false where none is kept.
bool take_kept(LevelRowsMemo::State& memo, const std::array<int32_t, 2>& anchor,
               const std::vector<LevelRowsKey>& keys, LayerRange layers,
               std::span<const VolumeQuery> members, DrawnQueries& out,
               std::vector<VolumeQuery>& refused) {
    const std::lock_guard lock(memo.mutex);
    for (const LevelRowsMemo::State::Entry& e : memo.entries) {
        if (e.anchor != anchor || e.keys != keys) {
            continue;
        }
        for (const size_t i : e.refused) {
            refused.push_back(members[i]);
        }
        if (e.footprint) {
            out.footprints.push_back(e.footprint->at_layers(layers));
        }
        ++memo.taken_over;
        return true;
    }
    return false;
}

void keep(LevelRowsMemo::State& memo, LevelRowsMemo::State::Entry entry) {
    const std::lock_guard lock(memo.mutex);
    memo.entries.push_back(std::move(entry));
    while (memo.entries.size() > kKeptFootprints) {
        memo.entries.pop_front();
    }
}

// Draws each group's queries into one footprint of its layers; the queries
// a footprint refuses go to `refused`. With a memo, a group whose footprint
// is kept takes it over, and those drawn are kept.
void draw_groups(const VoxelGrid& grid, const LayerGroups& groups, DrawnQueries& out,
                 std::vector<VolumeQuery>& refused, LevelRowsMemo* memo) {
    const std::array<int32_t, 2> anchor{grid.anchor()[0], grid.anchor()[1]};
    for (const auto& [layers, members] : groups) {
        const LayerRange range{layers.first, layers.second};
        std::optional<std::vector<LevelRowsKey>> keys;
        if (memo != nullptr) {
            keys = group_keys(members, layers.first);
            if (keys && take_kept(memo->state(), anchor, *keys, range, members, out, refused)) {
                continue;
            }
        }
        VoxelBox area = query_reach(members.front());
        for (const VolumeQuery& q : members) {
            const VoxelBox r = query_reach(q);
            area = {std::min(area.min_x, r.min_x), std::min(area.min_y, r.min_y), 0,
                    std::max(area.max_x, r.max_x), std::max(area.max_y, r.max_y), 0};
        }
        auto footprint = std::make_shared<LevelFootprint>(area, range, anchor[0], anchor[1]);
        std::vector<size_t> refused_members;
        for (size_t i = 0; i < members.size(); ++i) {
            if (!footprint->add(members[i])) {
                refused.push_back(members[i]);
                refused_members.push_back(i);
            }
        }
        footprint->note_whole_tiles();
        const VoxelBox cells = footprint->bounds();
        const bool drawn = cells.min_x <= cells.max_x;
        if (keys) {
            // Read-only from here: the pass and later ones may share it.
            keep(memo->state(), {anchor, std::move(*keys), std::move(refused_members),
                                 drawn ? footprint : nullptr});
        }
        if (drawn) {
            out.footprints.push_back(std::move(footprint));
        }
    }
}

DrawnQueries draw_level_moves(const VoxelGrid& grid, std::span<const VolumeQuery> queries,
                              LevelRowsMemo* memo) {
    DrawnQueries out;
    LayerGroups alike;
    for (const VolumeQuery& q : queries) {
        if (const std::optional<LayerRange> layers = LevelFootprint::level_layers(q)) {
            alike[{layers->from, layers->to}].push_back(q);
        } else {
            out.rest.push_back(q);
        }
    }
    std::vector<VolumeQuery> refused;
    draw_groups(grid, alike, out, refused, memo);
    LayerGroups single;
    for (const auto& [layers, members] : alike) {
        for (const VolumeQuery& q : members) {
            if (std::find_if(refused.begin(), refused.end(), [&](const VolumeQuery& r) {
                    return r.volume == q.volume && r.clip == q.clip;
                }) != refused.end()) {
                continue;
            }
            const VoxelBox reach = query_reach(q);
            const auto rest_of = [&](int32_t from, int32_t to) {
                if (from > to) {
                    return;
                }
                const bool apart = to - from < kLayersDrawnApart;
                for (int32_t z = from; z <= to; z += apart ? 1 : to - from + 1) {
                    const int32_t top = apart ? z : to;
                    const VoxelBox slab{reach.min_x, reach.min_y, z, reach.max_x, reach.max_y, top};
                    if (q.volume->classify(slab) == kOutside) {
                        continue;
                    }
                    if (apart) {
                        single[{z, z}].push_back({q.volume, slab});
                    } else {
                        out.rest.push_back({q.volume, slab});
                    }
                }
            };
            rest_of(reach.min_z, layers.first - 1);
            rest_of(layers.second + 1, reach.max_z);
        }
    }
    draw_groups(grid, single, out, out.rest, memo);
    out.rest.insert(out.rest.end(), refused.begin(), refused.end());
    return out;
}

}  // namespace

void mark_flags_in_volumes(VoxelGrid& grid, std::span<const Volume* const> volumes, uint8_t mask,
                           FlagMode mode, StateCensus* changed,
                           const lib_polygon::Execution& execution, LevelRowsMemo* memo) {
    if (volumes.size() == 1) {
        mark_flags_in_volume(grid, *volumes.front(), mask, mode, changed, execution);
        return;
    }
    // The union is the same in any order; within a leaf each volume asks
    // only the cells the ones before it left, so the volumes that settle
    // cells cheaply and take most go first: those met alike at every height
    // (a level move's rows are spans), then those of the largest bounds (a
    // row before the helix that leads into it).
    std::vector<const Volume*> ordered(volumes.begin(), volumes.end());
    const auto rank = [](const Volume* v) {
        const VoxelBox b = v->bounds();
        const std::optional<LayerRange> alike = v->alike_layers();
        const bool level = alike && alike->from <= b.min_z && alike->to >= b.max_z;
        const int64_t area = (int64_t{b.max_x} - b.min_x + 1) * (int64_t{b.max_y} - b.min_y + 1);
        return std::pair<int, int64_t>{level ? 0 : 1, -area};
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Volume* a, const Volume* b) { return rank(a) < rank(b); });
    std::vector<VolumeQuery> each;
    each.reserve(ordered.size());
    for (const Volume* volume : ordered) {
        each.push_back(VolumeQuery::in_grid(*volume, grid));
    }
    // The footprints first (each the union of the level moves of a range of
    // layers), then what they leave of the moves, in the moves' order.
    const DrawnQueries drawn = draw_level_moves(grid, each, memo);
    std::vector<VolumeQuery> queries;
    queries.reserve(drawn.footprints.size() + drawn.rest.size());
    for (const auto& footprint : drawn.footprints) {
        queries.push_back(VolumeQuery::in_grid(*footprint, grid));
    }
    queries.insert(queries.end(), drawn.rest.begin(), drawn.rest.end());
    std::vector<ChunkVolumes> slots;
    for (size_t i = 0; i < queries.size(); ++i) {
        for (const ChunkPosition& at : voxel_blocks_in_box(grid, queries[i])) {
            slots.push_back({at.key, at.origin, static_cast<uint32_t>(i)});
        }
    }
    // By chunk, and within a chunk in the volumes' order.
    std::stable_sort(slots.begin(), slots.end(),
                     [](const ChunkVolumes& a, const ChunkVolumes& b) { return a.key < b.key; });
    std::vector<ChunkPosition> chunks;
    for (const ChunkVolumes& s : slots) {
        if (chunks.empty() || chunks.back().key != s.key) {
            chunks.push_back({s.key, s.origin});
        }
    }
    mark_chunks(grid, chunks, mask, mode,
                UnionMarker(queries, slots, mask, mode, changed, execution), changed);
}

}  // namespace lib_voxel
