/*
 * Draws a project as one SVG page that holds the stock plus a margin. The export builds the
 * coordinate frame and the writer, opens an outer group and runs the layer functions in a fixed
 * order, cut area, parts, toolpaths, so later layers lie over earlier ones whatever order the
 * options list them in. The layer functions share the frame and the writer, and a group one of
 * them opens must be closed before it returns success. The first failure ends the export and is
 * returned as a CamError.
 */
#include "rid_uri/gcode/svg_export.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_svg/writer.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/operation/operation.hpp"

namespace rid_uri::gcode {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;
using lib_svg::SvgPathGeometry;
using lib_svg::SvgStyle;
using toolpath::plan::MoveType;

// Room round the stock on every side (mm).
constexpr double kMargin = 5.0;

// Indexed by the numeric value of SvgLayer in both directions, so the order here must match the
// enumerators, and a new enumerator needs its name added or to_string reads past the end.
constexpr std::array<std::string_view, 3> kLayerNames = {"parts", "toolpaths", "cut_area"};

constexpr std::array<std::string_view, 10> kToolPalette = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf",
};

// Work coordinates to the document: the origin moved to the XY zero inside
// the margin, Y turned downwards.
struct SvgFrame {
    double x_offset = 0.0;
    // The page y at which work Y 0 is drawn; a larger work Y gives a smaller page y.
    double y_top = 0.0;

    Vec2 map(double x, double y) const { return {x + x_offset, y_top - y}; }
    Vec2 map(Vec2 p) const { return map(p.x, p.y); }

    // Every vertex and arc centre mapped; the mirror reverses each arc's turn.
    SvgPathGeometry to_svg_frame(const SvgPathGeometry& geometry) const {
        SvgPathGeometry out;
        out.vertices.reserve(geometry.vertices.size());
        for (const Vec2& v : geometry.vertices) {
            out.vertices.push_back(map(v));
        }
        out.edge_arcs.reserve(geometry.edge_arcs.size());
        for (EdgeArc arc : geometry.edge_arcs) {
            // A straight slot is copied as it stands but still pushed, so that slot i goes on
            // describing the same edge.
            if (!arc.is_straight()) {
                arc.center = map(arc.center);
                arc.clockwise = !arc.clockwise;
            }
            out.edge_arcs.push_back(arc);
        }
        return out;
    }
};

// Only the text of the writer's error survives; the caller sees an invalid-state CamError.
CamError writer_error(const lib_svg::SvgError& error) {
    return CamError::invalid_state(error.to_string());
}

// An empty option string becomes no value, so that the style carries no colour instead of an empty
// one.
std::optional<std::string> colour(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional(text);
}

// Tests membership only, so a layer listed twice is still drawn once.
bool has_layer(const SvgExportOptions& options, SvgLayer layer) {
    return std::find(options.layers.begin(), options.layers.end(), layer) != options.layers.end();
}

// The union of the enabled operations' footprints, in tree order.
CamResult<lib_polygon::PolygonSet> cut_area(const project::Project& project) {
    std::vector<operation::SharedNode> operations;
    operation::flatten_enabled_operations(project.root_group()->children(), operations);
    std::optional<lib_polygon::PolygonSet> area;
    for (const operation::SharedNode& node : operations) {
        // There are three outcomes to tell apart: an error, which ends the export, no footprint,
        // and a footprint. The outer result must be tested before the optional inside it is read.
        CamResult<std::optional<lib_polygon::PolygonSet>> footprint = node->footprint();
        if (!footprint) {
            return std::unexpected(std::move(footprint.error()));
        }
        if (!*footprint || (*footprint)->empty()) {
            continue;
        }
        // The first footprint is taken over whole, so the union runs only from the second one on
        // and a lone operation's outline never goes through it.
        if (!area) {
            area = std::move(**footprint);
            continue;
        }
        auto merged =
            lib_polygon::polygon_union_checked(area->polygons(), (*footprint)->polygons());
        if (!merged) {
            return std::unexpected(CamError::from_polygon_error(merged.error()));
        }
        area = std::move(*merged);
    }
    // With no footprint at all this is an empty set, which write_cut_area takes as nothing to
    // draw.
    return area.value_or(lib_polygon::PolygonSet());
}

