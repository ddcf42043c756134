#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"
#include "rid_uri/operation/surface/surface_levels.hpp"
#include "surface_test_support.hpp"

namespace rid_uri::operation::surface_finish_toolpath_test {
namespace {

using property::PropertyValue;
using surface_test::mesh_of;
using surface_test::square_distance;
using surface_test::state_of;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

std::vector<Point3D> points_of(const CuttingPath& cut) {
    return toolpath::plan::plan_segments_points(cut.segments());
}

// How far the groups' feeds pass below where `cutter` rests, sampled at
// k / `of` of each segment for k from `first` to `last`; `counted` tells
// the segments a test wants counted (steep ones, climbs).
struct BelowRest {
    double worst = -1.0;
    size_t checked = 0;
    size_t counted = 0;
};

template <class Counted>
BelowRest below_rest(const std::vector<CuttingGroup>& groups, const DropCutter& cutter, int first,
                     int last, int of, Counted counted) {
    BelowRest out;
    for (const CuttingGroup& group : groups) {
        for (const CuttingPath& cut : group.paths) {
            const auto points = points_of(cut);
            for (size_t i = 0; i + 1 < points.size(); ++i) {
                const Point3D& a = points[i];
                const Point3D& b = points[i + 1];
                if (counted(a, b))
                    ++out.counted;
                for (int k = first; k <= last; ++k) {
                    const double t = static_cast<double>(k) / of;
                    const double rest = cutter.height(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
                    out.worst = std::fmax(out.worst, rest - (a.z + (b.z - a.z) * t));
                    ++out.checked;
                }
            }
        }
    }
    return out;
}

// A finish over `state` cutting with `t`, the project kept alive with it.
struct Finish {
    std::shared_ptr<SurfaceFinishOperation> op;
    std::shared_ptr<project::Project> project;

    Finish(SurfaceState state, const tool::SharedTool& t)
        : op(SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Finish", std::move(state))),
          project(surface_test::give_tool(*op, t)) {}

    std::vector<CuttingGroup> groups() const {
        auto g = op->generate();
        EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message());
        return g ? *g : std::vector<CuttingGroup>{};
    }
};

TEST(SurfaceFinishParams, SpacingsFollowTheToolAndSettings) {
    const SurfaceBounds bounds{{0, 0, -8}, {10, 10, -1}};
    const tool::TipProfile flat6{3, 0, 0};
    struct Case {
        const char* name;
        tool::TipProfile tool;
        double stepover;
        double scallop;
        std::optional<double> depth_of_cut;
        double radius;
        double rows;
        double levels;
        const char* level_setting;
    };
    const std::vector<Case> cases = {
        {"scallop 0.01", flat6, 0.5, 0.01, 2.0, 3, 3, 2 * std::sqrt(0.06 - 0.0001),
         "scallopHeight"},
        {"scallop clamped to 0.99 R", flat6, 0.5, 5, std::nullopt, 3, 3, 5.9997, "scallopHeight"},
        {"no scallop, no depth of cut", flat6, 0.5, 0, std::nullopt, 3, 3, 1.0, "scallopHeight"},
        {"no scallop, depth of cut", flat6, 0.5, 0, 2.5, 3, 3, 2.5, "depthOfCut"},
        {"stepover 0.4", flat6, 0.4, 0, std::nullopt, 3, 2.4, 1.0, "scallopHeight"},
        // Waterlines no farther apart on a wall at the threshold (45°) than
        // the rows are on a slope just under it: row spacing × tan 45°.
        {"stepover below one sample step", flat6, 0.01, 0, std::nullopt, 3, 0.5, 0.5, "stepover"},
        {"ball corner counts", {0, 0, 2}, 0.5, 0, std::nullopt, 2, 2, 1.0, "scallopHeight"},
        {"V-bit with a sharp tip", {0, 1, 0}, 0.5, 0, std::nullopt, 0.01, 0.5, 0.5, "stepover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishState finish;
        finish.scallop_height = c.scallop;
        const SurfaceFinishParams p =
            surface_finish_params(bounds, -2, c.tool, c.stepover, finish, c.depth_of_cut);
        EXPECT_DOUBLE_EQ(p.tool_radius, c.radius);
        EXPECT_NEAR(p.row_spacing, c.rows, 1e-12);
        EXPECT_NEAR(p.level_spacing, c.levels, 1e-4);
        EXPECT_EQ(p.level_setting, c.level_setting);
        EXPECT_EQ(p.top_z, -3);
        EXPECT_EQ(p.bottom_z, -10);
    }
    FinishState finish;
    finish.scallop_height = 0.01;
    EXPECT_NEAR(surface_finish_params(bounds, 0, flat6, 0.5, finish, std::nullopt).level_spacing,
                0.48949, 1e-5);
    // A sample step that is not a number leaves the rows to the stepover.
    finish.sample_step = NAN;
    EXPECT_EQ(surface_finish_params(bounds, 0, flat6, 0.5, finish, std::nullopt).row_spacing, 3);
}

TEST(SurfaceLevels, StepDownFromTheTopAndStopShortOfTheBottom) {
    struct Case {
        double top, bottom, spacing;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {-2, -10, 2, {-4, -6, -8}}, {0, -3, 1, {-1, -2}}, {0, -3 - 2e-6, 1, {-1, -2, -3}},
        {0, -0.5, 1, {}},           {5, 5, 1, {}},        {0, -3, 0, {}},
        {0, -3, NAN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bottom) + " by " + std::to_string(c.spacing));
        EXPECT_EQ(surface_levels_above(c.top, c.bottom, c.spacing, "Passes", "x").value(), c.want);
    }
    const auto many = surface_levels_above(0, -1000, 0.001, "Waterline passes", "scallopHeight");
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(many.error().message(),
              "Waterline passes from 0 mm down to -1000 mm every 0.001 mm would need 999999 "
              "levels, more than the limit of 100000; raise scallopHeight");
}

TEST(DropCutter, TouchesTheSurfaceWithTheWholeCutter) {
    // A step: the plate at −10 for x < 10, a shelf at −4 from x = 10 on.
    const auto step = std::make_shared<const lib_mesh::Heightfield>(
        mesh_of(0, 0, 20, 20, 0.25, [](double x, double) { return x < 10 ? -10.0 : -4.0; }));
    const auto over = [&](const tool::TipProfile& tool, double x) {
        return DropCutter(step, 1.0, tool, 0.5).height(x, 10);
    };
    // A flat end mill of radius 3 rests on the shelf's edge from 3 mm away.
    EXPECT_DOUBLE_EQ(over({3, 0, 0}, 7.5), -3.0);
    EXPECT_DOUBLE_EQ(over({3, 0, 0}, 6.5), -9.0);
    // A ball of radius 3 centred 2 mm before the edge reaches it at
    // 2 mm from its axis: its tip hangs 3 − √5 below the shelf.
    EXPECT_NEAR(over({0, 0, 3}, 8), -3.0 - (3.0 - std::sqrt(5.0)), 1e-12);
    // A sharp tip samples the point under its centre alone; off the
    // surface there is nothing to touch.
    EXPECT_EQ(DropCutter(step, 0, {0, 0.5, 0}, 0.5).offsets_examined(), 1.0);
    EXPECT_DOUBLE_EQ(over({0, 0.5, 0}, 9.75), -9.0);
    EXPECT_TRUE(std::isnan(over({3, 0, 0}, -5)));
    // Part of the disc off the surface still rests on the part over it.
    EXPECT_DOUBLE_EQ(over({3, 0, 0}, -2), -9.0);
    EXPECT_EQ(DropCutter(step, 0, {3, 0, 0}, 0.5).offsets_examined(), 169.0);

    // A V-bit (slope 0.5) over a relief of 6 mm reaches 3 mm out with its
    // sides: near the shelf its flank rests on the shelf's edge instead of
    // its tip dropping past it.
    const auto vbit = [&](double x) {
        return DropCutter(step, 1.0, {0, 0.5, 0}, 0.5, 6.0).height(x, 10);
    };
    EXPECT_EQ(DropCutter(step, 0, {0, 0.5, 0}, 0.5, 6.0).offsets_examined(), 169.0);
    EXPECT_DOUBLE_EQ(vbit(9.75), -3.5);  // the shelf 0.25 mm away, the flank 0.5 mm up
    EXPECT_DOUBLE_EQ(vbit(9.25), -4.5);
    EXPECT_DOUBLE_EQ(vbit(5.0), -9.0);  // the shelf out of reach
    // A tapered ball (tip 0, ball 1, slope 1) leaves its ball for its side
    // at 1/√2 from the axis, 1 − 1/√2 up.
    const auto tapered = [&](double x) {
        return DropCutter(step, 1.0, {0, 1, 1}, 0.5, 6.0).height(x, 10);
    };
    EXPECT_NEAR(tapered(9.75), -3.0 - (1.0 - std::sqrt(1.0 - 0.0625)), 1e-12);
    EXPECT_NEAR(tapered(8.75), -3.0 - (1.0 - 1.0 / std::sqrt(2.0) + (1.25 - 1.0 / std::sqrt(2.0))),
                1e-12);
}

// Asked only above a height, the cutter answers as its plain query does
// wherever that stands above it, and no higher where it does not: so every
// test of a rest against that height (the waterlines' rest searches, the
// feeds' probes and halvings) decides alike. Over a die's rounded edge and
// the cliff below it, shifted in Z, at heights round each plain answer (a
// hair either side, where rounding could decide) and far off it, each
// query started from where the one before ended.
TEST(DropCutter, AnswersAboveAHeightAsItsPlainQueryDoes) {
    const auto die = std::make_shared<const lib_mesh::Heightfield>(
        mesh_of(0, 0, 20, 20, 0.5, [](double x, double y) {
            const double d = std::hypot(std::fmax(x - 8.0, 0.0), std::fmax(y - 8.0, 0.0));
            return d >= 6.0 ? -60.0 : std::sqrt(36.0 - d * d) - 6.0;
        }));
    int answered = 0;
    int above = 0;
    for (const double z_offset : {0.0, -4.0, 37.5}) {
        for (const tool::TipProfile& tool :
             {tool::TipProfile{0, 0, 3.175}, tool::TipProfile{3.175, 0, 0},
              tool::TipProfile{1, 0, 1}}) {
            const DropCutter cutter(die, z_offset, tool, 0.5, 60.0);
            lib_mesh::MeshDropCutter::Hint hint;
            for (int k = 0; k <= 400; ++k) {
                // Across the edge and down the cliff, round the corner.
                const double t = k / 400.0;
                const double x = 4.0 + 14.0 * t;
                const double y = 20.0 - 16.0 * t * t;
                const double plain = cutter.height(x, y);
                if (std::isnan(plain)) {
                    continue;
                }
                const double ulp_up = std::nextafter(plain, INFINITY);
                const double ulp_down = std::nextafter(plain, -INFINITY);
                for (const double z : {plain - 1.0, plain - 1e-6, plain - 1e-9, ulp_down, plain,
                                       ulp_up, plain + 1e-9, plain + 1e-6, plain + 1.0}) {
                    const double fast = cutter.height_above(x, y, z, hint);
                    EXPECT_EQ(fast > z, plain > z) << x << ", " << y << " over " << z;
                    if (!(fast > -INFINITY) || std::isnan(fast)) {
                        EXPECT_LE(plain, z) << x << ", " << y << " over " << z;
                    } else {
                        EXPECT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(plain))
                            << x << ", " << y << " over " << z;
                        ++above;
                    }
                    ++answered;
                }
            }
        }
    }
    EXPECT_GT(answered, 9000);
    EXPECT_GT(above, 4000);
}

TEST(SurfaceFinishGenerate, NeedsAToolOnceThereIsASurface) {
    auto op = SurfaceFinishOperation::create(
        lib_base::Uuid::new_v4(), "Finish",
        state_of(mesh_of(0, 0, 10, 10, 1, [](double, double) { return -1.0; })));
    const auto groups = op->generate();
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error().message(), "No tool preset assigned");
}

TEST(SurfaceFinishGenerate, RastersAPlateRowByRowInAlternateDirections) {
    // The plate stands 2 mm above the stock top: nothing clamps Z.
    Finish job(state_of(mesh_of(0, 0, 10, 4, 1, [](double, double) { return -1.0; }), 3.0),
               surface_test::flat_endmill(2));
    job.op->core().set_stepover(0.5);
    const auto groups = job.groups();
    // Rows 1 mm apart at y = 0 … 4, the plate's edges included.
    ASSERT_EQ(groups.size(), 1U);
    ASSERT_EQ(groups[0].paths.size(), 5U);
    for (size_t r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const CuttingPath& cut = groups[0].paths[r];
        EXPECT_FALSE(cut.is_loop());
        const std::vector<Point3D> points = points_of(cut);
        ASSERT_EQ(points.size(), 21U);
        const bool forward = r % 2 == 0;  // rows 1 and 3 run backwards
        EXPECT_EQ(points.front().x, forward ? 0.0 : 10.0);
        EXPECT_EQ(points.back().x, forward ? 10.0 : 0.0);
        for (const Point3D& p : points) {
            EXPECT_EQ(p.y, static_cast<double>(r));
            EXPECT_EQ(p.z, 2.0);
        }
    }
    // Along Y the rows run the other way: x = 0 … 10, each y 0 … 4.
    ASSERT_TRUE(job.op->set_property("scanAlongX", PropertyValue::of_bool(false)));
    const auto across = job.groups();
    ASSERT_EQ(across.size(), 1U);
    ASSERT_EQ(across[0].paths.size(), 11U);
    EXPECT_EQ(points_of(across[0].paths[0]).front(), (Point3D{0, 0, 2}));
    EXPECT_EQ(points_of(across[0].paths[1]).front(), (Point3D{1, 4, 2}));
    EXPECT_EQ(points_of(across[0].paths[10]).back(), (Point3D{10, 4, 2}));
}

TEST(SurfaceRaster, ReachesTheFarSidesBetweenWholeSteps) {
    // A plate 10.3 × 4.2 mm: the rows 1 mm apart and the samples 0.5 mm
    // apart stop short of the far sides, which get a row and a sample of
    // their own.
    const SurfaceState state =
        state_of(mesh_of(0, 0, 10.3, 4.2, 0.1, [](double, double) { return -1.0; }));
    FinishState finish;
    const SurfaceFinishParams p =
        surface_finish_params(*state.bounds, 0, {1, 0, 0}, 0.5, finish, std::nullopt);
    ASSERT_EQ(p.row_spacing, 1.0);
    const auto lines = surface_raster_lines(state.surface, 0, p).value();
    ASSERT_EQ(lines.size(), 6U);
    const std::vector<double> rows = {0, 1, 2, 3, 4, 4.2};
    for (size_t r = 0; r < lines.size(); ++r) {
        SCOPED_TRACE(r);
        const auto points = toolpath::plan::plan_segments_points(lines[r].segments());
        ASSERT_EQ(points.size(), 22U);
        EXPECT_NEAR(points.front().y, rows[r], 1e-9);
        EXPECT_NEAR(std::fmin(points.front().x, points.back().x), 0.0, 1e-9);
        EXPECT_NEAR(std::fmax(points.front().x, points.back().x), 10.3, 1e-9);
    }
}

// The raster lines along Y of a ball of `diameter` over the whole of
// `state`'s surface, on the one line X = `x`, steep stretches included.
auto raster_along_y_at(const SurfaceState& state, double diameter, double x) {
    FinishState finish;
    finish.steep_angle_threshold = 89.0;
    finish.scan_along_x = false;
    SurfaceFinishParams p =
        surface_finish_params(*state.bounds, 0, {0, 0, diameter}, 0.5, finish, std::nullopt);
    p.bounds.min.x = x;
    p.bounds.max.x = x;
    return surface_raster_lines(state.surface, 0, p).value();
}

// How far the feeds of raster lines along Y pass below where the cutter
// rests, probed at `steps` - 1 points inside each feed, and how many points
// were probed.
template <typename Lines>
std::pair<double, size_t> deepest_below_rest(const Lines& lines, const DropCutter& cutter,
                                             int steps) {
    double worst = -1.0;
    size_t checked = 0;
    for (const auto& line : lines) {
        const auto points = toolpath::plan::plan_segments_points(line.segments());
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const Point3D& a = points[i];
            const Point3D& b = points[i + 1];
            for (int k = 1; k < steps; ++k) {
                const double t = static_cast<double>(k) / steps;
                const double rest = cutter.height(a.x, a.y + (b.y - a.y) * t);
                worst = std::fmax(worst, rest - (a.z + (b.z - a.z) * t));
                ++checked;
            }
        }
    }
    return {worst, checked};
}

