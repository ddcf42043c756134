/*
 * Turns DXF entity records into paths and lines in millimetres. import_dxf_entities sets up one
 * output, one tessellation budget and the block placer, then convert_entities walks the list,
 * sends INSERTs to its handler and hands the rest to import_dxf, which picks a converter by entity
 * name. Converters read coordinates through `checked` and hand finished paths to append_path;
 * arcs, circles and 2-D polylines are then carried from their own plane into the plan. The cursor
 * is shared down the chain because a POLYLINE consumes the records after it. Failures travel up as
 * text and gain their location in convert_entities.
 */
#include "rid_uri/loader/dxf_import.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <string_view>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/numeric.hpp"
#include "lib_base/unicode.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/spline.hpp"
#include "loader/dxf_entities.hpp"
#include "loader/dxf_plane.hpp"

namespace rid_uri::loader {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::FittedPath;
using lib_polygon::PolygonError;
using lib_polygon::Vec2;

using lib_base::kTwoPi;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Bulges below this magnitude are straight edges.
constexpr double kBulgeThreshold = 1e-10;
// Curved edges whose ends are closer than this in x and y are refused.
constexpr double kCoincidence = 1e-9;
// A VERTEX flag (group 70): a control point of the frame a spline-fit
// polyline was fitted to.
constexpr std::int32_t kSplineFrameVertex = 16;
// An ATTRIB flag (group 70): the attribute is not shown.
constexpr std::int32_t kInvisibleAttribute = 1;
// A parameter range within this of [0, 2π] is a whole ellipse.
constexpr double kFullEllipseTolerance = 1e-4;
// Weights within this of 1 make a spline non-rational.
constexpr double kUnitWeightTolerance = 1e-10;
// Above this magnitude the midpoint is formed as P/2 + Q/2 (half of DBL_MAX).
constexpr double kHalfMax = 8.988465674311579e307;

// Shared by raw coordinates, knots, weights, ellipse parameters and finished geometry, so a value
// that turns non-finite late is reported in the same words as one read that way.
constexpr char kInvalidCoordinate[] = "DXF contains invalid coordinate (NaN or Infinity)";

using Result = std::expected<void, std::string>;

// std::unexpected<std::string> converts to an expected of whatever value type the caller returns,
// so this one helper serves functions that yield numbers, planes or nothing.
std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// A raw value in drawing units, scaled to millimetres and checked.
[[nodiscard]] std::expected<double, std::string> checked(double raw, double scale) {
    // Scaling comes before both checks: a product that overflows to infinity is caught, and the
    // limit applies to millimetres rather than drawing units. A raw 5 at scale 25.4 is tested as
    // 127. A value exactly at the limit passes.
    const double value = raw * scale;
    if (!std::isfinite(value)) {
        return fail(kInvalidCoordinate);
    }
    if (std::abs(value) > kDxfCoordinateLimit) {
        return fail("DXF coordinate exceeds maximum (" +
                    lib_base::format_fixed_half_up(kDxfCoordinateLimit, 1) +
                    " mm limit): " + lib_base::format_fixed_half_up(value, 1));
    }
    return value;
}

// A value that should be a number and is not: "group 10 holds '0,1', which
// is not a number". A decimal comma or stray text must not read as 0.
std::unexpected<std::string> not_a_number(std::int32_t code, std::string_view text) {
    text = lib_base::unicode::trim_white_space(text);
    constexpr std::size_t kShown = 40;
    std::size_t cut = std::min(text.size(), kShown);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands
    // on a first byte. With a two-byte character at bytes 39 and 40, the cut goes from 40 to 39
    // and the whole character is left out.
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::string shown(text.substr(0, cut));
    if (cut < text.size()) {
        shown += "…";
    }
    return fail("group " + std::to_string(code) + " holds '" + shown + "', which is not a number");
}

// The first value of `code` as a number; the default when there is none, a
// refusal when it does not read.
[[nodiscard]] std::expected<double, std::string> number(const DxfEntity& entity, std::int32_t code,
                                                        double fallback) {
    // A missing group and an unreadable one part ways here: the first gives the fallback, the
    // second a refusal. DxfEntity::float_value gives the fallback for both. Finiteness is not
    // tested, so callers must do it where it matters.
    const auto text = entity.first_value(code);
    if (!text) {
        return fallback;
    }
    const auto value = parse_dxf_float(*text);
    if (!value) {
        return not_a_number(code, *text);
    }
    return *value;
}

// A missing group reads as 0, so an entity without group 20 lies on y = 0. Lengths such as a
// radius also come through here and are scaled and limited like positions.
[[nodiscard]] std::expected<double, std::string> coordinate(const DxfEntity& entity,
                                                            std::int32_t code, double scale) {
    auto raw = number(entity, code, 0.0);
    if (!raw) {
        return raw;
    }
    return checked(*raw, scale);
}

// Degrees to radians in [0, 2π); a non-finite angle is 0.
double reduced_angle(double degrees) {
    const double radians = degrees * kRadiansPerDegree;
    if (!std::isfinite(radians)) {
        return 0.0;
    }
    // fmod keeps the sign of its input, so a negative remainder needs one turn added: -90° becomes
    // 270°, while 450° becomes 90° without the step.
    double r = std::fmod(radians, kTwoPi);
    if (r < 0) {
        r += kTwoPi;
    }
    return r;
}

std::string polygon_message(const PolygonError& error) {
    return error.to_string();
}

// Curve constructors accept values (knots, parameters) that can carry NaN
// into the result: refuse any path whose geometry is not finite.
Result check_finite(const FittedPath& path) {
    for (const Vec2& v : path.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
            return fail(kInvalidCoordinate);
        }
    }
    for (const EdgeArc& arc : path.edge_arcs) {
        // The centre of a straight edge is not examined, since it has no part in the geometry;
        // only an active arc can be refused for it.
        if (arc.is_active() && (!std::isfinite(arc.center.x) || !std::isfinite(arc.center.y))) {
            return fail(kInvalidCoordinate);
        }
    }
    return {};
}

