/*
 * Leads the tool from a starting point or a previous loop onto the next ring in about one lap. The
 * ring is first rotated to begin at the spot nearest the start, because every later length is
 * measured from its first point. The path then blends from the old position to the new ring, with
 * a weight that grows with the distance travelled along that ring. Both kinds of transition stop
 * short of the end, and the ring's first point is appended last to close the move.
 */
#include "rid_uri/operation/pocket/clearing/hsm/spiral_transition.hpp"

#include <algorithm>
#include <cmath>

#include "hsm_math.hpp"
#include "lib_base/saturate.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

namespace {

constexpr double kEntrySpacing = 0.2;
// Half-width of the moving average over the spread positions (17 values).
constexpr size_t kSmoothingHalfWidth = 8;

// The closest point of a ring to some query point, with its place along the ring.
struct RingFoot {
    Vec2 point;
    // Arc length from the ring's first point.
    double position = 0.0;
};

// Needs a non-empty ring. Walks all edges, the closing one included, and keeps the first of
// equally near feet because the comparison is strict.
RingFoot foot_on_ring(std::span<const Vec2> ring, Vec2 q) {
    const size_t n = ring.size();
    RingFoot best{ring[0], 0.0};
    double best_dist2 = 0.0;
    double before = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const Vec2 a = ring[k];
        const Vec2 b = ring[(k + 1) % n];
        const SegmentFoot foot = foot_on_segment(q, a, b);
        const double dist2 = lib_polygon::length_squared(q - foot.point);
        const double len = lib_polygon::length(b - a);
        if (k == 0 || dist2 < best_dist2) {
            best_dist2 = dist2;
            best = {foot.point, before + foot.t * len};
        }
        before += len;
    }
    return best;
}

// Counts the edge from the last point back to the first, so a ring of one point has length 0.
double ring_perimeter(std::span<const Vec2> ring) {
    double total = 0.0;
    for (size_t k = 0; k < ring.size(); ++k) {
        total += lib_polygon::length(ring[(k + 1) % ring.size()] - ring[k]);
    }
    return total;
}

// Lengths beyond the perimeter wrap around, so `at` equal to the perimeter gives the first point.
// The lower bound on the divisor avoids a zero modulus for a ring that is a single point.
Vec2 point_at_length(std::span<const Vec2> ring, double perimeter, double at) {
    if (ring.empty()) {
        return {0.0, 0.0};
    }
    double w = positive_remainder(at, std::max(perimeter, kSamePoint));
    for (size_t k = 0; k < ring.size(); ++k) {
        const Vec2 a = ring[k];
        const Vec2 d = ring[(k + 1) % ring.size()] - a;
        const double len = lib_polygon::length(d);
        if (w <= len) {
            return len <= kSamePoint ? a : a + d * (w / len);
        }
        w -= len;
    }
    // Reached when rounding leaves a remainder past the last edge, which is the ring's start
    // again.
    return ring[0];
}

size_t entry_steps(double perimeter) {
    const double c = std::ceil(perimeter / kEntrySpacing);
    if (!std::isfinite(c) || c <= 0.0) {
        return 1;
    }
    return std::max<size_t>(1, lib_base::to_usize(c));
}

void transition_from_point(Vec2 p, std::span<const Vec2> ring, double perimeter,
                           std::vector<Vec2>& out) {
    const size_t steps = entry_steps(perimeter);
    for (size_t k = 0; k < steps; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(steps);
        // The fraction f sets both the place on the ring and how far the tool has moved towards
        // it. With a perimeter of 10 there are 50 steps: k = 0 gives p itself, and k = 25 gives
        // the middle between p and the ring point at length 5.
        out.push_back(p + (point_at_length(ring, perimeter, perimeter * f) - p) * f);
    }
}

