// The loaders behind the import routes: SVG drawings split by top-level
// group, STEP planar faces grouped by level, Gerber and Excellon files in
// their own frame with what the readers skipped, and DXF unit scales.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/loader/dxf_load.hpp"
#include "rid_uri/loader/pcb_load.hpp"
#include "rid_uri/loader/step_load.hpp"
#include "rid_uri/loader/svg_load.hpp"
#include "rid_uri/part/part_queries.hpp"
#include "rid_uri/part/path_group.hpp"
#include "temp_dir.hpp"

namespace rid_uri::loader::loader_part_loaders_test {
namespace {

namespace fs = std::filesystem;

fs::path write(const test_support::TempDir& dir, const std::string& name, const std::string& text) {
    const fs::path file = dir.file(name);
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

struct Box {
    double min_x, min_y, max_x, max_y;
};

Box bounds_of(const part::Part& part) {
    const auto b = part.bounds();
    return {b.min_x, b.min_y, b.max_x, b.max_y};
}

Box bounds_of(const path::PathPtr& path) {
    part::PathMap one;
    one.emplace(path->id(), path);
    const auto b = part::part_bounds(one);
    return {b.min_x, b.min_y, b.max_x, b.max_y};
}

// The paths of a part in the order of its groups' members.
std::vector<path::PathPtr> paths_of_group(const part::Part& part, const part::PathGroup& group) {
    std::vector<path::PathPtr> out;
    for (const auto& id : group.members()) {
        out.push_back(part.paths().at(id));
    }
    return out;
}

// ---- SVG ----

TEST(LoadSvgParts, TopLevelGroupsSplitIntoPartsOnOneOrigin) {
    test_support::TempDir dir{"svg-load"};
    const fs::path file = write(dir, "board.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"
        xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="100mm" height="100mm"
        viewBox="0 0 100 100">
      <g inkscape:label="A"><rect x="10" y="10" width="10" height="10"/></g>
      <g inkscape:label="B"><rect x="40" y="10" width="10" height="10"/>
        <g inkscape:label="C"><rect x="60" y="10" width="5" height="5"/></g></g>
      <rect x="80" y="80" width="5" height="5"/>
    </svg>)");
    const auto split = load_svg_parts(file, false, true);
    ASSERT_TRUE(split) << split.error().message();
    ASSERT_EQ(split->size(), 3u);
    EXPECT_EQ((*split)[0]->name(), "A");
    EXPECT_EQ((*split)[1]->name(), "B");
    EXPECT_EQ((*split)[2]->name(), "board-loose");
    EXPECT_EQ((*split)[1]->paths().size(), 2u);
    // B's inner group becomes its top-level group.
    ASSERT_EQ((*split)[1]->path_groups().size(), 1u);
    EXPECT_EQ((*split)[1]->path_groups()[0]->name(), "C");
    // One origin for all three: A's square starts where the drawing does,
    // the loose square keeps its distance from it.
    const Box a = bounds_of(*(*split)[0]);
    const Box loose = bounds_of(*(*split)[2]);
    EXPECT_NEAR(a.min_x, 0.0, 1e-9);
    EXPECT_NEAR(loose.min_x - a.min_x, 70.0, 1e-9);

    const auto whole = load_svg_parts(file, false, false);
    ASSERT_TRUE(whole) << whole.error().message();
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_EQ((*whole)[0]->name(), "board");
    EXPECT_EQ((*whole)[0]->paths().size(), 4u);

    const auto missing = load_svg_parts(dir.file("none.svg"), false, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), CamError::Kind::Load);
}

// Text draws no path of the file: the parts leave it out and the warnings
// say how many were there; text inside defs is not drawn and not counted.
TEST(LoadSvgParts, TextLeftOutIsCounted) {
    test_support::TempDir dir{"svg-text"};
    const fs::path file = write(dir, "label.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"
        width="100mm" height="50mm" viewBox="0 0 100 50">
      <rect x="5" y="5" width="90" height="40"/>
      <text x="10" y="30">OAK <tspan>SIGN</tspan></text>
      <g><TEXT x="10" y="40">two</TEXT></g>
      <defs><text id="t">kept for use</text></defs>
    </svg>)");
    std::vector<std::string> warnings;
    const auto parts = load_svg_parts(file, false, false, std::nullopt, &warnings);
    ASSERT_TRUE(parts) << parts.error().message();
    EXPECT_EQ((*parts)[0]->paths().size(), 1u);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "2 text elements are left out: their letters are drawn from fonts, "
                            "not by paths of the file; convert the text to paths in the drawing "
                            "program to cut it"}));

    // Flowed text (Inkscape's flowRoot) is text too: the frame its
    // flowRegion gives the letters is drawn by no renderer, so it is no
    // path either.
    const fs::path flowed = write(dir, "flowed.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"
        width="100mm" height="50mm" viewBox="0 0 100 50">
      <rect x="5" y="5" width="90" height="40"/>
      <flowRoot><flowRegion><rect x="10" y="10" width="50" height="20"/></flowRegion>
        <flowRegionExclude><path d="M 20 20 h 5 v 5 z"/></flowRegionExclude>
        <flowPara>OAK SIGN</flowPara></flowRoot>
    </svg>)");
    warnings.clear();
    const auto flowed_parts = load_svg_parts(flowed, false, false, std::nullopt, &warnings);
    ASSERT_TRUE(flowed_parts) << flowed_parts.error().message();
    EXPECT_EQ((*flowed_parts)[0]->paths().size(), 1u);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "1 text element is left out: its letters are drawn from fonts, "
                            "not by paths of the file; convert the text to paths in the drawing "
                            "program to cut it"}));

    // None without text.
    const fs::path plain = write(dir, "plain.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"
        width="10mm" height="10mm" viewBox="0 0 10 10"><rect width="5" height="5"/></svg>)");
    warnings.clear();
    ASSERT_TRUE(load_svg_parts(plain, false, false, std::nullopt, &warnings));
    EXPECT_TRUE(warnings.empty());
}