// Converters that produce a path end here. The finite check runs before the size check, so a lone
// NaN vertex is a refusal and not a curve that draws nothing.
Result append_path(FittedPath path, bool closed, std::vector<DxfPath>& paths) {
    if (auto ok = check_finite(path); !ok) {
        return ok;
    }
    // A curve that collapses to one point (all its control points alike) draws
    // nothing.
    if (path.vertices.size() < 2) {
        return {};
    }
    // No layer is set at this point; convert_entities writes it once the entity has been
    // converted.
    paths.push_back(DxfPath{std::move(path), closed, {}});
    return {};
}

// The span must not be empty, because front() and back() are taken unconditionally;
// append_bulge_path ensures this by returning early below two vertices. The vertices are already
// scaled, so the closing distance is compared in millimetres.
bool closes(std::span<const BulgeVertex> vertices, std::int32_t flags) {
    const BulgeVertex& first = vertices.front();
    const BulgeVertex& last = vertices.back();
    return (flags & 1) != 0 || std::hypot(last.x - first.x, last.y - first.y) < kDxfClosingDistance;
}

Result append_bulge_path(std::span<const BulgeVertex> vertices, std::int32_t flags,
                         std::vector<DxfPath>& paths) {
    // A polyline of one vertex or none is skipped silently. fitted_path_from_bulges would refuse
    // it and so end the whole import.
    if (vertices.size() < 2) {
        return {};
    }
    // Decided once and used twice: it sets whether an edge runs from the last vertex back to the
    // first, and it marks the record. The two must agree.
    const bool closed = closes(vertices, flags);
    auto path = fitted_path_from_bulges(vertices, closed);
    if (!path) {
        return fail(polygon_message(path.error()));
    }
    return append_path(std::move(*path), closed, paths);
}

Result import_line(const DxfEntity& e, double scale, std::vector<DxfLine>& lines) {
    DxfLine line;
    for (auto [code, target] : {std::pair{10, &line.x1}, std::pair{20, &line.y1},
                                std::pair{11, &line.x2}, std::pair{21, &line.y2}}) {
        // The line is appended only after all four values have been read, so a refusal leaves
        // `lines` unchanged. `coordinate` has already ruled out non-finite values, so no later
        // check is needed.
        auto value = coordinate(e, code, scale);
        if (!value) {
            return fail(value.error());
        }
        *target = *value;
    }
    lines.push_back(line);
    return {};
}

// Centre x, centre y and radius, validated in that order.
[[nodiscard]] std::expected<std::pair<Vec2, double>, std::string> circle_values(const DxfEntity& e,
                                                                                double scale) {
    auto cx = coordinate(e, 10, scale);
    if (!cx) {
        return fail(cx.error());
    }
    auto cy = coordinate(e, 20, scale);
    if (!cy) {
        return fail(cy.error());
    }
    // The radius may come back zero or negative, and is 0 when group 40 is absent. Callers must
    // test it before building points from it.
    auto r = coordinate(e, 40, scale);
    if (!r) {
        return fail(r.error());
    }
    return std::pair{Vec2{*cx, *cy}, *r};
}

// The sweep of an ARC (radians, in (0, 2π]): counter-clockwise from start to
// end, equal angles making a full turn.
double arc_sweep(double start, double end) {
    // Both angles arrive reduced to a single turn, so adding one turn is enough when the arc
    // passes through 0°: from 350° to 10° gives 10 + 360 - 350 = 20°.
    return end > start ? end - start : end + kTwoPi - start;
}