void transition_from_loop(std::span<const Vec2> prev, std::span<const Vec2> ring, double perimeter,
                          std::vector<Vec2>& out) {
    const size_t m = prev.size();
    if (m == 0) {
        return;
    }
    if (perimeter <= kSamePoint) {
        // The new ring is a point: every blend lands on it.
        const Vec2 target = point_at_length(ring, perimeter, 0.0);
        out.insert(out.end(), m, target);
        return;
    }
    // Parameters of the previous vertices by arc length.
    std::vector<double> t(m + 1, 0.0);
    double prev_perimeter = 0.0;
    std::vector<double> cumulative(m, 0.0);
    for (size_t j = 1; j < m; ++j) {
        prev_perimeter += lib_polygon::length(prev[j] - prev[j - 1]);
        cumulative[j] = prev_perimeter;
    }
    prev_perimeter += lib_polygon::length(prev[m - 1] - prev[0]);
    for (size_t k = 0; k < m; ++k) {
        // A previous loop without length would divide by zero here.
        t[k] = prev_perimeter <= kSamePoint ? 0.0 : cumulative[k] / prev_perimeter;
    }
    t[m] = 1.0;

    // Forward increments of each previous edge along the new ring, never backwards.
    const double v = perimeter;
    std::vector<double> inc;
    inc.reserve(m);
    double y = 0.0;
    for (size_t k = 1; k < m; ++k) {
        const double pos = ring.size() == 1 ? 0.0 : foot_on_ring(ring, prev[k]).position;
        // Measures the signed way from y to the foot, taken round the ring into -v/2 to v/2. With
        // v = 10, y = 9 and pos = 1, the sum -3 wraps to 7 and the step is 2, straight across the
        // ring's start. With pos = 8 the result is -1, which the next line turns into 0.
        const double z = positive_remainder(v / 2.0 + pos - y, v);
        const double step = std::max(z - v / 2.0, 0.0);
        inc.push_back(step);
        y = std::min(y + step, v);
    }
    inc.push_back(std::max(v - y, 0.0));

    // No previous edge takes less than half or more than twice its share.
    double sum = 0.0;
    for (size_t k = 0; k < m; ++k) {
        const double share = t[k + 1] - t[k];
        // The limits stop feet that bunch up or jump at corners from stalling or rushing the
        // blend: with v = 100, an edge holding a tenth of the previous loop may advance between 5
        // and 20. This changes the sum, so the increments are rescaled afterwards to make one full
        // lap.
        inc[k] = std::min(std::max(inc[k], 0.5 * v * share), 2.0 * v * share);
        sum += inc[k];
    }
    const double scale = sum > kSamePoint ? v / sum : 1.0;

    std::vector<double> c(m, 0.0);
    for (size_t k = 0; k + 1 < m; ++k) {
        c[k + 1] = c[k] + scale * inc[k];
    }
    for (size_t g = 0; g < m; ++g) {
        // The window shrinks evenly near both ends so it stays inside the array. At g = 0 it holds
        // only c[0] = 0, so the path starts exactly on prev[0].
        const size_t h = std::min({kSmoothingHalfWidth, g, m - 1 - g});
        double total = 0.0;
        for (size_t j = g - h; j <= g + h; ++j) {
            total += c[j];
        }
        const double w = std::clamp(total / static_cast<double>(2 * h + 1), 0.0, v);
        const double f = w / v;
        out.push_back(prev[g] + (point_at_length(ring, v, w) - prev[g]) * f);
    }
}

}  // namespace

std::vector<Vec2> restart_loop_near(std::span<const Vec2> ring, Vec2 q) {
    if (ring.empty()) {
        return {};
    }
    const size_t n = ring.size();
    RingFoot foot{ring[0], 0.0};
    if (n > 1) {
        foot = foot_on_ring(ring, q);
    }
    size_t start = 0;
    double cumulative = 0.0;
    for (size_t k = 0; k < n; ++k) {
        cumulative += lib_polygon::length(ring[(k + 1) % n] - ring[k]);
        // Finds the edge that holds the foot; the loop continues from that edge's end. On a square
        // of side 10 starting at (0, 0) and (10, 0), a foot at (4, 0) gives start = 1, and the
        // output runs (4, 0), (10, 0), and so on, ending with (0, 0).
        if (cumulative >= foot.position) {
            start = k + 1;
            break;
        }
    }
    std::vector<Vec2> out;
    out.reserve(n + 1);
    out.push_back(foot.point);
    for (size_t m = 0; m < n; ++m) {
        const Vec2 p = ring[(start + m) % n];
        // Skips a vertex that coincides with the foot, which would otherwise add an edge without
        // length.
        if (lib_polygon::length(p - foot.point) > kSamePoint) {
            out.push_back(p);
        }
    }
    return out;
}

SpiralTransition spiral_transition(const SpiralStart& start, std::span<const Vec2> ring) {
    Vec2 reference{0.0, 0.0};
    if (const auto* loop = std::get_if<SpiralStart::Loop>(&start.start)) {
        if (!loop->ring.empty()) {
            reference = loop->ring.front();
        }
    } else {
        reference = std::get<SpiralStart::Point>(start.start).point;
    }
    SpiralTransition result;
    result.ring = restart_loop_near(ring, reference);
    const double perimeter = ring_perimeter(result.ring);
    if (const auto* loop = std::get_if<SpiralStart::Loop>(&start.start)) {
        transition_from_loop(loop->ring, result.ring, perimeter, result.path);
    } else {
        transition_from_point(reference, result.ring, perimeter, result.path);
    }
    if (!result.ring.empty()) {
        result.path.push_back(result.ring.front());
    }
    return result;
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