// A clip-path or a mask (on the shape, a group above it or the <use> that
// places it) cuts a shape down in the drawing, and display:none hides it:
// the shapes are imported whole, and the warnings say how many; a picture
// the drawing shows is left out and counted too. A clip of
// "none" clips nothing; a shape shown again inside a hidden group is still
// hidden.
TEST(LoadSvgParts, ClippedAndHiddenShapesAreCounted) {
    test_support::TempDir dir{"svg-clip"};
    const fs::path file = write(dir, "icon.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg"
        xmlns:xlink="http://www.w3.org/1999/xlink" width="16mm" height="16mm" viewBox="0 0 16 16">
      <defs>
        <clipPath id="c"><rect width="16" height="16"/></clipPath>
        <mask id="m"><rect width="16" height="16" fill="#fff"/></mask>
        <rect id="dot" width="1" height="1"/>
      </defs>
      <rect x="1" y="1" width="14" height="14"/>
      <g clip-path="url(#c)"><path d="M 400 200 h 8 v 2 h -8 z M 0 0 h 1 v 1 z"/></g>
      <circle cx="8" cy="8" r="2" style="mask: url(#m)"/>
      <rect width="2" height="2" clip-path="none"/>
      <use xlink:href="#dot" x="3" y="3" clip-path="url(#c)"/>
      <g style="display:none"><rect width="3" height="3" display="inline"/></g>
      <image width="4" height="4" href="data:image/png;base64,iVBORw0KGgo="/>
      <defs><image id="kept" width="4" height="4"/></defs>
    </svg>)svg");
    std::vector<std::string> warnings;
    const auto parts = load_svg_parts(file, true, false, std::nullopt, &warnings);
    ASSERT_TRUE(parts) << parts.error().message();
    EXPECT_EQ((*parts)[0]->paths().size(), 7u);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "1 image element is left out: a picture draws no path; attach it as a PNG to a "
                  "laser image operation to burn it, or trace it to paths in the drawing program "
                  "to cut it",
                  "4 shapes lie under a clip-path or mask, which may hide part of them in the "
                  "drawing; they are imported whole, and what the drawing hides is cut too",
                  "1 shape is imported although the drawing hides it (display:none, a hidden "
                  "layer) and will be cut; delete it in the drawing program to leave it out"}));
}

// ---- STEP ----

struct V3 {
    double x, y, z;
};

// An exchange file written entity by entity.
class StepText {
  public:
    int add(const std::string& entity) {
        const int id = next_++;
        body_ += fmt::format("#{}={};\n", id, entity);
        return id;
    }
    int point(V3 p) { return add(fmt::format("CARTESIAN_POINT('',({},{},{}))", p.x, p.y, p.z)); }
    int direction(V3 d) { return add(fmt::format("DIRECTION('',({},{},{}))", d.x, d.y, d.z)); }
    // A bound of straight edges through the points in order.
    int bound(const std::vector<V3>& points, bool outer) {
        std::vector<int> vertices;
        for (const V3& p : points) {
            vertices.push_back(add(fmt::format("VERTEX_POINT('',#{})", point(p))));
        }
        const int dir = direction({1, 0, 0});
        std::string edges;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const int line = add(fmt::format("LINE('',#{},#{})", point(points[i]), dir));
            const int curve = add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", vertices[i],
                                              vertices[(i + 1) % points.size()], line));
            edges += (i ? ",#" : "#") +
                     std::to_string(add(fmt::format("ORIENTED_EDGE('',*,*,#{},.T.)", curve)));
        }
        const int loop = add("EDGE_LOOP('',(" + edges + "))");
        return add(fmt::format("{}('',#{},.T.)", outer ? "FACE_OUTER_BOUND" : "FACE_BOUND", loop));
    }
    // A planar face: the outer ring counter-clockwise about `normal`, the
    // holes clockwise.
    void face(V3 origin, V3 normal, V3 x_axis, const std::vector<V3>& outer,
              const std::vector<std::vector<V3>>& holes = {}, const std::vector<int>& more = {}) {
        std::string bounds = "#" + std::to_string(bound(outer, true));
        for (const auto& hole : holes) {
            bounds += ",#" + std::to_string(bound(hole, false));
        }
        for (const int b : more) {
            bounds += ",#" + std::to_string(b);
        }
        const int placement = add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", point(origin),
                                              direction(normal), direction(x_axis)));
        const int plane = add(fmt::format("PLANE('',#{})", placement));
        faces_.push_back(add(fmt::format("ADVANCED_FACE('',({}),#{},.T.)", bounds, plane)));
    }
    std::string text() {
        std::string list;
        for (const int f : faces_) {
            list += (list.empty() ? "#" : ",#") + std::to_string(f);
        }
        const int shell = add("CLOSED_SHELL('',(" + list + "))");
        add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", shell));
        return "ISO-10303-21;\nHEADER;\nFILE_NAME('block');\nENDSEC;\nDATA;\n" + body_ +
               "ENDSEC;\nEND-ISO-10303-21;\n";
    }

  private:
    int next_ = 1;
    std::string body_;
    std::vector<int> faces_;
};