TEST(SurfaceRaster, FeedsNoDeeperThanTheCutterRestsBetweenSamples) {
    // A half cylinder of radius 8 across X on a plate: the ball climbs its
    // sides steeply, where a straight feed between two samples 0.5 mm
    // apart would cut under the curve the cutter's tip follows. Every
    // point of every feed stays within 3 µm of where the cutter rests.
    const SurfaceState state = state_of(mesh_of(0, 0, 20, 30, 0.25, [](double, double y) {
        const double d = y - 15.0;
        return std::fabs(d) < 8.0 ? -10.0 + std::sqrt(64.0 - d * d) : -10.0;
    }));
    const auto lines = raster_along_y_at(state, 3, 10);
    ASSERT_FALSE(lines.empty());
    const auto [worst, checked] =
        deepest_below_rest(lines, DropCutter(state.surface, 0, {0, 0, 3}, 0.5), 20);
    EXPECT_GT(checked, 1000U);
    EXPECT_LE(worst, 0.003);
}

TEST(SurfaceRaster, FeedsClimbNoRidgeBetweenSamplesOnASteepSlope) {
    // A slope of 53° with a ridge 0.03 mm high and 0.1 mm wide halfway
    // between two samples: the ball on the slope meets the ridge only
    // between them, where the heights it rests at on either side go on in
    // one straight line. A steep feed is probed along its length, so the
    // feed over the ridge climbs it.
    const SurfaceState state = state_of(mesh_of(0, 0, 2, 10, 0.025, [](double, double y) {
        return -20.0 + 1.33 * y + std::fmax(0.0, 0.03 - 0.6 * std::fabs(y - 5.25));
    }));
    const auto lines = raster_along_y_at(state, 3.175, 1);
    ASSERT_FALSE(lines.empty());
    const auto [worst, checked] =
        deepest_below_rest(lines, DropCutter(state.surface, 0, {0, 0, 3.175}, 0.5), 40);
    EXPECT_GT(checked, 200U);
    EXPECT_LE(worst, 0.003);
}

