/*
 * Exports small hand-made projects to SVG and compares the text, whole in the first test and by
 * lines in the others. Each test fills a project with parts, operations or a ready toolpath, so no
 * generation has to run before the export. The expected numbers share one mapping for the 100 by
 * 50 mm stock: a 5 mm border on each side and Y turned to point down, so a stock point (x, y) is
 * drawn at (x + 5, 55 - y). Checks that index into the body rely on the order of the exported
 * lines.
 */
#include "rid_uri/gcode/svg_export.hpp"

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/part/base_part.hpp"
#include "setup_sheet_support.hpp"

namespace rid_uri::gcode::gcode_svg_export_test {
namespace {

using lib_base::Uuid;
using project::test_support::TestOperation;
using sheet_test::lines_of;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// Joins n points with n - 1 line segments; fewer than two points give none, and writing the bound
// as i + 1 keeps the unsigned size from wrapping on an empty list. The closed flag adds no
// segment, so a closed shape has to repeat its first point: the square in the first test takes
// five points.
path::PathPtr polyline(const std::vector<Point3D>& points, bool closed) {
    path::SegmentList s;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        s.push_back(path::PathSegment::line(points[i], points[i + 1]));
    }
    return std::make_shared<path::BasePath>(path::BasePath::create("p", std::move(s), closed));
}

void add_part(project::Project& project, std::string name, std::vector<path::PathPtr> paths) {
    part::PathMap map;
    for (const auto& p : paths) {
        map.emplace(p->id(), p);
    }
    project.add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), std::move(name), map));
}

// The arc centre keeps its default, so a test that wants an arc drawn sets the centre on the
// returned move.
ToolMove move(MoveType type, Point3D target = {}, uint32_t number = 0) {
    ToolMove m;
    m.type = type;
    m.target = target;
    m.number = number;
    m.feed_rate = 1000;
    return m;
}

std::shared_ptr<project::Project> project_of(std::vector<ToolMove> moves,
                                             project::Vec3 stock = {100, 50, 10}) {
    auto p = project::Project::create("Sign", "Oak", stock, project::Machine::create("M"));
    // Turned off before the toolpath is stored, so that later edits in a test, such as adding a
    // part or moving the XY zero, leave the hand-made moves in place.
    p->generation_state()->set_auto_generate(false);
    Toolpath toolpath;
    toolpath.moves = std::move(moves);
    p->generation_state()->set_toolpath(0, {toolpath});
    return p;
}

std::string svg_of(const project::Project& p, const SvgExportOptions& options) {
    auto doc = export_svg(p, options);
    // The message is streamed when the check fails and not otherwise, so error() is not called on
    // a good result.
    EXPECT_TRUE(doc) << doc.error().message();
    return doc ? *doc : std::string();
}

// The lines between the svg start tag and its end tag.
std::vector<std::string> body_of(const std::string& doc) {
    std::vector<std::string> lines = lines_of(doc);
    // The XML declaration and the svg start tag take one line each, hence the 2. The range needs a
    // document of at least three lines.
    return std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
}

TEST(SvgExport, WorkedExample) {
    // The rapid is not drawn but does move the position, so the plunge at (10, 10) becomes a line
    // of zero length from (15, 45) to itself, and the cut to X 30 ends at (35, 45).
    const auto p =
        project_of({move(MoveType::ToolChange, {}, 1), move(MoveType::Rapid, {10, 10, 5}),
                    move(MoveType::Linear, {10, 10, -1}), move(MoveType::Linear, {30, 10, -1})});
    add_part(*p, "Part 1",
             {polyline({{10, 10, 0}, {30, 10, 0}, {30, 30, 0}, {10, 30, 0}, {10, 10, 0}}, true)});
    SvgExportOptions options =
        SvgExportOptions().with_layers({SvgLayer::Parts, SvgLayer::Toolpaths});
    options.stock_outline = true;
    // SVG paints later elements over earlier ones, so the order fixed here puts the stock outline
    // at the bottom, the parts above it and the toolpaths on top.
    EXPECT_EQ(
        svg_of(*p, options),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"110mm\" height=\"60mm\" viewBox=\"0 0 "
        "110 "
        "60\">\n"
        "  <g id=\"content\">\n"
        "    <rect x=\"5\" y=\"5\" width=\"100\" height=\"50\" fill=\"none\" stroke=\"#CCCCCC\" "
        "stroke-width=\"0.25\" stroke-dasharray=\"2,2\"/>\n"
        "    <g id=\"part-Part 1\">\n"
        "      <path fill=\"none\" stroke=\"#000000\" stroke-width=\"0.25\" d=\"M 15 45 L 35 45 L "
        "35 "
        "25 L 15 25 L 15 45 Z\"/>\n"
        "    </g>\n"
        "    <g id=\"toolpaths\">\n"
        "      <g id=\"toolpath-t1\" fill=\"none\" stroke=\"#ff7f0e\" stroke-width=\"0.25\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
        "        <line x1=\"15\" y1=\"45\" x2=\"15\" y2=\"45\"/>\n"
        "        <line x1=\"15\" y1=\"45\" x2=\"35\" y2=\"45\"/>\n"
        "      </g>\n"
        "    </g>\n"
        "  </g>\n"
        "</svg>\n");
}

