/*
 * Generates chamfer cuts along an edge and checks where the tool's centre runs, how deep, which
 * way round and from which start point. The fixture joins an edge, a cutter and an operation;
 * tests set properties by key or change the core, and each helper call then generates afresh.
 * Depth and the cutter's angle give the sideways offset, and side and cut direction decide the
 * winding. Further tests pin the error messages and compare footprint and volume with the cut
 * itself.
 */
#include "rid_uri/operation/chamfer/chamfer_operation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hole_test_support.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::project::chamfer_operation_test {
namespace {

using operation::ChamferOperation;
using test_support::cut_points;
using test_support::HoleJob;
using test_support::square_edge;
using toolpath::plan::CuttingGroup;

// The default is a counterclockwise 20 mm square from the origin with a 90° V-bit, for which
// offset and depth are the same number. One null edge is passed on purpose, so the edge is not
// checked here.
struct Chamfer : HoleJob<ChamferOperation> {
    explicit Chamfer(path::PathPtr edge = square_edge(0, 0, 20, true),
                     tool::SharedTool cutter = test_support::vbit_tool(90))
        : HoleJob(ChamferOperation::create(Uuid::new_v4(), "Edge"), edge, std::move(cutter)) {}
    // A refused key is a fatal failure, but ASSERT returns from this function alone; the calling
    // test carries on.
    void set(const char* key, property::PropertyValue value) {
        ASSERT_TRUE(op->set_property(key, std::move(value)));
    }
    // Expects one group with one closed path. Anything else gives an empty list, so callers check
    // for that before they use front().
    std::vector<Point3D> points() const {
        auto made = op->generate();
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
        if (!made || made->size() != 1 || (*made)[0].paths.size() != 1) {
            return {};
        }
        EXPECT_TRUE((*made)[0].paths[0].is_loop());
        return cut_points((*made)[0].paths[0]);
    }
    std::string failure() const {
        auto made = op->generate();
        EXPECT_FALSE(made.has_value());
        return made ? std::string() : made.error().message();
    }
};

// Twice the signed area of the polygon through the points.
double signed_area(const std::vector<Point3D>& pts) {
    // The sum has no term from the last point back to the first, so the list must end where it
    // began. For a counterclockwise unit square the terms are 0 + 1 + 1 + 0 = 2; the reverse order
    // gives -2. Callers use the sign alone.
    double a = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        a += pts[i].x * pts[i + 1].y - pts[i + 1].x * pts[i].y;
    }
    return a;
}

TEST(ChamferOperation, RunsHalfTheWidthBesideTheEdgeAtTheDepth) {
    Chamfer chamfer;
    chamfer.set("chamferDepth", property::PropertyValue::of_double(1.5));
    const auto pts = chamfer.points();
    ASSERT_FALSE(pts.empty());
    double min_x = 1e9, max_x = -1e9;
    for (const Point3D& p : pts) {
        EXPECT_EQ(p.z, -1.5);
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
    }
    // A 90° V-bit 1.5 mm deep cuts 3 mm wide: its centre runs 1.5 outside.
    EXPECT_NEAR(min_x, -1.5, 1e-9);
    EXPECT_NEAR(max_x, 21.5, 1e-9);

    // Unset depth: 1 mm, centre 1 mm outside.
    Chamfer plain;
    const auto shallow = plain.points();
    ASSERT_FALSE(shallow.empty());
    EXPECT_EQ(shallow.front().z, -1.0);

    // INSIDE runs within.
    Chamfer inner;
    // At the default depth of 1 mm the centre moves 1 mm inwards: from 0 to 1 and from 20 to 19.
    inner.set("side", property::PropertyValue::of_enum("INSIDE"));
    for (const Point3D& p : inner.points()) {
        EXPECT_GE(p.x, 1.0 - 1e-9);
        EXPECT_LE(p.x, 19.0 + 1e-9);
    }
}

TEST(ChamferOperation, DirectionFollowsSideAndCutDirection) {
    struct Case {
        bool edge_ccw;
        const char* side;
        property::CutDirection direction;
        bool cut_ccw;
    };
    using property::CutDirection;
    // A climb cut runs clockwise outside the edge and counterclockwise inside; conventional
    // reverses both. The last two rows repeat the climb cases on a clockwise edge with the same
    // results, so the winding of the drawn edge must not leak into the cut.
    for (const Case& c : {
             Case{true, "OUTSIDE", CutDirection::Climb, false},
             Case{true, "INSIDE", CutDirection::Climb, true},
             Case{true, "OUTSIDE", CutDirection::Conventional, true},
             Case{true, "INSIDE", CutDirection::Conventional, false},
             Case{false, "OUTSIDE", CutDirection::Climb, false},
             Case{false, "INSIDE", CutDirection::Climb, true},
         }) {
        Chamfer chamfer(square_edge(0, 0, 20, c.edge_ccw));
        chamfer.set("side", property::PropertyValue::of_enum(c.side));
        chamfer.op->core().set_direction(c.direction);
        EXPECT_EQ(signed_area(chamfer.points()) > 0, c.cut_ccw)
            << c.edge_ccw << " " << c.side << " " << static_cast<int>(c.direction);
    }
}

