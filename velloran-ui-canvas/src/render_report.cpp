/*
 * Builds a plain-text report of what the canvas shows: the view, the parts' paths, the toolpath,
 * the cut-area regions and what lies near the pointer. Every section appends to one string, and
 * build_render_report fixes their order. Some sections also return results that later ones need:
 * the parts section hands its sampled polylines to the pointer section, and the counts of three
 * sections end up in the summary line. The geometry helpers at the top measure distances and arcs
 * for all of them.
 */
#include "velloran_ui_canvas/render_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "lib_base/ascii.hpp"
#include "lib_base/numeric.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_ui_canvas {
namespace {

using levels::XY;
using velloran_client::records::Vec2;
using velloran_client::records::Vec3;

constexpr double kTwoPi = lib_base::kTwoPi;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Paths are sampled for the report and for picking at 3° steps; the canvas
// draws toolpath arcs finer, so an arc within 5° is the one to flag there.
constexpr double kPathStep = std::numbers::pi / 60.0;
constexpr double kMoveStep = std::numbers::pi / 36.0;
// Arcs this small are chords on screen anyway.
constexpr double kChordedMinRadius = 0.05;
// A straight cut-area edge leaning this far off both axes is worth a look.
constexpr double kDiagonalEdge = 0.5;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

XY xy(const Vec3& v) {
    return {v.x, v.y};
}
XY xy(const Vec2& v) {
    return {v.x, v.y};
}

double distance(XY a, XY b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A minimum that passes over NaN.
void keep_smaller(double& best, double candidate) {
    if (candidate < best) {
        best = candidate;
    }
}

// Projects p onto the line through a and b and clamps the result to the segment. For p = (5,3), a
// = (0,0) and b = (4,0), t is 1.25, clamps to 1, and the distance is measured to (4,0), about
// 3.162.
double segment_distance(XY p, XY a, XY b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    // A segment of no length would make the division below 0/0.
    if (length_squared == 0.0) {
        return distance(p, a);
    }
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, {a.x + t * dx, a.y + t * dy});
}

// Open polyline: the last point is not joined back to the first.
double polyline_distance(XY p, const levels::PointList& points) {
    // The list holds x and y alternately, so two values make one point.
    const size_t count = points.size() / 2;
    // Infinity fails every near-radius test, so a path without points never shows up as a hit.
    if (count == 0) {
        return kInfinity;
    }
    if (count == 1) {
        return distance(p, {points[0], points[1]});
    }
    double best = kInfinity;
    for (size_t i = 0; i + 1 < count; ++i) {
        keep_smaller(best, segment_distance(p, {points[2 * i], points[2 * i + 1]},
                                            {points[2 * i + 2], points[2 * i + 3]}));
    }
    return best;
}

// The radius is measured from the start point alone. The chord is the straight distance between
// the two ends.
struct ArcGeometry {
    double sweep = 0.0;  // signed, radians
    double radius = 0.0;
    double chord = 0.0;
    XY center;
};

// The difference of two atan2 angles can have the wrong sign for the direction, and one full turn
// puts it right. A counter-clockwise arc from 10° to -10° first gives -20°, then 340°. Coinciding
// ends give 0, which becomes a full turn in either direction.
ArcGeometry arc_geometry(XY start, XY end, XY center, bool clockwise) {
    const double a0 = std::atan2(start.y - center.y, start.x - center.x);
    const double a1 = std::atan2(end.y - center.y, end.x - center.x);
    double sweep = a1 - a0;
    if (clockwise && sweep >= 0.0) {
        sweep -= kTwoPi;
    } else if (!clockwise && sweep <= 0.0) {
        sweep += kTwoPi;
    }
    return {sweep, distance(start, center), distance(start, end), center};
}

// Sampling at `step` leaves the arc one straight chord.
bool is_chorded(const ArcGeometry& arc, double step) {
    // With the 5° move step, a 4° sweep gives ceil(0.8) = 1 and counts as a chord, while a 6°
    // sweep gives 2 and does not.
    return arc.radius > kChordedMinRadius && std::ceil(std::abs(arc.sweep) / step) <= 1.0;
}

// The sweep keeps its sign in degrees, so a negative value marks a clockwise arc.
std::string arc_details(const ArcGeometry& arc) {
    return fmt::format("sweep={:.3f}° r={:.3f}mm chord={:.3f}mm center=({:.3f},{:.3f})",
                       arc.sweep * kDegreesPerRadian, arc.radius, arc.chord, arc.center.x,
                       arc.center.y);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += items[i];
    }
    out += ']';
    return out;
}