Vec2 on_circle(Vec2 c, double r, double angle) {
    return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// An arc short of a full turn whose ends come out as one point has no
// sweep left to keep: its direction from start to end is lost.
bool zero_sweep(Vec2 c, double r, double start, double sweep) {
    // The comparison is exact on purpose: these are the same expressions import_arc uses for its
    // first and last vertices, so the test answers whether those two would be identical after
    // rounding.
    return sweep < kTwoPi && on_circle(c, r, start) == on_circle(c, r, start + sweep);
}

Result import_arc(const DxfEntity& e, double scale, std::vector<DxfPath>& paths) {
    auto circle = circle_values(e, scale);
    if (!circle) {
        return fail(circle.error());
    }
    const auto [c, r] = *circle;
    auto from = number(e, 50, 0.0);
    if (!from) {
        return fail(from.error());
    }
    auto to = number(e, 51, 0.0);
    if (!to) {
        return fail(to.error());
    }
    const double start = reduced_angle(*from);
    const double sweep = arc_sweep(start, reduced_angle(*to));
    // Neither case is an error; the entity just adds no path. convert_entities counts the zero
    // sweeps separately through is_zero_sweep_arc, which has to apply the same rules as this line.
    if (r <= 0 || zero_sweep(c, r, start, sweep)) {
        return {};
    }
    // Over half a turn the arc is kept as two edges, each under half a turn,
    // so that its ends alone (which may lie close together) never decide
    // which way round it runs.
    FittedPath path;
    path.vertices.push_back(on_circle(c, r, start));
    // A sweep of 270° from 0° gives vertices at 0°, 135° and 270°, hence two edges of 135°.
    // Exactly half a turn stays one edge.
    if (sweep > std::numbers::pi) {
        path.vertices.push_back(on_circle(c, r, start + sweep / 2.0));
    }
    path.vertices.push_back(on_circle(c, r, start + sweep));
    // There is one edge_arcs entry per vertex: entry i describes the edge from vertex i to i + 1,
    // and the last is a straight filler because no edge leaves the last vertex. The false flag
    // means counter-clockwise.
    path.edge_arcs.assign(path.vertices.size() - 1, EdgeArc::active(c, false));
    path.edge_arcs.push_back(EdgeArc::straight());
    // Equal angles: the whole circle.
    const bool full_turn = sweep == kTwoPi;
    // The sine and cosine one turn later need not round to the same point, so the first vertex is
    // copied to make the ring meet exactly.
    if (full_turn) {
        path.vertices.back() = path.vertices.front();
    }
    return append_path(std::move(path), full_turn, paths);
}

Result import_circle(const DxfEntity& e, double scale, std::vector<DxfPath>& paths) {
    auto circle = circle_values(e, scale);
    if (!circle) {
        return fail(circle.error());
    }
    const auto [c, r] = *circle;
    if (r <= 0) {
        return {};
    }
    FittedPath path;
    // Two counter-clockwise half turns, with the starting point repeated to close the ring. Centre
    // (10, 5) and radius 2 give (12, 5), (8, 5), (12, 5). One edge from a point to itself would
    // have no chord.
    path.vertices = {{c.x + r, c.y}, {c.x - r, c.y}, {c.x + r, c.y}};
    path.edge_arcs = {EdgeArc::active(c, false), EdgeArc::active(c, false), EdgeArc::straight()};
    return append_path(std::move(path), true, paths);
}

// An ELLIPSE lies in the drawing's own space, yet its minor axis is the
// extrusion direction crossed with its major axis: the map that carries the
// curve built as if the extrusion were +Z onto the plan view of the true
// one, fixing the centre and the major axis; none for +Z.
[[nodiscard]] std::expected<std::optional<DxfAffine>, std::string> ellipse_plane(
    const DxfEntity& e, double scale, Vec2 centre, Vec2 major, double ratio) {
    auto extrusion = dxf_extrusion(e);
    if (!extrusion) {
        return fail(std::move(extrusion.error()));
    }
    if (!*extrusion) {
        return std::nullopt;
    }
    // The height of the major axis is needed although the result is a plan view: under a tilted
    // extrusion it contributes to the x and y of the cross product below.
    auto major_z = coordinate(e, 31, scale);
    if (!major_z) {
        return fail(major_z.error());
    }
    const DxfDirection n = **extrusion;
    // The minor axis as built (+Z) and as drawn, both in the plan.
    const Vec2 v{-ratio * major.y, ratio * major.x};
    // The x and y of n × major, scaled by the ratio. For n = (0, 0, -1), major = (1, 0) and ratio
    // 0.5, v is (0, 0.5) and w is (0, -0.5): the minor axis is turned over.
    const Vec2 w{ratio * (n.y * *major_z - n.z * major.y),
                 ratio * (n.z * major.x - n.x * *major_z)};
    // This equals ratio · |major|², so it is zero when either is zero and the matrix has no
    // inverse. The negated comparison catches NaN as well; both cases yield no map.
    const double det = major.x * v.y - v.x * major.y;
    if (!(std::abs(det) > 0.0)) {
        return std::nullopt;
    }
    // L = [major w] · [major v]⁻¹, about the centre.
    DxfAffine m{(major.x * v.y - w.x * major.y) / det,
                (major.y * v.y - w.y * major.y) / det,
                (w.x * major.x - major.x * v.x) / det,
                (w.y * major.x - major.y * v.x) / det,
                0.0,
                0.0};
    // The translation is still zero here, so `moved` is where the linear part alone takes the
    // centre, and the difference puts it back. Mirroring y about centre (3, 4) moves it to (3,
    // -4), so e = 0 and f = 8.
    const Vec2 moved = m.apply(centre);
    m.e = centre.x - moved.x;
    m.f = centre.y - moved.y;
    return m;
}

Result import_ellipse(const DxfEntity& e, double scale, lib_polygon::TessellationBudget& budget,
                      std::vector<DxfPath>& paths) {
    double values[4] = {};
    // Groups 10 and 20 are the centre. Groups 11 and 21 are the major axis as a vector from that
    // centre, which is why its length and direction are taken directly as semi-axis and rotation.
    const std::int32_t codes[4] = {10, 20, 11, 21};
    for (int i = 0; i < 4; ++i) {
        auto value = coordinate(e, codes[i], scale);
        if (!value) {
            return fail(value.error());
        }
        values[i] = *value;
    }
    // Ratio, start and end parameter, read from groups 40 to 42 and not scaled, since none is a
    // length. If all three are absent, the result is a full circle whose radius is the length of
    // the major axis.
    double parameters[3] = {1.0, 0.0, kTwoPi};
    for (int i = 0; i < 3; ++i) {
        auto value = number(e, 40 + i, parameters[i]);
        if (!value) {
            return fail(value.error());
        }
        parameters[i] = *value;
    }
    const double ratio = parameters[0];
    const double start = parameters[1];
    const double end = parameters[2];
    const double a = std::hypot(values[2], values[3]);
    const double rotation = std::atan2(values[3], values[2]);
    if (!(a > 0)) {
        return {};
    }
    // The constructors check the axes and the sweep, not that the parameters
    // are numbers.
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return fail(kInvalidCoordinate);
    }
    // The minor axis lies within the coordinate limit as the major one does:
    // a ratio of 8e8 made an ellipse millions of segments long.
    auto minor = checked(ratio * a, 1.0);
    if (!minor) {
        return fail(minor.error());
    }
    const double b = *minor;
    auto plane = ellipse_plane(e, scale, {values[0], values[1]}, {values[2], values[3]}, ratio);
    if (!plane) {
        return fail(plane.error());
    }
    // Both branches below finish through this step. A mapped curve is passed to append_path after
    // the mapping, so the finite check covers the coordinates that are stored.
    const auto placed = [&](FittedPath path, bool closed) -> Result {
        if (!*plane) {
            return append_path(std::move(path), closed, paths);
        }
        auto mapped = map_dxf_path(path, **plane, budget);
        if (!mapped) {
            return fail(std::move(mapped.error()));
        }
        return append_path(std::move(*mapped), closed, paths);
    };
    double sweep = end - start;
    // Files write 2π with few digits: an end of 6.2832 differs from it by about 0.000015 and still
    // counts as whole. Taken as an arc, such an ellipse would be recorded as an open path.
    if (std::abs(start) < kFullEllipseTolerance &&
        std::abs(sweep - kTwoPi) < kFullEllipseTolerance) {
        auto ellipse =
            lib_polygon::EllipticalArc::full_ellipse(values[0], values[1], a, b, rotation);
        if (!ellipse) {
            return fail(polygon_message(ellipse.error()));
        }
        auto polygon = ellipse->to_polygon(budget);
        if (!polygon) {
            return fail(polygon_message(polygon.error()));
        }
        const std::size_t n = polygon->vertices().size();
        if (n < 2) {
            return {};
        }
        FittedPath path;
        path.vertices = polygon->vertices();
        // The polygon has n vertices and an implied closing edge, while a path spells that edge
        // out. The first vertex is therefore repeated, and n arc entries plus the filler match the
        // n + 1 vertices.
        path.vertices.push_back(path.vertices.front());
        path.edge_arcs.reserve(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const EdgeArc arc = polygon->edge_arc(i);
            path.edge_arcs.push_back(arc.is_active() ? arc : EdgeArc::straight());
        }
        path.edge_arcs.push_back(EdgeArc::straight());
        return placed(std::move(path), true);
    }
    // The range runs through parameter 0: start 3π/2 and end π/2 give -π, which becomes π. One
    // turn is added at most, and the result goes on as an open path.
    if (sweep < 0) {
        sweep += kTwoPi;
    }
    auto arc =
        lib_polygon::EllipticalArc::create(values[0], values[1], a, b, rotation, start, sweep);
    if (!arc) {
        return fail(polygon_message(arc.error()));
    }
    auto path = arc->to_fitted_path(budget);
    if (!path) {
        return fail(polygon_message(path.error()));
    }
    return placed(std::move(*path), false);
}

