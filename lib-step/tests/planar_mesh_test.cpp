/*
 * Checks how planar faces become triangles: triangulating rings with holes, flattening arcs into
 * chords, and building walls along a ring. Small rings are compared with exact triangle lists,
 * larger ones by triangle count and summed area. The area sum works because area() is signed, so a
 * triangle wound the wrong way lowers the total instead of hiding in it.
 */
#include "lib_step/planar_mesh.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace lib_step::planar_mesh_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

Polygon ring(std::vector<Vec2> v) {
    return Polygon::create(std::move(v)).value();
}

// Half the cross product of two edges from t[0]: positive for a counter-clockwise triangle, zero
// for a degenerate one.
double area(const PlaneTriangle& t) {
    return lib_polygon::cross(t[1] - t[0], t[2] - t[0]) / 2.0;
}

std::vector<PlaneTriangle> triangulate(std::vector<Vec2> outer, std::vector<Polygon> holes = {}) {
    return triangulate_polygon(outer, holes);
}

TEST(PlanarMesh, ExactTrianglesOfSmallRings) {
    using T = std::vector<PlaneTriangle>;
    // Triangle order and each triangle's starting corner are compared too, so a change in the
    // cutting order fails here even if the same area is covered.
    EXPECT_EQ(triangulate({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
              (T{{Vec2{0, 1}, Vec2{0, 0}, Vec2{1, 0}}, {Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}}}));
    EXPECT_TRUE(triangulate({{0, 0}, {0, 1}, {1, 1}, {1, 0}}).empty());  // clockwise outer
    // The point (5,0) on a straight edge is kept as a corner: five points give three triangles,
    // with areas 25, 25 and 50.
    EXPECT_EQ(triangulate({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}),
              (T{{Vec2{0, 10}, Vec2{0, 0}, Vec2{5, 0}},
                 {Vec2{5, 0}, Vec2{10, 0}, Vec2{10, 10}},
                 {Vec2{10, 10}, Vec2{0, 10}, Vec2{5, 0}}}));
    // The repeated point adds no triangle, so the result is two triangles, as for four distinct
    // points.
    EXPECT_EQ(
        triangulate({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}),
        (T{{Vec2{0, 10}, Vec2{0, 0}, Vec2{10, 0}}, {Vec2{10, 0}, Vec2{10, 10}, Vec2{0, 10}}}));
    EXPECT_TRUE(triangulate({}).empty());
    EXPECT_TRUE(triangulate({{0, 0}}).empty());
    EXPECT_TRUE(triangulate({{0, 0}, {1, 1}}).empty());
}

TEST(PlanarMesh, SquareWithHoleInEitherWinding) {
    const std::vector<Vec2> outer{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Vec2> hole_ccw{{4, 4}, {6, 4}, {6, 6}, {4, 6}};
    std::vector<Vec2> hole_cw(hole_ccw.rbegin(), hole_ccw.rend());
    for (const auto& h : {hole_ccw, hole_cw}) {
        const auto tris = triangulate(outer, {ring(h)});
        // Four outer points, four hole points and two for the bridge make 10, hence 10 − 2 = 8
        // triangles. Their area is 100 − 4 = 96.
        ASSERT_EQ(tris.size(), 8u);
        double sum = 0;
        for (const auto& t : tris) {
            EXPECT_GE(area(t), -1e-12);
            sum += area(t);
        }
        EXPECT_NEAR(sum, 96.0, 1e-5);
    }
    // A two-point hole and a hole right of every outer edge are left out.
    EXPECT_EQ(triangulate(outer, {ring({{4, 4}, {5, 5}})}).size(), 2u);
    // The hole starts at x = 20 while the square ends at x = 10, so just the square's two
    // triangles remain.
    EXPECT_EQ(triangulate(outer, {ring({{20, 4}, {22, 4}, {22, 6}})}).size(), 2u);
}

// Random star-shaped rings with holes: the triangles cover outer − holes and
// there are n + 2h − 2 of them (each bridge adds two points).
TEST(PlanarMesh, StarShapedRingsWithHolesAreCovered) {
    // The fixed seed repeats the same engine sequence on every run, so a failing round can be
    // reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> radius(40, 60);
    for (int round = 0; round < 20; ++round) {
        // Runs from 30 to 163 points; round 7 has 79 and round 8 has 86.
        const int n = 30 + round * 7;  // crosses the 80-point grid threshold
        std::vector<Vec2> outer;
        for (int i = 0; i < n; ++i) {
            // The angle grows steadily, so the ring is counter-clockwise and cannot cross itself
            // whatever the radii are.
            const double a = 2 * M_PI * i / n;
            const double r = radius(rng);
            outer.push_back({r * std::cos(a), r * std::sin(a)});
        }
        std::vector<Polygon> holes;
        double hole_area = 0;
        const int hole_count = round % 4;
        for (int k = 0; k < hole_count; ++k) {
            // The centres are (-20,-8), (-7,8) and (6,-8). With radius 4 the holes stay apart and
            // well inside the smallest outer radius of 40, which the area formula below needs.
            const double cx = -20 + 13 * k, cy = (k % 2) ? 8 : -8;
            std::vector<Vec2> h;
            for (int i = 0; i < 6; ++i) {
                const double a = -2 * M_PI * i / 6;  // clockwise
                h.push_back({cx + 4 * std::cos(a), cy + 4 * std::sin(a)});
            }
            // Clockwise rings have a negative signed area, so it is negated to add up a positive
            // amount.
            hole_area += -ring(h).signed_area();
            holes.push_back(ring(h));
        }
        const double outer_area = ring(outer).signed_area();
        const auto tris = triangulate(outer, holes);
        // Round 3, for example, has 51 outer points and three holes: 51 + 18 + 6 = 75 points, so
        // 73 triangles.
        const size_t total_points = outer.size() + 6 * holes.size() + 2 * holes.size();
        EXPECT_EQ(tris.size(), total_points - 2) << round;
        double sum = 0;
        for (const auto& t : tris)
            sum += area(t);
        EXPECT_NEAR(sum, outer_area - hole_area, 1e-4) << round;
    }
}

TEST(PlanarMesh, FlattenKeepsWindingAndReportsChordErrors) {
    const Polygon circle = Polygon::circle(0, 0, 5).value();
    const Polygon hole = Polygon::circle(1, 1, 1).value();
    PlanarFace face{Polygon::create({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}).value(),
                    {hole},
                    {},
                    {0, 0, 1},
                    {1, 0, 0}};
    auto flat = face.flatten(0.1);
    ASSERT_TRUE(flat.has_value()) << flat.error().to_string();
    EXPECT_GT(flat->outer.signed_area(), 0);
    ASSERT_EQ(flat->holes.size(), 1u);
    EXPECT_LT(flat->holes[0].signed_area(), 0);  // a counter-clockwise hole comes back clockwise
    EXPECT_FALSE(flat->holes[0].has_active_arcs());

    PlanarFace arc_face{circle, {}, {}, {0, 0, 1}, {1, 0, 0}};
    // Zero is the boundary value and must already be refused. The check on the message stops
    // before the printed number, leaving its format open.
    auto bad = arc_face.flatten(0.0);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, StepError::Kind::InvalidArgument);
    EXPECT_TRUE(
        bad.error().to_string().starts_with("invalid argument: maxChordLength must be > 0, got "))
        << bad.error().to_string();
}

TEST(PlanarMesh, WallTriangles) {
    const PlanarFace face{
        Polygon::create({{0, 0}, {1, 0}, {0, 1}}).value(), {}, {0, 0, 2}, {0, 0, 1}, {1, 0, 0}};
    std::vector<lib_mesh::Triangle> out;
    const std::vector<Vec2> tri{{0, 0}, {1, 0}, {0, 1}};
    // The sign -1 turns the depth of 5 against the face normal, so the far edge lies at z = 2 − 5
    // = -3. Three ring edges give two triangles each.
    append_wall_triangles(out, face, -1.0, tri, 5.0);
    ASSERT_EQ(out.size(), 6u);
    for (size_t i = 0; i < out.size(); i += 2) {
        EXPECT_EQ(out[i][0].z, 2.0);   // on the face plane
        EXPECT_EQ(out[i][1].z, -3.0);  // 5 along the negative normal
        EXPECT_EQ(out[i + 1][2].z, -3.0);
    }
    EXPECT_EQ(out[0][1], (lib_mesh::Vec3{1, 0, -3}));
    // An empty ring adds nothing, and the six triangles already in the vector stay, as the
    // function appends.
    append_wall_triangles(out, face, 1.0, {}, 5.0);
    EXPECT_EQ(out.size(), 6u);
}

}  // namespace
}  // namespace lib_step::planar_mesh_test
