/*
 * Drives emit_cut_segment over small hand-built stocks and compares the feeds, moves, collision
 * events and voxels it leaves with values worked out beforehand. A test wraps a grid in a
 * PlannerState, fills an EmissionSettings by hand or from a CuttingGroup, then emits segments. The
 * test and the state share the grid, so voxels can be read back after a cut. A state without a
 * grid leaves the stock out, which isolates the feed and merging rules.
 * EmissionSettings::for_group reads both the group and the state, so their fields must be set
 * before it is called.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib_voxel/volume_query.hpp"
#include "rid_uri/toolpath/plan/segment_emission.hpp"
#include "stock_paint_support.hpp"

namespace rid_uri::toolpath::plan::planning_stock_emission_test {
namespace {

using lib_voxel::VoxelGrid;

// The box lists the three lower limits, then the three upper ones, so {0, 0, -10, 60, 60, 0} has
// its top at z = 0. The fill region is the grid's own bounds, which leaves no empty margin inside
// the box.
std::shared_ptr<VoxelGrid> stock_grid(const std::array<double, 6>& box, double resolution) {
    auto grid = VoxelGrid::create(box, resolution);
    EXPECT_TRUE(grid.has_value());
    auto shared = std::make_shared<VoxelGrid>(std::move(*grid));
    shared->fill_stock(lib_voxel::StockRegion(shared->bounds()));
    return shared;
}

// A null grid is a valid argument: the state then keeps its default stock, and a cut meets no
// material. The stock is created as a non-laser one, whatever batch_kind a test later sets on the
// state.
PlannerState state_on(std::shared_ptr<VoxelGrid> grid) {
    PlannerState state;
    if (grid) {
        state.stock = PlanningStock::create(std::move(grid), 0, 5.0);
    }
    return state;
}

// Fields not set here keep their defaults, so a test that needs a tool, an engagement reference or
// a collision check must set them itself. With no samples both direction lists stay empty and
// nothing is divided by zero.
EmissionSettings settings_with(size_t samples, double h_feed, double v_feed) {
    EmissionSettings s;
    s.h_feed_rate = h_feed;
    s.v_feed_rate = v_feed;
    for (size_t i = 0; i < samples; ++i) {
        // Directions run counterclockwise from +x in equal steps. With 72 samples the step is 5°,
        // so sample 18 points along +y and sample 71 at 355°; a full 360° is never stored, which
        // would count the first direction twice.
        const double a =
            2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(samples);
        s.sample_cos.push_back(std::cos(a));
        s.sample_sin.push_back(std::sin(a));
    }
    return s;
}

// Fits only segments that append exactly one move, since the feed is read from the last move. The
// call also changes the state: the move stays in the list and the stock is cut.
double emitted_feed(PlannerState& state, const Point3D& a, const Point3D& b,
                    const std::optional<SegmentArc>& arc, const EmissionSettings& s) {
    const size_t before = state.moves.size();
    EXPECT_TRUE(emit_cut_segment(state, a, b, arc, false, s, std::nullopt).has_value());
    EXPECT_EQ(state.moves.size(), before + 1);
    return state.moves.back().feed_rate;
}

TEST(CutEmission, EngagementSlowsTheFeedNeverBelowAQuarter) {
    struct Case {
        double reference;
        bool in_stock;
        double share;
    };
    // Level cuts (no plunge limit): in uncut stock every sample holds
    // material (u = 1); in air the feed is left as it is.
    for (const Case c : {Case{0.4, true, 0.4}, Case{0.1, true, 0.25}, Case{1.5, true, 1.0},
                         Case{0.4, false, 1.0}, Case{0.0, true, 1.0}}) {
        // The stock is rebuilt for each case because emission cuts it; on a shared grid the second
        // case would run through the channel left by the first.
        PlannerState state = state_on(stock_grid({0, 0, -10, 60, 60, 0}, 0.5));
        EmissionSettings s = settings_with(72, 2000, 100);
        // The share is the reference divided by u, held between 0.25 and 1. With u = 1, a
        // reference of 0.4 gives a feed of 800, 0.1 is raised to a quarter and gives 500, and 1.5
        // leaves 2000. A reference of 0 switches the slowing off instead of falling to the
        // quarter.
        s.engagement_reference = c.reference;
        s.tool_shape = ToolShape{3, 0, 0};
        const double z = c.in_stock ? -2.0 : 2.0;
        EXPECT_DOUBLE_EQ(emitted_feed(state, {20, 30, z}, {30, 30, z}, std::nullopt, s),
                         2000 * c.share)
            << c.reference << " " << c.in_stock;
    }
}

TEST(CutEmission, EngagedRunWrapsPastTheLastSample) {
    // Material only at the directions −10°, −5°, 0° and 5° seen from (50, 50):
    // samples 70, 71, 0 and 1 of 72, one run of 4 (θ = 20°).
    auto grid = stock_grid({30, 30, -2, 70, 70, 0}, 0.1);
    // The painter receives voxel indices, so they are divided by this scale to get millimetres.
    // The wedge's limits, −12.5° and 7.5°, lie halfway between sample directions, so rounding to
    // voxels cannot tip a sample in or out.
    const double vpm = grid->voxels_per_mm();
    testing::paint_grid(*grid, [&](int32_t x, int32_t y, int32_t) -> uint8_t {
        const double a = std::atan2(y / vpm - 50.0, x / vpm - 50.0) * 180.0 / std::numbers::pi;
        return a > -12.5 && a < 7.5 ? 1 : 0;
    });
    PlannerState state = state_on(grid);
    EmissionSettings s = settings_with(72, 1000, 100);
    s.tool_shape = ToolShape{10, 0, 0};
    // The reference is chosen below u ≈ 0.0076, so the ratio of about 0.66 stays clear of both
    // limits. If the run were split at sample 0 into two runs of 10°, u would be about 0.0019, the
    // ratio would exceed 1 and the feed would stay at 1000.
    s.engagement_reference = 0.005;
    // Four samples of 5° count as 20°, not as the 15° between the outermost two. The formula is
    // half of 1 − cos(θ/2), which reaches 1 for a full circle.
    const double u = (1.0 - std::cos(std::numbers::pi * 20.0 / 180.0 / 2.0)) / 2.0;
    // Start and end coincide, so the samples see the same wedge wherever along the move they are
    // taken, and a level move keeps the plunge limit out of the result.
    EXPECT_NEAR(emitted_feed(state, {50, 50, -1}, {50, 50, -1}, std::nullopt, s), 1000 * 0.005 / u,
                1e-9);
}

TEST(CutEmission, PlungeRateLimitsDescendingMoves) {
    // A ramp dropping 1 mm over 10 mm.
    EXPECT_NEAR(limit_feed_to_plunge_rate(2000, {0, 0, 0}, {10, 0, -1}, std::nullopt, 100),
                100 * std::hypot(10.0, 1.0), 1e-9);
    // The ramp is √101 ≈ 10.05 mm long. At 1004.99 mm/min it takes 0.01 min, in which the tool
    // drops its 1 mm, just the 100 mm/min allowed.
    EXPECT_NEAR(100 * std::hypot(10.0, 1.0), 1004.99, 0.005);
    // A rising move, a level one and a vertical rate of 0 return the feed unchanged. The 0 means
    // no limit; taken as a rate it would stop the move.
    EXPECT_EQ(limit_feed_to_plunge_rate(2000, {0, 0, -1}, {10, 0, 0}, std::nullopt, 100), 2000);
    EXPECT_EQ(limit_feed_to_plunge_rate(2000, {0, 0, -1}, {10, 0, -1}, std::nullopt, 100), 2000);
    EXPECT_EQ(limit_feed_to_plunge_rate(2000, {0, 0, 0}, {10, 0, -1}, std::nullopt, 0), 2000);
    // A helix of one whole turn of radius 5 dropping 1 mm counts the turn.
    const SegmentArc turn{{0, 0, 0}, true};
    EXPECT_NEAR(limit_feed_to_plunge_rate(5000, {5, 0, 0}, {5, 0, -1}, turn, 100),
                100 * std::hypot(10 * std::numbers::pi, 1.0), 1e-9);
    // Through emission (in air, so no engagement change), but not in a
    // laser segment.
    PlannerState state = state_on(nullptr);
    const EmissionSettings s = settings_with(72, 2000, 100);
    EXPECT_NEAR(emitted_feed(state, {0, 0, 0}, {10, 0, -1}, std::nullopt, s), 1004.987562, 1e-6);
    // The batch kind is read from the state at emission: the same settings now give the full feed.
    state.batch_kind = kLaserBatch;
    EXPECT_EQ(emitted_feed(state, {0, 0, 0}, {10, 0, -1}, std::nullopt, s), 2000);
}

TEST(CutEmission, ArcsSlowToTheMachinesAcceleration) {
    struct Case {
        double radius;
        double feed;
        double want;
    };
    // The cap is 60·√(radius · acceleration), the 60 turning mm/s into mm/min. Radius 2 allows
    // about 1897, so 3000 is cut down and 1500 passes. Radius 0.01 allows about 134, but the feed
    // is not lowered below a quarter of 1000.
    for (const Case c :
         {Case{2, 3000, 60 * std::sqrt(2.0 * 500)}, Case{2, 1500, 1500}, Case{0.01, 1000, 250}}) {
        PlannerState state = state_on(nullptr);
        // The axes differ so that the test shows which one counts: the weaker gives 1897 at radius
        // 2, where 800 would give 2400.
        state.x_acceleration = 500;
        state.y_acceleration = 800;
        const EmissionSettings s = settings_with(72, c.feed, 100);
        const double r = c.radius;
        // A quarter circle about the origin, counterclockwise because the arc's flag is false.
        EXPECT_NEAR(emitted_feed(state, {r, 0, 0}, {0, r, 0}, SegmentArc{{0, 0, 0}, false}, s),
                    c.want, 1e-9)
            << c.radius << " " << c.feed;
        EXPECT_EQ(state.moves.back().type, MoveType::ArcCcw);
        ASSERT_TRUE(state.moves.back().arc_center.has_value());
        EXPECT_NEAR(state.moves.back().arc_center->x, 0, 1e-12);
        EXPECT_NEAR(state.moves.back().arc_center->y, 0, 1e-12);
    }
    EXPECT_NEAR(60 * std::sqrt(2.0 * 500), 1897.37, 0.005);
}

// Other fields keep their defaults. The tests compare whole moves with this one, so a merge that
// set some further field would be noticed.
ToolMove linear_to(const Point3D& p, double feed) {
    ToolMove m;
    m.type = MoveType::Linear;
    m.target = p;
    m.feed_rate = feed;
    return m;
}

TEST(CutEmission, CollinearStraightMovesMerge) {
    const EmissionSettings s = settings_with(72, 1000, 100);
    // An ASSERT needs a function returning void, and on failure leaves only this lambda; the test
    // itself goes on.
    const auto emit = [&](PlannerState& state, const Point3D& a, const Point3D& b,
                          std::optional<uint32_t> power = std::nullopt) {
        ASSERT_TRUE(emit_cut_segment(state, a, b, std::nullopt, true, s, power).has_value());
    };
    PlannerState state = state_on(nullptr);
    state.merge_collinear = true;
    state.collinear_tolerance = 0.01;
    // Gives the first cut a known starting position. Merging judges a line from the target of the
    // move before the last one, so it needs a positioned move there.
    ToolMove rapid;
    rapid.target = {0, 0, 0};
    state.moves.push_back(rapid);
    emit(state, {0, 0, 0}, {1, 0, 0});
    emit(state, {1, 0, 0}, {2, 0.001, 0});
    emit(state, {2, 0, 0}, {3, 0, 0});
    // The three segments became one move although the second ends 0.001 off the line and the third
    // starts 0.001 away from that end. Both lie within the tolerance of 0.01, and the merged move
    // ends exactly at the last end given.
    ASSERT_EQ(state.moves.size(), 2u);
    EXPECT_EQ(state.moves[1], linear_to({3, 0, 0}, 1000));
    // Turning back along the line starts a new move; so does another power.
    emit(state, {3, 0, 0}, {2.5, 0, 0});
    EXPECT_EQ(state.moves.size(), 3u);
    // Goes on in the direction of the move before, so the power is the one thing that can prevent
    // the merge.
    emit(state, {2.5, 0, 0}, {2, 0, 0}, 300);
    EXPECT_EQ(state.moves.size(), 4u);
    // A feed 0.002 away starts a new move.
    EmissionSettings slower = s;
    // Direction and power match the last move, which leaves the feed as the sole difference.
    slower.h_feed_rate = 999.998;
    ASSERT_TRUE(emit_cut_segment(state, {2, 0, 0}, {1, 0, 0}, std::nullopt, true, slower, 300));
    EXPECT_EQ(state.moves.size(), 5u);

    // Never into the previous group's last move, nor into a move carrying a
    // compensation code or a programmed point, nor after a move that is not
    // a position.
    for (int guard = 0; guard < 4; ++guard) {
        // Each round breaks one condition for a segment that would otherwise extend the last move:
        // it is in line, starts at that move's end and has the same feed.
        PlannerState fresh = state_on(nullptr);
        fresh.merge_collinear = true;
        fresh.collinear_tolerance = 0.01;
        ToolMove first;
        if (guard == 3) {
            first.type = MoveType::Comment;
            first.comment = "x";
        }
        fresh.moves.push_back(first);
        fresh.moves.push_back(linear_to({1, 0, 0}, 1000));
        if (guard == 0) {
            // Index 2 is one past the two seeded moves, so the last move lies before the group's
            // start.
            fresh.group_start = 2;
        } else if (guard == 1) {
            fresh.moves.back().compensation = 2;
        } else if (guard == 2) {
            fresh.moves.back().programmed_point = Point3D{1, 1, 0};
        }
        emit(fresh, {1, 0, 0}, {2, 0, 0});
        EXPECT_EQ(fresh.moves.size(), 3u) << guard;
        if (guard == 1) {
            EXPECT_EQ(fresh.moves[1].compensation, 2);
        }
    }
}

TEST(CutEmission, MergedMovesPassWithinTheToleranceOfEveryEndTheyReplace) {
    // A raster row over a gentle curve (radius 2 m, samples 0.5 mm apart):
    // each new end lies within the tolerance of the line through the last
    // move, but the chord over many of them sags far below the middle ones.
    const EmissionSettings s = settings_with(72, 1000, 100);
    PlannerState state = state_on(nullptr);
    state.merge_collinear = true;
    // A chord of length L sags L²/(8 · 2000) here, so 0.001 allows about 4 mm, or eight samples.
    // Testing the new end alone against the line of the last move would let a move grow to about 8
    // mm, where the sag is 0.004.
    state.collinear_tolerance = 0.001;
    std::vector<Point3D> row;
    for (int i = 0; i <= 400; ++i) {
        const double x = 0.5 * i;
        row.push_back({x, 0.0, std::sqrt(2000.0 * 2000.0 - (x - 100.0) * (x - 100.0)) - 2000.0});
    }
    ToolMove rapid;
    rapid.target = row.front();
    state.moves.push_back(rapid);
    for (size_t i = 0; i + 1 < row.size(); ++i) {
        ASSERT_TRUE(emit_cut_segment(state, row[i], row[i + 1], std::nullopt, true, s, std::nullopt)
                        .has_value());
    }
    // Still merged where the row is straight enough.
    EXPECT_LT(state.moves.size(), row.size() / 4);
    double farthest = 0.0;
    // Move 0 is the rapid, so the first span runs from move 0 to move 1.
    size_t move = 1;
    for (const Point3D& q : row) {
        // Points and moves both advance in x, so the index never has to go back. The loop stops at
        // the first move that ends at or beyond the point, or at the last move.
        while (move + 1 < state.moves.size() && state.moves[move].target.x < q.x) {
            ++move;
        }
        const Point3D a = state.moves[move - 1].target;
        const Point3D b = state.moves[move].target;
        const double t = (q.x - a.x) / (b.x - a.x);
        // The gap is measured along z, which is never less than the distance square to the chord,
        // so the bound below is at least as strict as the tolerance.
        farthest = std::max(farthest, std::abs(q.z - (a.z + (b.z - a.z) * t)));
    }
    EXPECT_LE(farthest, 0.001);
}

TEST(CutEmission, FailingArcCheckTouchesNothing) {
    auto grid = stock_grid({0, 0, -10, 20, 20, 0}, 0.5);
    PlannerState state = state_on(grid);
    EmissionSettings s = settings_with(72, 1000, 100);
    s.tool_shape = ToolShape{1, 0, 0};
    // The centre is about 5.85 from the start but 4.92 from the end, too far apart for one circle,
    // so the segment is refused.
    const auto result = emit_cut_segment(state, {5, 10, -2}, {15, 10, -2},
                                         SegmentArc{{10.5, 12, 0}, false}, true, s, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message().starts_with("Arc center adjustment"));
    EXPECT_TRUE(state.moves.empty());
    // This point lies over the middle of the chord and above the depth of the cut, so it would be
    // empty had the stock been cut before the arc was checked.
    EXPECT_EQ(grid->material_at_point(10, 10, -1), 1);
}

TEST(CutEmission, ShankMeetsStockOncePerRun) {
    auto grid = stock_grid({0, 0, -20, 100, 100, 0}, 0.5);
    PlannerState state = state_on(grid);
    CuttingGroup group =
        CuttingGroup::create(
            {CuttingLine::create({CutSegment::line({10, 50, -12}, {30, 50, -12})}).value()})
            .value();
    group.h_feed_rate = 1000;
    group.v_feed_rate = 100;
    group.tool_shape = ToolShape{3, 0, 0};
    // At z = −12 the flutes end at −2, which leaves the shank in the top 2 mm of the stock.
    group.flute_length = 10;
    group.labels = {"deep"};
    group.operation_name = "Pocket";
    group.operation_id = lib_base::Uuid::from_u64_pair(1, 2);
    const EmissionSettings s = EmissionSettings::for_group(group, state);
    // The group has both a flute length and an operation id; the check is on because of the first,
    // and its events name the operation because of the second.
    ASSERT_EQ(s.collision.check, CollisionOrigin::Check::OnWithOperation);
    const auto emit = [&](const Point3D& a, const Point3D& b) {
        ASSERT_TRUE(emit_cut_segment(state, a, b, std::nullopt, false, s, std::nullopt));
    };
    emit({10, 50, -12}, {30, 50, -12});
    ASSERT_EQ(state.collision_events.size(), 1u);
    const CollisionEvent& e = state.collision_events[0];
    EXPECT_EQ(e.kind, 0);
    // The event is placed at the end of the move, although the shank is in stock from the start at
    // x = 10.
    EXPECT_EQ(e.position, (Point3D{30, 50, -12}));
    EXPECT_EQ(e.labels, std::vector<std::string>{"deep"});
    EXPECT_EQ(e.operation_name, "Pocket");
    EXPECT_EQ(e.has_operation_id, 1);
    EXPECT_EQ(e.operation_id, group.operation_id->bytes());
    // The met stock carries the collision bit, also after the cut removed it.
    EXPECT_EQ(grid->material_at_point(20, 50, -1), lib_voxel::kCollisionBit);
    // Five millimetres from the path is outside the 3 mm radius, so this voxel is neither cut nor
    // marked.
    EXPECT_EQ(grid->material_at_point(20, 45, -1), 1);
    // The run goes on: no new event; a shallow move is within the flutes and
    // ends the run; the next deep move starts a new one.
    emit({30, 50, -12}, {30, 70, -12});
    EXPECT_EQ(state.collision_events.size(), 1u);
    emit({30, 70, -2}, {50, 70, -2});
    EXPECT_FALSE(state.collision_run.has_value());
    // The shallow move cleared the top 2 mm only to about x = 53. Beyond that the shank meets
    // uncut stock again.
    emit({50, 70, -12}, {70, 70, -12});
    EXPECT_EQ(state.collision_events.size(), 2u);

    // A laser segment never checks.
    PlannerState laser = state_on(stock_grid({0, 0, -20, 100, 100, 0}, 0.5));
    // Must come before for_group, which reads the batch kind: the same group had its check
    // switched on above.
    laser.batch_kind = kLaserBatch;
    const EmissionSettings off = EmissionSettings::for_group(group, laser);
    EXPECT_TRUE(off.collision.is_off());
    ASSERT_TRUE(emit_cut_segment(laser, {10, 50, -12}, {30, 50, -12}, std::nullopt, false, off,
                                 std::nullopt));
    EXPECT_TRUE(laser.collision_events.empty());
}

TEST(CutEmission, ColletAloneMeetsTheWallsOfAChannel) {
    // A channel 10 mm wide already cut 13 mm deep along y = 50.
    auto grid = stock_grid({0, 0, -20, 100, 100, 0}, 0.5);
    testing::paint_grid(*grid, [&](int32_t, int32_t y, int32_t z) -> uint8_t {
        return std::abs(y * 0.5 - 50.0) < 5 && z * 0.5 > -13 ? 0 : 1;
    });
    for (const bool collet : {false, true}) {
        // Both rounds can share the grid: the first runs 1 mm above the channel's floor and 2 mm
        // from its walls, so it neither cuts nor marks anything.
        PlannerState state = state_on(grid);
        if (collet) {
            state.collet = Collet{20, 0};
        }
        EmissionSettings s = settings_with(72, 1000, 100);
        s.tool_shape = ToolShape{3, 0, 0};
        s.flute_length = 10;
        s.collision.check = CollisionOrigin::Check::On;
        ASSERT_TRUE(emit_cut_segment(state, {20, 50, -12}, {60, 50, -12}, std::nullopt, false, s,
                                     std::nullopt));
        if (!collet) {
            EXPECT_TRUE(state.collision_events.empty());
            continue;
        }
        ASSERT_EQ(state.collision_events.size(), 1u);
        EXPECT_EQ(state.collision_events[0].kind, 1);
        EXPECT_EQ(state.collision_events[0].has_operation_id, 0);
        // The voxel is 6 mm from the path, inside the wall and out of reach of the 3 mm shank, so
        // the mark comes from the collet. It keeps its material because the tool does not cut
        // there.
        EXPECT_EQ(grid->material_at_point(40, 56, -1), 1 | lib_voxel::kCollisionBit);
    }
}

TEST(CutEmission, AShankWiderThanTheFlutesMeetsTheWallsTheyCut) {
    // A channel 10 mm wide already cut 13 mm deep along y = 50, run along at
    // 12 mm by a 6 mm bit with 10 mm flutes: a shank as wide as the bit stays
    // in the channel; one of 12 mm reaches a millimetre into each wall.
    for (const auto& [shank, meets] : std::vector<std::pair<std::optional<double>, bool>>{
             {std::nullopt, false}, {3.0, false}, {4.5, false}, {6.0, true}}) {
        // Built anew for each shank, since a meeting marks the voxels it touches.
        auto grid = stock_grid({0, 0, -20, 100, 100, 0}, 0.5);
        testing::paint_grid(*grid, [&](int32_t, int32_t y, int32_t z) -> uint8_t {
            return std::abs(y * 0.5 - 50.0) < 5 && z * 0.5 > -13 ? 0 : 1;
        });
        PlannerState state = state_on(grid);
        CuttingGroup group =
            CuttingGroup::create(
                {CuttingLine::create({CutSegment::line({20, 50, -12}, {60, 50, -12})}).value()})
                .value();
        group.h_feed_rate = 1000;
        group.v_feed_rate = 100;
        group.tool_shape = ToolShape{3, 0, 0};
        group.flute_length = 10;
        group.shank_radius = shank;
        const EmissionSettings s = EmissionSettings::for_group(group, state);
        // The settings carry the radius as given, even when there is none; a missing one behaves
        // in the check like the bit's own 3 mm.
        EXPECT_EQ(s.shank_radius, shank);
        ASSERT_TRUE(emit_cut_segment(state, {20, 50, -12}, {60, 50, -12}, std::nullopt, false, s,
                                     std::nullopt));
        const std::string shown = shank ? std::to_string(*shank) : "none";
        if (!meets) {
            EXPECT_TRUE(state.collision_events.empty()) << shown;
            continue;
        }
        ASSERT_EQ(state.collision_events.size(), 1u) << shown;
        EXPECT_EQ(state.collision_events[0].kind, 0) << shown;
    }
}

TEST(CutEmission, AnArcMoveIsCheckedAlongItsArcNotItsChord) {
    // Everything above a floor at -13 is cut away but a block; a 6 mm bit
    // with 10 mm flutes runs an arc 12 mm deep. Going round the block's
    // corner, the chord would cut across it; going round the far side of a
    // half circle, the arc's top reaches a block the chord stays far from.
    struct Case {
        std::string name;
        double block_x0, block_x1, block_y0, block_y1;
        Point3D start, end;
        SegmentArc arc;
        bool meets;
    };
    // In the first case the arc stays 3 mm from the corner at (40, 65), just the bit's radius,
    // while the chord's middle passes at 2.12 mm. In the second the arc's top at y = 60 puts the
    // shank's edge at 63, past the block's face at 61.5; along the chord it would reach only 53.
    const std::vector<Case> cases{
        {"round a corner",
         40,
         100,
         65,
         100,
         {40, 62, -12},
         {37, 65, -12},
         {{40, 65, -12}, true},
         false},
        {"over a half circle",
         45,
         55,
         61.5,
         100,
         {40, 50, -12},
         {60, 50, -12},
         {{50, 50, -12}, true},
         true},
    };
    for (const Case& c : cases) {
        auto grid = stock_grid({0, 0, -20, 100, 100, 0}, 0.5);
        testing::paint_grid(*grid, [&](int32_t xi, int32_t yi, int32_t zi) -> uint8_t {
            // Voxels are judged by their centres, so the first one inside an edge at x = 40 has
            // its centre at 40.25. That keeps the block's voxels just beyond the 3 mm reach in the
            // corner case.
            const double x = (xi + 0.5) * 0.5;
            const double y = (yi + 0.5) * 0.5;
            const bool block =
                x >= c.block_x0 && x <= c.block_x1 && y >= c.block_y0 && y <= c.block_y1;
            return block || zi * 0.5 <= -13 ? 1 : 0;
        });
        PlannerState state = state_on(grid);
        EmissionSettings s = settings_with(72, 1000, 100);
        s.tool_shape = ToolShape{3, 0, 0};
        s.flute_length = 10;
        s.collision.check = CollisionOrigin::Check::On;
        ASSERT_TRUE(emit_cut_segment(state, c.start, c.end, c.arc, false, s, std::nullopt))
            << c.name;
        EXPECT_EQ(state.collision_events.size(), c.meets ? 1u : 0u) << c.name;
    }
}

TEST(CutEmission, SettingsOfAGroup) {
    auto grid = stock_grid({0, 0, -10, 20, 20, 0}, 0.1);
    PlannerState state = state_on(grid);
    CuttingGroup group =
        CuttingGroup::create(
            {CuttingLine::create({CutSegment::line({0, 0, -1}, {5, 0, -2})}).value()})
            .value();
    // The radius grows by 0.5 per millimetre of height. With the lowest point at −2 and the
    // stock's top at 0, it reaches 3 + 0.5 · 2 = 4.
    group.tool_shape = ToolShape{3, 0.5, 0};
    // Radius 4 at the lowest point z = −2: ceil(2π·4 / 0.1) samples.
    EmissionSettings s = EmissionSettings::for_group(group, state);
    ASSERT_EQ(s.sample_cos.size(), 252u);
    // Sample 63 of 252 is a quarter turn, where the cosine is nearly zero, so even a small
    // rounding difference in the angle would show.
    EXPECT_DOUBLE_EQ(s.sample_cos[63], std::cos(2 * std::numbers::pi * 63 / 252));
    EXPECT_TRUE(s.collision.is_off());  // no flute length
    group.tool_shape.reset();
    // Without a tool there is no radius to derive a count from, so the default of 72 applies; a
    // resolution of 0 or a radius that is not a number falls back to it too.
    EXPECT_EQ(EmissionSettings::for_group(group, state).sample_cos.size(), 72u);
    EXPECT_EQ(engagement_sample_count(1, 0), 72u);
    EXPECT_EQ(engagement_sample_count(std::nan(""), 0.1), 72u);
}

TEST(CutEmission, OverscanEndPoint) {
    const std::vector<CutSegment> line = {CutSegment::line({0, 0, -1}, {10, 0, -1})};
    EXPECT_EQ(overscan_end_point(line, 2), (Point3D{12, 0, -1}));
    // A segment of no length has no direction to run on in, so its own end is returned; an empty
    // line has no end at all and gives nullopt.
    const std::vector<CutSegment> dot = {CutSegment::line({3, 4, 0}, {3, 4, 0})};
    EXPECT_EQ(overscan_end_point(dot, 2), (Point3D{3, 4, 0}));
    EXPECT_EQ(overscan_end_point({}, 2), std::nullopt);
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::planning_stock_emission_test
