#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "lib_voxel/volume_query.hpp"
#include "rid_uri/toolpath/plan/air_cuts.hpp"
#include "rid_uri/toolpath/plan/laser_pulses.hpp"
#include "stock_paint_support.hpp"

namespace rid_uri::toolpath::plan::planning_stock_air_cut_test {
namespace {

using lib_voxel::VoxelGrid;

// 100 × 40 × 10 mm at 0.5 mm: material where `state` says.
PlanningStock painted_stock(uint8_t mode, const std::function<uint8_t(double, double)>& state) {
    auto grid = VoxelGrid::create({0, 0, -10, 100, 40, 0}, 0.5);
    EXPECT_TRUE(grid.has_value());
    auto shared = std::make_shared<VoxelGrid>(std::move(*grid));
    testing::paint_grid(*shared, [&](int32_t x, int32_t y, int32_t) {
        return state((x + 0.5) * 0.5, (y + 0.5) * 0.5);
    });
    return PlanningStock::create(shared, mode, 5.0);
}

std::vector<CutSegment> chain(const std::vector<Point3D>& points) {
    std::vector<CutSegment> out;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        out.push_back(CutSegment::line(points[i], points[i + 1]));
    }
    return out;
}

CuttingPath loop_of(const std::vector<Point3D>& points) {
    std::vector<Point3D> closed = points;
    closed.push_back(points.front());
    return CuttingLoop::create(chain(closed)).value();
}

CuttingPath line_of(const std::vector<Point3D>& points) {
    return CuttingLine::create(chain(points)).value();
}

std::vector<CutSegment> segments_of(const CuttingPath& cut) {
    return {cut.segments().begin(), cut.segments().end()};
}

TEST(AirCuts, LowestSegmentsInAirAreDroppedAndLoopsSplitAfterThem) {
    // Stock only left of x = 70: the opening beyond was cut earlier.
    const PlanningStock stock =
        painted_stock(0, [](double x, double) -> uint8_t { return x < 70 ? 1 : 0; });
    const ToolShape tool{1, 0, 0};
    const Point3D a{10, 10, -3};
    const Point3D b{90, 10, -3};
    const Point3D c{90, 30, -3};
    const Point3D d{10, 30, -3};
    struct Case {
        CuttingPath cut;
        std::vector<std::vector<CutSegment>> want;
    };
    const std::vector<CutSegment> abcd = chain({a, b, c, d, a});
    const std::vector<CutSegment> bcdab = chain({b, c, d, a, b});
    const Point3D up{60, 10, -1};
    const std::vector<Case> cases = {
        // The right side is in air: one open cut from c round to b.
        {loop_of({a, b, c, d}), {{abcd[2], abcd[3], abcd[0]}}},
        // The same loop started on its empty side: the rest, in order.
        {loop_of({b, c, d, a}), {{bcdab[1], bcdab[2], bcdab[3]}}},
        // An open cut: the stretches on either side of the empty one.
        {line_of({a, b, c, d}), {{abcd[0]}, {abcd[2]}}},
        // A lead ramping down above the floor is kept though it meets
        // nothing; the floor segment in air goes.
        {line_of({{95, 10, -1}, {85, 10, -3}, {85, 30, -3}, {50, 30, -3}}),
         {chain({{95, 10, -1}, {85, 10, -3}}), chain({{85, 30, -3}, {50, 30, -3}})}},
        // Entirely in air: dropped; below the stock bottom: kept.
        {line_of({{80, 10, -3}, {95, 10, -3}}), {}},
        {line_of({{80, 10, -10.5}, {95, 10, -10.5}}), {chain({{80, 10, -10.5}, {95, 10, -10.5}})}},
        // Cutting everywhere: kept whole.
        {line_of({a, up, {60, 30, -1}}), {chain({a, up, {60, 30, -1}})}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto result = remove_air_cuts(stock, std::span(&cases[i].cut, 1), tool);
        ASSERT_TRUE(result.has_value()) << i;
        ASSERT_EQ(result->size(), cases[i].want.size()) << i;
        for (size_t k = 0; k < result->size(); ++k) {
            EXPECT_EQ(segments_of((*result)[k]), cases[i].want[k]) << i << " run " << k;
            const bool whole =
                cases[i].want.size() == 1 && cases[i].want[0] == segments_of(cases[i].cut);
            EXPECT_EQ((*result)[k].is_loop(), whole && cases[i].cut.is_loop()) << i;
        }
    }
    // Without a tool shape the list comes back as it was.
    const std::vector<CuttingPath> cuts = {loop_of({a, b, c, d}),
                                           line_of({{80, 10, -3}, {95, 10, -3}})};
    const auto same = remove_air_cuts(stock, cuts, std::nullopt);
    ASSERT_TRUE(same.has_value());
    ASSERT_EQ(same->size(), 2u);
    EXPECT_EQ((*same)[0].run(), cuts[0].run());
    EXPECT_EQ((*same)[1].run(), cuts[1].run());
}

TEST(AirCuts, GrownToolErrsTowardsMeetingMaterial) {
    // Material from x = 11 on. Moving the tool towards it, a segment meets
    // material exactly when the tool grown by one voxel edge (0.5 mm) would
    // sweep a voxel of it; somewhere only the grown tool does.
    const PlanningStock stock =
        painted_stock(0, [](double x, double) -> uint8_t { return x > 11 ? 1 : 0; });
    const auto sweeps_material = [&](double x, double r) {
        const auto v = tool_move_volume(*stock.stock, false, {x, 5, -2}, {x, 30, -2}, std::nullopt,
                                        ToolShape{r, 0, 0});
        const lib_voxel::VoxelBox b = v->bounds();
        for (int32_t z = b.min_z; z <= b.max_z; ++z) {
            for (int32_t y = b.min_y; y <= b.max_y; ++y) {
                for (int32_t vx = b.min_x; vx <= b.max_x; ++vx) {
                    if (v->contains(vx, y, z) &&
                        (stock.stock->material_at_voxel(vx, y, z) & 1) != 0) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    int only_grown = 0;
    for (double x = 8; x < 11; x += 0.05) {
        const auto meets = segment_meets_material(stock, {x, 5, -2}, {x, 30, -2}, std::nullopt,
                                                  ToolShape{1, 0, 0});
        ASSERT_TRUE(meets.has_value());
        EXPECT_EQ(*meets, sweeps_material(x, 1.5)) << x;
        only_grown += *meets && !sweeps_material(x, 1.0) ? 1 : 0;
    }
    EXPECT_GT(only_grown, 5);
    // An arc the check refuses passes its error on.
    const auto refused = segment_meets_material(
        stock, {20, 10, -2}, {30, 10, -2}, SegmentArc{{25.5, 12, 0}, false}, ToolShape{1, 0, 0});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message().starts_with("Arc center adjustment"));
}

TEST(AirCuts, LaserCutsOverGoneMarkedStock) {
    // Marked stock already gone (state 2) left of x = 50, fresh stock right.
    PlanningStock stock =
        painted_stock(kLaserMode, [](double x, double) -> uint8_t { return x < 50 ? 2 : 3; });
    // A beam wide enough to reach the voxel centres beside its path (every
    // 0.5 mm, at odd multiples of 0.25 mm).
    const ToolShape beam{0.3, 0, 0};
    const CuttingPath over_gone = line_of({{10, 10, 0}, {30, 10, 0}, {30, 20, 0}});
    const CuttingPath half = line_of({{10, 30, 0}, {40, 30, 0}, {60, 30, 0}});
    std::vector<CuttingPath> cuts = {over_gone, half};
    auto result = remove_air_cuts(stock, cuts, beam);
    ASSERT_TRUE(result.has_value());
    // Dropped when nothing was burnt yet; the other kept whole, never split.
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].run(), half.run());
    // A burn whose edge the first cut skirts keeps it whole.
    stock.apply_move({20, 5, 0}, {20, 12, 0}, std::nullopt, ToolShape{1, 0, 0}, true, 500);
    result = remove_air_cuts(stock, cuts, beam);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].run(), over_gone.run());
}

TEST(AirCuts, PoweredLaserLineStaysLitOverAnEarlierBurn) {
    // Everything marked and gone; an earlier burn of radius 2 across x = 10.
    PlanningStock stock = painted_stock(kLaserMode, [](double, double) -> uint8_t { return 2; });
    stock.apply_move({10, 5, 0}, {10, 35, 0}, std::nullopt, ToolShape{2, 0, 0}, true, 500);
    const CuttingPath raster =
        CuttingLine::create({CutSegment::line({0, 20, 0}, {20, 20, 0}, 500u)}).value();
    const ToolShape beam{0.3, 0, 0};
    const auto result = remove_air_cuts(stock, std::span(&raster, 1), beam);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    const std::vector<CutSegment> pieces = segments_of((*result)[0]);
    // Off clear of the burn; on over it and within the spot radius (and half
    // a sample step) of its edges: a burn removes nothing a later one needs.
    const std::vector<std::optional<uint32_t>> powers = {0u, 500u, 0u};
    // Samples every 0.075 mm (a quarter of the spot radius, rounded down);
    // h is half of that.
    const double h = 20.0 / 267 / 2;
    const std::vector<double> ends = {10 - 2.3 - h, 10 + 2.3 + h, 20};
    ASSERT_EQ(pieces.size(), powers.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].power, powers[i]) << i;
        EXPECT_NEAR(pieces[i].end.x, ends[i], 0.076) << i;
        EXPECT_EQ(pieces[i].end.y, 20);
        if (i > 0) {
            EXPECT_EQ(pieces[i].start, pieces[i - 1].end);
        }
    }
    // A beam as wide as the gaps: the dark stretches shorter than its radius
    // keep the power.
    const ToolShape wide{3, 0, 0};
    const auto kept = remove_air_cuts(stock, std::span(&raster, 1), wide);
    ASSERT_TRUE(kept.has_value());
    for (const CutSegment& s : (*kept)[0].segments()) {
        const double length = std::fabs(s.end.x - s.start.x);
        if (s.power == 0u) {
            EXPECT_GE(length, 3.0);
        }
    }
}

