/*
 * Checks the statistics worked out from a marked voxel stock and a toolpath at the end of a
 * generation run. A test marks and cuts voxels in a stock grid, hands it to the run helper and
 * then reads the result from the shared generation state, not from the return value. The run must
 * be started under the id that is passed along, because a cancelled or overtaken run has to leave
 * the state untouched. Volumes follow from voxel counts, so the expected numbers can be worked out
 * by hand.
 */
#include "rid_uri/project/toolpath_stats.hpp"

#include <gtest/gtest.h>

#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"

namespace rid_uri::project::toolpath_stats_test {
namespace {

using generation::GenerationStatus;
using generation::StockModel;
using lib_voxel::FlagMode;
using lib_voxel::VoxelBox;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;

// A marked voxel counts toward the operation volume, and toward the cut volume as well once its
// material bit is cleared. Marking without clearing gives a voxel that was claimed but not cut.
constexpr uint8_t kMarked = lib_voxel::kMarkedBit;
constexpr uint8_t kMaterial = lib_voxel::kMaterialBit;

// Changes the grid that the stock points to, so the edit shows through every holder of that
// pointer even though the stock is passed as const.
void edit(const StockModel& stock, const VoxelBox& box, uint8_t bits, FlagMode mode) {
    const lib_voxel::BoxVolume volume(box);
    lib_voxel::mark_flags_in_volume(*stock.grid, volume, bits, mode);
}

// Claims the box and removes its material.
void claim_and_cut(const StockModel& stock, const VoxelBox& box) {
    edit(stock, box, kMarked, FlagMode::Set);
    edit(stock, box, kMaterial, FlagMode::Clear);
}

// Box bounds include both ends, so equal corners describe exactly one voxel.
VoxelBox voxel(int32_t x, int32_t y, int32_t z) {
    return {x, y, z, x, y, z};
}

// A project with its generation state at run 1, started as a worker does.
struct StatsRun {
    // Must stay declared before the state, which is taken from the project while the members are
    // initialised.
    std::shared_ptr<Project> project =
        Project::create("P", "Oak", Vec3{40, 20, 5}, Machine::create("M"));
    std::shared_ptr<generation::GenerationState> state = project->generation_state();
    static constexpr uint64_t kId = 1;

    // The request counter gets the run's id first, so the run is the latest request when it
    // starts. A later counter value marks it as overtaken.
    StatsRun() {
        state->request_counter().store(kId);
        EXPECT_TRUE(state->start_run(kId));
    }

