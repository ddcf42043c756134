#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib_base/number_text.hpp"
#include "lib_mesh/bspline.hpp"
#include "lib_mesh/vec3.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"

namespace rid_uri::operation::surface_source_test {
namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;

std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A binary STL of the triangles under the given 80-byte header text.
std::vector<uint8_t> binary_stl(const std::vector<Triangle>& triangles,
                                std::string_view header = "solid binary") {
    std::vector<uint8_t> out(80, ' ');
    std::memcpy(out.data(), header.data(), std::min<size_t>(header.size(), 80));
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    put32(static_cast<uint32_t>(triangles.size()));
    for (const Triangle& t : triangles) {
        for (int i = 0; i < 3; ++i) {
            put32(0);  // normal
        }
        for (const Vec3& v : t) {
            put32(std::bit_cast<uint32_t>(static_cast<float>(v.x)));
            put32(std::bit_cast<uint32_t>(static_cast<float>(v.y)));
            put32(std::bit_cast<uint32_t>(static_cast<float>(v.z)));
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

const std::vector<Triangle> kTwo = {{Vec3{0, 0, 1}, Vec3{4, 0, 1}, Vec3{0, 4, 2}},
                                    {Vec3{4, 0, 1}, Vec3{4, 4, 3}, Vec3{0, 4, 2}}};

TEST(SurfaceSource, RefusesEmptyDataAndAStepChordNotAboveZero) {
    struct Row {
        SurfaceFormat format;
        std::vector<uint8_t> data;
        double chord;
        std::optional<std::string> error;
    };
    const std::vector<Row> rows = {
        {SurfaceFormat::Stl, {}, 1.0, "surface source data must not be empty"},
        {SurfaceFormat::Step, {}, 1.0, "surface source data must not be empty"},
        {SurfaceFormat::Stl, {1}, 0.0, std::nullopt},
        {SurfaceFormat::Stl, {1}, -1.0, std::nullopt},
        {SurfaceFormat::Step, {1}, 0.0, "chord must be positive for STEP, got 0.0"},
        {SurfaceFormat::Step, {1}, -1.5, "chord must be positive for STEP, got -1.5"},
        {SurfaceFormat::Step, {1}, std::nan(""), std::nullopt},
    };
    for (const Row& row : rows) {
        const auto source = SurfaceSource::create(row.format, row.data, row.chord);
        if (row.error) {
            ASSERT_FALSE(source.has_value());
            EXPECT_EQ(source.error(), CamError::invalid_argument(*row.error));
        } else {
            ASSERT_TRUE(source.has_value());
            EXPECT_EQ(source->data, row.data);
        }
    }
    const auto nan = tessellate_step(bytes_of("x"), std::nan(""));
    ASSERT_FALSE(nan.has_value());
    EXPECT_EQ(nan.error(), CamError::invalid_argument("chord must be positive, got NaN"));
    EXPECT_EQ(parse_surface_format("stl"), SurfaceFormat::Stl);
    EXPECT_EQ(parse_surface_format("step"), SurfaceFormat::Step);
    EXPECT_EQ(parse_surface_format("STL"), std::nullopt);
}

TEST(ReadStl, BinaryIsChosenBySizeAlone) {
    const auto binary = read_stl_surface(binary_stl(kTwo));
    ASSERT_TRUE(binary.has_value());
    EXPECT_EQ(binary->name, "stl");
    EXPECT_EQ(binary->triangles, kTwo);

    // One byte more: ASCII, whose lines hold no vertex. A file without a
    // triangle is refused, never read as an empty mesh.
    auto longer = binary_stl(kTwo);
    longer.push_back('\n');
    const struct {
        std::vector<uint8_t> bytes;
        std::string message;
    } empties[] = {
        {longer, "Failed to read STL data: the file holds no triangle: no vertex line"},
        {binary_stl({}),
         "Failed to read STL data: the file holds no triangle: a binary header of 0 facets"},
        {{}, "Failed to read STL data: the file is empty"},
        {bytes_of("solid a\nvertex 0 0 0\nvertex 1 0 0\nendsolid a\n"),
         "Failed to read STL data: the file holds no triangle: 2 vertex lines, fewer than a "
         "facet's 3"},
    };
    for (const auto& e : empties) {
        const auto mesh = read_stl_surface(e.bytes);
        ASSERT_FALSE(mesh.has_value()) << e.message;
        EXPECT_EQ(mesh.error(), CamError::load(e.message));
    }

    const auto nan = read_stl_surface(binary_stl(
        {kTwo[0], {Vec3{0, 0, 0}, Vec3{1, 0, std::numeric_limits<double>::infinity()}, Vec3{}}}));
    ASSERT_FALSE(nan.has_value());
    EXPECT_EQ(nan.error(), CamError::load("Failed to read STL data: triangle 2 has a coordinate "
                                          "that is not a finite number"));
}

TEST(ReadStl, AsciiReadsVertexLinesThreeAtATime) {
    const std::string text =
        "solid  part one\n"
        "facet normal 0 0 1\n outer loop\n"
        "   vertex 0 0 0\r\n"
        "\tvertex 1 0 0 99\n"
        "vertex 0 1 0\n"
        "VERTEX 5 5 5\n"
        " endloop\nendfacet\n"
        "vertex 1 1 1\vvertex 2 2 2\fvertex 3 3 3\rvertex 4 4 4\n"
        "endsolid\n";
    const auto mesh = read_stl_surface(bytes_of(text));
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
    EXPECT_EQ(mesh->name, "part");
    ASSERT_EQ(mesh->triangles.size(), 2U);
    EXPECT_EQ(mesh->triangles[0], (Triangle{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}));
    EXPECT_EQ(mesh->triangles[1], (Triangle{Vec3{1, 1, 1}, Vec3{2, 2, 2}, Vec3{3, 3, 3}}));

    const auto unnamed =
        read_stl_surface(bytes_of("solid\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"));
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->name, "stl");
}

TEST(ReadStl, AsciiErrorsNameTheTrimmedLine) {
    struct Row {
        std::string text;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"solid a\n  vertex 1 2  \n", "Failed to read STL data: bad vertex line: vertex 1 2"},
        {"vertex 1 x 2\n", "Failed to read STL data: bad vertex line: vertex 1 x 2"},
        {"vertex 1 \xff 2\n", "Failed to read STL data: bad vertex line: vertex 1 \uFFFD 2"},
        {"vertex 1 NaN 2\n",
         "Failed to read STL data: a coordinate is not a finite number: vertex 1 NaN 2"},
        // Every spelling of a value that is not finite gets that message.
        {"vertex 1 nan 2\n",
         "Failed to read STL data: a coordinate is not a finite number: vertex 1 nan 2"},
        {"vertex -inf 0 2\n",
         "Failed to read STL data: a coordinate is not a finite number: vertex -inf 0 2"},
        {"vertex 1 0 INFINITY\n",
         "Failed to read STL data: a coordinate is not a finite number: vertex 1 0 INFINITY"},
        {"vertex 1 0 1e999\n",
         "Failed to read STL data: a coordinate is not a finite number: vertex 1 0 1e999"},
    };
    for (const Row& row : rows) {
        const auto mesh = read_stl_surface(bytes_of(row.text));
        ASSERT_FALSE(mesh.has_value()) << row.text;
        EXPECT_EQ(mesh.error(), CamError::load(row.message));
    }
}

// STEP text built entity by entity.
class StepText {
  public:
    int add(const std::string& record) {
        const int id = next_++;
        body_ += fmt::format("#{}={};\n", id, record);
        return id;
    }
    static std::string real(double v) { return fmt::format("{:.6f}", v); }
    int point(Vec3 p) {
        return add(fmt::format("CARTESIAN_POINT('',({},{},{}))", real(p.x), real(p.y), real(p.z)));
    }
    int direction(Vec3 d) {
        return add(fmt::format("DIRECTION('',({},{},{}))", real(d.x), real(d.y), real(d.z)));
    }
    int placement(Vec3 origin, Vec3 axis, Vec3 x_dir) {
        return add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", point(origin), direction(axis),
                               direction(x_dir)));
    }
    int plane(Vec3 origin, Vec3 normal, Vec3 x_dir) {
        return add(fmt::format("PLANE('',#{})", placement(origin, normal, x_dir)));
    }
    // A loop of straight edges through the corners.
    int loop(const std::vector<Vec3>& corners) {
        std::vector<int> vertices;
        for (const Vec3& c : corners) {
            vertices.push_back(add(fmt::format("VERTEX_POINT('',#{})", point(c))));
        }
        std::string edges;
        for (size_t i = 0; i < corners.size(); ++i) {
            const Vec3 d = corners[(i + 1) % corners.size()] - corners[i];
            const int line = add(fmt::format("LINE('',#{},#{})", point(corners[i]),
                                             direction(d * (1.0 / d.length()))));
            const int edge = add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", vertices[i],
                                             vertices[(i + 1) % corners.size()], line));
            edges += fmt::format("{}#{}", i ? "," : "",
                                 add(fmt::format("ORIENTED_EDGE('',*,*,#{},.T.)", edge)));
        }
        return add(fmt::format("EDGE_LOOP('',({}))", edges));
    }
    // A loop of one full circle about `centre` in the plane of `normal`.
    int circle(Vec3 centre, Vec3 normal, Vec3 x_dir, double radius) {
        const int start = add(fmt::format("VERTEX_POINT('',#{})", point(centre + radius * x_dir)));
        const int curve =
            add(fmt::format("CIRCLE('',#{},{})", placement(centre, normal, x_dir), real(radius)));
        const int edge = add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", start, start, curve));
        return add(fmt::format("EDGE_LOOP('',(#{}))",
                               add(fmt::format("ORIENTED_EDGE('',*,*,#{},.T.)", edge))));
    }
    // A face on `surface` bounded by the loops (the first the outer one).
    int face(int surface, const std::vector<int>& loops, bool sense = true) {
        std::string bounds;
        for (size_t i = 0; i < loops.size(); ++i) {
            bounds +=
                fmt::format("{}#{}", i ? "," : "",
                            add(fmt::format("{}('',#{},.T.)",
                                            i == 0 ? "FACE_OUTER_BOUND" : "FACE_BOUND", loops[i])));
        }
        return add(
            fmt::format("ADVANCED_FACE('',({}),#{},{})", bounds, surface, sense ? ".T." : ".F."));
    }
    int planar(Vec3 origin, Vec3 normal, Vec3 x_dir, const std::vector<Vec3>& corners) {
        return face(plane(origin, normal, x_dir), {loop(corners)});
    }
    // A bilinear patch through four corners.
    int bspline(Vec3 p00, Vec3 p01, Vec3 p10, Vec3 p11) {
        return add(fmt::format(
            "B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#{},#{}),(#{},#{})),.UNSPECIFIED.,.F.,.F.,.F.,"
            "(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)",
            point(p00), point(p01), point(p10), point(p11)));
    }
    int solid(const std::vector<int>& faces) {
        std::string list;
        for (size_t i = 0; i < faces.size(); ++i) {
            list += fmt::format("{}#{}", i ? "," : "", faces[i]);
        }
        return add(fmt::format("MANIFOLD_SOLID_BREP('',#{})",
                               add(fmt::format("CLOSED_SHELL('',({}))", list))));
    }
    std::vector<uint8_t> bytes() const {
        return bytes_of("ISO-10303-21;\nHEADER;\nFILE_NAME('t');\nENDSEC;\nDATA;\n" + body_ +
                        "ENDSEC;\nEND-ISO-10303-21;\n");
    }

  private:
    int next_ = 1;
    std::string body_;
};

