#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_mesh/drop_cutter.hpp"
#include "lib_polygon/polygon.hpp"
#include "plate_fixture.hpp"
#include "rid_uri/operation/surface/level_region.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "surface_test_support.hpp"

namespace rid_uri::operation::surface_roughing_test {
namespace {

using property::PropertyValue;
using surface_test::mesh_of;
using surface_test::state_of;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// A roughing over `state` cutting with `t`, the project kept alive with it.
struct Roughing {
    std::shared_ptr<SurfaceRoughingOperation> op;
    std::shared_ptr<project::Project> project;

    Roughing(SurfaceState state, const tool::SharedTool& t)
        : op(SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(), "Rough", std::move(state))),
          project(surface_test::give_tool(*op, t)) {}

    std::vector<CuttingGroup> groups() const {
        auto g = op->generate();
        EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message());
        return g ? *g : std::vector<CuttingGroup>{};
    }
};

// The Z of every cut point of a group, which must be one.
double level_of(const CuttingGroup& group) {
    std::optional<double> z;
    for (const CuttingPath& cut : group.paths) {
        for (const Point3D& p : toolpath::plan::plan_segments_points(cut.segments())) {
            if (!z) {
                z = p.z;
            }
            EXPECT_EQ(p.z, *z);
        }
    }
    return z.value_or(NAN);
}

std::vector<double> levels_of(const std::vector<CuttingGroup>& groups) {
    std::vector<double> out;
    for (const CuttingGroup& g : groups) {
        out.push_back(level_of(g));
    }
    return out;
}

// The least and greatest distance of the group's cut points from a centre,
// and the box they span.
struct Spread {
    double nearest = INFINITY;
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
};

Spread spread_of(const CuttingGroup& group, double cx, double cy) {
    Spread s;
    for (const CuttingPath& cut : group.paths) {
        for (const Point3D& p : toolpath::plan::plan_segments_points(cut.segments())) {
            s.nearest = std::min(s.nearest, std::hypot(p.x - cx, p.y - cy));
            s.min_x = std::min(s.min_x, p.x);
            s.min_y = std::min(s.min_y, p.y);
            s.max_x = std::max(s.max_x, p.x);
            s.max_y = std::max(s.max_y, p.y);
        }
    }
    return s;
}

// How far past the model's box a 6 mm end mill's centre goes at the default
// step-over (3 mm) without an edge: the clearing rounds its rings' corners
// to 3.82 mm, so the rectangle stands (1 − 1/√2) of that past the box for
// the rounded ring to pass over the box's corners.
constexpr double kPastTheBox = 1.118376618407356;

// A flat square of side `side` at height z.
SurfaceState square_at(double z, double side = 20) {
    return state_of(mesh_of(0, 0, side, side, side / 4, [z](double, double) { return z; }));
}

