#include "drawing.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "lib_gerber/gerber.hpp"

namespace lib_gerber {

using lib_polygon::Polygon;
using lib_polygon::Vec2;

namespace {

using lib_base::kTwoPi;

[[nodiscard]] std::expected<void, GerberError> count_vertices(DrawingState& state, uint64_t count) {
    if (count > kMaxDrawnVertices - state.drawn_vertices) {
        return std::unexpected(GerberError::message(
            "the layer draws more than " + std::to_string(kMaxDrawnVertices) + " vertices"));
    }
    state.drawn_vertices += count;
    return {};
}

}  // namespace

std::vector<Vec2> arc_points(Vec2 s, Vec2 e, Vec2 c, bool clockwise) {
    const double r = lib_polygon::length(s - c);
    const double a0 = std::atan2(s.y - c.y, s.x - c.x);
    double sweep = std::atan2(e.y - c.y, e.x - c.x) - a0;
    if (clockwise && sweep > 0.0) {
        sweep -= kTwoPi;
    } else if (!clockwise && sweep < 0.0) {
        sweep += kTwoPi;
    }
    if (std::fabs(sweep) < 1e-9) {
        sweep = clockwise ? -kTwoPi : kTwoPi;
    }
    size_t n = lib_base::to_usize(std::ceil(std::fabs(sweep) / (kTwoPi / 48.0)));
    if (n < 3) {
        n = 2;
    }
    std::vector<Vec2> points;
    points.reserve(n + 1);
    for (size_t i = 0; i <= n; ++i) {
        const double a = a0 + sweep * static_cast<double>(i) / static_cast<double>(n);
        points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return points;
}

std::expected<void, GerberError> add_polygon(DrawingState& state, Polygon polygon) {
    if (auto counted = count_vertices(state, polygon.vertices().size()); !counted) {
        return counted;
    }
    if (polygon.signed_area() < 0.0) {
        polygon = polygon.reversed();
    }
    if (!state.dark) {
        state.clear_polygons.push_back(std::move(polygon));
        return {};
    }
    const std::string& key = state.net ? *state.net : std::string();
    for (NetGroup& group : state.net_groups) {
        if (group.net == key) {
            group.polygons.push_back(std::move(polygon));
            return {};
        }
    }
    state.net_groups.push_back({key, {}});
    state.net_groups.back().polygons.push_back(std::move(polygon));
    return {};
}

std::expected<void, GerberError> stroke_segment(DrawingState& state, Vec2 p, Vec2 q, double h) {
    const Vec2 d = q - p;
    const double len = lib_polygon::length(d);
    if (len > 1e-9) {
        const Vec2 n = Vec2{-d.y, d.x} * (h / len);
        auto rectangle = Polygon::create({p + n, q + n, q - n, p - n});
        if (!rectangle) {
            return std::unexpected(GerberError::invalid_number(rectangle.error().to_string()));
        }
        if (auto added = add_polygon(state, std::move(*rectangle)); !added) {
            return added;
        }
    }
    if (auto added = add_polygon(state, circle_polygon(p, h)); !added) {
        return added;
    }
    return add_polygon(state, circle_polygon(q, h));
}

std::expected<void, GerberError> interpolate(DrawingState& state, double x, double y,
                                             std::optional<double> i, std::optional<double> j) {
    const Vec2 target{x, y};
    const bool is_arc = state.interpolation != InterpolationMode::Linear && i && j;
    const bool clockwise = state.interpolation == InterpolationMode::Clockwise;
    const Vec2 center = is_arc ? state.current_point + Vec2{*i, *j} : Vec2{};

    if (state.region_mode) {
        if (state.region_contour.empty()) {
            if (auto counted = count_vertices(state, 1); !counted) {
                return counted;
            }
            state.region_contour.push_back(state.current_point);
        }
        if (is_arc) {
            const std::vector<Vec2> points =
                arc_points(state.current_point, target, center, clockwise);
            if (auto counted = count_vertices(state, points.size() - 1); !counted) {
                return counted;
            }
            state.region_contour.insert(state.region_contour.end(), points.begin() + 1,
                                        points.end());
        } else {
            if (auto counted = count_vertices(state, 1); !counted) {
                return counted;
            }
            state.region_contour.push_back(target);
        }
    } else if (state.is_outline()) {
        if (auto counted = count_vertices(state, 1); !counted) {
            return counted;
        }
        state.current_chain.push_back({is_arc, clockwise, state.current_point, target, center});
    } else if (state.current_aperture && state.current_aperture->width > 0.0) {
        const double half_width = state.current_aperture->width / 2.0;
        if (is_arc) {
            const std::vector<Vec2> points =
                arc_points(state.current_point, target, center, clockwise);
            for (size_t k = 1; k < points.size(); ++k) {
                if (auto stroked = stroke_segment(state, points[k - 1], points[k], half_width);
                    !stroked) {
                    return stroked;
                }
            }
        } else if (auto stroked = stroke_segment(state, state.current_point, target, half_width);
                   !stroked) {
            return stroked;
        }
    }
    state.current_point = target;
    return {};
}

std::expected<void, GerberError> move_to(DrawingState& state, double x, double y) {
    if (state.region_mode && !state.region_contour.empty()) {
        if (auto closed = close_region(state); !closed) {
            return closed;
        }
    }
    if (state.is_outline() && !state.current_chain.empty()) {
        state.outline_chains.push_back(std::move(state.current_chain));
        state.current_chain.clear();
    }
    state.current_point = {x, y};
    if (state.region_mode) {
        if (auto counted = count_vertices(state, 1); !counted) {
            return counted;
        }
        state.region_contour.push_back(state.current_point);
    }
    return {};
}

std::expected<void, GerberError> flash(DrawingState& state, double x, double y) {
    if (!state.current_aperture) {
        ++state.flashes_without_aperture;
        return {};
    }
    for (const Polygon& shape : state.current_aperture->shapes) {
        std::vector<Vec2> vertices = shape.vertices();
        for (Vec2& v : vertices) {
            v = v + Vec2{x, y};
        }
        auto moved = Polygon::create(std::move(vertices));
        if (!moved) {
            return std::unexpected(GerberError::invalid_number(moved.error().to_string()));
        }
        if (auto added = add_polygon(state, std::move(*moved)); !added) {
            return added;
        }
    }
    return {};
}

std::expected<void, GerberError> close_region(DrawingState& state) {
    std::vector<Vec2> contour = std::move(state.region_contour);
    state.region_contour.clear();
    if (contour.size() <= 2) {
        return {};
    }
    auto polygon = Polygon::create(std::move(contour));
    if (!polygon) {
        return std::unexpected(GerberError::invalid_number(polygon.error().to_string()));
    }
    // The contour's vertices were counted as they were drawn.
    state.drawn_vertices -= polygon->vertices().size();
    return add_polygon(state, std::move(*polygon));
}

}  // namespace lib_gerber