void heading(std::string& out, std::string_view title) {
    out += '\n';
    out += title;
    out += '\n';
}

void line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

std::string_view name_or_null(const std::optional<std::string>& name) {
    return name ? std::string_view(*name) : std::string_view("null");
}

// A cached path as the parts section found it, kept for the pointer's list.
struct CachedPath {
    // Both pointers refer into the report's input, which must outlive this entry. The polyline is
    // owned.
    const std::string* part_name = nullptr;
    const velloran_client::records::PathDto* path = nullptr;
    levels::PointList polyline;
};

// `cached` is filled only when the input has a pointer, since nothing else reads it.
struct PartsSection {
    std::vector<CachedPath> cached;
    size_t chorded_arc_segments = 0;
};

// Writes one line per path and samples its geometry once, for both the point count and the later
// pointer section.
PartsSection write_parts(std::string& out, const RenderReportInput& input) {
    heading(out, "--- parts ---");
    PartsSection section;
    for (const PartStateDto& part : input.parts) {
        line(out, fmt::format("part '{}' id={}", part.part.name, part.part.id));
        for (const auto& path : part.paths) {
            // Stays empty when the input has no geometry callback or the callback has nothing for
            // this path. Both cases print the same placeholder line.
            std::optional<std::vector<PathSegmentDto>> segments;
            if (input.path_geometry) {
                segments = input.path_geometry(path.id);
            }
            if (!segments) {
                line(out, fmt::format("  path {}: <no cached geometry>", path.id));
                continue;
            }
            const size_t arcs = static_cast<size_t>(
                std::count_if(segments->begin(), segments->end(),
                              [](const PathSegmentDto& s) { return s.type == "arc"; }));
            levels::PointList polyline = levels::path_polyline(*segments);
            const std::vector<std::string> entries = chorded_arc_entries(*segments);
            // The entries include arcs that lack a centre or a direction, so the total in the
            // summary covers those too.
            section.chorded_arc_segments += entries.size();
            line(out,
                 fmt::format("  path {} '{}': segs={} arcs={} points={}{}", path.id,
                             name_or_null(path.name), segments->size(), arcs, polyline.size() / 2,
                             entries.empty() ? std::string() : " CHORDED-ARCS@" + joined(entries)));
            // The polyline is moved away only after its point count has been printed above.
            if (input.pointer) {
                section.cached.push_back({&part.part.name, &path, std::move(polyline)});
            }
        }
    }
    return section;
}

bool is_arc_move(const ToolMoveDto& move) {
    return move.type == "arc_cw" || move.type == "arc_ccw";
}

bool is_cutting_move(const ToolMoveDto& move) {
    return move.type == "linear" || is_arc_move(move);
}

