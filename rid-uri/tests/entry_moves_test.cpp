#include "rid_uri/toolpath/planner/entry_moves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "planner_test_support.hpp"
#include "rid_uri/toolpath/plan/keep_out_check.hpp"

namespace rid_uri::toolpath::planner::entry_moves_test {
namespace {

using lib_voxel::VoxelGrid;
using plan::CutSegment;
using plan::CuttingLine;
using plan::CuttingLoop;
using plan::MoveType;
using property::EntryStrategy;

PlanningStock stock_of(const testing::VoxelState& state) {
    return PlanningStock::create(testing::painted_grid({0, 0, -10, 50, 20, 0}, 0.5, state), 0, 5.0);
}

uint8_t full(int32_t, int32_t, int32_t) {
    return 1;
}

CuttingPath loop_of(std::vector<Point3D> corners) {
    auto loop = CuttingLoop::from_vertices(corners, std::nullopt);
    EXPECT_TRUE(loop.has_value());
    return *loop;
}

CuttingPath line_of(std::vector<Point3D> points) {
    auto segments = CuttingLine::from_vertices(points, std::nullopt, std::nullopt);
    EXPECT_TRUE(segments.has_value());
    auto line = CuttingLine::create(std::move(*segments));
    EXPECT_TRUE(line.has_value());
    return *line;
}

EntrySettings settings_with(EntryStrategy strategy, ToolShape tool = {1.0, 0.0, 0.0}) {
    EntrySettings s;
    s.strategy = strategy;
    s.feed_rate = 1000.0;
    s.plunge_feed_rate = 200.0;
    s.tool_shape = tool;
    s.skim_clearance = 1.0;
    s.safe_z = 5.0;
    return s;
}

// The moves after the approach: from the first move that goes below the
// material top.
std::vector<ToolMove> cutting_moves(const std::vector<ToolMove>& moves, double top) {
    std::vector<ToolMove> out;
    for (const ToolMove& m : moves) {
        if (!out.empty() || (m.type != MoveType::Rapid && m.target.z < top - 1e-9)) {
            out.push_back(m);
        }
    }
    return out;
}

double plan_length(const Point3D& from, const std::vector<ToolMove>& moves) {
    double total = 0.0;
    Point3D at = from;
    for (const ToolMove& m : moves) {
        total += std::hypot(m.target.x - at.x, m.target.y - at.y);
        at = m.target;
    }
    return total;
}

TEST(EntryMoves, RampIntoALoopInLapsOfAQuarter) {
    // A closed cut of length 80 at Z −6 in full stock: a 3° ramp needs
    // 6 / tan 3° = 114.5 mm, more than half the loop, so it goes in
    // ceil(114.5 / 20) = 6 pieces of one millimetre each.
    PlanningStock stock = stock_of(full);
    const CuttingPath cut = loop_of({{10, 2, -6}, {30, 2, -6}, {30, 22, -6}, {10, 22, -6}});
    std::vector<ToolMove> moves;
    auto end = plan_entry_moves(10.0, 1.0, moves, stock, cut, {10, 2, -6}, {0, 0, 10}, std::nullopt,
                                settings_with(EntryStrategy::ramp(3.0)));
    ASSERT_TRUE(end.has_value()) << end.error().message();
    // The approach: over the start, rapid to the clearance, feed to the top.
    ASSERT_GE(moves.size(), 3u);
    EXPECT_EQ(moves[0].target, (Point3D{10, 2, 10}));
    EXPECT_EQ(moves[1].target, (Point3D{10, 2, 1}));
    EXPECT_EQ(moves[2].type, MoveType::Linear);
    EXPECT_EQ(moves[2].target, (Point3D{10, 2, 0}));
    const std::vector<ToolMove> ramp = cutting_moves(moves, 0.0);
    const double ramp_length = 6.0 / std::tan(3.0 * std::numbers::pi / 180.0);
    EXPECT_NEAR(plan_length({10, 2, 0}, ramp), ramp_length, 1e-6);
    // Z falls with the distance: one millimetre at every sixth of the way.
    Point3D at{10, 2, 0};
    double travelled = 0.0;
    for (const ToolMove& m : ramp) {
        travelled += std::hypot(m.target.x - at.x, m.target.y - at.y);
        EXPECT_NEAR(m.target.z, -6.0 * travelled / ramp_length, 1e-6);
        EXPECT_EQ(m.type, MoveType::Linear);
        at = m.target;
    }
    // 114.5 − 80 = 34.5 along the loop: 20 along the bottom, 14.5 up.
    EXPECT_NEAR(end->x, 30.0, 1e-9);
    EXPECT_NEAR(end->y, 2.0 + ramp_length - 80.0 - 20.0, 1e-6);
    EXPECT_NEAR(end->z, -6.0, 1e-9);
}

TEST(EntryMoves, RampAlongAnOpenCutReturnsAtFullDepth) {
    // Length 10, depth 2 at 10°: the ramp would need 11.34 mm, so it runs
    // to the cut's end, steeper, and a return leg comes back at full depth.
    PlanningStock stock = stock_of(full);
    const CuttingPath cut = line_of({{10, 10, -2}, {20, 10, -2}});
    std::vector<ToolMove> moves;
    EntrySettings settings = settings_with(EntryStrategy::ramp(10.0));
    settings.plunge_feed_rate = 100.0;
    auto end = plan_entry_moves(10.0, 1.0, moves, stock, cut, {10, 10, -2}, {10, 10, 10},
                                std::nullopt, settings);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (Point3D{10, 10, -2}));
    const std::vector<ToolMove> entry = cutting_moves(moves, 0.0);
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry[0].target, (Point3D{20, 10, -2}));
    EXPECT_EQ(entry[1].target, (Point3D{10, 10, -2}));
    // The descent's vertical speed is held to the plunge rate.
    EXPECT_NEAR(entry[0].feed_rate, 100.0 * std::hypot(10.0, 2.0) / 2.0, 1e-9);
    EXPECT_EQ(entry[1].feed_rate, 1000.0);
}