Result import_lwpolyline(const DxfEntity& e, double scale, std::vector<DxfPath>& paths) {
    std::vector<BulgeVertex> vertices;
    BulgeVertex pending;
    bool have_x = false;
    bool have_y = false;
    double bulge = 0.0;
    // Vertices have no records of their own here; they are read from the order of the groups. A
    // new group 10 ends the vertex before it, so a bulge belongs to the vertex whose coordinates
    // it follows.
    for (const DxfGroup& group : e.groups) {
        if (group.code != 10 && group.code != 20 && group.code != 42) {
            continue;
        }
        const auto value = parse_dxf_float(group.value);
        if (!value) {
            return not_a_number(group.code, group.value);
        }
        // A bulge is a ratio, so it is stored without scaling or the coordinate limit.
        if (group.code == 42) {
            bulge = *value;
            continue;
        }
        // The bulge is cleared after each stored vertex; otherwise an edge without a group 42
        // would inherit the curve of the one before it.
        if (group.code == 10 && have_x && have_y) {
            vertices.push_back({pending.x, pending.y, bulge});
            bulge = 0.0;
        }
        auto v = checked(*value, scale);
        if (!v) {
            return fail(v.error());
        }
        (group.code == 10 ? pending.x : pending.y) = *v;
        (group.code == 10 ? have_x : have_y) = true;
    }
    // No group 10 follows the last vertex to push it, so it is stored after the loop.
    if (have_x && have_y) {
        vertices.push_back({pending.x, pending.y, bulge});
    }
    return append_bulge_path(vertices, e.int_value(70, 0), paths);
}

