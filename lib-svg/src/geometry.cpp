/*
 * Turns one SVG shape element into outlines in millimetres and appends them to the import context.
 * svg_to_geometry picks a ShapeReader method by element name; the method reads its attributes and
 * maps points to millimetres, refusing coordinates that are not finite or too large. Circles and
 * evenly rounded corners stay exact arcs when the transform keeps circles circular; otherwise they
 * are flattened and closed_outline fits arcs to the points. Flattening is charged to the budget in
 * the context, which the whole import shares. Outlines carry one edge slot per vertex, the last
 * one straight, and closed ones end at their first vertex, not with an implied edge.
 */
#include "lib_svg/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "lib_svg/number.hpp"

namespace lib_svg {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;

namespace {

bool is_conformal(const SvgMatrix& m) {
    const double p = std::hypot(m.a, m.b);
    const double q = std::hypot(m.c, m.d);
    return std::min(p, q) >= 1e-10 && std::abs(p - q) / std::max(p, q) <= 1e-6 &&
           std::abs(m.a * m.c + m.b * m.d) < p * q * 1e-6;
}

double length_of(const XmlElement& e, std::string_view name) {
    return parse_svg_length(e.attribute(name));
}

// Serves one element: svg_to_geometry creates it, calls one shape method and drops it. It holds
// references to the context, document and transform, so these must outlive it. A shape with no
// size succeeds without appending an item, while a coordinate outside the limit is an error.
class ShapeReader {
  public:
    ShapeReader(SvgImportContext& context, const XmlDocument& doc, std::size_t element,
                const SvgMatrix& transform)
        : context_(context),
          doc_(doc),
          index_(element),
          element_(doc.elements[element]),
          transform_(transform) {}

    // Settles the corner radii, then chooses among sharp corners, exact arcs and fitted curves.
    // With width 10, height 4, rx 3 and no ry, ry takes the value 3 and is cut to half the height,
    // 2, so the corners become 3 by 2 and go to fitted_rounded_rect.
    [[nodiscard]] std::expected<void, SvgError> rect() {
        const double x = length_of(element_, "x");
        const double y = length_of(element_, "y");
        const double w = length_of(element_, "width");
        const double h = length_of(element_, "height");
        const double rx = length_of(element_, "rx");
        const double ry = length_of(element_, "ry");
        if (w <= 0 || h <= 0) {
            return {};
        }
        // 0 stands for an unspecified radius.
        double ryp = ry != 0 ? ry : std::max(rx, 0.0);
        double rxp = rx != 0 ? rx : std::max(ryp, 0.0);
        // Each radius is limited to half its side, so opposite corners can meet but not overlap.
        // This must follow the defaulting above, since a radius copied from the other axis can be
        // too long for its own side.
        rxp = std::min(rxp, w / 2);
        ryp = std::min(ryp, h / 2);
        // A negative radius also ends here and gives sharp corners.
        if (!(std::min(rxp, ryp) > 0)) {
            return square_rect(x, y, w, h);
        }
        // A corner stays a circular arc only if it is circular in user space and the transform
        // keeps it so; either condition alone is not enough.
        if (std::abs(rxp - ryp) < 1e-6 && is_conformal(transform_)) {
            return exact_rounded_rect(x, y, w, h, rxp);
        }
        return fitted_rounded_rect(x, y, w, h, rxp, ryp);
    }

    [[nodiscard]] std::expected<void, SvgError> line() {
        auto p1 = map({length_of(element_, "x1"), length_of(element_, "y1")});
        if (!p1) {
            return std::unexpected(p1.error());
        }
        auto p2 = map({length_of(element_, "x2"), length_of(element_, "y2")});
        if (!p2) {
            return std::unexpected(p2.error());
        }
        // The second slot belongs to the last vertex and describes no edge; it keeps the slot
        // count equal to the vertex count.
        return push(SvgOutline{{*p1, *p2}, {EdgeArc::straight(), EdgeArc::straight()}}, false);
    }