TEST(SurfaceRoughingParams, RadiusStepoverAndDepthStep) {
    const RoughingState roughing{0.25, 0.75};
    struct Case {
        const char* name;
        tool::TipProfile tool;
        double stepover;
        std::optional<double> depth_of_cut;
        double radius, step, depth;
    };
    const std::vector<Case> cases = {
        {"flat 6 mm", {3, 0, 0}, 0.4, 2.0, 3, 2.4, 2},
        {"ball 4 mm, no depth of cut", {0, 0, 2}, 0.5, std::nullopt, 2, 2, 1},
        {"depth of cut 0 counts as none", {3, 0, 0}, 0.5, 0.0, 3, 3, 1},
        {"V-bit with a sharp tip", {0, 1, 0}, 0.5, 1.5, 0.01, 0.01, 1.5},
        {"stepover 0", {3, 0, 0}, 0.0, std::nullopt, 3, 0.01, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoughingParams p =
            surface_roughing_params(c.tool, c.stepover, c.depth_of_cut, roughing);
        EXPECT_DOUBLE_EQ(p.tool_radius, c.radius);
        EXPECT_DOUBLE_EQ(p.tool_diameter, 2 * c.radius);
        EXPECT_DOUBLE_EQ(p.stepover, c.step);
        EXPECT_DOUBLE_EQ(p.depth_step, c.depth);
        EXPECT_EQ(p.finish_allowance, 0.25);
        EXPECT_EQ(p.slice_step, 0.75);
    }
}

TEST(SurfaceRoughingLevels, StepDownToTheLowestPointOnce) {
    struct Case {
        double bottom, step;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {-5, 2, {-2, -4, -5}},
        {-4, 2, {-2, -4}},
        {-1, 2, {-1}},
        {-3, 1, {-1, -2, -3}},
        {-4.0000005, 2, {-2, -4.0000005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bottom);
        EXPECT_EQ(roughing_levels(c.bottom, c.step).value(), c.want);
    }
    const auto many = roughing_levels(-200, 0.001);
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(many.error().message(),
              "Roughing from 0 mm down to -200 mm every 0.001 mm would need 199999 levels, more "
              "than the limit of 100000; raise depthOfCut");
}

TEST(SurfaceRoughingGenerate, NothingToRoughAboveTheStockTop) {
    struct Case {
        const char* name;
        SurfaceState state;
    };
    std::vector<Case> cases = {
        {"no surface", {}},
        {"lowest point at -1e-6", square_at(-1e-6)},
        {"lowest point at the top", square_at(0)},
        {"raised above it", square_at(-3)},
    };
    cases.back().state.translate_z = 3.0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No tool either: nothing is asked of one.
        auto op = SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(), "Rough", c.state);
        const auto groups = op->generate();
        ASSERT_TRUE(groups.has_value());
        EXPECT_TRUE(groups->empty());
    }
    auto deep = SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(), "Rough", square_at(-2));
    const auto refused = deep->generate();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "No tool preset assigned");
}

TEST(SurfaceRoughingGenerate, ClearsEachLevelDownToTheLowestPoint) {
    // A flat floor at −5: every level above it clears the rectangle, the
    // tool's centre reaching past its sides and corners (over air).
    Roughing job(square_at(-5), surface_test::flat_endmill(6));
    job.op->core().set_depth_of_cut(2.0);
    const auto groups = job.groups();
    // The last level leaves the allowance (0.5) on the floor.
    EXPECT_EQ(levels_of(groups), (std::vector<double>{-2, -4, -4.5}));
    for (const CuttingGroup& g : groups) {
        EXPECT_FALSE(g.comment.has_value());
        EXPECT_FALSE(g.keep_order);
        const Spread s = spread_of(g, 10, 10);
        EXPECT_NEAR(s.min_x, -kPastTheBox, 1e-6);
        EXPECT_NEAR(s.min_y, -kPastTheBox, 1e-6);
        EXPECT_NEAR(s.max_x, 20 + kPastTheBox, 1e-6);
        EXPECT_NEAR(s.max_y, 20 + kPastTheBox, 1e-6);
    }
    // Unset depth of cut: every 1 mm.
    job.op->core().set_depth_of_cut(std::nullopt);
    EXPECT_EQ(levels_of(job.groups()), (std::vector<double>{-1, -2, -3, -4, -4.5}));
    // A tool as wide as the rectangle still clears it and round it.
    Roughing wide(square_at(-5, 6), surface_test::flat_endmill(6));
    const auto narrow = wide.groups();
    EXPECT_EQ(levels_of(narrow), (std::vector<double>{-1, -2, -3, -4, -4.5}));
    for (const CuttingGroup& g : narrow) {
        const Spread s = spread_of(g, 3, 3);
        EXPECT_NEAR(s.min_x, -kPastTheBox, 1e-6);
        EXPECT_NEAR(s.max_y, 6 + kPastTheBox, 1e-6);
    }
}

