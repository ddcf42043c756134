/*
 * Checks how STEP text becomes solids, shells, planar outlines and B-spline data, using small
 * models written inline. Tests pass a DATA body to parse, look entities up by their # number and
 * compare the results with hand-worked areas, vertices, ids or exact error messages. Planar faces
 * come back as polygons with exact arcs or chords, and the spline test carries its data on into
 * lib_mesh. The fixtures are tied to the expectations by entity number and by the order of bounds,
 * so renumbering or reordering one means changing the other.
 */
#include "lib_step/brep.hpp"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "lib_mesh/bspline.hpp"
#include "lib_mesh/heightfield.hpp"

namespace lib_step::brep_test {
namespace {

using lib_polygon::Vec2;

StepModel parse(const std::string& body) {
    auto m = parse_step_data("DATA;\n" + body + "\nENDSEC;");
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().to_string());
    return m ? std::move(*m) : StepModel();
}

// A 20 × 10 rectangle on the plane z = 0 (axis +z, reference +x) with a
// circular hole of radius 2 about (5, 5) bounded by one closed circular edge.
// `loop` lists the rectangle's oriented edges; `same_sense` is the face flag.
std::string plate(const std::string& loop, const std::string& same_sense) {
    // The raw string is broken twice to splice in the arguments; the )" that ends each piece is
    // C++ syntax, not STEP text. The face lists its hole #68 before its outer bound #51, so taking
    // the first bound as the outline would fail. All four sides share LINE #29, which runs along
    // none of them, so the corners have to come from the edges' vertices.
    return R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));
#2=DIRECTION('',(0.,0.,1.));
#3=DIRECTION('',(1.,0.,0.));
#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);
#5=PLANE('',#4);
#10=CARTESIAN_POINT('',(0.,0.,0.));
#11=CARTESIAN_POINT('',(20.,0.,0.));
#12=CARTESIAN_POINT('',(20.,10.,0.));
#13=CARTESIAN_POINT('',(0.,10.,0));
#20=VERTEX_POINT('',#10);
#21=VERTEX_POINT('',#11);
#22=VERTEX_POINT('',#12);
#23=VERTEX_POINT('',#13);
#29=LINE('',#10,#2);
#30=EDGE_CURVE('',#20,#21,#29,.T.);
#31=EDGE_CURVE('',#21,#22,#29,.T.);
#32=EDGE_CURVE('',#22,#23,#29,.T.);
#33=EDGE_CURVE('',#23,#20,#29,.T.);
#40=ORIENTED_EDGE('',*,*,#30,.T.);
#41=ORIENTED_EDGE('',*,*,#31,.T.);
#42=ORIENTED_EDGE('',*,*,#32,.T.);
#43=ORIENTED_EDGE('',*,*,#33,.T.);
#44=ORIENTED_EDGE('',*,*,#33,.F.);
#45=ORIENTED_EDGE('',*,*,#32,.F.);
#46=ORIENTED_EDGE('',*,*,#31,.F.);
#47=ORIENTED_EDGE('',*,*,#30,.F.);
#50=EDGE_LOOP('',()" +
           loop + R"());
#51=FACE_OUTER_BOUND('',#50,.T.);
#60=CARTESIAN_POINT('',(7.,5.,0.));
#61=VERTEX_POINT('',#60);
#62=CARTESIAN_POINT('',(5.,5.,0.));
#63=AXIS2_PLACEMENT_3D('',#62,#2,#3);
#64=CIRCLE('',#63,2.);
#65=EDGE_CURVE('',#61,#61,#64,.T.);
#66=ORIENTED_EDGE('',*,*,#65,.T.);
#67=EDGE_LOOP('',(#66));
#68=FACE_BOUND('',#67,.T.);
#70=ADVANCED_FACE('',(#68,#51),#5,)" +
           same_sense + R"();
#80=CLOSED_SHELL('',(#70));
#81=MANIFOLD_SOLID_BREP('',#80);
#12000=MANIFOLD_SOLID_BREP('',#80);
)";
}

// Runs (0,0), (20,0), (20,10), (0,10): counter-clockwise seen from +z.
const std::string kForward = "#40,#41,#42,#43";
// The same four edges in reverse order with their flags turned to .F.: (0,0), (0,10), (20,10),
// (20,0), which is clockwise.
const std::string kBackward = "#44,#45,#46,#47";

