// Waste areas as regions, mirrored for the back of a two-sided job, and
// marked into the run's stock models.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/generation/stock_marking.hpp"
#include "rid_uri/path/region.hpp"
#include "rid_uri/project/stock_stage.hpp"
#include "rid_uri/project/volume_marking.hpp"
#include "rid_uri/project/waste_region.hpp"
#include "stock_test_support.hpp"

namespace rid_uri::project::stock_waste_test {
namespace {

using lib_polygon::PolygonSet;
using operation::Side;
using stock_testing::end_for_end;
using stock_testing::polygon_path;
using stock_testing::project_with;
using stock_testing::rect_path;

double area_of(const PolygonSet& set) {
    double a = 0.0;
    for (const lib_polygon::Polygon& p : set.polygons()) {
        a += p.signed_area();
    }
    return a;
}

WasteArea area_of_paths(const std::vector<path::PathPtr>& paths, WasteSide side,
                        double depth = -3.0) {
    std::vector<Uuid> ids;
    for (const path::PathPtr& p : paths) {
        ids.push_back(p->id());
    }
    return WasteArea{ids, depth, side};
}

TEST(WasteRegion, NestedPathsAlternateAndOutsideIsTheStockAround) {
    struct Case {
        const char* name;
        std::vector<path::PathPtr> paths;
        WasteSide side;
        double area;
        std::array<double, 4> bounds;
    };
    const std::vector<Case> cases = {
        {"one rectangle", {rect_path(0, 0, 100, 50)}, WasteSide::Inside, 5000, {0, 0, 100, 50}},
        {"band",
         {rect_path(0, 0, 100, 100), rect_path(30, 30, 70, 70)},
         WasteSide::Inside,
         10000 - 1600,
         {0, 0, 100, 100}},
        {"band and island",
         {rect_path(0, 0, 100, 100), rect_path(30, 30, 70, 70), rect_path(45, 45, 55, 55)},
         WasteSide::Inside,
         10000 - 1600 + 100,
         {0, 0, 100, 100}},
        // A clockwise path counts like a counter-clockwise one.
        {"clockwise",
         {polygon_path({{0, 0, 0}, {0, 50, 0}, {100, 50, 0}, {100, 0, 0}})},
         WasteSide::Inside,
         5000,
         {0, 0, 100, 50}},
        {"outside",
         {rect_path(100, 50, 200, 150)},
         WasteSide::Outside,
         60000 - 10000,
         {0, 0, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = project_with({300, 200, 10}, c.paths);
        const auto region = waste_region_polygons(*p, area_of_paths(c.paths, c.side), std::nullopt);
        ASSERT_TRUE(region) << region.error().to_string();
        EXPECT_NEAR(area_of(*region), c.area, 1e-6);
        const auto box = region->bounds();
        EXPECT_NEAR(box.min_x, c.bounds[0], 1e-9);
        EXPECT_NEAR(box.min_y, c.bounds[1], 1e-9);
        EXPECT_NEAR(box.max_x, c.bounds[2], 1e-9);
        EXPECT_NEAR(box.max_y, c.bounds[3], 1e-9);
    }
}

TEST(WasteRegion, TheBackSideSeesTheRegionMirroredAboutThePins) {
    const auto path = rect_path(10, 20, 60, 70);
    const auto p = project_with({300, 200, 10}, {path});
    p->set_two_sided(end_for_end());
    const auto flip = back_side_flip(*p, Side::Bottom);
    ASSERT_TRUE(flip);
    EXPECT_EQ(flip->thickness, 10.0);
    EXPECT_FALSE(back_side_flip(*p, Side::Top));
    EXPECT_FALSE(two_sided_transform(*p, Side::Bottom, Side::Bottom));
    EXPECT_TRUE(two_sided_transform(*p, Side::Top, Side::Bottom));

    const auto inside = waste_region_polygons(*p, area_of_paths({path}, WasteSide::Inside), flip);
    ASSERT_TRUE(inside);
    EXPECT_NEAR(area_of(*inside), 2500, 1e-9);  // turned counter-clockwise again
    EXPECT_NEAR(inside->bounds().min_x, 240, 1e-9);
    EXPECT_NEAR(inside->bounds().max_x, 290, 1e-9);
    EXPECT_NEAR(inside->bounds().min_y, 20, 1e-9);

    // The stock rectangle turns too: with the XY zero at (50, 0) it spans
    // x −50 .. 250 on the front and 50 .. 350 on the back.
    p->set_xy_zero(50, 0);
    const auto outside = waste_region_polygons(*p, area_of_paths({path}, WasteSide::Outside), flip);
    ASSERT_TRUE(outside);
    EXPECT_NEAR(area_of(*outside), 60000 - 2500, 1e-6);
    EXPECT_NEAR(outside->bounds().min_x, 50, 1e-9);
    EXPECT_NEAR(outside->bounds().max_x, 350, 1e-9);
}

TEST(WasteRegion, MirroredArcsTurnTheOtherWay) {
    const auto map = [](const Point3D& q) { return Point3D{300 - q.x, q.y, q.z}; };
    path::SegmentList segments = {path::PathSegment::arc_from_end_points(
        {20, 10, 0}, {10, 20, 0}, {10, 10, 0}, /*clockwise=*/false)};
    ASSERT_NEAR(segments[0].sweep, std::numbers::pi / 2, 1e-12);
    const path::BasePath quarter(Uuid::new_v4(), "q", segments, false);
    const path::BasePath m = mirror_path(quarter, map);
    const path::PathSegment& s = m.segments()->front();
    EXPECT_NEAR(s.sweep, -std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(s.radius, 10, 1e-12);
    EXPECT_EQ(s.start, (Point3D{280, 10, 0}));
    EXPECT_EQ(s.center, (Point3D{290, 10, 0}));
    EXPECT_EQ(m.id(), quarter.id());
    EXPECT_EQ(m.name(), quarter.name());
    EXPECT_FALSE(m.closed());

    // A full circle stays a full circle, turned the other way.
    const path::BasePath circle(Uuid::new_v4(), "c",
                                path::SegmentList{path::PathSegment::arc_from_end_points(
                                    {20, 10, 0}, {20, 10, 0}, {10, 10, 0}, true)},
                                true);
    EXPECT_NEAR(mirror_path(circle, map).segments()->front().sweep, 2 * std::numbers::pi, 1e-12);

    // A circle of two clockwise halves turns counter-clockwise: its region
    // keeps its area.
    const path::BasePath halves(
        Uuid::new_v4(), "h",
        path::SegmentList{
            path::PathSegment::arc_from_end_points({20, 10, 0}, {0, 10, 0}, {10, 10, 0}, true),
            path::PathSegment::arc_from_end_points({0, 10, 0}, {20, 10, 0}, {10, 10, 0}, true)},
        true);
    const path::BasePath turned = mirror_path(halves, map);
    EXPECT_GT(turned.segments()->front().sweep, 0.0);
    const auto rings = path::path_to_oriented_polygons(turned);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0].signed_area(), std::numbers::pi * 100, 1e-9);
    EXPECT_NEAR(rings[0].bounds().min_x, 280, 1e-9);
}

TEST(WasteRegion, RefusesOpenAndMissingPaths) {
    const auto closed = rect_path(0, 0, 10, 10);
    const auto open = polygon_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false, "edge");
    const auto p = project_with({300, 200, 10}, {closed, open});
    const Uuid missing = Uuid::new_v4();
    struct Case {
        std::vector<Uuid> ids;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{closed->id(), open->id()}, "Path edge is open; waste is the area of a closed path"},
        {{missing, open->id()}, "No path " + missing.to_string() + " in the project"},
    };
    for (const Case& c : cases) {
        const auto region =
            waste_region_polygons(*p, WasteArea{c.ids, -1, WasteSide::Inside}, std::nullopt);
        ASSERT_FALSE(region);
        EXPECT_EQ(region.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(region.error().message(), c.message);
    }
}

// Clipper 6.4's exclusive or of the rings in turn (and the stock rectangle
// minus it), on flattened copies of the rings.
double clipper_region_area(const std::vector<std::vector<Point3D>>& rings, bool outside) {
    constexpr double kScale = 1e6;
    const auto to_path = [&](const std::vector<Point3D>& ring) {
        ClipperLib::Path out;
        for (const Point3D& q : ring) {
            out.push_back({static_cast<ClipperLib::cInt>(std::llround(q.x * kScale)),
                           static_cast<ClipperLib::cInt>(std::llround(q.y * kScale))});
        }
        return out;
    };
    ClipperLib::Paths region{to_path(rings[0])};
    ClipperLib::Paths subject;
    ClipperLib::SimplifyPolygons(region, subject, ClipperLib::pftNonZero);
    for (size_t i = 1; i < rings.size(); ++i) {
        ClipperLib::Clipper c;
        c.AddPaths(subject, ClipperLib::ptSubject, true);
        c.AddPath(to_path(rings[i]), ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctXor, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        subject = out;
    }
    if (outside) {
        ClipperLib::Clipper c;
        c.AddPath(to_path({{0, 0, 0}, {300, 0, 0}, {300, 200, 0}, {0, 200, 0}}),
                  ClipperLib::ptSubject, true);
        c.AddPaths(subject, ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        subject = out;
    }
    double area = 0.0;
    for (const auto& path : subject) {
        area += ClipperLib::Area(path);
    }
    return area / (kScale * kScale);
}

// A circle of two half arcs, and its flattened copy for Clipper.
path::PathPtr circle_path(double cx, double cy, double r, bool clockwise,
                          std::vector<Point3D>& flat) {
    constexpr int kPoints = 8192;
    const Point3D a{cx + r, cy, 0};
    const Point3D b{cx - r, cy, 0};
    const Point3D c{cx, cy, 0};
    path::SegmentList segments = {path::PathSegment::arc_from_end_points(a, b, c, clockwise),
                                  path::PathSegment::arc_from_end_points(b, a, c, clockwise)};
    flat.clear();
    for (int i = 0; i < kPoints; ++i) {
        const double t = (clockwise ? -2 : 2) * std::numbers::pi * i / kPoints;
        flat.push_back({cx + r * std::cos(t), cy + r * std::sin(t), 0});
    }
    return std::make_shared<path::BasePath>(Uuid::new_v4(), "circle", std::move(segments), true);
}

TEST(WasteRegion, AreasMatchClipperOnRandomOverlappingPaths) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<std::vector<Point3D>> rings;
        std::vector<path::PathPtr> paths;
        const int n = 1 + trial % 4;
        for (int i = 0; i < n; ++i) {
            const double x = 10 + 200 * u(rng), y = 10 + 120 * u(rng);
            const double w = 5 + 80 * u(rng), h = 5 + 60 * u(rng);
            std::vector<Point3D> ring;
            if ((i + trial) % 3 == 2) {
                paths.push_back(circle_path(x, y, 3 + w / 3, u(rng) < 0.3, ring));
                rings.push_back(ring);
                continue;
            }
            ring = i % 2 == 0 ? std::vector<Point3D>{{x, y, 0},
                                                     {x + w, y, 0},
                                                     {x + w, y + h, 0},
                                                     {x, y + h, 0}}
                              : std::vector<Point3D>{
                                    {x, y, 0}, {x + w, y + h / 3, 0}, {x + w / 4, y + h, 0}};
            if (u(rng) < 0.3) {
                std::reverse(ring.begin(), ring.end());
            }
            rings.push_back(ring);
            paths.push_back(polygon_path(ring));
        }
        const auto p = project_with({300, 200, 10}, paths);
        for (const WasteSide side : {WasteSide::Inside, WasteSide::Outside}) {
            const auto region = waste_region_polygons(*p, area_of_paths(paths, side), std::nullopt);
            ASSERT_TRUE(region) << region.error().to_string();
            // Clipper works on coordinates rounded to 1e-6 mm, and on
            // circles of 8192 chords.
            EXPECT_NEAR(area_of(*region), clipper_region_area(rings, side == WasteSide::Outside),
                        2e-3)
                << "trial " << trial;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// A grid index of a millimetre coordinate at the stock's resolution.
int32_t at(double mm, const generation::StockModel& m) {
    return lib_voxel::voxel_index(mm, m.voxels_per_mm);
}

uint8_t state(const generation::StockModel& m, double x, double y, double z) {
    return m.grid->material_at_voxel(at(x, m), at(y, m), at(z, m));
}

TEST(VolumeMarking, TwoSidedWasteSitsOnTopInFrontAndAtTheBottomBehind) {
    const auto path = rect_path(10, 20, 60, 70);
    const auto p = project_with({300, 200, 10}, {path});
    p->set_two_sided(end_for_end());
    p->set_waste_areas({area_of_paths({path}, WasteSide::Inside, -3.0)});
    auto front = build_stock_volume(*p, 0, 0);
    auto back = build_stock_volume(*p, 0, 0);  // x 0 .. 300 mirrors onto itself
    ASSERT_TRUE(front && back);
    ASSERT_TRUE(mark_volumes(*p, *front, Side::Top));
    ASSERT_TRUE(mark_volumes(*p, *back, Side::Bottom));
    constexpr uint8_t kWasteStock = lib_voxel::kMaterialBit | lib_voxel::kWasteBit;
    struct Probe {
        double x, y, z;
        uint8_t front, back;
    };
    const std::vector<Probe> probes = {
        {35, 45, -0.25, kWasteStock, 1},
        {35, 45, -2.75, kWasteStock, 1},
        {35, 45, -3.25, 1, 1},
        {35, 45, -9.75, 1, 1},
        {265, 45, -0.25, 1, 1},
        {265, 45, -6.75, 1, 1},
        {265, 45, -7.25, 1, kWasteStock},
        {265, 45, -9.75, 1, kWasteStock},
        {9.75, 45, -1, 1, 1},
        {240.25, 45, -8, 1, kWasteStock},
    };
    for (const Probe& q : probes) {
        EXPECT_EQ(state(*front, q.x, q.y, q.z), q.front) << q.x << "," << q.y << "," << q.z;
        EXPECT_EQ(state(*back, q.x, q.y, q.z), q.back) << q.x << "," << q.y << "," << q.z;
    }
}

TEST(VolumeMarking, OperationsMarkTheirVolumesAndWasteAddsItsBit) {
    const auto path = rect_path(0, 0, 10, 10);
    const auto p = project_with({20, 20, 4}, {path}, 0.5);
    auto stock = build_stock_volume(*p, 0, 0);
    ASSERT_TRUE(stock);
    // Voxels x 0 .. 9 (0 .. 5 mm), all of y 0 .. 39, z −4 .. −1 (−2 .. 0 mm).
    auto op = test_support::TestOperation::create("pocket");
    op->box = lib_voxel::VoxelBox{0, 0, -4, 9, 39, -1};
    ASSERT_TRUE(generation::collect_operation_volumes(*op, *stock));
    // No volume marks nothing; a failing volume is returned as it is.
    auto none = test_support::TestOperation::create("none");
    ASSERT_TRUE(generation::collect_operation_volumes(*none, *stock));
    auto broken = test_support::TestOperation::create("broken");
    broken->failure = CamError::invalid_state("no volume");
    EXPECT_EQ(generation::collect_operation_volumes(*broken, *stock).error(),
              CamError::invalid_state("no volume"));
    // Without waste areas or surfaces the project pass adds nothing.
    ASSERT_TRUE(mark_volumes(*p, *stock, Side::Top));
    EXPECT_EQ(state(*stock, 1, 15, -1), lib_voxel::kMaterialBit | lib_voxel::kMarkedBit);
    EXPECT_EQ(state(*stock, 6, 15, -1), lib_voxel::kMaterialBit);
    EXPECT_EQ(state(*stock, 1, 15, -3), lib_voxel::kMaterialBit);
    // Waste over claimed stock holds both bits.
    p->set_waste_areas({area_of_paths({path}, WasteSide::Inside, -1.0)});
    ASSERT_TRUE(mark_volumes(*p, *stock, Side::Top));
    EXPECT_EQ(state(*stock, 1, 5, -0.75),
              lib_voxel::kMaterialBit | lib_voxel::kMarkedBit | lib_voxel::kWasteBit);
    EXPECT_EQ(state(*stock, 6, 5, -0.75), lib_voxel::kMaterialBit | lib_voxel::kWasteBit);
    EXPECT_EQ(state(*stock, 6, 5, -1.25), lib_voxel::kMaterialBit);
    EXPECT_EQ(state(*stock, 1, 15, -0.75), lib_voxel::kMaterialBit | lib_voxel::kMarkedBit);

    // A waste area naming an open path ends the pass with its error.
    const auto open = polygon_path({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, false, "cut");
    const auto q = project_with({20, 20, 4}, {open});
    q->set_waste_areas({area_of_paths({open}, WasteSide::Inside)});
    const auto failed = mark_volumes(*q, *stock, Side::Top);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Path cut is open; waste is the area of a closed path");
}

}  // namespace
}  // namespace rid_uri::project::stock_waste_test