TEST(SvgExport, LayersInAnyOrderAndTheDefault) {
    const auto p = project_of({move(MoveType::Linear, {30, 10, -1})});
    add_part(*p, "A&B <\"x\">", {polyline({{0, 0, 0}, {10, 0, 0}}, false)});
    add_part(*p, "Empty", {});
    // The project has a toolpath, yet it is missing here because parts are the sole default layer.
    // A part without paths still gets its group, and markup characters in a part's name are
    // escaped inside the id.
    const std::vector<std::string> parts_only = {
        "  <g id=\"content\">",
        "    <g id=\"part-A&amp;B &lt;&quot;x&quot;&gt;\">",
        "      <path fill=\"none\" stroke=\"#000000\" stroke-width=\"0.25\" d=\"M 5 55 L 15 55\"/>",
        "    </g>",
        "    <g id=\"part-Empty\">",
        "    </g>",
        "  </g>",
    };
    EXPECT_EQ(body_of(svg_of(*p, SvgExportOptions())), parts_only);
    EXPECT_EQ(body_of(svg_of(*p, SvgExportOptions().with_layers({}))), parts_only);
    const std::string ordered = svg_of(
        *p,
        SvgExportOptions().with_layers({SvgLayer::Parts, SvgLayer::Toolpaths, SvgLayer::CutArea}));
    // Neither the order of the list nor a repeated layer changes the document: toolpaths named
    // twice are drawn once.
    EXPECT_EQ(svg_of(*p, SvgExportOptions().with_layers({SvgLayer::Toolpaths, SvgLayer::Parts,
                                                         SvgLayer::Toolpaths, SvgLayer::CutArea})),
              ordered);

    // Empty colours leave their attributes out; no layer with data still
    // gives the content group.
    SvgExportOptions bare = SvgExportOptions().with_layers({SvgLayer::CutArea});
    bare.stock_outline = true;
    bare.stock_color.clear();
    EXPECT_EQ(body_of(svg_of(*p, bare)),
              (std::vector<std::string>{
                  "  <g id=\"content\">",
                  "    <rect x=\"5\" y=\"5\" width=\"100\" height=\"50\" fill=\"none\" "
                  "stroke-width=\"0.25\" stroke-dasharray=\"2,2\"/>",
                  "  </g>",
              }));
    SvgExportOptions plain;
    plain.fill_color.clear();
    plain.stroke_color.clear();
    // Index 2 is the first path, after the content group and the part's group. The stroke width
    // stays even when there is no stroke colour.
    EXPECT_EQ(body_of(svg_of(*p, plain))[2],
              "      <path stroke-width=\"0.25\" d=\"M 5 55 L 15 55\"/>");
}

