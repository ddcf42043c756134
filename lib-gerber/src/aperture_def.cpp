/*
 * Turns the text of an aperture definition into polygons in millimetres that hold no holes.
 * define_aperture splits the text into code, name and parameters, tries a one-letter name as a
 * standard template and otherwise runs the macro of that name line by line, each line setting a
 * variable or adding or clearing one primitive. Macro geometry stays in file units until
 * scaled_polygon scales it, checks its range and turns it counter-clockwise, because the later
 * steps tell a hole from an outer ring by the sign of its area alone. An error ends the
 * definition, an empty optional means nothing was defined, and an aperture with a text in
 * `unsupported` is defined but has no shapes.
 */
#include "aperture_def.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "lib_base/pattern.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/bounding_box.hpp"
#include "numbers.hpp"

namespace lib_gerber {

using lib_base::Captures;
using lib_base::Pattern;

using lib_polygon::Polygon;
using lib_polygon::Vec2;

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Below this difference from 1 the unit scale leaves macro shapes as built.
constexpr double kScaleEpsilon = 2.220446049250313e-16;

// A macro's name runs to the first comma: Mentor Expedition names its macros
// in words ("VB_Custom_Obstruct Trace/Via Round 5.0 Both"), and the AM
// statement keeps such a name whole.
const Pattern& definition_pattern() {
    // For "ADD10C,0.5X0.2" the groups are "10", "C" and "0.5X0.2". The name cannot begin with a
    // digit, so the code takes all the digits, and without a comma the third group is absent.
    static const Pattern pattern(R"(^ADD(\d+)([A-Za-z_$][^,]*)(?:,(.*))?$)");
    return pattern;
}

// A refused polygon is reported as InvalidNumber, the same kind as invalid_number gives elsewhere,
// with the polygon library's own text.
std::unexpected<GerberError> polygon_failure(const lib_polygon::PolygonError& error) {
    return std::unexpected(GerberError::invalid_number(error.to_string()));
}

[[nodiscard]] std::expected<Polygon, GerberError> make_polygon(std::vector<Vec2> points) {
    // The layer's own range message before the polygon's refusal of
    // non-finite vertices.
    for (const Vec2& v : points) {
        if (auto x = check_coordinate(v.x); !x) {
            return std::unexpected(x.error());
        }
        if (auto y = check_coordinate(v.y); !y) {
            return std::unexpected(y.error());
        }
    }
    auto polygon = Polygon::create(std::move(points));
    if (!polygon) {
        return polygon_failure(polygon.error());
    }
    return std::move(*polygon);
}

// Every vertex within the coordinate range.
[[nodiscard]] std::expected<void, GerberError> check_vertices(const Polygon& polygon) {
    for (const Vec2& v : polygon.vertices()) {
        if (auto x = check_coordinate(v.x); !x) {
            return std::unexpected(x.error());
        }
        if (auto y = check_coordinate(v.y); !y) {
            return std::unexpected(y.error());
        }
    }
    return {};
}

// Half circle of 25 points about `center`, from `start` degrees in 7.5° steps.
void append_half_circle(std::vector<Vec2>& points, Vec2 center, double radius, double start) {
    // Both ends are included: 24 steps of 7.5° make 180°.
    for (int i = 0; i <= 24; ++i) {
        const double a = (start + 7.5 * i) * kDegree;
        points.push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
    }
}

// Two half circles joined by straight edges, counter-clockwise. For w = 3 and h = 1 the radius is
// 0.5 and dx is 1: the right cap runs from -90° to 90° about (1, 0), the left one from 90° to 270°
// about (-1, 0). When w equals h the centres coincide and the caps meet at the same points, to
// within rounding.
std::vector<Vec2> obround_points(double w, double h) {
    std::vector<Vec2> points;
    points.reserve(50);
    if (w >= h) {
        const double r = h / 2.0;
        const double dx = (w - h) / 2.0;
        append_half_circle(points, {dx, 0.0}, r, -90.0);
        append_half_circle(points, {-dx, 0.0}, r, 90.0);
    } else {
        const double r = w / 2.0;
        const double dy = (h - w) / 2.0;
        append_half_circle(points, {0.0, dy}, r, 0.0);
        append_half_circle(points, {0.0, -dy}, r, 180.0);
    }
    return points;
}

// Vertices run counter-clockwise for a positive radius, and the first is not repeated at the end.
// `count` must be positive, since it sizes the reservation and divides the turn; callers with a
// count from the file hold it between 3 and kMaxRegularPolygonVertices first.
std::vector<Vec2> regular_polygon_points(Vec2 center, double radius, int64_t count,
                                         double start_radians) {
    std::vector<Vec2> points;
    points.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const double a = start_radians + 2.0 * std::numbers::pi * static_cast<double>(i) /
                                             static_cast<double>(count);
        points.push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
    }
    return points;
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. Macro codes and vertex counts come
// from expressions, so they arrive as doubles.
int64_t round_half_up(double value) {
    return lib_base::to_i64(std::floor(value + 0.5));
}

// The standard template, or nothing when the name and parameter count do not
// make one. Its hole, if any, is cut by with_hole.
[[nodiscard]] std::expected<std::optional<Aperture>, GerberError> template_aperture(
    char name, std::span<const double> p, double scale) {
    std::vector<Vec2> points;
    double width = 0.0;
    std::vector<double> sizes;
    // Extra parameters are accepted here, since the hole's diameter follows the sizes. With too
    // few of them the result is empty, and define_aperture goes on to look for a macro with the
    // same one-letter name.
    if (name == 'C' && p.size() >= 1) {
        const double d = p[0] * scale;
        sizes = {d};
        width = d;
    } else if ((name == 'R' || name == 'O') && p.size() >= 2) {
        sizes = {p[0] * scale, p[1] * scale};
        width = std::min(sizes[0], sizes[1]);
    } else if (name == 'P' && p.size() >= 2) {
        sizes = {p[0] * scale};
        width = sizes[0];
    } else {
        return std::optional<Aperture>{};
    }
    // The sizes are checked before anything is built because the circle below comes from
    // circle_polygon, which checks nothing and does not pass through make_polygon.
    for (double size : sizes) {
        if (auto checked = check_coordinate(size); !checked) {
            return std::unexpected(checked.error());
        }
    }
    if (name == 'C') {
        return std::optional<Aperture>{
            Aperture{{circle_polygon({}, sizes[0] / 2.0)}, width, {}, {}, false}};
    }
    // Filled for R only; the other templates leave it empty.
    std::vector<Vec2> stroke_outline;
    if (name == 'R') {
        const double w = sizes[0] / 2.0;
        const double h = sizes[1] / 2.0;
        points = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
        stroke_outline = points;
    } else if (name == 'O') {
        points = obround_points(sizes[0], sizes[1]);
    } else {
        // Counts below 4 become a triangle and large ones are lowered to the limit, so an odd
        // count in the file changes the shape instead of failing the definition.
        int64_t count = lib_base::to_i64(p[1]);
        if (count < 4) {
            count = 3;
        }
        count = std::min(count, kMaxRegularPolygonVertices);
        // The rotation turns the first vertex off the positive x axis.
        const double degrees = p.size() >= 3 && std::isfinite(p[2]) ? p[2] : 0.0;
        // The fmod keeps the angle within one turn, 450° becoming 90°. The rotation is an angle
        // and is therefore not scaled, unlike the diameter.
        points =
            regular_polygon_points({}, sizes[0] / 2.0, count, std::fmod(degrees, 360.0) * kDegree);
    }
    auto polygon = make_polygon(std::move(points));
    if (!polygon) {
        return std::unexpected(polygon.error());
    }
    return std::optional<Aperture>{
        Aperture{{std::move(*polygon)}, width, std::move(stroke_outline), {}, false}};
}

// `n` is the normal to the left of the direction, half_width long. From (0, 0) to (2, 0) with
// half_width 0.5 it is (0, 0.5), giving the corners (0, 0.5), (2, 0.5), (2, -0.5), (0, -0.5). That
// order is clockwise, which scaled_polygon later reverses. The two ends must differ, or the
// division by `len` has no meaning.
std::vector<Vec2> rectangle_along(Vec2 start, Vec2 end, double half_width) {
    const Vec2 d = end - start;
    const double len = lib_polygon::length(d);
    const Vec2 n = Vec2{-d.y, d.x} * (half_width / len);
    return {start + n, end + n, end - n, start - n};
}

// Counter-clockwise as long as x0 < x1 and y0 < y1; a negative width or height from a macro can
// reverse it, which scaled_polygon puts right.
std::vector<Vec2> box_points(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The polygon of points in file units, scaled to millimetres and checked.
[[nodiscard]] std::expected<Polygon, GerberError> scaled_polygon(std::vector<Vec2> points,
                                                                 double unit_scale) {
    if (std::fabs(unit_scale - 1.0) >= kScaleEpsilon) {
        for (Vec2& p : points) {
            p = p * unit_scale;
        }
    }
    auto polygon = make_polygon(std::move(points));
    if (!polygon) {
        return std::unexpected(polygon.error());
    }
    // Macro points may run either way round. A clockwise ring left as it is would have a negative
    // area, and pieces_without_holes and instantiate_macro would take it for a hole.
    Polygon shape = std::move(*polygon).into_ccw();
    if (auto checked = check_vertices(shape); !checked) {
        return std::unexpected(checked.error());
    }
    return shape;
}

// Under the non-zero rule, counter-clockwise rings that overlap within the subject count as one
// area, so callers need not unite them first. A failure here is a Message, not an InvalidNumber,
// as it concerns no single value.
[[nodiscard]] std::expected<std::vector<Polygon>, GerberError> run_region_boolean(
    std::span<const Polygon> subject, std::span<const Polygon> clip, lib_polygon::BooleanOp op) {
    lib_polygon::Clipper clipper;
    clipper.add_paths(subject, lib_polygon::PathRole::Subject);
    clipper.add_paths(clip, lib_polygon::PathRole::Clip);
    auto result = lib_polygon::polygon_boolean_checked(clipper, op, lib_polygon::FillRule::NonZero);
    if (!result) {
        return std::unexpected(GerberError::message(result.error().to_string()));
    }
    return result->polygons();
}

// What one primitive draws: rings under the non-zero rule (outer rings
// counter-clockwise, holes clockwise), or why the reader cannot draw it.
struct PrimitiveShape {
    std::vector<Polygon> rings;
    std::string unsupported;
};

using PrimitiveResult = std::expected<PrimitiveShape, GerberError>;

PrimitiveResult one_ring(std::vector<Vec2> points, double unit_scale) {
    auto polygon = scaled_polygon(std::move(points), unit_scale);
    if (!polygon) {
        return std::unexpected(polygon.error());
    }
    PrimitiveShape shape;
    shape.rings.push_back(std::move(*polygon));
    return shape;
}

// No rings and no reason: instantiate_macro passes on to the next line of the macro.
PrimitiveShape nothing_drawn() {
    return {};
}

// A reason makes instantiate_macro give up the whole aperture, not just this primitive, so no
// partly drawn pad results.
PrimitiveShape not_supported(std::string reason) {
    return {{}, std::move(reason)};
}

PrimitiveShape too_few_values(int64_t code) {
    return not_supported("macro primitive " + std::to_string(code) + " has too few values");
}

// The region `outer` less the union of `cuts`, all given in file units.
PrimitiveResult cut_region(std::vector<std::vector<Vec2>> outer,
                           std::vector<std::vector<Vec2>> cuts, double degrees, double unit_scale) {
    std::vector<Polygon> subject;
    std::vector<Polygon> clip;
    // One loop serves both lists; the comparison with `outer` below decides the role. Rotation
    // comes before scaling, which is equivalent because both act about the origin.
    for (auto* list : {&outer, &cuts}) {
        for (std::vector<Vec2>& points : *list) {
            auto polygon = scaled_polygon(rotate_points(std::move(points), degrees), unit_scale);
            if (!polygon) {
                return std::unexpected(polygon.error());
            }
            (list == &outer ? subject : clip).push_back(std::move(*polygon));
        }
    }
    // Without cuts the union still runs, so that both cases return rings of the same form.
    auto rings = clip.empty()
                     ? run_region_boolean(subject, {}, lib_polygon::BooleanOp::Union)
                     : run_region_boolean(subject, clip, lib_polygon::BooleanOp::Difference);
    if (!rings) {
        return std::unexpected(rings.error());
    }
    return PrimitiveShape{std::move(*rings), {}};
}

// Thermal: the ring between the two diameters less a cross of bars `gap`
// wide through its centre, turned about the macro origin.
PrimitiveResult thermal(std::span<const double> v, double unit_scale) {
    // The values are the centre, outer diameter, inner diameter, gap and rotation. Diameters and
    // gap are halved at once: 2, 1.5 and 0.2 become the radii 1 and 0.75 and a half gap of 0.1.
    const Vec2 c{v[0], v[1]};
    const double outer = v[2] / 2.0;
    const double inner = v[3] / 2.0;
    const double gap = v[4] / 2.0;
    // Written with negations so that a NaN diameter, which fails every comparison, draws nothing
    // too.
    if (!(outer > 0.0) || !(inner < outer)) {
        return nothing_drawn();
    }
    std::vector<std::vector<Vec2>> cuts;
    // An inner diameter of zero or less leaves a full disc, and a gap of zero or less leaves out
    // the bars.
    if (inner > 0.0) {
        cuts.push_back(circle_polygon(c, inner).vertices());
    }
    if (gap > 0.0) {
        // The bars reach twice the outer radius from the centre, so they cross the whole ring and
        // their ends lie well outside it.
        const double reach = 2.0 * outer;
        cuts.push_back(box_points(c.x - reach, c.y - gap, c.x + reach, c.y + gap));
        cuts.push_back(box_points(c.x - gap, c.y - reach, c.x + gap, c.y + reach));
    }
    return cut_region({circle_polygon(c, outer).vertices()}, std::move(cuts), v[5], unit_scale);
}

// Moiré: concentric rings from the outside in (a disc where a ring's hole
// closes) and a cross hair, turned about the macro origin.
PrimitiveResult moire(std::span<const double> v, double unit_scale) {
    const Vec2 c{v[0], v[1]};
    const double diameter = v[2];
    const double thickness = v[3];
    const double gap = v[4];
    const double max_rings = v[5];
    const double cross_thickness = v[6] / 2.0;
    const double cross_length = v[7] / 2.0;
    // The rings drawn: as many as asked for and as fit inside the diameter.
    double ring_count = max_rings;
    // With a diameter of 10 and a thickness and gap of 0.5 each, ceil(5 / 1) = 5 rings fit, so a
    // request for 8 is cut to 5. When thickness and gap do not add up to more than zero the radius
    // never shrinks, and only the requested number bounds the loop.
    if (thickness + gap > 0.0) {
        ring_count = std::min(ring_count, std::ceil(diameter / 2.0 / (thickness + gap)));
    }
    // Checked before the loop, since each ring costs a boolean operation. The negated form also
    // refuses a ring count that is NaN.
    if (!(ring_count <= static_cast<double>(kMaxMoireRings))) {
        return not_supported("a moiré of more than " + std::to_string(kMaxMoireRings) +
                             " rings is not supported");
    }
    // Rotates, scales and checks one outline and appends it to `into`; the caller has to pass a
    // failure on, as nothing is appended then.
    const auto add = [&](std::vector<Vec2> points, std::vector<Polygon>& into) {
        auto polygon = scaled_polygon(rotate_points(std::move(points), v[8]), unit_scale);
        if (!polygon) {
            return std::expected<void, GerberError>(std::unexpected(polygon.error()));
        }
        into.push_back(std::move(*polygon));
        return std::expected<void, GerberError>();
    };
    // Each ring is its disc less its hole; the rings and the cross hair are
    // then united.
    std::vector<Polygon> rings;
    for (int64_t k = 0; k < lib_base::to_i64(ring_count); ++k) {
        // With a diameter of 10 and a thickness and gap of 0.5 the outer radii are 5, 4, 3, 2 and
        // 1, and the inner ones 4.5, 3.5, 2.5, 1.5 and 0.5.
        const double ring_outer = diameter / 2.0 - static_cast<double>(k) * (thickness + gap);
        if (!(ring_outer > 0.0)) {
            break;
        }
        std::vector<Polygon> disc;
        if (auto added = add(circle_polygon(c, ring_outer).vertices(), disc); !added) {
            return std::unexpected(added.error());
        }
        const double ring_inner = ring_outer - thickness;
        if (ring_inner > 0.0) {
            std::vector<Polygon> hole;
            if (auto added = add(circle_polygon(c, ring_inner).vertices(), hole); !added) {
                return std::unexpected(added.error());
            }
            // Each hole is cut from its own disc only. Cutting all holes from all discs together
            // would erase the inner rings, because the hole of the outermost ring covers every
            // smaller one.
            auto ring = run_region_boolean(disc, hole, lib_polygon::BooleanOp::Difference);
            if (!ring) {
                return std::unexpected(ring.error());
            }
            rings.insert(rings.end(), ring->begin(), ring->end());
        } else {
            rings.insert(rings.end(), disc.begin(), disc.end());
        }
    }
    if (cross_thickness > 0.0 && cross_length > 0.0) {
        // Both bars are centred on the rings and use the halved values, so cross_length reaches to
        // either side of the centre. They overlap each other and may overlap the rings, which the
        // union below resolves.
        for (auto points : {box_points(c.x - cross_length, c.y - cross_thickness,
                                       c.x + cross_length, c.y + cross_thickness),
                            box_points(c.x - cross_thickness, c.y - cross_length,
                                       c.x + cross_thickness, c.y + cross_length)}) {
            if (auto added = add(std::move(points), rings); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    if (rings.empty()) {
        return nothing_drawn();
    }
    auto united = run_region_boolean(rings, {}, lib_polygon::BooleanOp::Union);
    if (!united) {
        return std::unexpected(united.error());
    }
    return PrimitiveShape{std::move(*united), {}};
}

// The shape of one primitive; `v` holds its values after the code. An
// exposure of 0 is handled by the caller; thermal and moiré have none.
PrimitiveResult primitive_shape(int64_t code, std::span<const double> v, double unit_scale) {
    // For the codes with an exposure it is v[0], so their geometry starts at v[1]; thermal and
    // moiré start at v[0]. Each case checks the number of values before indexing, as a span does
    // not check it.
    switch (code) {
        case 1: {
            if (v.size() < 4) {
                return too_few_values(code);
            }
            Vec2 center{v[2], v[3]};
            // The rotation is optional here, so files with four values remain readable. It only
            // moves the centre about the macro origin: (1, 0) turned by 90° becomes (0, 1).
            if (v.size() >= 5 && v[4] != 0.0) {
                center = rotate_points({center}, v[4]).front();
            }
            return one_ring(circle_polygon(center, v[1] / 2.0).vertices(), unit_scale);
        }
        case 4: {
            if (v.size() < 5) {
                return too_few_values(code);
            }
            // After the exposure and n come n + 1 points and the rotation, 2n + 5 values in all.
            // With n = 4 that is 13: (13 - 5) / 2 = 4 passes and the rotation is v[12]. The size
            // check above keeps the unsigned subtraction from wrapping, and dividing instead of
            // doubling n avoids an overflow for huge counts.
            const int64_t n = round_half_up(v[1]);
            if (n < 2 || static_cast<uint64_t>(n) > (v.size() - 5) / 2) {
                return too_few_values(code);
            }
            const size_t count = static_cast<size_t>(n);
            std::vector<Vec2> points;
            points.reserve(count + 1);
            // The bound is inclusive because the outline states its starting point again at the
            // end.
            for (size_t i = 0; i <= count; ++i) {
                points.push_back({v[2 + 2 * i], v[3 + 2 * i]});
            }
            const double rotation = v[2 * count + 4];
            if (rotation != 0.0) {
                points = rotate_points(std::move(points), rotation);
            }
            const Vec2 first = points.front();
            const Vec2 last = points.back();
            // The repeated point is dropped when it matches within 1e-9 file units, since a
            // polygon closes by itself. One that differs by more stays as a vertex of its own.
            if (std::fabs(first.x - last.x) < 1e-9 && std::fabs(first.y - last.y) < 1e-9) {
                points.pop_back();
            }
            // Two points enclose no area, for example n = 2 with a proper closing point.
            if (points.size() <= 2) {
                return nothing_drawn();
            }
            return one_ring(std::move(points), unit_scale);
        }
        case 5: {
            if (v.size() < 6) {
                return too_few_values(code);
            }
            int64_t n = round_half_up(v[1]);
            if (n < 4) {
                n = 3;
            }
            n = std::min(n, kMaxRegularPolygonVertices);
            return one_ring(regular_polygon_points({v[2], v[3]}, v[4] / 2.0, n, v[5] * kDegree),
                            unit_scale);
        }
        case 6:
            // moire reads v[0] to v[8] and thermal v[0] to v[5], neither checking the size itself,
            // so these guards must match their last index.
            if (v.size() < 9) {
                return too_few_values(code);
            }
            return moire(v, unit_scale);
        case 7:
            if (v.size() < 6) {
                return too_few_values(code);
            }
            return thermal(v, unit_scale);
        case 2:
        case 20: {
            if (v.size() < 7) {
                return too_few_values(code);
            }
            // Codes 2 and 20 share one layout: exposure, width, start point, end point, rotation.
            const Vec2 start{v[2], v[3]};
            const Vec2 end{v[4], v[5]};
            // So short a line has no usable direction, and rectangle_along would divide by a
            // length near or equal to zero.
            if (lib_polygon::length(end - start) < 1e-12) {
                return nothing_drawn();
            }
            return one_ring(rotate_points(rectangle_along(start, end, v[1] / 2.0), v[6]),
                            unit_scale);
        }
        case 21: {
            if (v.size() < 6) {
                return too_few_values(code);
            }
            // Placed by its centre: width 2 and height 1 at (1, 1) covers x from 0 to 2 and y from
            // 0.5 to 1.5.
            const double w = v[1] / 2.0;
            const double h = v[2] / 2.0;
            const double cx = v[3];
            const double cy = v[4];
            return one_ring(rotate_points(box_points(cx - w, cy - h, cx + w, cy + h), v[5]),
                            unit_scale);
        }
        case 22: {
            if (v.size() < 6) {
                return too_few_values(code);
            }
            // Placed by a corner, unlike code 21: width 2 and height 1 at (1, 1) covers x from 1
            // to 3 and y from 1 to 2.
            const double x = v[3];
            const double y = v[4];
            return one_ring(rotate_points(box_points(x, y, x + v[1], y + v[2]), v[5]), unit_scale);
        }
        default:
            return not_supported("macro primitive " + std::to_string(code) + " is not supported");
    }
}

// Splits a region with holes into pieces without holes that cover it: the
// region is cut into strips along vertical lines, one through the middle of
// each hole, so that no hole lies inside a strip.
[[nodiscard]] std::expected<std::vector<Polygon>, GerberError> pieces_without_holes(
    std::vector<Polygon> rings) {
    // Relies on the orientation of the rings: a negative area marks a hole. For a square from -1
    // to 1 with a round hole in its middle, the one cut is x = 0, the margin is 1 + 2 + 2 = 5, and
    // the strips run from -6 to 0 and from 0 to 6. The hole becomes a notch in the edge of each
    // half.
    std::vector<double> cuts;
    lib_polygon::BoundingBox box = lib_polygon::BoundingBox::inverted();
    for (const Polygon& ring : rings) {
        box.merge(ring.bounds());
        if (ring.signed_area() < 0.0) {
            cuts.push_back(ring.bounds().min_x / 2.0 + ring.bounds().max_x / 2.0);
        }
    }
    // Rings without a hole need no cutting and go back as they came.
    if (cuts.empty()) {
        return rings;
    }
    // Sorted and without duplicates, so that every strip has its left side before its right one.
    // Holes with the same middle, such as two stacked above each other, share one cut.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // At least 1 and larger than the box itself, so the outer sides of the strips stay clear of
    // the shape's boundary and only the cuts themselves divide it.
    const double margin = 1.0 + box.width() + box.height();
    const double bottom = box.min_y - margin;
    const double top = box.max_y + margin;
    std::vector<Polygon> pieces;
    double left = box.min_x - margin;
    // One strip more than there are cuts; the last runs past the right side of the box.
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const double right = k < cuts.size() ? cuts[k] : box.max_x + margin;
        const Polygon strip =
            Polygon::from_parts_unchecked(box_points(left, bottom, right, top), {});
        auto part = run_region_boolean(rings, std::span<const Polygon>(&strip, 1),
                                       lib_polygon::BooleanOp::Intersection);
        if (!part) {
            return std::unexpected(part.error());
        }
        // Only rings with a positive area are kept, as the callers expect plain counter-clockwise
        // pieces.
        for (Polygon& ring : *part) {
            if (ring.signed_area() > 0.0) {
                pieces.push_back(std::move(ring));
            }
        }
        // The next strip starts exactly where this one ends, so the pieces neither overlap nor
        // leave a gap.
        left = right;
    }
    return pieces;
}

// The hole diameter of a standard template: its parameter after the sizes
// (and after the rotation of P), 0 when absent.
double template_hole(char name, std::span<const double> p) {
    // In "C,1X0.4" the hole is p[1] = 0.4; in "P,2X6X0X0.5" it is p[3] = 0.5, so P can state a
    // hole only after stating its rotation.
    const size_t index = name == 'C' ? 1 : name == 'P' ? 3 : 2;
    return p.size() > index ? p[index] : 0.0;
}

// The template's shape with a round hole of `diameter` (mm) through its
// middle, as hole-free pieces that cover the rest: a flash leaves the hole
// undrawn, and whatever lies beneath shows through it.
[[nodiscard]] std::expected<void, GerberError> with_hole(Aperture& aperture, double diameter) {
    // Zero, negative and NaN diameters all leave the shape whole; 0 is also what template_hole
    // gives when none is stated.
    if (!(diameter > 0.0)) {
        return {};
    }
    // Needed because circle_polygon does not check its vertices.
    if (auto checked = check_coordinate(diameter); !checked) {
        return std::unexpected(checked.error());
    }
    const Polygon hole = circle_polygon({}, diameter / 2.0);
    // Only the shapes change: the aperture's width stays that of the uncut template. A hole that
    // covers the whole template leaves no shapes.
    auto area = run_region_boolean(aperture.shapes, std::span<const Polygon>(&hole, 1),
                                   lib_polygon::BooleanOp::Difference);
    if (!area) {
        return std::unexpected(area.error());
    }
    auto pieces = pieces_without_holes(std::move(*area));
    if (!pieces) {
        return std::unexpected(pieces.error());
    }
    aperture.shapes = std::move(*pieces);
    return {};
}

// Recursive descent over one macro field with the spaces removed.
class ExpressionReader {
  public:
    // Keeps views only, so the text and the parameters must outlive the reader. Precedence follows
    // from the nesting: expression adds what term multiplies, and term takes its operands from
    // factor, so "1+2x3" gives 7.
    ExpressionReader(std::string_view text, std::span<const double> parameters)
        : text_(text), parameters_(parameters) {}

    // `depth` counts the parentheses and unary signs around the text read.
    std::optional<double> expression(int depth) {
        auto value = term(depth);
        if (!value) {
            return std::nullopt;
        }
        // Works from left to right: "5-2-1" is 2. Any other character ends the loop and is left
        // unread for the caller.
        while (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            const char op = text_[pos_++];
            auto rhs = term(depth);
            if (!rhs) {
                return std::nullopt;
            }
            *value = op == '+' ? *value + *rhs : *value - *rhs;
        }
        return value;
    }

  private:
    std::optional<double> term(int depth) {
        auto value = factor(depth);
        if (!value) {
            return std::nullopt;
        }
        // The macro language writes multiplication as "x". A division by zero is no failure here:
        // it gives an infinity or a NaN, and the range check meets it if it ends up in a vertex.
        while (pos_ < text_.size() &&
               (text_[pos_] == 'x' || text_[pos_] == 'X' || text_[pos_] == '/')) {
            const char op = text_[pos_++];
            auto rhs = factor(depth);
            if (!rhs) {
                return std::nullopt;
            }
            *value = op == '/' ? *value / *rhs : *value * *rhs;
        }
        return value;
    }

    std::optional<double> factor(int depth) {
        // The depth limit bounds the recursion, which text such as a long run of "(" or "-" would
        // otherwise drive as deep as the file likes. Reaching the end of the text is a failure, so
        // an empty field does not read.
        if (depth > kMaxExpressionDepth || pos_ >= text_.size()) {
            return std::nullopt;
        }
        const char c = text_[pos_];
        if (c == '$') {
            ++pos_;
            const size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            auto index = read_u32(text_.substr(start, pos_ - start));
            if (!index) {
                return std::nullopt;
            }
            // Variables count from 1, and one that was never set reads as 0: with two parameters
            // "$3" is 0.
            if (*index >= 1 && *index <= parameters_.size()) {
                return parameters_[*index - 1];
            }
            return 0.0;
        }
        if (c == '(') {
            ++pos_;
            auto value = expression(depth + 1);
            // A missing closing parenthesis is tolerated, so "(1+2" reads as 3.
            if (value && pos_ < text_.size() && text_[pos_] == ')') {
                ++pos_;
            }
            return value;
        }
        // A sign belongs to the factor after it, so "2x-3" reads as -6. It recurses, hence the
        // deeper count.
        if (c == '+' || c == '-') {
            ++pos_;
            auto value = factor(depth + 1);
            if (value && c == '-') {
                *value = -*value;
            }
            return value;
        }
        // Takes digits and points only, so an exponent is not part of a number; whether the run is
        // a number is left to read_f64.
        const size_t start = pos_;
        while (pos_ < text_.size() &&
               ((text_[pos_] >= '0' && text_[pos_] <= '9') || text_[pos_] == '.')) {
            ++pos_;
        }
        const std::string_view run = text_.substr(start, pos_ - start);
        if (run.empty()) {
            return std::nullopt;
        }
        auto value = read_f64(run);
        if (!value) {
            return std::nullopt;
        }
        return *value;
    }

    std::string_view text_;
    std::span<const double> parameters_;
    size_t pos_ = 0;
};

struct VariableAssignment {
    // Nothing when the digits after "$" do not read.
    std::optional<uint32_t> index;
    // A view into the line passed to variable_assignment, valid only as long as that line.
    std::string_view expression;
};

// A body line "$n=expression", or nothing for any other line.
std::optional<VariableAssignment> variable_assignment(std::string_view line) {
    if (!line.starts_with('$')) {
        return std::nullopt;
    }
    size_t end = 1;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
        ++end;
    }
    size_t equals = end;
    while (equals < line.size() && line[equals] == ' ') {
        ++equals;
    }
    // Without "=" the line is no assignment, although it begins with "$": "$1,1,0.5" is a
    // primitive whose code comes from a variable.
    if (equals >= line.size() || line[equals] != '=') {
        return std::nullopt;
    }
    VariableAssignment assignment;
    // "$0=1" is still recognised as an assignment but has no index, which instantiate_macro
    // reports as unsupported.
    if (auto index = read_u32(line.substr(1, end - 1)); index && *index >= 1) {
        assignment.index = *index;
    }
    assignment.expression = line.substr(equals + 1);
    return assignment;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    // Only empty fields at the end are dropped: "1,1,0.5,," gives three fields, while the middle
    // one of "1,,2" stays and later fails to read. An empty line gives no fields at all.
    while (!fields.empty() && fields.back().empty()) {
        fields.pop_back();
    }
    return fields;
}

}  // namespace

Polygon circle_polygon(Vec2 center, double radius) {
    // The directions of the 48 vertices, computed once: every pen cap and
    // round pad needs them.
    static const std::vector<Vec2> directions =
        regular_polygon_points({}, 1.0, kCircleVertices, 0.0);
    // The result is built without checks, so the range is the caller's duty: templates and their
    // holes check the size beforehand, and macro primitives pass the vertices through
    // scaled_polygon.
    std::vector<Vec2> points;
    points.reserve(directions.size());
    for (Vec2 d : directions) {
        points.push_back({center.x + radius * d.x, center.y + radius * d.y});
    }
    return Polygon::from_parts_unchecked(std::move(points), {});
}

std::vector<Vec2> rotate_points(std::vector<Vec2> points, double degrees) {
    // Returning early keeps unrotated coordinates exactly as read.
    if (degrees == 0.0) {
        return points;
    }
    const double a = degrees * kDegree;
    const double c = std::cos(a);
    const double s = std::sin(a);
    for (Vec2& p : points) {
        p = {p.x * c - p.y * s, p.x * s + p.y * c};
    }
    return points;
}

std::optional<double> evaluate_macro_expression(std::string_view text,
                                                std::span<const double> parameters) {
    // Spaces go first, so the reader never has to skip them. `compact` must live as long as the
    // reader, which only views it.
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != ' ') {
            compact.push_back(c);
        }
    }
    ExpressionReader reader(compact, parameters);
    return reader.expression(0);
}

