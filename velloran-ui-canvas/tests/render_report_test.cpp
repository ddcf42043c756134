/*
 * Pins the text of the render report, character by character where the layout matters. Small
 * builders make segments, moves, parts and polygons, which go into a RenderReportInput;
 * build_render_report turns that into one string, and between cuts out the section a test is
 * about. Other tests call chorded_arc_entries, write_hit_list and report_pointer directly. The
 * geometry is chosen so that values fall exactly on a limit or clearly to one side of it, so
 * changing a coordinate can change which rule a test covers.
 */
#include "velloran_ui_canvas/render_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <unordered_map>

namespace velloran_ui_canvas::render_report_test {
namespace {

using levels::XY;
using velloran_client::records::EdgeArcDto;
using velloran_client::records::PathDto;
using velloran_client::records::Vec2;
using velloran_client::records::Vec3;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

PathSegmentDto line(XY a, XY b) {
    PathSegmentDto s;
    s.type = "line";
    s.start = {a.x, a.y, 0.0};
    s.end = {b.x, b.y, 0.0};
    return s;
}

// Centre and sense are separate optionals so that a test can leave out either one; both are needed
// for an arc to count as having a centre.
PathSegmentDto arc(XY a, XY b, std::optional<XY> center, std::optional<bool> clockwise) {
    PathSegmentDto s;
    s.type = "arc";
    s.start = {a.x, a.y, 0.0};
    s.end = {b.x, b.y, 0.0};
    if (center) {
        s.center = Vec3{center->x, center->y, 0.0};
    }
    s.clockwise = clockwise;
    return s;
}

// Non-positional moves still carry a target, which lets tests prove that the report ignores it.
ToolMoveDto move(std::string type, XY target, bool positional = true) {
    ToolMoveDto m;
    m.type = std::move(type);
    m.target = {target.x, target.y, -1.0};
    m.positional = positional;
    return m;
}

ToolMoveDto arc_move(std::string type, XY target, std::optional<XY> center) {
    ToolMoveDto m = move(std::move(type), target);
    if (center) {
        m.arc_center = Vec3{center->x, center->y, 0.0};
    }
    return m;
}

ToolMoveDto commented(ToolMoveDto m, std::string comment) {
    m.comment = std::move(comment);
    return m;
}

PathDto path(std::string id, std::optional<std::string> name) {
    PathDto p;
    p.id = std::move(id);
    p.name = std::move(name);
    return p;
}

PartStateDto part(std::string id, std::string name, std::vector<PathDto> paths) {
    PartStateDto p;
    p.part.id = std::move(id);
    p.part.name = std::move(name);
    p.paths = std::move(paths);
    return p;
}

// Without arcs the list is empty rather than filled with nullopt, which the region report counts
// as a polygon with short edge arcs.
PolygonDto polygon(std::vector<Vec2> vertices, std::vector<std::optional<EdgeArcDto>> arcs = {}) {
    return {std::move(vertices), std::move(arcs)};
}

// Four corners only: the edge from the last vertex back to the first is implied.
PolygonDto square(double x0, double y0, double x1, double y1) {
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The map is moved into the returned function, so the lookup does not depend on the caller's
// argument staying alive. An unknown id gives nullopt, which is different from a path with no
// segments.
PathGeometryLookup lookup(std::unordered_map<std::string, std::vector<PathSegmentDto>> cache) {
    return [cache = std::move(cache)](
               std::string_view id) -> std::optional<std::vector<PathSegmentDto>> {
        const auto found = cache.find(std::string(id));
        if (found == cache.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// The text from `from` (inclusive) up to `to` (exclusive).
std::string between(const std::string& text, std::string_view from, std::string_view to) {
    const size_t begin = text.find(from);
    const size_t end = text.find(to, begin);
    // EXPECT, not ASSERT, because ASSERT can only return from a void function. If from is missing,
    // substr then throws std::out_of_range; if only to is missing, the rest of the text is
    // returned.
    EXPECT_NE(begin, std::string::npos) << from;
    EXPECT_NE(end, std::string::npos) << to;
    return text.substr(begin, end - begin);
}

// Counts matches that do not overlap. The needle must not be empty, since the search would then
// never advance.
size_t count_of(const std::string& text, std::string_view needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

TEST(RenderReport, AnEmptySnapshotGivesEverySectionWithZeroCounts) {
    // The values show the rounding: 12.3456 becomes 12.346, -0.0004 keeps its sign as -0.000, and
    // the canvas size goes to the nearest whole number, 802.4 to 802 and 600.6 to 601.
    const RenderReportInput input{.zoom = 2.5,
                                  .pan_x = 12.3456,
                                  .pan_y = -0.0004,
                                  .canvas_width = 802.4,
                                  .canvas_height = 600.6};
    EXPECT_EQ(build_render_report(input),
              "=== Velloran render report ===\n"
              "view: panX=12.346 panY=-0.000 zoom=2.50000 canvas=802x601\n"
              "\n--- parts ---\n"
              "\n--- toolpath ---\n"
              "moves=0 positional=0 cutting=0 travel=0 arc=0 arcNoCenter=0 arcChorded=0 "
              "entryMoves=0\n"
              "(no toolpath generated)\n"
              "\n--- cut-area regions ---\n"
              "(none cached)\n"
              "\n--- under cursor ---\n"
              "(no pointer)\n"
              "\nSUMMARY: chordedArcSegments=0 regionDiagonalEdges=0 toolpathArcNoCenter=0 "
              "toolpathArcChorded=0 entryMoves=0\n");
}

TEST(RenderReport, PartsListTheirPathsWithChordedAndCentrelessArcs) {
    // The point at 2° on a circle of radius 10. Going from it to (10, 0) is a sweep of -2°, with a
    // chord of 2 * 10 * sin(1°) = 0.349 mm.
    const double c2 = 10.0 * std::cos(radians(2.0));
    const double s2 = 10.0 * std::sin(radians(2.0));
    const std::vector<PathSegmentDto> segments{
        line({0, 0}, {10, 0}),
        // A centre without a sense is as centreless as no centre.
        arc({10, 0}, {10, 5}, XY{0, 0}, std::nullopt),
        // 2° clockwise: one chord at 3° sampling.
        arc({c2, s2}, {10, 0}, XY{0, 0}, true),
        // As short, but too small a radius to matter.
        arc({0.04, 0}, {0.04 * std::cos(radians(1.0)), 0.04 * std::sin(radians(1.0))}, XY{0, 0},
            false),
        // A half turn: 60 steps of 3°.
        arc({10, 0}, {-10, 0}, XY{0, 0}, false),
    };
    const std::vector<PartStateDto> parts{
        part("part-1", "Plate",
             {path("p-none", "Hole"), path("p-arcs", std::nullopt), path("p-line", "Edge")}),
        part("part-2", "Lid", {})};
    const RenderReportInput input{
        .parts = parts,
        .path_geometry = lookup({{"p-arcs", segments}, {"p-line", {line({0, 0}, {1, 1})}}})};

    const std::string report = build_render_report(input);
    // points=65 is the first point plus 1 for the line, 1 for each of the three undivided arcs and
    // 60 for the half turn. The numbers in CHORDED-ARCS are zero-based segment indexes. The
    // section is cut before the blank line, so the expected text has no final newline.
    EXPECT_EQ(between(report, "--- parts ---", "\n\n"),
              "--- parts ---\n"
              "part 'Plate' id=part-1\n"
              "  path p-none: <no cached geometry>\n"
              "  path p-arcs 'null': segs=5 arcs=4 points=65 CHORDED-ARCS@[1{no-center}, "
              "2{sweep=-2.000° r=10.000mm chord=0.349mm center=(0.000,0.000)}]\n"
              "  path p-line 'Edge': segs=1 arcs=0 points=2\n"
              "part 'Lid' id=part-2");
    EXPECT_NE(report.find("SUMMARY: chordedArcSegments=2 "), std::string::npos);
    // The opposite gap to segment 1 above: a sense but no centre gives the same entry.
    EXPECT_EQ(chorded_arc_entries({arc({5, 5}, {6, 6}, std::nullopt, true)}),
              std::vector<std::string>{"0{no-center}"});
}

TEST(RenderReport, TheToolpathScanFlagsArcsAndEntries) {
    // The end of a 4° counter-clockwise turn around (10, 0) that starts straight above it at (10,
    // 10): about (9.30, 9.98), with a chord of 2 * 10 * sin(2°) = 0.698 mm.
    const XY arc_end{10.0 - 10.0 * std::sin(radians(4.0)), 10.0 * std::cos(radians(4.0))};
    const std::vector<ToolMoveDto> moves{
        move("rapid", {0, 0}),
        // Not positional: neither a position nor an entry.
        commented(move("comment", {50, 50}, false), "plunge here"),
        arc_move("arc_cw", {10, 0}, std::nullopt),
        move("dwell", {50, 50}, false),
        commented(move("linear", {10, 10}), " \tRamp in "),
        // 4° counter-clockwise: one chord at 5°.
        arc_move("arc_ccw", arc_end, XY{10, 0}),
        move("rapid", {0, 0}),
        move("linear", {0, -5}),
        // 40° is drawn as an arc.
        arc_move("arc_ccw", {5 * std::cos(radians(-50.0)), 5 * std::sin(radians(-50.0))}, XY{0, 0}),
    };
    const RenderReportInput input{.moves = moves};
    const std::string report = build_render_report(input);
    // Move numbers are indexes into the whole list, non-positional moves included, but start
    // points skip those moves: move 4 starts at (10, 0), not at the dwell's (50, 50). Likewise
    // move 2 still counts as travel to cut, although a comment stands between it and the rapid.
    // Move 4 follows a cut, so only its comment makes it an entry, printed with the outer blanks
    // trimmed.
    EXPECT_EQ(between(report, "--- toolpath ---", "\n\n"),
              "--- toolpath ---\n"
              "moves=9 positional=7 cutting=5 travel=2 arc=3 arcNoCenter=1 arcChorded=1 "
              "entryMoves=3\n"
              "  move 2 arc_cw (0.00,0.00)->(10.00,0.00) len=10.00mm "
              "ARC-NO-CENTER(drawn as chord) ENTRY(travel->cut)\n"
              "  move 4 linear (10.00,0.00)->(10.00,10.00) len=10.00mm ENTRY(comment:Ramp in)\n"
              "  move 5 arc_ccw (10.00,10.00)->(9.30,9.98) len=0.70mm "
              "ARC->CHORD{sweep=4.000° r=10.000mm chord=0.698mm center=(10.000,0.000)}\n"
              "  move 7 linear (0.00,0.00)->(0.00,-5.00) len=5.00mm ENTRY(travel->cut)");
    EXPECT_NE(report.find("toolpathArcNoCenter=1 toolpathArcChorded=1 entryMoves=3\n"),
              std::string::npos);

    // Moves exist but none is flagged, which has its own message, distinct from the one for no
    // toolpath.
    const std::vector<ToolMoveDto> quiet{move("rapid", {0, 0}), move("rapid", {1, 0})};
    EXPECT_NE(build_render_report({.moves = quiet}).find("entryMoves=0\n(no flagged moves)\n"),
              std::string::npos);
}

TEST(RenderReport, FlaggedMoveLinesStopAtEighty) {
    for (const size_t flagged : {size_t{80}, size_t{81}}) {
        SCOPED_TRACE(flagged);
        // Every cut after a rapid is an entry.
        std::vector<ToolMoveDto> moves;
        for (size_t i = 0; i < flagged; ++i) {
            moves.push_back(move("rapid", {0, 0}));
            moves.push_back(move("linear", {0, 1}));
        }
        const std::string toolpath =
            between(build_render_report({.moves = moves}), "--- toolpath ---", "\n\n");
        EXPECT_EQ(count_of(toolpath, "\n  move "), 80u);
        // Each cut sits at index 2 * i + 1, so the 80th flagged move is move 159. It must be
        // listed in both runs, which shows that the limit keeps the first 80.
        EXPECT_NE(toolpath.find("\n  move 159 linear"), std::string::npos);
        const bool more = toolpath.ends_with("\n  ... 1 more flagged moves");
        EXPECT_EQ(more, flagged == 81);
    }
}

TEST(RenderReport, RegionsCountEdgesAndRecordAtMostEightDiagonalsEach) {
    // Points (0,0), (2,2), (4,0) and so on to (18,2). All ten edges lean, the closing one back to
    // (0,0) included, which is more than the eight that are recorded.
    std::vector<Vec2> zigzag;
    for (int i = 0; i < 10; ++i) {
        zigzag.push_back({2.0 * i, 2.0 * (i % 2)});
    }
    const RegionMap regions{
        // Listed after "a-op": ids go in byte order.
        {"b-op", {polygon(zigzag)}},
        {"a-op",
         {square(0, 0, 10, 10),
          // Leaning exactly 0.5 mm is not diagonal; the arc edge is not straight.
          polygon({{0, 0}, {10, 0}, {5, 5}, {4.5, 10}},
                  {std::nullopt, EdgeArcDto{}, std::nullopt, std::nullopt, std::nullopt})}},
    };
    const std::string report = build_render_report({.regions = regions});
    // Straight edges are 4 from the square and 3 from the second polygon. The square has no arc
    // entries for its 4 edges, so it is the one with short edge arcs; the second polygon has 5
    // entries for 4 edges, and the extra one is not counted as an edge.
    EXPECT_EQ(between(report, "--- cut-area regions ---\n", "  op b-op"),
              "--- cut-area regions ---\n"
              "  op a-op: polygons=2 arcEdges=1 straightEdges=7 polysWithShortEdgeArcs=1 "
              "DIAGONAL-EDGES=[(4.50,10.00)->(0.00,0.00) len=10.97mm]\n");
    const std::string b = between(report, "  op b-op", "\n");
    EXPECT_TRUE(
        b.starts_with("  op b-op: polygons=1 arcEdges=0 straightEdges=10 "
                      "polysWithShortEdgeArcs=1 DIAGONAL-EDGES=[(0.00,0.00)->(2.00,2.00) "
                      "len=2.83mm, (2.00,2.00)->(4.00,0.00) len=2.83mm, "))
        << b;
    EXPECT_EQ(count_of(b, "->"), 8u);
    EXPECT_TRUE(b.ends_with("(14.00,2.00)->(16.00,0.00) len=2.83mm]")) << b;
    // The summary adds up recorded diagonals, not all that exist: 1 from a-op plus the capped 8
    // from b-op, although b-op has ten leaning edges.
    EXPECT_NE(report.find("regionDiagonalEdges=9 "), std::string::npos);
}

TEST(RenderReport, TheUnderCursorLimitsFollowTheZoom) {
    struct Case {
        double zoom;
        const char* line;
    };
    // The expected limits fit 6 / zoom and 40 / zoom, with floors of 0.5 mm and 5 mm: zoom 2 gives
    // 3 and 20, while zoom 20 would give 0.3 and 2 and so gets the floors. Zero and negative zooms
    // give the same limits as zoom 1.
    for (const Case& c : {Case{0.0, "point=(1.250,-2.000) tol=6.000mm nearRadius=40.000mm"},
                          Case{-3.0, "point=(1.250,-2.000) tol=6.000mm nearRadius=40.000mm"},
                          Case{2.0, "point=(1.250,-2.000) tol=3.000mm nearRadius=20.000mm"},
                          Case{20.0, "point=(1.250,-2.000) tol=0.500mm nearRadius=5.000mm"},
                          Case{100.0, "point=(1.250,-2.000) tol=0.500mm nearRadius=5.000mm"}}) {
        SCOPED_TRACE(c.zoom);
        const std::string report = build_render_report({.pointer = XY{1.25, -2.0}, .zoom = c.zoom});
        EXPECT_NE(report.find(std::string("--- under cursor ---\n") + c.line +
                              "\npaths:\n  (none nearby)\ntoolpath moves:\n  (none nearby)\n"
                              "operations:\n  (none nearby)\n"),
                  std::string::npos)
            << report;
    }
}

TEST(RenderReport, TheUnderCursorListsWhatLiesNearThePointer) {
    // Zoom 2: tolerance 3 mm, near radius 20 mm; the pointer at the origin.
    const std::vector<PartStateDto> parts{
        part("part-1", "Plate",
             {path("p-edge", "Edge"), path("p-far", std::nullopt), path("p-uncached", "Gone"),
              path("p-away", "Away")})};
    const auto geometry = lookup({
        {"p-edge", {line({-10, 3}, {10, 3})}},  // at the tolerance
        {"p-far", {line({20, -5}, {20, 5})}},   // at the near radius
        {"p-away", {line({21, -5}, {21, 5})}},
    });
    const std::vector<ToolMoveDto> moves{
        move("rapid", {-5, -1}),
        move("comment", {0, 0}, false),
        move("linear", {5, -1}),
        arc_move("arc_cw", {5, 30}, std::nullopt),
    };
    // A ring with a hole around the pointer does not contain it.
    const RegionMap regions{
        {"op-in", {square(-1, -1, 1, 1)}},
        {"op-side", {square(2, -1, 3, 1)}},
        {"op-near", {square(4, 4, 6, 6)}},
        {"op-ring", {square(-9, -9, 9, 9), square(-8, -8, 8, 8)}},
        {"op-dot", {polygon({{0, 10}})}},
        {"op-empty", {polygon({})}},
    };
    // Only two operations are named; the others must fall back to their id as the label.
    const OperationNames names{{"op-in", "Pocket (pocket)"}, {"op-ring", "Ring (contour)"}};
    const RenderReportInput input{.pointer = XY{0, 0},
                                  .zoom = 2.0,
                                  .parts = parts,
                                  .path_geometry = geometry,
                                  .regions = regions,
                                  .operation_names = names,
                                  .moves = moves};
    // Both limits are inclusive: 3 mm is still a hit and 20 mm is still listed, but 21 mm is not.
    // Move 3 has no centre, so it is measured along its chord at x = 5. Operations get no [HIT],
    // even op-side at 2 mm, and no [nearest] here because a containing region comes first.
    EXPECT_EQ(between(build_render_report(input), "paths:\n", "\nSUMMARY"),
              "paths:\n"
              "  path p-edge 'Edge' part 'Plate' dist=3.000mm [nearest] [HIT]\n"
              "  path p-far 'null' part 'Plate' dist=20.000mm\n"
              "toolpath moves:\n"
              "  move 2 linear dist=1.000mm (-5.00,-1.00)->(5.00,-1.00) [nearest] [HIT]\n"
              "  move 3 arc_cw dist=5.000mm (5.00,-1.00)->(5.00,30.00) ARC-NO-CENTER\n"
              "operations:\n"
              "  Pocket (pocket) op=op-in (region contains point)\n"
              "  op-side op=op-side region dist=2.000mm\n"
              "  op-near op=op-near region dist=5.657mm\n"
              "  Ring (contour) op=op-ring region dist=8.000mm\n"
              "  op-dot op=op-dot region dist=10.000mm\n");
}

TEST(RenderReport, HitListsSortAndMarkTheirFirstEight) {
    struct Case {
        const char* name;
        std::vector<Hit> hits;
        bool mark;
        const char* text;
    };
    // A negative distance stands for a region that contains the point: it sorts first and gets
    // neither mark, and the next hit does not become [nearest] in its place. A distance equal to
    // the limit of 3 is a hit. In the last case 9 comes before 8 in the input, so the output shows
    // that sorting happens before the cut to eight lines.
    const std::vector<Case> cases{
        {"none", {}, true, "  (none nearby)\n"},
        {"containing first, stable ties",
         {{"  a", 5.0}, {"  r", -1.0}, {"  b", 3.0}, {"  c", 3.0}},
         true,
         "  r\n  b [HIT]\n  c [HIT]\n  a\n"},
        {"nearest", {{"  x", 4.0}, {"  y", 0.5}}, true, "  y [nearest] [HIT]\n  x\n"},
        {"unmarked", {{"  x", 2.0}, {"  y", 0.5}}, false, "  y [nearest]\n  x\n"},
        {"nine",
         {{"  1", 1},
          {"  2", 2},
          {"  3", 3},
          {"  4", 4},
          {"  5", 5},
          {"  6", 6},
          {"  7", 7},
          {"  9", 9},
          {"  8", 8}},
         false,
         "  1 [nearest]\n  2\n  3\n  4\n  5\n  6\n  7\n  8\n  ... 1 more nearby\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with text shows that the list is appended and what was already there is kept.
        std::string out = "before\n";
        write_hit_list(out, c.hits, c.mark, 3.0);
        EXPECT_EQ(out, std::string("before\n") + c.text);
    }
}

TEST(RenderReport, ThePointerIsMappedThroughTheViewAndItsTurn) {
    struct Case {
        int32_t mirror_mode;
        XY model;
    };
    // Unturned, x is (300 - 100) / 2 = 100 and y, which grows upwards in the model, is (400 - 200)
    // / 2 = 100. Mode 1 reflects x about 150, giving 2 * 150 - 100 = 200, and mode 2 does the same
    // to y.
    for (const Case& c : {Case{0, {100, 100}}, Case{1, {200, 100}}, Case{2, {100, 200}}}) {
        SCOPED_TRACE(c.mirror_mode);
        EXPECT_EQ(report_pointer({300, 200}, 2.0, 100.0, 400.0, c.mirror_mode, 150.0), c.model);
    }
}

}  // namespace
}  // namespace velloran_ui_canvas::render_report_test