TEST(SurfaceRoughingGenerate, LeavesTheAllowanceRoundTheSectionAndKeepsTheBasePlate) {
    // A boss of radius 5 up to −1 on a plate at −6 that fills the bounds,
    // with its underside at −10 (lower triangles under the top).
    std::vector<lib_mesh::Triangle> model = mesh_of(0, 0, 40, 40, 0.5, [](double x, double y) {
        return std::hypot(x - 20, y - 20) <= 5 ? -1.0 : -6.0;
    });
    for (const auto& t : mesh_of(0, 0, 40, 40, 10, [](double, double) { return -10.0; })) {
        model.push_back(t);
    }
    Roughing job(state_of(model), surface_test::flat_endmill(6));
    job.op->core().set_depth_of_cut(2.0);
    ASSERT_TRUE(job.op->set_property("finishAllowance", PropertyValue::of_double(1.0)));
    const auto groups = job.groups();
    // Levels −2 and −4 clear round the boss, and −5 over the plate, which
    // keeps its allowance and not a step more; from −6 down the plate's
    // section covers the bounds and nothing is cut through it.
    ASSERT_EQ(levels_of(groups), (std::vector<double>{-2, -4, -5}));
    for (const CuttingGroup& g : groups) {
        const Spread s = spread_of(g, 20, 20);
        // The tool's centre keeps R + allowance from the boss's section
        // (sampled every 0.5 mm).
        EXPECT_GE(s.nearest, 5.0 + 1.0 + 3.0 - 0.5);
        EXPECT_LE(s.nearest, 5.0 + 1.0 + 3.0 + 0.5);
        EXPECT_NEAR(s.max_x, 40 + kPastTheBox, 1e-6);
    }

    // Lowered by 2 the boss's top sits at −3: the level at −2 clears over
    // it; the rectangle stays where the bounds are.
    ASSERT_TRUE(job.op->set_property("translateZ", PropertyValue::of_double(-2)));
    const auto lowered = job.groups();
    ASSERT_EQ(levels_of(lowered), (std::vector<double>{-2, -4, -6, -7}));
    EXPECT_LT(spread_of(lowered[0], 20, 20).nearest, 3.0);
    EXPECT_GE(spread_of(lowered[1], 20, 20).nearest, 5.0 + 1.0 + 3.0 - 0.5);
    EXPECT_NEAR(spread_of(lowered[0], 20, 20).max_x, 40 + kPastTheBox, 1e-6);
}

