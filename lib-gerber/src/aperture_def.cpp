#include "aperture_def.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "lib_base/pattern.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"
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

const Pattern& definition_pattern() {
    static const Pattern pattern(R"(^ADD(\d+)([A-Za-z_$][A-Za-z0-9_$.\-]*)(?:,(.*))?$)");
    return pattern;
}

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
    for (int i = 0; i <= 24; ++i) {
        const double a = (start + 7.5 * i) * kDegree;
        points.push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
    }
}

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

int64_t round_half_up(double value) {
    return lib_base::to_i64(std::floor(value + 0.5));
}

// The standard template, or nothing when the name and parameter count do not
// make one.
[[nodiscard]] std::expected<std::optional<Aperture>, GerberError> template_aperture(
    char name, std::span<const double> p, double scale) {
    std::vector<Vec2> points;
    double width = 0.0;
    std::vector<double> sizes;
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
    for (double size : sizes) {
        if (auto checked = check_coordinate(size); !checked) {
            return std::unexpected(checked.error());
        }
    }
    if (name == 'C') {
        return std::optional<Aperture>{Aperture{{circle_polygon({}, sizes[0] / 2.0)}, width}};
    }
    if (name == 'R') {
        const double w = sizes[0] / 2.0;
        const double h = sizes[1] / 2.0;
        points = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    } else if (name == 'O') {
        points = obround_points(sizes[0], sizes[1]);
    } else {
        int64_t count = lib_base::to_i64(p[1]);
        if (count < 4) {
            count = 3;
        }
        count = std::min(count, kMaxRegularPolygonVertices);
        points = regular_polygon_points({}, sizes[0] / 2.0, count, 0.0);
    }
    auto polygon = make_polygon(std::move(points));
    if (!polygon) {
        return std::unexpected(polygon.error());
    }
    return std::optional<Aperture>{Aperture{{std::move(*polygon)}, width}};
}

std::vector<Vec2> rectangle_along(Vec2 start, Vec2 end, double half_width) {
    const Vec2 d = end - start;
    const double len = lib_polygon::length(d);
    const Vec2 n = Vec2{-d.y, d.x} * (half_width / len);
    return {start + n, end + n, end - n, start - n};
}

// The points of one primitive (exposure already known to be on); nothing
// when the primitive draws nothing.
std::optional<std::vector<Vec2>> primitive_points(int64_t code, std::span<const double> v) {
    switch (code) {
        case 1: {
            if (v.size() < 4) {
                return std::nullopt;
            }
            Vec2 center{v[2], v[3]};
            if (v.size() >= 5 && v[4] != 0.0) {
                center = rotate_points({center}, v[4]).front();
            }
            return circle_polygon(center, v[1] / 2.0).vertices();
        }
        case 4: {
            if (v.size() < 5) {
                return std::nullopt;
            }
            const int64_t n = round_half_up(v[1]);
            if (n < 2 || static_cast<uint64_t>(n) > (v.size() - 5) / 2) {
                return std::nullopt;
            }
            const size_t count = static_cast<size_t>(n);
            std::vector<Vec2> points;
            points.reserve(count + 1);
            for (size_t i = 0; i <= count; ++i) {
                points.push_back({v[2 + 2 * i], v[3 + 2 * i]});
            }
            const double rotation = v[2 * count + 4];
            if (rotation != 0.0) {
                points = rotate_points(std::move(points), rotation);
            }
            const Vec2 first = points.front();
            const Vec2 last = points.back();
            if (std::fabs(first.x - last.x) < 1e-9 && std::fabs(first.y - last.y) < 1e-9) {
                points.pop_back();
            }
            if (points.size() <= 2) {
                return std::nullopt;
            }
            return points;
        }
        case 5: {
            if (v.size() < 6) {
                return std::nullopt;
            }
            int64_t n = round_half_up(v[1]);
            if (n < 4) {
                n = 3;
            }
            n = std::min(n, kMaxRegularPolygonVertices);
            return regular_polygon_points({v[2], v[3]}, v[4] / 2.0, n, v[5] * kDegree);
        }
        case 20: {
            if (v.size() < 7) {
                return std::nullopt;
            }
            const Vec2 start{v[2], v[3]};
            const Vec2 end{v[4], v[5]};
            if (lib_polygon::length(end - start) < 1e-12) {
                return std::nullopt;
            }
            return rotate_points(rectangle_along(start, end, v[1] / 2.0), v[6]);
        }
        case 21: {
            if (v.size() < 6) {
                return std::nullopt;
            }
            const double w = v[1] / 2.0;
            const double h = v[2] / 2.0;
            const double cx = v[3];
            const double cy = v[4];
            return rotate_points(
                {{cx - w, cy - h}, {cx + w, cy - h}, {cx + w, cy + h}, {cx - w, cy + h}}, v[5]);
        }
        default:
            return std::nullopt;
    }
}