TEST(SurfaceRaster, DropsIntoATrenchWithoutCuttingItsEdges) {
    // A plate at 0 with a trench 10 mm wide and 6 mm deep across it, its
    // walls upright, under a 1/4" ball nose rastered across. Where the ball
    // leaves an edge its resting height falls in a cliff between two
    // samples; the feed down must still keep the ball out of the edge.
    using lib_mesh::Vec3;
    const double x0 = 5, x1 = 15, floor = -6, r = 3.175;
    const auto quad = [](std::vector<lib_mesh::Triangle>& t, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        t.push_back({a, b, c});
        t.push_back({a, c, d});
    };
    std::vector<lib_mesh::Triangle> t;
    quad(t, {0, 0, 0}, {x0, 0, 0}, {x0, 6, 0}, {0, 6, 0});
    quad(t, {x0, 0, floor}, {x0, 0, 0}, {x0, 6, 0}, {x0, 6, floor});
    quad(t, {x0, 0, floor}, {x1, 0, floor}, {x1, 6, floor}, {x0, 6, floor});
    quad(t, {x1, 0, 0}, {x1, 0, floor}, {x1, 6, floor}, {x1, 6, 0});
    quad(t, {x1, 0, 0}, {20, 0, 0}, {20, 6, 0}, {x1, 6, 0});
    const SurfaceState state = state_of(t);
    FinishState finish;
    finish.steep_angle_threshold = 89.0;
    SurfaceFinishParams p =
        surface_finish_params(*state.bounds, 0, {0, 0, r}, 0.1, finish, std::nullopt);
    p.bounds.min.y = 3;
    p.bounds.max.y = 3;
    const auto lines = surface_raster_lines(state.surface, 0, p).value();
    ASSERT_FALSE(lines.empty());
    // How deep the ball centred at (x, ·, z) stands in the plate, the walls
    // and the floor (the trench runs along Y).
    const auto depth = [&](double x, double z) {
        const double left = std::hypot(std::max(x - x0, 0.0), z);
        const double right = std::hypot(std::max(x1 - x, 0.0), z);
        const double bottom = std::hypot(std::max({x0 - x, x - x1, 0.0}), z - floor);
        const double up = std::max({z, floor - z, 0.0});
        const double walls = std::min(std::hypot(x - x0, up), std::hypot(x - x1, up));
        return r - std::min({left, right, bottom, walls});
    };
    double worst = -r;
    size_t checked = 0;
    for (const auto& line : lines) {
        const auto points = toolpath::plan::plan_segments_points(line.segments());
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const Point3D& a = points[i];
            const Point3D& b = points[i + 1];
            const int n =
                std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.z - a.z) / 0.002)));
            for (int k = 0; k <= n; ++k) {
                const double f = static_cast<double>(k) / n;
                worst = std::fmax(worst, depth(a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f + r));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000U);
    EXPECT_LE(worst, 0.005);
}