    [[nodiscard]] std::expected<void, SvgError> circle() {
        const double cx = length_of(element_, "cx");
        const double cy = length_of(element_, "cy");
        const double r = length_of(element_, "r");
        if (r <= 0) {
            return {};
        }
        auto c = map({cx, cy});
        if (!c) {
            return std::unexpected(c.error());
        }
        const double upm = context_.units_per_mm;
        // The ends of the two radii are mapped without the range check, because they serve only to
        // measure the radius in millimetres along each axis.
        const Vec2 i1 = transform_.apply({cx + r, cy});
        const Vec2 i2 = transform_.apply({cx, cy + r});
        const Vec2 p1{i1.x / upm, i1.y / upm};
        const Vec2 p2{i2.x / upm, i2.y / upm};
        const double r1 = lib_polygon::length(p1 - *c);
        const double r2 = lib_polygon::length(p2 - *c);
        // is_conformal allows a relative error, this second test an absolute one. At a radius of
        // 1000 mm a relative difference of 5e-7 passes the first, but the radii then differ by
        // 0.0005 mm and the circle is handled as an ellipse.
        if (is_conformal(transform_) && std::abs(r1 - r2) < 1e-6) {
            const double radius = (r1 + r2) / 2;
            const Vec2 right{c->x + radius, c->y};
            const Vec2 left{c->x - radius, c->y};
            // Every point of the outline is checked, its extremes included.
            for (const Vec2 p : {right, left}) {
                if (auto ok = check_svg_point(p.x, p.y); !ok) {
                    return std::unexpected(ok.error());
                }
            }
            // An edge whose ends coincide could not describe a full circle, so the outline is two
            // half circles about the same centre, right to left and back, both turning the same
            // way.
            return push(SvgOutline{{right, left, right},
                                   {EdgeArc::active(*c, false), EdgeArc::active(*c, false),
                                    EdgeArc::straight()}},
                        true);
        }
        return ellipse_of(cx, cy, r, r);
    }

    // Both radii must be positive; unlike in rect, a missing one is not taken from the other.
    [[nodiscard]] std::expected<void, SvgError> ellipse() {
        const double rx = length_of(element_, "rx");
        const double ry = length_of(element_, "ry");
        if (rx <= 0 || ry <= 0) {
            return {};
        }
        return ellipse_of(length_of(element_, "cx"), length_of(element_, "cy"), rx, ry);
    }

    // Reads polygon and polyline alike. Fewer than two full pairs append nothing, and a number
    // left over at the end is dropped: "0 0 10 0 10" gives two points.
    [[nodiscard]] std::expected<void, SvgError> points_shape(bool closed) {
        const std::string* text = element_.attribute("points");
        const std::vector<double> numbers =
            text != nullptr ? extract_numbers(*text) : std::vector<double>{};
        if (numbers.size() < 4) {
            return {};
        }
        SvgOutline outline;
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
            auto p = map({numbers[i], numbers[i + 1]});
            if (!p) {
                return std::unexpected(p.error());
            }
            outline.vertices.push_back(*p);
        }
        const Vec2 first = outline.vertices.front();
        const Vec2 last = outline.vertices.back();
        // The first point is repeated only when the list does not already end there, which avoids
        // a closing edge of no length. A polyline gets no closing edge even when its ends meet.
        if (closed && (std::abs(last.x - first.x) > 1e-9 || std::abs(last.y - first.y) > 1e-9)) {
            outline.vertices.push_back(first);
        }
        outline.edge_arcs.assign(outline.vertices.size(), EdgeArc::straight());
        return push(std::move(outline), closed);
    }

