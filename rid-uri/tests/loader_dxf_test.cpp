/*
 * Writes small DXF texts in memory, reads them back into documents and compares the values, unit
 * scale, paths, lines and error texts that come out with ones worked out by hand. Most import
 * tests go through one helper chain: a list of entity names and group pairs becomes text, the text
 * becomes a document, and its first entity is converted with a fresh budget. Bulge arcs are also
 * tested directly, and the last test runs whole entity lists to check skipping, stopping and the
 * line numbers in errors. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "lib_polygon/flatten.hpp"
#include "lib_polygon/spline.hpp"
#include "rid_uri/loader/dxf_document.hpp"
#include "rid_uri/loader/dxf_import.hpp"

namespace rid_uri::loader::loader_dxf_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;
using Pairs = std::vector<std::pair<int, std::string>>;

constexpr double kPi = std::numbers::pi;

// A DXF text of one ENTITIES section holding the given entities.
std::string dxf_text(const std::vector<std::pair<std::string, Pairs>>& entities,
                     const std::string& header = "") {
    // The header text goes in as it is, so it must consist of whole lines, code and value in turn,
    // each ending in a newline. Every line added here shifts the line numbers that errors report
    // for entities.
    std::string out = "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (const auto& [name, pairs] : entities) {
        out += "0\n" + name + "\n";
        // Pairs are written in the order given and repeats are kept, because a polyline or spline
        // takes its meaning from the order of repeated groups.
        for (const auto& [code, value] : pairs) {
            out += std::to_string(code) + "\n" + value + "\n";
        }
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

// The result of one conversion. An empty error means success, and the cursor is the index of the
// last entity record that the conversion used up.
struct Converted {
    std::vector<DxfPath> paths;
    std::vector<DxfLine> lines;
    std::string error;
    std::size_t cursor = 0;
};

// Converts the first entity of the list as the route would.
Converted convert(const std::vector<std::pair<std::string, Pairs>>& entities, double scale = 1.0) {
    // Going through text instead of building entities by hand puts the reader under test too: a
    // value such as "nan" or "oops" arrives as it would from a file.
    const DxfDocument doc = read_dxf_document(dxf_text(entities));
    Converted out;
    lib_polygon::TessellationBudget budget;
    // The converter appends to the two vectors and moves the cursor in place; its return value
    // only tells success from failure. The cursor starts at 0, so records after the first entity
    // count only if that entity consumes them.
    auto done = import_dxf(doc.entities, out.cursor, scale, budget, out.paths, out.lines);
    if (!done) {
        out.error = done.error();
    }
    return out;
}

Converted one(const std::string& name, const Pairs& pairs, double scale = 1.0) {
    return convert({{name, pairs}}, scale);
}

// The tolerance covers rounding in sines and cosines; results that should be exact are compared
// with EXPECT_EQ instead.
void expect_near(Vec2 got, Vec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-12) << what;
    EXPECT_NEAR(got.y, want.y, 1e-12) << what;
}

TEST(DxfEntityValues, FloatAndIntegerReading) {
    // Integers are stricter than floats: "12.5" and "1e3" read as floats but give the integer
    // default, and so does 2147483648, one above the 32-bit range. The lowest integer is spelled
    // -2147483647 - 1 because the literal 2147483648 alone does not fit a 32-bit int.
    const struct {
        const char* text;
        double as_float;      // default 7 when it does not read
        std::int32_t as_int;  // default 7 when it does not read
    } rows[] = {
        {" 12.5 ", 12.5, 7},
        {"+3", 3, 3},
        {"-42", -42, -42},
        {".5", 0.5, 7},
        {"1e3", 1000, 7},
        {"INF", INFINITY, 7},
        {"-Infinity", -INFINITY, 7},
        {"abc", 7, 7},
        {"", 7, 7},
        {"-", 7, 7},
        {"+-1", 7, 7},
        {"2147483647", 2147483647.0, 2147483647},
        {"-2147483648", -2147483648.0, -2147483647 - 1},
        {"2147483648", 2147483648.0, 7},
        {"99999999999", 99999999999.0, 7},
        {"1 2", 7, 7},
    };
    for (const auto& row : rows) {
        DxfEntity e;
        // The second group 40 shows that only the first one counts: when its text does not read,
        // the default 7 comes back and not 99.
        e.groups = {{40, row.text}, {40, "99"}};
        EXPECT_EQ(e.float_value(40, 7), row.as_float) << row.text;
        EXPECT_EQ(e.int_value(40, 7), row.as_int) << row.text;
        EXPECT_EQ(e.float_value(41, 7), 7);
    }
    DxfEntity nan;
    nan.groups = {{10, "nan"}, {10, "1"}};
    // NaN is a value that was read, not a failure to read, so the default 0 must not replace it.
    // The check needs isnan because NaN never equals itself.
    EXPECT_TRUE(std::isnan(nan.float_value(10, 0)));
    EXPECT_EQ(nan.values(10).size(), 2u);
    EXPECT_EQ(nan.values(10)[1], "1");
}

TEST(DxfDocumentReader, SectionsHeaderAndEntities) {
    // The text mixes padded CR LF lines with plain LF ones. It also places a LINE inside BLOCKS
    // and an ARC in a second ENTITIES section after EOF; neither may turn up among the entities.
    const std::string text =
        "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$INSUNITS\r\n 70\r\n     1\r\n"
        "  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n"
        "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n0\nLINE\n10\n5\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1\n10\n2\n20\n3\n0\ncircle\n40\n2\n0\nENDSEC\n"
        "0\nEOF\n0\nSECTION\n2\nENTITIES\n0\nARC\n0\nENDSEC\n";
    const DxfDocument doc = read_dxf_document(text);
    EXPECT_EQ(doc.header.at("$INSUNITS"), "1");
    EXPECT_EQ(doc.header.at("$ACADVER"), "AC1009");
    // Two entities are left, the LINE and the circle of the first ENTITIES section.
    ASSERT_EQ(doc.entities.size(), 2u);
    EXPECT_EQ(doc.entities[0].name, "LINE");
    ASSERT_EQ(doc.entities[0].groups.size(), 3u);
    EXPECT_EQ(doc.entities[0].float_value(10, 0), 1);
    // Both groups 10 are kept, while float_value above takes the first, 1 and not 2.
    EXPECT_EQ(doc.entities[0].values(10).size(), 2u);
    // The reader keeps the name's case as written.
    EXPECT_EQ(doc.entities[1].name, "circle");
    EXPECT_DOUBLE_EQ(dxf_unit_scale(doc), 25.4);

    // Text that holds no pairs, a bad code line and an open entity at the end.
    EXPECT_TRUE(read_dxf_document("hello\nworld\n").entities.empty());
    const DxfDocument cut = read_dxf_document("0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n4\nx1\n5\n");
    ASSERT_EQ(cut.entities.size(), 1u);
    // The pair "10, 4" before the bad code line stays with the LINE, and the entity left open at
    // the end is still delivered.
    EXPECT_EQ(cut.entities[0].groups.size(), 1u);
}

TEST(DxfDocumentReader, UnitScaleFromInsunits) {
    // Signs and blanks around the code are accepted. Codes outside the known range, text that is
    // not a number and a value too large for an integer all fall back to 1.0 and raise no error.
    const std::pair<const char*, double> rows[] = {
        {"0", 1.0},
        {"1", 25.4},
        {"+2", 304.8},
        {" 4 ", 1.0},
        {"6", 1000.0},
        {"13", 0.001},
        {"20", 3.0856775814913673e19},
        {"21", 1.0},
        {"-1", 1.0},
        {"abc", 1.0},
        {"99999999999", 1.0},
    };
    for (const auto& [code, scale] : rows) {
        const DxfDocument doc =
            read_dxf_document(dxf_text({}, std::string("9\n$INSUNITS\n70\n") + code + "\n"));
        EXPECT_EQ(dxf_unit_scale(doc), scale) << code;
    }
    // A header without the variable gives the same scale as code 0.
    EXPECT_EQ(dxf_unit_scale(read_dxf_document(dxf_text({}))), 1.0);
}

TEST(DxfImport, CoordinateChecksAfterScaling) {
    // The limit applies to the scaled value and includes its end: 100000 passes, while 4000 × 25.4
    // = 101600 fails. 1e308 × 10 overflows to infinity, so it is reported as invalid and not as
    // too large.
    const struct {
        const char* x;
        double scale;
        const char* error;
    } rows[] = {
        {"100000.0", 1.0, ""},
        {"-100000", 1.0, ""},
        {"100001", 1.0, "DXF coordinate exceeds maximum (100000.0 mm limit): 100001.0"},
        {"-100001", 1.0, "DXF coordinate exceeds maximum (100000.0 mm limit): -100001.0"},
        {"4000", 25.4, "DXF coordinate exceeds maximum (100000.0 mm limit): 101600.0"},
        {"NaN", 1.0, "DXF contains invalid coordinate (NaN or Infinity)"},
        {"1e308", 10.0, "DXF contains invalid coordinate (NaN or Infinity)"},
    };
    for (const auto& row : rows) {
        const Converted c = one("LINE", {{10, "0"}, {20, "1"}, {11, row.x}, {21, "2"}}, row.scale);
        EXPECT_EQ(c.error, row.error) << row.x;
        // A refused entity must leave nothing behind in the output.
        EXPECT_EQ(c.lines.size(), row.error[0] == '\0' ? 1u : 0u);
    }
    // Both ends are scaled: x1 = 1 × 2 = 2 and y2 = 4 × 2 = 8.
    const Converted line = one("LINE", {{10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}}, 2.0);
    ASSERT_EQ(line.lines.size(), 1u);
    EXPECT_EQ(line.lines[0].x1, 2);
    EXPECT_EQ(line.lines[0].y2, 8);

    // The first failing value in the order of its entity names the failure.
    EXPECT_EQ(one("CIRCLE", {{40, "200000"}, {10, "nan"}}).error,
              "DXF contains invalid coordinate (NaN or Infinity)");
}

TEST(DxfImport, ArcsAndCircles) {
    // 30 to 10 degrees runs 340 degrees counter-clockwise: over half a turn,
    // so a vertex halfway along (at 200 degrees) keeps the way round.
    const Converted arc = one("ARC", {{10, "1"}, {20, "2"}, {40, "3"}, {50, "30"}, {51, "10"}});
    ASSERT_EQ(arc.paths.size(), 1u);
    const auto& p = arc.paths[0];
    EXPECT_FALSE(p.closed);
    // The halfway vertex lies at 30 + 340 / 2 = 200 degrees, which is kPi * 10 / 9. Without it,
    // the two ends and the centre would leave only the shorter way round to be read.
    ASSERT_EQ(p.path.vertices.size(), 3u);
    expect_near(p.path.vertices[0], {1 + 3 * std::cos(kPi / 6), 2 + 3 * std::sin(kPi / 6)},
                "start");
    expect_near(p.path.vertices[1],
                {1 + 3 * std::cos(kPi * 10 / 9), 2 + 3 * std::sin(kPi * 10 / 9)}, "halfway");
    expect_near(p.path.vertices[2], {1 + 3 * std::cos(kPi / 18), 2 + 3 * std::sin(kPi / 18)},
                "end");
    // There is one slot per vertex. No edge leaves the last vertex, so its slot is straight.
    EXPECT_EQ(p.path.edge_arcs,
              (std::vector<EdgeArc>{EdgeArc::active({1, 2}, false), EdgeArc::active({1, 2}, false),
                                    EdgeArc::straight()}));

    // Equal angles are a full turn, closed on its start; angles are reduced
    // into one turn first, so -90 to 0 is a quarter.
    const Converted full = one("ARC", {{40, "1"}, {50, "45"}, {51, "45"}});
    ASSERT_EQ(full.paths.size(), 1u);
    EXPECT_TRUE(full.paths[0].closed);
    ASSERT_EQ(full.paths[0].path.vertices.size(), 3u);
    // Compared exactly, because a closed path has to repeat its start; computing the end from the
    // angle again could leave a rounding gap.
    EXPECT_EQ(full.paths[0].path.vertices[0], full.paths[0].path.vertices[2]);
    // Halfway round from 45 degrees is 225 degrees, where sine and cosine are both -√0.5.
    expect_near(full.paths[0].path.vertices[1], {-std::sqrt(0.5), -std::sqrt(0.5)}, "halfway");
    // An end angle of NaN counts as 0 here and is not refused as a coordinate would be. The start
    // -90 becomes 270, and 270 to 360 is the quarter from (0, -1) to (1, 0).
    const Converted quarter = one("ARC", {{40, "1"}, {50, "-90"}, {51, "nan"}});
    ASSERT_EQ(quarter.paths.size(), 1u);
    expect_near(quarter.paths[0].path.vertices[0], {0, -1}, "reduced start");
    expect_near(quarter.paths[0].path.vertices[1], {1, 0}, "non-finite end");

    // The scale acts on centre and radius alike: centre (50, 60) and radius 20 give a start at
    // (70, 60). The circle is two half turns through (30, 60).
    const Converted circle = one("CIRCLE", {{10, "5"}, {20, "6"}, {40, "2"}}, 10.0);
    ASSERT_EQ(circle.paths.size(), 1u);
    const auto& c = circle.paths[0];
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.path.vertices, (std::vector<Vec2>{{70, 60}, {30, 60}, {70, 60}}));
    EXPECT_EQ(c.path.edge_arcs,
              (std::vector<EdgeArc>{EdgeArc::active({50, 60}, false),
                                    EdgeArc::active({50, 60}, false), EdgeArc::straight()}));

    // A radius of zero or below builds no path.
    for (const char* name : {"ARC", "CIRCLE"}) {
        EXPECT_TRUE(one(name, {{40, "0"}}).paths.empty()) << name;
        EXPECT_TRUE(one(name, {{40, "-1"}}).paths.empty()) << name;
    }
}

TEST(FittedPathFromBulges, ArcsFromBulges) {
    // A bulge is the tangent of a quarter of the arc's angle, positive for counter-clockwise.
    // Bulge 1 is therefore a half circle, tan(45°), whose centre is the middle of the chord: (1,
    // 0) between (0, 0) and (2, 0).
    const BulgeVertex ccw[] = {{0, 0, 1}, {2, 0, 0}};
    const auto half = fitted_path_from_bulges(ccw, false);
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(half->vertices, (std::vector<Vec2>{{0, 0}, {2, 0}}));
    EXPECT_EQ(half->edge_arcs[0], EdgeArc::active({1, 0}, false));
    EXPECT_EQ(half->edge_arcs[1], EdgeArc::straight());

    const BulgeVertex cw[] = {{0, 0, -1}, {2, 0, 0}};
    EXPECT_EQ(fitted_path_from_bulges(cw, false)->edge_arcs[0], EdgeArc::active({1, 0}, true));

    // A quarter circle: bulge tan(22.5°) from (1,0) to (0,1) about the origin.
    const BulgeVertex quarter[] = {{1, 0, std::tan(kPi / 8)}, {0, 1, 0}};
    const EdgeArc q = fitted_path_from_bulges(quarter, false)->edge_arcs[0];
    EXPECT_NEAR(q.center.x, 0, 1e-12);
    EXPECT_NEAR(q.center.y, 0, 1e-12);

    // Over a chord of 2 this bulge would need a radius of about 2 / (4 × 5e-11) = 1e10, so the
    // edge is taken as straight.
    const BulgeVertex tiny[] = {{0, 0, 5e-11}, {2, 0, 0}};
    EXPECT_EQ(fitted_path_from_bulges(tiny, false)->edge_arcs[0], EdgeArc::straight());

    // Closed: the last vertex's bulge curves the closing edge back to vertex 0.
    const BulgeVertex ring[] = {{0, 0, 0}, {2, 0, 1}};
    const auto closed = fitted_path_from_bulges(ring, true);
    // Closing appends vertex 0 again, so two bulge vertices give three path vertices and the
    // closing edge has a slot of its own, index 1.
    EXPECT_EQ(closed->vertices, (std::vector<Vec2>{{0, 0}, {2, 0}, {0, 0}}));
    EXPECT_EQ(closed->edge_arcs[1], EdgeArc::active({1, 0}, false));

    // Ends 1e-10 apart count as the same point. A bulge between them defines no usable arc, so the
    // call fails and does not drop the edge.
    const BulgeVertex same[] = {{1, 1, 0.5}, {1 + 1e-10, 1, 0}};
    const auto coincident = fitted_path_from_bulges(same, false);
    ASSERT_FALSE(coincident.has_value());
    EXPECT_EQ(coincident.error().to_string(),
              "invalid argument: start and end must not be coincident");
}

TEST(DxfImport, LightweightPolylines) {
    // The pending vertex takes the bulge read before its successor's x.
    const Converted bulged = one("LWPOLYLINE", {{90, "3"},
                                                {70, "0"},
                                                {10, "0"},
                                                {20, "0"},
                                                {42, "1"},
                                                {10, "2"},
                                                {20, "0"},
                                                {10, "4"},
                                                {20, "0"}});
    ASSERT_EQ(bulged.paths.size(), 1u);
    const auto& b = bulged.paths[0];
    EXPECT_FALSE(b.closed);
    EXPECT_EQ(b.path.vertices, (std::vector<Vec2>{{0, 0}, {2, 0}, {4, 0}}));
    // The bulge applies to the edge that leaves its vertex and must not carry over: (0, 0) to (2,
    // 0) is a half circle, (2, 0) to (4, 0) is straight.
    EXPECT_EQ(b.path.edge_arcs[0], EdgeArc::active({1, 0}, false));
    EXPECT_EQ(b.path.edge_arcs[1], EdgeArc::straight());

    // Almost closed without the flag: closed, the first vertex repeated.
    const Converted near =
        one("LWPOLYLINE", {{10, "0"}, {20, "0"}, {10, "5"}, {20, "0"}, {10, "0.05"}, {20, "0"}});
    ASSERT_EQ(near.paths.size(), 1u);
    EXPECT_TRUE(near.paths[0].closed);
    // The vertex at 0.05 is kept and a short closing edge is added after it; the end is not
    // snapped onto the start.
    EXPECT_EQ(near.paths[0].path.vertices, (std::vector<Vec2>{{0, 0}, {5, 0}, {0.05, 0}, {0, 0}}));

    // With flag 1 the gap does not matter: (5, 5) is far from the start, and the path still closes
    // with a fourth vertex.
    const Converted flagged =
        one("LWPOLYLINE",
            {{70, "1"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "0"}, {10, "5"}, {20, "5"}});
    EXPECT_TRUE(flagged.paths[0].closed);
    EXPECT_EQ(flagged.paths[0].path.vertices.size(), 4u);

    // A coordinate or bulge that is not a number is refused, never read
    // as 0 or passed over.
    EXPECT_EQ(one("LWPOLYLINE", {{10, "0"}, {20, "0"}, {10, "oops"}, {10, "4"}, {20, "0"}}).error,
              "group 10 holds 'oops', which is not a number");
    EXPECT_EQ(one("LWPOLYLINE", {{10, "0"}, {20, "0"}, {42, "0,5"}, {10, "4"}, {20, "0"}}).error,
              "group 42 holds '0,5', which is not a number");
    // One vertex makes no edge, so nothing is built.
    EXPECT_TRUE(one("LWPOLYLINE", {{10, "0"}, {20, "0"}}).paths.empty());
    // A doubled point with a bulge passes on the error of fitted_path_from_bulges unchanged.
    EXPECT_EQ(one("LWPOLYLINE", {{10, "0"}, {20, "0"}, {42, "1"}, {10, "0"}, {20, "0"}}).error,
              "invalid argument: start and end must not be coincident");
}

TEST(DxfImport, PolylinesConsumeTheirVertices) {
    const Converted open = convert({{"POLYLINE", {{66, "1"}, {70, "0"}}},
                                    {"VERTEX", {{10, "0"}, {20, "0"}, {42, "-1"}}},
                                    {"VERTEX", {{10, "2"}, {20, "0"}}},
                                    {"SEQEND", {}},
                                    {"LINE", {}}});
    EXPECT_EQ(open.error, "");
    // The cursor rests on the SEQEND at index 3, so a caller that steps on by one continues with
    // the LINE.
    EXPECT_EQ(open.cursor, 3u);
    ASSERT_EQ(open.paths.size(), 1u);
    EXPECT_FALSE(open.paths[0].closed);
    EXPECT_EQ(open.paths[0].path.edge_arcs[0], EdgeArc::active({1, 0}, true));

    // Meshes build nothing and skip their records; a vertex list without an
    // end record leaves the cursor on its last vertex.
    for (const char* flags : {"16", "64"}) {
        // The NaN in the first VERTEX shows that a mesh's vertices are skipped without their
        // coordinates being checked.
        const Converted mesh = convert({{"POLYLINE", {{70, flags}}},
                                        {"VERTEX", {{10, "nan"}}},
                                        {"VERTEX", {}},
                                        {"SEQEND", {}},
                                        {"CIRCLE", {{40, "1"}}}});
        EXPECT_EQ(mesh.error, "") << flags;
        EXPECT_EQ(mesh.cursor, 3u) << flags;
        EXPECT_TRUE(mesh.paths.empty()) << flags;
    }
    // A spline-fit polyline (a drawing program's "spline" of a polyline,
    // flag 4) lists the curve's vertices (flag 8) and then the frame of
    // control points (flag 16) the curve was fitted to: only the curve is
    // drawn, not a line back to the frame and the frame itself.
    const Converted fitted = convert({{"POLYLINE", {{66, "1"}, {70, "4"}, {75, "6"}}},
                                      {"VERTEX", {{10, "0"}, {20, "0"}, {70, "8"}}},
                                      {"VERTEX", {{10, "20"}, {20, "15"}, {70, "8"}}},
                                      {"VERTEX", {{10, "40"}, {20, "0"}, {70, "8"}}},
                                      {"VERTEX", {{10, "0"}, {20, "0"}, {70, "16"}}},
                                      {"VERTEX", {{10, "10"}, {20, "20"}, {70, "16"}}},
                                      {"VERTEX", {{10, "30"}, {20, "20"}, {70, "16"}}},
                                      {"VERTEX", {{10, "40"}, {20, "0"}, {70, "16"}}},
                                      {"SEQEND", {}}});
    // Seven vertices and the SEQEND are consumed, frame records included, although only three
    // vertices are drawn.
    EXPECT_EQ(fitted.cursor, 8u);
    ASSERT_EQ(fitted.paths.size(), 1u);
    EXPECT_FALSE(fitted.paths[0].closed);
    EXPECT_EQ(fitted.paths[0].path.vertices, (std::vector<Vec2>{{0, 0}, {20, 15}, {40, 0}}));

    const Converted unended = convert({{"POLYLINE", {{70, "1"}}},
                                       {"VERTEX", {{10, "0"}, {20, "0"}}},
                                       {"VERTEX", {{10, "1"}, {20, "0"}}},
                                       {"VERTEX", {{10, "1"}, {20, "1"}}},
                                       {"LINE", {}}});
    // The LINE at index 4 must be left for the caller, so the cursor stops at the last VERTEX,
    // index 3.
    EXPECT_EQ(unended.cursor, 3u);
    EXPECT_TRUE(unended.paths[0].closed);
    EXPECT_EQ(unended.paths[0].path.vertices.size(), 4u);
    // With no vertices after it, the POLYLINE consumes only itself.
    EXPECT_EQ(convert({{"POLYLINE", {}}}).cursor, 0u);
    // One vertex is too few for a path, yet its coordinate is still checked and refused.
    EXPECT_EQ(convert({{"POLYLINE", {}}, {"VERTEX", {{20, "1e6"}}}}).error,
              "DXF coordinate exceeds maximum (100000.0 mm limit): 1000000.0");
}

Pairs spline_pairs(const std::vector<Vec2>& points, const std::vector<std::string>& weights,
                   const std::string& degree = "3") {
    // The leading group 20 comes before any group 10 and so belongs to no control point. Its NaN
    // would make every spline below fail if the converter took it for a coordinate.
    Pairs pairs = {{20, "nan"}, {71, degree}};
    for (const std::string& w : weights) {
        pairs.emplace_back(41, w);
    }
    for (const Vec2& p : points) {
        // std::to_string writes six decimals, which loses nothing for the whole-number points used
        // in these tests.
        pairs.emplace_back(10, std::to_string(p.x));
        pairs.emplace_back(20, std::to_string(p.y));
    }
    return pairs;
}

TEST(DxfImport, SplinesByDegreeAndWeights) {
    const std::vector<Vec2> three = {{0, 0}, {10, 10}, {20, 0}};
    // Degree 3 needs at least four control points. With three, the converter joins the points by
    // straight edges and reports no error.
    const Converted fallback = one("SPLINE", spline_pairs(three, {}));
    ASSERT_EQ(fallback.paths.size(), 1u);
    EXPECT_EQ(fallback.paths[0].path.vertices, three);
    EXPECT_EQ(fallback.paths[0].path.edge_arcs, std::vector<EdgeArc>(3, EdgeArc::straight()));

    Pairs closed = spline_pairs(three, {}, "2");
    closed.emplace_back(70, "1");
    // Three points of degree 2 need 3 + 2 + 1 = 6 knots; a list of one is replaced by uniform
    // knots.
    closed.emplace_back(40, "0");  // a knot list of the wrong length
    const Converted ring = one("SPLINE", closed);
    EXPECT_EQ(one("SPLINE", spline_pairs(three, {}, "1")).paths[0].path.vertices.size(), 3u);
    ASSERT_EQ(ring.paths.size(), 1u);
    EXPECT_TRUE(ring.paths[0].closed);
    const auto uniform = lib_polygon::BSplineCurve::with_uniform_knots(2, three)->to_fitted_path();
    // The closed flag marks the path but leaves the curve's own vertices as they are.
    EXPECT_EQ(ring.paths[0].path.vertices, uniform->vertices);

    const std::vector<Vec2> four = {{0, 0}, {10, 20}, {30, 20}, {40, 0}};
    const auto bspline = lib_polygon::BSplineCurve::with_uniform_knots(3, four)->to_fitted_path();
    const auto nurbs =
        lib_polygon::NurbsCurve::with_uniform_knots(3, four, {1, 2, 1, 1})->to_fitted_path();
    // If the two curves were equal, the comparisons below could not tell whether the weights were
    // used.
    ASSERT_NE(bspline->vertices, nurbs->vertices);
    EXPECT_EQ(one("SPLINE", spline_pairs(four, {"1", "1", "1", "1"})).paths[0].path.vertices,
              bspline->vertices);
    // Two weights for four points do not match, so they are ignored and the plain B-spline is
    // built.
    EXPECT_EQ(one("SPLINE", spline_pairs(four, {"1", "1"})).paths[0].path.vertices,
              bspline->vertices);
    EXPECT_EQ(one("SPLINE", spline_pairs(four, {"1", "2", "1", "1"})).paths[0].path.vertices,
              nurbs->vertices);

    // The limit is checked ahead of the fallback for too few points: four points cannot carry
    // degree 1000, yet the answer is an error and not a straight-edged path.
    EXPECT_EQ(one("SPLINE", spline_pairs(four, {}, "1000")).error,
              "SPLINE degree 1000 exceeds the limit of 32");
    EXPECT_EQ(one("SPLINE", spline_pairs(four, {"1", "0", "1", "1"})).error,
              "invalid argument: weights must be positive, but weights[1]=0.0");
    Pairs nan_knots = spline_pairs(four, {});
    // Eight knots is the right count for four points of degree 3 (4 + 3 + 1), so the list is used
    // and its NaN is refused. A list of the wrong length would be replaced before that.
    for (int i = 0; i < 8; ++i) {
        nan_knots.emplace_back(40, i == 4 ? "nan" : "0");
    }
    EXPECT_EQ(one("SPLINE", nan_knots).error, "DXF contains invalid coordinate (NaN or Infinity)");
    // A single control point gives nothing to draw.
    EXPECT_TRUE(one("SPLINE", spline_pairs({{1, 1}}, {})).paths.empty());
    // A curve whose control points coincide collapses to a point: nothing.
    const Converted point = one("SPLINE", spline_pairs({{5, 5}, {5, 5}, {5, 5}, {5, 5}}, {}));
    EXPECT_EQ(point.error, "");
    EXPECT_TRUE(point.paths.empty());
}

TEST(DxfImport, Ellipses) {
    // Group 11/21 is the end of the major axis measured from the centre, and group 40 the ratio of
    // minor to major: 20 × 0.5 gives a half-axis of 10. Without groups 41 and 42 the ellipse is
    // whole.
    const Converted full =
        one("ELLIPSE", {{10, "0"}, {20, "0"}, {11, "20"}, {21, "0"}, {40, "0.5"}});
    ASSERT_EQ(full.paths.size(), 1u);
    const auto& f = full.paths[0];
    EXPECT_TRUE(f.closed);
    EXPECT_EQ(f.path.vertices.front(), f.path.vertices.back());
    EXPECT_EQ(f.path.edge_arcs.size(), f.path.vertices.size());
    // Every vertex lies on the ellipse x²/20² + y²/10² = 1.
    for (const Vec2& v : f.path.vertices) {
        EXPECT_NEAR(v.x * v.x / 400 + v.y * v.y / 100, 1.0, 1e-12);
    }

    const Converted half =
        one("ELLIPSE", {{11, "20"}, {21, "0"}, {40, "0.5"}, {41, "0"}, {42, std::to_string(kPi)}});
    ASSERT_EQ(half.paths.size(), 1u);
    EXPECT_FALSE(half.paths[0].closed);
    expect_near(half.paths[0].path.vertices.front(), {20, 0}, "half start");
    // std::to_string(kPi) is "3.141593", about 3.5e-7 past half a turn. That moves x by only about
    // 1e-12 but y by about 3.5e-6, so only x is compared closely.
    EXPECT_NEAR(half.paths[0].path.vertices.back().x, -20, 1e-9);

    // Ellipses are stricter than arcs: equal start and end parameters are an error and not a full
    // turn, and a NaN parameter is refused and not read as 0.
    const struct {
        Pairs pairs;
        const char* error;
    } failures[] = {
        {{{11, "1"}, {41, "1"}, {42, "1"}}, "invalid argument: sweepAngle must not be zero"},
        {{{11, "1"}, {40, "0"}}, "invalid argument: b must be > 0, got 0.0"},
        {{{11, "1"}, {41, "nan"}}, "DXF contains invalid coordinate (NaN or Infinity)"},
    };
    for (const auto& row : failures) {
        EXPECT_EQ(one("ELLIPSE", row.pairs).error, row.error);
    }
    // A major axis of zero length builds no path, while a ratio of 0 above is an error.
    EXPECT_TRUE(one("ELLIPSE", {{11, "0"}, {21, "0"}}).paths.empty());
}

// Entities drawn in their own plane: a mirror in a drawing program writes
// ARC, CIRCLE and polylines with the extrusion −Z, whose plane coordinates
// run with X reversed, and an ELLIPSE whose minor axis then lies on the
// other side of its major one. In the plan they land mirrored, their arcs
// turning the other way; LINEs and SPLINEs are drawn in the plan itself.
TEST(DxfImport, EntitiesInTheirOwnPlaneLandInThePlan) {
    const Pairs below = {{210, "0"}, {220, "0"}, {230, "-1"}};
    // The first list is taken by value, so the shared pairs stay unchanged. The extrusion comes
    // last, which shows that the groups need not stand ahead of the coordinates they affect.
    const auto with = [](Pairs pairs, const Pairs& more) {
        pairs.insert(pairs.end(), more.begin(), more.end());
        return pairs;
    };
    // Centre (-5, 5) in its plane, 270 to 90 degrees counter-clockwise
    // there: in the plan the left end of a slot, (5, 0) round (0, 5) to
    // (5, 10), clockwise.
    const Converted arc =
        one("ARC", with({{10, "-5"}, {20, "5"}, {40, "5"}, {50, "270"}, {51, "90"}}, below));
    ASSERT_EQ(arc.paths.size(), 1u) << arc.error;
    const auto& a = arc.paths[0].path;
    // 270 to 90 degrees is exactly half a turn, so no halfway vertex is added. The start in the
    // plane is (-5, 0), and reversing X makes it (5, 0).
    ASSERT_EQ(a.vertices.size(), 2u);
    expect_near(a.vertices[0], {5, 0}, "arc start");
    expect_near(a.vertices[1], {5, 10}, "arc end");
    EXPECT_EQ(a.edge_arcs[0], EdgeArc::active({5, 5}, true));

    const Converted circle = one("CIRCLE", with({{10, "-20"}, {20, "5"}, {40, "2"}}, below));
    ASSERT_EQ(circle.paths.size(), 1u);
    // The start at angle 0 is x = -20 + 2 = -18 in the plane, so the path begins at 18 and not at
    // 22.
    EXPECT_EQ(circle.paths[0].path.vertices, (std::vector<Vec2>{{18, 5}, {22, 5}, {18, 5}}));
    EXPECT_EQ(circle.paths[0].path.edge_arcs[0], EdgeArc::active({20, 5}, true));

    // A bulge counter-clockwise in its plane is clockwise in the plan.
    const Converted light = one(
        "LWPOLYLINE",
        with({{10, "-10"}, {20, "0"}, {42, "1"}, {10, "-30"}, {20, "0"}, {10, "-30"}, {20, "20"}},
             below));
    ASSERT_EQ(light.paths.size(), 1u);
    EXPECT_EQ(light.paths[0].path.vertices, (std::vector<Vec2>{{10, 0}, {30, 0}, {30, 20}}));
    EXPECT_EQ(light.paths[0].path.edge_arcs[0], EdgeArc::active({20, 0}, true));

    // Only the POLYLINE record carries the extrusion, so its vertices have to take it from there.
    // Closing repeats the mirrored first vertex, (1, 0).
    const Converted heavy = convert({{"POLYLINE", with({{66, "1"}, {70, "1"}}, below)},
                                     {"VERTEX", {{10, "-1"}, {20, "0"}, {42, "1"}}},
                                     {"VERTEX", {{10, "-3"}, {20, "0"}}},
                                     {"VERTEX", {{10, "-3"}, {20, "4"}}},
                                     {"SEQEND", {}}});
    ASSERT_EQ(heavy.paths.size(), 1u);
    EXPECT_EQ(heavy.paths[0].path.vertices, (std::vector<Vec2>{{1, 0}, {3, 0}, {3, 4}, {1, 0}}));
    EXPECT_EQ(heavy.paths[0].path.edge_arcs[0], EdgeArc::active({2, 0}, true));

    // A quarter of an ellipse from its major axis end (20, 0): up to
    // (0, 10) under +Z, down to (0, -10) under −Z.
    const Pairs half = {{11, "20"}, {21, "0"}, {40, "0.5"}, {41, "0"}, {42, "1.5707963267948966"}};
    const Converted up = one("ELLIPSE", half);
    // The axis end is given in the plan's own coordinates, so the start stays at (20, 0) under
    // both normals; only the direction of travel round the normal flips.
    const Converted down = one("ELLIPSE", with(half, below));
    ASSERT_EQ(up.paths.size(), 1u);
    ASSERT_EQ(down.paths.size(), 1u);
    expect_near(up.paths[0].path.vertices.back(), {0, 10}, "ellipse under +Z");
    expect_near(down.paths[0].path.vertices.back(), {0, -10}, "ellipse under -Z");
    expect_near(down.paths[0].path.vertices.front(), {20, 0}, "ellipse start");

    // A LINE and a 3-D POLYLINE are the plan's own whatever they say.
    const Converted line = one("LINE", with({{10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}}, below));
    ASSERT_EQ(line.lines.size(), 1u);
    EXPECT_EQ(line.lines[0].x1, 1);
    // Flag 8 marks the polyline as 3-D. Its vertices keep their x of 1 and 3 where the flat
    // polyline above had its x reversed.
    const Converted spatial = convert({{"POLYLINE", with({{66, "1"}, {70, "8"}}, below)},
                                       {"VERTEX", {{10, "1"}, {20, "0"}}},
                                       {"VERTEX", {{10, "3"}, {20, "0"}}},
                                       {"SEQEND", {}}});
    ASSERT_EQ(spatial.paths.size(), 1u);
    EXPECT_EQ(spatial.paths[0].path.vertices, (std::vector<Vec2>{{1, 0}, {3, 0}}));

    // A leaning plane is seen from above: a circle of radius 10 in the plane
    // whose normal is (0, -0.6, 0.8), raised 10 along it, is the ellipse of
    // half-axes 10 and 8 about (0, -6), and no arc of the path strays from
    // it by more than 0.01 mm.
    const Converted leaning =
        one("CIRCLE", {{10, "0"}, {20, "0"}, {30, "10"}, {40, "10"}, {220, "-0.6"}, {230, "0.8"}});
    ASSERT_EQ(leaning.paths.size(), 1u) << leaning.error;
    // Ten along the normal is (0, -6, 8), which puts the centre at y = -6 in the plan, and the
    // tilt shortens the other half-axis to 10 × 0.8 = 8.
    const auto& l = leaning.paths[0].path;
    EXPECT_TRUE(leaning.paths[0].closed);
    // A plain circle would have three vertices; more than eight show that the ellipse was
    // approximated by many short edges.
    ASSERT_GT(l.vertices.size(), 8u);
    for (std::size_t i = 0; i + 1 < l.vertices.size(); ++i) {
        const Vec2 p = l.vertices[i];
        const Vec2 q = l.vertices[i + 1];
        // The edge's midpoint, on its arc where it is one.
        Vec2 m{(p.x + q.x) / 2, (p.y + q.y) / 2};
        if (l.edge_arcs[i].is_active()) {
            const Vec2 c = l.edge_arcs[i].center;
            const double r = std::hypot(p.x - c.x, p.y - c.y);
            const double along = std::hypot(m.x - c.x, m.y - c.y);
            // The chord's midpoint is pushed out from the centre to the arc's radius. This needs
            // an arc of less than half a turn, since the midpoint of a half turn is the centre
            // itself and the distance divided by would be 0.
            m = {c.x + (m.x - c.x) * r / along, c.y + (m.y - c.y) * r / along};
        }
        for (const Vec2 v : {p, m}) {
            // k is 1 on the ellipse. Along the shorter half-axis a stray of 0.01 changes k by 0.01
            // / 8 = 0.00125, which sets the tolerance.
            const double k = std::hypot(v.x / 10, (v.y + 6) / 8);
            EXPECT_NEAR(k, 1.0, 0.01 / 8) << i;
        }
    }

    // A direction that is not a number is refused with its group code, while a NaN gets the
    // coordinate message. Neither falls back to the plan.
    EXPECT_EQ(one("CIRCLE", {{40, "1"}, {230, "down"}}).error,
              "group 230 holds 'down', which is not a number");
    EXPECT_EQ(one("ARC", {{40, "1"}, {51, "90"}, {210, "nan"}}).error,
              "DXF contains invalid coordinate (NaN or Infinity)");
    // No direction at all is the plan's own.
    EXPECT_EQ(one("CIRCLE", {{10, "1"}, {40, "1"}, {230, "0"}}).paths[0].path.vertices[0],
              (Vec2{2, 0}));
}

TEST(DxfImport, WholeListStopsAtTheFirstFailure) {
    const DxfDocument doc = read_dxf_document(dxf_text({{"TEXT", {{10, "nan"}}},
                                                        {"VERTEX", {}},
                                                        {"LINE", {{11, "1"}}},
                                                        {"CIRCLE", {{40, "1"}}},
                                                        {"Line", {{10, "nan"}}},
                                                        {"POLYLINE", {}},
                                                        {"VERTEX", {{10, "1"}}},
                                                        {"VERTEX", {{10, "2"}}},
                                                        {"SEQEND", {}}}));
    // The TEXT and the stray VERTEX are passed over, and so is "Line", because names match by
    // case; its NaN is never looked at.
    const auto geometry = import_dxf_entities(doc.entities, 1.0);
    ASSERT_TRUE(geometry.has_value()) << geometry.error();
    EXPECT_EQ(geometry->lines.size(), 1u);
    // The CIRCLE gives one path and the POLYLINE, with its two vertices, the other.
    EXPECT_EQ(geometry->paths.size(), 2u);

    // The refusal names the entity and the line of its name (the header
    // and the section openings take lines 1 to 10), with one prefix of its
    // own: a curve's error text keeps its single "invalid argument: ".
    const DxfDocument bad = read_dxf_document(
        dxf_text({{"LINE", {}}, {"ARC", {{40, "inf"}}}, {"LINE", {{10, "2e5"}}}}));
    EXPECT_EQ(bad.entities.at(1).line, 14u);
    EXPECT_EQ(import_dxf_entities(bad.entities, 1.0).error(),
              "line 14: ARC entity: DXF contains invalid coordinate (NaN or Infinity)");
    const DxfDocument flat = read_dxf_document(
        dxf_text({{"LINE", {}}, {"ELLIPSE", {{11, "1"}, {40, "0"}}}}, "9\n$INSUNITS\n70\n4\n"));
    EXPECT_EQ(import_dxf_entities(flat.entities, 1.0).error(),
              "line 18: ELLIPSE entity: invalid argument: b must be > 0, got 0.0");
}

}  // namespace
}  // namespace rid_uri::loader::loader_dxf_test
