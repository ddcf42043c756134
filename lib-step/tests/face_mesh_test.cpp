#include "lib_step/face_mesh.hpp"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib_step/brep.hpp"

namespace lib_step::face_mesh_test {
namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;

StepModel read_model(const std::string& name) {
    std::ifstream in(std::string(VELLORAN_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto model = parse_step_data(text.str());
    EXPECT_TRUE(model.has_value()) << name << ": " << (model ? "" : model.error().to_string());
    return model ? std::move(*model) : StepModel();
}

std::vector<const StepEntity*> faces_of(const StepModel& model) {
    std::vector<const StepEntity*> faces;
    for (const StepEntity* shell : open_shells(model)) {
        auto held = shell_faces(model, *shell);
        EXPECT_TRUE(held.has_value());
        if (held) {
            faces.insert(faces.end(), held->begin(), held->end());
        }
    }
    return faces;
}

double area_of(const std::vector<Triangle>& triangles) {
    double a = 0.0;
    for (const Triangle& t : triangles) {
        a += (t[1] - t[0]).cross(t[2] - t[0]).length() / 2.0;
    }
    return a;
}

// The largest distance from the true surface over points spread across
// every triangle (corners, edges and inside), and how many were checked.
double worst_distance(const std::vector<Triangle>& triangles,
                      const std::function<double(Vec3)>& distance, size_t& checked) {
    constexpr int kN = 4;
    double worst = 0.0;
    for (const Triangle& t : triangles) {
        for (int i = 0; i <= kN; ++i) {
            for (int j = 0; i + j <= kN; ++j) {
                const double a = static_cast<double>(i) / kN;
                const double b = static_cast<double>(j) / kN;
                const Vec3 p = t[0] * (1.0 - a - b) + t[1] * a + t[2] * b;
                worst = std::fmax(worst, distance(p));
                ++checked;
            }
        }
    }
    return worst;
}

struct Case {
    const char* file;
    // The distance from the face's true surface (0 on it); points outside
    // the face's own region count as far.
    std::function<double(Vec3)> distance;
    double area;
};

double outside(bool out) {
    return out ? 1e9 : 0.0;
}

TEST(FaceMesh, CurvedAndTrimmedFacesLieWithinTheToleranceOfTheirSurfaces) {
    const double tan_cone = std::tan(0.3);
    const double hole_inner = 5.0 * std::cos(3.141592653589793 / 72.0);
    const double hole_area = 36.0 * 25.0 * std::sin(2.0 * 3.141592653589793 / 72.0);
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {"half_cylinder.step",
         [](Vec3 p) {
             return std::fabs(std::hypot(p.y, p.z) - 10.0) +
                    outside(p.z < -1e-9 || p.x < -1e-9 || p.x > 40.0 + 1e-9);
         },
         pi * 10.0 * 40.0},
        {"cone_frustum.step",
         [&](Vec3 p) {
             const double r = 5.0 + (10.0 - p.z) * tan_cone;
             return std::fabs(std::hypot(p.x, p.y) - r) * std::cos(0.3) +
                    outside(p.z < -1e-9 || p.z > 10.0 + 1e-9);
         },
         // The lateral area of the frustum: π (r1 + r2) times the slant.
         pi * (5.0 + 5.0 + 10.0 * tan_cone) * 10.0 / std::cos(0.3)},
        {"sphere_cap.step",
         [](Vec3 p) { return std::fabs(p.length() - 10.0) + outside(p.z < 5.0 - 0.05); },
         2.0 * pi * 10.0 * 5.0},
        {"torus_fillet.step",
         [](Vec3 p) {
             const double rho = std::hypot(p.x, p.y);
             return std::fabs(std::hypot(rho - 15.0, p.z) - 5.0) +
                    outside(p.z < -1e-9 || rho > 15.0 + 1e-9);
         },
         2.0 * pi * 5.0 * (15.0 * pi / 2.0 - 5.0)},
        {"trimmed_bspline.step",
         [&](Vec3 p) {
             return std::fabs(p.z - (0.4 * p.x - 0.01 * p.x * p.x)) +
                    outside(std::hypot(p.x - 20.0, p.y - 20.0) < hole_inner - 1e-6);
         },
         0.0},
        {"rational_bspline.step",
         [](Vec3 p) {
             return std::fabs(std::hypot(p.x, p.z) - 10.0) +
                    outside(p.y < -1e-9 || p.y > 20 + 1e-9);
         },
         pi / 2.0 * 10.0 * 20.0},
        {"revolved_dome.step",
         [](Vec3 p) { return std::fabs(p.length() - 10.0) + outside(p.z < -1e-9); },
         2.0 * pi * 100.0},
        {"extruded_ellipse.step",
         [](Vec3 p) {
             // The distance to the ellipse x²/64 + y²/16 = 1 to first order.
             const double f = p.x * p.x / 64.0 + p.y * p.y / 16.0 - 1.0;
             const double g = std::hypot(p.x / 32.0, p.y / 8.0);
             return std::fabs(f) / g + outside(p.z < -1e-9 || p.z > 10.0 + 1e-9);
         },
         10.0 * pi * (36.0 - std::sqrt(28.0 * 20.0))},
    };
    for (const double tolerance : {0.05, 0.01}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(tolerance));
            const StepModel model = read_model(c.file);
            const auto faces = faces_of(model);
            ASSERT_EQ(faces.size(), 1u);
            std::vector<Triangle> out;
            auto meshed = mesh_face(model, *faces.front(), {tolerance, 10'000'000, 1.0}, out);
            ASSERT_TRUE(meshed.has_value()) << meshed.error().to_string();
            EXPECT_FALSE(meshed->degenerate);
            EXPECT_EQ(meshed->tolerance, tolerance);
            EXPECT_EQ(meshed->triangles, out.size());
            size_t checked = 0;
            const double worst = worst_distance(out, c.distance, checked);
            EXPECT_LE(worst, tolerance);
            EXPECT_GT(checked, 200u);
            // The figure itself, for the XML report (--gtest_output=xml).
            RecordProperty(
                std::string(c.file) + "@" + std::to_string(tolerance),
                std::to_string(worst) + " mm over " + std::to_string(out.size()) + " triangles");
            // The area tells the face's own region from its complement or
            // an untrimmed patch: within what the chords cut off.
            if (c.area > 0.0) {
                EXPECT_NEAR(area_of(out), c.area, c.area * 0.01);
            } else {
                // The trimmed sheet: its plan area is the square less the
                // pocket's opening (a 72-gon).
                double plan = 0.0;
                for (const Triangle& t : out) {
                    plan += std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) -
                                      (t[2].x - t[0].x) * (t[1].y - t[0].y)) /
                            2.0;
                }
                EXPECT_NEAR(plan, 1600.0 - hole_area, 1e-6 * 1600.0);
            }
        }
    }
}