    // Appends one item per subpath. It builds the items itself and does not go through push,
    // because the subpaths need different names while sharing attributes and groups.
    [[nodiscard]] std::expected<void, SvgError> path() {
        const std::string* d = element_.attribute("d");
        if (d == nullptr || d->empty()) {
            return {};
        }
        // The division by the units per millimetre is part of this matrix, so the parser already
        // returns millimetres. The points below are therefore checked directly; map_svg_point
        // would divide them a second time.
        const SvgTransformContext ctx = SvgTransformContext::create(
            transform_.divided(context_.units_per_mm), context_.tolerance);
        auto subpaths = parse_svg_path_data(*d, ctx, context_.budget);
        if (!subpaths) {
            return std::unexpected(subpaths.error());
        }
        const std::optional<std::string> name = svg_element_name(doc_, index_);
        const auto attributes = svg_item_attributes(doc_, index_);
        const auto groups = svg_item_groups(context_, doc_, index_);
        for (std::size_t k = 0; k < subpaths->size(); ++k) {
            SvgSubpath& sub = (*subpaths)[k];
            for (const Vec2& p : sub.vertices) {
                if (auto ok = check_svg_point(p.x, p.y); !ok) {
                    return std::unexpected(ok.error());
                }
            }
            // A shallow arc can have its centre far beyond its end points, so the centres are held
            // to the limit as well.
            for (const EdgeArc& arc : sub.edge_arcs) {
                if (arc.is_active()) {
                    if (auto ok = check_svg_point(arc.center.x, arc.center.y); !ok) {
                        return std::unexpected(ok.error());
                    }
                }
            }
            SvgItem item;
            if (!sub.vertices.empty()) {
                const Vec2 first = sub.vertices.front();
                const Vec2 last = sub.vertices.back();
                // Whether the item is closed follows from its end points, not from the subpath's
                // own flag: a path without Z whose ends lie less than 0.01 mm apart on both axes
                // also counts as closed.
                item.closed =
                    std::abs(first.x - last.x) < 0.01 && std::abs(first.y - last.y) < 0.01;
            }
            if (name) {
                // The first subpath keeps the plain name and later ones get their index: "a",
                // "a-1", "a-2".
                item.name = k == 0 ? *name : *name + "-" + std::to_string(k);
            }
            item.attributes = attributes;
            item.groups = groups;
            item.vertices = std::move(sub.vertices);
            item.edge_arcs = std::move(sub.edge_arcs);
            // A failure stops the loop here, and nothing in this method takes back the subpaths
            // appended before it.
            if (auto ok = append_svg_item(context_, std::move(item)); !ok) {
                return ok;
            }
        }
        return {};
    }

  private:
    [[nodiscard]] std::expected<Vec2, SvgError> map(Vec2 p) const {
        return map_svg_point(p, transform_, context_.units_per_mm);
    }

    [[nodiscard]] std::expected<void, SvgError> push(std::optional<SvgOutline> outline,
                                                     bool closed) {
        // An empty outline is passed on as it is and appends no item; that is how an ellipse or
        // rounded rectangle too small to keep disappears without an error.
        return push_svg_item(context_, doc_, index_, std::move(outline), closed);
    }

    [[nodiscard]] std::expected<void, SvgError> square_rect(double x, double y, double w,
                                                            double h) {
        SvgOutline outline;
        // The corners are mapped one by one, so a rotated or sheared rectangle comes out as the
        // right parallelogram. The fifth point is the first again.
        for (const Vec2 p :
             {Vec2{x, y}, Vec2{x + w, y}, Vec2{x + w, y + h}, Vec2{x, y + h}, Vec2{x, y}}) {
            auto m = map(p);
            if (!m) {
                return std::unexpected(m.error());
            }
            outline.vertices.push_back(*m);
        }
        outline.edge_arcs.assign(5, EdgeArc::straight());
        return push(std::move(outline), true);
    }

