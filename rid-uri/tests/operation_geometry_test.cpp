/*
 * Checks how an operation's settings become geometry: flat regions, voxel volumes, laser sweeps,
 * picture bounds and cuts at a depth. The fixture puts one operation into a project and adds paths
 * and tools there, which the operation then refers to by id. Expected values are worked out by
 * hand in millimetres and, for volumes, converted to voxel indices. The path and plan tests at the
 * end need no project at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/selector/path_selector.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"
#include "stub_operation.hpp"

namespace rid_uri::operation::operation_geometry_test {
namespace {

using lib_base::Uuid;
using path::BasePath;
using path::PathSegment;
using toolpath::plan::CutSegment;

constexpr double kPi = std::numbers::pi;

// A kind that keeps every shared default: its footprint is the edge region
// and its volume the shared cut volume.
class DefaultsOperation final : public project::test_support::StubOperation {
  public:
    static std::shared_ptr<DefaultsOperation> create() {
        return std::shared_ptr<DefaultsOperation>(new DefaultsOperation());
    }
    // What cut_paths() hands out. Unset means that no paths are burned, and the laser volume then
    // falls back on the footprint.
    std::optional<std::vector<path::PathPtr>> burned;

    std::string fmt() const override { return "DefaultsOperation"; }
    OperationCore& core() const override { return core_; }
    SharedNode duplicate() const override { return create(); }
    CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override {
        return operation_region(*this);
    }
    CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override {
        return operation_cut_volume(*this, grid);
    }
    std::optional<std::vector<path::PathPtr>> cut_paths() const override { return burned; }
    CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }

  private:
    DefaultsOperation() : core_(Uuid::new_v4(), "Defaults") {}
    // Mutable because core() is const yet returns a reference through which settings are changed.
    mutable OperationCore core_;
};

// The fourth side back to the start is there even when `closed` is false; only the flag differs.
// The open-path test below relies on this.
path::PathPtr square_path(double x, double y, double size, bool closed = true) {
    const Point3D a{x, y, 0}, b{x + size, y, 0}, c{x + size, y + size, 0}, d{x, y + size, 0};
    return std::make_shared<BasePath>(
        BasePath::create("square",
                         {PathSegment::line(a, b), PathSegment::line(b, c), PathSegment::line(c, d),
                          PathSegment::line(d, a)},
                         closed));
}

// A circle of two half arcs around (cx, cy).
path::PathPtr circle_path(double cx, double cy, double r) {
    // Both halves run counter-clockwise: the first over the top from (cx + r, cy) to (cx - r, cy),
    // the second back underneath.
    const Point3D c{cx, cy, 0};
    return std::make_shared<BasePath>(BasePath::create(
        "circle",
        {PathSegment::arc_from_end_points({cx + r, cy, 0}, {cx - r, cy, 0}, c, false),
         PathSegment::arc_from_end_points({cx - r, cy, 0}, {cx + r, cy, 0}, c, false)},
        true));
}

// Adds signed areas, so a hole wound against its outline is subtracted: a 10 × 10 square with a 3
// × 3 hole gives 91.
double area(const lib_polygon::PolygonSet& s) {
    double a = 0.0;
    for (const auto& p : s.polygons()) {
        a += p.signed_area();
    }
    return a;
}

struct Fixture {
    std::shared_ptr<project::Project> project = project::Project::create(
        "P", "Oak", project::Vec3{100, 100, 12}, project::Machine::create("M"));
    std::shared_ptr<DefaultsOperation> op = DefaultsOperation::create();
    // Voxels of 0.5 mm, counted from the origin and not from the grid's corner: index i has its
    // centre at (i + 0.5) × 0.5 mm, so 10 is at 5.25 mm. Layer -1 is the one just below Z 0.
    lib_voxel::VoxelGrid grid =
        lib_voxel::VoxelGrid::create({-10, -10, -20, 50, 50, 0}, 0.5).value();

    // This is the operation's only link to the project, so it has to be made before anything is
    // looked up by id.
    Fixture() { EXPECT_TRUE(project->root_group()->add_child(op)); }
    void add_paths(const std::vector<path::PathPtr>& paths) {
        part::PathMap map;
        for (const auto& p : paths) {
            map.emplace(p->id(), p);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
    }
    // The operation names a preset and the preset names the tool, so both have to be in the
    // project for the operation to find its tool.
    void use_tool(const tool::SharedTool& t) {
        project->add_tool(t);
        auto preset = tool::ToolPreset::create(Uuid::new_v4(), "p", t->id(), t, std::nullopt);
        project->add_tool_preset(preset);
        op->core().set_tool_preset_id(preset->id());
    }
};

TEST(OperationRegion, EdgeWithIslandsOrNone) {
    Fixture f;
    // An operation without an edge has no region, which is an empty result and not an error.
    EXPECT_FALSE(f.op->footprint().value().has_value());
    const auto edge = square_path(0, 0, 10);
    const auto island = square_path(2, 2, 3);
    f.add_paths({edge, island});
    f.op->set_edge(edge.get());
    f.op->add_island(*island);
    const auto region = f.op->footprint();
    ASSERT_TRUE(region.has_value() && region->has_value());
    EXPECT_DOUBLE_EQ(area(**region), 100.0 - 9.0);
}

TEST(OperationRegion, SelectorCopiesUniteTheirFootprintsAndVolumes) {
    // A selector matching every path: one copy per path.
    Fixture f;
    const auto a = square_path(0, 0, 10);
    const auto b = square_path(20, 0, 10);
    f.add_paths({a, b});
    f.op->set_path_selector(selector::PathSelector{});
    const auto region = f.op->footprint();
    ASSERT_TRUE(region.has_value() && region->has_value());
    EXPECT_DOUBLE_EQ(area(**region), 200.0);

    // The same two copies seen one by one and then united by volume(). Voxel 10 is at 5.25 mm,
    // inside the first square; voxel 50 is at 25.25 mm, inside the second.
    auto volumes = selector_match_volumes(*f.op, f.grid);
    ASSERT_TRUE(volumes.has_value());
    ASSERT_EQ(volumes->size(), 2u);
    // Copies come in path-id order, which the random ids decide.
    const bool a_first = (*volumes)[0]->contains(10, 10, -1);
    const auto& of_a = (*volumes)[a_first ? 0 : 1];
    const auto& of_b = (*volumes)[a_first ? 1 : 0];
    EXPECT_TRUE(of_a->contains(10, 10, -1));
    EXPECT_FALSE(of_a->contains(50, 10, -1));
    EXPECT_TRUE(of_b->contains(50, 10, -1));
    EXPECT_FALSE(of_b->contains(10, 10, -1));
    auto united = f.op->volume(f.grid);
    ASSERT_TRUE(united.has_value() && *united != nullptr);
    EXPECT_TRUE((*united)->contains(10, 10, -1));
    EXPECT_TRUE((*united)->contains(50, 10, -1));
    // Voxel 30 is at 15.25 mm, in the gap between the squares, so the union does not bridge them.
    EXPECT_FALSE((*united)->contains(30, 10, -1));
}

TEST(OperationCutVolume, SpindleRemovesTheFootprintBetweenItsDepths) {
    struct Case {
        std::optional<double> start, end;
        // Both layers are still part of the cut. Layer k reaches from k/2 to (k + 1)/2 mm, so a
        // cut starting at -1 mm has -3 as its top layer (-1.5 to -1) and one ending at -4 mm has
        // -8 as its bottom layer (-4 to -3.5).
        int32_t top_layer, bottom_layer;  // at 2 voxels per mm
    };
    // −4 .. −1 mm: layers −8 .. −3; −4 .. 0: −8 .. −1; end unset: the stock
    // bottom at −12 mm.
    const std::vector<Case> cases = {
        {-1.0, -4.0, -3, -8}, {std::nullopt, -4.0, -1, -8}, {std::nullopt, std::nullopt, -1, -24}};
    for (const Case& c : cases) {
        Fixture f;
        const auto edge = square_path(0, 0, 10);
        f.add_paths({edge});
        f.op->set_edge(edge.get());
        f.op->core().set_start_depth(c.start);
        f.op->core().set_end_depth(c.end);
        auto v = f.op->volume(f.grid);
        ASSERT_TRUE(v.has_value());
        ASSERT_NE(*v, nullptr);
        EXPECT_TRUE((*v)->contains(10, 10, c.top_layer));
        // Each limit is probed from both sides, so a depth that is off by a single layer fails.
        EXPECT_FALSE((*v)->contains(10, 10, c.top_layer + 1));
        EXPECT_TRUE((*v)->contains(10, 10, c.bottom_layer));
        EXPECT_FALSE((*v)->contains(10, 10, c.bottom_layer - 1));
        // Voxel 25 is at 12.75 mm, beyond the 10 mm square.
        EXPECT_FALSE((*v)->contains(25, 10, c.top_layer));
    }
    Fixture none;
    // Nothing to cut is a success holding a null pointer, so callers must test the pointer as well
    // as the result.
    EXPECT_EQ(none.op->volume(none.grid).value(), nullptr);
}

TEST(LaserSweeps, RecordsOfLinesAndArcs) {
    // A 0.2 mm laser burning 1 mm deep at 10 voxels per mm.
    const auto p = std::make_shared<BasePath>(
        BasePath::create("burn",
                         {PathSegment::line({1, 2, 0}, {3, 2, 0}),
                          PathSegment::arc_from_end_points({3, 2, 0}, {3, 4, 0}, {3, 3, 0}, true)},
                         false));
    const std::vector<path::PathPtr> paths{p};
    const auto sweeps = laser_path_sweeps(paths, 0.2, 1.0, 10.0);
    ASSERT_EQ(sweeps.size(), 2u);
    ASSERT_TRUE(sweeps[0].is_line());
    const lib_voxel::LineSweep& line = sweeps[0].as_line();
    // Sweep coordinates are in voxels and measured from voxel centres: 1 mm × 10 - 0.5 = 9.5. Y
    // and Z follow the same rule, 2 mm giving 19.5 and the depth of -1 mm giving -10.5.
    EXPECT_DOUBLE_EQ(line.start_x, 9.5);
    EXPECT_DOUBLE_EQ(line.start_y, 19.5);
    EXPECT_DOUBLE_EQ(line.end_x, 29.5);
    // The squared length in voxels: 29.5 - 9.5 = 20, and 20² = 400.
    EXPECT_DOUBLE_EQ(line.length2, 400.0);
    EXPECT_DOUBLE_EQ(line.z_start, -10.5);
    EXPECT_DOUBLE_EQ(line.z_end, -10.5);
    EXPECT_DOUBLE_EQ(line.profile.bottom, 0.0);
    EXPECT_DOUBLE_EQ(line.profile.top, 10.0);
    EXPECT_DOUBLE_EQ(line.profile.inverse_height, 0.1);
    // The second argument acts as a radius: 0.2 × 10 = 2 voxels. Lower and upper radius are equal,
    // so the profile is a straight cylinder and all the squared radii are 4.
    EXPECT_DOUBLE_EQ(line.profile.lower_radius, 2.0);
    EXPECT_DOUBLE_EQ(line.profile.upper_radius, 2.0);
    EXPECT_DOUBLE_EQ(line.profile.lower_radius2, 4.0);
    EXPECT_DOUBLE_EQ(line.profile.max_radius2, 4.0);
    EXPECT_DOUBLE_EQ(line.profile.inner_radius2, 4.0);
    EXPECT_TRUE(line.flat);
    // The line widened by its radius and rounded outwards: X from 9.5 - 2 = 7.5 down to 7 and from
    // 29.5 + 2 = 31.5 up to 32, Y from 17.5 to 17 and from 21.5 to 22. Layers -10 to -1 are the 1
    // mm of depth.
    EXPECT_EQ(line.box, (lib_voxel::VoxelBox{7, 17, -10, 32, 22, -1}));

    ASSERT_FALSE(sweeps[1].is_line());
    const lib_voxel::ArcSweep& arc = sweeps[1].as_arc();
    // Clockwise from angle −π/2 to π/2 the long way round: −π.
    EXPECT_NEAR(arc.start_angle, -kPi / 2, 1e-12);
    EXPECT_NEAR(arc.sweep, -kPi, 1e-12);
    EXPECT_DOUBLE_EQ(arc.radius, 10.0);
    EXPECT_DOUBLE_EQ(arc.z_start, -10.5);
    EXPECT_TRUE(arc.flat);

    // A whole turn: a clockwise arc whose ends coincide.
    const auto ring = std::make_shared<BasePath>(BasePath::create(
        "ring", {PathSegment::arc_from_end_points({5, 0, 0}, {5, 0, 0}, {0, 0, 0}, true)}, true));
    const std::vector<path::PathPtr> rings{ring};
    const auto whole = laser_path_sweeps(rings, 0.1, 0.5, 10.0);
    ASSERT_EQ(whole.size(), 1u);
    // Coinciding ends have an angle difference of zero, which must be read as a full turn and not
    // as an arc of no length. The sign still says clockwise.
    EXPECT_NEAR(whole[0].as_arc().sweep, -2 * kPi, 1e-12);
    EXPECT_TRUE(whole[0].as_arc().full);
}

TEST(OperationCutVolume, LaserBurnsAlongItsPaths) {
    // A 0.4 mm spot at 2 voxels per mm: one voxel layer without an end
    // depth, 1.5 mm with one; the footprint when it burns no path.
    Fixture f;
    f.use_tool(tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                       tool::LaserSpec{"m", 0.4, 0.4, 1000, 2, 5}));
    const auto line = std::make_shared<BasePath>(
        BasePath::create("cut", {PathSegment::line({0, 0.25, 0}, {20, 0.25, 0})}, false));
    // The line and the circle are shifted by 0.25 mm so that they run through voxel centres.
    // Without that a thin spot could miss the centres being probed.
    f.op->burned = std::vector<path::PathPtr>{line, circle_path(30.25, 30.25, 5)};
    auto v = f.op->volume(f.grid);
    ASSERT_TRUE(v.has_value() && *v != nullptr);
    EXPECT_TRUE((*v)->contains(20, 0, -1));    // (10.25, 0.25): on the line
    EXPECT_FALSE((*v)->contains(20, 0, -2));   // one layer only
    // Voxel row 2 has its centre at Y 1.25, a full millimetre from the line and well outside a 0.4
    // mm spot.
    EXPECT_FALSE((*v)->contains(20, 2, -1));   // beside the spot
    EXPECT_TRUE((*v)->contains(70, 60, -1));   // (35.25, 30.25): on the circle
    EXPECT_FALSE((*v)->contains(60, 60, -1));  // its centre

    f.op->core().set_end_depth(-1.5);
    auto deeper = f.op->volume(f.grid);
    ASSERT_TRUE(deeper.has_value() && *deeper != nullptr);
    // 1.5 mm at 2 voxels per mm is three layers, -1 to -3, so -4 stays untouched.
    EXPECT_TRUE((*deeper)->contains(20, 0, -3));
    EXPECT_FALSE((*deeper)->contains(20, 0, -4));

    f.op->burned.reset();
    EXPECT_EQ(f.op->volume(f.grid).value(), nullptr);  // no paths, no footprint
}

TEST(UnionItemRegions, BandsAroundPaths) {
    const auto sq = square_path(0, 0, 10);
    struct Case {
        std::vector<path::PathPtr> paths;
        double d;
        std::optional<double> area;
    };
    // The outer outline is 12 × 12 = 144 with four corners of radius 1, which lose 4 - π together;
    // the 8 × 8 = 64 hole keeps its sharp corners.
    const double ring1 = 144 - (4 - kPi) - 64;  // 12 wide round outside, 8 inside
    // At distance 6 the inner offset of a 10 mm square vanishes, since half its side is only 5.
    // The band is then a filled 22 × 22 shape with corners of radius 6, which lose 36 × (4 - π).
    const double ring6 = 22 * 22 - 36 * (4 - kPi);
    const auto open_arc = std::make_shared<BasePath>(BasePath::create(
        "arc", {PathSegment::arc_from_end_points({0, 0, 0}, {10, 0, 0}, {5, 0, 0}, false)}, false));
    const std::vector<Case> cases = {
        {{sq}, 1.0, ring1},
        {{sq}, 6.0, ring6},
        {{}, 1.0, std::nullopt},
        {{sq}, 0.0, std::nullopt},
        // An open arc is widened along its chord: 10 × 2 with round caps.
        {{open_arc}, 1.0, 20 + kPi},
        // Two far squares: both rings.
        {{sq, square_path(30, 0, 10)}, 1.0, 2 * ring1},
    };
    for (const Case& c : cases) {
        auto got = union_item_regions(c.paths, c.d, lib_polygon::Execution::serial());
        ASSERT_TRUE(got.has_value());
        // Both an empty path list and a zero distance must give no region instead of an empty one.
        ASSERT_EQ(got->has_value(), c.area.has_value()) << c.d;
        if (c.area) {
            EXPECT_NEAR(area(**got), *c.area, 1e-6 * *c.area) << c.d;
        }
    }
}

class Pixels final : public ImageGrid {
  public:
    // Starts out all white (1.0), so only the pixels a test sets can count as dark.
    Pixels(uint64_t w, uint64_t h) : w_(w), h_(h), v_(w * h, 1.0f) {}
    uint64_t width() const override { return w_; }
    uint64_t height() const override { return h_; }
    float value(uint64_t x, uint64_t y) const override { return v_[y * w_ + x]; }
    void set(uint64_t x, uint64_t y, float v) { v_[y * w_ + x] = v; }

  private:
    uint64_t w_, h_;
    std::vector<float> v_;
};

TEST(ImageDarkBounds, RectangleOfTheDarkPixels) {
    Pixels image(8, 8);
    image.set(2, 2, 0.99f);
    // 0.99 is still treated as light, so a nearly white pixel sets no bounds.
    EXPECT_FALSE(image_dark_bounds(image, 10, 0));
    image.set(3, 5, 0.5f);
    // The second argument is the resolution in pixels per millimetre. Zero gives no rectangle even
    // though the picture now holds a dark pixel.
    EXPECT_FALSE(image_dark_bounds(image, 0, 0));
    // A negative margin acts like zero and does not shrink the rectangle.
    for (const double margin : {0.0, -1.0}) {
        const auto r = image_dark_bounds(image, 10, margin);
        ASSERT_TRUE(r);
        // Vertex 0 is the lower left corner and vertex 2 the upper right one. Pixel column 3 at 10
        // pixels per mm covers X 0.3 to 0.4.
        const auto& p = r->polygons()[0];
        // Row 5 of 8 lies two rows above the picture's bottom edge: the
        // top row is at the top.
        EXPECT_NEAR(p.vertices()[0].x, 0.3, 1e-12);
        EXPECT_NEAR(p.vertices()[0].y, 0.2, 1e-12);
        EXPECT_NEAR(p.vertices()[2].x, 0.4, 1e-12);
        EXPECT_NEAR(p.vertices()[2].y, 0.3, 1e-12);
        EXPECT_GT(p.signed_area(), 0.0);
    }
    image.set(6, 0, 0.0f);
    // The dark pixels (3, 5) and (6, 0) span X 0.3 to 0.7 and Y 0.2 to 0.8; a margin of 0.5 mm on
    // each side gives -0.2 to 1.2 and -0.3 to 1.3.
    const auto grown = image_dark_bounds(image, 10, 0.5);
    ASSERT_TRUE(grown);
    EXPECT_NEAR(grown->polygons()[0].vertices()[0].x, -0.2, 1e-12);
    EXPECT_NEAR(grown->polygons()[0].vertices()[0].y, -0.3, 1e-12);
    EXPECT_NEAR(grown->polygons()[0].vertices()[2].x, 1.2, 1e-12);
    EXPECT_NEAR(grown->polygons()[0].vertices()[2].y, 1.3, 1e-12);
}

TEST(CutsAtDepth, LoopsLinesAndCopies) {
    auto loop = path::cut_from_path_at_depth(*circle_path(0, 0, 5), -2);
    ASSERT_TRUE(loop.has_value());
    ASSERT_TRUE(loop->is_loop());
    // The arcs are kept as arcs and not broken up into chords.
    ASSERT_EQ(loop->segments().size(), 2u);
    for (const CutSegment& s : loop->segments()) {
        EXPECT_TRUE(s.is_arc());
        EXPECT_FALSE(s.clockwise);
        EXPECT_EQ(s.start.z, -2);
        // Here the centre takes the depth as well, unlike in plan_segments_at_depth below, where
        // it keeps its own Z.
        EXPECT_EQ(s.center.z, -2);
    }
    EXPECT_EQ(loop->segments()[0].start, (Point3D{5, 0, -2}));

    // An open path stays open: no edge back from its end to its start.
    const auto open = square_path(0, 0, 10, false);
    auto line = path::cut_from_path_at_depth(*open, -1);
    ASSERT_TRUE(line.has_value());
    EXPECT_FALSE(line->is_loop());
    // The four sides are all in the path itself, so the closed flag alone decides between a line
    // and a loop; the segment count is the same for both.
    ASSERT_EQ(line->segments().size(), 4u);
    EXPECT_EQ(line->segments().back().end, (Point3D{0, 0, -1}));
    const auto closed = path::cut_from_path_at_depth(*square_path(0, 0, 10), -1);
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(closed->is_loop());
    EXPECT_EQ(closed->segments().size(), 4u);

    const auto empty = std::make_shared<BasePath>(BasePath::create("e", {}, true));
    EXPECT_FALSE(path::cut_from_path_at_depth(*empty, 0).has_value());

    // Copies at a depth keep everything but the Z of the ends.
    const std::vector<CutSegment> run = {CutSegment::line({0, 0, 1}, {1, 0, 2}, 300u),
                                         CutSegment::arc({1, 0, 2}, {0, 1, 3}, {0, 0, 7}, true)};
    const auto moved = toolpath::plan::plan_segments_at_depth(run, -3);
    ASSERT_EQ(moved->size(), 2u);
    // The slope from Z 1 to Z 2 is flattened, while the segment's own value of 300 survives.
    EXPECT_EQ((*moved)[0], CutSegment::line({0, 0, -3}, {1, 0, -3}, 300u));
    // The centre keeps its Z of 7: only the ends are moved.
    EXPECT_EQ((*moved)[1], CutSegment::arc({1, 0, -3}, {0, 1, -3}, {0, 0, 7}, true));
    auto cut = toolpath::plan::CuttingLine::create(run).value();
    // Set after creation to show that the lowered copy takes over the line's other data along with
    // its segments.
    cut.compensation_side = 1;
    const auto lowered = toolpath::plan::line_segments_at_depth(cut, -3);
    EXPECT_EQ(lowered.compensation_side, 1);
    EXPECT_EQ(lowered.segments()[1].end.z, -3);
    EXPECT_EQ(run[1].end.z, 3) << "the source is not changed";
}

}  // namespace
}  // namespace rid_uri::operation::operation_geometry_test
