// The waste of surface jobs: column spans of imported models and the
// surface pass that leaves models and part outlines as the only non-waste.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/project/stock_stage.hpp"
#include "rid_uri/project/surface_waste.hpp"
#include "stock_test_support.hpp"

namespace rid_uri::project::stock_surface_test {
namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using operation::ColumnSpanRegion;
using operation::Side;
using stock_testing::end_for_end;
using stock_testing::polygon_path;
using stock_testing::project_with;
using stock_testing::rect_path;
using Spans = std::vector<std::pair<int32_t, int32_t>>;

// Two triangles of the quad a b c d (counter-clockwise seen from where its
// normal points), split along a–c.
void quad(std::vector<Triangle>& out, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    out.push_back({a, b, c});
    out.push_back({a, c, d});
}

// A closed box wound counter-clockwise seen from outside; `top_only` keeps
// its top skin alone.
std::vector<Triangle> box_mesh(double x0, double y0, double z0, double x1, double y1, double z1,
                               bool top_only = false) {
    std::vector<Triangle> t;
    quad(t, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});  // top, up
    if (top_only) {
        return t;
    }
    quad(t, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});  // bottom, down
    quad(t, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});  // walls
    quad(t, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});
    quad(t, {x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1});
    quad(t, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1});
    return t;
}

// An octahedron around (cx, cy, cz): its equator corners are where an up and
// a down face meet at one height.
std::vector<Triangle> octahedron(double cx, double cy, double cz, double r, double h) {
    const Vec3 top{cx, cy, cz + h};
    const Vec3 bottom{cx, cy, cz - h};
    const std::array<Vec3, 4> ring = {Vec3{cx + r, cy, cz}, Vec3{cx, cy + r, cz},
                                      Vec3{cx - r, cy, cz}, Vec3{cx, cy - r, cz}};
    std::vector<Triangle> t;
    for (size_t i = 0; i < 4; ++i) {
        const Vec3& a = ring[i];
        const Vec3& b = ring[(i + 1) % 4];
        t.push_back({a, b, top});
        t.push_back({b, a, bottom});
    }
    return t;
}

SurfaceModel model_of(const std::vector<Triangle>& triangles, double z_offset = 0.0) {
    const auto bounds = lib_mesh::triangle_bounds(triangles);
    EXPECT_TRUE(bounds);
    return SurfaceModel{std::make_shared<const lib_mesh::Heightfield>(triangles),
                        {{bounds->min.x, bounds->min.y, bounds->min.z},
                         {bounds->max.x, bounds->max.y, bounds->max.z}},
                        z_offset};
}

Spans column(const ColumnSpanRegion& t, int32_t x, int32_t y) {
    const uint64_t k = static_cast<uint64_t>(y - t.origin_y) * t.columns_per_row +
                       static_cast<uint64_t>(x - t.origin_x);
    return Spans(t.spans.begin() + static_cast<ptrdiff_t>(t.span_offsets[k]),
                 t.spans.begin() + static_cast<ptrdiff_t>(t.span_offsets[k + 1]));
}

std::shared_ptr<lib_voxel::VoxelGrid> stock_grid(double resolution = 0.5) {
    auto m = generation::create_stock_model(100, 100, 10, 0, 0, resolution, 0.0);
    EXPECT_TRUE(m);
    return m->grid;
}

TEST(ColumnSpans, ClosedModelsGiveOneSpanPerColumnThroughThem) {
    const auto grid = stock_grid();
    const auto table = build_column_spans(*grid, model_of(box_mesh(20, 20, -8, 40, 40, -2)), {});
    ASSERT_TRUE(table);
    EXPECT_EQ(table->origin_x, 40);
    EXPECT_EQ(table->origin_y, 40);
    EXPECT_EQ(table->columns_per_row, 41u);
    EXPECT_EQ(table->span_offsets.size(), 41u * 41u + 1);
    // Voxel centres above −8 and at or below −2: −7.75 .. −2.25.
    EXPECT_EQ(column(*table, 60, 50), (Spans{{-16, -5}}));
    EXPECT_EQ(column(*table, 40, 40), (Spans{{-16, -5}}));
    // The ray through the diagonal shared by two top (and two bottom)
    // triangles counts each face once.
    EXPECT_EQ(column(*table, 55, 55), (Spans{{-16, -5}}));
    // Column 80's centre (40.25) lies beside the model.
    EXPECT_EQ(column(*table, 80, 50), Spans{});
    EXPECT_EQ(table->bounds, (lib_voxel::VoxelBox{40, 40, -16, 80, 80, -5}));
}

