#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/tapered_volume.hpp"
#include "lib_voxel/union_volume.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/plan_step.hpp"
#include "rid_uri/operation/vcarve/flat_fill.hpp"
#include "rid_uri/operation/vcarve/vcarve_generation.hpp"
#include "rid_uri/path/region.hpp"
#include "vcarve_test_support.hpp"

namespace rid_uri::operation::vcarve::vcarve_generation_test {
namespace {

using property::PropertyValue;
using testing::Carve;
using testing::flat_mill;
using testing::rectangle;
using testing::v_bit;
using toolpath::plan::CuttingGroup;

// The lowest Z any cut of the groups reaches.
double lowest_z(const std::vector<CuttingGroup>& groups) {
    double z = std::numeric_limits<double>::infinity();
    for (const CuttingGroup& g : groups) {
        for (const auto& cut : g.paths) {
            for (const auto& s : cut.segments()) {
                z = std::min({z, s.start.z, s.end.z});
            }
        }
    }
    return z;
}

bool is_floor(const CuttingGroup& g) {
    return g.comment && g.comment->starts_with("Sign (flat fill)");
}

TEST(VCarvePlan, AShapeThatFitsIsCarvedDirectlyNoDeeperThanItsRadius) {
    // A 40 × 10 rectangle's largest inscribed radius 5 lies below the 90°
    // bit's half-width 10: no layers, and d(2r) = r.
    Carve carve(rectangle(0, 0, 40, 10), v_bit(10), -10.0);
    const auto layers = carve.op->plan_layers();
    ASSERT_TRUE(layers);
    EXPECT_FALSE(*layers);
    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    ASSERT_FALSE(groups->empty());
    for (const CuttingGroup& g : *groups) {
        EXPECT_EQ(g.operation_id, carve.op->id());
        EXPECT_FALSE(is_floor(g));
    }
    EXPECT_GE(lowest_z(*groups), -5.0 - 1e-9);
    EXPECT_LE(lowest_z(*groups), -4.5);
    ASSERT_TRUE(carve.op->last_optimizer());
    EXPECT_GT(carve.op->last_optimizer()->diagnostics().branches, 0u);

    const SharedMedialResult medial = carve.op->medial_cache().snapshot().result;
    ASSERT_TRUE(medial);
    double deepest = 0.0;
    for (const auto& branch :
         prepare_branches(clip_medial_paths(medial->paths, 10.0), *carve.bit)) {
        deepest = std::max(deepest, branch.max_depth);
        EXPECT_LE(branch.radii.front(), branch.radii.back());
    }
    EXPECT_NEAR(deepest, 5.0, 0.02);
}

TEST(VCarvePlan, AShapeTooWideForTheBitIsCutInLayers) {
    // The same rectangle with a bit 3 mm high: an inset by 3.001 mm leaves
    // area, so the carve goes down in layers.
    Carve carve(rectangle(0, 0, 40, 10), v_bit(3), -10.0);
    carve.op->core().set_stepover(0.4);
    const auto layers = carve.op->plan_layers();
    ASSERT_TRUE(layers) << layers.error().message();
    ASSERT_TRUE(*layers);
    ASSERT_GE((*layers)->size(), 2u);
    const auto& first = *(*layers)->at(0);
    const auto& second = *(*layers)->at(1);
    EXPECT_EQ(first.core().start_depth(), 0.0);
    EXPECT_EQ(first.core().params().end_depth, -3.0);
    EXPECT_EQ(first.edge(), carve.edge);
    EXPECT_TRUE(first.vcarve().rough_floor());
    // The second starts at 3 mm, 3 − 0.4 · 6 / 2 = 1.8 mm thick, over the
    // rectangle inset by P · tan 45° = 3.
    EXPECT_EQ(second.core().start_depth(), -3.0);
    EXPECT_NEAR(*second.core().params().end_depth, -1.8, 1e-12);
    EXPECT_EQ(second.edge()->name(), "vcarve-layer");
    const lib_polygon::PolygonSet inset = path::paths_to_region(*second.edge(), {});
    const lib_polygon::BoundingBox& box = inset.bounds();
    EXPECT_NEAR(box.min_x, 3.0, 1e-9);
    EXPECT_NEAR(box.max_y, 7.0, 1e-9);
    for (const auto& layer : **layers) {
        EXPECT_TRUE(layer->vcarve().state().flat_bottom);
        EXPECT_EQ(layer->name(), "Sign");
        EXPECT_FALSE(layer->has_selector());
    }
    EXPECT_FALSE((*layers)->back()->vcarve().rough_floor());

    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    for (const CuttingGroup& g : *groups) {
        EXPECT_EQ(g.operation_id, carve.op->id());
    }
    EXPECT_LT(lowest_z(*groups), -4.8);
}

TEST(VCarvePlan, LayersInheritWhatTheOperationInheritsFromItsGroup) {
    // The preset, feeds and speed sit on the group: the layers, which are
    // no children of it, still cut with them.
    Carve carve(rectangle(0, 0, 40, 10), v_bit(3), -10.0, {}, true);
    carve.op->core().set_rpm(std::nullopt);
    carve.group->core().set_rpm(16000);
    const auto layers = carve.op->plan_layers();
    ASSERT_TRUE(layers) << layers.error().message();
    ASSERT_TRUE(*layers);
    for (const auto& layer : **layers) {
        EXPECT_EQ(layer->core().tool(), carve.bit);
    }
    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    ASSERT_FALSE(groups->empty());
    EXPECT_EQ(groups->front().rpm, 16000u);
}

TEST(VCarvePlan, RidgesAsTallAsTheBitStopTheLayers) {
    Carve carve(rectangle(0, 0, 40, 10), v_bit(3), -10.0);
    carve.op->core().set_stepover(1.0);
    const auto layers = carve.op->plan_layers();
    ASSERT_FALSE(layers);
    EXPECT_EQ(layers.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(layers.error().message(),
              "Sign: the stepover leaves ridges as tall as the bit, so no layer can go below "
              "them; use a smaller stepover");
}

TEST(VCarvePlan, TooManyLayersAreRefusedBeforeTheyAreMade) {
    // Layers of 3 − 0.998 · 6 / 2 = 0.006 mm down to 60 mm would be
    // thousands.
    Carve carve(rectangle(0, 0, 400, 300), v_bit(3, 90.0), -60.0);
    carve.op->core().set_stepover(0.998);
    const auto layers = carve.op->plan_layers();
    ASSERT_FALSE(layers);
    EXPECT_EQ(layers.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_NE(layers.error().message().find("more than the limit of 1000; use a smaller stepover"),
              std::string::npos)
        << layers.error().message();
}

TEST(VCarvePlan, ASelectorNeverLayersSoATooWideShapeFails) {
    Carve carve(rectangle(0, 0, 40, 10), v_bit(3), -10.0);
    carve.op->set_path_selector(selector::PathSelector{.name_include = "outline"});
    const auto layers = carve.op->plan_layers();
    ASSERT_TRUE(layers);
    EXPECT_FALSE(*layers);
    const auto groups = carve.op->plan();
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error().message(),
              "Shape \"outline\" is too wide for V-carving: inscribed radius 5.00 mm exceeds "
              "tool's maximum "
              "half-width 3.00 mm. Use a tapered bit or turn on flat bottom.");
}

// A helix beside the start of a carve would swing the cone past the walls:
// the carve enters straight down whatever its preset asks, and the flat
// floor's pocket keeps its own entry.
TEST(VCarvePlan, CarvesEnterStraightDown) {
    Carve carve(rectangle(0, 0, 40, 30), v_bit(10), -3.0);
    carve.op->core().set_entry_strategy(property::EntryStrategy::helix(3.0));
    ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    size_t carves = 0;
    for (const CuttingGroup& g : *groups) {
        ASSERT_TRUE(g.entry_strategy);
        if (is_floor(g)) {
            EXPECT_EQ(g.entry_strategy->kind, property::EntryStrategy::Kind::Helix);
            continue;
        }
        EXPECT_EQ(g.entry_strategy->kind, property::EntryStrategy::Kind::Plunge);
        ++carves;
    }
    EXPECT_GT(carves, 0u);
}

// Islands that cross one another (or repeat the edge) give the medial axis
// no region it can read: they are united first, and what still encloses no
// area is refused naming the shape.
TEST(VCarvePlan, CrossingOutlinesAreUnitedOrRefusedNamingTheShape) {
    Carve carve(rectangle(0, 0, 60, 20, "plate"), v_bit(10), -10.0,
                {rectangle(10, 5, 25, 15, "a"), rectangle(20, 7, 35, 13, "b")});
    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    ASSERT_FALSE(groups->empty());
    const lib_polygon::PolygonSet region = united_shape_region(*carve.edge, carve.holes).value();
    size_t checked = 0;
    for (const CuttingGroup& g : *groups) {
        for (const auto& cut : g.paths) {
            for (const auto& seg : cut.segments()) {
                // The bit's centre stays in the united region, out of both
                // islands and the place where they overlap.
                EXPECT_NE(region.locate_point(seg.end.x, seg.end.y, lib_polygon::FillRule::NonZero),
                          lib_polygon::PointLocation::Outside)
                    << seg.end.x << ", " << seg.end.y;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 20u);

    Carve twice(rectangle(0, 0, 40, 10, "logo"), v_bit(10), -10.0,
                {rectangle(0, 0, 40, 10, "logo again")});
    const auto refused = twice.op->plan();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "The shape \"logo\" cannot be V-carved: its outlines enclose no area; separate or "
              "simplify its outlines");
}

TEST(VCarvePlan, AFlatBottomCarvesTheWallBandAndClearsTheFloorFirst) {
    Carve carve(rectangle(0, 0, 40, 30), v_bit(10), -3.0);
    ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
    EXPECT_NEAR(flat_bottom_radius(*carve.op), 3.0, 1e-12);
    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    // The floor pocket's groups come first, under the V-carve's id.
    size_t floors = 0;
    while (floors < groups->size() && is_floor((*groups)[floors])) {
        ++floors;
    }
    EXPECT_GT(floors, 0u);
    EXPECT_LT(floors, groups->size());
    for (size_t i = floors; i < groups->size(); ++i) {
        EXPECT_FALSE(is_floor((*groups)[i]));
    }
    for (const CuttingGroup& g : *groups) {
        EXPECT_EQ(g.operation_id, carve.op->id());
    }
    EXPECT_NEAR(lowest_z(*groups), -3.0, 1e-9);
    // The axis is the band's between the wall and the wall inset by 6 mm:
    // no radius above 3 mm.
    const Cached cached = carve.op->medial_cache().snapshot();
    ASSERT_TRUE(cached.result);
    EXPECT_NEAR(cached.fill_offset, 6.0, 1e-12);
    double widest = 0.0;
    for (const MedialPath& p : cached.result->paths) {
        widest = std::max(widest, *std::max_element(p.radii.begin(), p.radii.end()));
    }
    // Half the band's width along its sides, a little more across its
    // corners; the whole rectangle's axis would reach 15.
    EXPECT_GT(widest, 3.0 - 0.01);
    EXPECT_LT(widest, 3.0 * std::sqrt(2.0));
}

TEST(VCarvePlan, EachShapeASelectorMatchesGetsItsFloor) {
    Carve carve(rectangle(0, 0, 40, 30), v_bit(10), -3.0);
    ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
    carve.op->set_path_selector(selector::PathSelector{.name_include = "outline"});
    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    ASSERT_FALSE(groups->empty());
    EXPECT_TRUE(is_floor(groups->front()));
    EXPECT_FALSE(is_floor(groups->back()));
    for (const CuttingGroup& g : *groups) {
        EXPECT_EQ(g.operation_id, carve.op->id());
    }
}

TEST(VCarvePlan, ANarrowShapeHasNoFloorAndIsCarvedWhole) {
    Carve carve(rectangle(0, 0, 10, 4), v_bit(10), -3.0);
    ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
    const auto fill = flat_fill(*carve.op);
    ASSERT_TRUE(fill);
    EXPECT_FALSE(*fill);
    const auto groups = carve.op->plan();
    ASSERT_TRUE(groups) << groups.error().message();
    for (const CuttingGroup& g : *groups) {
        EXPECT_FALSE(is_floor(g));
    }
    EXPECT_NEAR(carve.op->medial_cache().snapshot().fill_offset, 6.0, 1e-12);
}

TEST(FlatFill, DepthsStepoverAndPreset) {
    struct Case {
        const char* name;
        double height;
        bool rough;
        bool on_group;
        double end, depth_of_cut, stepover;
    };
    const Case cases[] = {
        {"a high bit", 10.0, false, false, -3.0, 3.0, 0.05},
        {"a bit 2 mm high", 2.0, false, false, -2.0, 2.0, 0.05},
        {"a rough floor", 10.0, true, false, -3.0, 1.0, 0.3},
        {"a group's preset", 10.0, false, true, -3.0, 3.0, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Carve carve(rectangle(0, 0, 40, 30), v_bit(c.height), -3.0, {}, c.on_group);
        ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
        carve.op->core().set_depth_of_cut(1.0);
        carve.op->core().set_stepover(0.3);
        carve.op->core().set_rpm(18000);
        carve.op->vcarve().set_rough_floor(c.rough);
        const auto fill = flat_fill(*carve.op);
        ASSERT_TRUE(fill) << fill.error().message();
        ASSERT_TRUE(*fill);
        const pocket::PocketOperation& pocket = **fill;
        EXPECT_EQ(pocket.name(), "Sign (flat fill)");
        EXPECT_EQ(pocket.kind(), pocket::PocketKind::Pocket);
        EXPECT_EQ(pocket.core().start_depth(), 0.0);
        EXPECT_EQ(pocket.core().params().end_depth, c.end);
        EXPECT_EQ(pocket.core().depth_of_cut(), c.depth_of_cut);
        EXPECT_EQ(pocket.core().stepover(), c.stepover);
        EXPECT_EQ(pocket.core().h_feed_rate(), 1000.0);
        EXPECT_EQ(pocket.core().v_feed_rate(), 300.0);
        EXPECT_EQ(pocket.core().rpm(), 18000);
        EXPECT_EQ(pocket.core().tool_preset_id(), carve.preset->id());
        EXPECT_EQ(pocket.edge(), carve.edge);
        EXPECT_EQ(pocket.clearing().clearing_strategy(),
                  pocket::ClearingStrategy(pocket::OffsetClearingStrategy{
                      toolpath::plan::ClearingOrder::InsideOut, lib_polygon::Execution::serial()}));
        // Every call builds a new one.
        EXPECT_NE((*flat_fill(*carve.op))->id(), pocket.id());
    }
}

TEST(FlatFill, NoneWithoutAFlatBottomOrADepth) {
    Carve carve(rectangle(0, 0, 40, 30), v_bit(10), -3.0);
    EXPECT_EQ(flat_bottom_radius(*carve.op), 0.0);
    EXPECT_FALSE(*flat_fill(*carve.op));
    ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
    // The carve depth above the bit's height: half the bit's width at its
    // height.
    carve.op->core().set_end_depth(-12.0);
    EXPECT_NEAR(flat_bottom_radius(*carve.op), 10.0, 1e-12);
    carve.op->core().set_end_depth(std::nullopt);
    EXPECT_EQ(flat_bottom_radius(*carve.op), 0.0);
    carve.op->core().set_depth_of_cut(2.0);
    EXPECT_NEAR(flat_bottom_radius(*carve.op), 2.0, 1e-12);
}

TEST(CarveDepthLevels, StepByTheDepthOfCutThenTheDeepest) {
    struct Case {
        std::optional<double> depth_of_cut;
        double hmax;
        std::vector<double> levels;
    };
    const Case cases[] = {
        {1.0, 2.5, {1, 2, 2.5}}, {3.0, 2.5, {2.5}}, {1.0, 2.0, {1, 2}}, {std::nullopt, 4, {4}},
        {0.0, 4, {4}},           {-1.0, 4, {4}},    {2.5, 2.5, {2.5}},  {0.1, 0.3, {0.1, 0.2, 0.3}},
    };
    for (const Case& c : cases) {
        const auto levels = carve_depth_levels(c.depth_of_cut, c.hmax);
        ASSERT_TRUE(levels);
        ASSERT_EQ(levels->size(), c.levels.size()) << c.hmax;
        for (size_t i = 0; i < c.levels.size(); ++i) {
            EXPECT_NEAR((*levels)[i], c.levels[i], 1e-12);
        }
    }
    const auto refused = carve_depth_levels(1e-5, 10.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message(),
              "Carving 10 mm deep at a depth of cut of 0.00001 mm would need 1000000 levels, "
              "more than the limit of 100000; raise the depthOfCut");
}

MedialPath medial_line(std::vector<Point3D> points, std::vector<double> radii) {
    path::SegmentList segments;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        segments.push_back(path::PathSegment::line(points[i], points[i + 1]));
    }
    return {std::make_shared<path::BasePath>(
                path::BasePath::create("medial_0", std::move(segments), false)),
            std::move(radii)};
}

TEST(ClipMedialPaths, CapsTheRadiiAndSplitsWhereTheyCrossTheHalfWidth) {
    const MedialPath fits = medial_line({{0, 0, 0}, {1, 0, 0}}, {1.0, 2.0001});
    const MedialPath crosses = medial_line({{0, 0, 0}, {4, 0, 2}, {8, 0, 0}}, {1.0, 3.0, 2.0});
    const std::vector<MedialPath> clipped = clip_medial_paths(std::vector{fits, crosses}, 2.0);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[0].path, fits.path);
    const MedialPath& c = clipped[1];
    EXPECT_NE(c.path->id(), crosses.path->id());
    EXPECT_EQ(c.path->name(), "medial_0");
    EXPECT_FALSE(c.path->closed());
    EXPECT_EQ(c.radii, (std::vector<double>{1.0, 2.0, 2.0, 2.0}));
    const auto& segments = *c.path->segments();
    ASSERT_EQ(segments.size(), 3u);
    // Split half-way along the first segment, Z interpolated alike; the
    // second segment ends on the half-width and stays whole.
    EXPECT_EQ(segments[0].end, (Point3D{2, 0, 1}));
    EXPECT_EQ(segments[1].start, (Point3D{2, 0, 1}));
    EXPECT_EQ(segments[2].end, (Point3D{8, 0, 0}));
}

TEST(PrepareBranches, TurnsEachBranchToRiseAndMeasuresItsDepth) {
    const tool::SharedTool bit = v_bit(10, 90.0, 0.2);
    const MedialPath falling = medial_line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3.0, 2.0, 0.05});
    const MedialPath rising = medial_line({{0, 0, 0}, {1, 1, 0}}, {0.05, 0.08});
    const MedialPath empty{
        std::make_shared<path::BasePath>(path::BasePath::create("empty", {}, false)), {}};
    const auto branches = prepare_branches(std::vector{falling, empty, rising}, *bit);
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0].radii, (std::vector<double>{0.05, 2.0, 3.0}));
    EXPECT_EQ(branches[0].path->segments()->front().start, (Point3D{2, 0, 0}));
    EXPECT_NEAR(branches[0].max_depth, (6.0 - 0.2) / 2.0, 1e-12);
    EXPECT_EQ(branches[1].path, rising.path);
    // No radius reaches the tip: nothing to carve.
    EXPECT_EQ(branches[1].max_depth, 0.0);
}