// A 40 × 30 × 10 block standing at (100, 200, 0) with a 20 × 10 pocket
// 4 deep in the middle of its top: the top with its opening, the pocket
// floor, the bottom, four outer walls and four pocket walls.
std::string block_with_pocket() {
    const double x0 = 100, y0 = 200;
    StepText s;
    const auto rect = [&](double ax, double ay, double bx, double by, double z) {
        return std::vector<V3>{{x0 + ax, y0 + ay, z},
                               {x0 + bx, y0 + ay, z},
                               {x0 + bx, y0 + by, z},
                               {x0 + ax, y0 + by, z}};
    };
    auto reversed = [](std::vector<V3> ring) {
        std::reverse(ring.begin(), ring.end());
        return ring;
    };
    s.face({x0, y0, 10}, {0, 0, 1}, {1, 0, 0}, rect(0, 0, 40, 30, 10),
           {reversed(rect(10, 10, 30, 20, 10))});
    s.face({x0, y0, 6}, {0, 0, 1}, {1, 0, 0}, rect(10, 10, 30, 20, 6));
    s.face({x0, y0, 0}, {0, 0, -1}, {1, 0, 0}, reversed(rect(0, 0, 40, 30, 0)));
    // A wall on the plane y = c or x = c, from z0 to z1.
    const auto wall_y = [&](double ax, double bx, double y, double z0, double z1, double ny) {
        const std::vector<V3> ring{{x0 + ax, y0 + y, z0},
                                   {x0 + bx, y0 + y, z0},
                                   {x0 + bx, y0 + y, z1},
                                   {x0 + ax, y0 + y, z1}};
        s.face({x0 + ax, y0 + y, z0}, {0, ny, 0}, {1, 0, 0}, ny < 0 ? ring : reversed(ring));
    };
    const auto wall_x = [&](double ay, double by, double x, double z0, double z1, double nx) {
        const std::vector<V3> ring{{x0 + x, y0 + ay, z0},
                                   {x0 + x, y0 + by, z0},
                                   {x0 + x, y0 + by, z1},
                                   {x0 + x, y0 + ay, z1}};
        s.face({x0 + x, y0 + ay, z0}, {nx, 0, 0}, {0, 1, 0}, nx > 0 ? ring : reversed(ring));
    };
    wall_y(0, 40, 0, 0, 10, -1);
    wall_y(0, 40, 30, 0, 10, 1);
    wall_x(0, 30, 0, 0, 10, -1);
    wall_x(0, 30, 40, 0, 10, 1);
    wall_y(10, 30, 10, 6, 10, 1);
    wall_y(10, 30, 20, 6, 10, -1);
    wall_x(10, 20, 10, 6, 10, 1);
    wall_x(10, 20, 30, 6, 10, -1);
    return s.text();
}

struct LevelRow {
    std::string name;
    std::vector<std::string> roles;
};