Result import_polyline(std::span<const DxfEntity> entities, std::size_t& cursor, double scale,
                       std::vector<DxfPath>& paths) {
    const std::int32_t flags = entities[cursor].int_value(70, 0);
    std::size_t next = cursor + 1;
    if ((flags & (16 | 64)) != 0) {
        // Polygon and polyface meshes are not outlines: step over their records.
        while (next < entities.size() && entities[next].name == "VERTEX") {
            ++next;
        }
        if (next < entities.size() && entities[next].name == "SEQEND") {
            ++next;
        }
        // The cursor must rest on the last record consumed, because the loop in convert_entities
        // advances it once more. With the POLYLINE at 5, vertices at 6 to 8 and SEQEND at 9,
        // `next` ends at 10 and the cursor at 9.
        cursor = next - 1;
        return {};
    }
    std::vector<BulgeVertex> vertices;
    while (next < entities.size() && entities[next].name == "VERTEX") {
        const DxfEntity& vertex = entities[next];
        // The frame of control points a spline-fit polyline was fitted to
        // follows its curve's vertices: it is not drawn.
        if ((vertex.int_value(70, 0) & kSplineFrameVertex) != 0) {
            ++next;
            continue;
        }
        auto x = coordinate(vertex, 10, scale);
        if (!x) {
            return fail(x.error());
        }
        auto y = coordinate(vertex, 20, scale);
        if (!y) {
            return fail(y.error());
        }
        auto bulge = number(vertex, 42, 0.0);
        if (!bulge) {
            return fail(bulge.error());
        }
        vertices.push_back({*x, *y, *bulge});
        ++next;
    }
    // The SEQEND is optional: without it the polyline ends at the first record that is not a
    // VERTEX, and that record is left for the walk.
    if (next < entities.size() && entities[next].name == "SEQEND") {
        ++next;
    }
    cursor = next - 1;
    return append_bulge_path(vertices, flags, paths);
}

Result all_finite(const std::vector<double>& values) {
    for (const double v : values) {
        if (!std::isfinite(v)) {
            return fail(kInvalidCoordinate);
        }
    }
    return {};
}

Result import_spline(const DxfEntity& e, double scale, lib_polygon::TessellationBudget& budget,
                     std::vector<DxfPath>& paths) {
    std::vector<Vec2> points;
    std::vector<double> knots;
    std::vector<double> weights;
    for (const DxfGroup& group : e.groups) {
        if (group.code != 10 && group.code != 20 && group.code != 40 && group.code != 41) {
            continue;
        }
        // A y before the first x has no point to belong to. It is skipped before parsing, which
        // also keeps points.back() below from being called on an empty list.
        if (group.code == 20 && points.empty()) {
            continue;
        }
        const auto value = parse_dxf_float(group.value);
        if (!value) {
            return not_a_number(group.code, group.value);
        }
        if (group.code == 40) {
            knots.push_back(*value);
            continue;
        }
        if (group.code == 41) {
            weights.push_back(*value);
            continue;
        }
        if (group.code == 20 && points.empty()) {
            continue;
        }
        auto v = checked(*value, scale);
        if (!v) {
            return fail(v.error());
        }
        // Each group 10 opens a point with y = 0 and a following group 20 fills it in, so a point
        // without a y stays on the axis. Knots and weights are kept unscaled.
        if (group.code == 10) {
            points.push_back({*v, 0.0});
        } else {
            points.back().y = *v;
        }
    }
    if (points.size() < 2) {
        return {};
    }
    const std::int32_t degree = e.int_value(71, 3);
    const bool closed = (e.int_value(70, 0) & 1) != 0;
    if (degree > kDxfMaxSplineDegree) {
        return fail("SPLINE degree " + std::to_string(degree) + " exceeds the limit of " +
                    std::to_string(kDxfMaxSplineDegree));
    }
    // A curve needs at least degree + 1 control points. With fewer, or below degree 2, the points
    // are joined by straight edges: a cubic with three points becomes two segments. Negative
    // degrees also end here, before the cast to unsigned.
    if (degree < 2 || points.size() <= static_cast<std::size_t>(degree)) {
        FittedPath path;
        path.vertices = points;
        // With only two points a closing edge would run straight back over the first one, so none
        // is added.
        if (closed && points.size() != 2) {
            path.vertices.push_back(points.front());
        }
        path.edge_arcs.assign(path.vertices.size(), EdgeArc::straight());
        return append_path(std::move(path), closed, paths);
    }
    const auto order = static_cast<unsigned>(degree);
    // `order` holds the degree, so a full knot vector has points + degree + 1 entries: 8 for a
    // cubic with 4 points. With a different count the file's knots are ignored and uniform ones
    // are used.
    const bool own_knots = knots.size() == points.size() + order + 1;
    if (own_knots) {
        if (auto ok = all_finite(knots); !ok) {
            return ok;
        }
    }
    bool rational = false;
    // Weights count only when there is one for each control point; a list of another length is
    // ignored and the curve is treated as non-rational.
    if (weights.size() == points.size()) {
        for (const double w : weights) {
            rational = rational || std::abs(w - 1.0) > kUnitWeightTolerance;
        }
    }
    // The initial error is a placeholder that both branches replace or return past. They also move
    // `points`, `knots` and `weights` away, so nothing after them may read those vectors.
    std::expected<FittedPath, PolygonError> path = std::unexpected(PolygonError{});
    if (rational) {
        if (auto ok = all_finite(weights); !ok) {
            return ok;
        }
        auto curve = own_knots ? lib_polygon::NurbsCurve::create(
                                     order, std::move(points), std::move(weights), std::move(knots))
                               : lib_polygon::NurbsCurve::with_uniform_knots(
                                     order, std::move(points), std::move(weights));
        if (!curve) {
            return fail(polygon_message(curve.error()));
        }
        path = curve->to_fitted_path(budget);
    } else {
        auto curve =
            own_knots
                ? lib_polygon::BSplineCurve::create(order, std::move(points), std::move(knots))
                : lib_polygon::BSplineCurve::with_uniform_knots(order, std::move(points));
        if (!curve) {
            return fail(polygon_message(curve.error()));
        }
        path = curve->to_fitted_path(budget);
    }
    if (!path) {
        return fail(polygon_message(path.error()));
    }
    return append_path(std::move(*path), closed, paths);
}

