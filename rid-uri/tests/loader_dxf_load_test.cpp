// DXF files read into a part, and refusals of files that would import as
// less than they hold: cut short, empty, or drawing no path.

#include "rid_uri/loader/dxf_load.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/loader/path_chains.hpp"
#include "rid_uri/loader/svg_import.hpp"
#include "temp_dir.hpp"

namespace rid_uri::loader::loader_dxf_load_test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string entities(const std::string& body) {
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

std::string line(double x1, double y1, double x2, double y2) {
    std::ostringstream out;
    out << "0\nLINE\n8\n0\n10\n"
        << x1 << "\n20\n"
        << y1 << "\n11\n"
        << x2 << "\n21\n"
        << y2 << "\n";
    return out.str();
}

std::string outcome(const CamResult<DxfPaths>& result) {
    return result ? std::to_string(result->paths.size()) + " paths" : result.error().message();
}

TEST(DxfLoad, RefusesFilesCutShortEmptyOrWithoutPaths) {
    const struct {
        std::string text;
        std::string outcome;
    } cases[] = {
        {"", "Nothing to import from 'a.dxf': the file is empty"},
        {" \r\n\n", "Nothing to import from 'a.dxf': the file is empty"},
        // Cut in the middle of its ENTITIES section, then between sections.
        {"0\nSECTION\n2\nENTITIES\n" + line(0, 0, 10, 0) + line(10, 0, 10, 10),
         "Cannot import 'a.dxf': the DXF file ends before the end of its ENTITIES section: is "
         "it complete?"},
        {"0\nSECTION\n2\nENTITIES\n" + line(0, 0, 10, 0) + "0\nENDSEC\n",
         "Cannot import 'a.dxf': the DXF file ends before its EOF group: is it complete?"},
        {"0\nSECTION\n2\nENTITIES\n" + line(0, 0, 10, 0) + "0\nEN",
         "Cannot import 'a.dxf': the DXF file ends before the end of its ENTITIES section: is "
         "it complete?"},
        // An SVG given as DXF, and text that stops being DXF part-way.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" height=\"5\"/></svg>\n",
         "Cannot import 'a.dxf': line 1 is not a DXF group code"},
        {"0\nSECTION\n2\nENTITIES\n" + line(0, 0, 10, 0) + "LINE\n0\n",
         "Cannot import 'a.dxf': line 17 is not a DXF group code"},
        // A group code that does not read anywhere else: a section's name, a
        // header variable's value, between entities, in a later section.
        {"0\nSECTION\nx2\nHEADER\n0\nENDSEC\n" + entities(line(0, 0, 10, 0)),
         "Cannot import 'a.dxf': line 3 is not a DXF group code"},
        {"0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n7O\n4\n0\nENDSEC\n" + entities(line(0, 0, 10, 0)),
         "Cannot import 'a.dxf': line 7 is not a DXF group code"},
        {entities(line(0, 0, 10, 0) + "1.5\nx\n" + line(10, 0, 10, 10)),
         "Cannot import 'a.dxf': line 17 is not a DXF group code"},
        {"0\nSECTION\n2\nENTITIES\n" + line(0, 0, 10, 0) +
             "0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n-\n0\nENDSEC\n0\nEOF\n",
         "Cannot import 'a.dxf': line 23 is not a DXF group code"},
        // A circle 40 m across, beyond the radius a path's arc may have.
        {entities("0\nCIRCLE\n10\n0\n20\n0\n40\n20000\n"),
         "Invalid coordinate or entity in DXF file 'a.dxf': Invalid arc metadata (arcs are never "
         "linearized): center=(0.0000,0.0000) start=(20000.0000,0.0000) "
         "end=(-20000.0000,0.0000) r1=20000.0000 r2=20000.0000"},
        // An ellipse whose minor axis is 8e8 times its major one.
        {entities("0\nELLIPSE\n10\n0\n20\n0\n11\n20\n21\n5\n40\n842822390\n"),
         "Invalid coordinate or entity in DXF file 'a.dxf': line 6: ELLIPSE entity: DXF "
         "coordinate exceeds maximum (100000.0 mm limit): 17375228688.0"},
        // Whole files that draw nothing.
        {"0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nEOF\n",
         "Nothing to import from 'a.dxf': it holds no entities"},
        {entities("0\nTEXT\n1\nhello\n0\nTEXT\n1\nagain\n0\nINSERT\n2\nblock\n"),
         "Nothing to import from 'a.dxf': it holds 1 INSERT and 2 TEXT entities, none of them a "
         "line, arc, circle, ellipse, polyline or spline that draws a path"},
        // Whole files that do.
        {entities(line(0, 0, 10, 0)), "1 paths"},
        {entities(line(0, 0, 10, 0)) + "trailing text after the end\n", "1 paths"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = dxf_text_paths(c.text, "a.dxf", false);
        EXPECT_EQ(outcome(result), c.outcome);
        if (!result) {
            EXPECT_EQ(result.error().kind(), CamError::Kind::Load);
        }
    }
}

TEST(DxfLoad, LinesChainIntoPathsWithinATenthOfAMillimetre) {
    // A square of four lines in mixed order and directions, corners 0.05 mm
    // apart; two more lines whose ends are 0.2 mm apart stay two paths.
    const std::string text =
        entities(line(10, 0, 10, 10) + line(0, 0, 10.05, 0) + line(0, 10, 10, 10) +
                 line(0, 10, 0, 0) + line(50, 0, 60, 0) + line(60.2, 0, 70, 0));
    const auto loaded = dxf_text_paths(text, "a.dxf", true);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const auto* paths = &loaded->paths;
    ASSERT_EQ(paths->size(), 3u);
    EXPECT_TRUE((*paths)[0].closed());
    EXPECT_EQ((*paths)[0].segments()->size(), 4u);
    EXPECT_FALSE((*paths)[1].closed());
    EXPECT_FALSE((*paths)[2].closed());
    EXPECT_EQ((*paths)[1].segments()->size(), 1u);

    // Inches: a unit line is 25.4 mm, moved to the origin.
    const std::string inches =
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n1\n0\nENDSEC\n" + entities(line(3, 3, 4, 3));
    const auto scaled = dxf_text_paths(inches, "a.dxf", false);
    ASSERT_TRUE(scaled) << scaled.error().message();
    ASSERT_EQ(scaled->paths.size(), 1u);
    const auto& segment = scaled->paths[0].segments()->front();
    EXPECT_NEAR(segment.start.x, 0.0, 1e-9);
    EXPECT_NEAR(segment.end.x, 25.4, 1e-9);
}

TEST(DxfLoad, ImperialDrawingWithoutAUnitIsWarned) {
    // KiCad plots a board in inches as R12 with "$MEASUREMENT" 0 and no
    // "$INSUNITS": read at scale 1, it would cut 25.4 times too small unless
    // the user is told.
    const std::string warning =
        "The drawing names no unit ($INSUNITS) and its $MEASUREMENT 0 says it is drawn in "
        "imperial units: a drawing unit is read as 1 mm; if the drawing is in inches, scale the "
        "part by 25.4";
    const auto header = [](const std::string& variables) {
        return "0\nSECTION\n2\nHEADER\n" + variables + "0\nENDSEC\n" + entities(line(0, 0, 2, 0));
    };
    const struct {
        std::string text;
        double length;
        bool warned;
    } cases[] = {
        {header("9\n$ANGBASE\n50\n0.0\n9\n$ANGDIR\n70\n1\n9\n$MEASUREMENT\n70\n0\n"), 2.0, true},
        {header("9\n$INSUNITS\n70\n0\n9\n$MEASUREMENT\n70\n0\n"), 2.0, true},
        {header("9\n$INSUNITS\n70\n1\n9\n$MEASUREMENT\n70\n0\n"), 50.8, false},
        {header("9\n$INSUNITS\n70\n4\n9\n$MEASUREMENT\n70\n0\n"), 2.0, false},
        {header("9\n$MEASUREMENT\n70\n1\n"), 2.0, false},
        {header(""), 2.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = dxf_text_paths(c.text, "a.dxf", false);
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_EQ(read->paths.size(), 1u);
        EXPECT_NEAR(read->paths[0].segments()->front().end.x, c.length, 1e-9);
        EXPECT_EQ(read->warnings,
                  c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{});
    }
}

std::string arc(double cx, double cy, double r, double start, double end) {
    std::ostringstream out;
    out << "0\nARC\n8\n0\n10\n"
        << cx << "\n20\n"
        << cy << "\n40\n"
        << r << "\n50\n"
        << start << "\n51\n"
        << end << "\n";
    return out.str();
}

// An arc segment as the outline runs through it: the point halfway along,
// its centre and its signed sweep in degrees; a line by its ends.
struct Piece {
    bool arc;
    double x;
    double y;
    double cx = 0;
    double cy = 0;
    double sweep = 0;
};

std::vector<Piece> pieces_of(const path::BasePath& p) {
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    std::vector<Piece> out;
    for (const auto& s : *p.segments()) {
        if (s.is_arc()) {
            const auto mid = s.point_at(0.5);
            out.push_back({true, mid.x, mid.y, s.center.x, s.center.y, s.sweep * kDegrees});
        } else {
            out.push_back({false, s.end.x, s.end.y});
        }
    }
    return out;
}

void expect_pieces(const path::BasePath& p, const std::vector<Piece>& want) {
    const auto got = pieces_of(p);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].arc, want[i].arc);
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9);
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9);
        EXPECT_NEAR(got[i].cx, want[i].cx, 1e-9);
        EXPECT_NEAR(got[i].cy, want[i].cy, 1e-9);
        EXPECT_NEAR(got[i].sweep, want[i].sweep, 1e-9);
    }
    // Each segment starts where the one before it ends.
    const auto& segments = *p.segments();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        EXPECT_NEAR(segments[i].start.x, segments[i - 1].end.x, 1e-9) << i;
        EXPECT_NEAR(segments[i].start.y, segments[i - 1].end.y, 1e-9) << i;
    }
}