TEST(ChamferOperation, StartsNearestTheEntryPoint) {
    Chamfer chamfer;
    // The point lies to the right of the square. The nearest place on the path, whose right side
    // is at x = 21, is (21, 10), in the middle of a side, so the start is not tied to a corner.
    chamfer.op->core().set_entry_point(Point3D{30, 10, 0});
    const auto pts = chamfer.points();
    ASSERT_FALSE(pts.empty());
    EXPECT_NEAR(pts.front().x, 21, 1e-9);
    EXPECT_NEAR(pts.front().y, 10, 1e-9);
}

TEST(ChamferOperation, FailuresInOrder) {
    // A ball endmill has no angle, and without one no width can be derived from the depth.
    Chamfer ball(
        square_edge(0, 0, 20),
        tool::BallEndmill::create(Uuid::new_v4(), "Ball 6", tool::EndmillDims{6, 20, 50, 6, 2})
            .value());
    EXPECT_EQ(ball.failure(),
              "Chamfer operation requires a V-bit or angled tool. Tool 'Ball 6' has no angle "
              "defined.");
    const auto requirement = ball.op->tool_requirement();
    EXPECT_EQ(requirement.description, "Requires tapered tool (V-bit or tapered endmill)");
    EXPECT_FALSE(requirement.accepts(*test_support::flat_tool(3)));
    EXPECT_TRUE(requirement.accepts(*test_support::vbit_tool(60)));

    // 3 mm deep means 3 mm inwards, more than the circle's radius of 1, so nothing of the path is
    // left.
    Chamfer small(test_support::circle_edge(10, 10, 1));
    small.set("side", property::PropertyValue::of_enum("INSIDE"));
    small.set("chamferDepth", property::PropertyValue::of_double(3));
    EXPECT_EQ(small.failure(), "Path offset resulted in empty path - offset may be too large");

    Chamfer edgeless(nullptr);
    EXPECT_EQ(edgeless.failure(), "Chamfer operation requires an edge path");

    Chamfer presetless;
    presetless.op->core().set_tool_preset_id(std::nullopt);
    EXPECT_EQ(presetless.failure(), "Operation must have a tool preset");

    Chamfer feedless;
    feedless.op->core().set_v_feed_rate(std::nullopt);
    EXPECT_EQ(feedless.failure(), "Vertical feed rate must be specified");

    // NaN must be caught by name: it compares false with any limit and would otherwise spread into
    // the offset.
    Chamfer nan_depth;
    nan_depth.set("chamferDepth",
                  property::PropertyValue::of_double(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(nan_depth.failure(), "Chamfer depth must be a finite number, got NaN");
}

TEST(ChamferOperation, FootprintBandAndVolumeFollowTheCut) {
    Chamfer chamfer;
    auto footprint = chamfer.op->footprint();
    ASSERT_TRUE(footprint.has_value() && footprint->has_value());
    // Width 2 at depth 1, plus 0.1: the band out to 2.1 beyond the edge.
    double area = 0;
    // The total leaves out the square's own 400 mm²: four strips of 20 × 2.1 plus four quarter
    // circles at the corners, about 181.9 mm².
    for (const auto& p : (*footprint)->polygons()) {
        area += p.signed_area();
    }
    const double x = 2.1;
    EXPECT_NEAR(area, 4 * 20 * x + std::numbers::pi * x * x, 0.05);

    // A start depth of 2 does not move the cut, and the volume stays with
    // the cut: Z −1 to 0.
    chamfer.op->core().set_start_depth(2);
    EXPECT_EQ(chamfer.points().front().z, -1.0);
    // The grid is described in millimetres, but contains takes voxel indices counted from the
    // origin, which may be negative: -2 is -1 mm and 20 is 10 mm.
    const lib_voxel::VoxelGrid grid =
        lib_voxel::VoxelGrid::create({-10, -10, -20, 40, 40, 4}, 0.5).value();
    auto volume = chamfer.op->volume(grid);
    ASSERT_TRUE(volume.has_value());
    ASSERT_NE(*volume, nullptr);
    // (−1, 10) mm lies in the band; voxels are 0.5 mm.
    EXPECT_TRUE((*volume)->contains(-2, 20, -1));
    // Index 3 is at 1.5 mm, where a volume stretched up to the start depth would reach. Index -4
    // below is at -2 mm, under the 1 mm cut.
    EXPECT_FALSE((*volume)->contains(-2, 20, 3));
    EXPECT_FALSE((*volume)->contains(-2, 20, -4));

    EXPECT_EQ(operation::operation_type_name(*chamfer.op), "chamfer");
    chamfer.set("side", property::PropertyValue::of_enum("INSIDE"));
    // duplicate gives back a more general pointer, so the cast is needed to read the chamfer's own
    // state and see that the side was copied too.
    const auto copy = std::dynamic_pointer_cast<ChamferOperation>(chamfer.op->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->state().side, operation::ChamferSide::Inside);
    EXPECT_EQ(copy->name(), "Edge (Copy)");
}

}  // namespace
}  // namespace rid_uri::project::chamfer_operation_test