TEST(AirCuts, LaserOffIntervalsAlongAnArc) {
    PlanningStock stock = painted_stock(kLaserMode, [](double, double) -> uint8_t { return 2; });
    // No burns: all of it.
    EXPECT_EQ(
        laser_off_intervals(stock, {30, 20, 0}, {20, 30, 0}, SegmentArc{{20, 20, 0}, false}, 0.5),
        (std::vector<ParameterInterval>{{0, 1}}));
    // A pulse burnt on the arc's midpoint: the arc is dark before and after
    // it and lit all the way across the burn.
    const double m = 20 + 10 * std::cos(std::numbers::pi / 4);
    stock.apply_move({m, m, 0}, {m, m, 0}, std::nullopt, ToolShape{1, 0, 0}, true, 500);
    const auto off =
        laser_off_intervals(stock, {30, 20, 0}, {20, 30, 0}, SegmentArc{{20, 20, 0}, false}, 0.5);
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(off[0].t0, 0);
    EXPECT_EQ(off[1].t1, 1);
    // Lit from 1.5 mm (burn and spot radius) before the midpoint to as far
    // after it, of an arc 15.7 mm long.
    EXPECT_NEAR(off[0].t1, 0.5 - 1.5 / (5 * std::numbers::pi), 0.015);
    EXPECT_NEAR(off[0].t1 + off[1].t0, 1.0, 0.01);
}