TEST(StepBrep, SolidsAndFaces) {
    const StepModel m = parse(plate(kForward, ".T."));
    const auto s = solids(m);
    // Stops the test here on a wrong count, since the next lines index into the list.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->id, 81u);
    EXPECT_EQ(s[1]->id, 12000u);
    const auto faces = solid_faces(m, *s[0]).value();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0]->id, 70u);
    EXPECT_EQ(face_surface(m, *faces[0]).value()->id, 5u);

    // The shell exists but is of the wrong kind, so the error names the shell #2 and not the
    // solid.
    const StepModel open = parse("#1=MANIFOLD_SOLID_BREP('',#2);#2=OPEN_SHELL('',());");
    EXPECT_EQ(solid_faces(open, *open.entity(1).value()).error().message,
              "entity #2 has no CLOSED_SHELL record");
    // In this complex form the record has no name, so the shell reference is argument 0. Arguments
    // are counted from zero and the shell is looked for at 1, after the name.
    const StepModel complex =
        parse("#1=(MANIFOLD_SOLID_BREP(#2)SOLID_MODEL());#2=CLOSED_SHELL('',());");
    EXPECT_EQ(solid_faces(complex, *complex.entity(1).value()).error().message,
              "MANIFOLD_SOLID_BREP has no argument 1");

    // A solid with voids is a solid of its outer shell; a surface model
    // holds shells, open or closed, whose faces it lists.
    const StepModel more = parse(
        "#1=BREP_WITH_VOIDS('',#2,(#4));#2=CLOSED_SHELL('',(#10,#11));#3=CLOSED_SHELL('',(#12));"
        "#4=ORIENTED_CLOSED_SHELL('',*,#3,.F.);#5=OPEN_SHELL('',(#13));"
        "#6=SHELL_BASED_SURFACE_MODEL('',(#5,#2));#7=OPEN_SHELL('',());"
        "#10=ADVANCED_FACE('',(),#9,.T.);#11=ADVANCED_FACE('',(),#9,.T.);"
        "#12=ADVANCED_FACE('',(),#9,.T.);#13=ADVANCED_FACE('',(),#9,.T.);");
    const auto ids = [](const std::vector<const StepEntity*>& entities) {
        std::vector<uint32_t> out;
        for (const StepEntity* e : entities) {
            out.push_back(e->id);
        }
        return out;
    };
    // Only #1 counts as a solid.
    EXPECT_EQ(ids(solids(more)), (std::vector<uint32_t>{1}));
    // Face #12 belongs to the void's shell #3 and must not appear among the solid's faces.
    EXPECT_EQ(ids(solid_faces(more, *more.entity(1).value()).value()),
              (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(ids(surface_models(more)), (std::vector<uint32_t>{6}));
    // The shells keep the order in which the model lists them, 5 before 2, not the order of their
    // ids.
    EXPECT_EQ(ids(surface_model_shells(more, *more.entity(6).value()).value()),
              (std::vector<uint32_t>{5, 2}));
    // An open shell is listed whether or not a surface model uses it (#5), and even with no faces
    // (#7).
    EXPECT_EQ(ids(open_shells(more)), (std::vector<uint32_t>{5, 7}));
    EXPECT_EQ(ids(shell_faces(more, *more.entity(5).value()).value()), (std::vector<uint32_t>{13}));
    EXPECT_EQ(more.entity(10).value()->where(), "line 2: #10 = ADVANCED_FACE");
}

TEST(StepBrep, PlanarFaceWithCircularHole) {
    // Both directions must give the same face: the outline is turned counter-clockwise whichever
    // way the file's loop runs.
    for (const std::string& loop : {kForward, kBackward}) {
        const StepModel m = parse(plate(loop, ".T."));
        auto face = planar_face(m, *m.entity(70).value());
        ASSERT_TRUE(face.has_value()) << face.error().to_string();
        // Two layers are checked: the outer one holds an error, the inner one is empty when the
        // surface is not a plane. Hence the double dereference below.
        ASSERT_TRUE(face->has_value());
        const PlanarFace& f = **face;
        EXPECT_NEAR(f.outer.signed_area(), 200.0, 1e-9);
        ASSERT_EQ(f.holes.size(), 1u);
        const auto& hole = f.holes[0];
        // The closed circle has a single vertex at (7, 5), so it is split into two half circles
        // with a second vertex opposite, at (3, 5).
        ASSERT_EQ(hole.vertices().size(), 2u);
        EXPECT_NEAR(hole.vertices()[0].x, 3.0, 1e-12);  // the reversed ring
        EXPECT_NEAR(hole.vertices()[1].x, 7.0, 1e-12);
        EXPECT_NEAR(hole.vertices()[1].y, 5.0, 1e-12);
        EXPECT_TRUE(hole.edge_arc(0).is_active());
        EXPECT_TRUE(hole.edge_arc(1).is_active());
        // Holes run clockwise, so the area is negative. Both vertices lie on one line, so without
        // the arcs it would be 0; the value -π·2² shows that the arcs are counted.
        EXPECT_NEAR(hole.signed_area(), -4.0 * M_PI, 1e-9);
        EXPECT_EQ(f.normal, (Vec3{0, 0, 1}));
    }
}

// A 20 × 10 plate whose holes are each one closed edge on a curve that is
// not a circle, and a ring of three arcs of one circle, one of them so
// short that its three points are collinear in doubles.
std::string plate_with_curved_holes() {
    // The bounds after #51 fix the hole order: ellipse, spline circle, ring of arcs. The ellipse's
    // edge is flagged .F. and the others .T., yet all must come out clockwise. The short arc #130
    // spans 0.0005 rad of a unit circle, so it bulges only about 0.0005²/8 ≈ 3e-8 from its chord.
    return R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));