    // Takes the front stock by value, so callers move it in and must copy its grid pointer
    // beforehand if they want to compare it. A null back stock stands for a job without a second
    // side.
    CamResult<void> stats(StockModel front, OvercutCounts overcut = {},
                          generation::SharedStock back = nullptr) {
        return compute_toolpath_stats(state, *project, std::move(front), std::move(back), overcut,
                                      kId);
    }
};

// Has the same 40 × 20 × 5 size as the project's stock. At resolution 0.5 a voxel holds 0.125 mm³,
// at 1.0 exactly 1 mm³.
StockModel stock(double resolution) {
    return generation::create_stock_model(40, 20, 5, 0, 0, resolution, 0).value();
}

// The 384 claimed voxels are all cut, so both volumes are 48 mm³. The overcut counts 3 and 2 add
// up to 5 voxels for the total, and the second alone gives the waste.
TEST(ToolpathStats, ExactRemovalAndOvercutVolumes) {
    StatsRun run;
    StockModel front = stock(0.5);
    claim_and_cut(front, {4, 4, -6, 11, 11, -1});  // 8 × 8 × 6 voxels of 0.125 mm³
    const auto grid = front.grid;
    ASSERT_TRUE(run.stats(std::move(front), {3, 2}));
    const auto stats = run.state->stats();
    ASSERT_TRUE(stats);
    EXPECT_DOUBLE_EQ(stats->operation_volume_mm3, 384 * 0.125);
    EXPECT_DOUBLE_EQ(stats->cut_volume_mm3, stats->operation_volume_mm3);
    EXPECT_FALSE(stats->resolution_limited);
    EXPECT_DOUBLE_EQ(stats->overcut_volume_mm3, 5 * 0.125);
    EXPECT_DOUBLE_EQ(stats->overcut_waste_volume_mm3, 2 * 0.125);
    // Computing the statistics leaves the run in this status and does not finish it.
    EXPECT_EQ(run.state->status(), GenerationStatus::ComputingStats);
    EXPECT_EQ(run.state->front_stock(), grid);
    EXPECT_EQ(run.state->back_stock(), nullptr);

    StatsRun exact;
    StockModel again = stock(0.5);
    claim_and_cut(again, {4, 4, -6, 11, 11, -1});
    ASSERT_TRUE(exact.stats(std::move(again)));
    EXPECT_EQ(exact.state->stats()->overcut_volume_mm3, 0.0);
    EXPECT_EQ(exact.state->stats()->overcut_waste_volume_mm3, 0.0);
}

// Ten uncut claimed voxels three apart on a row; the first `touching` of
// them get a cut voxel right beside them.
TEST(ToolpathStats, ResolutionLimitedAboveOneHalf) {
    // The result is limited when more than half of the uncut voxels touch a cut one: 6 of 10 is,
    // exactly 5 of 10 is not.
    struct Case {
        int touching;
        bool limited;
    };
    for (const Case c : {Case{6, true}, Case{5, false}, Case{0, false}, Case{10, true}}) {
        StatsRun run;
        StockModel front = stock(1.0);
        // With a spacing of three, the cut voxel at 3i + 1 is two steps away from the next uncut
        // one at 3i + 3. Each cut therefore touches one uncut voxel, and the count equals
        // `touching`.
        for (int i = 0; i < 10; ++i) {
            edit(front, voxel(3 * i, 5, -2), kMarked, FlagMode::Set);
            if (i < c.touching) {
                claim_and_cut(front, voxel(3 * i + 1, 5, -2));
            }
        }
        ASSERT_TRUE(run.stats(std::move(front)));
        const auto stats = run.state->stats();
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->resolution_limited, c.limited) << c.touching;
        EXPECT_DOUBLE_EQ(stats->operation_volume_mm3, 10.0 + c.touching) << c.touching;
        EXPECT_DOUBLE_EQ(stats->cut_volume_mm3, c.touching) << c.touching;
    }
}

// Four tool change moves count as two changes: the first one loads tool 1, and the repeated 2
// changes nothing. The traverse is counted with the two rapids, which makes three.
TEST(ToolpathStats, MovesTimedAndCountedWithTheProjectMachine) {
    StatsRun run;
    toolpath::plan::Toolpath segment;
    const auto move = [&](MoveType type, Point3D target, uint32_t number = 0) {
        ToolMove m;
        m.type = type;
        m.target = target;
        m.number = number;
        m.feed_rate = 800;
        segment.moves.push_back(m);
    };
    move(MoveType::ToolChange, {}, 1);
    move(MoveType::Rapid, {0, 0, 5});
    move(MoveType::Linear, {10, 0, -1});
    move(MoveType::Linear, {10, 10, -1});
    move(MoveType::ToolChange, {}, 2);
    move(MoveType::ToolChange, {}, 2);
    move(MoveType::Traverse, {0, 10, -1});
    move(MoveType::ToolChange, {}, 3);
    move(MoveType::Rapid, {0, 0, 5});
    run.state->set_toolpath(StatsRun::kId, {segment});

    ASSERT_TRUE(run.stats(stock(1.0)));
    const auto stats = run.state->stats();
    ASSERT_TRUE(stats);
    // The expected times come from the same estimator, so this checks that the project's machine
    // limits reach it, not the estimate itself.
    const toolpath::plan::MoveTimeEstimate want =
        toolpath::plan::estimate_move_times(segment.moves, motion_limits(*run.project->machine()));
    EXPECT_EQ(stats->total_moves, 9u);
    EXPECT_EQ(stats->cutting_moves, 2u);
    EXPECT_EQ(stats->rapid_moves, 3u);
    EXPECT_EQ(stats->tool_changes, 2u);
    EXPECT_DOUBLE_EQ(stats->total_cutting_distance_mm, want.total_cutting_distance_mm);
    // The traverse runs from x = 10 to x = 0 at constant height, hence 10 mm.
    EXPECT_DOUBLE_EQ(stats->total_traverse_distance_mm, 10.0);
    EXPECT_DOUBLE_EQ(stats->estimated_cutting_time_seconds, want.estimated_cutting_time_seconds);
    EXPECT_GT(stats->estimated_rapid_time_seconds, 0.0);
    EXPECT_EQ(stats->estimated_duration_seconds,
              stats->estimated_cutting_time_seconds + stats->estimated_rapid_time_seconds);
    // Nothing claimed: no volumes.
    EXPECT_EQ(stats->operation_volume_mm3, 0.0);
    EXPECT_FALSE(stats->resolution_limited);
}

// Covers both ways to stop a run: the cancel flag, and a request counter that has moved past the
// run's id. Neither may leave statistics or a stock behind.
TEST(ToolpathStats, CancelledOrSupersededRunStoresNothing) {
    for (const bool superseded : {false, true}) {
        StatsRun run;
        if (superseded) {
            run.state->request_counter().store(StatsRun::kId + 1);
        } else {
            run.state->cancel_flag().store(true);
        }
        const auto result = run.stats(stock(1.0));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), CamError::Kind::Cancelled);
        EXPECT_EQ(run.state->stats(), std::nullopt);
        EXPECT_EQ(run.state->front_stock(), nullptr);
    }
}

TEST(ToolpathStats, BackStockHandedOverUnmeasured) {
    StatsRun run;
    StockModel front = stock(1.0);
    StockModel back = stock(1.0);
    claim_and_cut(front, {0, 0, -2, 1, 1, -1});
    // Cuts 10 × 10 × 5 = 500 voxels on the back. The expected 8.0 is the front's 2 × 2 × 2 alone,
    // so any measuring of the back would show.
    claim_and_cut(back, {0, 0, -5, 9, 9, -1});
    const auto back_grid = back.grid;
    ASSERT_TRUE(run.stats(std::move(front), {}, back.grid));
    EXPECT_DOUBLE_EQ(run.state->stats()->cut_volume_mm3, 8.0);
    EXPECT_EQ(run.state->back_stock(), back_grid);
}

}  // namespace
}  // namespace rid_uri::project::toolpath_stats_test