TEST(LaserPulses, PositionsDwellsAndBurns) {
    PlannerState state;
    state.batch_kind = kLaserBatch;
    state.stock = painted_stock(kLaserMode, [](double, double) -> uint8_t { return 1; });
    state.position = {0, 0, 2};
    state.previous_cut = line_of({{0, 0, 0}, {1, 0, 0}});
    // Three points, two times: the third point is ignored.
    CuttingGroup group =
        CuttingGroup::from_pulses({{5.25, 5.25, 2}, {5.25, 5.25, 0}, {9.25, 9.25, 0}}, {20, 30, 40})
            .value();
    group.pulses->times.pop_back();
    group.power = 250;
    group.tool_shape = ToolShape{0.3, 0, 0};
    const auto planned = plan_laser_pulses(state, group);
    ASSERT_TRUE(planned.has_value());
    EXPECT_TRUE(*planned);
    const auto rapid = [](const Point3D& p) {
        ToolMove m;
        m.target = p;
        return m;
    };
    const auto dwell = [](int64_t ms) {
        ToolMove m;
        m.type = MoveType::Dwell;
        m.power = 250;
        m.dwell_time_ms = ms;
        return m;
    };
    // XY first at the current height; the second pulse only lowers.
    EXPECT_EQ(state.moves, (std::vector<ToolMove>{rapid({5.25, 5.25, 2}), dwell(20),
                                                  rapid({5.25, 5.25, 0}), dwell(30)}));
    EXPECT_EQ(state.position, (Point3D{5.25, 5.25, 0}));
    EXPECT_FALSE(state.previous_cut.has_value());
    EXPECT_FALSE(state.first_cut);
    ASSERT_EQ(state.stock.laser_spots.size(), 2u);
    EXPECT_EQ(state.stock.laser_spots[0].spot_radius, 0.3);
    EXPECT_EQ(state.stock.stock->material_at_point(5.25, 5.25, -0.2), 0);
    EXPECT_EQ(state.stock.stock->material_at_point(9.25, 9.25, -0.2), 1);
}