TEST(SvgExport, ToolGroupsArcsAndTheLineChain) {
    // A quarter turn of radius 10 about the origin, from (10, 0) to (0, 10). Turning Y keeps the
    // picture upright, so the arc is still counter-clockwise on the page and its SVG sweep flag is
    // 0.
    ToolMove arc = move(MoveType::ArcCcw, {0, 10, -1});
    arc.arc_center = Point3D{0, 0, -1};
    ToolMove no_centre = move(MoveType::ArcCw, {20, 20, -1});
    // Moves that draw nothing differ in what they do to the position. The arc without a centre
    // still takes it to (20, 20), so the next line starts at (25, 35); the coolant move between
    // them leaves it there; the last tool change takes it to its own target (1, 1), drawn at (6,
    // 54).
    const auto p = project_of({
        move(MoveType::Linear, {10, 0, -1}),  // before any tool change: tool 0, from the origin
        arc,
        move(MoveType::Dwell),
        move(MoveType::ToolChange, {}, 12),
        move(MoveType::ToolChange, {}, 12),
        no_centre,
        move(MoveType::Coolant),
        move(MoveType::Linear, {30, 20, -1}),
        move(MoveType::ToolChange, {1, 1, 0}, 0xFFFFFFFFu),
        move(MoveType::Linear, {2, 2, -1}),
    });
    // The colour follows the tool number, not the order of appearance: t0 comes first here and t1
    // comes first in the worked example, with different colours. The repeated change to tool 12
    // opens no second group, and 0xFFFFFFFF is written as a signed number, giving t-1.
    EXPECT_EQ(
        body_of(svg_of(*p, SvgExportOptions().with_layers({SvgLayer::Toolpaths}))),
        (std::vector<std::string>{
            "  <g id=\"content\">",
            "    <g id=\"toolpaths\">",
            "      <g id=\"toolpath-t0\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"0.25\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\">",
            "        <line x1=\"5\" y1=\"55\" x2=\"15\" y2=\"55\"/>",
            "        <path d=\"M 15 55 A 10 10 0 0 0 5 45\"/>",
            "      </g>",
            "      <g id=\"toolpath-t12\" fill=\"none\" stroke=\"#2ca02c\" stroke-width=\"0.25\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\">",
            "        <line x1=\"25\" y1=\"35\" x2=\"35\" y2=\"35\"/>",
            "      </g>",
            "      <g id=\"toolpath-t-1\" fill=\"none\" stroke=\"#17becf\" stroke-width=\"0.25\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\">",
            "        <line x1=\"6\" y1=\"54\" x2=\"7\" y2=\"53\"/>",
            "      </g>",
            "    </g>",
            "  </g>",
        }));

    // The XY zero moves the work origin inside the stock.
    const auto shifted =
        project_of({move(MoveType::Rapid, {-10, -10, 5}), move(MoveType::Linear, {0, 0, -1})});
    // With the zero 10 mm into the stock on both axes, work point (-10, -10) is the stock's
    // corner, drawn at (5, 55), and (0, 0) is drawn at (15, 45).
    shifted->set_xy_zero(10, 10);
    EXPECT_EQ(body_of(svg_of(*shifted, SvgExportOptions().with_layers({SvgLayer::Toolpaths})))[3],
              "        <line x1=\"5\" y1=\"55\" x2=\"15\" y2=\"45\"/>");
    // No toolpath, no group.
    const auto none = project_of({});
    EXPECT_EQ(body_of(svg_of(*none, SvgExportOptions().with_layers({SvgLayer::Toolpaths}))).size(),
              2u);
}

TEST(SvgExport, CutAreaIsTheUnionOfEnabledFootprints) {
    const auto p = project_of({});
    const auto square = [](double x, double y, double size) {
        return lib_polygon::PolygonSet(
            {lib_polygon::Polygon::create(
                 {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}})
                 .value()});
    };
    auto a = TestOperation::create("A");
    a->region = square(0, 0, 10);
    auto b = TestOperation::create("B");
    b->region = square(5, 0, 10);
    auto off = TestOperation::create("Off");
    off->region = square(50, 30, 5);
    // Were it counted, its square at (50, 30) would add an outline apart from the merged one.
    off->core().set_enabled(false);
    auto empty = TestOperation::create("Empty");
    empty->region = lib_polygon::PolygonSet();
    for (const auto& op : {a, b, off, empty}) {
        ASSERT_TRUE(p->root_group()->add_child(op));
    }
    const std::vector<std::string> body =
        body_of(svg_of(*p, SvgExportOptions().with_layers({SvgLayer::CutArea})));
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[1],
              "    <g id=\"cut-area\" fill=\"#ffd966\" fill-opacity=\"0.4\" stroke=\"#b8860b\" "
              "stroke-width=\"0.25\">");
    // One merged outline of the two squares, 15 by 10.
    EXPECT_EQ(body[2].rfind("      <path d=\"M ", 0), 0u) << body[2];
    // The corners are looked up one by one so that the check holds whichever vertex the union
    // starts from. The far corner (15, 10), for example, is drawn at 20 45.
    for (const char* corner : {"5 55", "20 55", "20 45", "5 45"}) {
        EXPECT_NE(body[2].find(corner), std::string::npos) << corner << " in " << body[2];
    }
    EXPECT_EQ(body[2].substr(body[2].size() - 5), " Z\"/>");

    // One failing footprint fails the whole export with that operation's own error, rather than
    // dropping the operation from the union.
    auto broken = TestOperation::create("Broken");
    broken->failure = CamError::invalid_state("no footprint here");
    ASSERT_TRUE(p->root_group()->add_child(broken));
    const auto failed = export_svg(*p, SvgExportOptions().with_layers({SvgLayer::CutArea}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "no footprint here");
    // The failing footprint is not asked for without the layer.
    EXPECT_TRUE(export_svg(*p, SvgExportOptions()));
}

}  // namespace
}  // namespace rid_uri::gcode::gcode_svg_export_test