// Outlines are often drawn as separate LINE and ARC entities: they join into
// one closed path, arcs kept exact and turned about where the outline runs
// through them backwards.
TEST(DxfLoad, LinesArcsAndOpenPolylinesChainIntoOneOutline) {
    const fs::path file = fs::path(VELLORAN_TEST_DATA) / "dxf" / "rounded-rectangle.dxf";
    const auto rounded_read = dxf_text_paths(read_file(file), "rounded-rectangle.dxf", true);
    ASSERT_TRUE(rounded_read) << rounded_read.error().message();
    const auto* rounded = &rounded_read->paths;
    ASSERT_EQ(rounded->size(), 1u);
    EXPECT_TRUE((*rounded)[0].closed());
    // Grown from the first ARC in the file (top left) at its end, by the
    // piece whose end lies nearest: counter-clockwise from the top left.
    const double h = 5.0 * std::sqrt(0.5);
    expect_pieces((*rounded)[0], {{true, 5 - h, 35 + h, 5, 35, 90},
                                  {false, 0, 5},
                                  {true, 5 - h, 5 - h, 5, 5, 90},
                                  {false, 55, 0},
                                  {true, 55 + h, 5 - h, 55, 5, 90},
                                  {false, 60, 35},
                                  {true, 55 + h, 35 + h, 55, 35, 90},
                                  {false, 5, 40}});
    const auto& segments = *(*rounded)[0].segments();
    EXPECT_NEAR(segments.front().start.x, segments.back().end.x, 1e-9);
    EXPECT_NEAR(segments.front().start.y, segments.back().end.y, 1e-9);

    // A 40 x 20 plate with a notch of radius 5 in its top edge and two
    // rounded corners on its right, the upper one a bulge of an open
    // LWPOLYLINE. The notch ARC starts the chain and grows at its end, so
    // the outline runs clockwise and both corners are met backwards. The bottom line runs
    // 0.05 mm past the lower corner's end: the arc keeps its own end.
    const double b = std::tan(3.14159265358979323846 / 8);  // a quarter turn
    std::ostringstream polyline;
    polyline.precision(17);
    polyline << "0\nLWPOLYLINE\n90\n3\n70\n0\n10\n40\n20\n5\n10\n40\n20\n15\n42\n"
             << b << "\n10\n35\n20\n20\n10\n25\n20\n20\n";
    const std::string plate =
        entities(arc(20, 20, 5, 180, 0) + line(15, 20, 0, 20) + line(0, 0, 0, 20) +
                 line(0, 0, 35.05, 0) + arc(35, 5, 5, 270, 0) + polyline.str());
    const auto notched_read = dxf_text_paths(plate, "plate.dxf", true);
    ASSERT_TRUE(notched_read) << notched_read.error().message();
    const auto* notched = &notched_read->paths;
    ASSERT_EQ(notched->size(), 1u);
    EXPECT_TRUE((*notched)[0].closed());
    expect_pieces((*notched)[0], {{true, 20, 15, 20, 20, 180},
                                  {false, 35, 20},
                                  {true, 35 + h, 15 + h, 35, 15, -90},
                                  {false, 40, 5},
                                  {true, 35 + h, 5 - h, 35, 5, -90},
                                  {false, 0, 0},
                                  {false, 0, 20},
                                  {false, 15, 20}});

    // What touches nothing keeps its place and form: the importer's paths
    // in entity order (a circle, a lone arc), then the chains of the lines;
    // an arc 0.2 mm from a line stays apart.
    const auto apart_read =
        dxf_text_paths(entities(line(0, 0, 10, 0) + "0\nCIRCLE\n10\n50\n20\n50\n40\n3\n" +
                                arc(10, 5.2, 5, 270, 0) + line(10, 0, 10, -10)),
                       "a.dxf", true);
    ASSERT_TRUE(apart_read) << apart_read.error().message();
    const auto* apart = &apart_read->paths;
    ASSERT_EQ(apart->size(), 3u);
    EXPECT_TRUE((*apart)[0].closed());
    EXPECT_EQ((*apart)[0].segments()->size(), 2u);
    EXPECT_FALSE((*apart)[1].closed());
    expect_pieces((*apart)[1], {{true, 10 + h, 5.2 - h, 10, 5.2, 90}});
    EXPECT_FALSE((*apart)[2].closed());
    EXPECT_EQ((*apart)[2].segments()->size(), 2u);
}