TEST(SurfaceRaster, BreaksRowsWhereTheSurfaceIsSteepOrMissing) {
    // A plate at −5 with a ridge rising over x in [9.5, 10.5] and a gap in
    // the mesh over x in (14, 15). The ridge's top at x = 10 is level across
    // and kept, but alone between steep samples it makes no line.
    std::vector<lib_mesh::Triangle> t = mesh_of(
        0, 0, 14, 6, 0.5, [](double x, double) { return std::fabs(x - 10) < 0.25 ? 0.0 : -5.0; });
    for (const auto& tri : mesh_of(15, 0, 20, 6, 0.5, [](double, double) { return -5.0; })) {
        t.push_back(tri);
    }
    const SurfaceState state = state_of(t);
    FinishState finish;
    SurfaceFinishParams p =
        surface_finish_params(*state.bounds, 0, {0, 0, 0}, 0.5, finish, std::nullopt);
    // One row, at y = 3, on a zero-width band across.
    p.bounds.min.y = 3;
    p.bounds.max.y = 3;
    const auto lines = surface_raster_lines(state.surface, 0, p).value();
    ASSERT_EQ(lines.size(), 3U);
    const auto first = toolpath::plan::plan_segments_points(lines[0].segments());
    const auto second = toolpath::plan::plan_segments_points(lines[1].segments());
    const auto third = toolpath::plan::plan_segments_points(lines[2].segments());
    // The mesh's edges, at 0, 14, 15 and 20, have their slope on one side.
    EXPECT_EQ(first.front().x, 0.0);
    EXPECT_EQ(first.back().x, 9.0);
    EXPECT_EQ(second.front().x, 11.0);
    EXPECT_EQ(second.back().x, 14.0);
    EXPECT_EQ(third.front().x, 15.0);
    EXPECT_EQ(third.back().x, 20.0);
}