CamResult<void> write_cut_area(lib_svg::SvgWriter& writer, const project::Project& project,
                               const SvgFrame& frame, double width) {
    // Worked out before the group is opened, so that an error or an empty area leaves nothing
    // behind in the writer.
    CamResult<lib_polygon::PolygonSet> area = cut_area(project);
    if (!area) {
        return std::unexpected(std::move(area.error()));
    }
    if (area->empty()) {
        return {};
    }
    SvgStyle style;
    style.fill = "#ffd966";
    style.fill_opacity = 0.4;
    style.stroke = "#b8860b";
    style.stroke_width = width;
    // The look is set once on the group; the paths inside get an empty style and inherit it, as
    // SVG does for fill and stroke.
    writer.begin_group("cut-area", style);
    for (const lib_polygon::Polygon& polygon : area->polygons()) {
        // Fewer than two vertices make no edge to draw.
        if (polygon.vertices().size() < 2) {
            continue;
        }
        // Arcs of the union are drawn as their chords.
        const SvgPathGeometry chords{polygon.vertices(), {}};
        if (auto written = writer.path(frame.to_svg_frame(chords), true, {}); !written) {
            return std::unexpected(writer_error(written.error()));
        }
    }
    if (auto closed = writer.end_group(); !closed) {
        return std::unexpected(writer_error(closed.error()));
    }
    return {};
}

// A path's outline: the first start and every end, one edge slot per
// segment and a straight closing slot.
SvgPathGeometry path_geometry(const path::SegmentList& segments) {
    // The list must not be empty, since front() is read; write_parts checks that first. Only the
    // first start is used, so each segment is taken to begin where the one before it ended. A
    // square of four lines gives five vertices, the last equal to the first, and five slots.
    SvgPathGeometry g;
    g.vertices.push_back({segments.front().start.x, segments.front().start.y});
    for (const path::PathSegment& s : segments) {
        g.vertices.push_back({s.end.x, s.end.y});
        // A negative sweep means clockwise, still in work coordinates; the frame turns it over
        // later.
        g.edge_arcs.push_back(s.is_arc() ? EdgeArc::active({s.center.x, s.center.y}, s.sweep < 0.0)
                                         : EdgeArc::straight());
    }
    g.edge_arcs.push_back(EdgeArc::straight());
    return g;
}

CamResult<void> write_parts(lib_svg::SvgWriter& writer, const project::Project& project,
                            const SvgFrame& frame, const SvgExportOptions& options) {
    SvgStyle style;
    style.fill = colour(options.fill_color);
    style.stroke = colour(options.stroke_color);
    style.stroke_width = options.stroke_width;
    for (const part::SharedPart& part : project.parts()) {
        // Opened before the paths are looked at, so a part with nothing to draw still leaves an
        // empty group under its name.
        writer.begin_group("part-" + part->name(), {});
        for (const auto& [id, path] : part->paths()) {
            const path::SharedSegments segments = path->segments();
            // Guards path_geometry, which needs at least one segment.
            if (!segments || segments->empty()) {
                continue;
            }
            auto written =
                writer.path(frame.to_svg_frame(path_geometry(*segments)), path->closed(), style);
            if (!written) {
                return std::unexpected(writer_error(written.error()));
            }
        }
        if (auto closed = writer.end_group(); !closed) {
            return std::unexpected(writer_error(closed.error()));
        }
    }
    return {};
}

// The palette repeats every ten tools. In C++ the remainder keeps the sign of the dividend, so n
// is added and the remainder taken again: tool 12 gives index 2, and tool -3 gives -3, then 7,
// which is a valid index.
std::string_view tool_colour(int64_t tool) {
    const int64_t n = static_cast<int64_t>(kToolPalette.size());
    return kToolPalette[static_cast<std::size_t>(((tool % n) + n) % n)];
}