TEST(LaserPulses, RefusalsAndEmptyPointLists) {
    PlannerState state;
    state.batch_kind = kLaserBatch;
    state.stock = painted_stock(kLaserMode, [](double, double) -> uint8_t { return 1; });
    state.position = {5, 5, 0};
    CuttingGroup group = CuttingGroup::from_pulses({{5, 5, -1}, {7, 5, -1}}, {10, 10}).value();
    group.tool_shape = ToolShape{0.3, 0, 0};
    // No power, or none above 0: nothing appended.
    for (const std::optional<uint32_t> power : {std::optional<uint32_t>(), std::optional(0u)}) {
        group.power = power;
        const auto refused = plan_laser_pulses(state, group);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidState);
        EXPECT_EQ(refused.error().message(), "Laser pulses need a power");
        EXPECT_TRUE(state.moves.empty());
    }
    // A time of 0 at the second pulse: the first stays planned, the tool is
    // already positioned at the second. Directly below the tool: no XY move.
    group.power = 100;
    group.pulses->times[1] = 0;
    const auto failed = plan_laser_pulses(state, group);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(failed.error().message(), "Dwell moves require dwellTimeMs > 0");
    ASSERT_EQ(state.moves.size(), 3u);
    EXPECT_EQ(state.moves[0].target, (Point3D{5, 5, -1}));
    EXPECT_EQ(state.moves[1].type, MoveType::Dwell);
    EXPECT_EQ(state.moves[2].target, (Point3D{7, 5, -1}));
    EXPECT_EQ(state.position, (Point3D{7, 5, -1}));

    // Without pulses: false and nothing changed; an empty point list: false,
    // yet the last cut is forgotten and the first cut is behind.
    PlannerState other;
    other.previous_cut = line_of({{0, 0, 0}, {1, 0, 0}});
    CuttingGroup plain = CuttingGroup::create({line_of({{0, 0, 0}, {1, 0, 0}})}).value();
    auto none = plan_laser_pulses(other, plain);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
    EXPECT_TRUE(other.previous_cut.has_value());
    EXPECT_TRUE(other.first_cut);
    plain.pulses = PulseSet{};
    plain.power = 100;
    none = plan_laser_pulses(other, plain);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
    EXPECT_TRUE(other.moves.empty());
    EXPECT_FALSE(other.previous_cut.has_value());
    EXPECT_FALSE(other.first_cut);
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::planning_stock_air_cut_test