TEST(SurfaceRoughingGenerate, KeepsTheAllowanceNormalToTheSurface) {
    // Planes rising along x at several slopes, from Z −22 up to about −2,
    // under a 6 mm flat end mill leaving 0.5 mm: the nearest the tool's end
    // comes to the plane, measured square to it, is the allowance. The end
    // comes nearest with the rim of its uphill side, or with its flat
    // over the plane's top edge. Past the plane's sides along y the tool
    // runs partly over air: the uphill point over the plane is the end of
    // the chord its side cuts.
    for (const double degrees : {0.0, 20.0, 45.0, 55.0}) {
        SCOPED_TRACE(degrees);
        const double slope = std::tan(degrees * std::numbers::pi / 180.0);
        const double length = std::round((degrees == 0.0 ? 40.0 : 20.0 / slope) * 2.0) / 2.0;
        Roughing job(state_of(mesh_of(0, 0, length, 20, 0.5,
                                      [slope](double x, double) { return -22.0 + slope * x; })),
                     surface_test::flat_endmill(6));
        job.op->core().set_depth_of_cut(1.5);
        const double top = -22.0 + slope * length;
        // The distance in the XZ plane from (x, z) to the plane's profile.
        const auto to_plane = [&](double x, double z) {
            const double t =
                std::clamp((x + slope * (z + 22.0)) / (1.0 + slope * slope), 0.0, length);
            const double d = std::hypot(x - t, z - (-22.0 + slope * t));
            return z >= -22.0 + slope * std::clamp(x, 0.0, length) ? d : -d;
        };
        double nearest = INFINITY;
        int checked = 0;
        for (const CuttingGroup& g : job.groups()) {
            for (const CuttingPath& cut : g.paths) {
                for (const Point3D& p : toolpath::plan::plan_segments_points(cut.segments())) {
                    const double off = std::max({-p.y, p.y - 20.0, 0.0});
                    if (off >= 3.0) {
                        continue;
                    }
                    const double uphill = p.x + std::sqrt(9.0 - off * off);
                    nearest = std::min(nearest, to_plane(uphill, p.z));
                    if (uphill >= length) {
                        nearest = std::min(nearest, p.z - top);
                    }
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 100);
        EXPECT_GE(nearest, 0.5 - 1e-6);
        EXPECT_LE(nearest, 0.5 + 0.01);
    }
}

// The nearest a flat end mill of radius r with its tip at p comes to the
// surface f, measured square to the surface (sampled every 0.05 mm within
// r + 1 of its axis), negative by how deep the surface reaches into it.
double flat_clearance(const std::function<double(double, double)>& f, double r, const Point3D& p) {
    constexpr double kStep = 0.05;
    const double reach = r + 1.0;
    const int n = static_cast<int>(std::ceil(reach / kStep));
    double out = INFINITY;
    for (int j = -n; j <= n; ++j) {
        for (int i = -n; i <= n; ++i) {
            const double dx = i * kStep, dy = j * kStep;
            // Not std::hypot: these lengths cannot overflow, and it is the
            // slowest part of the scan.
            const double rho = std::sqrt(dx * dx + dy * dy);
            if (rho > reach) {
                continue;
            }
            const double z = f(p.x + dx, p.y + dy);
            if (std::isnan(z)) {
                continue;
            }
            const double d = z >= p.z ? (rho <= r ? -(z - p.z) : rho - r)
                                      : (rho <= r ? p.z - z : std::hypot(rho - r, p.z - z));
            out = std::min(out, d);
        }
    }
    return out;
}

// The least clearance of every cut point of the groups (every `stride`th).
double least_clearance(const std::vector<CuttingGroup>& groups,
                       const std::function<double(double, double)>& f, double r, int stride) {
    double least = INFINITY;
    int k = 0;
    for (const CuttingGroup& g : groups) {
        for (const CuttingPath& cut : g.paths) {
            for (const Point3D& p : toolpath::plan::plan_segments_points(cut.segments())) {
                if (k++ % stride == 0) {
                    least = std::min(least, flat_clearance(f, r, p));
                }
            }
        }
    }
    return least;
}

TEST(SurfaceRoughingGenerate, KeepsTheAllowanceInsideAHollow) {
    // A plate at Z 0 with a spherical dimple of radius 10, 8 mm across its
    // rim and 4 mm deep: every level's section is the plate with a hole.
    const auto f = [](double x, double y) {
        const double rho = std::hypot(x - 20, y - 20);
        return rho >= 8.0 ? 0.0 : 6.0 - std::sqrt(100.0 - rho * rho);
    };
    Roughing job(state_of(mesh_of(0, 0, 40, 40, 0.5, f)), surface_test::flat_endmill(6.35));
    const auto groups = job.groups();
    ASSERT_FALSE(groups.empty());
    const double least = least_clearance(groups, f, 3.175, 1);
    EXPECT_GE(least, 0.5 - 0.02);
}

TEST(SurfaceRoughingGenerate, HoldsTheFloorRoundACliffAndAThinSpike) {
    // A shelf at -1 falling in a cliff to a wavy floor at about -9, with a
    // needle up to -2 standing on one vertex of the floor: the queries that
    // start from where the one before ended, and those that only ask
    // whether the cutter rests above a cut, meet a touch that jumps.
    const auto f = [](double x, double y) {
        if (x < 20.0) {
            return -1.0;
        }
        if (std::fabs(x - 30.0) < 1e-9 && std::fabs(y - 10.0) < 1e-9) {
            return -2.0;
        }
        return -9.0 + 0.3 * std::sin(x) * std::cos(y);
    };
    const SurfaceState state = state_of(mesh_of(0, 0, 40, 40, 0.5, f));
    Roughing job(state, surface_test::flat_endmill(6));
    job.op->core().set_depth_of_cut(2.0);
    // The floor, node by node, is where the grown cutter rests there,
    // asked alone.
    const RoughingParams params = surface_roughing_params(job.op->core().require_tool().value(),
                                                          0.4, 2.0, job.op->roughing_state());
    auto centres = roughing_centres(
        lib_polygon::PolygonSet(
            {lib_polygon::Polygon::create({{0, 0}, {40, 0}, {40, 40}, {0, 40}}).value()}),
        params.tool_radius);
    ASSERT_TRUE(centres.has_value() && centres->has_value());
    const auto floor = roughing_floor(state.surface, state.translate_z, **centres, params);
    ASSERT_TRUE(floor.has_value() && floor->has_value());
    const RoughingFloor& held = **floor;
    const lib_mesh::MeshDropCutter alone(state.surface, held.grown);
    int nodes = 0;
    for (size_t j = 1; j + 1 < held.ys.size(); ++j) {
        for (size_t i = 1; i + 1 < held.xs.size(); ++i) {
            const double h = alone.height(held.xs[i], held.ys[j]);
            const double expected = std::isnan(h) ? kNoHeight : h + held.z_offset + held.allowance;
            ASSERT_EQ(held.heights[j * held.xs.size() + i], expected)
                << held.xs[i] << ", " << held.ys[j];
            ++nodes;
        }
    }
    EXPECT_GT(nodes, 15000);
    // Every cut keeps the allowance from the shelf, the cliff and the
    // needle, and the levels below the needle's tip pass beside it.
    const auto model = [&](double x, double y) { return state.surface->height_at(x, y); };
    const auto groups = job.groups();
    ASSERT_GE(groups.size(), 4u);
    int beside_needle = 0;
    for (const CuttingGroup& g : groups) {
        for (const CuttingPath& cut : g.paths) {
            for (const Point3D& p : toolpath::plan::plan_segments_points(cut.segments())) {
                beside_needle += p.z < -2.0 && std::hypot(p.x - 30.0, p.y - 10.0) < 5.0;
            }
        }
    }
    EXPECT_GT(beside_needle, 10);
    EXPECT_GE(least_clearance(groups, model, 3.0, 7), 0.5 - 0.02);
}

TEST(SurfaceRoughingGenerate, ClearsTheBoundaryRoundTheModelDownToTheEndDepth) {
    // A plate at Z 0 over [10, 30]² with a dimple, inside a boundary 10 mm
    // beyond it, roughed to −8: the margin is cleared at every level down
    // to −8 with the tool's edge reaching the boundary, and the model keeps
    // its allowance all round, its sides included.
    const auto f = [](double x, double y) -> double {
        if (x < 10 || y < 10 || x > 30 || y > 30) {
            return NAN;
        }
        const double rho = std::hypot(x - 20, y - 20);
        return rho >= 6.0 ? 0.0 : 8.0 - std::sqrt(100.0 - rho * rho);
    };
    Roughing job(state_of(mesh_of(10, 10, 30, 30, 0.5, f)), surface_test::flat_endmill(6));
    const path::PathPtr boundary =
        bench::corner_path({{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}});
    part::PathMap map;
    map.emplace(boundary->id(), boundary);
    job.project->add_part(std::make_shared<part::BasePart>(lib_base::Uuid::new_v4(), "Stock", map));
    job.op->core().set_edge_id(boundary->id());
    job.op->core().set_end_depth(-8.0);
    job.op->core().set_depth_of_cut(3.0);
    const auto groups = job.groups();
    // The dimple's lowest point less the allowance, then every 3 mm down
    // to the end depth.
    EXPECT_EQ(levels_of(groups), (std::vector<double>{-1.5, -3, -6, -8}));
    const Spread last = spread_of(groups.back(), 20, 20);
    EXPECT_NEAR(last.min_x, 3, 1e-6);
    EXPECT_NEAR(last.max_x, 37, 1e-6);
    EXPECT_NEAR(last.min_y, 3, 1e-6);
    // Off the mesh the model stands straight down from its edge: the side
    // of the tool keeps R + allowance from it.
    const auto solid = [&](double x, double y) -> double {
        const double cx = std::clamp(x, 10.0, 30.0), cy = std::clamp(y, 10.0, 30.0);
        return cx == x && cy == y ? f(x, y) : NAN;
    };
    EXPECT_GE(least_clearance(groups, solid, 3.0, 1), 0.5 - 0.02);
    for (const CuttingGroup& g : groups) {
        for (const CuttingPath& cut : g.paths) {
            for (const Point3D& p : toolpath::plan::plan_segments_points(cut.segments())) {
                if (p.z > -3.0) {
                    continue;  // inside the dimple too
                }
                const double dx = std::max({10.0 - p.x, p.x - 30.0, 0.0});
                const double dy = std::max({10.0 - p.y, p.y - 30.0, 0.0});
                EXPECT_GE(std::hypot(dx, dy), 3.5 - 0.02) << p.x << ", " << p.y << ", Z" << p.z;
            }
        }
    }
}

TEST(SurfaceRoughingGenerate, GivesEachLevelFaceALevelOfItsOwn) {
    // Two level faces, at −1.7 and −4.3, 3 mm a pass: the upper face gets
    // a level at its height raised by the allowance, so that it keeps the
    // allowance and not 1.7 mm more; the lower is the last level already.
    Roughing job(
        state_of(mesh_of(0, 0, 40, 40, 0.5, [](double x, double) { return x < 20 ? -1.7 : -4.3; })),
        surface_test::flat_endmill(6));
    job.op->core().set_depth_of_cut(3.0);
    const std::vector<double> levels = levels_of(job.groups());
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_NEAR(levels[0], -1.2, 1e-5);
    EXPECT_EQ(levels[1], -3.0);
    EXPECT_NEAR(levels[2], -3.8, 1e-12);
}

TEST(SurfaceRoughingOperation, SettingsDuplicateAndInterface) {
    auto op = SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(), "Base", square_at(-4));
    EXPECT_EQ(op->get_property("finishAllowance"), PropertyValue::of_double(0.5));
    EXPECT_EQ(op->get_property("sliceStep"), PropertyValue::of_double(0.5));
    EXPECT_EQ(op->get_property("translateZ"), PropertyValue::of_double(0.0));
    const auto refused = op->set_property("finishAllowance", PropertyValue::of_double(-0.1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "finishAllowance must be >= 0, got -0.1");
    const auto zero = op->set_property("sliceStep", PropertyValue::of_double(0));
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().message(), "sliceStep must be positive, got 0.0");
    EXPECT_EQ(op->capabilities(), capabilities_of(OperationKind::SurfaceRoughing));
    EXPECT_TRUE(op->works_on_regions());
    EXPECT_FALSE(op->group_flag());
    EXPECT_EQ(op->tool_requirement().description, "Not a twist drill (a drill only plunges)");
    EXPECT_EQ(as_surface_operation(static_cast<OperationNode&>(*op)), op.get());
    EXPECT_DOUBLE_EQ(op->footprint().value()->polygons()[0].signed_area(), 400.0);
    const auto grid = lib_voxel::VoxelGrid::create({-10, -10, -20, 50, 50, 0}, 0.5).value();
    EXPECT_NE(op->volume(grid).value(), nullptr);
    std::vector<std::string> keys;
    for (const auto& d : op->extra_property_descriptors()) {
        keys.push_back(d.name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"translateZ", "finishAllowance", "sliceStep"}));

    ASSERT_TRUE(op->set_property("finishAllowance", PropertyValue::of_double(0.25)));
    ASSERT_TRUE(op->set_property("sliceStep", PropertyValue::of_double(0.2)));
    ASSERT_TRUE(op->set_property("translateZ", PropertyValue::of_double(-1)));
    const SharedNode copy = op->duplicate();
    auto* rough = dynamic_cast<SurfaceRoughingOperation*>(copy.get());
    ASSERT_NE(rough, nullptr);
    EXPECT_EQ(rough->name(), "Base (Copy)");
    EXPECT_NE(rough->id(), op->id());
    EXPECT_EQ(rough->surface_record().snapshot().surface, op->surface_record().snapshot().surface);
    EXPECT_EQ(rough->get_property("translateZ"), PropertyValue::of_double(-1));
    EXPECT_EQ(rough->roughing_state().finish_allowance, 0.25);
    EXPECT_EQ(rough->roughing_state().slice_step, 0.2);
    EXPECT_EQ(rough->fmt().rfind("SurfaceRoughingOperation { core: OperationCore", 0), 0U);
    EXPECT_NE(rough->fmt().find("state: RoughingState { finish_allowance: 0.25, slice_step: 0.2 }"),
              std::string::npos);
}

}  // namespace
}  // namespace rid_uri::operation::surface_roughing_test