TEST(SurfaceRaster, AVBitsSidesReachNoFartherThanItsFlutes) {
    // A floor at −20 beside a wall up to 0 from x = 10, under a 90° V-bit:
    // with flutes 5 mm long its shank stands straight 5 mm from the axis,
    // so 8 mm from the wall the tip reaches the floor; with flutes as tall
    // as the wall the side rests on the wall's edge, 8 mm up.
    const SurfaceState state =
        state_of(mesh_of(0, 0, 20, 6, 0.5, [](double x, double) { return x >= 10 ? 0.0 : -20.0; }));
    FinishState finish;
    for (const auto& [flutes, z] : {std::pair{5.0, -20.0}, std::pair{30.0, -8.0}}) {
        SurfaceFinishParams p =
            surface_finish_params(*state.bounds, 0, {0, 1, 0}, 0.5, finish, std::nullopt);
        p.flute_length = flutes;
        p.bounds.min.y = 3;
        p.bounds.max.y = 3;
        const auto lines = surface_raster_lines(state.surface, 0, p).value();
        std::optional<double> at;
        for (const auto& line : lines) {
            for (const Point3D& q : toolpath::plan::plan_segments_points(line.segments())) {
                if (q.x == 2.0) {
                    at = q.z;
                }
            }
        }
        ASSERT_TRUE(at.has_value()) << flutes;
        EXPECT_DOUBLE_EQ(*at, z) << flutes;
    }
}

TEST(SurfaceFinishGenerate, RastersAGentleDomeWithoutWaterlines) {
    // Slopes stay below 34 degrees; the dome stands on a plate that fills
    // the bounds.
    Finish job(state_of(mesh_of(0, 0, 40, 40, 0.5,
                                [](double x, double y) {
                                    const double r2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
                                    return r2 < 225 ? -10.0 + 5.0 * (1.0 - r2 / 225.0) : -10.0;
                                })),
               surface_test::ball_endmill(6));
    const auto groups = job.groups();
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_GT(groups[0].paths.size(), 10U);
}

