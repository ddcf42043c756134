#include "lib_medial_axis/input.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace lib_medial_axis {
namespace {

constexpr double kMaxChord = 0.1;

uint64_t random_seed() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
}

uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t canonical_bits(double v) {
    return std::isnan(v) ? std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN())
                         : std::bit_cast<uint64_t>(v);
}

bool same_bits(lib_polygon::Vec2 a, lib_polygon::Vec2 b) {
    return canonical_bits(a.x) == canonical_bits(b.x) && canonical_bits(a.y) == canonical_bits(b.y);
}

double ieee_min(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (a == b) {
        return std::signbit(a) ? a : b;
    }
    return a < b ? a : b;
}

double ieee_max(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (a == b) {
        return std::signbit(a) ? b : a;
    }
    return a > b ? a : b;
}

// Equal within max(1e-30, 1e-10 max(|a|, |b|)), and within a millionth of
// the ring's extent: far from the origin the first bound alone would be
// larger than the ring's own edges (a 0.1 um ring at 100 m would lose its
// closing edge whenever its last point lay within 10 nm of its first).
bool repeats(double a, double b, double extent) {
    const double scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) < std::max(1e-30, std::min(1e-10 * scale, 1e-6 * extent));
}

}  // namespace

std::string MedialAxisApiError::to_string() const {
    switch (kind) {
        case Kind::InvalidArgument:
            return "invalid argument: " + message;
        case Kind::InvalidState:
            return "invalid state: " + message;
        case Kind::ComputationFailed:
            return "computation failed: " + message;
    }
    return message;
}

SeededIndexHash::SeededIndexHash() : seed(random_seed()) {}

size_t SeededIndexHash::operator()(uint64_t key) const noexcept {
    return static_cast<size_t>(mix(key ^ seed));
}

PointBitsHash::PointBitsHash() : seed(random_seed()) {}

size_t PointBitsHash::operator()(lib_polygon::Vec2 p) const noexcept {
    return static_cast<size_t>(mix(mix(canonical_bits(p.x) ^ seed) ^ canonical_bits(p.y)));
}

bool PointBitsEqual::operator()(lib_polygon::Vec2 a, lib_polygon::Vec2 b) const noexcept {
    return same_bits(a, b);
}

void Bounds::include(double x, double y) {
    if (!valid) {
        min_x = max_x = x;
        min_y = max_y = y;
        valid = true;
        return;
    }
    min_x = ieee_min(min_x, x);
    min_y = ieee_min(min_y, y);
    max_x = ieee_max(max_x, x);
    max_y = ieee_max(max_y, y);
}

void MedialAxisInput::add_ring(std::span<const lib_polygon::Vec2> points, bool is_boundary) {
    if (points.empty()) {
        return;
    }
    std::vector<InputSegment> ring;
    ring.reserve(points.size());
    bounds.include(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) {
        bounds.include(points[i].x, points[i].y);
        ring.push_back({points[i - 1].x, points[i - 1].y, points[i].x, points[i].y});
    }
    const lib_polygon::Vec2 first = points.front();
    const lib_polygon::Vec2 last = points.back();
    double lo_x = first.x, hi_x = first.x, lo_y = first.y, hi_y = first.y;
    for (const lib_polygon::Vec2 p : points) {
        lo_x = std::min(lo_x, p.x);
        hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y);
        hi_y = std::max(hi_y, p.y);
    }
    const double extent = std::max(hi_x - lo_x, hi_y - lo_y);
    if (!(repeats(first.x, last.x, extent) && repeats(first.y, last.y, extent))) {
        ring.push_back({last.x, last.y, first.x, first.y});
    } else if (!ring.empty()) {
        // The last point stands for the first: the segment into it ends at
        // the first point itself, so that the ring closes. A gap of 6e-17
        // (a flattened arc's end computed beside the vertex it returns to)
        // left two point sites that the sweep could not tell apart, and
        // the axis beside them took the arc's chord for farther than it is.
        ring.back().x1 = first.x;
        ring.back().y1 = first.y;
    }
    segments.insert(segments.end(), ring.begin(), ring.end());
    if (is_boundary) {
        boundary.insert(boundary.end(), ring.begin(), ring.end());
    } else {
        inner_rings.push_back(std::move(ring));
    }
}