constexpr Vec3 kX{1, 0, 0};
constexpr Vec3 kY{0, 1, 0};
constexpr Vec3 kZ{0, 0, 1};

// The six faces of the box [0, a] x [0, b] x [0, c], normals outward.
std::vector<int> box_faces(StepText& s, double a, double b, double c) {
    return {
        s.planar({0, 0, 0}, -1.0 * kZ, kX, {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0}}),
        s.planar({0, 0, c}, kZ, kX, {{0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}}),
        s.planar({0, 0, 0}, -1.0 * kY, kX, {{0, 0, 0}, {a, 0, 0}, {a, 0, c}, {0, 0, c}}),
        s.planar({0, b, 0}, kY, kX, {{0, b, 0}, {a, b, 0}, {a, b, c}, {0, b, c}}),
        s.planar({0, 0, 0}, -1.0 * kX, kY, {{0, 0, 0}, {0, b, 0}, {0, b, c}, {0, 0, c}}),
        s.planar({a, 0, 0}, kX, kY, {{a, 0, 0}, {a, b, 0}, {a, b, c}, {a, 0, c}}),
    };
}

lib_mesh::Bounds3 bounds_of(const std::vector<Triangle>& triangles) {
    return lib_mesh::triangle_bounds(triangles).value();
}

TEST(TessellateStep, ABoxIsSweptBetweenItsLargestPair) {
    StepText s;
    s.solid(box_faces(s, 10, 20, 30));
    const auto mesh = tessellate_step(s.bytes(), 1.0);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
    EXPECT_EQ(mesh->name, "step");
    // The X faces (20 x 30) win: two caps of two triangles, four walls of two.
    ASSERT_EQ(mesh->triangles.size(), 12U);
    for (const Vec3& v : mesh->triangles[0]) {
        EXPECT_NEAR(v.x, 0.0, 1e-9);
    }
    for (const Vec3& v : mesh->triangles[1]) {
        EXPECT_NEAR(v.x, 10.0, 1e-9);
    }
    const auto b = bounds_of(mesh->triangles);
    EXPECT_NEAR(b.max.y, 20.0, 1e-9);
    EXPECT_NEAR(b.max.z, 30.0, 1e-9);
}