TEST(ColumnSpans, WindingSettlesOpenModelsGrazedEdgesAndThinSpans) {
    const auto grid = stock_grid();
    struct Case {
        const char* name;
        std::vector<Triangle> mesh;
        double z_offset;
        int32_t x, y;
        Spans want;
    };
    const std::vector<Case> cases = {
        // A top skin alone: open below, inside down to the stock model's bottom.
        {"skin", box_mesh(20, 20, -8, 40, 40, -2, true), 0.0, 60, 50, {{-20, -5}}},
        // The offset places the model.
        {"offset", box_mesh(20, 20, -8, 40, 40, -2), -1.0, 60, 50, {{-18, -7}}},
        // An up and a down face meeting at the ray's height cancel; the
        // column beside passes through the solid.
        {"graze", octahedron(30.25, 30.25, -5, 10, 3), 0.0, 80, 60, {}},
        {"beside graze", octahedron(30.25, 30.25, -5, 10, 3), 0.0, 60, 60, {{-16, -5}}},
        {"thin", box_mesh(20, 20, -2.1, 40, 40, -2.0), 0.0, 60, 50, {}},
        {"above", box_mesh(20, 20, 1, 40, 40, 3), 0.0, 60, 50, {}},
        {"below", box_mesh(20, 20, -30, 40, 40, -12), 0.0, 60, 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = build_column_spans(*grid, model_of(c.mesh, c.z_offset), {});
        ASSERT_TRUE(table);
        EXPECT_EQ(column(*table, c.x, c.y), c.want);
    }
}

TEST(ColumnSpans, TheOtherSideMirrorsColumnsAndFlipsHeights) {
    const auto grid = stock_grid();
    // A model reaching the stock top, placed from the back: x 20 .. 40
    // lands on 60 .. 80 about the pins' x = 50, and z −5 .. 0 on −10 .. −5.
    const TwoSidedTransform flip{*TwoSided::create(Turn::EndForEnd, {40, 50}, {60, 50}, 6, 0),
                                 10.0};
    const auto table = build_column_spans(*grid, model_of(box_mesh(20, 20, -5, 40, 40, 0)), flip);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->origin_x, 120);
    EXPECT_EQ(column(*table, 130, 50), (Spans{{-20, -11}}));
    EXPECT_EQ(column(*table, 160, 50), Spans{});
    EXPECT_EQ(table->bounds, (lib_voxel::VoxelBox{120, 40, -20, 160, 80, -11}));

    // Side over side about the pins' y = 10: y 20 .. 40 lands on −20 .. 0.
    const TwoSidedTransform over{*TwoSided::create(Turn::SideOverSide, {5, 0}, {5, 20}, 6, 0),
                                 10.0};
    const auto turned = build_column_spans(*grid, model_of(box_mesh(20, 20, -5, 40, 40, 0)), over);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->origin_y, -12);  // the grid's edge: the margin ends there
    EXPECT_EQ(column(*turned, 60, -10), (Spans{{-20, -11}}));
}

// Every voxel of the grid holds material, and waste where `waste` says so
// of its centre.
void expect_states(const lib_voxel::VoxelGrid& g,
                   const std::function<bool(double, double, double)>& waste) {
    const lib_voxel::VoxelBox b = g.bounds();
    const double c = g.resolution();
    for (int32_t z = b.min_z; z <= b.max_z; ++z) {
        for (int32_t y = b.min_y; y <= b.max_y; ++y) {
            for (int32_t x = b.min_x; x <= b.max_x; ++x) {
                const bool w = waste(c * (x + 0.5), c * (y + 0.5), c * (z + 0.5));
                ASSERT_EQ(g.material_at_voxel(x, y, z),
                          lib_voxel::kMaterialBit | (w ? lib_voxel::kWasteBit : 0))
                    << x << "," << y << "," << z;
            }
        }
    }
}

bool within(double v, double lo, double hi) {
    return v > lo && v < hi;
}

bool in_rect(double x, double y, double x0, double y0, double x1, double y1) {
    return within(x, x0, x1) && within(y, y0, y1);
}

std::shared_ptr<operation::SurfaceFinishOperation> finish_of(const SurfaceModel& m,
                                                             const path::PathPtr& edge) {
    operation::SurfaceState state;
    state.surface = m.mesh;
    state.bounds = m.bounds;
    auto op = operation::SurfaceFinishOperation::create(Uuid::new_v4(), "finish", state);
    if (edge) {
        op->core().set_edge_id(edge->id());
    }
    return op;
}