TEST(EntryMoves, ApproachAndFallbacks) {
    struct Case {
        const char* what;
        CuttingPath cut;
        EntryStrategy strategy;
        double clearance;
        std::vector<Point3D> targets;
    };
    const CuttingPath straight = line_of({{10, 10, -2}, {20, 10, -2}});
    // A cut that never gets a tool radius away from its start.
    const CuttingPath hook = line_of({{10, 10, -2}, {10.4, 10, -2}, {10.4, 10.4, -2}});
    for (const Case& c : {
             // Clearance 0: the rapid goes right down to the material top.
             Case{"plunge, clearance 0",
                  straight,
                  EntryStrategy::plunge(),
                  0.0,
                  {{10, 10, 10}, {10, 10, 0}, {10, 10, -2}}},
             Case{"plunge",
                  straight,
                  EntryStrategy::plunge(),
                  1.0,
                  {{10, 10, 10}, {10, 10, 1}, {10, 10, 0}, {10, 10, -2}}},
             // None: the entry point itself after the approach.
             Case{"none",
                  straight,
                  EntryStrategy::none(),
                  1.0,
                  {{10, 10, 10}, {10, 10, 1}, {10, 10, 0}}},
             // Every helix circle meets the stock: a ramp where the cut leads
             // away, a plunge where it cannot.
             Case{"helix to ramp",
                  straight,
                  EntryStrategy::helix(45.0),
                  1.0,
                  {{10, 10, 10}, {10, 10, 1}, {10, 10, 0}, {12, 10, -2}, {10, 10, -2}}},
             Case{"helix to plunge",
                  hook,
                  EntryStrategy::helix(45.0),
                  1.0,
                  {{10, 10, 10}, {10, 10, 1}, {10, 10, 0}, {10, 10, -2}}},
             Case{"ramp to plunge",
                  hook,
                  EntryStrategy::ramp(45.0),
                  1.0,
                  {{10, 10, 10}, {10, 10, 1}, {10, 10, 0}, {10, 10, -2}}},
             // Slot: forward to half depth, back to full depth.
             Case{"slot",
                  straight,
                  EntryStrategy::slot(45.0),
                  1.0,
                  {{10, 10, 10}, {10, 10, 1}, {10, 10, 0}, {11, 10, -1}, {10, 10, -2}}},
         }) {
        PlanningStock stock = stock_of(full);
        std::vector<ToolMove> moves;
        auto end = plan_entry_moves(10.0, c.clearance, moves, stock, c.cut, {10, 10, -2},
                                    {0, 0, 10}, std::nullopt, settings_with(c.strategy));
        ASSERT_TRUE(end.has_value()) << c.what;
        std::vector<Point3D> targets;
        for (const ToolMove& m : moves) {
            targets.push_back(m.target);
        }
        EXPECT_EQ(targets, c.targets) << c.what;
        // Without an entry path the result is the entry point at its own Z.
        const Point3D last =
            c.strategy.kind == EntryStrategy::Kind::None ? Point3D{10, 10, -2} : c.targets.back();
        EXPECT_EQ(*end, last) << c.what;
    }
}