TEST(TessellateStep, APlateWithRoundHolesGetsCapsAndHoleWalls) {
    StepText s;
    const double t = 5;
    std::vector<int> faces = box_faces(s, 40, 20, t);
    // Replace the caps by ones with two holes of radius 3.
    auto cap = [&](double z, Vec3 normal) {
        std::vector<int> loops{s.loop({{0, 0, z}, {40, 0, z}, {40, 20, z}, {0, 20, z}})};
        loops.push_back(s.circle({10, 10, z}, normal, kX, 3));
        loops.push_back(s.circle({30, 10, z}, normal, kX, 3));
        return s.face(s.plane({0, 0, z}, normal, kX), loops);
    };
    faces[0] = cap(0, -1.0 * kZ);
    faces[1] = cap(t, kZ);
    // The hole walls are cylinders between the two caps' circles.
    for (const double x : {10.0, 30.0}) {
        const int cylinder =
            s.add(fmt::format("CYLINDRICAL_SURFACE('',#{},3.)", s.placement({x, 10, 0}, kZ, kX)));
        faces.push_back(s.face(
            cylinder, {s.circle({x, 10, 0}, kZ, kX, 3), s.circle({x, 10, t}, -1.0 * kZ, kX, 3)}));
    }
    s.solid(faces);
    const double chord = 0.05;
    const auto mesh = tessellate_step(s.bytes(), chord);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
    // Wall triangles stand on the cylinders round the centres, within the
    // chord of them; the caps keep out of the holes.
    int hole_walls = 0;
    for (const Triangle& tri : mesh->triangles) {
        const Vec3 c = (tri[0] + tri[1] + tri[2]) * (1.0 / 3.0);
        const double r = std::min(std::hypot(c.x - 10, c.y - 10), std::hypot(c.x - 30, c.y - 10));
        const bool vertical =
            std::abs(tri[0].z - tri[1].z) > 1e-9 || std::abs(tri[0].z - tri[2].z) > 1e-9;
        if (!vertical) {
            EXPECT_GT(r, 3.0 - chord) << c.x << ", " << c.y << ", " << c.z;
            continue;
        }
        if (r < 3.0 + 1e-9 && r > 3.0 - chord) {
            ++hole_walls;
        }
    }
    EXPECT_GE(hole_walls, 2 * 2 * 10);
    const auto b = bounds_of(mesh->triangles);
    EXPECT_NEAR(b.min.z, 0.0, 1e-9);
    EXPECT_NEAR(b.max.z, t, 1e-9);
}

// A plate 40 x 20 x 10 with a blind pocket 20 x 10 x 4: the pocket floor is
// parallel to the caps, and two pocket walls to each pair of opposite sides.
std::vector<int> pocketed_plate(StepText& s) {
    std::vector<int> faces = box_faces(s, 40, 20, 10);
    faces.push_back(
        s.planar({10, 5, 6}, kZ, kX, {{10, 5, 6}, {30, 5, 6}, {30, 15, 6}, {10, 15, 6}}));
    faces.push_back(
        s.planar({10, 5, 6}, kX, kY, {{10, 5, 6}, {10, 15, 6}, {10, 15, 10}, {10, 5, 10}}));
    faces.push_back(
        s.planar({30, 5, 6}, -1.0 * kX, kY, {{30, 5, 6}, {30, 15, 6}, {30, 15, 10}, {30, 5, 10}}));
    faces.push_back(
        s.planar({10, 5, 6}, kY, kX, {{10, 5, 6}, {30, 5, 6}, {30, 5, 10}, {10, 5, 10}}));
    faces.push_back(s.planar({10, 15, 6}, -1.0 * kY, kX,
                             {{10, 15, 6}, {30, 15, 6}, {30, 15, 10}, {10, 15, 10}}));
    return faces;
}