lib_voxel::VoxelGrid grid() {
    return lib_voxel::VoxelGrid::create({-5, -5, -20, 50, 40, 0}, 0.5).value();
}

TEST(VCarveVolume, TheTaperedCarveUnitedWithTheFloorPocket) {
    Carve carve(rectangle(0, 0, 40, 30), v_bit(10), -3.0);
    const lib_voxel::VoxelGrid g = grid();
    auto plain = carve.op->volume(g);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(*plain);
    const auto* tapered = dynamic_cast<const lib_voxel::TaperedVolume*>(plain->get());
    ASSERT_NE(tapered, nullptr);
    EXPECT_NEAR(tapered->max_depth, 3.0 * g.voxels_per_mm(), 1e-9);

    ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
    auto united = carve.op->volume(g);
    ASSERT_TRUE(united);
    ASSERT_NE(dynamic_cast<const lib_voxel::UnionVolume*>(united->get()), nullptr);
    // The floor pocket of a V-bit removes a tapered volume of its own.
    const auto fill = flat_fill(*carve.op).value();
    ASSERT_TRUE(fill);
    auto floor = fill->volume(g);
    ASSERT_TRUE(floor);
    EXPECT_NE(dynamic_cast<const lib_voxel::TaperedVolume*>(floor->get()), nullptr);
}

TEST(PocketVolume, AFlatEndMillRemovesWhatItsCutsSweep) {
    Carve carve(rectangle(0, 0, 40, 30), flat_mill(6), -3.0);
    auto pocket = pocket::PocketOperation::create(pocket::PocketKind::Pocket, Uuid::new_v4(), "P",
                                                  carve.edge, {});
    pocket->set_project(carve.project);
    pocket->core().set_tool_preset_id(carve.preset->id());
    pocket->core().set_end_depth(-3.0);
    const lib_voxel::VoxelGrid g = grid();
    auto volume = pocket->volume(g);
    ASSERT_TRUE(volume);
    ASSERT_TRUE(*volume);
    EXPECT_NE(dynamic_cast<const lib_voxel::OutlineVolume*>(volume->get()), nullptr);
    EXPECT_EQ((*volume)->bounds(), (*operation_cut_volume(*pocket, g))->bounds());
}

}  // namespace
}  // namespace rid_uri::operation::vcarve::vcarve_generation_test