TEST(FaceMesh, TheTrianglesFaceTheWayTheFaceDoes) {
    const StepModel model = read_model("half_cylinder.step");
    const auto faces = faces_of(model);
    ASSERT_EQ(faces.size(), 1u);
    std::vector<Triangle> out;
    ASSERT_TRUE(mesh_face(model, *faces.front(), {0.05, 1'000'000, 1.0}, out).has_value());
    // Every normal points away from the cylinder's axis (the face's normal
    // is the surface's, outward).
    for (const Triangle& t : out) {
        const Vec3 n = (t[1] - t[0]).cross(t[2] - t[0]);
        const Vec3 c = (t[0] + t[1] + t[2]) * (1.0 / 3.0);
        EXPECT_GT(n.dot(Vec3{0.0, c.y, c.z}), 0.0);
    }
}

TEST(FaceMesh, AFaceThatNeedsMoreThanItsBudgetIsMeshedWithinACoarserTolerance) {
    const StepModel model = read_model("sphere_cap.step");
    const auto faces = faces_of(model);
    std::vector<Triangle> out;
    auto meshed = mesh_face(model, *faces.front(), {0.001, 5'000, 1.0}, out);
    ASSERT_TRUE(meshed.has_value()) << meshed.error().to_string();
    EXPECT_GT(meshed->tolerance, 0.001);
    EXPECT_GT(meshed->wanted_triangles, 5'000u);
    EXPECT_LE(out.size(), 5'000u);
    size_t checked = 0;
    EXPECT_LE(worst_distance(
                  out, [](Vec3 p) { return std::fabs(p.length() - 10.0); }, checked),
              meshed->tolerance);
}

TEST(FaceMesh, ARefusalNamesTheEntityItsKindAndWhatIsNotSupported) {
    const StepModel model = read_model("offset_surface.step");
    const auto faces = faces_of(model);
    ASSERT_EQ(faces.size(), 1u);
    std::vector<Triangle> out;
    auto meshed = mesh_face(model, *faces.front(), {0.05, 1'000'000, 1.0}, out);
    ASSERT_FALSE(meshed.has_value());
    EXPECT_EQ(meshed.error().kind, StepError::Kind::InvalidArgument);
    EXPECT_EQ(meshed.error().message,
              "surface #6 (OFFSET_SURFACE) is not supported; faces are meshed on PLANE, "
              "CYLINDRICAL_SURFACE, CONICAL_SURFACE, SPHERICAL_SURFACE, TOROIDAL_SURFACE, "
              "DEGENERATE_TOROIDAL_SURFACE, SURFACE_OF_REVOLUTION, SURFACE_OF_LINEAR_EXTRUSION, "
              "B_SPLINE_SURFACE_WITH_KNOTS");
    EXPECT_TRUE(out.empty());
}

TEST(FaceMesh, AFaceWithoutAreaIsToldApartAndAddsNothing) {
    const StepModel model = read_model("degenerate_face.step");
    const auto faces = faces_of(model);
    ASSERT_EQ(faces.size(), 2u);
    std::vector<Triangle> out;
    auto sliver = mesh_face(model, *faces[0], {0.05, 1'000'000, 1.0}, out);
    ASSERT_TRUE(sliver.has_value()) << sliver.error().to_string();
    EXPECT_TRUE(sliver->degenerate);
    EXPECT_TRUE(out.empty());
    auto square = mesh_face(model, *faces[1], {0.05, 1'000'000, 1.0}, out);
    ASSERT_TRUE(square.has_value()) << square.error().to_string();
    EXPECT_FALSE(square->degenerate);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_NEAR(area_of(out), 100.0, 1e-9);
}

TEST(FaceMesh, ARationalSurfaceInComplexFormParses) {
    const StepModel model = read_model("rational_bspline.step");
    const auto faces = faces_of(model);
    ASSERT_EQ(faces.size(), 1u);
    auto surface = face_surface(model, *faces.front());
    ASSERT_TRUE(surface.has_value());
    EXPECT_TRUE((*surface)->has_record("RATIONAL_B_SPLINE_SURFACE"));
    EXPECT_EQ((*surface)->records.size(), 7u);
}

TEST(FaceMesh, TheAngleUnitIsADegreeWhereTheFileSaysSo) {
    auto degrees = parse_step_data(
        "DATA;\n#1=(CONVERSION_BASED_UNIT('DEGREE',#2) NAMED_UNIT(#3) PLANE_ANGLE_UNIT());\n"
        "ENDSEC;");
    ASSERT_TRUE(degrees.has_value());
    EXPECT_DOUBLE_EQ(plane_angle_unit(*degrees), 3.141592653589793 / 180.0);
    auto radians = parse_step_data(
        "DATA;\n#1=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\nENDSEC;");
    ASSERT_TRUE(radians.has_value());
    EXPECT_EQ(plane_angle_unit(*radians), 1.0);
}

}  // namespace
}  // namespace lib_step::face_mesh_test