// An arc as it comes out of the import: the sum of its segments' sweeps
// (degrees), the line segments among them, and every arc segment's radius
// and centre.
struct Drawn {
    double sweep = 0;
    std::size_t lines = 0;
    std::vector<double> radii;
    std::vector<std::pair<double, double>> centres;
};

Drawn drawn(const path::BasePath& p) {
    Drawn d;
    for (const auto& s : *p.segments()) {
        if (s.is_arc()) {
            d.sweep += s.sweep * 180.0 / 3.14159265358979323846;
            d.radii.push_back(s.radius);
            d.centres.emplace_back(s.center.x, s.center.y);
        } else {
            ++d.lines;
        }
    }
    return d;
}

// Arcs keep their sweep whatever the distance between their ends; joins move
// no arc and no end beyond the tolerance; what is left open or out is said.
TEST(DxfLoad, ArcsKeepTheirSweepAndJoinsMoveNoArc) {
    const struct {
        const char* what;
        std::string text;
        std::size_t paths;
        bool closed;
        double sweep;  // of the first path's arcs, degrees
        std::size_t lines;
        std::vector<std::string> warnings;
    } cases[] = {
        // Ends within the tolerance close the arc by a short line.
        {"an arc of 359.4 degrees, its ends 0.05 mm apart",
         entities(arc(0, 0, 5, 0.5, 359.9)),
         1,
         true,
         359.4,
         1,
         {}},
        {"an arc whose angles differ by 0.05 degrees the long way round",
         entities(arc(0, 0, 5, 10, 9.95)),
         1,
         true,
         359.95,
         1,
         {}},
        {"equal angles: the whole circle", entities(arc(0, 0, 5, 45, 45)), 1, true, 360, 0, {}},
        // Written out: the helper's six digits would round the angles equal.
        {"a sweep too small to part its ends is left out, beside a line",
         entities("0\nARC\n8\n0\n10\n10000\n20\n10000\n40\n0.001\n50\n10\n51\n"
                  "10.00000000001\n" +
                  line(0, 0, 10, 0)),
         1,
         false,
         0,
         1,
         {"1 ARC is left out: its ends are one point short of a full turn"}},
        // Two quarter arcs of radius 10 whose ends miss by 0.06 mm at both
        // joins: each keeps its centre and radius, short lines bridge them.
        {"two arcs 0.06 mm apart at both ends",
         entities(arc(0, 0, 10, 0, 90) + arc(10, 10.06, 10, 180, 270)),
         1,
         true,
         180,
         2,
         {}},
        // A SPLINE given by fit points alone (as some generators write them)
        // draws nothing here, and says so.
        {"a spline of fit points only, beside a line",
         entities("0\nSPLINE\n8\n0\n70\n8\n71\n3\n74\n3\n11\n0\n21\n5\n11\n5\n21\n8\n11\n9\n"
                  "21\n5\n" +
                  line(0, 0, 10, 0)),
         1,
         false,
         0,
         1,
         {"1 SPLINE is left out: it is given by fit points alone, without control points"}},
        // Text is the drawing program's fonts, no path of the file: left
        // out, and said.
        {"a TEXT and an MTEXT label beside a line",
         entities("0\nTEXT\n8\n0\n10\n1\n20\n2\n40\n3\n1\nPART 7\n"
                  "0\nMTEXT\n8\n0\n10\n1\n20\n6\n40\n3\n1\nCut here\n" +
                  line(0, 0, 10, 0)),
         1,
         false,
         0,
         1,
         {"2 TEXT and MTEXT entities are left out: their letters are drawn from fonts, not by "
          "paths of the file; explode the text to lines and curves in the drawing program to "
          "cut it"}},
        // Fills, points and dimensions show in the drawing program but hold
        // no path: left out, and said, by kind.
        {"a HATCH, two POINTs and a DIMENSION beside a line",
         entities("0\nHATCH\n8\n0\n2\nSOLID\n0\nPOINT\n8\n0\n10\n1\n20\n2\n"
                  "0\nPOINT\n8\n0\n10\n3\n20\n2\n0\nDIMENSION\n8\n0\n2\n*D1\n" +
                  line(0, 0, 10, 0)),
         1,
         false,
         0,
         1,
         {"4 entities are left out: 1 DIMENSION, 1 HATCH and 2 POINT draw no line, arc, "
          "circle, ellipse, polyline or spline that is read as a path; draw what is to be cut "
          "as such in the drawing program (a hatch's boundary as a closed polyline)"}},
        // A block's attribute shows as text unless flagged invisible.
        {"a shown and an invisible ATTRIB beside a line",
         entities("0\nATTRIB\n8\n0\n10\n1\n20\n2\n40\n1\n1\nBracket A\n2\nPART\n70\n0\n"
                  "0\nATTRIB\n8\n0\n10\n1\n20\n2\n40\n1\n1\nB-1\n2\nID\n70\n1\n" +
                  line(0, 0, 10, 0)),
         1,
         false,
         0,
         1,
         {"1 entity is left out: 1 ATTRIB draws no line, arc, circle, ellipse, polyline or "
          "spline that is read as a path; draw what is to be cut as such in the drawing program "
          "(a hatch's boundary as a closed polyline)"}},
        // Lines 0.2 mm apart stay apart, and the near miss is named.
        {"a gap of 0.2 mm",
         entities(line(0, 0, 10, 0) + line(10.2, 0, 20, 0)),
         2,
         false,
         0,
         1,
         {"1 gap of 0.1 to 0.3 mm between path ends is left open, at (10, 0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = dxf_text_paths(c.text, "a.dxf", true);
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_EQ(read->paths.size(), c.paths);
        const auto& p = read->paths.front();
        EXPECT_EQ(p.closed(), c.closed);
        const Drawn d = drawn(p);
        EXPECT_NEAR(d.sweep, c.sweep, 1e-9);
        EXPECT_EQ(d.lines, c.lines);
        EXPECT_EQ(read->warnings, c.warnings);
    }

    // The bridged arcs: radii and centres as written, every arc end on its
    // own circle, each bridge 0.06 mm long, the path closed on its start.
    const auto bridged = dxf_text_paths(
        entities(arc(0, 0, 10, 0, 90) + arc(10, 10.06, 10, 180, 270)), "a.dxf", true);
    ASSERT_TRUE(bridged) << bridged.error().message();
    const auto& segments = *bridged->paths.front().segments();
    const Drawn d = drawn(bridged->paths.front());
    for (const double r : d.radii) {
        EXPECT_DOUBLE_EQ(r, 10.0);
    }
    EXPECT_EQ(d.centres, (std::vector<std::pair<double, double>>{{0.0, 0.0}, {10.0, 10.06}}));
    for (const auto& s : segments) {
        if (!s.is_arc()) {
            EXPECT_NEAR(std::hypot(s.end.x - s.start.x, s.end.y - s.start.y), 0.06, 1e-9);
        }
    }
    EXPECT_EQ(segments.front().start.x, segments.back().end.x);
    EXPECT_EQ(segments.front().start.y, segments.back().end.y);
}

// Pieces drawn twice are dropped, so that no path runs along one twice;
// a line there and back never closes; coordinates must be numbers; only
// near misses are warned of.
TEST(DxfLoad, RepeatedPiecesNumbersAndNearMisses) {
    const auto read = [](const std::string& text) {
        auto paths = dxf_text_paths(text, "a.dxf", true);
        EXPECT_TRUE(paths) << paths.error().message();
        return paths ? std::move(*paths) : DxfPaths{};
    };
    const auto segments = [](const DxfPaths& paths) {
        std::size_t n = 0;
        for (const auto& p : paths.paths) {
            n += p.segment_span().size();
        }
        return n;
    };
    // A square with one side drawn twice (once the other way round): one
    // closed path of four sides.
    const DxfPaths square =
        read(entities(line(0, 0, 10, 0) + line(10, 0, 10, 10) + line(10, 0, 0, 0) +
                      line(10, 10, 0, 10) + line(0, 10, 0, 0)));
    ASSERT_EQ(square.paths.size(), 1u);
    EXPECT_TRUE(square.paths[0].closed());
    EXPECT_EQ(segments(square), 4u);
    EXPECT_EQ(
        square.warnings,
        (std::vector<std::string>{"1 piece is left out: drawn again exactly over an earlier one"}));
    // A LINE drawn twice is one open line, not a closed path A→B→A.
    const DxfPaths twice = read(entities(line(0, 0, 10, 0) + line(0, 0, 10, 0)));
    ASSERT_EQ(twice.paths.size(), 1u);
    EXPECT_FALSE(twice.paths[0].closed());
    EXPECT_EQ(segments(twice), 1u);
    // A circle drawn as two ARCs, each twice: one loop, not a double one.
    const DxfPaths circle = read(entities(arc(0, 0, 5, 0, 180) + arc(0, 0, 5, 180, 360) +
                                          arc(0, 0, 5, 0, 180) + arc(0, 0, 5, 180, 360)));
    ASSERT_EQ(circle.paths.size(), 1u);
    EXPECT_TRUE(circle.paths[0].closed());
    double sweep = 0.0;
    for (const auto& s : circle.paths[0].segment_span()) {
        sweep += s.is_arc() ? std::fabs(s.sweep) : 0.0;
    }
    EXPECT_NEAR(sweep, 2 * std::numbers::pi, 1e-9);
    EXPECT_EQ(circle.warnings,
              (std::vector<std::string>{
                  "2 pieces are left out: drawn again exactly over an earlier one"}));
    // Two lines there and back, not the same: no closed path of no area.
    const DxfPaths back = read(entities(line(0, 0, 10, 0) + line(10, 0, 0.05, 0)));
    ASSERT_EQ(back.paths.size(), 1u);
    EXPECT_FALSE(back.paths[0].closed());
    // A tiny line among others is used once: every piece appears once.
    const DxfPaths tiny =
        read(entities(line(0, 0, 5, 0) + line(5, 0, 5.06, 0) + line(5.06, 0, 5.06, 5) +
                      line(5.06, 5, 0, 5) + line(0, 5, 0, 0)));
    ASSERT_EQ(tiny.paths.size(), 1u);
    EXPECT_EQ(segments(tiny), 5u);

    // Open drawings that are meant open say nothing: strokes apart, a
    // polyline whose ends are far from all others.
    EXPECT_TRUE(read(entities(line(0, 0, 10, 0) + line(0, 5, 10, 5) + line(20, 0, 20, 10)))
                    .warnings.empty());

    // A coordinate that is not a number is refused with its entity's line
    // and the text (a decimal comma here).
    const auto comma = dxf_text_paths(entities("0\nLINE\n8\n0\n10\n0,1\n20\n0\n11\n2,5\n21\n0\n"),
                                      "comma.dxf", true);
    ASSERT_FALSE(comma);
    EXPECT_EQ(comma.error().message(),
              "Invalid coordinate or entity in DXF file 'comma.dxf': line 6: LINE entity: group 10 "
              "holds '0,1', which is not a number");
    const auto angle = dxf_text_paths(
        entities("0\nARC\n8\n0\n10\n0\n20\n0\n40\n1\n50\nabc\n51\n90\n"), "angle.dxf", true);
    ASSERT_FALSE(angle);
    EXPECT_TRUE(
        angle.error().message().ends_with("ARC entity: group 50 holds 'abc', which is not a "
                                          "number"))
        << angle.error().message();
}

// A LINE with its numbers as written.
std::string exact_line(const char* x1, const char* y1, const char* x2, const char* y2) {
    return std::string("0\nLINE\n8\n0\n10\n") + x1 + "\n20\n" + y1 + "\n11\n" + x2 + "\n21\n" + y2 +
           "\n";
}

// A join takes the nearest end: the drawing's own short line between two
// arcs, not a bridge of the chaining's own over it. Lines that differ by
// the rounding of the program that wrote them are one line drawn twice.
TEST(DxfLoad, JoinsTakeTheNearestEndAndRoundingIsARepeat) {
    // Quarter arcs of radius 10 about (0, 0) and (-0.05, 0), the line of
    // 0.05 mm between their ends at the top.
    const auto bridged = dxf_text_paths(
        entities(arc(0, 0, 10, 0, 90) + arc(-0.05, 0, 10, 90, 180) + line(0, 10, -0.05, 10)),
        "a.dxf", true);
    ASSERT_TRUE(bridged) << bridged.error().message();
    ASSERT_EQ(bridged->paths.size(), 1u);
    const Drawn d = drawn(bridged->paths[0]);
    EXPECT_EQ(d.lines, 1u);
    EXPECT_NEAR(d.sweep, 180, 1e-9);
    EXPECT_TRUE(bridged->warnings.empty());

    const struct {
        const char* what;
        std::string text;
        std::size_t segments;
        bool closed;
    } cases[] = {
        {"a line drawn again a rounding off",
         entities(exact_line("0", "0", "10", "0") + exact_line("0", "0", "10.000000000001", "0")),
         1, false},
        {"the other way round",
         entities(exact_line("0", "0", "10", "0") +
                  exact_line("10.000000000001", "1e-13", "-2e-13", "0")),
         1, false},
        {"a square with a side drawn again a rounding off",
         entities(line(0, 0, 10, 0) + line(10, 0, 10, 10) +
                  exact_line("9.9999999999999", "0.0000000000001", "0", "0") + line(10, 10, 0, 10) +
                  line(0, 10, 0, 0)),
         4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = dxf_text_paths(c.text, "a.dxf", true);
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_EQ(read->paths.size(), 1u);
        EXPECT_EQ(read->paths[0].segment_span().size(), c.segments);
        EXPECT_EQ(read->paths[0].closed(), c.closed);
        EXPECT_EQ(read->warnings, (std::vector<std::string>{"1 piece is left out: drawn again "
                                                            "exactly over an earlier one"}));
    }
    // A micrometre is a drawing's own: two lines, one path there and back.
    const auto apart = dxf_text_paths(
        entities(exact_line("0", "0", "10", "0") + exact_line("0", "0.001", "10", "0")), "a.dxf",
        true);
    ASSERT_TRUE(apart) << apart.error().message();
    ASSERT_EQ(apart->paths.size(), 1u);
    EXPECT_EQ(apart->paths[0].segment_span().size(), 2u);
}

TEST(DxfLoad, AFileIsOnePartNamedAfterIt) {
    test_support::TempDir dir{"dxf-load"};
    const fs::path file = dir.file("bracket.v2.dxf");
    std::ofstream(file, std::ios::binary) << entities(line(0, 0, 10, 0) + line(10, 0, 10, 5));
    const auto loaded = load_dxf_part(file, false);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const auto& parts = loaded->parts;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->name(), "bracket.v2");
    EXPECT_EQ(parts[0]->paths().size(), 1u);

    const fs::path cut = dir.file("cut.dxf");
    std::ofstream(cut, std::ios::binary) << "0\nSECTION\n2\nENTITIES\n" + line(0, 0, 10, 0);
    const auto refused = load_dxf_part(cut, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Cannot import 'cut.dxf': the DXF file ends before the end of its ENTITIES "
              "section: is it complete?");
    EXPECT_EQ(load_dxf_part(dir.file("missing.dxf"), false).error().kind(), CamError::Kind::Load);
}

// Paths are named after the layers they were drawn on, so a user can tell
// the outline from the holes: a layer's only path takes its name, the paths
// of a layer of several are numbered, and no two names are the same. The
// default layer "0", and no layer, leave a path unnamed. A chain of lines
// takes the layer of the line it started from.
TEST(DxfLoad, PathsAreNamedAfterTheirLayers) {
    const auto on_layer = [](const std::string& layer, double x1, double y1, double x2, double y2) {
        std::string text = line(x1, y1, x2, y2);
        return text.replace(text.find("8\n0\n"), 4, "8\n" + layer + "\n");
    };
    const auto square = [&](const std::string& layer, double x) {
        return on_layer(layer, x, 0, x + 5, 0) + on_layer(layer, x + 5, 0, x + 5, 5) +
               on_layer(layer, x + 5, 5, x, 5) + on_layer(layer, x, 5, x, 0);
    };
    const std::string circle = "0\nCIRCLE\n8\n  Holes \n10\n50\n20\n50\n40\n2\n";
    const std::string other = "0\nCIRCLE\n8\nHoles\n10\n60\n20\n50\n40\n2\n";
    const std::string text =
        entities(square("Outline", 0) + circle + other + square("0", 20) +
                 "0\nLINE\n10\n0\n20\n30\n11\n5\n21\n30\n" + square("Holes 2", 40));
    const auto loaded = dxf_text_paths(text, "plate.dxf", true);
    ASSERT_TRUE(loaded) << loaded.error().message();
    std::vector<std::string> names;
    for (const auto& path : loaded->paths)
        names.push_back(path.name().value_or("-"));
    // The circles come first (the importer's paths), then the chains of the
    // lines in the order of their first line.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Holes 1", "Holes 2", "Outline", "-", "-", "Holes 2 1"}));

    // Ties between a numbered name and a layer named like it, directly.
    std::vector<DxfPath> paths(4);
    paths[0].layer = "A 1";
    paths[1].layer = "A";
    paths[2].layer = "A";
    paths[3].layer = "A 1";
    EXPECT_EQ(dxf_path_names(paths),
              (std::vector<std::optional<std::string>>{"A 1 1", "A 1", "A 2", "A 1 2"}));
}

// Every drawing the tests hold, cut at ten random points, either imports as
// the whole file does or is refused with a message: never a part made of
// the drawing before the cut.
TEST(DxfLoad, HeldFilesCutShortImportWholeOrNotAtAll) {
    const fs::path data(VELLORAN_TEST_DATA);
    std::vector<fs::path> files;
    for (const fs::path& folder : {data / "dxf", data / "adwaita"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".dxf" || ext == ".svg") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 9u);
    std::mt19937_64 random(90);
    int refused = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = read_file(file);
        const bool dxf = file.extension() == ".dxf";
        // The number of paths and of their segments: what "whole" means.
        const auto import = [&](const std::string& text) -> CamResult<std::pair<size_t, size_t>> {
            std::pair<size_t, size_t> counts{0, 0};
            if (dxf) {
                auto paths = dxf_text_paths(text, file.filename().string(), true);
                if (!paths) {
                    return std::unexpected(paths.error());
                }
                for (const auto& p : paths->paths) {
                    counts.first++;
                    counts.second += p.segments()->size();
                }
                return counts;
            }
            auto svg = import_svg_bytes(text, file.filename().string(), true);
            if (!svg) {
                return std::unexpected(svg.error());
            }
            for (const auto& [id, p] : svg->paths) {
                counts.first++;
                counts.second += p->segments()->size();
            }
            return counts;
        };
        const auto whole = import(bytes);
        ASSERT_TRUE(whole) << whole.error().message();
        std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
        for (int k = 0; k < 10; ++k) {
            const size_t cut = at(random);
            SCOPED_TRACE(cut);
            const auto part = import(bytes.substr(0, cut));
            if (!part) {
                EXPECT_EQ(part.error().kind(), CamError::Kind::Load);
                EXPECT_NE(part.error().message().find(file.filename().string()), std::string::npos)
                    << part.error().message();
                ++refused;
                continue;
            }
            EXPECT_EQ(*part, *whole);
        }
    }
    EXPECT_GT(refused, 60);
}

// The chaining the index must match, by brute force: a chain grows at its
// end by the line left whose end lies nearest it within the tolerance (the
// first in order among equals, its start before its end), then at its start
// the same way.
std::vector<DxfPath> scanned_chains(const std::vector<DxfLine>& lines) {
    struct L {
        double ax, ay, bx, by;
    };
    const auto distance = [](double x1, double y1, double x2, double y2) {
        return std::hypot(x1 - x2, y1 - y2);
    };
    std::vector<L> remaining;
    for (const DxfLine& l : lines) {
        remaining.push_back({l.x1, l.y1, l.x2, l.y2});
    }
    // The line left whose end is nearest (x, y), and whether that is its
    // end (b); none beyond the tolerance.
    const auto nearest = [&](double x, double y) {
        std::optional<std::pair<std::size_t, bool>> best;
        double best_distance = kChainTolerance;
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            for (const bool is_end : {false, true}) {
                const L& l = remaining[i];
                const double d = is_end ? distance(l.bx, l.by, x, y) : distance(l.ax, l.ay, x, y);
                if (d < best_distance || (!best && d == best_distance)) {
                    best = std::pair{i, is_end};
                    best_distance = d;
                }
            }
        }
        return best;
    };
    std::vector<DxfPath> out;
    while (!remaining.empty()) {
        std::deque<L> chain{remaining.front()};
        remaining.erase(remaining.begin());
        while (const auto hit = nearest(chain.back().bx, chain.back().by)) {
            const L l = remaining[hit->first];
            chain.push_back(hit->second ? L{l.bx, l.by, l.ax, l.ay} : l);
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(hit->first));
        }
        while (const auto hit = nearest(chain.front().ax, chain.front().ay)) {
            const L l = remaining[hit->first];
            chain.push_front(hit->second ? l : L{l.bx, l.by, l.ax, l.ay});
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(hit->first));
        }
        DxfPath path;
        path.path.vertices.push_back({chain.front().ax, chain.front().ay});
        for (const L& l : chain) {
            path.path.vertices.push_back({l.bx, l.by});
        }
        // Closed when its ends meet, unless it encloses nothing (a line
        // there and back).
        double area = 0.0;
        double length = 0.0;
        const auto& v = path.path.vertices;
        for (std::size_t k = 0; k < v.size(); ++k) {
            const auto p = v[k];
            const auto q = v[(k + 1) % v.size()];
            area += p.x * q.y - q.x * p.y;
            length += std::hypot(q.x - p.x, q.y - p.y);
        }
        path.closed = chain.size() > 1 &&
                      distance(chain.back().bx, chain.back().by, chain.front().ax,
                               chain.front().ay) <= kChainTolerance &&
                      std::fabs(area) / 2.0 > 1e-9 * length * length;
        // A closed chain ends exactly where it starts.
        if (path.closed) {
            path.path.vertices.back() = path.path.vertices.front();
        }
        out.push_back(std::move(path));
    }
    return out;
}