// A solid of planar faces that no pair makes a prism is meshed face by face:
// a plate with a blind pocket, and a block stepped both ways.
TEST(TessellateStep, PlanarSolidsThatAreNoPrismAreMeshedFaceByFace) {
    StepText s;
    const std::vector<int> faces = pocketed_plate(s);
    s.solid(faces);
    const auto mesh = tessellate_step(s.bytes(), 1.0);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
    // Eleven rectangles of two triangles each.
    EXPECT_EQ(mesh->triangles.size(), 22U);
    double area = 0;
    for (const Triangle& t : mesh->triangles) {
        area += 0.5 * (t[1] - t[0]).cross(t[2] - t[0]).length();
    }
    // The box's faces and the pocket's floor and walls.
    EXPECT_NEAR(area, 2 * (40 * 20 + 40 * 10 + 20 * 10) + 20 * 10 + 2 * (10 * 4 + 20 * 4), 1e-9);

    // A block stepped in x and in y: a 20 x 20 x 5 base with a 10 x 10 x 5
    // block on one corner. Two faces face up, two more each way in x and y:
    // no pair of opposite faces has every other face square to it.
    StepText b;
    std::vector<int> stepped{
        b.planar({0, 0, 0}, -1.0 * kZ, kX, {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}}),
        b.planar({0, 0, 0}, -1.0 * kY, kX, {{0, 0, 0}, {20, 0, 0}, {20, 0, 5}, {0, 0, 5}}),
        b.planar({0, 0, 0}, -1.0 * kX, kY, {{0, 0, 0}, {0, 20, 0}, {0, 20, 5}, {0, 0, 5}}),
        b.planar({20, 0, 0}, kX, kY, {{20, 0, 0}, {20, 20, 0}, {20, 20, 5}, {20, 0, 5}}),
        b.planar({0, 20, 0}, kY, kX, {{0, 20, 0}, {20, 20, 0}, {20, 20, 5}, {0, 20, 5}}),
        b.planar({0, 0, 5}, kZ, kX,
                 {{0, 0, 5}, {20, 0, 5}, {20, 20, 5}, {10, 20, 5}, {10, 10, 5}, {0, 10, 5}}),
        b.planar({0, 0, 10}, kZ, kX, {{0, 10, 10}, {10, 10, 10}, {10, 20, 10}, {0, 20, 10}}),
        b.planar({0, 10, 5}, -1.0 * kY, kX, {{0, 10, 5}, {10, 10, 5}, {10, 10, 10}, {0, 10, 10}}),
        b.planar({10, 10, 5}, kX, kY, {{10, 10, 5}, {10, 20, 5}, {10, 20, 10}, {10, 10, 10}}),
        b.planar({0, 20, 5}, kY, kX, {{0, 20, 5}, {10, 20, 5}, {10, 20, 10}, {0, 20, 10}}),
        b.planar({0, 10, 5}, -1.0 * kX, kY, {{0, 10, 5}, {0, 20, 5}, {0, 20, 10}, {0, 10, 10}}),
    };
    b.solid(stepped);
    const auto block = tessellate_step(b.bytes(), 1.0);
    ASSERT_TRUE(block.has_value()) << block.error().message();
    // Ten rectangles of two triangles and the L-shaped top of the base, a
    // hexagon of four.
    EXPECT_EQ(block->triangles.size(), 24U);
    double block_area = 0;
    for (const Triangle& t : block->triangles) {
        block_area += 0.5 * (t[1] - t[0]).cross(t[2] - t[0]).length();
    }
    // Bottom 20 x 20, four base sides 20 x 5, the base's top less the block
    // 20 x 20 - 10 x 10, the block's top 10 x 10 and four sides 10 x 5.
    EXPECT_NEAR(block_area, 20 * 20 + 4 * 20 * 5 + (20 * 20 - 10 * 10) + 10 * 10 + 4 * 10 * 5,
                1e-9);
    const auto bounds = bounds_of(block->triangles);
    EXPECT_NEAR(bounds.min.x, 0.0, 1e-9);
    EXPECT_NEAR(bounds.min.z, 0.0, 1e-9);
    EXPECT_NEAR(bounds.max.x, 20.0, 1e-9);
    EXPECT_NEAR(bounds.max.y, 20.0, 1e-9);
    EXPECT_NEAR(bounds.max.z, 10.0, 1e-9);
}

// A solid that gives no triangle is refused, naming what it holds; a face
// the reader does not mesh keeps its own refusal.
TEST(TessellateStep, ASolidWithoutTrianglesIsRefusedNamingItsFaces) {
    StepText s;
    // Two faces of no area (slivers along a line) facing the same way, so
    // that no pair makes a prism.
    const int a = s.planar({0, 0, 0}, kZ, kX, {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}});
    const int b = s.planar({0, 0, 1}, kZ, kX, {{0, 0, 1}, {5, 0, 1}, {10, 0, 1}});
    const int solid = s.solid({a, b});
    const auto mesh = tessellate_step(s.bytes(), 1.0);
    ASSERT_FALSE(mesh.has_value());
    EXPECT_EQ(mesh.error(), CamError::load(fmt::format(
                                "Failed to tessellate STEP file 'STEP data': line {}: solid #{} "
                                "gives no triangles; it has 2 faces: 2 PLANE",
                                5 + solid, solid)))
        << mesh.error().message();

    StepText c;
    std::vector<int> faces = pocketed_plate(c);
    faces.push_back(c.face(
        c.add(fmt::format("CYLINDRICAL_SURFACE('',#{},3.)", c.placement({35, 10, 0}, kZ, kX))),
        {c.circle({35, 10, 0}, kZ, kX, 3)}));
    c.solid(faces);
    const auto cylinder = tessellate_step(c.bytes(), 1.0);
    ASSERT_FALSE(cylinder.has_value());
    // A cylinder bounded by one circle has no other end.
    EXPECT_NE(cylinder.error().message().find(
                  "a single bound round the surface leaves the face unbounded"),
              std::string::npos)
        << cylinder.error().message();
}