std::vector<LevelRow> levels_of(const part::Part& part) {
    std::vector<LevelRow> rows;
    for (const auto& group : part.path_groups()) {
        LevelRow row{group->name(), {}};
        for (const auto& p : paths_of_group(part, *group)) {
            row.roles.push_back(p->name().value_or(""));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(LoadStepPart, PlanarFacesByLevelTopFirstInEachMode) {
    test_support::TempDir dir{"step-load"};
    const fs::path file = write(dir, "block.step", block_with_pocket());

    const auto flats = load_step_part(StepContourMode::HorizontalFlatsByZ, file, false);
    ASSERT_TRUE(flats) << flats.error().message();
    ASSERT_EQ(flats->size(), 1u);
    const part::Part& part = *(*flats)[0];
    EXPECT_EQ(part.name(), "block");
    const auto rows = levels_of(part);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "z=10.0");
    EXPECT_EQ(rows[0].roles, (std::vector<std::string>{"outer", "hole"}));
    EXPECT_EQ(rows[1].name, "z=6.0");
    EXPECT_EQ(rows[1].roles, (std::vector<std::string>{"outer"}));
    EXPECT_EQ(rows[2].name, "z=0.0");
    // Moved to the origin as one: the box is the block's, every level keeps
    // its world Z as an attribute.
    const Box box = bounds_of(part);
    EXPECT_NEAR(box.min_x, 0.0, 1e-9);
    EXPECT_NEAR(box.min_y, 0.0, 1e-9);
    EXPECT_NEAR(box.max_x, 40.0, 1e-9);
    EXPECT_NEAR(box.max_y, 30.0, 1e-9);
    const auto hole = paths_of_group(part, *part.path_groups()[0])[1];
    EXPECT_EQ(hole->attributes()->at("step:levelZ"), "10.0");
    EXPECT_EQ(hole->attributes()->at("step:role"), "hole");
    const Box hole_box = bounds_of(hole);
    EXPECT_NEAR(hole_box.min_x, 10.0, 1e-9);
    EXPECT_NEAR(hole_box.max_y, 20.0, 1e-9);

    const auto kept = load_step_part(StepContourMode::HorizontalFlatsByZ, file, true);
    ASSERT_TRUE(kept);
    EXPECT_NEAR(bounds_of(*(*kept)[0]).min_x, 100.0, 1e-9);
    EXPECT_NEAR(bounds_of(*(*kept)[0]).min_y, 200.0, 1e-9);

    // The outline seen from above: the block's boundary at its top, the
    // blind pocket no opening.
    const auto up = load_step_part(StepContourMode::OutlineOnly, file, false);
    ASSERT_TRUE(up);
    const auto up_rows = levels_of(*(*up)[0]);
    ASSERT_EQ(up_rows.size(), 1u);
    EXPECT_EQ(up_rows[0].name, "z=10.0");
    EXPECT_EQ(up_rows[0].roles, (std::vector<std::string>{"outer"}));

    // Every planar face: the walls too, each seen edge-on as a line.
    const auto all = load_step_part(StepContourMode::AllPlanarFaces, file, false);
    ASSERT_TRUE(all);
    const part::Part& every = *(*all)[0];
    EXPECT_EQ(every.paths().size(), 12u);
    std::size_t edge_on = 0;
    for (const auto& [id, p] : every.paths()) {
        const Box b = bounds_of(p);
        if (std::abs(b.max_x - b.min_x) < 1e-9 || std::abs(b.max_y - b.min_y) < 1e-9) {
            ++edge_on;
        }
    }
    EXPECT_EQ(edge_on, 8u);
}

// A bound of one closed edge: a circle of `r` about `c` on the plane
// z = c.z written as a rational B-spline curve, as many exporters write
// holes.
int spline_circle_bound(StepText& s, V3 c, double r) {
    const double w = std::sqrt(0.5);
    const V3 corners[9] = {{1, 0, 0},   {1, 1, 0},  {0, 1, 0},  {-1, 1, 0}, {-1, 0, 0},
                           {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}};
    std::string points;
    for (const V3& k : corners) {
        points += (points.empty() ? "#" : ",#") +
                  std::to_string(s.point({c.x + r * k.x, c.y + r * k.y, c.z}));
    }
    const int curve = s.add(fmt::format(
        "(BOUNDED_CURVE()B_SPLINE_CURVE(2,({}),.CIRCULAR_ARC.,.T.,.F.)"
        "B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,0.25,0.5,0.75,1.),.UNSPECIFIED.)CURVE()"
        "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,{w},1.,{w},1.,{w},1.,{w},1.))"
        "REPRESENTATION_ITEM(''))",
        points, fmt::arg("w", w)));
    const int vertex = s.add(fmt::format("VERTEX_POINT('',#{})", s.point({c.x + r, c.y, c.z})));
    const int edge = s.add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", vertex, vertex, curve));
    const int oriented = s.add(fmt::format("ORIENTED_EDGE('',*,*,#{},.F.)", edge));
    const int loop = s.add(fmt::format("EDGE_LOOP('',(#{}))", oriented));
    return s.add(fmt::format("FACE_BOUND('',#{},.T.)", loop));
}

TEST(LoadStepPart, APlateWithAHoleOfOneClosedCurvedEdgeImports) {
    test_support::TempDir dir{"step-load"};
    StepText s;
    const int hole = spline_circle_bound(s, {20, 15, 5}, 3);
    s.face({0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {{0, 0, 5}, {40, 0, 5}, {40, 30, 5}, {0, 30, 5}}, {},
           {hole});
    const auto loaded = load_step_part(StepContourMode::HorizontalFlatsByZ,
                                       write(dir, "plate.step", s.text()), true);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const part::Part& plate = *(*loaded)[0];
    const auto rows = levels_of(plate);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].roles, (std::vector<std::string>{"outer", "hole"}));
    // The hole is the circle, in chords that keep close to it.
    const auto hole_path = paths_of_group(plate, *plate.path_groups()[0])[1];
    const Box b = bounds_of(hole_path);
    EXPECT_NEAR(b.min_x, 17.0, 2e-3);
    EXPECT_NEAR(b.max_x, 23.0, 2e-3);
    EXPECT_NEAR(b.min_y, 12.0, 2e-3);
    EXPECT_NEAR(b.max_y, 18.0, 2e-3);
    EXPECT_GT(hole_path->segments()->size(), 16u);
}

// A face through the points of a flat ring, its normal and frame from the
// ring itself (counter-clockwise about the outward normal).
void flat_face(StepText& s, const std::vector<V3>& ring) {
    V3 n{0, 0, 0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const V3 a = ring[i];
        const V3 b = ring[(i + 1) % ring.size()];
        n = {n.x + (a.y - b.y) * (a.z + b.z), n.y + (a.z - b.z) * (a.x + b.x),
             n.z + (a.x - b.x) * (a.y + b.y)};
    }
    const double nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    const V3 x{ring[1].x - ring[0].x, ring[1].y - ring[0].y, ring[1].z - ring[0].z};
    const double xl = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    s.face(ring[0], {n.x / nl, n.y / nl, n.z / nl}, {x.x / xl, x.y / xl, x.z / xl}, ring);
}

// The faces of a box between two rectangles: `low` at z0, `high` at z1,
// each as (min x, min y, max x, max y); the walls may slope. `bottom` and
// `top` leave out a cap that another face stands in for.
void boxed(StepText& s, std::array<double, 4> low, double z0, std::array<double, 4> high, double z1,
           bool bottom = true, bool top = true) {
    const std::array<V3, 4> b{V3{low[0], low[1], z0}, V3{low[2], low[1], z0},
                              V3{low[2], low[3], z0}, V3{low[0], low[3], z0}};
    const std::array<V3, 4> t{V3{high[0], high[1], z1}, V3{high[2], high[1], z1},
                              V3{high[2], high[3], z1}, V3{high[0], high[3], z1}};
    if (bottom) {
        flat_face(s, {b[0], b[3], b[2], b[1]});
    }
    if (top) {
        flat_face(s, {t[0], t[1], t[2], t[3]});
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t j = (i + 1) % 4;
        flat_face(s, {b[i], b[j], t[j], t[i]});
    }
}

TEST(LoadStepPart, TheOutlineIsThePartSeenFromAboveAndTellsWhereItOverhangs) {
    test_support::TempDir dir{"step-load"};
    // A body whose walls slope out 2 mm towards its bottom: its top face is
    // 2 mm inside its outline on every side.
    StepText sloped;
    boxed(sloped, {0, 0, 40, 30}, 0, {2, 2, 38, 28}, 10);
    // A 40 × 30 block standing on a 20 × 10 foot: the block's underside
    // faces down 5 mm above the part's bottom.
    StepText footed;
    boxed(footed, {10, 10, 30, 20}, 0, {10, 10, 30, 20}, 5, true, false);
    boxed(footed, {0, 0, 40, 30}, 5, {0, 0, 40, 30}, 10, false, true);
    footed.face({0, 0, 5}, {0, 0, -1}, {1, 0, 0}, {{0, 0, 5}, {0, 30, 5}, {40, 30, 5}, {40, 0, 5}},
                {{{10, 10, 5}, {30, 10, 5}, {30, 20, 5}, {10, 20, 5}}});
    struct Case {
        const char* file;
        std::string text;
        double top;
        bool overhangs;
    };
    const Case cases[] = {
        {"sloped.step", sloped.text(), 10.0, false},
        {"footed.step", footed.text(), 10.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> warnings;
        const auto loaded = load_step_part(StepContourMode::OutlineOnly, write(dir, c.file, c.text),
                                           true, std::nullopt, &warnings);
        ASSERT_TRUE(loaded) << loaded.error().message();
        const part::Part& part = *(*loaded)[0];
        const auto rows = levels_of(part);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "z=" + gcode::number_to_text(c.top));
        EXPECT_EQ(rows[0].roles, (std::vector<std::string>{"outer"}));
        const Box b = bounds_of(part);
        EXPECT_NEAR(b.min_x, 0.0, 1e-9);
        EXPECT_NEAR(b.min_y, 0.0, 1e-9);
        EXPECT_NEAR(b.max_x, 40.0, 1e-9);
        EXPECT_NEAR(b.max_y, 30.0, 1e-9);
        // The outline is the box, not a ring round it with notches.
        const auto outer = paths_of_group(part, *part.path_groups()[0])[0];
        EXPECT_EQ(outer->segments()->size(), 4u);
        if (c.overhangs) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0],
                      "the part overhangs: 1000.00 mm² of its faces face down above its bottom "
                      "at z=0.0, up to z=5.0; a cut down its outline leaves the material under "
                      "them");
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
    }
    // Openings through the part stay holes of its outline.
    StepText plate;
    const int hole = spline_circle_bound(plate, {20, 15, 5}, 3);
    plate.face({0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {{0, 0, 5}, {40, 0, 5}, {40, 30, 5}, {0, 30, 5}},
               {}, {hole});
    const auto seen =
        load_step_part(StepContourMode::OutlineOnly, write(dir, "plate.step", plate.text()), true);
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(levels_of(*(*seen)[0])[0].roles, (std::vector<std::string>{"outer", "hole"}));
}