// Random lines between the points of a coarse lattice, each end moved by up
// to 0.12 mm so that some ends meet within the tolerance and some just miss,
// at several scales of the lattice: the index finds the chains the scan
// finds, in the same order.
TEST(DxfLoad, ChainingMatchesTheNearestEndScan) {
    std::mt19937 random(98);
    std::size_t joined = 0;
    for (const double step : {0.05, 0.3, 1.0, 1000.0, 1e7}) {
        for (int round = 0; round < 40; ++round) {
            std::uniform_int_distribution<int> lattice(0, 4);
            std::uniform_real_distribution<double> jitter(-0.06, 0.06);
            std::vector<DxfLine> lines;
            const int count = 1 + round % 25;
            for (int i = 0; i < count; ++i) {
                lines.push_back({lattice(random) * step + jitter(random),
                                 lattice(random) * step + jitter(random),
                                 lattice(random) * step + jitter(random),
                                 lattice(random) * step + jitter(random),
                                 {}});
            }
            const auto expected = scanned_chains(lines);
            const auto chains = chain_paths({}, lines);
            ASSERT_EQ(chains.size(), expected.size()) << step << " " << round;
            for (std::size_t c = 0; c < chains.size(); ++c) {
                EXPECT_EQ(chains[c].path.vertices, expected[c].path.vertices) << step << " " << c;
                EXPECT_EQ(chains[c].closed, expected[c].closed) << step << " " << c;
            }
            joined += lines.size() - chains.size();
        }
    }
    // Not vacuous: many lines were joined.
    EXPECT_GT(joined, 200u);
}

}  // namespace
}  // namespace rid_uri::loader::loader_dxf_load_test