// Looks for the words anywhere in the comment, whatever the case, so "Ramp down" matches and so
// does "leading".
bool names_an_entry(const std::string& comment) {
    const std::string lower = lib_base::ascii::to_lower(comment);
    for (std::string_view word : {"entry", "lead", "plunge", "ramp"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// `cutting` and `travel` add up to `positional`, and `arc` is a part of `cutting`. The arc
// problems, entries and flags are counted only for moves that have a positional move before them.
// `flagged` counts every flagged move, also those beyond the lines kept.
struct ToolpathScan {
    size_t positional = 0;
    size_t cutting = 0;
    size_t travel = 0;
    size_t arc = 0;
    size_t arc_no_center = 0;
    size_t arc_chorded = 0;
    size_t entry_moves = 0;
    size_t flagged = 0;
    std::vector<std::string> lines;  // the first kMaxFlaggedMoveLines flagged moves
};

// Walks the moves once, remembering the end and the kind of the last positional move. Those two
// values decide where the next move starts and whether it goes from travel to cutting.
ToolpathScan scan_toolpath(std::span<const ToolMoveDto> moves) {
    ToolpathScan scan;
    std::optional<XY> previous;
    bool previous_cutting = false;
    for (size_t i = 0; i < moves.size(); ++i) {
        const ToolMoveDto& move = moves[i];
        // Moves without a position leave the remembered state untouched, so a travel move followed
        // by one of these and then a cut still counts as an entry.
        if (!move.positional) {
            continue;
        }
        ++scan.positional;
        const bool arc = is_arc_move(move);
        const bool cutting = is_cutting_move(move);
        ++(cutting ? scan.cutting : scan.travel);
        if (arc) {
            ++scan.arc;
        }
        const XY target = xy(move.target);
        // The first positional move has no known start. It is counted above but cannot be measured
        // or flagged, even when it is an arc or a cut.
        if (previous) {
            std::vector<std::string> flags;
            if (arc && !move.arc_center) {
                ++scan.arc_no_center;
                flags.emplace_back("ARC-NO-CENTER(drawn as chord)");
            } else if (arc) {
                const ArcGeometry geometry =
                    arc_geometry(*previous, target, xy(*move.arc_center), move.type == "arc_cw");
                if (is_chorded(geometry, kMoveStep)) {
                    ++scan.arc_chorded;
                    flags.push_back("ARC->CHORD{" + arc_details(geometry) + "}");
                }
            }
            // A move may earn both entry flags below but is counted once.
            bool entry = false;
            if (cutting && !previous_cutting) {
                flags.emplace_back("ENTRY(travel->cut)");
                entry = true;
            }
            if (move.comment && names_an_entry(*move.comment)) {
                flags.push_back("ENTRY(comment:" +
                                std::string(lib_base::unicode::trim_white_space(*move.comment)) +
                                ")");
                entry = true;
            }
            if (entry) {
                ++scan.entry_moves;
            }
            if (!flags.empty()) {
                ++scan.flagged;
                // Counting goes on past the limit, so that write_toolpath can tell how many lines
                // were left out.
                if (scan.lines.size() < kMaxFlaggedMoveLines) {
                    std::string text;
                    for (const std::string& flag : flags) {
                        text += text.empty() ? "" : " ";
                        text += flag;
                    }
                    scan.lines.push_back(
                        fmt::format("  move {} {} ({:.2f},{:.2f})->({:.2f},{:.2f}) len={:.2f}mm {}",
                                    i, move.type, previous->x, previous->y, target.x, target.y,
                                    distance(*previous, target), text));
                }
            }
        }
        previous = target;
        previous_cutting = cutting;
    }
    return scan;
}

// Prints the counts in every case, then either a reason for having no lines or the lines the scan
// kept.
void write_toolpath(std::string& out, std::span<const ToolMoveDto> moves,
                    const ToolpathScan& scan) {
    heading(out, "--- toolpath ---");
    line(out, fmt::format("moves={} positional={} cutting={} travel={} arc={} arcNoCenter={} "
                          "arcChorded={} entryMoves={}",
                          moves.size(), scan.positional, scan.cutting, scan.travel, scan.arc,
                          scan.arc_no_center, scan.arc_chorded, scan.entry_moves));
    if (moves.empty()) {
        line(out, "(no toolpath generated)");
        return;
    }
    if (scan.flagged == 0) {
        line(out, "(no flagged moves)");
        return;
    }
    for (const std::string& text : scan.lines) {
        line(out, text);
    }
    // The counts are unsigned, so the subtraction must only run when there is an excess.
    if (scan.flagged > kMaxFlaggedMoveLines) {
        line(out, fmt::format("  ... {} more flagged moves", scan.flagged - kMaxFlaggedMoveLines));
    }
}

// The number of diagonal edges recorded over all operations.
size_t write_regions(std::string& out, const RegionMap& regions) {
    heading(out, "--- cut-area regions ---");
    if (regions.empty()) {
        line(out, "(none cached)");
        return 0;
    }
    size_t recorded = 0;
    for (const auto& [operation_id, polygons] : regions) {
        // The counts are 32-bit and wrap, as the report has always printed them.
        uint32_t arc_edges = 0;
        uint32_t straight_edges = 0;
        uint32_t short_edge_arcs = 0;
        std::vector<std::string> diagonal;
        for (const PolygonDto& polygon : polygons) {
            const size_t count = polygon.vertices.size();
            // A polygon with fewer arc entries than vertices is counted here, and its edges
            // without an entry are treated as straight below.
            if (polygon.edge_arcs.size() < count) {
                ++short_edge_arcs;
            }
            for (size_t i = 0; i < count; ++i) {
                if (i < polygon.edge_arcs.size() && polygon.edge_arcs[i]) {
                    ++arc_edges;
                    continue;
                }
                ++straight_edges;
                const XY a = xy(polygon.vertices[i]);
                // Edge i runs from vertex i to the next one, and the modulo joins the last vertex
                // back to the first.
                const XY b = xy(polygon.vertices[(i + 1) % count]);
                // The smaller of the two axis spans is near zero for an edge along either axis. An
                // edge from (0,0) to (10,0.3) leans 0.3 and is passed over, while one from (0,0)
                // to (3,4) leans 3 and is recorded.
                const double lean = std::fmin(std::abs(b.x - a.x), std::abs(b.y - a.y));
                // The limit applies to each operation separately, so the returned total counts the
                // listed edges, not those beyond a limit.
                if (lean > kDiagonalEdge && diagonal.size() < kMaxDiagonalEdges) {
                    diagonal.push_back(fmt::format("({:.2f},{:.2f})->({:.2f},{:.2f}) len={:.2f}mm",
                                                   a.x, a.y, b.x, b.y, distance(a, b)));
                }
            }
        }
        recorded += diagonal.size();
        line(out,
             fmt::format("  op {}: polygons={} arcEdges={} straightEdges={} "
                         "polysWithShortEdgeArcs={}{}",
                         operation_id, polygons.size(), arc_edges, straight_edges, short_edge_arcs,
                         diagonal.empty() ? std::string() : " DIAGONAL-EDGES=" + joined(diagonal)));
    }
    return recorded;
}

// Even-odd over every ring, each closed from its last vertex to its first.
bool region_contains(const std::vector<PolygonDto>& polygons, XY p) {
    bool inside = false;
    for (const PolygonDto& polygon : polygons) {
        const size_t count = polygon.vertices.size();
        for (size_t i = 0; i < count; ++i) {
            const XY a = xy(polygon.vertices[i]);
            const XY b = xy(polygon.vertices[(i + 1) % count]);
            // The first test picks edges with one end above p and the other not, so horizontal
            // edges drop out before the division and a vertex shared by two edges is not counted
            // twice. The second keeps crossings to the right of p. In a square from 0 to 10 with p
            // = (5,5), only the edge at x = 10 counts, so p is inside. A hole's ring around p
            // would flip it back.
            if ((a.y > p.y) != (b.y > p.y) && a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y) > p.x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// Measures to the edges of every ring, with arc edges taken as their chords. Without any vertices
// the result is infinity.
double region_distance(const std::vector<PolygonDto>& polygons, XY p) {
    double best = kInfinity;
    for (const PolygonDto& polygon : polygons) {
        const size_t count = polygon.vertices.size();
        for (size_t i = 0; i < count; ++i) {
            keep_smaller(best, segment_distance(p, xy(polygon.vertices[i]),
                                                xy(polygon.vertices[(i + 1) % count])));
        }
    }
    return best;
}

// Lists what lies near the pointer in three groups: cached paths, toolpath moves and operations.
// Each group collects its hits and leaves sorting, marking and shortening to write_hit_list.
void write_under_cursor(std::string& out, const RenderReportInput& input,
                        const std::vector<CachedPath>& paths) {
    heading(out, "--- under cursor ---");
    if (!input.pointer) {
        line(out, "(no pointer)");
        return;
    }
    const XY p = *input.pointer;
    // A zero, negative or NaN zoom is replaced by 1, which keeps the radii below finite and
    // positive.
    const double z = input.zoom > 0.0 ? input.zoom : 1.0;
    // Both radii shrink as the zoom grows, down to a floor. At zoom 4 they are 1.5 and 10. At zoom
    // 20 the quotients 0.3 and 2 give way to the floors 0.5 and 5.
    const double tolerance = std::max(6.0 / z, 0.5);
    const double near_radius = std::max(40.0 / z, 5.0);
    line(out, fmt::format("point=({:.3f},{:.3f}) tol={:.3f}mm nearRadius={:.3f}mm", p.x, p.y,
                          tolerance, near_radius));

    line(out, "paths:");
    std::vector<Hit> hits;
    for (const CachedPath& cached : paths) {
        const double d = polyline_distance(p, cached.polyline);
        if (d <= near_radius) {
            hits.push_back({fmt::format("  path {} '{}' part '{}' dist={:.3f}mm", cached.path->id,
                                        name_or_null(cached.path->name), *cached.part_name, d),
                            d});
        }
    }
    write_hit_list(out, std::move(hits), true, tolerance);

    line(out, "toolpath moves:");
    // The vector was moved from just above, so it must be cleared before it is used again.
    hits.clear();
    std::optional<XY> previous;
    for (size_t i = 0; i < input.moves.size(); ++i) {
        const ToolMoveDto& move = input.moves[i];
        if (!move.positional) {
            continue;
        }
        const XY target = xy(move.target);
        if (previous) {
            // Every move is measured as the straight line between its ends, arcs included.
            const double d = segment_distance(p, *previous, target);
            if (d <= near_radius) {
                const bool no_center = is_arc_move(move) && !move.arc_center;
                hits.push_back({fmt::format("  move {} {} dist={:.3f}mm ({:.2f},{:.2f})->({:.2f},"
                                            "{:.2f}){}",
                                            i, move.type, d, previous->x, previous->y, target.x,
                                            target.y, no_center ? " ARC-NO-CENTER" : ""),
                                d});
            }
        }
        previous = target;
    }
    write_hit_list(out, std::move(hits), true, tolerance);

    line(out, "operations:");
    hits.clear();
    for (const auto& [operation_id, polygons] : input.regions) {
        const auto named = input.operation_names.find(operation_id);
        // An operation without a name is listed under its id. Both choices are existing strings,
        // so the reference binds without a copy.
        const std::string& label =
            named != input.operation_names.end() ? named->second : operation_id;
        if (region_contains(polygons, p)) {
            // The distance -1 sorts ahead of every measured one and keeps write_hit_list from
            // adding a [nearest] mark.
            hits.push_back(
                {fmt::format("  {} op={} (region contains point)", label, operation_id), -1.0});
            continue;
        }
        const double d = region_distance(polygons, p);
        if (d <= near_radius) {
            hits.push_back(
                {fmt::format("  {} op={} region dist={:.3f}mm", label, operation_id, d), d});
        }
    }
    // Operations are listed without [HIT] marks, so the tolerance has no effect in this call.
    write_hit_list(out, std::move(hits), false, tolerance);
}

}  // namespace

// Converts a canvas position to model coordinates, undoing first the pan and zoom and then the
// mirroring. Canvas y runs opposite to model y, hence the swapped subtraction. With pan (10,100)
// and zoom 2, the pointer (110,80) becomes (50,10), and mirror mode 1 about 30 turns x into 10.
// The zoom must not be zero.
levels::XY report_pointer(levels::XY pointer, double zoom, double pan_x, double pan_y,
                          int32_t mirror_mode, double mirror_axis) {
    XY model{(pointer.x - pan_x) / zoom, (pan_y - pointer.y) / zoom};
    if (mirror_mode == 1) {
        model.x = 2.0 * mirror_axis - model.x;
    } else if (mirror_mode == 2) {
        model.y = 2.0 * mirror_axis - model.y;
    }
    return model;
}

// Each entry starts with the segment's index in the whole list, lines included. An arc without a
// centre at index 3 reads "3{no-center}".
std::vector<std::string> chorded_arc_entries(const std::vector<PathSegmentDto>& segments) {
    std::vector<std::string> entries;
    for (size_t k = 0; k < segments.size(); ++k) {
        const PathSegmentDto& segment = segments[k];
        if (segment.type != "arc") {
            continue;
        }
        // The sweep depends on the direction as well as the centre, so an arc lacking either one
        // is reported the same way.
        if (!segment.center || !segment.clockwise) {
            entries.push_back(fmt::format("{}{{no-center}}", k));
            continue;
        }
        const ArcGeometry arc = arc_geometry(xy(segment.start), xy(segment.end),
                                             xy(*segment.center), *segment.clockwise);
        if (is_chorded(arc, kPathStep)) {
            entries.push_back(fmt::format("{}{{{}}}", k, arc_details(arc)));
        }
    }
    return entries;
}

// Takes the hits by value because it sorts them. Hits at equal distance keep the order in which
// they were collected.
void write_hit_list(std::string& out, std::vector<Hit> hits, bool mark_hits, double tolerance) {
    if (hits.empty()) {
        line(out, "  (none nearby)");
        return;
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return lib_base::total_less(a.distance, b.distance);
    });
    const size_t shown = std::min(hits.size(), kMaxHitLines);
    for (size_t i = 0; i < shown; ++i) {
        const Hit& hit = hits[i];
        out += hit.text;
        // Only the first line can be the nearest. When it is a containing region with its negative
        // distance, no line gets the mark.
        if (i == 0 && hit.distance >= 0.0) {
            out += " [nearest]";
        }
        // Several lines may be marked, one for each shown hit within the tolerance.
        if (mark_hits && hit.distance >= 0.0 && hit.distance <= tolerance) {
            out += " [HIT]";
        }
        out += '\n';
    }
    if (hits.size() > kMaxHitLines) {
        line(out, fmt::format("  ... {} more nearby", hits.size() - kMaxHitLines));
    }
}

std::string build_render_report(const RenderReportInput& input) {
    std::string out;
    line(out, "=== Velloran render report ===");
    line(out,
         fmt::format("view: panX={:.3f} panY={:.3f} zoom={:.5f} canvas={:.0f}x{:.0f}", input.pan_x,
                     input.pan_y, input.zoom, input.canvas_width, input.canvas_height));
    // Must run before the pointer section, which searches the polylines collected here. They point
    // into `input`, which stays alive for the whole call.
    const PartsSection parts = write_parts(out, input);
    // Scanned once, since both the toolpath section and the summary use the counts.
    const ToolpathScan scan = scan_toolpath(input.moves);
    write_toolpath(out, input.moves, scan);
    const size_t diagonal_edges = write_regions(out, input.regions);
    write_under_cursor(out, input, parts.cached);
    out += '\n';
    line(out, fmt::format("SUMMARY: chordedArcSegments={} regionDiagonalEdges={} "
                          "toolpathArcNoCenter={} toolpathArcChorded={} entryMoves={}",
                          parts.chorded_arc_segments, diagonal_edges, scan.arc_no_center,
                          scan.arc_chorded, scan.entry_moves));
    return out;
}

}  // namespace velloran_ui_canvas