// An ARC whose values read and whose sweep is zero: it draws nothing.
bool is_zero_sweep_arc(const DxfEntity& e, double scale) {
    if (e.name != "ARC") {
        return false;
    }
    const auto circle = circle_values(e, scale);
    if (!circle || circle->second <= 0) {
        return false;
    }
    // An angle that does not read is taken as 0 here, which cannot skew a finished result:
    // import_dxf refuses the same entity right afterwards and the walk ends.
    const double start = reduced_angle(e.float_value(50, 0.0));
    const double sweep = arc_sweep(start, reduced_angle(e.float_value(51, 0.0)));
    return zero_sweep(circle->first, circle->second, start, sweep);
}

// A SPLINE that draws nothing for want of control points (fewer than two
// group 10 values) although it names two or more fit points (group 11).
bool is_fit_point_spline(const DxfEntity& e) {
    if (e.name != "SPLINE") {
        return false;
    }
    std::size_t control = 0;
    std::size_t fit = 0;
    for (const DxfGroup& group : e.groups) {
        // Groups are counted without parsing their values. Each group 10 becomes one point in
        // import_spline, so fewer than two here matches the case in which that function returns
        // without a path.
        control += group.code == 10 ? 1 : 0;
        fit += group.code == 11 ? 1 : 0;
    }
    return control < 2 && fit >= 2;
}

// Entities that show something in the drawing program yet hold no line,
// arc or curve this reader turns into a path: fills, points, dimensions
// and leaders, solids and pictures. Text has its own count.
bool is_unread_drawing(std::string_view name) {
    static constexpr std::string_view kinds[] = {
        "3DFACE",    "3DSOLID",   "ACAD_TABLE", "ARC_DIMENSION", "BODY",
        "DIMENSION", "HATCH",     "HELIX",      "IMAGE",         "LEADER",
        "MESH",      "MLEADER",   "MLINE",      "MULTILEADER",   "OLE2FRAME",
        "POINT",     "RAY",       "REGION",     "SHAPE",         "SOLID",
        "SURFACE",   "TOLERANCE", "TRACE",      "WIPEOUT",       "XLINE"};
    // The match is exact, including case. A name that is neither listed here nor handled by a
    // converter passes through uncounted.
    return std::find(std::begin(kinds), std::end(kinds), name) != std::end(kinds);
}

}  // namespace

// The value is already in millimetres, so a scale of 1 leaves it unchanged and applies only the
// finite and limit checks.
std::expected<double, std::string> checked_mm(double value) {
    return checked(value, 1.0);
}

std::expected<double, std::string> entity_number(const DxfEntity& entity, std::int32_t code,
                                                 double fallback) {
    return number(entity, code, fallback);
}

