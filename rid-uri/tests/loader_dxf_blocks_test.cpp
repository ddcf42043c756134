// INSERT entities placing the blocks of a DXF drawing, beside its other
// entities: base point, scale, rotation, mirroring, column and row arrays,
// nesting, layers, blocks the drawing lacks, and the limits of nesting and
// of what the copies may take.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/loader/dxf_load.hpp"

namespace rid_uri::loader::loader_dxf_blocks_test {
namespace {

std::string number(double v) {
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

std::string line(double x1, double y1, double x2, double y2, const char* layer = "0") {
    return std::string("0\nLINE\n8\n") + layer + "\n10\n" + number(x1) + "\n20\n" + number(y1) +
           "\n11\n" + number(x2) + "\n21\n" + number(y2) + "\n";
}

std::string circle(double cx, double cy, double r) {
    return "0\nCIRCLE\n8\n0\n10\n" + number(cx) + "\n20\n" + number(cy) + "\n40\n" + number(r) +
           "\n";
}

std::string arc(double cx, double cy, double r, double start, double end) {
    return "0\nARC\n8\n0\n10\n" + number(cx) + "\n20\n" + number(cy) + "\n40\n" + number(r) +
           "\n50\n" + number(start) + "\n51\n" + number(end) + "\n";
}

// A block named `name` with base point (bx, by) holding `body`.
std::string block(const std::string& name, double bx, double by, const std::string& body) {
    return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n" + number(bx) + "\n20\n" + number(by) +
           "\n3\n" + name + "\n" + body + "0\nENDBLK\n8\n0\n";
}

// An INSERT; `extra` holds its further groups (scales, rotation, arrays).
std::string insert(const std::string& name, double x, double y, const std::string& extra = "",
                   const char* layer = "0") {
    return std::string("0\nINSERT\n8\n") + layer + "\n2\n" + name + "\n10\n" + number(x) +
           "\n20\n" + number(y) + "\n" + extra;
}

std::string drawing(const std::string& blocks, const std::string& entities) {
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

// The line (from 1) on which `needle` begins in `text`, counting from the
// `nth` occurrence (from 0).
std::size_t line_of(const std::string& text, const std::string& needle, std::size_t nth = 0) {
    std::size_t at = text.find(needle);
    for (std::size_t k = 0; k < nth; ++k) {
        at = text.find(needle, at + 1);
    }
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

DxfPaths read(const std::string& text) {
    auto paths = dxf_text_paths(text, "a.dxf", true);
    EXPECT_TRUE(paths) << paths.error().message();
    return paths ? std::move(*paths) : DxfPaths{};
}

struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};

// Every segment end and, for arcs, the points a quarter, half and three
// quarters along.
Box box_of(const path::BasePath& p) {
    Box b;
    for (const auto& s : p.segment_span()) {
        for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const auto q = s.point_at(t);
            b.x0 = std::min(b.x0, q.x);
            b.y0 = std::min(b.y0, q.y);
            b.x1 = std::max(b.x1, q.x);
            b.y1 = std::max(b.y1, q.y);
        }
    }
    return b;
}

void expect_box(const path::BasePath& p, Box want, double within = 1e-9) {
    const Box b = box_of(p);
    EXPECT_NEAR(b.x0, want.x0, within);
    EXPECT_NEAR(b.y0, want.y0, within);
    EXPECT_NEAR(b.x1, want.x1, within);
    EXPECT_NEAR(b.y1, want.y1, within);
}

// A 2 × 1 rectangle of lines from the block's base at (1, 1).
const std::string kRectangle =
    block("Rect", 1, 1, line(1, 1, 3, 1) + line(3, 1, 3, 2) + line(3, 2, 1, 2) + line(1, 2, 1, 1));

TEST(DxfBlocks, InsertsBesideOtherEntitiesArePlaced) {
    // A LINE, then the rectangle at (10, 0), turned 90° and twice as large
    // (its base point lands on the insertion point), named in another case.
    const DxfPaths placed = read(
        drawing(kRectangle, line(0, -5, 4, -5) + insert("RECT", 10, 0, "41\n2\n42\n2\n50\n90\n")));
    ASSERT_EQ(placed.paths.size(), 2u);
    EXPECT_FALSE(placed.paths[0].closed());
    EXPECT_TRUE(placed.paths[1].closed());
    EXPECT_EQ(placed.paths[1].segment_span().size(), 4u);
    expect_box(placed.paths[1], {8, 0, 10, 4});

    // Columns and rows, spaced along the turned axes: a 3 × 2 array.
    const DxfPaths array = read(drawing(
        kRectangle, insert("Rect", 0, 0, "70\n3\n71\n2\n44\n5\n45\n10\n") + line(100, 0, 110, 0)));
    ASSERT_EQ(array.paths.size(), 7u);
    std::vector<std::pair<double, double>> corners;
    for (std::size_t k = 0; k < 6; ++k) {
        const Box b = box_of(array.paths[k]);
        corners.emplace_back(b.x0, b.y0);
    }
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<double, double>>{
                           {0, 0}, {0, 10}, {5, 0}, {5, 10}, {10, 0}, {10, 10}}));
    const DxfPaths turned =
        read(drawing(kRectangle, insert("Rect", 0, 0, "50\n90\n70\n2\n44\n5\n")));
    ASSERT_EQ(turned.paths.size(), 2u);
    expect_box(turned.paths[1], {-1, 5, 0, 7});
}

TEST(DxfBlocks, ArcsUnderEveryTransform) {
    const std::string round = block("Round", 0, 0, circle(0, 0, 1) + arc(5, 0, 1, 0, 90));
    // Mirrored: the circle stays a circle, the quarter arc turns the other
    // way about its mirrored centre.
    const DxfPaths mirrored = read(drawing(round, insert("Round", 0, 0, "41\n-1\n")));
    ASSERT_EQ(mirrored.paths.size(), 2u);
    expect_box(mirrored.paths[0], {-1, -1, 1, 1});
    const auto& quarter = mirrored.paths[1].segment_span();
    ASSERT_EQ(quarter.size(), 1u);
    ASSERT_TRUE(quarter[0].is_arc());
    EXPECT_NEAR(quarter[0].center.x, -5, 1e-12);
    EXPECT_NEAR(quarter[0].sweep, -std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(quarter[0].end.y, 1, 1e-12);

    // Scales that differ: the circle is an ellipse of semi-axes 3 and 1,
    // every point within 0.01 mm of it.
    const DxfPaths stretched = read(drawing(round, insert("Round", 0, 0, "41\n3\n")));
    ASSERT_EQ(stretched.paths.size(), 2u);
    const path::BasePath& ellipse = stretched.paths[0];
    EXPECT_TRUE(ellipse.closed());
    expect_box(ellipse, {-3, -1, 3, 1}, 0.01);
    std::size_t checked = 0;
    for (const auto& s : ellipse.segment_span()) {
        for (const double t : {0.0, 0.3, 0.5, 0.7}) {
            const auto q = s.point_at(t);
            // The ellipse's implicit form, scaled to a distance near it.
            const double off = std::hypot(q.x / 3, q.y) - 1;
            EXPECT_LT(std::fabs(off), 0.01 / 1.0) << q.x << " " << q.y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 8u);
}

TEST(DxfBlocks, InsertsInTheirOwnPlane) {
    // An INSERT with the extrusion −Z, as a mirror writes it: its insertion
    // point and its turn are those of its own plane, whose X runs the other
    // way. The rectangle at (-10, 0) there, turned 90°, spans x from 10 to
    // 11 in the plan; the block's quarter arc about (5, 0) lands about
    // (-5, 0) turning clockwise.
    const std::string round = block("Round", 0, 0, arc(5, 0, 1, 0, 90));
    const DxfPaths placed =
        read(drawing(kRectangle + round, insert("Rect", -10, 0, "50\n90\n230\n-1\n") +
                                             insert("Round", 0, 0, "230\n-1\n")));
    ASSERT_EQ(placed.paths.size(), 2u);
    const bool rectangle_first = placed.paths[0].segment_span().size() == 4;
    expect_box(placed.paths[rectangle_first ? 0 : 1], {10, 0, 11, 2});
    const auto& quarter = placed.paths[rectangle_first ? 1 : 0].segment_span();
    ASSERT_EQ(quarter.size(), 1u);
    ASSERT_TRUE(quarter[0].is_arc());
    EXPECT_NEAR(quarter[0].center.x, -5, 1e-12);
    EXPECT_NEAR(quarter[0].sweep, -std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(quarter[0].start.x, -6, 1e-12);
    EXPECT_NEAR(quarter[0].end.y, 1, 1e-12);
}

TEST(DxfBlocks, NestingLayersAndMissingBlocks) {
    // "Pair" holds two rectangles, one on its own layer; drawn by an INSERT
    // on layer "Parts", the one on layer "0" takes that layer, the other
    // keeps its own.
    const std::string blocks =
        kRectangle +
        block("Pair", 0, 0,
              insert("Rect", 0, 0) + line(50, 0, 60, 0, "Marks") + insert("Rect", 20, 0));
    const DxfPaths nested = read(drawing(blocks, insert("Pair", 100, 0, "", "Parts")));
    ASSERT_EQ(nested.paths.size(), 3u);
    std::vector<std::string> names;
    for (const auto& p : nested.paths) {
        names.push_back(p.name().value_or("-"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Marks", "Parts 1", "Parts 2"}));
    expect_box(nested.paths[1], {100, 0, 102, 1});

    // An INSERT of a block the drawing lacks places nothing, and says so.
    const DxfPaths missing =
        read(drawing(kRectangle, line(0, 0, 1, 0) + insert("Gone", 0, 0) + insert("gone", 1, 1)));
    EXPECT_EQ(missing.paths.size(), 1u);
    EXPECT_EQ(missing.warnings,
              (std::vector<std::string>{
                  "2 INSERTs place nothing: the drawing defines no block 'Gone', 'gone'"}));

    // A SPLINE of fit points alone inside a block is left out at each
    // placing and counted there; one that has control points beside its fit
    // points is drawn and not counted.
    const std::string fit_only =
        "0\nSPLINE\n8\n0\n71\n3\n11\n0\n21\n0\n11\n2\n21\n1\n11\n4\n21\n0\n";
    const std::string both =
        "0\nSPLINE\n8\n0\n71\n3\n10\n0\n20\n5\n10\n1\n20\n6\n10\n3\n20\n6\n10\n4\n20\n5\n"
        "11\n0\n21\n5\n11\n4\n21\n5\n";
    const DxfPaths splines = read(drawing(block("Curve", 0, 0, fit_only + line(0, 0, 4, 0)),
                                          insert("Curve", 0, 0) + insert("Curve", 10, 0) + both));
    EXPECT_EQ(splines.paths.size(), 3u);
    EXPECT_EQ(splines.warnings,
              (std::vector<std::string>{"2 SPLINEs are left out: they are given by fit points "
                                        "alone, without control points"}));

    // A label inside a block is left out at each placing, and counted so.
    const DxfPaths labelled =
        read(drawing(block("Tag", 0, 0, line(0, 0, 4, 0) + "0\nTEXT\n8\n0\n1\nA\n"),
                     insert("Tag", 0, 0) + insert("Tag", 0, 10)));
    EXPECT_EQ(labelled.paths.size(), 2u);
    EXPECT_EQ(labelled.warnings,
              (std::vector<std::string>{
                  "2 TEXT and MTEXT entities are left out: their letters are drawn from fonts, "
                  "not by paths of the file; explode the text to lines and curves in the "
                  "drawing program to cut it"}));

    // So is a fill: a HATCH inside a block, counted at each placing.
    const DxfPaths filled =
        read(drawing(block("Fill", 0, 0, line(0, 0, 4, 0) + "0\nHATCH\n8\n0\n2\nSOLID\n"),
                     insert("Fill", 0, 0) + insert("Fill", 0, 10)));
    EXPECT_EQ(filled.paths.size(), 2u);
    EXPECT_EQ(filled.warnings,
              (std::vector<std::string>{
                  "2 entities are left out: 2 HATCH draw no line, arc, circle, ellipse, "
                  "polyline or spline that is read as a path; draw what is to be cut as such "
                  "in the drawing program (a hatch's boundary as a closed polyline)"}));
}

TEST(DxfBlocks, NestingAndCopiesAreBounded) {
    // A block that inserts itself nests without end: the refusal names the
    // INSERT of the drawing, the block and the INSERT within it.
    const std::string loop =
        drawing(block("Loop", 0, 0, line(0, 0, 1, 0) + insert("Loop", 1, 0)), insert("Loop", 0, 0));
    const auto looped = dxf_text_paths(loop, "a.dxf", true);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error().message(),
              "Invalid coordinate or entity in DXF file 'a.dxf': line " +
                  std::to_string(line_of(loop, "INSERT", 1)) +
                  ": INSERT entity: block 'Loop': line " + std::to_string(line_of(loop, "INSERT")) +
                  ": INSERT entity: blocks nest deeper than 16 INSERTs (block 'Loop' may insert "
                  "itself)");

    // 1000 × 1000 copies of the rectangle's eight ends: refused before one
    // is placed.
    const std::string thousands =
        drawing(kRectangle, insert("Rect", 0, 0, "70\n1000\n71\n1000\n44\n5\n45\n5\n"));
    const auto many = dxf_text_paths(thousands, "a.dxf", true);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message(),
              "Invalid coordinate or entity in DXF file 'a.dxf': line " +
                  std::to_string(line_of(thousands, "INSERT")) +
                  ": INSERT entity: block "
                  "'Rect' placed 1000000 times would need about " +
                  std::to_string(static_cast<std::size_t>(
                      std::ceil(8e6 * static_cast<double>(kDxfBytesPerPlacedVertex) / 1048576.0))) +
                  " MiB, beyond the drawing's budget of 1024 MiB for the pieces of its blocks; "
                  "explode fewer copies into the drawing");

    // A copy placed beyond the coordinate limit is refused like a drawn one.
    const auto far =
        dxf_text_paths(drawing(kRectangle, insert("Rect", 0, 0, "41\n1e6\n")), "a.dxf", true);
    ASSERT_FALSE(far);
    EXPECT_NE(far.error().message().find("DXF coordinate exceeds maximum (100000.0 mm limit)"),
              std::string::npos)
        << far.error().message();
}

}  // namespace
}  // namespace rid_uri::loader::loader_dxf_blocks_test