TEST(LoadStepPart, RefusalsNameTheFile) {
    test_support::TempDir dir{"step-load"};
    const fs::path file = write(dir, "notes.step", "just some text");
    const auto refused = load_step_part(StepContourMode::HorizontalFlatsByZ, file, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::Load);
    EXPECT_TRUE(refused.error().message().starts_with("Failed to parse STEP file 'notes.step': "))
        << refused.error().message();

    // A file that reads but gives no outline says so instead of answering
    // with a part without paths.
    const auto empty =
        load_step_part(StepContourMode::HorizontalFlatsByZ,
                       write(dir, "empty.step", "ISO-10303-21;\nDATA;\nENDSEC;\n"), false);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(),
              "Failed to parse STEP file 'empty.step': it gives no outline: it holds no solid "
              "(MANIFOLD_SOLID_BREP, BREP_WITH_VOIDS)");

    // A face bounded by a loop of one vertex: the refusal names the face as
    // the file writes it, and its line.
    StepText one;
    one.face({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {{0, 0, 0}});
    const std::string text = one.text();
    const auto face =
        load_step_part(StepContourMode::HorizontalFlatsByZ, write(dir, "one.step", text), false);
    ASSERT_FALSE(face);
    const std::string& message = face.error().message();
    const std::size_t at = text.find("=ADVANCED_FACE(");
    ASSERT_NE(at, std::string::npos);
    const std::size_t hash = text.rfind('#', at);
    const std::string id = text.substr(hash + 1, at - hash - 1);
    const auto line =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    EXPECT_TRUE(message.starts_with("Failed to parse STEP file 'one.step': line " +
                                    std::to_string(line) + ": #" + id + " = ADVANCED_FACE: "))
        << message;

    EXPECT_EQ(parse_step_contour_mode("OUTLINE_ONLY"), StepContourMode::OutlineOnly);
    EXPECT_EQ(parse_step_contour_mode("ALL_PLANAR_FACES"), StepContourMode::AllPlanarFaces);
    EXPECT_EQ(parse_step_contour_mode("HORIZONTAL_FLATS_BY_Z"),
              StepContourMode::HorizontalFlatsByZ);
    for (const char* text : {"outline_only", " OUTLINE_ONLY", "OUTLINE_ONLY ", ""}) {
        EXPECT_EQ(parse_step_contour_mode(text), std::nullopt) << text;
    }
    for (const auto mode : {StepContourMode::HorizontalFlatsByZ, StepContourMode::AllPlanarFaces,
                            StepContourMode::OutlineOnly}) {
        EXPECT_EQ(parse_step_contour_mode(to_string(mode)), mode);
    }
}