TEST(TessellateStep, AChamferedBlockIsSweptAlongTheChamfer) {
    // A 30 x 10 x 10 block along X with its top back edge cut off at 45
    // degrees: the end faces are pentagons and the only qualifying pair.
    StepText s;
    const std::vector<Vec3> end{{0, 0, 0}, {0, 10, 0}, {0, 10, 8}, {0, 8, 10}, {0, 0, 10}};
    std::vector<Vec3> far = end;
    for (Vec3& v : far) {
        v.x = 30;
    }
    const double h = std::sqrt(0.5);
    std::vector<int> faces{
        s.planar({0, 0, 0}, -1.0 * kX, kY, end),
        s.planar({30, 0, 0}, kX, kY, far),
        s.planar({0, 0, 0}, -1.0 * kZ, kX, {{0, 0, 0}, {30, 0, 0}, {30, 10, 0}, {0, 10, 0}}),
        s.planar({0, 0, 10}, kZ, kX, {{0, 0, 10}, {30, 0, 10}, {30, 8, 10}, {0, 8, 10}}),
        s.planar({0, 0, 0}, -1.0 * kY, kX, {{0, 0, 0}, {30, 0, 0}, {30, 0, 10}, {0, 0, 10}}),
        s.planar({0, 10, 0}, kY, kX, {{0, 10, 0}, {30, 10, 0}, {30, 10, 8}, {0, 10, 8}}),
        s.planar({0, 10, 8}, {0, h, h}, kX, {{0, 10, 8}, {30, 10, 8}, {30, 8, 10}, {0, 8, 10}}),
    };
    s.solid(faces);
    const auto mesh = tessellate_step(s.bytes(), 1.0);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
    // Two pentagon caps of three triangles, five walls of two.
    EXPECT_EQ(mesh->triangles.size(), 16U);
    const auto b = bounds_of(mesh->triangles);
    EXPECT_NEAR(b.max.x, 30.0, 1e-9);
    EXPECT_NEAR(b.max.y, 10.0, 1e-9);
}