// Recursive descent over one macro field with the spaces removed.
class ExpressionReader {
  public:
    ExpressionReader(std::string_view text, std::span<const double> parameters)
        : text_(text), parameters_(parameters) {}

    // `depth` counts the parentheses and unary signs around the text read.
    std::optional<double> expression(int depth) {
        auto value = term(depth);
        if (!value) {
            return std::nullopt;
        }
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
            if (*index >= 1 && *index <= parameters_.size()) {
                return parameters_[*index - 1];
            }
            return 0.0;
        }
        if (c == '(') {
            ++pos_;
            auto value = expression(depth + 1);
            if (value && pos_ < text_.size() && text_[pos_] == ')') {
                ++pos_;
            }
            return value;
        }
        if (c == '+' || c == '-') {
            ++pos_;
            auto value = factor(depth + 1);
            if (value && c == '-') {
                *value = -*value;
            }
            return value;
        }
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
    std::vector<Vec2> points;
    points.reserve(directions.size());
    for (Vec2 d : directions) {
        points.push_back({center.x + radius * d.x, center.y + radius * d.y});
    }
    return Polygon::from_parts_unchecked(std::move(points), {});
}

std::vector<Vec2> rotate_points(std::vector<Vec2> points, double degrees) {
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

std::expected<std::optional<Aperture>, GerberError> instantiate_macro(
    const ApertureMacro& macro, std::span<const double> parameters, double unit_scale) {
    Aperture aperture;
    for (const std::string& line : macro.lines) {
        const std::vector<std::string_view> fields = split_fields(line);
        if (fields.empty()) {
            continue;
        }
        const auto code_value = evaluate_macro_expression(fields.front(), parameters);
        if (!code_value) {
            continue;
        }
        const int64_t code = round_half_up(*code_value);
        if (code == 0) {
            continue;
        }
        std::vector<double> values;
        values.reserve(fields.size() - 1);
        bool complete = true;
        for (size_t i = 1; i < fields.size(); ++i) {
            const auto value = evaluate_macro_expression(fields[i], parameters);
            if (!value) {
                complete = false;
                break;
            }
            values.push_back(*value);
        }
        if (!complete || values.empty() || values.front() == 0.0) {
            continue;
        }
        auto points = primitive_points(code, values);
        if (!points) {
            continue;
        }
        if (std::fabs(unit_scale - 1.0) >= kScaleEpsilon) {
            for (Vec2& p : *points) {
                p = p * unit_scale;
            }
        }
        auto polygon = make_polygon(std::move(*points));
        if (!polygon) {
            return std::unexpected(polygon.error());
        }
        Polygon shape = std::move(*polygon).into_ccw();
        if (auto checked = check_vertices(shape); !checked) {
            return std::unexpected(checked.error());
        }
        aperture.shapes.push_back(std::move(shape));
    }
    if (aperture.shapes.empty()) {
        return std::optional<Aperture>{};
    }
    return std::optional<Aperture>{std::move(aperture)};
}

std::expected<std::optional<ApertureEntry>, GerberError> define_aperture(
    std::string_view content, std::span<const ApertureMacro> macros, double unit_scale) {
    const auto match = definition_pattern().search(content);
    if (!match) {
        return std::optional<ApertureEntry>{};
    }
    auto code = read_i32(*match->group(1));
    if (!code) {
        return std::unexpected(code.error());
    }
    const std::string_view name = *match->group(2);

    std::vector<double> parameters;
    const std::string_view list =
        lib_base::unicode::trim_white_space(match->group(3).value_or(std::string_view{}));
    if (!list.empty()) {
        size_t start = 0;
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

    if (name.size() == 1) {
        auto aperture = template_aperture(name.front(), parameters, unit_scale);
        if (!aperture) {
            return std::unexpected(aperture.error());
        }
        if (*aperture) {
            return std::optional<ApertureEntry>{ApertureEntry{*code, std::move(**aperture)}};
        }
    }
    for (const ApertureMacro& macro : macros) {
        if (macro.name != name) {
            continue;
        }
        auto aperture = instantiate_macro(macro, parameters, unit_scale);
        if (!aperture) {
            return std::unexpected(aperture.error());
        }
        if (!*aperture) {
            return std::optional<ApertureEntry>{};
        }
        return std::optional<ApertureEntry>{ApertureEntry{*code, std::move(**aperture)}};
    }
    return std::optional<ApertureEntry>{};
}

}  // namespace lib_gerber