void MedialAxisInput::clear() {
    bounds = Bounds{};
    segments.clear();
    boundary.clear();
    inner_rings.clear();
    arcs.clear();
    segment_arcs.clear();
    arc_interior_vertices.clear();
    next_arc_id = 0;
}

std::expected<void, MedialAxisApiError> medial_axis_builder(MedialAxisInput& input,
                                                            const lib_polygon::Polygon& polygon,
                                                            bool is_boundary) {
    const bool has_arcs = polygon.has_active_arcs();
    if (has_arcs) {
        for (size_t j = 0; j < polygon.vertices().size(); ++j) {
            const lib_polygon::EdgeGeometry edge = polygon.edge(j);
            if (edge.is_arc()) {
                const lib_polygon::CircularArc& a = edge.arc;
                input.arcs.push_back({a.center.x, a.center.y, a.radius, a.start_angle, a.sweep});
            }
        }
    }

    auto flattened = polygon.flatten_arcs(kMaxChord);
    if (!flattened) {
        return std::unexpected(MedialAxisApiError::invalid_argument(flattened.error().to_string()));
    }
    const std::vector<lib_polygon::Vec2>& vertices = flattened->vertices();
    const size_t n = vertices.size();
    const uint64_t base = input.segments.size();

    if (is_boundary) {
        if (!input.boundary.empty()) {
            return std::unexpected(MedialAxisApiError::invalid_state(
                "boundary has already been added; call clear() first"));
        }
        if (n < 3) {
            return std::unexpected(MedialAxisApiError::invalid_argument(
                "boundary must have at least 3 points, got " + std::to_string(n)));
        }
    } else if (n < 3) {
        return std::unexpected(MedialAxisApiError::invalid_argument(
            "hole must have at least 3 points, got " + std::to_string(n)));
    }
    input.add_ring(vertices, is_boundary);
    // The ring's segments: one from each vertex, but for a last vertex that
    // repeats the first (the segment before it closes the ring).
    const size_t m = input.segments.size() - base;

    if (!has_arcs) {
        return {};
    }

    // Runs of chords about one centre share an arc id.
    auto is_chord = [&](size_t i) { return flattened->edge_arc(i).is_flattened(); };
    auto centre = [&](size_t i) { return flattened->edge_arc(i).center; };
    uint64_t current_id = 0;
    for (size_t i = 0; i < m; ++i) {
        if (!is_chord(i)) {
            continue;
        }
        if (i == 0 || !is_chord(i - 1) || !same_bits(centre(i - 1), centre(i))) {
            current_id = input.next_arc_id++;
        }
        input.segment_arcs.insert_or_assign(base + i, current_id);
    }
    if (input.segment_arcs.empty()) {
        return {};
    }

    // An arc run that wraps past the ring's first vertex is one arc.
    if (is_chord(0) && is_chord(m - 1) && same_bits(centre(0), centre(m - 1))) {
        const uint64_t first_id = input.segment_arcs.at(base);
        const uint64_t last_id = input.segment_arcs.at(base + m - 1);
        if (first_id != last_id) {
            for (auto& [segment, id] : input.segment_arcs) {
                if (id == last_id) {
                    id = first_id;
                }
            }
        }
    }

    for (size_t i = 0; i < m; ++i) {
        const size_t j = i + 1 == m ? 0 : i + 1;
        const auto a = input.segment_arcs.find(base + i);
        const auto b = input.segment_arcs.find(base + j);
        if (a != input.segment_arcs.end() && b != input.segment_arcs.end() &&
            a->second == b->second) {
            input.arc_interior_vertices.insert(vertices[j]);
        }
    }
    return {};
}

}  // namespace lib_medial_axis