    // Walks the outline from the start of the top side, mapping just the end points and arc
    // centres. It relies on rect having checked that the corners are circular, that the transform
    // is conformal and that r is at most half of each side.
    [[nodiscard]] std::expected<void, SvgError> exact_rounded_rect(double x, double y, double w,
                                                                   double h, double r) {
        const SvgMatrix& m = transform_;
        // In user space the corners are walked with growing angle, which is not clockwise. A
        // negative determinant mirrors the shape and reverses the turn: for {1, 0, 0, -1} the test
        // is 0 > -1, so the arcs become clockwise.
        const bool clockwise = m.b * m.c > m.a * m.d;
        SvgOutline outline;
        std::optional<SvgError> failure;
        // The three helpers return false on failure and leave the error in failure, so the chain
        // below can join them with && and stop at the first one.
        auto vertex = [&](Vec2 p) {
            auto v = map(p);
            if (!v) {
                failure = v.error();
                return false;
            }
            outline.vertices.push_back(*v);
            return true;
        };
        // The slot is pushed before the vertex the edge leads to, which keeps slot i on the edge
        // from vertex i to vertex i + 1.
        auto straight = [&](Vec2 p) {
            outline.edge_arcs.push_back(EdgeArc::straight());
            return vertex(p);
        };
        auto arc = [&](Vec2 center, Vec2 p) {
            auto c = map(center);
            if (!c) {
                failure = c.error();
                return false;
            }
            outline.edge_arcs.push_back(EdgeArc::active(*c, clockwise));
            return vertex(p);
        };
        // When the radius is half a side, the two corners meet and the straight edge between them
        // is left out, as it would have no length. For a 10 by 20 rectangle with r = 5, the top
        // and bottom edges vanish and 7 vertices remain: two vertical sides, four arcs and the
        // repeated start.
        const bool wide = w > 2 * r;
        const bool tall = h > 2 * r;
        const bool ok =
            vertex({x + r, y}) && (!wide || straight({x + w - r, y})) &&
            arc({x + w - r, y + r}, {x + w, y + r}) && (!tall || straight({x + w, y + h - r})) &&
            arc({x + w - r, y + h - r}, {x + w - r, y + h}) &&
            (!wide || straight({x + r, y + h})) && arc({x + r, y + h - r}, {x, y + h - r}) &&
            (!tall || straight({x, y + r})) && arc({x + r, y + r}, {x + r, y});
        if (!ok) {
            return std::unexpected(*failure);
        }
        outline.edge_arcs.push_back(EdgeArc::straight());
        return push(std::move(outline), true);
    }

    // Collects the whole outline as points in millimetres, with each corner flattened, and lets
    // closed_outline find the arcs again. It handles elliptical corners and transforms that turn
    // circular corners into elliptical ones.
    [[nodiscard]] std::expected<void, SvgError> fitted_rounded_rect(double x, double y, double w,
                                                                    double h, double rx,
                                                                    double ry) {
        const SvgTransformContext ctx = SvgTransformContext::create(
            transform_.divided(context_.units_per_mm), context_.tolerance);
        std::vector<Vec2> points;
        auto straight = [&](Vec2 p) -> std::expected<void, SvgError> {
            auto m = map(p);
            if (!m) {
                return std::unexpected(m.error());
            }
            points.push_back(*m);
            return {};
        };
        // Adds a quarter ellipse beginning at the angle start. The caller must already have added
        // the point where it begins.
        auto corner = [&](Vec2 c, double start) -> std::expected<void, SvgError> {
            auto arc = lib_polygon::EllipticalArc::create(c.x, c.y, rx, ry, 0, start,
                                                          std::numbers::pi / 2);
            if (!arc) {
                return std::unexpected(svg_error_from_polygon(arc.error()));
            }
            auto flat = flatten_elliptical_arc(*arc, ctx, context_.budget);
            if (!flat) {
                return std::unexpected(flat.error());
            }
            // The first flattened point is skipped because the straight call before the corner has
            // put it in the list.
            points.insert(points.end(), flat->begin() + 1, flat->end());
            return {};
        };
        const double pi = std::numbers::pi;
        // The eight ends of the straight sides bound the corners: checked
        // first, they keep a huge outline from being flattened at all.
        for (const Vec2 p :
             {Vec2{x + rx, y}, Vec2{x + w - rx, y}, Vec2{x + w, y + ry}, Vec2{x + w, y + h - ry},
              Vec2{x + w - rx, y + h}, Vec2{x + rx, y + h}, Vec2{x, y + h - ry}, Vec2{x, y + ry}}) {
            if (auto m = map(p); !m) {
                return std::unexpected(m.error());
            }
        }
        // The order matters: sides and corners alternate, and the start angles rise by a quarter
        // turn from -pi / 2 to pi, so each corner begins where the side before it ends. The last
        // corner leads back to the first point, and after a failure the remaining steps are
        // skipped.
        std::expected<void, SvgError> ok = straight({x + rx, y});
        if (ok)
            ok = straight({x + w - rx, y});
        if (ok)
            ok = corner({x + w - rx, y + ry}, -pi / 2);
        if (ok)
            ok = straight({x + w, y + h - ry});
        if (ok)
            ok = corner({x + w - rx, y + h - ry}, 0);
        if (ok)
            ok = straight({x + rx, y + h});
        if (ok)
            ok = corner({x + rx, y + h - ry}, pi / 2);
        if (ok)
            ok = straight({x, y + ry});
        if (ok)
            ok = corner({x + rx, y + ry}, pi);
        if (!ok) {
            return ok;
        }
        auto outline = closed_outline(points, context_.tolerance);
        if (!outline) {
            return std::unexpected(outline.error());
        }
        return push(std::move(*outline), true);
    }