#2=DIRECTION('',(0.,0.,1.));
#3=DIRECTION('',(1.,0.,0.));
#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);
#5=PLANE('',#4);
#10=CARTESIAN_POINT('',(0.,0.,0.));
#11=CARTESIAN_POINT('',(20.,0.,0.));
#12=CARTESIAN_POINT('',(20.,10.,0.));
#13=CARTESIAN_POINT('',(0.,10.,0));
#20=VERTEX_POINT('',#10);
#21=VERTEX_POINT('',#11);
#22=VERTEX_POINT('',#12);
#23=VERTEX_POINT('',#13);
#29=LINE('',#10,#2);
#30=EDGE_CURVE('',#20,#21,#29,.T.);
#31=EDGE_CURVE('',#21,#22,#29,.T.);
#32=EDGE_CURVE('',#22,#23,#29,.T.);
#33=EDGE_CURVE('',#23,#20,#29,.T.);
#40=ORIENTED_EDGE('',*,*,#30,.T.);
#41=ORIENTED_EDGE('',*,*,#31,.T.);
#42=ORIENTED_EDGE('',*,*,#32,.T.);
#43=ORIENTED_EDGE('',*,*,#33,.T.);
#50=EDGE_LOOP('',(#40,#41,#42,#43));
#51=FACE_OUTER_BOUND('',#50,.T.);
#60=CARTESIAN_POINT('',(18.,5.,0.));
#61=VERTEX_POINT('',#60);
#62=CARTESIAN_POINT('',(15.,5.,0.));
#63=AXIS2_PLACEMENT_3D('',#62,#2,#3);
#64=ELLIPSE('',#63,3.,2.);
#65=EDGE_CURVE('',#61,#61,#64,.T.);
#66=ORIENTED_EDGE('',*,*,#65,.F.);
#67=EDGE_LOOP('',(#66));
#68=FACE_BOUND('',#67,.T.);
#100=CARTESIAN_POINT('',(6.5,5.,0.));
#101=CARTESIAN_POINT('',(6.5,6.5,0.));
#102=CARTESIAN_POINT('',(5.,6.5,0.));
#103=CARTESIAN_POINT('',(3.5,6.5,0.));
#104=CARTESIAN_POINT('',(3.5,5.,0.));
#105=CARTESIAN_POINT('',(3.5,3.5,0.));
#106=CARTESIAN_POINT('',(5.,3.5,0.));
#107=CARTESIAN_POINT('',(6.5,3.5,0.));
#108=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#100,#101,#102,#103,#104,#105,#106,#107,#100),
.CIRCULAR_ARC.,.T.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,0.25,0.5,0.75,1.),
.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,
0.707106781186548,1.,0.707106781186548,1.,0.707106781186548,1.,0.707106781186548,1.))
REPRESENTATION_ITEM(''));
#109=VERTEX_POINT('',#100);
#110=EDGE_CURVE('',#109,#109,#108,.T.);
#111=ORIENTED_EDGE('',*,*,#110,.T.);
#112=EDGE_LOOP('',(#111));
#113=FACE_BOUND('',#112,.T.);
#120=CARTESIAN_POINT('',(10.,5.,0.));
#121=AXIS2_PLACEMENT_3D('',#120,#2,#3);
#122=CIRCLE('',#121,1.);
#123=CARTESIAN_POINT('',(9.,5.,0.));
#124=CARTESIAN_POINT('',(11.,5.,0.));
#125=CARTESIAN_POINT('',(10.999999875,5.000499999979167,0.));
#126=VERTEX_POINT('',#123);
#127=VERTEX_POINT('',#124);
#128=VERTEX_POINT('',#125);
#129=EDGE_CURVE('',#126,#127,#122,.T.);
#130=EDGE_CURVE('',#127,#128,#122,.T.);
#131=EDGE_CURVE('',#128,#126,#122,.T.);
#132=ORIENTED_EDGE('',*,*,#129,.T.);
#133=ORIENTED_EDGE('',*,*,#130,.T.);
#134=ORIENTED_EDGE('',*,*,#131,.T.);
#135=EDGE_LOOP('',(#132,#133,#134));
#136=FACE_BOUND('',#135,.T.);
#70=ADVANCED_FACE('',(#51,#68,#113,#136),#5,.T.);
)";
}