TEST(SurfaceFinishGenerate, RastersTheFlatsAndRingsTheWallsOfABlock) {
    const double wall = 70.0;
    const double run = 8.0 / std::tan(wall * std::numbers::pi / 180.0);
    Finish job(state_of(surface_test::frustum_on_plate(run, 0.25)), surface_test::flat_endmill(6));
    const auto groups = job.groups();
    // The raster, then one loop at each level from −3 to −9.
    ASSERT_EQ(groups.size(), 8U);
    for (const CuttingPath& line : groups[0].paths) {
        for (const Point3D& p : points_of(line)) {
            const double d = square_distance(p.x, p.y, 20, 20);
            EXPECT_TRUE(d < 8.0 || d > 8.0 + run) << p.x << ", " << p.y;
            // Beside the wall the cutter rides up on it, never into it.
            EXPECT_GE(p.z, d < 8.0 ? -2.0 : -10.0);
        }
    }
    // A flat end mill rests at the level where its rim meets the wall's
    // line there: R out.
    const double offset = 3.0;
    int mid_side = 0;
    for (size_t level = 1; level < groups.size(); ++level) {
        SCOPED_TRACE(level);
        ASSERT_EQ(groups[level].paths.size(), 1U);
        const CuttingPath& loop = groups[level].paths[0];
        EXPECT_TRUE(loop.is_loop());
        const double z = -2.0 - static_cast<double>(level);
        const double half_width = 8.0 + (-2.0 - z) * run / 8.0;
        for (const Point3D& p : points_of(loop)) {
            // At the level, but where round a corner the cutter rests
            // higher between two vertices: lifted onto it there.
            EXPECT_GE(p.z, z);
            const double dx = std::fmax(std::fabs(p.x - 20) - half_width, 0.0);
            const double dy = std::fmax(std::fabs(p.y - 20) - half_width, 0.0);
            EXPECT_LE(std::hypot(dx, dy), 3.0 / std::sin(50 * std::numbers::pi / 180.0));
            if (p.z != z) {
                continue;
            }
            // Out from the block's outline at that level by R, where the
            // cutter first rests at the level, no farther than R / sin of
            // the slope the samples measure there. (Less round the two
            // corners whose crease the triangles' diagonals cut under, by up
            // to half a mesh step.)
            EXPECT_GE(std::hypot(dx, dy), 3.0 - 0.125) << p.x << ", " << p.y;
            // Along the middle of a side, at levels whose slope samples
            // stay on the wall, exactly that and 0.03 mm kept for the arc
            // fitting.
            if (level >= 2 && level <= 6 && std::fabs(p.y - 20) < 7) {
                EXPECT_NEAR(dx, offset + 0.03, 1e-3) << p.x << ", " << p.y;
                ++mid_side;
            }
        }
    }
    EXPECT_GT(mid_side, 10);
}

