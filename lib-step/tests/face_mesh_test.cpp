#include "lib_step/face_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>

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

// The closest point of triangle abc to p (Ericson, Real-Time Collision
// Detection, 5.1.5).
Vec3 closest_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) {
        return a;
    }
    const Vec3 bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) {
        return b;
    }
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        return a + ab * (d1 / (d1 - d3));
    }
    const Vec3 cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) {
        return c;
    }
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        return a + ac * (d2 / (d2 - d6));
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// The triangles bucketed by their boxes grown by `reach`: the distance from
// a point to the nearest triangle within reach of it.
class NearestTriangle {
  public:
    NearestTriangle(const std::vector<Triangle>& triangles, double reach)
        : triangles_(triangles), reach_(reach) {
        for (size_t n = 0; n < triangles.size(); ++n) {
            const Triangle& t = triangles[n];
            int64_t lo[3];
            int64_t hi[3];
            for (int a = 0; a < 3; ++a) {
                const double l = std::min({at(t[0], a), at(t[1], a), at(t[2], a)}) - reach;
                const double h = std::max({at(t[0], a), at(t[1], a), at(t[2], a)}) + reach;
                lo[a] = cell(l);
                hi[a] = cell(h);
            }
            for (int64_t i = lo[0]; i <= hi[0]; ++i) {
                for (int64_t j = lo[1]; j <= hi[1]; ++j) {
                    for (int64_t k = lo[2]; k <= hi[2]; ++k) {
                        cells_[key(i, j, k)].push_back(n);
                    }
                }
            }
        }
    }

    // Infinity when no triangle lies within reach.
    double distance(Vec3 p) const {
        const auto found = cells_.find(key(cell(p.x), cell(p.y), cell(p.z)));
        double best = std::numeric_limits<double>::infinity();
        if (found == cells_.end()) {
            return best;
        }
        for (const size_t n : found->second) {
            const Triangle& t = triangles_[n];
            best = std::fmin(best, (closest_on_triangle(p, t[0], t[1], t[2]) - p).length());
        }
        return best;
    }