// The largest distance of a ring's chords (ends and middles) from a curve.
double worst_off(const lib_polygon::Polygon& ring, const std::function<double(Vec2)>& distance) {
    double worst = 0.0;
    const auto& v = ring.vertices();
    for (size_t i = 0; i < v.size(); ++i) {
        const Vec2 a = v[i];
        const Vec2 b = v[(i + 1) % v.size()];
        // The ends show whether the vertices lie on the curve; the middle is about where a short
        // chord strays furthest from it. Edges are taken as straight, so this does not suit a ring
        // that holds arcs.
        worst = std::fmax(worst, std::fmax(distance(a), distance((a + b) * 0.5)));
    }
    return worst;
}

TEST(StepBrep, PlanarEdgesOtherThanLinesAndCirclesAreChordsWithinTheirTolerance) {
    const StepModel m = parse(plate_with_curved_holes());
    auto face = planar_face(m, *m.entity(70).value());
    ASSERT_TRUE(face.has_value()) << face.error().to_string();
    ASSERT_TRUE(face->has_value());
    const PlanarFace& f = **face;
    EXPECT_NEAR(f.outer.signed_area(), 200.0, 1e-9);
    ASSERT_EQ(f.holes.size(), 3u);
    const lib_polygon::Polygon& ellipse = f.holes[0];
    const lib_polygon::Polygon& circle = f.holes[1];
    const lib_polygon::Polygon& arcs = f.holes[2];
    // The ellipse x²/9 + y²/4 = 1 about (15, 5), to first order.
    const double on_ellipse = worst_off(ellipse, [](Vec2 p) {
        const double x = p.x - 15.0, y = p.y - 5.0;
        // The equation's residual divided by the length of its gradient approximates a distance.
        // At x = 3.001, y = 0 the residual is about 0.000667 and the gradient 0.667, giving 0.001.
        return std::fabs(x * x / 9.0 + y * y / 4.0 - 1.0) / std::hypot(2.0 * x / 9.0, y / 2.0);
    });
    EXPECT_LE(on_ellipse, kPlanarEdgeTolerance);
    EXPECT_GT(ellipse.vertices().size(), 16u);
    // Chords lose at most about the perimeter times the tolerance. The perimeter is bounded from
    // above by that of a circle of radius 3, the longer half axis.
    EXPECT_NEAR(ellipse.signed_area(), -M_PI * 6.0, 2.0 * M_PI * 3.0 * kPlanarEdgeTolerance);
    // The rational B-spline is a circle of 1.5 about (5, 5).
    const double on_circle =
        worst_off(circle, [](Vec2 p) { return std::fabs(std::hypot(p.x - 5.0, p.y - 5.0) - 1.5); });
    EXPECT_LE(on_circle, kPlanarEdgeTolerance);
    EXPECT_NEAR(circle.signed_area(), -M_PI * 2.25, 2.0 * M_PI * 1.5 * kPlanarEdgeTolerance);
    // The sliver between the two long arcs is its chord; the long arcs stay
    // exact.
    ASSERT_EQ(arcs.vertices().size(), 3u);
    // Counts the exact arcs without fixing their position, because reversing the ring moves the
    // edges' indices.
    size_t exact = 0;
    for (size_t i = 0; i < 3; ++i) {
        exact += arcs.edge_arc(i).is_active() ? 1 : 0;
    }
    EXPECT_EQ(exact, 2u);
    auto flat = f.flatten(0.01);
    ASSERT_TRUE(flat.has_value()) << flat.error().to_string();
    EXPECT_NEAR(flat->holes[2].signed_area(), -M_PI, 1e-3);
}