// An end depth above the model's foot ends the finish there: the raster
// over the plate is cut at it, over the model, and the walls are ringed
// down to it, the last ring at the end depth itself.
TEST(SurfaceFinishGenerate, StopsAtTheEndDepth) {
    const double run = 8.0 / std::tan(70.0 * std::numbers::pi / 180.0);
    Finish job(state_of(surface_test::frustum_on_plate(run, 0.25)), surface_test::flat_endmill(6));
    job.op->core().set_end_depth(-6.5);
    const auto groups = job.groups();
    // The raster, then rings at -3, -4, -5, -6 and -6.5.
    ASSERT_EQ(groups.size(), 6U);
    double lowest = 0.0;
    size_t on_plate = 0;
    for (const CuttingGroup& group : groups) {
        for (const CuttingPath& cut : group.paths) {
            for (const Point3D& p : points_of(cut)) {
                lowest = std::fmin(lowest, p.z);
                on_plate += p.z == -6.5 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(lowest, -6.5);
    EXPECT_GT(on_plate, 100U);
    for (const Point3D& p : points_of(groups.back().paths.front())) {
        EXPECT_GE(p.z, -6.5);
    }
}

TEST(SurfaceFinishGenerate, AWallAtTheThresholdIsSteep) {
    // Walls of exactly 45 degrees on a grid of whole millimetres, their top
    // edge at −2.25 so that the levels (−3.25 … −9.25) fall between the
    // slice's samples and the slopes there come out exact.
    Finish job(state_of(mesh_of(0, 0, 40, 40, 1,
                                [](double x, double y) {
                                    return std::clamp(6.0 - square_distance(x, y, 20, 20), -10.0,
                                                      -2.25);
                                })),
               surface_test::flat_endmill(6));
    const auto groups = job.groups();
    ASSERT_GT(groups.size(), 1U);
    // The raster keeps off the walls along the sides.
    for (const CuttingPath& line : groups[0].paths) {
        for (const Point3D& p : points_of(line)) {
            if (std::fabs(p.y - 20) <= 5) {
                const double d = std::fabs(p.x - 20);
                EXPECT_TRUE(d <= 9.0 || d >= 16.0) << p.x << ", " << p.y;
            }
        }
    }
    // At −5.25 the wall stands at half-width 11.25; a vertex along a side
    // is moved out to where the flat end first rests at the level, R out,
    // and 0.03 mm more, kept for the arc fitting.
    bool seen = false;
    for (size_t i = 1; i < groups.size(); ++i) {
        for (const CuttingPath& cut : groups[i].paths) {
            for (const Point3D& p : points_of(cut)) {
                if (p.z == -5.25 && std::fabs(p.y - 20) < 5 && p.x > 20) {
                    EXPECT_NEAR(p.x - 31.25, 3.03, 1e-3);
                    seen = true;
                }
            }
        }
    }
    EXPECT_TRUE(seen);
    // With a threshold above the walls' slope they are raster, not waterline.
    ASSERT_TRUE(job.op->set_property("steepAngleThreshold", PropertyValue::of_double(46)));
    EXPECT_EQ(job.groups().size(), 1U);
}

TEST(SurfaceWaterline, FeedsNoDeeperThanTheCutterRestsWhereItIsLifted) {
    // A block with vertical walls on a plate, and beside one wall, where the
    // waterlines pass, a thin post lower than the block: each ring below the
    // post's top is lifted onto it, so the feeds from the ring's level up
    // onto the post and down again climb steeply over its rim, where a
    // ball's rest bends sharply. Every point of every waterline's feed
    // stays within 3 µm of where the ball rests, as the raster's do.
    const SurfaceState state = state_of(mesh_of(0, 0, 40, 40, 0.25, [](double x, double y) {
        if (square_distance(x, y, 20, 20) < 6.0)
            return 0.0;
        return std::hypot(x - 20.0, y - 29.1) < 0.8 ? -4.0 : -10.0;
    }));
    FinishState finish;
    SurfaceFinishParams p =
        surface_finish_params(*state.bounds, 0, {0, 0, 3}, 0.5, finish, std::nullopt);
    p.level_spacing = 1.0;
    const auto groups = surface_waterline_groups(state.surface, 0, p).value();
    ASSERT_FALSE(groups.empty());
    const DropCutter cutter(state.surface, 0, {0, 0, 3}, 0.5);
    const BelowRest found =
        below_rest(groups, cutter, 1, 39, 40, [](const Point3D& a, const Point3D& b) {
            return std::fabs(b.z - a.z) > std::hypot(b.x - a.x, b.y - a.y);
        });
    EXPECT_GT(found.counted, 4U);  // steep segments
    EXPECT_GT(found.checked, 10000U);
    EXPECT_LE(found.worst, 0.003);
}

TEST(SurfaceWaterline, CrossesARimItIsLiftedOverAboveEveryRestUnderIt) {
    // A round post standing in a cliff off a plate, meshed on a grid coarser
    // than the cliff: its rim steps along the grid in teeth, and so does the
    // slice's outline, whose corners' normals point along the grid, not off
    // the post, so that rings below the rim are lifted over it where the
    // cutter cannot stand at their level. The ball's rest falls in a cliff
    // of 24 mm there within a hair across: every point of every ring's feed,
    // the climbs over the rim included, stays within 3 µm of where the ball
    // rests, as the raster's do.
    const SurfaceState state = state_of(mesh_of(0, 0, 40, 40, 0.5, [](double x, double y) {
        return std::hypot(x - 20.0, y - 20.0) < 8.0 ? 0.0 : -30.0;
    }));
    FinishState finish;
    SurfaceFinishParams p =
        surface_finish_params(*state.bounds, 0, {0, 0, 3}, 0.5, finish, std::nullopt);
    p.level_spacing = 5.0;
    const auto groups = surface_waterline_groups(state.surface, 0, p).value();
    const DropCutter cutter(state.surface, 0, {0, 0, 3}, 0.5);
    const BelowRest found =
        below_rest(groups, cutter, 0, 20, 20,
                   [](const Point3D& a, const Point3D& b) { return std::fabs(b.z - a.z) > 10.0; });
    EXPECT_GT(found.counted, 4U);  // climbs over the rim
    EXPECT_GT(found.checked, 10000U);
    EXPECT_LE(found.worst, 0.003);
}

TEST(SurfaceWaterline, TouchesAnAlmostFlatWallWhereTheCutterRests) {
    // A cone too gentle to reach 1 degree, called steep by a lower
    // threshold: its outline moves out no farther than R / sin 1°, to where
    // the flat end first rests at the level, R out (and 0.03 mm for the arc
    // fitting).
    const SurfaceState cone = state_of(mesh_of(0, 0, 40, 40, 0.5, [](double x, double y) {
        return -10.0 + 0.01 * std::fmax(15.0 - std::hypot(x - 20, y - 20), 0.0);
    }));
    FinishState finish;
    finish.steep_angle_threshold = 0.1;
    SurfaceFinishParams p =
        surface_finish_params(*cone.bounds, 0, {3, 0, 0}, 0.5, finish, std::nullopt);
    p.level_spacing = 0.05;
    const auto groups = surface_waterline_groups(cone.surface, 0, p).value();
    ASSERT_FALSE(groups.empty());
    const Point3D v = points_of(groups[0].paths[0]).front();
    // The first level, −9.9, crosses the cone at radius 5.
    EXPECT_NEAR(v.z, -9.9, 1e-12);
    EXPECT_NEAR(std::hypot(v.x - 20, v.y - 20), 5.0 + 3.03, 0.05);
}

// How much more than the ball could have taken is left at each point of a
// hemisphere's 40–48° band (the steep threshold's both sides), judged
// against the finish's moves every 0.1 mm: the least distance from the
// point to a ball centre, less the radius. The worst of them.
double worst_excess_on_band(const std::vector<CuttingGroup>& groups, double radius) {
    constexpr double kBin = 1.0;
    std::vector<std::vector<Point3D>> bins(40 * 40);
    const auto bin_of = [](double x, double y) -> int {
        const int i = std::clamp(static_cast<int>(std::floor(x / kBin)), 0, 39);
        const int j = std::clamp(static_cast<int>(std::floor(y / kBin)), 0, 39);
        return j * 40 + i;
    };
    for (const CuttingGroup& g : groups) {
        for (const CuttingPath& cut : g.paths) {
            const std::vector<Point3D> points = points_of(cut);
            for (size_t k = 0; k + 1 < points.size(); ++k) {
                const Point3D a = points[k], b = points[k + 1];
                const int n = std::max(
                    1,
                    static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z) / 0.1)));
                for (int m = 0; m <= n; ++m) {
                    const double t = static_cast<double>(m) / n;
                    const Point3D c{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                                    a.z + (b.z - a.z) * t + radius};
                    // Only centres that may reach the band count.
                    const double from_axis = std::hypot(c.x - 14.0, c.y - 14.0);
                    if (from_axis > 6.0 - radius - kBin && from_axis < 7.6 + radius + kBin) {
                        bins[static_cast<size_t>(bin_of(c.x, c.y))].push_back(c);
                    }
                }
            }
        }
    }
    double worst = 0.0;
    int judged = 0;
    for (double degrees = 40.0; degrees <= 48.0; degrees += 0.5) {
        const double rho = 10.0 * std::sin(degrees * std::numbers::pi / 180.0);
        const double z = 10.0 * std::cos(degrees * std::numbers::pi / 180.0) - 10.0;
        for (double a = 0.0; a < 360.0; a += 3.0) {
            const double x = 14.0 + rho * std::cos(a * std::numbers::pi / 180.0);
            const double y = 14.0 + rho * std::sin(a * std::numbers::pi / 180.0);
            double nearest = INFINITY;
            for (double dy = -radius - kBin; dy <= radius + kBin; dy += kBin) {
                for (double dx = -radius - kBin; dx <= radius + kBin; dx += kBin) {
                    for (const Point3D& c : bins[static_cast<size_t>(bin_of(x + dx, y + dy))]) {
                        nearest = std::min(nearest, std::hypot(c.x - x, c.y - y, c.z - z));
                    }
                }
            }
            worst = std::max(worst, nearest - radius);
            ++judged;
        }
    }
    EXPECT_GT(judged, 1000);
    return worst;
}