    [[nodiscard]] std::expected<void, SvgError> ellipse_of(double cx, double cy, double rx,
                                                           double ry) {
        auto outline = ellipse_outline(cx, cy, rx, ry, transform_, context_.tolerance,
                                       context_.units_per_mm, context_.budget);
        if (!outline) {
            return std::unexpected(outline.error());
        }
        return push(std::move(*outline), true);
    }

    SvgImportContext& context_;
    const XmlDocument& doc_;
    std::size_t index_;
    const XmlElement& element_;
    const SvgMatrix& transform_;
};

bool is_letter_or_percent(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%';
}

// The number of bytes taken by one line break at the end of the text, or 0. The pair \r\n is
// tested before its parts, since the test for \n alone would match it and return 1.
std::size_t trailing_line_break(std::string_view v) {
    if (v.ends_with("\r\n")) {
        return 2;
    }
    if (v.ends_with("\n") || v.ends_with("\r")) {
        return 1;
    }
    if (v.ends_with("\xC2\x85")) {
        return 2;
    }
    if (v.ends_with("\xE2\x80\xA8") || v.ends_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

}  // namespace

// Splits the text from its end into an optional line break, a run of unit letters, and the number.
// "2.54cm" gives 2.54 and "cm", and 2.54 * 96 / 2.54 = 96 user units. A text made of letters
// alone, such as "NaN", leaves no number and gives 0.
double parse_svg_length(const std::string* value) {
    if (value == nullptr || value->empty()) {
        return 0;
    }
    const std::string_view v = *value;
    const std::size_t br = trailing_line_break(v);
    std::size_t end = v.size() - br;
    while (end > 0 && is_letter_or_percent(v[end - 1])) {
        --end;
    }
    std::string text(v.substr(0, end));
    // The line break is put back behind the number, so parse_number sees the text with just the
    // unit cut out: "12px\n" becomes "12\n".
    text += v.substr(v.size() - br);
    const double number = parse_number(text).value_or(0);
    // User units per unit: a user unit is a CSS pixel, 1/96 inch.
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"px", 1.0},         {"in", 96.0},        {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4},
        {"q", 96.0 / 101.6}, {"pt", 96.0 / 72.0}, {"pc", 16.0}};
    const std::string_view unit = v.substr(end, v.size() - br - end);
    for (const auto& [name, scale] : kUnits) {
        // The sizes are compared first, so std::equal cannot read past the table's name. Only the
        // document's letters are lowered, so names in the table must be lower case.
        if (unit.size() == name.size() &&
            std::equal(unit.begin(), unit.end(), name.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            })) {
            return number * scale;
        }
    }
    return number;
}

std::expected<Vec2, SvgError> check_svg_point(double x, double y) {
    // This has to come before the range test: comparisons with NaN are false, so NaN would pass
    // it.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return std::unexpected(
            SvgError::invalid_argument("SVG contains invalid coordinates (NaN or Infinity)"));
    }
    if (std::abs(x) > kMaxSvgCoordinate || std::abs(y) > kMaxSvgCoordinate) {
        return std::unexpected(SvgError::invalid_argument(
            "SVG coordinate exceeds maximum (" +
            lib_base::format_fixed_half_up(kMaxSvgCoordinate, 1) + " mm limit): x=" +
            lib_base::format_fixed_half_up(x, 1) + ", y=" + lib_base::format_fixed_half_up(y, 1)));
    }
    return Vec2{x, y};
}

// The limit applies after the division, in millimetres: with 4 units per millimetre, x = 300000
// becomes 75000 and is accepted. units_per_mm must not be 0.
std::expected<Vec2, SvgError> map_svg_point(Vec2 p, const SvgMatrix& transform,
                                            double units_per_mm) {
    const Vec2 m = transform.apply(p);
    return check_svg_point(m.x / units_per_mm, m.y / units_per_mm);
}