TEST(StepBrep, FalseSameSenseMirrorsThePlane) {
    const StepModel m = parse(plate(kForward, ".F."));
    const PlanarFace f = planar_face(m, *m.entity(70).value()).value().value();
    EXPECT_EQ(f.normal, (Vec3{0, 0, -1}));
    // y = normal × x = -y: the rectangle maps to y in [-10, 0].
    EXPECT_NEAR(f.outer.signed_area(), 200.0, 1e-9);
    for (const auto& v : f.outer.vertices())
        EXPECT_LE(v.y, 1e-12);
}

TEST(StepBrep, NonPlanarSurfacesAndErrors) {
    // Each face carries one defect to be reported. They all have empty bounds too, so the expected
    // messages also fix the order of checks: the surface, its placement and the sense flag come
    // before the bounds.
    const StepModel m = parse(R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(0.,0.,1.));#3=DIRECTION('',(0.,0.,0.));
#4=AXIS2_PLACEMENT_3D('',#1,#2,#2);#5=CYLINDRICAL_SURFACE('',#4,3.);
#6=ADVANCED_FACE('',(),#5,.T.);#7=ADVANCED_FACE('',(),$,.T.);
#8=AXIS2_PLACEMENT_3D('',#1,$,#2);#9=PLANE('',#8);#10=ADVANCED_FACE('',(),#9,.T.);
#11=AXIS2_PLACEMENT_3D('',#1,#3,#2);#12=PLANE('',#11);#13=ADVANCED_FACE('',(),#12,.T.);
#14=AXIS2_PLACEMENT_3D('',#1,#2,#2);#15=PLANE('',#14);#16=ADVANCED_FACE('',(),#15,.T.);
#17=CARTESIAN_POINT('',(0.,0.));#18=AXIS2_PLACEMENT_3D('',#17,#2,#2);#19=PLANE('',#18);
#20=ADVANCED_FACE('',(),#19,.T.);#21=ADVANCED_FACE('',(),#15);
)");
    auto face = [&](uint32_t id) { return planar_face(m, *m.entity(id).value()); };
    // A cylinder is not an error: the call succeeds with an empty optional, and the surface itself
    // can still be fetched.
    EXPECT_FALSE(face(6).value().has_value());
    EXPECT_EQ(face_surface(m, *m.entity(6).value()).value()->id, 5u);
    EXPECT_EQ(face_surface(m, *m.entity(7).value()).error().message,
              "ADVANCED_FACE surface is not a reference");
    EXPECT_EQ(face(7).error().message, "expected an entity reference");
    EXPECT_EQ(face(10).error().message, "expected an entity reference");
    EXPECT_EQ(face(13).error().to_string(),
              "invalid argument: cannot normalize a zero-length vector");
    // The plane here is valid, so the empty bound list is finally what gets reported.
    EXPECT_EQ(face(16).error().message, "a planar face has no bounds");
    EXPECT_EQ(face(20).error().message, "a coordinate list needs three values");
    EXPECT_EQ(face(21).error().message, "ADVANCED_FACE has no argument 3");
}