TEST(SurfaceFinishGenerate, LeavesNoMoreThanTheScallopOnTheSteepBand) {
    // A hemisphere of radius 10 on a plate, its top at the stock top, under
    // a 6.35 mm ball at 10 % stepover (rows 0.635 mm apart) and the
    // default 45° threshold: raster and waterlines together leave on its
    // 40–48° band no more than the scallop of rows 0.635 / cos 45° apart,
    // 0.032 mm, and a little for the chords between samples.
    const auto dome = [](double x, double y) {
        const double rho = std::hypot(x - 14, y - 14);
        return rho < 10.0 ? std::sqrt(100.0 - rho * rho) - 10.0 : -10.0;
    };
    Finish job(state_of(mesh_of(0, 0, 28, 28, 0.5, dome)), surface_test::ball_endmill(6.35));
    job.op->core().set_stepover(0.1);
    const auto groups = job.groups();
    ASSERT_GT(groups.size(), 1U);
    const double worst = worst_excess_on_band(groups, 3.175);
    std::cout << "[ band ] worst excess " << worst << " mm\n";
    EXPECT_LE(worst, 0.06);
}

TEST(SurfaceFinishGenerate, NoWaterlineInAPocketOrAroundTheBounds) {
    // A crater in a plate that fills its bounds: the slice's outline runs
    // along the bounds and the crater is a hole, so neither gets a pass.
    Finish job(state_of(mesh_of(0, 0, 40, 40, 0.5,
                                [](double x, double y) {
                                    const double r = std::hypot(x - 20, y - 20);
                                    return std::clamp(-2.0 - (10.0 - r) * 2.0, -10.0, -2.0);
                                })),
               surface_test::flat_endmill(4));
    const auto groups = job.groups();
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_FALSE(groups[0].paths.empty());
}

TEST(SurfaceFinishGenerate, RefusesWorkWithoutBound) {
    Finish job(state_of(mesh_of(0, 0, 200, 200, 10, [](double, double) { return -1.0; })),
               surface_test::ball_endmill(6));
    ASSERT_TRUE(job.op->set_property("sampleStep", PropertyValue::of_double(0.01)));
    const auto raster = job.op->generate();
    ASSERT_FALSE(raster.has_value());
    EXPECT_EQ(raster.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_TRUE(raster.error().message().ends_with("raise sampleStep")) << raster.error().message();

    // Levels a tenth of a micrometre apart over a 20 mm wall.
    Finish tall(state_of(surface_test::mesh_of(0, 0, 10, 10, 1,
                                               [](double x, double) { return -20.0 + x * 2; })),
                surface_test::ball_endmill(6));
    ASSERT_TRUE(tall.op->set_property("scallopHeight", PropertyValue::of_double(1e-9)));
    const auto levels = tall.op->generate();
    ASSERT_FALSE(levels.has_value());
    EXPECT_TRUE(levels.error().message().ends_with("raise scallopHeight"))
        << levels.error().message();
}

}  // namespace
}  // namespace rid_uri::operation::surface_finish_toolpath_test