CamResult<void> write_toolpaths(lib_svg::SvgWriter& writer, const project::Project& project,
                                const SvgFrame& frame, double width) {
    const generation::SharedToolpath toolpath = project.generation_state()->toolpath();
    if (!toolpath || toolpath->moves.empty()) {
        return {};
    }
    writer.begin_group("toolpaths", {});
    // The end of the last move followed, in work coordinates. It starts at the origin, so a cut
    // that comes before any positioning move is drawn from there.
    Vec2 p{0.0, 0.0};
    // Tool numbers as the moves carry them, read as signed.
    int64_t tool = 0;
    // The tool whose group is open, or empty while none is. It is kept apart from the current tool
    // so that a tool change without a cut opens no group.
    std::optional<int64_t> group;
    for (const toolpath::plan::ToolMove& move : toolpath->moves) {
        const Vec2 target{move.target.x, move.target.y};
        switch (move.type) {
            case MoveType::ToolChange:
                tool = static_cast<int32_t>(move.number);
                p = target;
                continue;
            case MoveType::Rapid:
            case MoveType::Traverse:
                // These moves are not drawn, but the next cut must start where they ended.
                p = target;
                continue;
            case MoveType::Linear:
            case MoveType::ArcCw:
            case MoveType::ArcCcw:
                break;
            default:
                continue;
        }
        // An empty optional differs from every number, so the first cut opens a group too. Cuts by
        // tool 1, then 2, then 1 again give three groups, in the order they are cut.
        if (group != tool) {
            if (group) {
                if (auto closed = writer.end_group(); !closed) {
                    return std::unexpected(writer_error(closed.error()));
                }
            }
            SvgStyle style;
            style.fill = "none";
            style.stroke = std::string(tool_colour(tool));
            style.stroke_width = width;
            style.stroke_linecap = "round";
            style.stroke_linejoin = "round";
            writer.begin_group("toolpath-t" + std::to_string(tool), style);
            group = tool;
        }
        if (move.type == MoveType::Linear) {
            const Vec2 a = frame.map(p);
            const Vec2 b = frame.map(target);
            writer.line(a.x, a.y, b.x, b.y, {});
        } else if (move.arc_center) {
            // Same layout as path_geometry: one slot for the arc and a straight closing one. The
            // path is written open, so the closing slot adds no line. Centre and turn are given in
            // work coordinates because to_svg_frame maps both.
            const SvgPathGeometry arc{{p, target},
                                      {EdgeArc::active({move.arc_center->x, move.arc_center->y},
                                                       move.type == MoveType::ArcCw),
                                       EdgeArc::straight()}};
            if (auto written = writer.path(frame.to_svg_frame(arc), false, {}); !written) {
                return std::unexpected(writer_error(written.error()));
            }
        }
        // Reached for each cutting move, also for an arc without a centre, which draws nothing.
        p = target;
    }
    // The tool's group lies inside the "toolpaths" group, so it has to be closed first. With no
    // cutting moves there is none to close.
    if (group) {
        if (auto closed = writer.end_group(); !closed) {
            return std::unexpected(writer_error(closed.error()));
        }
    }
    if (auto closed = writer.end_group(); !closed) {
        return std::unexpected(writer_error(closed.error()));
    }
    return {};
}

}  // namespace

std::string_view to_string(SvgLayer layer) {
    return kLayerNames[static_cast<std::size_t>(layer)];
}

// The match is exact, case included, and the index found is the enumerator's value: "cut_area"
// gives 2. An unknown word gives no value.
std::optional<SvgLayer> parse_svg_layer(std::string_view word) {
    for (std::size_t i = 0; i < kLayerNames.size(); ++i) {
        if (kLayerNames[i] == word) {
            return static_cast<SvgLayer>(i);
        }
    }
    return std::nullopt;
}

// Leaves this object as it is and returns a changed copy. An empty list stands for the parts layer
// alone.
SvgExportOptions SvgExportOptions::with_layers(std::vector<SvgLayer> list) const {
    SvgExportOptions out = *this;
    out.layers = list.empty() ? std::vector<SvgLayer>{SvgLayer::Parts} : std::move(list);
    return out;
}

CamResult<std::string> export_svg(const project::Project& project,
                                  const SvgExportOptions& options) {
    const project::Vec3 stock = project.stock();
    const project::Xy zero = project.xy_zero();
    // With a stock 100 deep in Y and the zero at y = 20, y_top is 85: the zero is drawn at 85 and
    // the stock's lower edge, work y -20, at 105, which is the margin plus 100.
    const SvgFrame frame{zero.x + kMargin, stock.y + kMargin - zero.y};
    lib_svg::SvgWriter writer(stock.x + 2 * kMargin, stock.y + 2 * kMargin);

    writer.begin_group("content", {});
    if (options.stock_outline) {
        SvgStyle style;
        style.fill = "none";
        style.stroke = colour(options.stock_color);
        style.stroke_width = options.stroke_width;
        style.stroke_dasharray = "2,2";
        // Given directly in page coordinates: the frame would map the stock's upper left corner to
        // (kMargin, kMargin) anyway, whatever the zero is.
        writer.rect(kMargin, kMargin, stock.x, stock.y, style);
    }
    if (has_layer(options, SvgLayer::CutArea)) {
        if (CamResult<void> done = write_cut_area(writer, project, frame, options.stroke_width);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    if (has_layer(options, SvgLayer::Parts)) {
        if (CamResult<void> done = write_parts(writer, project, frame, options); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    if (has_layer(options, SvgLayer::Toolpaths)) {
        if (CamResult<void> done = write_toolpaths(writer, project, frame, options.stroke_width);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    if (auto closed = writer.end_group(); !closed) {
        return std::unexpected(writer_error(closed.error()));
    }
    auto document = writer.finish();
    if (!document) {
        return std::unexpected(writer_error(document.error()));
    }
    return std::move(*document);
}

}  // namespace rid_uri::gcode