// Whether the tool's tip circle (radius r) meets material anywhere along the
// rapids of the list, the tool starting at `from`.
bool rapid_meets_material(const VoxelGrid& grid, const Point3D& from,
                          const std::vector<ToolMove>& moves, double r) {
    Point3D at = from;
    for (const ToolMove& m : moves) {
        if (m.type == MoveType::Rapid) {
            const double l = std::hypot(m.target.x - at.x, m.target.y - at.y, m.target.z - at.z);
            const int steps = std::max(1, static_cast<int>(l / 0.1));
            for (int i = 0; i <= steps; ++i) {
                const double f = static_cast<double>(i) / steps;
                const double x = at.x + (m.target.x - at.x) * f;
                const double y = at.y + (m.target.y - at.y) * f;
                const double z = at.z + (m.target.z - at.z) * f;
                for (int k = 0; k <= 8; ++k) {
                    const double a = k * std::numbers::pi / 4.0;
                    const double rr = k == 8 ? 0.0 : r;
                    if ((grid.material_at_point(x + rr * std::cos(a), y + rr * std::sin(a),
                                                z + 1e-3) &
                         1) != 0) {
                        return true;
                    }
                }
            }
        }
        at = m.target;
    }
    return false;
}

TEST(EntryMoves, NoRapidIntoMaterialWhenTheEntryMovesOrTheTopIsAboveTheLink) {
    // Unmarked stock for x < 30, stock marked for removal beyond: the helix
    // cannot start at the loop's start and moves along it to x > 30.
    // The tool ends the previous cut in a cleared pocket round (10, 5), cut
    // down to Z −3.
    const auto split = [](int32_t x, int32_t y, int32_t z) {
        if (x >= 14 && x < 26 && y >= 0 && y < 16 && z >= -6) {
            return uint8_t{0};
        }
        return static_cast<uint8_t>(x < 60 ? 1 : 3);
    };
    {
        PlanningStock stock = stock_of(split);
        const CuttingPath cut = loop_of({{20, 5, -3}, {45, 5, -3}, {45, 15, -3}, {20, 15, -3}});
        std::vector<ToolMove> moves;
        const Point3D current{10, 5, -3};
        auto end = plan_entry_moves(10.0, 1.0, moves, stock, cut, {20, 5, -3}, current, -1.0,
                                    settings_with(EntryStrategy::helix(3.0)));
        ASSERT_TRUE(end.has_value());
        EXPECT_GT(end->x, 31.0);
        EXPECT_EQ(end->y, 5.0);
        EXPECT_EQ(end->z, -3.0);
        EXPECT_FALSE(rapid_meets_material(*stock.stock, current, moves, 0.9));
        // The helix: half turns round a circle left of the cut, ending where
        // they began.
        const std::vector<ToolMove> helix = cutting_moves(moves, 0.0);
        ASSERT_FALSE(helix.empty());
        for (const ToolMove& m : helix) {
            EXPECT_EQ(m.type, MoveType::ArcCcw);
            ASSERT_TRUE(m.arc_center.has_value());
            EXPECT_NEAR(m.arc_center->y, 6.0, 1e-9);
        }
        EXPECT_EQ(helix.size() % 2, 0u);
    }
    {
        // The link height lies below the material at the start: rise over
        // it before crossing, then come down.
        PlanningStock stock = stock_of([](int32_t x, int32_t y, int32_t z) {
            const bool pocket = x >= 14 && x < 26 && y >= 14 && y < 26 && z >= -4;
            return static_cast<uint8_t>(pocket ? 0 : 1);
        });
        const CuttingPath cut = line_of({{20, 10, -3}, {30, 10, -3}});
        std::vector<ToolMove> moves;
        const Point3D current{10, 10, -2};
        auto end = plan_entry_moves(10.0, 1.0, moves, stock, cut, {20, 10, -3}, current, -1.0,
                                    settings_with(EntryStrategy::plunge()));
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, (Point3D{20, 10, -3}));
        EXPECT_FALSE(rapid_meets_material(*stock.stock, current, moves, 0.9));
        ASSERT_EQ(moves.size(), 4u);
        EXPECT_EQ(moves[0].target, (Point3D{10, 10, 1}));
        EXPECT_EQ(moves[1].target, (Point3D{20, 10, 1}));
        EXPECT_EQ(moves[2].type, MoveType::Linear);
        EXPECT_EQ(moves[2].target, (Point3D{20, 10, 0}));
        EXPECT_EQ(moves[3].target, (Point3D{20, 10, -3}));
    }
}