// ---- Gerber and Excellon ----

constexpr const char* kGerberHead = "%FSLAX33Y33*%%MOMM*%";

TEST(LoadGerberPart, OutlineAndCopperKeepTheFileFrame) {
    test_support::TempDir dir{"gerber-load"};
    const std::string outline = std::string(kGerberHead) +
                                "%TF.FileFunction,Profile,NP*%%ADD10C,0.1*%D10*"
                                "X50000Y60000D02*X90000Y60000D01*X90000Y80000D01*"
                                "X50000Y80000D01*X50000Y60000D01*M02*";
    const auto loaded = load_gerber_part(write(dir, "edge.cuts.gbr", outline));
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_EQ(loaded->parts.size(), 1u);
    const part::Part& part = *loaded->parts[0];
    EXPECT_EQ(part.name(), "edge.cuts");
    ASSERT_EQ(part.paths().size(), 1u);
    const path::PathPtr path = part.paths().begin()->second;
    EXPECT_TRUE(path->closed());
    EXPECT_EQ(path->name(), "outline-0");
    EXPECT_EQ(path->attributes()->at("role"), "outline");
    const Box box = bounds_of(part);
    EXPECT_NEAR(box.min_x, 50.0, 1e-9);
    EXPECT_NEAR(box.min_y, 60.0, 1e-9);
    EXPECT_NEAR(box.max_x, 90.0, 1e-9);
    EXPECT_NEAR(box.max_y, 80.0, 1e-9);
    EXPECT_TRUE(loaded->warnings.empty());

    // A ring pad (disc with an exposure-off centre) is one area with one
    // void: two closed paths. The unsupported primitive is reported.
    const std::string copper = std::string(kGerberHead) +
                               "%AMRING*1,1,2,0,0*1,0,1,0,0*%%ADD11RING*%"
                               "%AMBAD*9,1,2,3*%%ADD12BAD*%"
                               "D11*X20000Y30000D03*D12*X0Y0D03*X1000Y0D03*X2000Y0D03*M02*";
    const auto pads = load_gerber_part(write(dir, "top.gbr", copper));
    ASSERT_TRUE(pads) << pads.error().message();
    const part::Part& ring = *pads->parts[0];
    EXPECT_EQ(ring.paths().size(), 2u);
    const Box ring_box = bounds_of(ring);
    EXPECT_NEAR(ring_box.min_x, 19.0, 0.01);
    EXPECT_NEAR(ring_box.max_y, 31.0, 0.01);
    EXPECT_EQ(pads->warnings, (std::vector<std::string>{"3 flashes of aperture D12 skipped: "
                                                        "macro primitive 9 is not supported"}));

    const auto refused = load_gerber_part(
        write(dir, "bad.gbr", std::string(kGerberHead) + "\n%ADD125R,0.03260.326*%\nM02*"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::Load);
    EXPECT_TRUE(refused.error().message().ends_with(" in Gerber file 'bad.gbr'"))
        << refused.error().message();
    EXPECT_TRUE(refused.error().message().starts_with("line 2: ")) << refused.error().message();
}

TEST(LoadExcellonPart, DrillsInTheFileFrameUpToTheProgramEnd) {
    test_support::TempDir dir{"excellon-load"};
    const std::string plain = "M48\nMETRIC\nT1C0.8\n%\nT1\nX10.0Y20.0\nX30.0Y20.0\nM30\n";
    const auto loaded = load_excellon_part(write(dir, "board.drl", plain));
    ASSERT_TRUE(loaded) << loaded.error().message();
    const part::Part& part = *loaded->parts[0];
    EXPECT_EQ(part.name(), "board");
    ASSERT_EQ(part.paths().size(), 2u);
    const Box box = bounds_of(part);
    EXPECT_NEAR(box.min_x, 9.6, 1e-9);
    EXPECT_NEAR(box.max_x, 30.4, 1e-9);
    EXPECT_NEAR(box.min_y, 19.6, 1e-9);
    for (const auto& [id, p] : part.paths()) {
        EXPECT_TRUE(p->closed());
        EXPECT_EQ(p->attributes()->at("diameter"), "0.8");
        EXPECT_EQ(p->attributes()->at("role"), "drill");
    }

    // CRLF line ends and comments read the same; nothing after M30 is read,
    // not even a statement that would fail.
    const std::string dressed =
        "M48\r\nMETRIC ; units\r\nT1C0.8\r\n%\r\nT1\r\n; first hole\r\nX10.0Y20.0\r\n"
        "X30.0Y20.0 ; second\r\nM30\r\nT2C99999999\r\nX1Y1\r\n";
    const auto same = load_excellon_part(write(dir, "dressed.drl", dressed));
    ASSERT_TRUE(same) << same.error().message();
    ASSERT_EQ(same->parts[0]->paths().size(), 2u);
    const Box same_box = bounds_of(*same->parts[0]);
    EXPECT_DOUBLE_EQ(same_box.min_x, box.min_x);
    EXPECT_DOUBLE_EQ(same_box.max_x, box.max_x);

    // Hits without a tool are counted, never dropped in silence.
    const auto toolless =
        load_excellon_part(write(dir, "loose.drl", "M48\nMETRIC\n%\nX1Y1\nX2Y2\nM30\n"));
    ASSERT_TRUE(toolless) << toolless.error().message();
    EXPECT_TRUE(toolless->parts[0]->paths().empty());
    ASSERT_EQ(toolless->warnings.size(), 1u);
    EXPECT_TRUE(toolless->warnings[0].starts_with("2 holes skipped")) << toolless->warnings[0];

    const auto refused = load_excellon_part(write(dir, "bad.drl", "M48\nMETRIC\nT1C200000\n"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().ends_with(" in Excellon file 'bad.drl'"))
        << refused.error().message();
}

// A board program plots its outline stroke by stroke, each its own move
// and draw, in no order: the strokes join end to end at their centre lines
// into closed outlines, within the tolerance of a drawing's pieces; an
// outline that stays open is named.
TEST(LoadGerberPart, ProfileStrokesJoinIntoClosedOutlines) {
    test_support::TempDir dir{"gerber-profile"};
    // A 40 × 20 mm board with a rounded top right corner (radius 5), its
    // strokes drawn 0.15 mm wide, shuffled and some backwards, one corner
    // missing by 0.05 mm; a mounting slot of two strokes off to the side
    // stays open.
    const std::string strokes =
        "X40000Y0D02*X0Y0D01*"                             // bottom, backwards
        "X35000Y20000D02*G02X40000Y15000I0J-5000D01*G01*"  // the corner, backwards
        "X0Y20000D02*X35000Y20000D01*"                     // top
        "X0Y0D02*X0Y20000D01*"                             // left
        "X40000Y15000D02*X40000Y50D01*"                    // right, short of the bottom
        "X60000Y0D02*X60000Y10000D01*X61000Y10000D01*";    // the slot
    const std::string text = std::string(kGerberHead) +
                             "%TF.FileFunction,Profile,NP*%%ADD10C,0.15*%D10*G75*" + strokes +
                             "M02*";
    const auto loaded = load_gerber_part(write(dir, "edge.gbr", text));
    ASSERT_TRUE(loaded) << loaded.error().message();
    const part::Part& part = *loaded->parts[0];
    ASSERT_EQ(part.paths().size(), 2u);
    std::vector<path::PathPtr> paths;
    for (const auto& [id, p] : part.paths()) {
        paths.push_back(p);
    }
    std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
        return a->name().value_or("") < b->name().value_or("");
    });
    const path::PathPtr& board = paths[0];
    EXPECT_EQ(board->name(), "outline-0");
    EXPECT_TRUE(board->closed());
    EXPECT_EQ(board->attributes()->at("role"), "outline");
    const auto& segments = *board->segments();
    ASSERT_EQ(segments.size(), 5u);
    std::size_t arcs = 0;
    double length = 0.0;
    for (const auto& s : segments) {
        arcs += s.is_arc() ? 1 : 0;
        length += s.length();
    }
    EXPECT_EQ(arcs, 1u);
    EXPECT_NEAR(length, 40 + 20 + 35 + 15 + 5 * std::numbers::pi / 2, 0.06);
    EXPECT_EQ(segments.front().start.x, segments.back().end.x);
    EXPECT_EQ(segments.front().start.y, segments.back().end.y);
    EXPECT_FALSE(paths[1]->closed());
    EXPECT_EQ(loaded->warnings,
              (std::vector<std::string>{"1 outline path stays open, no other stroke's end within "
                                        "0.1 mm of its ends: outline-1 from (60, 0) to (61, 10)"}));
}

