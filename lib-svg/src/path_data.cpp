/*
 * Turns SVG path data into subpaths of straight edges and circular arcs, mapped through the
 * context's matrix. parse_svg_path_data cuts the text at command letters and hands each slice to
 * run_command, which reads numbers through ArgumentReader and drives one SvgPathBuilder. The
 * builder keeps the current point, subpath start and last control point in the path's own
 * coordinates and maps points as it stores them, so relative commands and reflections are worked
 * out before the matrix applies. Curves are flattened against a shared tessellation budget, then
 * refitted with arcs. The first error ends the parse and drops what was built, while unreadable
 * text is skipped.
 */
#include "lib_svg/path_data.hpp"

#include <cmath>
#include <numbers>
#include <optional>

#include "lib_base/number_text.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "lib_svg/geometry.hpp"

namespace lib_svg {

using lib_polygon::EdgeArc;
using lib_polygon::FittedPath;
using lib_polygon::Vec2;

namespace {

// Two terms above this can overflow to infinity when added, so code that meets such values halves
// each term before summing.
constexpr double kHalfMax = 8.988465674311579e307;

// A cubic whose largest coordinate is M has control points within 34/6 M
// (they follow from the curve at t = 0, 1/3, 2/3, 1), so a control point
// beyond this bound puts the curve itself beyond kMaxSvgCoordinate.
constexpr double kMaxSvgControlCoordinate = 6 * kMaxSvgCoordinate;

// Refuses a curve that must leave the coordinate limit before it is
// flattened: flattening a huge curve only to refuse it afterwards is slow.
std::expected<void, SvgError> check_curve_bounds(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3) {
    // The end points lie on the curve, so they are held to the coordinate limit itself; control
    // points may lie outside it and get the wider bound below.
    for (const Vec2 p : {p0, p3}) {
        if (auto ok = check_svg_point(p.x, p.y); !ok) {
            return std::unexpected(ok.error());
        }
    }
    for (const Vec2 c : {c1, c2}) {
        if (std::abs(c.x) > kMaxSvgControlCoordinate || std::abs(c.y) > kMaxSvgControlCoordinate) {
            // error() is read without a test, which relies on check_svg_point refusing this point
            // too: it is past six times the coordinate limit.
            return std::unexpected(check_svg_point(c.x, c.y).error());
        }
    }
    return {};
}

// Refuses an arc whose mapped points pass the coordinate limit before it is
// flattened, as check_curve_bounds does for a cubic. A mapped coordinate of
// the ellipse's point at parameter t is a constant plus u cos t + v sin t,
// extreme at atan2(v, u) and half a turn on; those extremes that lie on the
// sweep, with the end points the caller checks, bound every point of the arc.
std::expected<void, SvgError> check_arc_bounds(const lib_polygon::EllipticalArc& arc,
                                               const SvgMatrix& m) {
    const double cr = std::cos(arc.rotation());
    const double sr = std::sin(arc.rotation());
    // The first angle is for the mapped x, the second for the mapped y. With no rotation and an
    // identity matrix they are atan2(0, a) = 0 and atan2(b, 0) = pi/2, the right and the far y end
    // of the ellipse.
    const double extremes[2] = {
        std::atan2(arc.b() * (m.c * cr - m.a * sr), arc.a() * (m.a * cr + m.c * sr)),
        std::atan2(arc.b() * (m.d * cr - m.b * sr), arc.a() * (m.b * cr + m.d * sr))};
    for (const double extreme : extremes) {
        for (const double t : {extreme, extreme + std::numbers::pi}) {
            // Extremes off the sweep are passed over, so a short arc is not refused because the
            // rest of its ellipse would pass the limit.
            if (lib_polygon::angular_distance(arc.start_angle(), t, arc.sweep()) <=
                std::abs(arc.sweep())) {
                const Vec2 q = m.apply(arc.point_at(t));
                if (auto ok = check_svg_point(q.x, q.y); !ok) {
                    return std::unexpected(ok.error());
                }
            }
        }
    }
    return {};
}

bool is_command(char c) {
    // Setting bit 0x20 folds ASCII upper case to lower. 'e' is not in the list, so the exponent in
    // "1e5" does not split a number in two.
    switch (c | 0x20) {
        case 'a':
        case 'c':
        case 'h':
        case 'l':
        case 'm':
        case 'q':
        case 's':
        case 't':
        case 'v':
        case 'z':
            return true;
        default:
            return false;
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the numbers of one command's argument text. Arc flags are single
// characters in the path grammar ("0110 10" is two flags, then 10 and 10),
// so an arc's fourth and fifth values take one digit each.
class ArgumentReader {
  public:
    explicit ArgumentReader(std::string_view text) : text_(text) {}

    // Returns the next number and moves past it, or nullopt once the text runs out. Characters
    // that cannot start a number count as separators, so "10-5.5.5" gives 10, -5.5 and .5, and the
    // plus in "+5" is simply skipped.
    std::optional<double> number() {
        const std::size_t n = text_.size();
        while (pos_ < n) {
            std::size_t p = pos_;
            if (text_[p] == '-') {
                ++p;
            }
            std::size_t j = p;
            while (j < n && is_digit(text_[j])) {
                ++j;
            }
            const bool integer_digits = j > p;
            bool fraction_digits = false;
            if (j < n && text_[j] == '.') {
                std::size_t k = j + 1;
                while (k < n && is_digit(text_[k])) {
                    ++k;
                }
                fraction_digits = k > j + 1;
                // A point counts with digits on either side of it, as in "5." or ".5"; a lone
                // point is no number.
                if (integer_digits || fraction_digits) {
                    j = k;
                }
            }
            // Moves on by one character only, so that a sign after a stray sign still counts:
            // "--5" skips the first minus and reads -5.
            if (!integer_digits && !fraction_digits) {
                ++pos_;
                continue;
            }
            if (j < n && (text_[j] == 'e' || text_[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < n && (text_[k] == '+' || text_[k] == '-')) {
                    ++k;
                }
                const std::size_t digits = k;
                while (k < n && is_digit(text_[k])) {
                    ++k;
                }
                // An exponent is taken only if it has digits. In "2ex" the number is 2, and the
                // 'e' is skipped as a separator on the next call.
                if (k > digits) {
                    j = k;
                }
            }
            const auto v = lib_base::parse_decimal(text_.substr(pos_, j - pos_));
            // The position moves before the result is tested, so text that parse_decimal refuses
            // is passed over and the loop still advances.
            pos_ = j;
            if (v) {
                return v;
            }
        }
        return std::nullopt;
    }

    // Takes exactly one digit, leaving the next call to start right after it. Any digit but 0
    // reads as 1, and a sign is skipped like other separators.
    std::optional<double> flag() {
        while (pos_ < text_.size() && !is_digit(text_[pos_])) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        return text_[pos_++] == '0' ? 0.0 : 1.0;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Which kind of curve left the last control point: S reflects it only after a cubic, T only after
// a quadratic.
enum class ControlKind { Cubic, Quadratic };

// The subpath being drawn, in mapped coordinates. edge_arcs[i] joins vertices i and i + 1, so
// there is one vertex more than there are edges until finish_subpath adds the last slot. Append to
// both lists together.
struct OpenSubpath {
    std::vector<Vec2> vertices;
    std::vector<EdgeArc> edge_arcs;
};

// Collects the subpaths of one path. open_ is empty before the first drawing command and after
// close(); the next edge then opens a subpath at the current point, so in "M0 0 H5 Z L3 3" the
// last line starts at (0, 0).
class SvgPathBuilder {
  public:
    SvgPathBuilder(const SvgTransformContext& context, lib_polygon::TessellationBudget& budget)
        : context_(context), budget_(budget) {}

    Vec2 current_point() const { return current_point_; }
    bool has_control() const { return has_control_; }
    ControlKind control_kind() const { return control_kind_; }
    Vec2 last_control() const { return last_control_; }
    void clear_control() { has_control_ = false; }
    void set_control(Vec2 p, ControlKind kind) {
        last_control_ = p;
        has_control_ = true;
        control_kind_ = kind;
    }

    void move_to(Vec2 p) {
        // Must come before open_ is replaced, or the edges drawn so far would be lost.
        finish_subpath(false);
        current_point_ = p;
        subpath_start_ = p;
        open_ = OpenSubpath{};
        open_->vertices.push_back(map(p));
    }

    void line_to(Vec2 p) {
        if (!open_) {
            start_at(current_point_);
            subpath_start_ = current_point_;
        }
        open_->vertices.push_back(map(p));
        open_->edge_arcs.push_back(EdgeArc::straight());
        current_point_ = p;
    }

    [[nodiscard]] std::expected<void, SvgError> cubic_to(Vec2 c1, Vec2 c2, Vec2 end) {
        // Flattening gets a quarter of the tolerance and the arc fit the whole of it: 0.1 gives
        // 0.025 here. The test is written as !(flat > 0) so that a NaN is refused as well.
        const double flat = context_.tolerance * 0.25;
        if (!(flat > 0)) {
            return std::unexpected(
                svg_error_from_polygon(lib_polygon::PolygonError::invalid_argument(
                    "maxDeviation must be > 0, got " + lib_base::format_short(flat))));
        }
        // Mapping the four points maps the whole curve, since the matrix is affine, so the
        // flattening tolerance applies in output units.
        const Vec2 p0 = map(current_point_);
        const Vec2 m1 = map(c1);
        const Vec2 m2 = map(c2);
        const Vec2 m3 = map(end);
        if (auto ok = check_curve_bounds(p0, m1, m2, m3); !ok) {
            return ok;
        }
        std::vector<Vec2> points{p0};
        if (auto ok = lib_polygon::flatten_cubic_bezier(p0, m1, m2, m3, flat, 0, points, budget_);
            !ok) {
            return std::unexpected(svg_error_from_polygon(ok.error()));
        }
        points.push_back(m3);
        auto fitted = lib_polygon::fit_arcs(points, context_.tolerance, false);
        if (!fitted) {
            return std::unexpected(svg_error_from_polygon(fitted.error()));
        }
        // The subpath is opened only once the fit has succeeded, so a refused curve leaves the
        // builder as it was.
        if (!open_) {
            start_at(current_point_);
            subpath_start_ = current_point_;
        }
        append_fitted(*fitted);
        set_control(c2, ControlKind::Cubic);
        // The current point is the exact end in path coordinates, not the fitted vertex, so
        // fitting error does not build up over relative commands.
        current_point_ = end;
        return {};
    }

    // Draws an SVG arc from the current point to `end`, with `rotation` in degrees. A true `sweep`
    // means the angle grows in path coordinates. Leaving the control point alone is deliberate for
    // callers: run_command clears it after the arcs.
    [[nodiscard]] std::expected<void, SvgError> arc_to(double rx, double ry, double rotation,
                                                       bool large_arc, bool sweep, Vec2 end) {
        const Vec2 p = current_point_;
        // Without this the divisions by the radii below would divide by zero; SVG draws such an
        // arc as a line.
        if (rx == 0 || ry == 0) {
            line_to(end);
            return {};
        }
        // An arc that ends where it starts has no defined centre and draws nothing. The current
        // point stays put and no subpath is opened.
        if (std::abs(end.x - p.x) < 1e-10 && std::abs(end.y - p.y) < 1e-10) {
            return {};
        }
        // Endpoint to centre form, as the SVG implementation notes give it.
        const double phi = rotation * std::numbers::pi / 180.0;
        const double cos_phi = std::cos(phi);
        const double sin_phi = std::sin(phi);
        const double hx = (p.x - end.x) / 2;
        const double hy = (p.y - end.y) / 2;
        const double x1 = cos_phi * hx + sin_phi * hy;
        const double y1 = -sin_phi * hx + cos_phi * hy;
        rx = std::abs(rx);
        ry = std::abs(ry);
        // A value above 1 means the radii are too short to reach both end points, and they grow by
        // its root. From (0, 0) to (4, 0) with radii 1, lambda is 4, so both radii become 2, half
        // the chord, and the centre falls on the midpoint.
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        const double scale = std::sqrt(std::max(lambda, 1.0));
        rx *= scale;
        ry *= scale;
        const double rx2 = rx * rx;
        const double ry2 = ry * ry;
        const double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
        const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
        // After the radii are scaled up, rounding can leave num slightly below zero; the clamp
        // keeps the square root from giving NaN.
        double factor = std::sqrt(std::max(0.0, num / den));
        // Two centres fit the end points, one on each side of the chord, and the flags choose.
        // From (0, 0) to (6, 0) with radii 5, large 0 and sweep 1, factor stays +4/3, cyp is 4 and
        // the centre is (3, 4), which gives a turn of about 74 degrees.
        if (large_arc == sweep) {
            factor = -factor;
        }
        const double cxp = factor * (rx * y1 / ry);
        const double cyp = factor * (-ry * x1 / rx);
        Vec2 mid;
        if (std::abs(p.x) > kHalfMax || std::abs(p.y) > kHalfMax || std::abs(end.x) > kHalfMax ||
            std::abs(end.y) > kHalfMax) {
            mid = {p.x / 2 + end.x / 2, p.y / 2 + end.y / 2};
        } else {
            mid = {(p.x + end.x) / 2, (p.y + end.y) / 2};
        }
        const Vec2 center{cos_phi * cxp - sin_phi * cyp + mid.x,
                          sin_phi * cxp + cos_phi * cyp + mid.y};
        const double theta1 = std::atan2((y1 - cyp) / ry, (x1 - cxp) / rx);
        double delta = std::atan2((-y1 - cyp) / ry, (-x1 - cxp) / rx) - theta1;
        // The difference of two atan2 results can have the wrong sign for the wanted direction.
        // From 170 to -170 degrees it is -340; with sweep set, a full turn is added and leaves 20.
        if (sweep && delta < 0) {
            delta += 2 * std::numbers::pi;
        } else if (!sweep && delta > 0) {
            delta -= 2 * std::numbers::pi;
        }
        auto arc =
            lib_polygon::EllipticalArc::create(center.x, center.y, rx, ry, phi, theta1, delta);
        if (!arc) {
            return std::unexpected(svg_error_from_polygon(arc.error()));
        }
        if (!open_) {
            // subpath_start_ needs no update here: open_ is empty only at the beginning and after
            // close(), and both times it already equals the current point.
            start_at(p);
        }
        // A circle stays a circle only under a matrix that scales evenly, so just then it is
        // stored as one exact arc. Everything else is flattened and fitted again.
        if (std::abs(rx - ry) < 1e-10 && std::abs(phi) < 1e-10 && context_.conformal) {
            open_->vertices.push_back(map(end));
            // The last argument is the turning direction. Without mirroring, a set sweep gives
            // false; a mirroring matrix reverses the turn and so gives true.
            open_->edge_arcs.push_back(EdgeArc::active(map(center), context_.flips == sweep));
        } else {
            for (const Vec2 q : {map(p), map(end)}) {
                if (auto ok = check_svg_point(q.x, q.y); !ok) {
                    return std::unexpected(ok.error());
                }
            }
            if (auto ok = check_arc_bounds(*arc, context_.matrix); !ok) {
                return ok;
            }
            auto points = flatten_elliptical_arc(*arc, context_, budget_);
            if (!points) {
                return std::unexpected(points.error());
            }
            auto fitted = lib_polygon::fit_arcs(*points, context_.tolerance, false);
            if (!fitted) {
                return std::unexpected(svg_error_from_polygon(fitted.error()));
            }
            append_fitted(*fitted);
        }
        current_point_ = end;
        return {};
    }

    void close() {
        // The closing edge is stored only if the pen is not already back at the start, which
        // avoids an edge of no length. "M0 0 L4 0 L4 3 Z" ends up with four vertices, the last one
        // equal to the first.
        if (open_ && (std::abs(current_point_.x - subpath_start_.x) > 1e-9 ||
                      std::abs(current_point_.y - subpath_start_.y) > 1e-9)) {
            open_->vertices.push_back(map(subpath_start_));
            open_->edge_arcs.push_back(EdgeArc::straight());
        }
        // Drawing after Z goes on from the subpath's start, and a relative command counts from
        // there.
        current_point_ = subpath_start_;
        finish_subpath(true);
    }

    // Callable only on an rvalue, because it moves the subpaths out. A last subpath without Z is
    // kept, marked as not closed.
    std::vector<SvgSubpath> finish() && {
        finish_subpath(false);
        return std::move(subpaths_);
    }

  private:
    Vec2 map(Vec2 p) const { return context_.matrix.apply(p); }

    void start_at(Vec2 p) {
        open_ = OpenSubpath{};
        open_->vertices.push_back(map(p));
    }

    // Adds a fitted curve to the open subpath, which must exist. The loop starts at 1 because the
    // fit's first vertex is the point the subpath already ends on.
    void append_fitted(const FittedPath& fitted) {
        if (fitted.vertices.size() < 2) {
            return;
        }
        for (std::size_t k = 1; k < fitted.vertices.size(); ++k) {
            open_->vertices.push_back(fitted.vertices[k]);
            // A missing or inactive slot becomes a straight edge, which keeps one slot for each
            // vertex added.
            const EdgeArc slot =
                k - 1 < fitted.edge_arcs.size() ? fitted.edge_arcs[k - 1] : EdgeArc::straight();
            open_->edge_arcs.push_back(slot.is_active() ? slot : EdgeArc::straight());
        }
    }

    void finish_subpath(bool closed) {
        if (!open_) {
            return;
        }
        // A subpath without edges is dropped: "M1 1 M2 2 L3 3" yields one subpath. The extra
        // straight slot belongs to the edge from the last vertex back to the first and makes both
        // lists equally long.
        if (!open_->edge_arcs.empty()) {
            open_->edge_arcs.push_back(EdgeArc::straight());
            subpaths_.push_back(
                SvgSubpath{std::move(open_->vertices), std::move(open_->edge_arcs), closed});
        }
        open_.reset();
    }

    // Held by reference, as is the budget, so both must outlive the builder.
    const SvgTransformContext& context_;
    lib_polygon::TessellationBudget& budget_;
    std::vector<SvgSubpath> subpaths_;
    std::optional<OpenSubpath> open_;
    Vec2 current_point_{};
    Vec2 subpath_start_{};
    Vec2 last_control_{};
    bool has_control_ = false;
    ControlKind control_kind_ = ControlKind::Cubic;
};

// Point reflection: (1, 2) about (4, 4) gives (7, 6).
Vec2 reflect(Vec2 control, Vec2 about) {
    return {2 * about.x - control.x, 2 * about.y - control.y};
}

[[nodiscard]] std::expected<void, SvgError> quadratic_to(SvgPathBuilder& b, Vec2 k, Vec2 end) {
    const Vec2 p0 = b.current_point();
    // A quadratic is exactly a cubic whose control points lie two thirds of the way from each end
    // to k. For (0, 0), k = (3, 3) and (6, 0) they are (2, 2) and (4, 2).
    const Vec2 c1{p0.x + 2.0 / 3.0 * (k.x - p0.x), p0.y + 2.0 / 3.0 * (k.y - p0.y)};
    const Vec2 c2{end.x + 2.0 / 3.0 * (k.x - end.x), end.y + 2.0 / 3.0 * (k.y - end.y)};
    if (auto ok = b.cubic_to(c1, c2, end); !ok) {
        return ok;
    }
    // Must follow cubic_to, which has just recorded c2 as a cubic control; a following T has to
    // reflect k instead.
    b.set_control(k, ControlKind::Quadratic);
    return {};
}

// Runs one command over its argument text.
[[nodiscard]] std::expected<void, SvgError> run_command(SvgPathBuilder& b, char letter,
                                                        std::string_view args) {
    // The letter's case carries the meaning: lower case is relative. Clearing bit 0x20 then lets
    // one switch serve both.
    const bool relative = letter >= 'a' && letter <= 'z';
    const char command = static_cast<char>(letter & ~0x20);
    ArgumentReader reader(args);
    auto point = [&](double x, double y, Vec2 origin) {
        return relative ? Vec2{origin.x + x, origin.y + y} : Vec2{x, y};
    };
    // Fills one group of arguments and returns false when the text runs out part way. The loops
    // below then stop without an error, so "L 1 2 3" draws to (1, 2) and ignores the 3.
    auto read = [&reader](double* out, int count) {
        for (int i = 0; i < count; ++i) {
            const auto v = reader.number();
            if (!v) {
                return false;
            }
            out[i] = *v;
        }
        return true;
    };
    double v[7];
    switch (command) {
        // Pairs after the first are lines, each relative one counted from the point before: "m 1 1
        // 2 0" at the origin moves to (1, 1) and draws to (3, 1).
        case 'M': {
            bool first = true;
            while (read(v, 2)) {
                const Vec2 target = point(v[0], v[1], b.current_point());
                if (first) {
                    b.move_to(target);
                    first = false;
                } else {
                    b.line_to(target);
                }
            }
            // Commands that are not Bezier curves forget the control point, so that a later S or T
            // does not reflect a stale one.
            b.clear_control();
            return {};
        }
        case 'L':
            while (read(v, 2)) {
                b.line_to(point(v[0], v[1], b.current_point()));
            }
            b.clear_control();
            return {};
        case 'H':
            while (read(v, 1)) {
                const Vec2 c = b.current_point();
                b.line_to({relative ? c.x + v[0] : v[0], c.y});
            }
            b.clear_control();
            return {};
        case 'V':
            while (read(v, 1)) {
                const Vec2 c = b.current_point();
                b.line_to({c.x, relative ? c.y + v[0] : v[0]});
            }
            b.clear_control();
            return {};
        case 'C':
            while (read(v, 6)) {
                // Fetched once per group: all three relative points count from the curve's start,
                // not from each other.
                const Vec2 o = b.current_point();
                if (auto ok = b.cubic_to(point(v[0], v[1], o), point(v[2], v[3], o),
                                         point(v[4], v[5], o));
                    !ok) {
                    return ok;
                }
            }
            return {};
        case 'S':
            while (read(v, 4)) {
                const Vec2 o = b.current_point();
                // Without a cubic just before, the first control point is the current point.
                // Within one S the later groups reflect the control that cubic_to has just stored.
                const Vec2 c1 = b.has_control() && b.control_kind() == ControlKind::Cubic
                                    ? reflect(b.last_control(), o)
                                    : o;
                if (auto ok = b.cubic_to(c1, point(v[0], v[1], o), point(v[2], v[3], o)); !ok) {
                    return ok;
                }
            }
            return {};
        case 'Q':
            while (read(v, 4)) {
                const Vec2 o = b.current_point();
                if (auto ok = quadratic_to(b, point(v[0], v[1], o), point(v[2], v[3], o)); !ok) {
                    return ok;
                }
            }
            return {};
        case 'T':
            while (read(v, 2)) {
                const Vec2 o = b.current_point();
                // With no quadratic before it, k falls on the current point and the curve runs
                // along a straight line.
                const Vec2 k = b.has_control() && b.control_kind() == ControlKind::Quadratic
                                   ? reflect(b.last_control(), o)
                                   : o;
                if (auto ok = quadratic_to(b, k, point(v[0], v[1], o)); !ok) {
                    return ok;
                }
            }
            return {};
        case 'A':
            for (;;) {
                if (!read(v, 3)) {
                    break;
                }
                // The flags do not go through number(), which would take "0110" as one value.
                // Slots 3 and 4 of v stay unset, and the end point goes into 5 and 6.
                const auto large = reader.flag();
                const auto sweep = large ? reader.flag() : std::nullopt;
                if (!sweep || !read(v + 5, 2)) {
                    break;
                }
                const Vec2 end = point(v[5], v[6], b.current_point());
                if (auto ok = b.arc_to(v[0], v[1], v[2], *large != 0, *sweep != 0, end); !ok) {
                    return ok;
                }
            }
            b.clear_control();
            return {};
        case 'Z':
            b.close();
            b.clear_control();
            return {};
        default:
            return {};
    }
}

}  // namespace

// Derives from the matrix what the curve code needs: the tolerance in path units, whether circles
// stay circles, and whether the matrix mirrors.
SvgTransformContext SvgTransformContext::create(const SvgMatrix& m, double tolerance) {
    SvgTransformContext ctx;
    ctx.matrix = m;
    ctx.tolerance = tolerance;
    const double s = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    const double det = std::abs(m.a * m.d - m.b * m.c);
    // For an even scale both terms are equal, so rounding could take the difference below zero.
    const double q = std::max(0.0, s * s - 4 * det * det);
    const double root = std::sqrt(q);
    // The square of the matrix's largest scale factor.
    const double lambda = (s > kHalfMax || root > kHalfMax) ? s / 2 + root / 2 : (s + root) / 2;
    // Dividing by the largest scale keeps the mapped deviation within a quarter of the tolerance.
    // With a = 3, d = 2 and no shear, s is 13, det 6, root 5 and lambda 9, so a tolerance of 0.12
    // becomes 0.03 / 3 = 0.01. A zero matrix skips the division.
    ctx.flatten_tolerance = lambda > 0 ? (tolerance * 0.25) / std::sqrt(lambda) : tolerance * 0.25;
    const double p = std::hypot(m.a, m.b);
    const double qlen = std::hypot(m.c, m.d);
    // The mapped axes must be equally long and at right angles, each to about one part in a
    // million. The length test comes first so that the division never meets a zero.
    ctx.conformal = std::min(p, qlen) >= 1e-10 && std::abs(p - qlen) / std::max(p, qlen) <= 1e-6 &&
                    std::abs(m.a * m.c + m.b * m.d) < p * qlen * 1e-6;
    // True when the determinant is negative, that is, when the matrix mirrors.
    ctx.flips = m.a * m.d < m.b * m.c;
    return ctx;
}

SvgError svg_error_from_polygon(const lib_polygon::PolygonError& error) {
    return SvgError::invalid_argument(error.to_string());
}

// Flattens in the ellipse's own coordinates and maps the points afterwards, which is why it takes
// the prescaled flatten_tolerance and not the output tolerance.
std::expected<std::vector<Vec2>, SvgError> flatten_elliptical_arc(
    const lib_polygon::EllipticalArc& arc, const SvgTransformContext& context,
    lib_polygon::TessellationBudget& budget) {
    auto points = arc.flatten(context.flatten_tolerance, budget);
    if (!points) {
        return std::unexpected(svg_error_from_polygon(points.error()));
    }
    for (Vec2& p : *points) {
        p = context.matrix.apply(p);
    }
    return std::move(*points);
}

std::expected<std::vector<SvgSubpath>, SvgError> parse_svg_path_data(
    std::string_view data, const SvgTransformContext& context) {
    // The budget covers this call alone; to have several paths draw on one budget, pass it to the
    // overload below.
    lib_polygon::TessellationBudget budget;
    return parse_svg_path_data(data, context, budget);
}

std::expected<std::vector<SvgSubpath>, SvgError> parse_svg_path_data(
    std::string_view data, const SvgTransformContext& context,
    lib_polygon::TessellationBudget& budget) {
    SvgPathBuilder builder(context, budget);
    std::size_t i = 0;
    // Text before the first command letter is skipped; with no command at all the result is an
    // empty list.
    while (i < data.size() && !is_command(data[i])) {
        ++i;
    }
    while (i < data.size()) {
        const char letter = data[i];
        std::size_t end = i + 1;
        // The arguments run up to the next command letter, so "M0 0L5 5" splits into "0 0" and "5
        // 5".
        while (end < data.size() && !is_command(data[end])) {
            ++end;
        }
        if (auto ok = run_command(builder, letter, data.substr(i + 1, end - i - 1)); !ok) {
            return std::unexpected(ok.error());
        }
        i = end;
    }
    return std::move(builder).finish();
}

}  // namespace lib_svg