// A rectangle as the region the tool's centre may cover.
lib_polygon::PolygonSet rectangle(double x0, double y0, double x1, double y1) {
    return lib_polygon::PolygonSet(
        {lib_polygon::Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}).value()});
}

// The centre and radius of every arc among the moves, the tool at `from`.
std::vector<std::pair<Point3D, double>> arcs_of(const Point3D& from,
                                                const std::vector<ToolMove>& moves) {
    std::vector<std::pair<Point3D, double>> out;
    Point3D at = from;
    for (const ToolMove& m : moves) {
        if ((m.type == MoveType::ArcCw || m.type == MoveType::ArcCcw) && m.arc_center) {
            out.emplace_back(*m.arc_center,
                             std::hypot(at.x - m.arc_center->x, at.y - m.arc_center->y));
        }
        at = m.target;
    }
    return out;
}

TEST(EntryMoves, HelixKeepsInsideTheEntryRegion) {
    // Stock marked for removal everywhere, so every circle is clear of
    // material: only the region decides. The loop runs clockwise round the
    // region's edge, so the circle on its left lies outside the region.
    const lib_polygon::PolygonSet region = rectangle(10, 2, 30, 12);
    const CuttingPath cut = loop_of({{10, 2, -2}, {10, 12, -2}, {30, 12, -2}, {30, 2, -2}});
    const auto marked = [](int32_t, int32_t, int32_t) { return uint8_t{3}; };
    const Point3D from{0, 0, 10};
    // The model reaches past the circles' tool, as a job's reaches past the
    // stock by the widest tool: past it planning would take stock for met.
    const auto stock_of = [](const testing::VoxelState& state) {
        return PlanningStock::create(testing::painted_grid({-10, -10, -10, 60, 30, 0}, 0.5, state),
                                     0, 5.0);
    };
    {
        PlanningStock stock = stock_of(marked);
        std::vector<ToolMove> moves;
        ASSERT_TRUE(plan_entry_moves(10.0, 1.0, moves, stock, cut, {10, 2, -2}, from, std::nullopt,
                                     settings_with(EntryStrategy::helix(10.0)))
                        .has_value());
        const auto arcs = arcs_of(from, moves);
        ASSERT_FALSE(arcs.empty());
        // Without a region the first circle, on the left, is taken.
        EXPECT_EQ(arcs.front().first.x, 9.0);
    }
    {
        PlanningStock stock = stock_of(marked);
        std::vector<ToolMove> moves;
        EntrySettings settings = settings_with(EntryStrategy::helix(10.0));
        settings.entry_region = &region;
        ASSERT_TRUE(plan_entry_moves(10.0, 1.0, moves, stock, cut, {10, 2, -2}, from, std::nullopt,
                                     settings)
                        .has_value());
        const auto arcs = arcs_of(from, moves);
        ASSERT_FALSE(arcs.empty());
        for (const auto& [center, radius] : arcs) {
            EXPECT_NE(region.locate_point(center.x, center.y, lib_polygon::FillRule::EvenOdd),
                      lib_polygon::PointLocation::Outside);
            EXPECT_GE(plan::distance_to_region_edges(region, {center.x, center.y}), radius - 1e-6)
                << center.x << " " << center.y << " r " << radius;
        }
    }
    {
        // A region too narrow for the smallest circle: the helix falls back
        // to a ramp along the cut, which leads away from its start.
        const lib_polygon::PolygonSet strip = rectangle(10, 2, 30, 2.9);
        const CuttingPath edge = loop_of({{10, 2, -2}, {10, 2.9, -2}, {30, 2.9, -2}, {30, 2, -2}});
        PlanningStock stock = stock_of(marked);
        std::vector<ToolMove> moves;
        EntrySettings settings = settings_with(EntryStrategy::helix(10.0));
        settings.entry_region = &strip;
        ASSERT_TRUE(plan_entry_moves(10.0, 1.0, moves, stock, edge, {10, 2, -2}, from, std::nullopt,
                                     settings)
                        .has_value());
        EXPECT_TRUE(arcs_of(from, moves).empty());
        const std::vector<ToolMove> ramp = cutting_moves(moves, 0.0);
        ASSERT_FALSE(ramp.empty());
        EXPECT_GT(plan_length({10, 2, 0}, ramp), 1.0);
    }
}