// A mounting hole drawn on the board outline as one full-circle arc (as a
// board program plots a circle) comes in as a closed round path of its
// whole length beside the board's, so that the outline cut reaches it.
TEST(LoadGerberPart, AFullCircleOfTheProfileIsACutout) {
    test_support::TempDir dir{"gerber-circle"};
    const std::string text = std::string(kGerberHead) +
                             "%TF.FileFunction,Profile,NP*%%ADD10C,0.1*%D10*"
                             "X0Y0D02*X40000Y0D01*X40000Y20000D01*X0Y20000D01*X0Y0D01*"
                             "X33000Y10000D02*G75*G03*X33000Y10000I-3000J0D01*G01*M02*";
    const auto loaded = load_gerber_part(write(dir, "edge.gbr", text));
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_TRUE(loaded->warnings.empty());
    std::vector<double> lengths;
    for (const auto& [id, p] : loaded->parts[0]->paths()) {
        EXPECT_TRUE(p->closed()) << p->name().value_or("");
        lengths.push_back(p->length());
    }
    std::sort(lengths.begin(), lengths.end());
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_NEAR(lengths[0], 6 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(lengths[1], 120, 1e-9);
}

// A Gerber file is ended by M02, a drill program by M30: one that stops
// before it has lost what came after, and is refused.
TEST(LoadPcbPart, FilesCutShortAreRefused) {
    test_support::TempDir dir{"pcb-cut"};
    const std::string copper =
        std::string(kGerberHead) + "\n%ADD10C,1*%\nD10*\nX0Y0D03*\nX5000Y0D03*\n";
    ASSERT_TRUE(load_gerber_part(write(dir, "whole.gbr", copper + "M02*\n")));
    const auto gerber = load_gerber_part(write(dir, "half.gbr", copper));
    ASSERT_FALSE(gerber);
    EXPECT_EQ(gerber.error().kind(), CamError::Kind::Load);
    EXPECT_EQ(gerber.error().message(),
              "Cannot import 'half.gbr': the Gerber file ends early at line 5, with no M02 to end "
              "it: is it complete?");

    const std::string drills = "M48\nMETRIC\nT1C0.8\n%\nT1\nX10.0Y20.0\nX30.0Y20.0\n";
    ASSERT_TRUE(load_excellon_part(write(dir, "whole.drl", drills + "M30\n")));
    const auto excellon = load_excellon_part(write(dir, "half.drl", drills));
    ASSERT_FALSE(excellon);
    EXPECT_EQ(excellon.error().kind(), CamError::Kind::Load);
    EXPECT_EQ(excellon.error().message(),
              "Cannot import 'half.drl': the Excellon program ends early at line 7, with no M30 "
              "to end it: is it complete?");
}

TEST(LoadPcbPart, FilesThatDrawNothingAreRefused) {
    // Any text reads as a lenient Gerber or drill file: one in which no
    // statement draws is no such file, never an empty layer.
    test_support::TempDir dir{"pcb-nothing"};
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:/usr/sbin/nologin\n";
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" "
        "height=\"10mm\"><path d=\"M0 0L10 0L10 10z\" style=\"fill:none;stroke:#000\"/></svg>\n";
    // A board's header and apertures, cut before its first flash.
    const std::string head = std::string(kGerberHead) +
                             "\nG04 cut short*\n%TF.FileFunction,Copper,L1,Top*%\n%ADD10C,0.6*%\n"
                             "%ADD11R,0.8X0.5*%\nD10*\nX1000Y1000D02*\n";
    for (const std::string& text : {std::string(), passwd, svg, head}) {
        const auto refused = load_gerber_part(write(dir, "nothing.gbr", text));
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().kind(), CamError::Kind::Load);
        EXPECT_EQ(refused.error().message(),
                  "Nothing to import from 'nothing.gbr': it holds no Gerber data (no statement "
                  "draws or flashes)");
    }
    for (const std::string& text :
         {std::string(), passwd, std::string("M48\nMETRIC\nT1C0.8\n%\nM30\n")}) {
        const auto refused = load_excellon_part(write(dir, "nothing.drl", text));
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().kind(), CamError::Kind::Load);
        EXPECT_EQ(refused.error().message(),
                  "Nothing to import from 'nothing.drl': it holds no Excellon data (no hole or "
                  "slot)");
    }
}