// What a model holds decides what is meshed: a surface model its faces, a
// solid with voids the faces of its outer shell and of its voids; only a
// file with nothing to mesh is refused, saying so.
TEST(TessellateStep, SurfaceModelsAndSolidsWithVoidsMeshTheirFaces) {
    const auto faces_list = [](const std::vector<int>& faces) {
        std::string list;
        for (size_t i = 0; i < faces.size(); ++i) {
            list += fmt::format("{}#{}", i ? "," : "", faces[i]);
        }
        return list;
    };
    const struct {
        const char* what;
        std::function<void(StepText&)> build;
        size_t triangles;  // 0: refused
        double max_z;
    } cases[] = {
        {"a surface model of one open shell of two faces",
         [&](StepText& s) {
             const std::vector<int> faces = box_faces(s, 10, 20, 30);
             const int shell =
                 s.add(fmt::format("OPEN_SHELL('',({}))", faces_list({faces[0], faces[1]})));
             s.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
         },
         4, 30.0},
        {"an open shell that no model holds",
         [&](StepText& s) {
             const std::vector<int> faces = box_faces(s, 1, 1, 1);
             s.add(fmt::format("OPEN_SHELL('',(#{}))", faces[0]));
         },
         2, 0.0},
        // A 10 x 20 x 30 box with a 2 x 2 x 2 void inside: both boxes'
        // faces, two triangles each.
        {"a solid with a void",
         [&](StepText& s) {
             const int outer =
                 s.add(fmt::format("CLOSED_SHELL('',({}))", faces_list(box_faces(s, 10, 20, 30))));
             const int inner =
                 s.add(fmt::format("CLOSED_SHELL('',({}))", faces_list(box_faces(s, 2, 2, 2))));
             const int void_shell =
                 s.add(fmt::format("ORIENTED_CLOSED_SHELL('',*,#{},.F.)", inner));
             s.add(fmt::format("BREP_WITH_VOIDS('',#{},(#{}))", outer, void_shell));
         },
         24, 30.0},
        {"nothing to mesh",
         [](StepText& s) {
             s.point({1, 2, 3});
         },
         0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepText s;
        c.build(s);
        const auto mesh = tessellate_step(s.bytes(), 1.0);
        if (c.triangles == 0) {
            ASSERT_FALSE(mesh.has_value());
            EXPECT_EQ(mesh.error(),
                      CamError::load("Failed to tessellate STEP file 'STEP data': nothing to "
                                     "mesh: the file holds no solid (MANIFOLD_SOLID_BREP, "
                                     "BREP_WITH_VOIDS) and no surface (SHELL_BASED_SURFACE_MODEL, "
                                     "OPEN_SHELL) with faces"));
            continue;
        }
        ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
        EXPECT_EQ(mesh->triangles.size(), c.triangles);
        EXPECT_NEAR(bounds_of(mesh->triangles).max.z, c.max_z, 1e-9);
    }
}

// B-spline faces are sampled by the chord error they have: a planar patch
// takes two triangles however large, and a face whose sampling would pass
// the budget is refused before it is made, naming the face.
TEST(TessellateStep, BSplineFacesAreSampledByTheirChordError) {
    auto patch = [](bool sense, double chord, Vec3 twist = {}) {
        StepText s;
        const int surface = s.bspline({0, 0, 0}, {0, 10, 0}, {4, 0, 1}, Vec3{4, 10, 1} + twist);
        s.solid({s.face(surface, {}, sense)});
        return tessellate_step(s.bytes(), chord);
    };
    const auto forward = patch(true, 1.0);
    ASSERT_TRUE(forward.has_value()) << forward.error().message();
    EXPECT_EQ(forward->triangles.size(), 2U);
    const auto twisted = patch(true, 0.05, {0, 0, 3});
    ASSERT_TRUE(twisted.has_value()) << twisted.error().message();
    EXPECT_GT(twisted->triangles.size(), 2U);
    const auto backward = patch(false, 0.05, {0, 0, 3});
    ASSERT_TRUE(backward.has_value());
    ASSERT_EQ(backward->triangles.size(), twisted->triangles.size());
    for (size_t i = 0; i < twisted->triangles.size(); ++i) {
        const Triangle& f = twisted->triangles[i];
        EXPECT_EQ(backward->triangles[i], (Triangle{f[0], f[2], f[1]}));
    }
}

// A face that would need more triangles than the memory of the budget holds
// is meshed within a coarser chord, doubled until it fits, and says so.
TEST(TessellateStep, AFaceOverTheBudgetIsMeshedCoarserSayingWithinWhat) {
    StepText s;
    const int face =
        s.face(s.bspline({0, 0, 0}, {0, 10, 0}, {4, 0, 1}, Vec3{4, 10, 1} + Vec3{0, 0, 3}), {});
    s.solid({face});
    const struct {
        double chord;
        uint64_t budget;
    } cases[] = {{1e-9, lib_mesh::kMaxMeshTrianglesInMemory}, {1e-3, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        const auto mesh = tessellate_step(s.bytes(), c.chord, c.budget);
        ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
        EXPECT_LE(mesh->triangles.size(), c.budget);
        EXPECT_GT(mesh->triangles.size(), 2U);
        ASSERT_EQ(mesh->warnings.size(), 1U);
        const std::string& warning = mesh->warnings.front();
        EXPECT_TRUE(
            warning.starts_with(fmt::format("line {}: face #{} is meshed within ", 5 + face, face)))
            << warning;
        EXPECT_NE(warning.find(" mm instead of " + lib_base::format_short(c.chord) +
                               " mm: that would need "),
                  std::string::npos)
            << warning;
        EXPECT_TRUE(warning.ends_with(fmt::format(" the mesh has room for"))) << warning;
    }
}

// The 446-byte file of one flat cubic face 2.5 m square: at a 1 mm chord it
// once became 12.5 million triangles and 2 GB; now two triangles, at once.
TEST(TessellateStep, AFlatCubicFaceTwoAndAHalfMetresSquareIsTwoTriangles) {
    StepText s;
    std::string rows;
    for (int i = 0; i < 4; ++i) {
        std::string row;
        for (int j = 0; j < 4; ++j) {
            row += fmt::format("{}#{}", j ? "," : "", s.point({2500.0 * i / 3, 2500.0 * j / 3, 0}));
        }
        rows += fmt::format("{}({})", i ? "," : "", row);
    }
    const int surface = s.add(fmt::format(
        "B_SPLINE_SURFACE_WITH_KNOTS('',3,3,({}),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),"
        "(0.,1.),.UNSPECIFIED.)",
        rows));
    s.solid({s.face(surface, {})});
    for (double chord : {1.0, 0.05}) {
        const auto mesh = tessellate_step(s.bytes(), chord);
        ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
        EXPECT_EQ(mesh->triangles.size(), 2U);
        const auto b = bounds_of(mesh->triangles);
        EXPECT_NEAR(b.max.x, 2500.0, 1e-9);
        EXPECT_NEAR(b.max.y, 2500.0, 1e-9);
    }
}

// The fuzzer's file: a cubic face 100 mm square with one control point
// 6.7 m out. At a 0.05 mm chord its spike asks for 1.8 million triangles;
// under a budget of a million it is meshed within a coarser chord and
// within the budget.
TEST(TessellateStep, ASpikedFaceOverTheBudgetIsMeshedWithinIt) {
    StepText s;
    std::string rows;
    for (int i = 0; i < 4; ++i) {
        std::string row;
        for (int j = 0; j < 4; ++j) {
            const Vec3 p =
                i == 2 && j == 0 ? Vec3{6666.6667, 0, 0} : Vec3{100.0 * i / 3, 100.0 * j / 3, 0};
            row += fmt::format("{}#{}", j ? "," : "", s.point(p));
        }
        rows += fmt::format("{}({})", i ? "," : "", row);
    }
    const int surface = s.add(fmt::format(
        "B_SPLINE_SURFACE_WITH_KNOTS('',3,3,({}),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),"
        "(0.,1.),.UNSPECIFIED.)",
        rows));
    const int face = s.face(surface, {});
    s.solid({face});
    const auto coarser = tessellate_step(s.bytes(), 0.05, 1'000'000);
    ASSERT_TRUE(coarser.has_value()) << coarser.error().message();
    EXPECT_LE(coarser->triangles.size(), 1'000'000U);
    ASSERT_EQ(coarser->warnings.size(), 1U);
    EXPECT_TRUE(coarser->warnings.front().starts_with(
        fmt::format("line {}: face #{} is meshed within ", 5 + face, face)))
        << coarser->warnings.front();
    const auto meshed = tessellate_step(s.bytes(), 1.0, 1'000'000);
    ASSERT_TRUE(meshed.has_value()) << meshed.error().message();
    EXPECT_TRUE(meshed->warnings.empty());
    EXPECT_GT(meshed->triangles.size(), 2U);
    EXPECT_LE(meshed->triangles.size(), 1'000'000U);
    const auto b = bounds_of(meshed->triangles);
    EXPECT_GT(b.max.x, 2000.0);
    EXPECT_LT(b.max.x, 6666.6667);
}

// A closed face (its first and last rows alike) is sampled across its
// corner, not once as its coinciding corner points would suggest.
TEST(TessellateStep, AClosedBSplineIsSampledAcrossItsCorner) {
    StepText s;
    // Rows 0 and 2 coincide: S(0, v) = S(1, v).
    const int a = s.point({0, 0, 0});
    const int b = s.point({0, 10, 0});
    const int c = s.point({5, 0, 5});
    const int d = s.point({5, 10, 5});
    const int surface = s.add(fmt::format(
        "B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#{},#{}),(#{},#{}),(#{},#{})),.UNSPECIFIED.,.T.,.F.,"
        ".F.,(2,1,2),(2,2),(0.,0.5,1.),(0.,1.),.UNSPECIFIED.)",
        a, b, c, d, a, b));
    s.solid({s.face(surface, {})});
    const auto mesh = tessellate_step(s.bytes(), 2.0);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
    // Straight along v: one step; across the ridge at x = 5 several, so
    // that the mesh comes within the chord of the ridge's height.
    ASSERT_GT(mesh->triangles.size(), 2U);
    EXPECT_EQ(mesh->triangles.size() % 2, 0U);
    EXPECT_GE(bounds_of(mesh->triangles).max.z, 5.0 - 2.0);
}

TEST(TessellateStep, PerFaceMeshingRefusesOtherSurfaces) {
    StepText s;
    const int surface = s.bspline({0, 0, 0}, {0, 10, 0}, {4, 0, 1}, {4, 10, 1});
    const int offset = s.add(fmt::format("OFFSET_SURFACE('',#{},2.,.F.)", surface));
    const int face = s.face(offset, {});
    s.solid({s.face(surface, {}), face});
    const auto mesh =
        tessellate_step(s.bytes(), 1.0, lib_mesh::kMaxMeshTrianglesInMemory, "bump.step");
    ASSERT_FALSE(mesh.has_value());
    // The refusal names the file, the face and its line (the text's entity
    // k is on line 5 + k), the surface, its kind and what is read instead.
    EXPECT_EQ(mesh.error(),
              CamError::load(fmt::format(
                  "Failed to tessellate STEP file 'bump.step': invalid argument: line {}: face "
                  "#{}: surface #{} (OFFSET_SURFACE) is not supported; faces are meshed on PLANE, "
                  "CYLINDRICAL_SURFACE, CONICAL_SURFACE, SPHERICAL_SURFACE, TOROIDAL_SURFACE, "
                  "DEGENERATE_TOROIDAL_SURFACE, SURFACE_OF_REVOLUTION, "
                  "SURFACE_OF_LINEAR_EXTRUSION, B_SPLINE_SURFACE_WITH_KNOTS",
                  5 + face, face, offset)));
    const auto broken = tessellate_step(bytes_of("ISO-10303-21;\nDATA;\n#1=;\n"), 1.0);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), CamError::load("Failed to parse STEP file 'STEP data': STEP parse "
                                             "error: line 3: #1: expected a keyword at 23"));
    // A bad surface of a B-spline face: "invalid argument: " once.
    StepText b;
    const int p = b.point({0, 0, 0});
    const int bad = b.add(fmt::format(
        "B_SPLINE_SURFACE_WITH_KNOTS('',4,1,((#{0},#{0}),(#{0},#{0})),.UNSPECIFIED.,.F.,.F.,.F.,"
        "(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)",
        p));
    const int bad_face = b.face(bad, {});
    b.solid({bad_face});
    const auto refused = tessellate_step(b.bytes(), 1.0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              CamError::load(fmt::format("Failed to tessellate STEP file 'STEP data': invalid "
                                         "argument: line {}: face #{}: surface #{} "
                                         "(B_SPLINE_SURFACE_WITH_KNOTS): U degree 4 needs more "
                                         "than 2 control points",
                                         5 + bad_face, bad_face, bad)));
}