// A value out of range or a failed boolean is an error and fails the definition. A line that does
// not read or is not supported only marks this aperture as unsupported.
std::expected<std::optional<Aperture>, GerberError> instantiate_macro(
    const ApertureMacro& macro, std::span<const double> parameters, double unit_scale) {
    // The variables: the parameters, then whatever the body assigns.
    std::vector<double> variables(parameters.begin(), parameters.end());
    Aperture aperture;
    aperture.from_macro = true;
    // Under the non-zero rule: outer rings counter-clockwise, holes clockwise.
    std::vector<Polygon>& rings = aperture.shapes;
    // Set once a clockwise ring may be present, since a lone ring without holes can skip the final
    // union and split.
    bool has_holes = false;
    // Drops what was drawn so far but still returns an aperture, so that its code stays defined
    // and carries the reason.
    const auto unsupported = [&](std::string reason) {
        aperture.shapes.clear();
        aperture.unsupported = std::move(reason);
        return std::optional<Aperture>{std::move(aperture)};
    };
    // The order of the lines matters: an assignment affects only the lines after it, and an
    // unexposed primitive only what was drawn before it.
    for (const std::string& raw : macro.lines) {
        const std::string_view line = lib_base::unicode::trim_white_space(raw);
        if (auto assignment = variable_assignment(line)) {
            // The upper limit also bounds the resize below, which would otherwise follow whatever
            // index the file states.
            if (!assignment->index || *assignment->index > kMaxMacroVariable) {
                return unsupported("macro variable assignment '" + shown(line) +
                                   "' names no variable from $1 to $" +
                                   std::to_string(kMaxMacroVariable));
            }
            const auto value = evaluate_macro_expression(assignment->expression, variables);
            if (!value) {
                return unsupported("macro variable assignment '" + shown(line) + "' does not read");
            }
            // Variables skipped over are filled with 0: assigning $5 with two parameters given
            // leaves $3 and $4 at 0, the same value they read as before.
            if (variables.size() < *assignment->index) {
                variables.resize(*assignment->index, 0.0);
            }
            variables[*assignment->index - 1] = *value;
            continue;
        }
        const std::vector<std::string_view> fields = split_fields(line);
        if (fields.empty()) {
            continue;
        }
        const auto code_value = evaluate_macro_expression(fields.front(), variables);
        if (!code_value) {
            return unsupported("macro line '" + shown(line) + "' does not read");
        }
        const int64_t code = round_half_up(*code_value);
        // Code 0 is a comment. "0 Round pad" becomes "0Roundpad", of which the reader takes the 0
        // and stops at the "R". Rejecting text left over after an expression would therefore make
        // such macros unsupported.
        if (code == 0) {
            continue;
        }
        std::vector<double> values;
        values.reserve(fields.size() - 1);
        for (size_t i = 1; i < fields.size(); ++i) {
            const auto value = evaluate_macro_expression(fields[i], variables);
            if (!value) {
                return unsupported("macro line '" + shown(line) + "' does not read");
            }
            values.push_back(*value);
        }
        // Thermal and moiré are always exposed; the others begin with the
        // exposure.
        const bool exposed_always = code == 6 || code == 7;
        // Also protects the values.front() below, which needs at least one value.
        if (!exposed_always && values.empty()) {
            return unsupported(too_few_values(code).unsupported);
        }
        const bool exposed = exposed_always || values.front() != 0.0;
        // Built even when the exposure is off, because its area is then what gets cleared.
        auto shape = primitive_shape(code, values, unit_scale);
        if (!shape) {
            return std::unexpected(shape.error());
        }
        if (!shape->unsupported.empty()) {
            return unsupported(std::move(shape->unsupported));
        }
        if (shape->rings.empty()) {
            continue;
        }
        if (!exposed) {
            // Exposure off clears what the macro drew before, and only that.
            if (rings.empty()) {
                continue;
            }
            auto cleared =
                run_region_boolean(rings, shape->rings, lib_polygon::BooleanOp::Difference);
            if (!cleared) {
                return std::unexpected(cleared.error());
            }
            rings = std::move(*cleared);
            // The difference may have opened a hole or cut through the edge. The flag is set
            // without looking, so even a single remaining ring goes through the union and the
            // split.
            has_holes = true;
            continue;
        }
        // A primitive drawn into a cleared hole fills it again: the outer ring counts 1, the
        // clockwise hole -1 and the new ring 1, which is non-zero.
        for (Polygon& ring : shape->rings) {
            has_holes = has_holes || ring.signed_area() < 0.0;
            rings.push_back(std::move(ring));
        }
    }
    if (rings.size() > 1 || has_holes) {
        // The primitives are united once here, not at every flash: a flash
        // then places a few hole-free counter-clockwise pieces that do not
        // overlap, which the layer's union sweeps far faster than the
        // overlapping primitives of every pad.
        auto united = run_region_boolean(rings, {}, lib_polygon::BooleanOp::Union);
        if (!united) {
            return std::unexpected(united.error());
        }
        auto pieces = pieces_without_holes(std::move(*united));
        if (!pieces) {
            return std::unexpected(pieces.error());
        }
        aperture.shapes = std::move(*pieces);
    }
    // The macro drew nothing, or cleared everything it drew. Unlike an unsupported macro, it then
    // defines no aperture.
    if (aperture.shapes.empty()) {
        return std::optional<Aperture>{};
    }
    return std::optional<Aperture>{std::move(aperture)};
}