// ---- DXF unit scales and unreadable text ----

TEST(LoadDxfPart, UnitScalesAndTextThatIsNotUtf8) {
    test_support::TempDir dir{"dxf-units"};
    const std::string line =
        "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDSEC\n0\nEOF\n";
    const struct {
        const char* insunits;
        double length;
    } cases[] = {{"1", 25.4},   {"2", 304.8}, {"4", 1.0},   {"6", 1000.0},
                 {"13", 0.001}, {"21", 1.0},  {"abc", 1.0}, {nullptr, 1.0}};
    for (const auto& c : cases) {
        const std::string header = c.insunits
                                       ? std::string("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n") +
                                             c.insunits + "\n0\nENDSEC\n"
                                       : std::string();
        const auto parts = load_dxf_part(write(dir, "u.dxf", header + line), false);
        ASSERT_TRUE(parts) << parts.error().message();
        EXPECT_NEAR(bounds_of(*parts->parts[0]).max_x, c.length, c.length * 1e-12)
            << (c.insunits ? c.insunits : "no header");
    }
    const auto latin1 = load_dxf_part(write(dir, "caf\xc3\xa9.dxf", "0\nSECTION\n\xe9\n"), false);
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().message(),
              "Cannot read 'caf\xc3\xa9.dxf': stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace rid_uri::loader::loader_part_loaders_test