TEST(AttachSurfaceSource, KeepsTheSourceFirstAndSwapsTheSurfaceWhole) {
    auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid");
    const SurfaceSource good =
        SurfaceSource::create(SurfaceFormat::Stl, binary_stl(kTwo), 0).value();
    ASSERT_EQ(attach_surface_source(*op, good), true);
    const SurfaceState first = op->surface_record().snapshot();
    ASSERT_NE(first.surface, nullptr);
    EXPECT_EQ(first.surface->triangles().size(), 2U);
    EXPECT_EQ(first.bounds->min.z, 1.0);
    EXPECT_EQ(first.bounds->max.z, 3.0);

    // A file without triangles is refused: the new source stays, the
    // surface too.
    auto longer = binary_stl(kTwo);
    longer.push_back(' ');
    const SurfaceSource empty = SurfaceSource::create(SurfaceFormat::Stl, longer, 0).value();
    ASSERT_FALSE(attach_surface_source(*op, empty).has_value());
    EXPECT_EQ(*op->source(), empty);
    EXPECT_EQ(op->surface_record().snapshot().surface, first.surface);

    // A reader error: the source is kept, the surface untouched.
    const SurfaceSource bad =
        SurfaceSource::create(SurfaceFormat::Stl, bytes_of("vertex 1 2\n"), 0).value();
    ASSERT_FALSE(attach_surface_source(*op, bad).has_value());
    EXPECT_EQ(*op->source(), bad);
    EXPECT_EQ(op->surface_record().snapshot().surface, first.surface);
}

