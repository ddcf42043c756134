/*
 * Checks how planned moves are tested against keep-outs and how the hits are recorded. Each test
 * fills a PlannerState with obstacles and moves, then passes the index of the first move to check
 * and the point the tool starts from. Hits are appended to state.intrusions, while
 * state.intrusion_run remembers an open run between calls, so consecutive calls must share one
 * state. The distance measure behind the clearance is tested by itself at the end.
 */
#include "rid_uri/toolpath/plan/keep_out_check.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::toolpath::plan::keep_out_check_test {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;

// Serves both as a flute length without limit and as the expected distance to an empty region.
constexpr double kInf = std::numeric_limits<double>::infinity();

ToolMove move(MoveType type, double x, double y, double z) {
    ToolMove m;
    m.type = type;
    m.target = {x, y, z};
    return m;
}

// A square keep-out (0, 0)–(10, 10) with its top 10 mm above the stock top,
// and a 3 mm radius bit.
PlannerState square_state() {
    PlannerState state;
    state.obstacles = {KeepOutObstacle{
        "Clamp foot", PolygonSet({*Polygon::create({{0, 0}, {10, 0}, {10, 10}, {0, 10}})}),
        *lib_base::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b0001"), 0.0, 10.0}};
    return state;
}

// A plain 3 mm radius at all heights: the flutes have no end, and there is no collet or shank to
// widen the tool.
const ToolEnvelope kBit{ToolShape{3.0, 0.0, 0.0}, kInf, std::nullopt, std::nullopt};

TEST(KeepOutIntrusions, ClearanceBesideAndAboveAKeepOut) {
    // The moves run along X beside or over the square, so y alone sets the sideways distance: y =
    // -2.9 leaves 2.9 mm, less than the radius of 3. Touching is allowed both sideways and at the
    // top, and a shortfall of 5e-7 is forgiven.
    struct Case {
        double y, z;
        bool intrudes;
        const char* what;
    } cases[] = {
        {-2.5, 9, true, "1 mm below the top, 2.5 mm beside"},
        {-3.0, 9, false, "exactly at the clearance"},
        {-3.0 + 5e-7, 9, false, "within 1e-6 of the clearance"},
        {-2.9, 9, true, "inside the clearance"},
        {-1.0, 11, false, "1 mm above the top"},
        {5.0, 10, false, "level with the top"},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, since records and an open run would carry over.
        PlannerState state = square_state();
        state.moves = {move(MoveType::Linear, 20, c.y, c.z)};
        CuttingGroup group;
        group.operation_name = "Pocket";
        check_keep_out_intrusions(state, group, kBit, 0, {-10, c.y, c.z});
        EXPECT_EQ(state.intrusions.size(), c.intrudes ? 1u : 0u) << c.what;
    }
}

TEST(KeepOutIntrusions, OneRecordPerRunOfMovesInsideAKeepOut) {
    PlannerState state = square_state();
    const auto op = lib_base::Uuid::new_v4();
    CuttingGroup group;
    group.operation_name = "Contour";
    group.operation_id = op;
    // The first run opens in the plunge and lasts until the tool has left; the comment move has no
    // position of its own and must not end it. The last move ends at (12, 12), 2.83 mm from the
    // corner (10, 10), so it opens a second run.
    state.moves = {
        move(MoveType::Rapid, 5, 5, 20),   // above: clear
        move(MoveType::Linear, 5, 5, -2),  // plunge inside
        move(MoveType::Comment, 0, 0, 0),
        move(MoveType::Linear, 8, 5, -2),   // still inside: same run
        move(MoveType::Linear, 8, 5, 20),   // leaves through the keep-out: same run
        move(MoveType::Rapid, 40, 40, 20),  // clear
        move(MoveType::Linear, 40, 40, 5),  // clear
        move(MoveType::Linear, 12, 12, 5),  // reaches it again
    };
    check_keep_out_intrusions(state, group, kBit, 0, {5, 5, 30});
    ASSERT_EQ(state.intrusions.size(), 2u);
    const KeepOutIntrusion& first = state.intrusions[0];
    EXPECT_EQ(first.keep_out_name, "Clamp foot");
    EXPECT_EQ(first.operation_name, "Contour");
    EXPECT_EQ(first.has_operation_id, 1);
    EXPECT_EQ(first.operation_id, op.bytes());
    EXPECT_EQ(first.keep_out_id, state.obstacles[0].keep_out_id.bytes());
    // The plunge's first sample below the top.
    EXPECT_EQ(first.position.x, 5.0);
    EXPECT_LT(first.position.z, 10.0);
    // The plunge drops from 20 to -2, so this bound also limits how coarse the sampling may be.
    EXPECT_GT(first.position.z, 9.7);
    // The last move ended within reach, so the run stays open for the next call.
    EXPECT_TRUE(state.intrusion_run.has_value());

    // The run carries over into the next group of the same operation while
    // the tool stays inside.
    const std::size_t next = state.moves.size();
    state.moves.push_back(move(MoveType::Linear, 11, 11, 5));
    check_keep_out_intrusions(state, group, kBit, next, {12, 12, 5});
    EXPECT_EQ(state.intrusions.size(), 2u);
    // Another operation starts a new record.
    CuttingGroup other;
    state.moves.push_back(move(MoveType::Linear, 11, 12, 5));
    check_keep_out_intrusions(state, other, kBit, next + 1, {11, 11, 5});
    ASSERT_EQ(state.intrusions.size(), 3u);
    EXPECT_EQ(state.intrusions[2].has_operation_id, 0);
}

TEST(KeepOutIntrusions, AFullCircleIsSampledOverAWholeTurn) {
    PlannerState state = square_state();
    // Radius 9 about the square's centre: 4 mm from its sides but only
    // 1.9 mm from its corners.
    ToolMove circle = move(MoveType::ArcCcw, 14, 5, 5);
    // The arc ends where it starts. Read as a zero-length move it would stay 4 mm clear and record
    // nothing.
    circle.arc_center = Point3D{5, 5, 5};
    state.moves = {circle};
    CuttingGroup group;
    check_keep_out_intrusions(state, group, kBit, 0, {14, 5, 5});
    ASSERT_EQ(state.intrusions.size(), 1u);
    // Counter-clockwise from (14, 5), the first corner met is (10, 10), and the tool comes within
    // 3 mm near (13, 9.1). A sweep the wrong way round would give y below 5.
    EXPECT_GT(state.intrusions[0].position.y, 5.0);
    EXPECT_GT(state.intrusions[0].position.x, 10.0);
}

TEST(KeepOutIntrusions, NothingWithoutAnEnvelopeOrKeepOuts) {
    PlannerState state = square_state();
    // This plunge goes right through the square, so the empty results come from the missing
    // envelope and then the missing obstacles.
    state.moves = {move(MoveType::Linear, 5, 5, -1)};
    CuttingGroup group;
    check_keep_out_intrusions(state, group, std::nullopt, 0, {5, 5, 20});
    EXPECT_TRUE(state.intrusions.empty());
    state.obstacles.clear();
    check_keep_out_intrusions(state, group, kBit, 0, {5, 5, 20});
    EXPECT_TRUE(state.intrusions.empty());
}

TEST(DistanceToRegion, MeasuresToExactArcs) {
    const PolygonSet disc({*Polygon::circle(0, 0, 10)});
    EXPECT_NEAR(distance_to_region(disc, {13, 0}), 3.0, 1e-12);
    // Halfway along a quarter arc, where its chord lies 2.9 mm inside.
    EXPECT_NEAR(distance_to_region(disc, {8, 8}), std::hypot(8, 8) - 10, 1e-12);
    EXPECT_EQ(distance_to_region(disc, {1, 1}), 0.0);
    // Infinity means that no tool radius can reach a region with no area.
    EXPECT_EQ(distance_to_region(PolygonSet{}, {1, 1}), kInf);
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::keep_out_check_test