  private:
    static constexpr double kCell = 0.5;
    static double at(Vec3 p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
    static int64_t cell(double x) { return static_cast<int64_t>(std::floor(x / kCell)); }
    static uint64_t key(int64_t i, int64_t j, int64_t k) {
        return (static_cast<uint64_t>(i + (1 << 20)) << 42) |
               (static_cast<uint64_t>(j + (1 << 20)) << 21) | static_cast<uint64_t>(k + (1 << 20));
    }

    const std::vector<Triangle>& triangles_;
    double reach_;
    std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

struct Case {
    const char* file;
    // The distance from the face's true surface (0 on it); points outside
    // the face's own region count as far.
    std::function<double(Vec3)> distance;
    double area;
    // The point of the true face at (a, b) of [0, 1]², the whole face
    // covered; none where (a, b) falls outside it.
    std::function<std::optional<Vec3>(double, double)> sample;
};

// The largest distance from the true face's points, sampled over its whole
// area, to the mesh, and how many were checked.
double worst_uncovered(const std::vector<Triangle>& triangles, const Case& c, double tolerance,
                       size_t& checked) {
    const NearestTriangle nearest(triangles, 2.0 * tolerance);
    constexpr int kN = 80;
    double worst = 0.0;
    for (int i = 0; i <= kN; ++i) {
        for (int j = 0; j <= kN; ++j) {
            const auto p = c.sample(static_cast<double>(i) / kN, static_cast<double>(j) / kN);
            if (!p) {
                continue;
            }
            worst = std::fmax(worst, nearest.distance(*p));
            ++checked;
        }
    }
    return worst;
}

// The point of radius r round the z axis at angle t and height z.
Vec3 round_z(double r, double t, double z) {
    return {r * std::cos(t), r * std::sin(t), z};
}

double outside(bool out) {
    return out ? 1e9 : 0.0;
}

TEST(FaceMesh, CurvedAndTrimmedFacesAndTheirMeshesLieWithinTheToleranceOfEachOther) {
    const double tan_cone = std::tan(0.3);
    const double hole_inner = 5.0 * std::cos(3.141592653589793 / 72.0);
    const double hole_area = 36.0 * 25.0 * std::sin(2.0 * 3.141592653589793 / 72.0);
    const double pi = 3.141592653589793;
    // A quarter turn of a circle of r 0.7 whose centre runs at 0.625 from
    // the axis: (π/2) · 0.7 · ∫ |0.625 + 0.7 cos v| dv, the part inside the
    // axis counted too.
    double tight_bend_area = 0.0;
    for (int k = 0; k < 100000; ++k) {
        const double v = 2.0 * pi * (k + 0.5) / 100000.0;
        tight_bend_area += std::fabs(0.625 + 0.7 * std::cos(v)) * (2.0 * pi / 100000.0);
    }
    tight_bend_area *= pi / 2.0 * 0.7;
    const Case cases[] = {
        {"half_cylinder.step",
         [](Vec3 p) {
             return std::fabs(std::hypot(p.y, p.z) - 10.0) +
                    outside(p.z < -1e-9 || p.x < -1e-9 || p.x > 40.0 + 1e-9);
         },
         pi * 10.0 * 40.0,
         [&](double a, double b) {
             return std::optional<Vec3>(
                 Vec3{40.0 * a, 10.0 * std::cos(pi * b), 10.0 * std::sin(pi * b)});
         }},
        {"cone_frustum.step",
         [&](Vec3 p) {
             const double r = 5.0 + (10.0 - p.z) * tan_cone;
             return std::fabs(std::hypot(p.x, p.y) - r) * std::cos(0.3) +
                    outside(p.z < -1e-9 || p.z > 10.0 + 1e-9);
         },
         // The lateral area of the frustum: π (r1 + r2) times the slant.
         pi * (5.0 + 5.0 + 10.0 * tan_cone) * 10.0 / std::cos(0.3),
         [&](double a, double b) {
             const double z = 10.0 * a;
             return std::optional<Vec3>(round_z(5.0 + (10.0 - z) * tan_cone, 2.0 * pi * b, z));
         }},
        {"sphere_cap.step",
         [](Vec3 p) { return std::fabs(p.length() - 10.0) + outside(p.z < 5.0 - 0.05); },
         2.0 * pi * 10.0 * 5.0,
         [&](double a, double b) {
             const double polar = a * pi / 3.0;
             return std::optional<Vec3>(
                 round_z(10.0 * std::sin(polar), 2.0 * pi * b, 10.0 * std::cos(polar)));
         }},
        // The same cap bounded through its pole: down a meridian, round the
        // rim and back up (a disc capacitor's dome).
        {"sphere_cap_seam.step",
         [](Vec3 p) { return std::fabs(p.length() - 10.0) + outside(p.z < 5.0 - 0.05); },
         2.0 * pi * 10.0 * 5.0,
         [&](double a, double b) {
             const double polar = a * pi / 3.0;
             return std::optional<Vec3>(
                 round_z(10.0 * std::sin(polar), 2.0 * pi * b, 10.0 * std::cos(polar)));
         }},
        // An eighth of the sphere with a corner at its pole, whose vertex
        // the file puts 1E-7 off the axis (a connector shell's rounded
        // corner): that vertex is the pole, not a point half a turn round.
        {"sphere_octant_pole.step",
         [](Vec3 p) {
             return std::fabs(p.length() - 10.0) +
                    outside(p.x < -1e-6 || p.y < -1e-6 || p.z < -1e-6);
         },
         4.0 * pi * 100.0 / 8.0,
         [&](double a, double b) {
             const double polar = a * pi / 2.0;
             return std::optional<Vec3>(
                 round_z(10.0 * std::sin(polar), pi / 2.0 * b, 10.0 * std::cos(polar)));
         }},
        {"torus_fillet.step",
         [](Vec3 p) {
             const double rho = std::hypot(p.x, p.y);
             return std::fabs(std::hypot(rho - 15.0, p.z) - 5.0) +
                    outside(p.z < -1e-9 || rho > 15.0 + 1e-9);
         },
         2.0 * pi * 5.0 * (15.0 * pi / 2.0 - 5.0),
         [&](double a, double b) {
             const double v = pi / 2.0 * (1.0 + a);
             return std::optional<Vec3>(
                 round_z(15.0 + 5.0 * std::cos(v), 2.0 * pi * b, 5.0 * std::sin(v)));
         }},
        // The rim of a varistor disc pierced by its lead: the upper outer
        // quarter of a torus bounded round its equator and its top through
        // one seam, with a hole u 2 to 2.5, v 0.4 to 1 that its bound puts
        // a turn beyond the region. The hole is cut out where the region
        // lies, and not meshed over where it was first put.
        {"torus_band_hole.step",
         [&](Vec3 p) {
             const double rho = std::hypot(p.x, p.y);
             const double u = std::atan2(p.y, p.x);
             const double v = std::atan2(p.z, rho - 15.0);
             // The hole less a margin of the bounds' chords (0.05 mm).
             const bool in_hole =
                 u > 2.0 + 0.05 / rho && u < 2.5 - 0.05 / rho && v > 0.4 + 0.01 && v < 1.0 - 0.01;
             // The chords of the top circle run inside it, a little past
             // v = π/2.
             return std::fabs(std::hypot(rho - 15.0, p.z) - 5.0) +
                    outside(v < -1e-9 || v > pi / 2.0 + 0.01 || in_hole);
         },
         2.0 * pi * 5.0 * (15.0 * pi / 2.0 + 5.0) -
             5.0 * 0.5 * (15.0 * 0.6 + 5.0 * (std::sin(1.0) - std::sin(0.4))),
         [&](double a, double b) -> std::optional<Vec3> {
             const double v = pi / 2.0 * a;
             const double u = 2.0 * pi * b - pi;
             if (u > 2.0 && u < 2.5 && v > 0.4 && v < 1.0) {
                 return std::nullopt;
             }
             return round_z(15.0 + 5.0 * std::cos(v), u, 5.0 * std::sin(v));
         }},
        {"trimmed_bspline.step",
         [&](Vec3 p) {
             return std::fabs(p.z - (0.4 * p.x - 0.01 * p.x * p.x)) +
                    outside(std::hypot(p.x - 20.0, p.y - 20.0) < hole_inner - 1e-6);
         },
         0.0,
         [](double a, double b) -> std::optional<Vec3> {
             const double x = 40.0 * a;
             const double y = 40.0 * b;
             if (std::hypot(x - 20.0, y - 20.0) < 5.0) {
                 return std::nullopt;
             }
             return Vec3{x, y, 0.4 * x - 0.01 * x * x};
         }},
        {"rational_bspline.step",
         [](Vec3 p) {
             return std::fabs(std::hypot(p.x, p.z) - 10.0) +
                    outside(p.y < -1e-9 || p.y > 20 + 1e-9);
         },
         pi / 2.0 * 10.0 * 20.0,
         [&](double a, double b) {
             const double t = pi / 2.0 * a;
             return std::optional<Vec3>(Vec3{10.0 * std::cos(t), 20.0 * b, 10.0 * std::sin(t)});
         }},
        {"revolved_dome.step",
         [](Vec3 p) { return std::fabs(p.length() - 10.0) + outside(p.z < -1e-9); },
         2.0 * pi * 100.0,
         [&](double a, double b) {
             const double polar = a * pi / 2.0;
             return std::optional<Vec3>(
                 round_z(10.0 * std::sin(polar), 2.0 * pi * b, 10.0 * std::cos(polar)));
         }},
        {"extruded_ellipse.step",
         [](Vec3 p) {
             // The distance to the ellipse x²/64 + y²/16 = 1 to first order.
             const double f = p.x * p.x / 64.0 + p.y * p.y / 16.0 - 1.0;
             const double g = std::hypot(p.x / 32.0, p.y / 8.0);
             return std::fabs(f) / g + outside(p.z < -1e-9 || p.z > 10.0 + 1e-9);
         },
         10.0 * pi * (36.0 - std::sqrt(28.0 * 20.0)),
         [&](double a, double b) {
             return std::optional<Vec3>(
                 Vec3{8.0 * std::cos(2.0 * pi * b), 4.0 * std::sin(2.0 * pi * b), 10.0 * a});
         }},
        // A lead's round section (r 0.35) bent a quarter turn round z at a
        // radius of 1: the profile closes on itself, so the surface wraps
        // round both ways.
        {"lead_bend.step",
         [&](Vec3 p) {
             const double angle = std::atan2(p.y, p.x);
             return std::fabs(std::hypot(std::hypot(p.x, p.y) - 1.0, p.z) - 0.35) +
                    outside(angle < -1e-9 || angle > pi / 2.0 + 1e-9);
         },
         // Pappus: the section's perimeter times the path of its centre.
         2.0 * pi * 0.35 * (pi / 2.0),
         [&](double a, double b) {
             const double v = 2.0 * pi * b;
             return std::optional<Vec3>(
                 round_z(1.0 + 0.35 * std::cos(v), pi / 2.0 * a, 0.35 * std::sin(v)));
         }},
        // A lead of r 0.7 bent at a radius of 0.625 (a crystal's leads): its
        // section crosses the axis, so near the axis the surface lies half a
        // turn from the side its profile starts on.
        {"tight_lead_bend.step",
         [&](Vec3 p) {
             const double angle = std::atan2(p.y, p.x);
             const double rho = std::hypot(p.x, p.y);
             const bool near_axis = rho < 0.05;
             const double here = std::fabs(std::hypot(rho - 0.625, p.z) - 0.7) +
                                 outside(!near_axis && (angle < -1e-9 || angle > pi / 2.0 + 1e-9));
             const double across =
                 std::fabs(std::hypot(rho + 0.625, p.z) - 0.7) +
                 outside(!near_axis && (angle > -pi / 2.0 + 1e-9 && angle < pi - 1e-9));
             return std::fmin(here, across);
         },
         tight_bend_area,
         [&](double a, double b) {
             const double v = 2.0 * pi * b;
             return std::optional<Vec3>(
                 round_z(0.625 + 0.7 * std::cos(v), pi / 2.0 * a, 0.7 * std::sin(v)));
         }},
        // Half a sphere bounded by the great circle through its poles (an
        // LED's side-facing lens): the face is the half its bound's sense
        // puts it on, beyond the ring as the parameters draw it.
        {"hemisphere_meridian_bound.step",
         [](Vec3 p) { return std::fabs(p.length() - 10.0) + outside(p.y > 1e-6); },
         2.0 * pi * 100.0,
         [&](double a, double b) {
             const double polar = pi * a;
             const double round = pi * b;
             return std::optional<Vec3>(Vec3{10.0 * std::sin(polar) * std::cos(round),
                                             -10.0 * std::sin(polar) * std::sin(round),
                                             10.0 * std::cos(polar)});
         }},
        // A disc of r 10 above the chord y = -5, its arc an edge of a closed
        // spline circle that runs across the curve's seam at (10, 0) (a
        // module's logo outline): the edge is the arc over the top, not the
        // rest of the circle below the chord.
        {"disc_segment_closed_spline.step",
         [](Vec3 p) {
             return std::fabs(p.z) +
                    outside(std::hypot(p.x, p.y) > 10.0 + 1e-9 || p.y < -5.0 - 1e-9);
         },
         // The disc less the segment below the chord, which spans 2π/3.
         100.0 * pi - 50.0 * (2.0 * pi / 3.0 - std::sin(2.0 * pi / 3.0)),
         [](double a, double b) {
             const double y = -5.0 + 15.0 * a;
             const double half = std::sqrt(std::fmax(0.0, 100.0 - y * y));
             return std::optional<Vec3>(Vec3{(2.0 * b - 1.0) * half, y, 0.0});
         }},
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
            // And the other way: every point of the true face lies within
            // the tolerance of the mesh, so no part of the face is missing.
            size_t sampled = 0;
            const double uncovered = worst_uncovered(out, c, tolerance, sampled);
            EXPECT_LE(uncovered, tolerance);
            EXPECT_GT(sampled, 2000u);
            // The figure itself, for the XML report (--gtest_output=xml).
            RecordProperty(std::string(c.file) + "@" + std::to_string(tolerance),
                           std::to_string(worst) + " mm over " + std::to_string(out.size()) +
                               " triangles, the face " + std::to_string(uncovered) +
                               " mm from them");
            // The area tells the face's own region from its complement or
            // an untrimmed patch: within what the chords cut off.
            if (c.area > 0.0) {
                // (The chords across the lead's 0.35 mm section at 0.05 mm
                // cut off about 1 %.)
                EXPECT_NEAR(area_of(out), c.area, c.area * std::fmax(0.01, tolerance / 2.0));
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

// Whether a point of the plane z = 0 lies on one of the triangles.
bool covers(const std::vector<Triangle>& triangles, double x, double y) {
    for (const Triangle& t : triangles) {
        const auto side = [&](Vec3 a, Vec3 b) {
            return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        };
        const double s0 = side(t[0], t[1]);
        const double s1 = side(t[1], t[2]);
        const double s2 = side(t[2], t[0]);
        if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) {
            return true;
        }
    }
    return false;
}

TEST(FaceMesh, AnEdgeFlaggedAgainstItsLoopIsTakenTheWayTheLoopRuns) {
    // A square plate notched 4 × 4 from its left side, with a tongue of
    // radius 2 into the notch whose oriented edge is flagged the wrong
    // way (as a public power module's outline has it).
    const StepModel model = read_model("plate_flagged_arc.step");
    const auto faces = faces_of(model);
    ASSERT_EQ(faces.size(), 1u);
    const double pi = 3.141592653589793;
    for (const double tolerance : {0.05, 0.01}) {
        SCOPED_TRACE(tolerance);
        std::vector<Triangle> out;
        auto meshed = mesh_face(model, *faces.front(), {tolerance, 1'000'000, 1.0}, out);
        ASSERT_TRUE(meshed.has_value()) << meshed.error().to_string();
        // The chords of the tongue's arc cut off less than its length
        // times the tolerance.
        EXPECT_NEAR(area_of(out), 100.0 - 16.0 + 2.0 * pi, 2.0 * pi * tolerance);
        EXPECT_TRUE(covers(out, 2.5, 5.0));   // the tongue
        EXPECT_FALSE(covers(out, 1.0, 6.5));  // the notch beside it
        EXPECT_TRUE(covers(out, 5.0, 5.0));   // the plate
    }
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