TEST(AttachSurfaceSource, OperationsHoldingEqualSourcesShareOneMesh) {
    const auto stl = [](const std::vector<Triangle>& triangles) {
        return SurfaceSource::create(SurfaceFormat::Stl, binary_stl(triangles), 0).value();
    };
    // Three operations given the same file, each from its own copy of the
    // bytes: one height field between them.
    std::vector<std::shared_ptr<SurfaceFinishOperation>> ops;
    for (int i = 0; i < 3; ++i) {
        ops.push_back(SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid"));
        ASSERT_EQ(attach_surface_source(*ops.back(), stl(kTwo)), true);
    }
    const auto mesh = ops[0]->surface_record().snapshot().surface;
    ASSERT_NE(mesh, nullptr);
    for (const auto& op : ops) {
        EXPECT_EQ(op->surface_record().snapshot().surface, mesh);
    }
    // Another file is another mesh; the first file again is the mesh the
    // others still hold.
    auto moved = kTwo;
    moved[0][0].z += 1.0;
    ASSERT_EQ(attach_surface_source(*ops[2], stl(moved)), true);
    EXPECT_NE(ops[2]->surface_record().snapshot().surface, mesh);
    ASSERT_EQ(attach_surface_source(*ops[2], stl(kTwo)), true);
    EXPECT_EQ(ops[2]->surface_record().snapshot().surface, mesh);
    // The same bytes at another chord are another source.
    const auto step = [](double chord) {
        StepText s;
        s.solid(box_faces(s, 10, 20, 30));
        return std::make_shared<const SurfaceSource>(
            SurfaceSource::create(SurfaceFormat::Step, s.bytes(), chord).value());
    };
    const auto fine = shared_surface_mesh(step(0.1));
    const auto again = shared_surface_mesh(step(0.1));
    const auto coarse = shared_surface_mesh(step(0.2));
    ASSERT_TRUE(fine && again && coarse && *fine && *again && *coarse);
    EXPECT_EQ((*fine)->surface, (*again)->surface);
    EXPECT_NE((*fine)->surface, (*coarse)->surface);
}

// What the reader met while meshing (here a face too small to mesh at the
// chord) stays with the mesh: the operation's checks name it for as long
// as it holds that mesh, and a mesh without such words has no such issue.
TEST(AttachSurfaceSource, TheMeshWarningsAreAmongTheOperationsIssues) {
    StepText s;
    const std::vector<int> faces = box_faces(s, 10, 10, 10);
    const int tiny = s.planar({20, 0, 0}, kZ, kX, {{20, 0, 0}, {20.1, 0, 0}, {20.1, 0.1, 0}});
    s.add(fmt::format("OPEN_SHELL('',(#{},#{}))", faces[1], tiny));
    const auto mesh = tessellate_step(s.bytes(), 0.5);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message();
    ASSERT_EQ(mesh->warnings.size(), 1u);
    const std::string skipped = mesh->warnings.front();
    EXPECT_TRUE(skipped.ends_with(") has no area and is skipped")) << skipped;

    const auto issues_of = [](const SurfaceFinishOperation& op) {
        std::vector<std::string> out;
        for (const check::ValidationIssue& issue : op.issues()) {
            if (issue.message.starts_with("The surface's mesh: ")) {
                EXPECT_EQ(issue.severity, check::Severity::Warning);
                EXPECT_EQ(issue.source, op.display_name());
                out.push_back(issue.message);
            }
        }
        return out;
    };
    // The operation holds its project weakly: the test keeps it.
    const auto project = project::test_support::new_project(30);
    auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid");
    op->set_project(project);
    ASSERT_EQ(attach_surface_source(
                  *op, SurfaceSource::create(SurfaceFormat::Step, s.bytes(), 0.5).value()),
              true);
    EXPECT_EQ(issues_of(*op), std::vector<std::string>{"The surface's mesh: " + skipped});
    // A duplicate holds the same mesh and says the same.
    const auto copy = std::dynamic_pointer_cast<SurfaceFinishOperation>(op->duplicate());
    ASSERT_NE(copy, nullptr);
    copy->set_project(project);
    EXPECT_EQ(issues_of(*copy), issues_of(*op));
    // Another mesh, which met nothing, takes the words away with the old one.
    ASSERT_EQ(attach_surface_source(
                  *op, SurfaceSource::create(SurfaceFormat::Stl, binary_stl(kTwo), 0).value()),
              true);
    EXPECT_TRUE(issues_of(*op).empty());
}

// A STEP model meshed coarser than the job needs to keep its tolerance of
// the true surface is warned of, naming the gouge it allows; at the chord
// the job needs (or finer), and for an STL file, nothing is said.
TEST(AttachSurfaceSource, TheChecksNameAMeshCoarserThanTheJobNeeds) {
    StepText s;
    s.solid(box_faces(s, 10, 10, 10));
    const auto project = project::test_support::new_project(30);
    const auto coarse_of = [](const Operation& op) {
        std::vector<std::string> out;
        for (const check::ValidationIssue& issue : op.issues()) {
            if (issue.message.starts_with("The surface is meshed within ")) {
                EXPECT_EQ(issue.severity, check::Severity::Warning);
                out.push_back(issue.message);
            }
        }
        return out;
    };
    const struct {
        const char* kind;
        SurfaceFormat format;
        double chord;
        std::vector<std::string> messages;
    } rows[] = {
        {"surface_finish", SurfaceFormat::Step, kFinishMeshChord, {}},
        {"surface_finish", SurfaceFormat::Step, 0.001, {}},
        {"surface_finish", SurfaceFormat::Stl, 0.5, {}},
        {"surface_finish",
         SurfaceFormat::Step,
         0.5,
         {"The surface is meshed within 0.5 mm of the model, coarser than the 0.005 mm this "
          "operation needs: the finish may cut up to 0.505 mm into the model."}},
        {"surface_roughing", SurfaceFormat::Step, kRoughingMeshChord, {}},
        {"surface_roughing",
         SurfaceFormat::Step,
         0.1,
         {"The surface is meshed within 0.1 mm of the model, coarser than the 0.02 mm this "
          "operation needs: the roughing may come up to 0.1 mm nearer the model than its "
          "allowance of 0.5 mm."}},
        {"surface_roughing",
         SurfaceFormat::Step,
         0.6,
         {"The surface is meshed within 0.6 mm of the model, coarser than the 0.02 mm this "
          "operation needs: the roughing may come up to 0.6 mm nearer the model than its "
          "allowance of 0.5 mm, and cut up to 0.1 mm into it."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " at " + std::to_string(row.chord));
        const SharedNode node = create_operation(row.kind, lib_base::Uuid::new_v4(), "Op");
        auto* op = dynamic_cast<Operation*>(node.get());
        ASSERT_NE(op, nullptr);
        op->set_project(project);
        const std::vector<uint8_t> bytes =
            row.format == SurfaceFormat::Step ? s.bytes() : binary_stl(kTwo);
        ASSERT_EQ(
            attach_surface_source(*as_surface_operation(*node),
                                  SurfaceSource::create(row.format, bytes, row.chord).value()),
            true);
        EXPECT_EQ(coarse_of(*op), row.messages);
    }
}

TEST(AttachSurfaceSource, RefusesAHeightFieldIndexOverTheLimit) {
    // Large triangles all over one another: each covers every cell of the
    // grid, so n triangles need n * n entries.
    std::vector<Triangle> layers;
    for (int i = 0; i < 20000; ++i) {
        const double z = i * 1e-3;
        layers.push_back({Vec3{0, 0, z}, Vec3{100, 0, z}, Vec3{0, 100, z}});
        layers.back()[1].x += i % 7;  // not all alike
    }
    auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Terrain");
    const SurfaceSource source =
        SurfaceSource::create(SurfaceFormat::Stl, binary_stl(layers), 0).value();
    const auto attached = attach_surface_source(*op, source);
    ASSERT_FALSE(attached.has_value());
    EXPECT_EQ(attached.error().kind(), CamError::Kind::Load);
    EXPECT_TRUE(attached.error().message().starts_with(
        "Failed to read STL data: the surface's 20000 triangles would need "))
        << attached.error().message();
    EXPECT_NE(attached.error().message().find("more than the limit of 268435456"),
              std::string::npos);
    EXPECT_EQ(op->surface_record().snapshot().surface, nullptr);
}

}  // namespace
}  // namespace rid_uri::operation::surface_source_test