std::string entity_location(const DxfEntity& entity) {
    // Names are short; a long one is cut, never inside a UTF-8 character.
    constexpr std::size_t kShown = 40;
    std::size_t cut = std::min(entity.name.size(), kShown);
    while (cut < entity.name.size() && cut > 0 &&
           (static_cast<unsigned char>(entity.name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::string name(entity.name.substr(0, cut));
    if (cut < entity.name.size()) {
        name += "…";
    }
    return "line " + std::to_string(entity.line) + ": " + name + " entity: ";
}

// When a code repeats, the first occurrence in file order wins. The returned view refers to the
// group's text instead of copying it, so it must not outlive that text.
std::optional<std::string_view> DxfEntity::first_value(std::int32_t code) const {
    for (const DxfGroup& group : groups) {
        if (group.code == code) {
            return group.value;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> DxfEntity::values(std::int32_t code) const {
    std::vector<std::string_view> out;
    for (const DxfGroup& group : groups) {
        if (group.code == code) {
            out.push_back(group.value);
        }
    }
    return out;
}

// Missing and unreadable values both give the fallback, so a bad value goes unnoticed. Where it
// must be refused, the converters use `number` instead.
double DxfEntity::float_value(std::int32_t code, double fallback) const {
    const auto text = first_value(code);
    if (!text) {
        return fallback;
    }
    return parse_dxf_float(*text).value_or(fallback);
}

// Used for flags and the spline degree, where text that is malformed or out of range counts as
// absent: an unreadable group 70 reads as no flags set.
std::int32_t DxfEntity::int_value(std::int32_t code, std::int32_t fallback) const {
    const auto text = first_value(code);
    if (!text) {
        return fallback;
    }
    return parse_dxf_int(*text).value_or(fallback);
}

std::optional<double> parse_dxf_float(std::string_view text) {
    return lib_base::parse_decimal_or_non_finite(lib_base::unicode::trim_white_space(text));
}

// After one optional sign the whole text must be digits, so "3.0", "+" and blank text all give
// nothing, while " -12 " gives -12.
std::optional<std::int32_t> parse_dxf_int(std::string_view text) {
    text = lib_base::unicode::trim_white_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit value from overflowing however long the text
        // is. The bound is one above the largest int32 so that -2147483648 still reads; the check
        // after the sign refuses +2147483648.
        if (value > std::int64_t{2147483648}) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > std::int64_t{2147483647}) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::expected<FittedPath, PolygonError> fitted_path_from_bulges(
    std::span<const BulgeVertex> vertices, bool closed) {
    const std::size_t n = vertices.size();
    if (n < 2) {
        return std::unexpected(PolygonError::invalid_argument(
            "a polyline needs at least 2 vertices, got " + std::to_string(n)));
    }
    // A closed outline has as many edges as vertices, the last running back to vertex 0 through
    // the modulo below. Four closed vertices give four edges and five stored vertices; four open
    // ones give three edges.
    const std::size_t edges = closed ? n : n - 1;
    FittedPath out;
    out.vertices.reserve(edges + 1);
    out.edge_arcs.reserve(edges + 1);
    for (std::size_t i = 0; i < edges; ++i) {
        const BulgeVertex& p = vertices[i];
        const BulgeVertex& q = vertices[(i + 1) % n];
        const double b = p.bulge;
        out.vertices.push_back({p.x, p.y});
        // This test comes first for two reasons: straight edges may join coincident vertices
        // without being refused, and the 1 / b below is not reached with a zero bulge.
        if (std::abs(b) < kBulgeThreshold) {
            out.edge_arcs.push_back(EdgeArc::straight());
            continue;
        }
        if (std::abs(q.x - p.x) < kCoincidence && std::abs(q.y - p.y) < kCoincidence) {
            return std::unexpected(
                PolygonError::invalid_argument("start and end must not be coincident"));
        }
        const double dx = q.x - p.x;
        const double dy = q.y - p.y;
        const double c = std::hypot(dx, dy);
        const auto mid = [](double s, double t) {
            return std::abs(s) > kHalfMax || std::abs(t) > kHalfMax ? s / 2 + t / 2 : (s + t) / 2;
        };
        const Vec2 m{mid(p.x, q.x), mid(p.y, q.y)};
        const Vec2 u = c < kCoincidence ? Vec2{0.0, 0.0} : Vec2{-dy / c, dx / c};
        // The centre lies on the chord's perpendicular bisector, at a signed distance along the
        // left normal u. From (0, 0) to (2, 0) with bulge 0.5, c = 2 and the offset is 0.75, so
        // the centre is (1, 0.75), the radius 1.25 and the sweep about 106°. A magnitude above 1
        // flips the offset, as the arc then exceeds half a turn.
        const double offset = c * (1.0 / b - b) / 4.0;
        const Vec2 center{m.x + u.x * offset, m.y + u.y * offset};
        const double radius = (1.0 + b * b) * c / (4.0 * std::abs(b));
        const double start = std::atan2(p.y - center.y, p.x - center.x);
        const double sweep = 4.0 * std::atan(b);
        // The arc object is built only to have its values validated. The path keeps just the
        // centre and the direction, and the radius follows from the vertices.
        auto arc = lib_polygon::CircularArc::create(center.x, center.y, radius, start, sweep);
        if (!arc) {
            return std::unexpected(arc.error());
        }
        // A negative bulge gives a negative sweep, which is stored as clockwise.
        out.edge_arcs.push_back(EdgeArc::active(center, sweep < 0));
    }
    // The final vertex is the first one again when closed. When open, the last vertex's own bulge
    // is not used, because no edge leaves it.
    const BulgeVertex& last = closed ? vertices[0] : vertices[n - 1];
    out.vertices.push_back({last.x, last.y});
    out.edge_arcs.push_back(EdgeArc::straight());
    return out;
}

namespace {

// The entities whose points lie in their own plane, the one their
// extrusion names: a POLYLINE unless it is a 3-D one (flag 8), whose
// vertices are the drawing's own.
bool drawn_in_own_plane(const DxfEntity& e) {
    const std::string_view name = e.name;
    // An ELLIPSE is left out because import_ellipse applies its own map from ellipse_plane;
    // listing it here would transform it twice.
    return name == "ARC" || name == "CIRCLE" || name == "LWPOLYLINE" ||
           (name == "POLYLINE" && (e.int_value(70, 0) & 8) == 0);
}

Result convert_one(std::span<const DxfEntity> entities, std::size_t& cursor, double scale,
                   lib_polygon::TessellationBudget& budget, std::vector<DxfPath>& paths,
                   std::vector<DxfLine>& lines) {
    const DxfEntity& e = entities[cursor];
    const std::string_view name = e.name;
    if (name == "LINE") {
        return import_line(e, scale, lines);
    }
    if (name == "ARC") {
        return import_arc(e, scale, paths);
    }
    if (name == "CIRCLE") {
        return import_circle(e, scale, paths);
    }
    if (name == "ELLIPSE") {
        return import_ellipse(e, scale, budget, paths);
    }
    if (name == "LWPOLYLINE") {
        return import_lwpolyline(e, scale, paths);
    }
    if (name == "POLYLINE") {
        return import_polyline(entities, cursor, scale, paths);
    }
    if (name == "SPLINE") {
        return import_spline(e, scale, budget, paths);
    }
    // An entity without a converter succeeds and adds nothing, so one unknown record does not stop
    // the import. The kinds worth reporting have been counted in convert_entities before this
    // call.
    return {};
}

}  // namespace

std::expected<void, std::string> import_dxf(std::span<const DxfEntity> entities,
                                            std::size_t& cursor, double scale,
                                            lib_polygon::TessellationBudget& budget,
                                            std::vector<DxfPath>& paths,
                                            std::vector<DxfLine>& lines) {
    const DxfEntity& e = entities[cursor];
    std::optional<DxfAffine> plane;
    if (drawn_in_own_plane(e)) {
        // The plane is read before the conversion, so an extrusion that is refused leaves both
        // output lists untouched.
        auto own = dxf_entity_plane(e, scale);
        if (!own) {
            return fail(std::move(own.error()));
        }
        plane = *own;
    }
    // The kinds that have a plane append at most one path each. An unchanged size therefore means
    // nothing was drawn, and otherwise back() is the path to map.
    const std::size_t before = paths.size();
    if (auto done = convert_one(entities, cursor, scale, budget, paths, lines); !done) {
        return done;
    }
    if (!plane || paths.size() == before) {
        return {};
    }
    // Drawn in its own plane: carried into the plan, a mirrored plane's
    // arcs turning the other way.
    auto mapped = map_dxf_path(paths.back().path, *plane, budget);
    if (!mapped) {
        // The unmapped path is removed so that a failed call does not leave geometry in the wrong
        // plane.
        paths.pop_back();
        return fail(std::move(mapped.error()));
    }
    paths.back().path = std::move(*mapped);
    return {};
}

std::expected<void, std::string> convert_entities(std::span<const DxfEntity> entities, double scale,
                                                  lib_polygon::TessellationBudget& budget,
                                                  DxfGeometry& out,
                                                  const DxfInsertHandler& on_insert) {
    for (std::size_t cursor = 0; cursor < entities.size(); ++cursor) {
        const DxfEntity& entity = entities[cursor];
        // Copied before the conversion moves the cursor, so a POLYLINE's path takes the layer of
        // the POLYLINE record and not that of its vertices.
        std::string layer(lib_base::unicode::trim_white_space(entity.first_value(8).value_or("")));
        if (entity.name == "INSERT") {
            if (auto placed = on_insert(entity, std::move(layer)); !placed) {
                return std::unexpected(entity_location(entity) + std::move(placed.error()));
            }
            // Skipping the rest also skips the layer assignment below: placed pieces may have
            // layers of their own, and the handler has already been given the INSERT's layer.
            continue;
        }
        if (is_zero_sweep_arc(entity, scale)) {
            ++out.zero_sweep_arcs;
        }
        if (is_fit_point_spline(entity)) {
            ++out.fit_point_splines;
        }
        if (entity.name == "TEXT" || entity.name == "MTEXT") {
            ++out.text_entities;
        }
        // A block's attribute (a title block's part name) shows as text
        // unless flagged invisible.
        const bool shown_attribute =
            entity.name == "ATTRIB" && (entity.int_value(70, 0) & kInvisibleAttribute) == 0;
        if (is_unread_drawing(entity.name) || shown_attribute) {
            ++out.unread_entities[std::string(entity.name)];
        }
        // The sizes mark where this entity's output begins, so the layer is written to its own
        // records and not to those of earlier entities or placed blocks.
        const std::size_t paths_before = out.paths.size();
        const std::size_t lines_before = out.lines.size();
        if (auto done = import_dxf(entities, cursor, scale, budget, out.paths, out.lines); !done) {
            return std::unexpected(entity_location(entities[cursor]) + std::move(done.error()));
        }
        if (layer.empty()) {
            continue;
        }
        for (std::size_t i = paths_before; i < out.paths.size(); ++i) {
            out.paths[i].layer = layer;
        }
        for (std::size_t i = lines_before; i < out.lines.size(); ++i) {
            out.lines[i].layer = layer;
        }
    }
    return {};
}

std::expected<DxfGeometry, std::string> import_dxf_entities(std::span<const DxfEntity> entities,
                                                            double scale, const DxfBlocks& blocks) {
    DxfGeometry out;
    lib_polygon::TessellationBudget budget;
    // The same budget serves the entities drawn directly and the blocks, so their tessellation
    // draws on one allowance. It is declared first because `inserts` is given a reference to it
    // and is destroyed before it.
    DxfInserts inserts(blocks, scale, budget);
    // Blocks are placed into the same `out` while the walk is under way, so the records keep the
    // order of the entity list. After a failure `out` is discarded and the caller gets only the
    // message.
    auto converted = convert_entities(entities, scale, budget, out,
                                      [&](const DxfEntity& insert, std::string layer) {
                                          return inserts.place(insert, layer, out);
                                      });
    if (!converted) {
        return std::unexpected(std::move(converted.error()));
    }
    return out;
}

}  // namespace rid_uri::loader
