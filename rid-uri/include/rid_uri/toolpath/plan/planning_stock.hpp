#pragma once
// The stock as the moves planned so far leave it. Every move that removes
// stock goes through PlanningStock::apply_move, which counts the material the
// move cuts outside what the operations claimed (into the part, into waste)
// before it clears the move's volume, and, for a laser, records the burnt
// spot so that later passes can tell burnt stock from fresh.
//
// One record per program segment; the generation run plans on one thread, so
// the record has no lock of its own (settle may spread one update of the
// model over workers, joined before it returns). The stock model is shared and guards
// itself (its map's lock before a chunk's); while a segment is planned its
// planner is the model's only writer, which the overcut counts rely on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/stock_probe.hpp"

namespace lib_voxel {
class LevelRowsMemo;
}  // namespace lib_voxel

namespace rid_uri::toolpath::plan {

// Planning modes (the machine kind of the batch); only the laser is told
// apart from the rest.
inline constexpr uint8_t kLaserMode = 1;

// The edge of the burn index's square cells (mm): a coordinate v lies in
// cell floor(2 v).
inline constexpr double kSpotCellsPerMm = 2.0;

// One grown keep-out region of the group being planned, with the top of its
// obstacle.
struct ObstacleRegion {
    lib_polygon::PolygonSet region;
    double z_top = 0.0;
};

// One burn of a laser move or pulse, with the beam's spot radius.
struct LaserSpot {
    enum class Kind : uint8_t { Straight = 0, Arc = 1 };

    Kind kind = Kind::Straight;
    double spot_radius = 0.0;
    // Straight.
    double start_x = 0.0;
    double start_y = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    // Arc: radius, start angle (radians, of the start seen from the centre)
    // and signed sweep (negative clockwise).
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;
    double center_x = 0.0;
    double center_y = 0.0;
};

struct SpotCell {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const SpotCell&, const SpotCell&) = default;
};

struct SpotCellHash {
    size_t operator()(const SpotCell& c) const noexcept {
        const auto x = static_cast<uint64_t>(c.x);
        const auto y = static_cast<uint64_t>(c.y);
        return static_cast<size_t>((x * 0x9E3779B97F4A7C15ull) ^
                                   (y + 0x632BE59BD9B4E019ull + (x << 6) + (x >> 2)));
    }
};

// The burn cell of a coordinate (mm).
int64_t spot_cell_of(double v);

class StockColumns;

// The column scans the stock probes read, kept while the stock stays as it
// is. A copy starts without them: each record keeps its own.
class ProbeColumns {
  public:
    ProbeColumns() = default;
    ProbeColumns(const ProbeColumns&) {}
    ProbeColumns& operator=(const ProbeColumns&) {
        columns_.reset();
        return *this;
    }
    ProbeColumns(ProbeColumns&&) noexcept = default;
    ProbeColumns& operator=(ProbeColumns&&) noexcept = default;
    ~ProbeColumns() = default;

    // The kept scans of `grid` for `mask`, made when none are kept; columns
    // past the grid read as uncut stock when `past_is_stock`.
    std::shared_ptr<StockColumns> of(const lib_voxel::VoxelGrid& grid, uint8_t mask,
                                     bool past_is_stock);
    // Drops the kept scans: the stock has changed.
    void forget() { columns_.reset(); }
    // Drops the kept scans of the tiles holding columns of the box (x and y
    // of voxel indices): the stock has changed only there.
    void forget(const lib_voxel::VoxelBox& columns);

  private:
    std::shared_ptr<StockColumns> columns_;
};

// The volumes of the moves an open batch holds back, in the order held, and
// per block of columns how many of the first of them are cleared over it
// already. A copy starts closed and empty: each record holds its own.
class HeldMoves {
  public:
    // Blocks of columns 2^kBlockShift on a side, by x >> kBlockShift and
    // y >> kBlockShift of their columns' voxel indices.
    static constexpr int32_t kBlockShift = 5;