TEST(SurfaceWaste, EverythingButModelsAndPartOutlinesIsWaste) {
    const auto pocketed = rect_path(60, 60, 80, 80);
    const auto surface_edge = rect_path(60, 10, 80, 30);
    const auto unused = rect_path(5, 60, 15, 80);
    const auto open = polygon_path({{40, 85, 0}, {50, 85, 0}, {50, 95, 0}}, false);
    const auto p = project_with({100, 100, 10}, {pocketed, surface_edge, unused, open}, 1.0);
    auto pocket = test_support::TestOperation::create("pocket");
    pocket->core().set_edge_id(pocketed->id());
    ASSERT_TRUE(p->root_group()->add_child(pocket));
    // A surface operation without a model marks nothing.
    ASSERT_TRUE(p->root_group()->add_child(
        operation::SurfaceFinishOperation::create(Uuid::new_v4(), "bare")));
    {
        auto stock = build_stock_volume(*p, 0, 0);
        ASSERT_TRUE(stock);
        mark_surface_waste(*p, *stock->grid, Side::Top);
        expect_states(*stock->grid, [](double, double, double) { return false; });
    }
    // One with a model, disabled, using `surface_edge` as its edge; the
    // model reaches past the stock model's side and top.
    auto finish = finish_of(model_of(box_mesh(-20, 20, -8, 40, 40, 2)), surface_edge);
    finish->core().set_enabled(false);
    ASSERT_TRUE(p->root_group()->add_child(finish));
    auto stock = build_stock_volume(*p, 0, 0);
    ASSERT_TRUE(stock);
    mark_surface_waste(*p, *stock->grid, Side::Top);
    expect_states(*stock->grid, [](double x, double y, double z) {
        const bool model = in_rect(x, y, -20, 20, 40, 40) && z > -8;
        const bool outline = in_rect(x, y, 60, 60, 80, 80) || in_rect(x, y, 5, 60, 15, 80);
        return !model && !outline;
    });
}

TEST(SurfaceWaste, TwoSidedPathsAreMirroredByTheSidesThatUseThem) {
    const auto bottom_only = rect_path(5, 5, 15, 15);
    const auto both = rect_path(5, 60, 15, 70);
    const auto unused = rect_path(30, 80, 40, 90);
    const auto p = project_with({100, 100, 10}, {bottom_only, both, unused}, 1.0);
    // Turned end for end about x = 50.
    p->set_two_sided(*TwoSided::create(Turn::EndForEnd, {40, 50}, {60, 50}, 6, 0));
    const auto add = [&](Side side, const path::PathPtr& edge) {
        auto op = test_support::TestOperation::create("cut");
        op->core().set_edge_id(edge->id());
        ASSERT_TRUE(ensure_side_group(*p, side)->add_child(op));
    };
    add(Side::Bottom, bottom_only);
    add(Side::Bottom, both);
    add(Side::Top, both);
    // A Top model at x 70 .. 80, its solid from z −9 up to −3.
    ASSERT_TRUE(ensure_side_group(*p, Side::Top)
                    ->add_child(finish_of(model_of(box_mesh(70, 40, -9, 80, 50, -3)), nullptr)));
    struct Case {
        Side side;
        std::function<bool(double, double, double)> waste;
    };
    const std::vector<Case> cases = {
        {Side::Top,
         [](double x, double y, double z) {
             return !(in_rect(x, y, 85, 5, 95, 15) || in_rect(x, y, 5, 60, 15, 70) ||
                      in_rect(x, y, 30, 80, 40, 90) ||
                      (in_rect(x, y, 70, 40, 80, 50) && z > -9 && z <= -3));
         }},
        {Side::Bottom,
         [](double x, double y, double z) {
             return !(in_rect(x, y, 5, 5, 15, 15) || in_rect(x, y, 85, 60, 95, 70) ||
                      in_rect(x, y, 60, 80, 70, 90) ||
                      (in_rect(x, y, 20, 40, 30, 50) && z > -7 && z <= -1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.side));
        auto stock = build_stock_volume(*p, 0, 0);
        ASSERT_TRUE(stock);
        mark_surface_waste(*p, *stock->grid, c.side);
        expect_states(*stock->grid, c.waste);
    }
}

}  // namespace
}  // namespace rid_uri::project::stock_surface_test