// A model's floor as a height function, followed every 0.01 mm.
class FloorOf final : public plan::LinkFloor {
  public:
    explicit FloorOf(double (*height)(double, double)) : height_(height) {}
    double highest_along(const Point3D& a, const Point3D& b) const override {
        double highest = -INFINITY;
        walk(a, b, [&](double floor, double) { highest = std::fmax(highest, floor); });
        return highest;
    }
    bool clears(const Point3D& a, const Point3D& b) const override {
        bool clear = true;
        walk(a, b, [&](double floor, double z) { clear = clear && z >= floor - 1e-3; });
        return clear;
    }

  private:
    template <typename Visit>
    void walk(const Point3D& a, const Point3D& b, Visit&& visit) const {
        const int n =
            std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.01)));
        for (int k = 0; k <= n; ++k) {
            const double t = static_cast<double>(k) / n;
            visit(height_(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t), a.z + (b.z - a.z) * t);
        }
    }
    double (*height_)(double, double);
};

TEST(EntryMoves, AHelixOrRampUnderTheModelsFloorGivesWayToAPlunge) {
    // A cut climbing a valley of the model from (10, 10, −2): whichever
    // circle a helix takes, or a ramp along the cut and back, passes under
    // the valley's sides or its floor ahead; the tool plunges onto the
    // cut's start instead. Over a floor far below, the helix stays.
    const CuttingPath climb = line_of({{10, 10, -2}, {14, 10, 4}});
    const auto marked = [](int32_t, int32_t, int32_t) { return uint8_t{3}; };
    const FloorOf valley([](double x, double y) {
        return -2.0 + 1.5 * std::fmax(x - 10.0, 0.0) + 0.5 * std::fabs(y - 10.0);
    });
    const FloorOf deep([](double, double) { return -8.0; });
    for (const EntryStrategy& strategy :
         {EntryStrategy::helix(45.0), EntryStrategy::ramp(45.0), EntryStrategy::slot(45.0)}) {
        SCOPED_TRACE(property::to_string(strategy.kind));
        PlanningStock stock = stock_of(marked);
        std::vector<ToolMove> moves;
        EntrySettings settings = settings_with(strategy);
        settings.floor = &valley;
        const auto end = plan_entry_moves(10.0, 1.0, moves, stock, climb, {10, 10, -2},
                                          {10, 10, 10}, std::nullopt, settings);
        ASSERT_TRUE(end.has_value()) << end.error().message();
        EXPECT_EQ(*end, (Point3D{10, 10, -2}));
        std::vector<Point3D> targets;
        for (const ToolMove& m : moves) {
            targets.push_back(m.target);
        }
        EXPECT_EQ(targets, (std::vector<Point3D>{{10, 10, 1}, {10, 10, 0}, {10, 10, -2}}));
    }
    PlanningStock stock = stock_of(marked);
    std::vector<ToolMove> moves;
    EntrySettings settings = settings_with(EntryStrategy::helix(45.0));
    settings.floor = &deep;
    ASSERT_TRUE(plan_entry_moves(10.0, 1.0, moves, stock, climb, {10, 10, -2}, {10, 10, 10},
                                 std::nullopt, settings)
                    .has_value());
    EXPECT_FALSE(arcs_of({10, 10, 10}, moves).empty());
}