    HeldMoves() = default;
    HeldMoves(const HeldMoves&) {}
    HeldMoves& operator=(const HeldMoves&) {
        volumes_.clear();
        bounds_.clear();
        pending_.clear();
        cleared_.clear();
        whole_.clear();
        open_ = false;
        return *this;
    }
    HeldMoves(HeldMoves&&) noexcept = default;
    HeldMoves& operator=(HeldMoves&&) noexcept = default;
    ~HeldMoves() = default;

    bool open() const { return open_; }
    void set_open(bool open) { open_ = open; }
    void hold(std::unique_ptr<lib_voxel::Volume> volume);
    const std::vector<std::unique_ptr<lib_voxel::Volume>>& volumes() const { return volumes_; }
    // The bounds of volume i, as it gave them when held.
    const lib_voxel::VoxelBox& bounds_of(size_t i) const { return bounds_[i]; }
    // The indices of the volumes held, less those cleared whole when
    // forget_cleared_whole last ran, in the order held: a probe passes over
    // the others without asking them.
    std::span<const size_t> pending() const { return pending_; }
    // Drops the volumes cleared whole from pending().
    void forget_cleared_whole();
    // How many of the first volumes are cleared over block (bx, by).
    size_t cleared_in(int64_t bx, int64_t by) const;
    // Records that every volume held now is cleared over block (bx, by).
    void mark_cleared(int64_t bx, int64_t by);
    // Whether volume i is cleared everywhere, and a record that it is.
    bool cleared_whole(size_t i) const { return i < whole_.size() && whole_[i]; }
    void mark_cleared_whole(size_t i);
    // Whether volume i is cleared over every block that holds a column of
    // the box (blocks counted from the grid's anchor); false for a box over
    // more than kMostBlocksLooked blocks.
    bool cleared_everywhere(const lib_voxel::VoxelBox& columns,
                            const std::array<int32_t, 3>& anchor, size_t i) const;
    static constexpr int64_t kMostBlocksLooked = 256;
    // The held volumes, handed over; none are held after.
    std::vector<std::unique_ptr<lib_voxel::Volume>> take() {
        bounds_.clear();
        pending_.clear();
        cleared_.clear();
        whole_.clear();
        return std::exchange(volumes_, {});
    }

  private:
    static uint64_t block_key(int64_t bx, int64_t by) {
        return static_cast<uint64_t>(bx) << 32 ^ static_cast<uint32_t>(by);
    }

    std::vector<std::unique_ptr<lib_voxel::Volume>> volumes_;
    std::vector<lib_voxel::VoxelBox> bounds_;
    std::vector<size_t> pending_;
    std::unordered_map<uint64_t, size_t> cleared_;
    std::vector<bool> whole_;
    bool open_ = false;
};

// How many blocks of columns a held move may reach and still be cleared
// whole by a probe: a row on the 0.2 mm plate's pocket, not one across it.
inline constexpr int64_t kWholeMoveBlocks = 32;