TEST(StepBrep, KnotExpansion) {
    // K is only a carrier for argument lists: the even positions hold knots and the odd ones
    // multiplicities.
    const StepModel m =
        parse("#1=K((0.,1.),(4,4),(0.,0.5,1.),(4,1,4),(0,1),(4.,4.),(0.,1.),(1,1000000000000));");
    const auto& a = m.entity(1).value()->records[0].args;
    EXPECT_EQ(bspline_knots(a[0], a[1]).value(), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(bspline_knots(a[2], a[1]).error().message, "fewer multiplicities than knots");
    // Surplus multiplicities are ignored: 0 is repeated 4 times, 1 once, and the last 4 is unused.
    EXPECT_EQ(bspline_knots(a[0], a[3]).value(), (std::vector<double>{0, 0, 0, 0, 1}));
    // Knots may be written as integers, but multiplicities may not be written as reals, as the
    // next check shows.
    EXPECT_EQ(bspline_knots(a[4], a[1]).value().size(), 8u);
    EXPECT_EQ(bspline_knots(a[0], a[5]).error().message, "expected an integer");
    // Expanding this would take 10^12 doubles, about 8 TB, so it must be refused rather than
    // attempted.
    EXPECT_FALSE(bspline_knots(a[6], a[7]).has_value());
}

// A single bicubic patch over [0, 30] × [0, 30] whose control net is the
// plane z = 2 + 0.1·x + 0.05·y: the mesh's height field must match the
// surface evaluation at the patch centre.
TEST(StepBrep, BSplineFaceMeshedIntoAHeightField) {
    std::string body;
    int id = 100;
    std::string rows;
    for (int i = 0; i < 4; ++i) {
        rows += i ? ",(" : "(";
        for (int j = 0; j < 4; ++j) {
            const double x = 10.0 * i, y = 10.0 * j, z = 2 + 0.1 * x + 0.05 * y;
            body += "#" + std::to_string(id) + "=CARTESIAN_POINT(''," + "(" + std::to_string(x) +
                    "," + std::to_string(y) + "," + std::to_string(z) + "));\n";
            // The id moves on only here, after the point's own line has used it, so the net refers
            // to the point just written. Ids from 100 up stay clear of #1 and #2.
            rows += (j ? ",#" : "#") + std::to_string(id++);
        }
        rows += ")";
    }
    // Counting the name as 0, the degrees are arguments 1 and 2, the net 3, the multiplicities 8
    // and 9, and the knots 10 and 11. Each direction has 4 points of degree 3 and so needs 4 + 3 +
    // 1 = 8 knots, which (4,4) gives.
    body += "#1=B_SPLINE_SURFACE_WITH_KNOTS('',3,3,(" + rows +
            "),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
            "#2=ADVANCED_FACE('',(),#1,.T.);";
    const StepModel m = parse(body);
    const StepEntity& surface_entity = *face_surface(m, *m.entity(2).value()).value();
    const StepRecord& r = *surface_entity.record("B_SPLINE_SURFACE_WITH_KNOTS").value();
    auto grid = bspline_control_grid(m, r.args[3]);
    auto ku = bspline_knots(r.args[10], r.args[8]);
    auto kv = bspline_knots(r.args[11], r.args[9]);
    // All three are dereferenced below, so a failure in any of them has to stop the test.
    ASSERT_TRUE(grid && ku && kv);
    const auto du = static_cast<size_t>(*r.args[1].get<int64_t>());
    const auto dv = static_cast<size_t>(*r.args[2].get<int64_t>());
    auto surface = lib_mesh::BSplineSurface::create(*grid, du, dv, *ku, *kv);
    ASSERT_TRUE(surface.has_value()) << surface.error();
    auto triangles = surface->mesh(8, 8);
    ASSERT_TRUE(triangles.has_value());
    const lib_mesh::Heightfield field(*triangles);
    const lib_mesh::Vec3 centre = surface->evaluate(0.5, 0.5);
    EXPECT_NEAR(field.height_at(centre.x, centre.y), centre.z, 1e-9);
    // The control points are evenly spaced, so the parameters map linearly to x and y: (0.5, 0.5)
    // lands on (15, 15), where z = 2 + 1.5 + 0.75 = 4.25. Flat triangles reproduce a plane
    // exactly, which allows the tight tolerance.
    EXPECT_NEAR(centre.z, 2 + 0.1 * 15 + 0.05 * 15, 1e-9);

    // Degree 4 needs at least 5 control points and the net has 4. The lib_mesh error is then
    // wrapped as a STEP error, which adds the "invalid argument" prefix.
    auto bad = lib_mesh::BSplineSurface::create(*grid, 4, dv, *ku, *kv);
    EXPECT_EQ(invalid_argument_error(bad.error()).to_string(),
              "invalid argument: U degree 4 needs more than 4 control points");
}

}  // namespace
}  // namespace lib_step::brep_test