TEST(EntryMoves, ALoopStartedAboveItsLowestLevelIsEnteredToItsStart) {
    // A waterline lifted over a model's rise and restarted there by a link:
    // its start stands 1.5 mm above the loop's lowest level. Going down to
    // that level at the start would cut 1.5 mm into the part beside the
    // rise; the entry ends at the start itself, whichever way in.
    const CuttingPath lifted = loop_of({{10, 10, -0.5}, {20, 10, -2}, {20, 15, -2}, {10, 15, -2}});
    // Restarted within the lowest level's tolerance: still taken down to it.
    const CuttingPath level =
        loop_of({{10, 10, -1.9995}, {20, 10, -2}, {20, 15, -2}, {10, 15, -2}});
    for (const EntryStrategy& strategy :
         {EntryStrategy::plunge(), EntryStrategy::ramp(10.0), EntryStrategy::none()}) {
        SCOPED_TRACE(property::to_string(strategy.kind));
        PlanningStock stock = stock_of(full);
        std::vector<ToolMove> moves;
        const auto end = plan_entry_moves(10.0, 1.0, moves, stock, lifted, {10, 10, -0.5},
                                          {0, 0, 10}, std::nullopt, settings_with(strategy));
        ASSERT_TRUE(end.has_value()) << end.error().message();
        EXPECT_NEAR(end->z, -0.5, 1e-9);
        for (const ToolMove& m : moves) {
            EXPECT_GE(m.target.z, -0.5 - 1e-9) << m.target.x << " " << m.target.y;
        }
    }
    PlanningStock stock = stock_of(full);
    std::vector<ToolMove> moves;
    const auto end = plan_entry_moves(10.0, 1.0, moves, stock, level, {10, 10, -1.9995}, {0, 0, 10},
                                      std::nullopt, settings_with(EntryStrategy::plunge()));
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (Point3D{10, 10, -2}));
}

TEST(EntryMoves, EntryCutsTheStock) {
    PlanningStock stock = stock_of(full);
    const CuttingPath cut = line_of({{10, 10, -2}, {20, 10, -2}});
    std::vector<ToolMove> moves;
    ASSERT_TRUE(plan_entry_moves(10.0, 1.0, moves, stock, cut, {10, 10, -2}, {0, 0, 10},
                                 std::nullopt, settings_with(EntryStrategy::plunge()))
                    .has_value());
    EXPECT_EQ(stock.stock->material_at_point(10.1, 10.1, -1.5) & 1, 0);
    EXPECT_EQ(stock.stock->material_at_point(10.1, 10.1, -2.5) & 1, 1);
    EXPECT_GT(stock.overcut_part_voxels, 0u);
}

}  // namespace
}  // namespace rid_uri::toolpath::planner::entry_moves_test