std::expected<std::optional<SvgOutline>, SvgError> closed_outline(const std::vector<Vec2>& points,
                                                                  double tolerance) {
    if (points.empty()) {
        return std::nullopt;
    }
    // All points are checked before the fit, so an invalid coordinate is reported as such and no
    // fitting is done for it.
    for (const Vec2& p : points) {
        if (auto ok = check_svg_point(p.x, p.y); !ok) {
            return std::unexpected(ok.error());
        }
    }
    const Vec2 first = points.front();
    const bool degenerate = std::all_of(points.begin(), points.end(), [first](Vec2 p) {
        return std::abs(p.x - first.x) < 0.01 && std::abs(p.y - first.y) < 0.01;
    });
    if (degenerate) {
        return std::nullopt;
    }
    auto polygon = lib_polygon::fit_closed_polygon(points, tolerance);
    if (!polygon) {
        return std::unexpected(svg_error_from_polygon(polygon.error()));
    }
    SvgOutline outline;
    outline.vertices = polygon->vertices();
    // The fitted polygon implies its closing edge, while an outline spells it out by repeating the
    // first vertex. A polygon of 3 vertices becomes 4 vertices with 4 slots: three edges, the
    // closing one included, and the final straight slot.
    outline.vertices.push_back(outline.vertices.front());
    for (std::size_t i = 0; i + 1 < outline.vertices.size(); ++i) {
        const EdgeArc slot = polygon->edge_arc(i);
        outline.edge_arcs.push_back(slot.is_active() ? slot : EdgeArc::straight());
    }
    outline.edge_arcs.push_back(EdgeArc::straight());
    return outline;
}

std::expected<std::optional<SvgOutline>, SvgError> ellipse_outline(
    double cx, double cy, double rx, double ry, const SvgMatrix& transform, double tolerance,
    double units_per_mm, lib_polygon::TessellationBudget& budget) {
    const SvgTransformContext ctx =
        SvgTransformContext::create(transform.divided(units_per_mm), tolerance);
    auto arc = lib_polygon::EllipticalArc::create(cx, cy, rx, ry, 0, 0, 2 * std::numbers::pi);
    if (!arc) {
        return std::unexpected(svg_error_from_polygon(arc.error()));
    }
    // The mapped ellipse spans its centre plus or minus these half-widths;
    // one beyond the limit is refused before the outline is flattened.
    const SvgMatrix& m = ctx.matrix;
    const Vec2 centre = m.apply({cx, cy});
    // A point at angle t is offset in x by a·rx·cos t + c·ry·sin t, whose largest value is the
    // hypotenuse of the two factors. With a = c = 1, rx = 3 and ry = 4, the half-width is 5.
    const double half_x = std::hypot(m.a * rx, m.c * ry);
    const double half_y = std::hypot(m.b * rx, m.d * ry);
    for (const double sx : {1.0, -1.0}) {
        for (const double sy : {1.0, -1.0}) {
            if (auto ok = check_svg_point(centre.x + sx * half_x, centre.y + sy * half_y); !ok) {
                return std::unexpected(ok.error());
            }
        }
    }
    auto points = flatten_elliptical_arc(*arc, ctx, budget);
    if (!points) {
        return std::unexpected(points.error());
    }
    return closed_outline(*points, tolerance);
}

// The transform passed in still yields user units; the shape methods divide by the context's units
// per millimetre. Names are compared exactly, so the caller must lower their case first.
std::expected<void, SvgError> svg_to_geometry(SvgImportContext& context, std::string_view name,
                                              const XmlDocument& doc, std::size_t element,
                                              const SvgMatrix& transform) {
    ShapeReader reader(context, doc, element, transform);
    if (name == "rect") {
        return reader.rect();
    }
    if (name == "line") {
        return reader.line();
    }
    if (name == "path") {
        return reader.path();
    }
    if (name == "circle") {
        return reader.circle();
    }
    if (name == "ellipse") {
        return reader.ellipse();
    }
    if (name == "polygon") {
        return reader.points_shape(true);
    }
    if (name == "polyline") {
        return reader.points_shape(false);
    }
    return {};
}

}  // namespace lib_svg