std::expected<std::optional<ApertureEntry>, GerberError> define_aperture(
    std::string_view content, std::span<const ApertureMacro> macros, double unit_scale) {
    const auto match = definition_pattern().search(content);
    // Text of another form is not an error here; the caller gets an empty result.
    if (!match) {
        return std::optional<ApertureEntry>{};
    }
    auto code = read_i32(*match->group(1));
    if (!code) {
        return std::unexpected(code.error());
    }
    const std::string_view name = lib_base::unicode::trim_white_space(*match->group(2));

    std::vector<double> parameters;
    const std::string_view list =
        lib_base::unicode::trim_white_space(match->group(3).value_or(std::string_view{}));
    if (!list.empty()) {
        size_t start = 0;
        // Splits at each "X": "0.5X0.2" gives 0.5 and 0.2. One piece that does not read, such as
        // "0.03260.326", fails the whole definition.
        while (true) {
            const size_t x = list.find('X', start);
            const std::string_view piece = lib_base::unicode::trim_white_space(list.substr(
                start, x == std::string_view::npos ? std::string_view::npos : x - start));
            auto value = read_f64(piece);
            if (!value) {
                return std::unexpected(value.error());
            }
            parameters.push_back(*value);
            if (x == std::string_view::npos) {
                break;
            }
            start = x + 1;
        }
    }

    // A standard template goes before a macro of the same one-letter name; the macro is reached
    // only when the template does not accept the letter or the number of parameters.
    if (name.size() == 1) {
        auto aperture = template_aperture(name.front(), parameters, unit_scale);
        if (!aperture) {
            return std::unexpected(aperture.error());
        }
        if (*aperture) {
            // The parameters are still in file units, so the hole's diameter is scaled here, as
            // template_aperture scales its own sizes.
            if (auto cut =
                    with_hole(**aperture, template_hole(name.front(), parameters) * unit_scale);
                !cut) {
                return std::unexpected(cut.error());
            }
            return std::optional<ApertureEntry>{ApertureEntry{*code, std::move(**aperture)}};
        }
    }
    // The first macro with a matching name decides, whatever comes of it; later ones of that name
    // are not tried.
    for (const ApertureMacro& macro : macros) {
        if (macro.name != name) {
            continue;
        }
        // The parameters go in unscaled, since a macro may use them as angles, counts or factors;
        // only the finished points are scaled.
        auto aperture = instantiate_macro(macro, parameters, unit_scale);
        if (!aperture) {
            return std::unexpected(aperture.error());
        }
        if (!*aperture) {
            return std::optional<ApertureEntry>{};
        }
        return std::optional<ApertureEntry>{ApertureEntry{*code, std::move(**aperture)}};
    }
    // A name that is neither a fitting template nor a known macro defines nothing and raises no
    // error.
    return std::optional<ApertureEntry>{};
}

}  // namespace lib_gerber