struct PlanningStock {
    // The grown keep-out regions of the group being planned; the planner
    // refills them for every group.
    std::vector<ObstacleRegion> obstacle_regions;
    // Burns in the order they were made, and per 0.5 mm cell the indices of
    // the burns that reach into it, in the order recorded.
    std::vector<LaserSpot> laser_spots;
    std::unordered_map<SpotCell, std::vector<size_t>, SpotCellHash> laser_spot_index;
    // The generation run's stock model; the batches of one pass plan against
    // it one after another.
    std::shared_ptr<lib_voxel::VoxelGrid> stock;
    double safe_z = 0.0;
    // Material voxels cut that no operation claimed: part stock, and stock
    // the project treats as waste. The moves a batch holds are counted when
    // it clears them (settle, which the probes' views call), hence mutable.
    mutable uint64_t overcut_part_voxels = 0;
    mutable uint64_t overcut_waste_voxels = 0;
    // Set by move assembly before each group; the entry moves read it.
    uint8_t entries_in_waste = 0;
    // The machine kind of the batch (kLaserMode for a laser).
    uint8_t mode = 0;
    uint8_t material_bit = 1;
    uint8_t marked_bit = 2;
    // The probes' column scans of the material bit, dropped by every move
    // that changes a voxel.
    mutable ProbeColumns probe_columns;
    // The moves an open batch holds back; cleared by settle, which the
    // probes' views call, so mutable.
    mutable HeldMoves held_moves;
    // How the updates of the stock spread their walk over threads (the
    // project's parallel preference); the stock and the counts are the same
    // on any number of threads.
    lib_polygon::Execution execution = lib_polygon::Execution::serial();
    // The footprints of the moves cleared last (create makes it): a pocket's
    // next level, drawing the same rows at its layers, takes them over.
    std::shared_ptr<lib_voxel::LevelRowsMemo> level_rows;
    // A held move over at most this many blocks of columns (HeldMoves) that
    // a probe reads is cleared whole, the others only over the probe's
    // blocks: the stock and the counts are the same either way.
    int64_t whole_move_blocks = kWholeMoveBlocks;

    // A record over `stock` for a batch of machine kind `mode`.
    static PlanningStock create(std::shared_ptr<lib_voxel::VoxelGrid> stock, uint8_t mode,
                                double safe_z);

    // The view the stock probes search: the model, the laser's fixed depth,
    // and unclaimed material as what blocks. Each probe of the view clears
    // the moves a batch holds over the columns it reads first
    // (settle_columns).
    PlannerStockContext probe_context() const;

    // Applies one move: counts the unclaimed material it cuts, clears the
    // material bit inside its volume, and for a laser records the burn. In a
    // laser batch only a burning move with a power above 0 changes anything;
    // a move without a tool, or (not a laser) never below z = 0, changes
    // nothing.
    void apply_move(const Point3D& start, const Point3D& end, const std::optional<MoveArc>& arc,
                    const std::optional<ToolShape>& shape, bool burning, int32_t power);

    // Opens a batch: the moves applied while it is open (a laser's aside,
    // which change the stock at once) are held back and cleared together, in
    // one walk of the stock for all of them, at settle or at close_batch (or
    // when columns() is asked for). A probe clears them only over the
    // columns it reads (settle_columns), and they stay held: clearing a bit
    // twice changes nothing the second time, and each voxel is counted
    // under the state it had when first cleared, so the stock and the
    // counts come out as the moves one after another leave them. Until then
    // the grid is as the moves before the first held one left it, but over
    // the columns probes have read: a reader of the grid itself (not
    // through the probes' views) settles first, or settle_columns over
    // what it reads. Opening an open batch does nothing.
    void open_batch();
    // Clears the moves the batch holds; the batch stays open.
    void settle() const;
    // Clears the moves the batch holds over the columns of the box (x and y
    // of voxel indices; z unused), counting what they take there; the
    // moves stay held, and the probes' scans of the tiles that changed are
    // dropped.
    void settle_columns(const lib_voxel::VoxelBox& columns) const;
    // settle_columns over the columns that meet the box (mm), a column more
    // on every side; a box that is not finite settles everything.
    void settle_area(double min_x, double min_y, double max_x, double max_y) const;
    // Clears the moves the batch holds and closes it; does nothing when no
    // batch is open.
    void close_batch();

    // The column scans of the material bit as the stock stands now, shared
    // by the probes until a move changes it. The moves a batch holds are
    // cleared first.
    std::shared_ptr<StockColumns> columns() const;
    // The column scans, with the moves a batch holds cleared only over the
    // area (settle_area): the scans may be read only there.
    std::shared_ptr<StockColumns> columns_over(double min_x, double min_y, double max_x,
                                               double max_y) const;

    // The burns recorded in the cell, none when it has none.
    std::span<const size_t> spots_in_cell(int64_t x, int64_t y) const;
};

}  // namespace rid_uri::toolpath::plan
