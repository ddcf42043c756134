#include "rid_uri/operation/vcarve/medial/xy_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "lib_base/numeric.hpp"
#include "lib_polygon/fitted_path.hpp"

namespace rid_uri::operation::vcarve::medial {
namespace {

using lib_polygon::Circle;
using lib_polygon::cross;
using lib_polygon::length_squared;
using lib_polygon::Vec2;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;

using lib_base::kTwoPi;
// The segmentation takes no arc whose chord is shorter than 0.1 mm.
constexpr double kMinArcChordSquared = 0.010000000000000002;
// Consecutive failed longer lines after which the line scan for an end stops.
constexpr int kLineMisses = 5;

double distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The sagitta of a chord of length c in a circle of radius r.
double sagitta(double r, double c) {
    return c < 2.0 * r ? r - std::sqrt(r * r - c * c / 4.0) : r;
}

// Negative for a clockwise run of points about `centre`.
double turn_sum(std::span<const Vec2> points, Vec2 centre) {
    double sum = 0.0;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        sum += cross((points[k] - centre), (points[k + 1] - centre));
    }
    return sum;
}

// Whether |p - c| lies within `tolerance` of r, the distance measured as
// std::hypot measures it. The plain square root of the sum of squares
// differs from it by a few units in the last place, so it decides alone
// wherever it is clear of the tolerance by far more than that; the rest
// (and squares out of range, NaN, infinities) take the hypot.
bool on_circle(Vec2 p, Vec2 c, double r, double tolerance) {
    const double dx = p.x - c.x;
    const double dy = p.y - c.y;
    const double squared = dx * dx + dy * dy;
    if (squared > 1e-200 && squared < 1e200) {
        const double off = std::abs(std::sqrt(squared) - r);
        const double margin = 1e-13 * (std::sqrt(squared) + std::abs(r));
        if (off <= tolerance - margin) {
            return true;
        }
        if (off > tolerance + margin) {
            return false;
        }
    }
    return std::abs(std::hypot(dx, dy) - r) <= tolerance;
}

// The three candidate circles of the run start..end, in the order tried.
std::array<std::optional<Circle>, 3> candidate_circles(std::span<const Vec2> points, size_t start,
                                                       size_t end) {
    const size_t m = end - start + 1;
    auto circle = [](auto fitted) -> std::optional<Circle> {
        if (!fitted) {
            return std::nullopt;
        }
        return *fitted;
    };
    const Vec2 first = points[start];
    const Vec2 last = points[end];
    return {
        circle(lib_polygon::fit_circle(points.subspan(start, m))),
        circle(lib_polygon::circle_through_points(first, points[start + m / 2], last)),
        circle(lib_polygon::circle_through_points(first, points[start + m / 3],
                                                  points[start + 2 * m / 3])),
    };
}

// Whether samples start..end lie on `circle` as fits_arc asks of a candidate.
bool arc_holds(const XyFit& fit, size_t start, size_t end, const Circle& circle) {
    const std::vector<Vec2>& points = fit.points;
    const Vec2 first = points[start];
    const Vec2 last = points[end];
    const Vec2 c = circle.center;
    const double r = circle.radius;
    if (!(r >= 0.001) || !(sagitta(r, distance(first, last)) > fit.sagitta_threshold)) {
        return false;
    }
    // The arc's middle must meet the middle sample. Which way the arc turns
    // takes a pass over the run, so both ways are tried first: the turn is
    // needed only when one meets the sample and the other does not.
    const size_t middle = start + (end - start) / 2;
    const double a1 = std::atan2(first.y - c.y, first.x - c.x);
    const double a2 = std::atan2(last.y - c.y, last.x - c.x);
    auto meets_middle = [&](bool clockwise) {
        double w = std::fmod(clockwise ? a1 - a2 : a2 - a1, kTwoPi);
        if (w < 0.0) {
            w += kTwoPi;
        }
        const double sweep = clockwise ? (w == 0.0 ? -kTwoPi : -w) : (w == 0.0 ? kTwoPi : w);
        const double mid_angle = a1 + sweep / 2.0;
        const Vec2 arc_middle{c.x + r * std::cos(mid_angle), c.y + r * std::sin(mid_angle)};
        return distance(arc_middle, points[middle]) <= fit.effective_tolerance(middle);
    };
    const bool meets_clockwise = meets_middle(true);
    const bool meets_counterclockwise = meets_middle(false);
    if (!meets_clockwise && !meets_counterclockwise) {
        return false;
    }
    for (size_t k = start; k <= end; ++k) {
        if (!on_circle(points[k], c, r, fit.effective_tolerance(k))) {
            return false;
        }
    }
    if (meets_clockwise == meets_counterclockwise) {
        return true;
    }
    const std::span<const Vec2> run = std::span<const Vec2>(points).subspan(start, end - start + 1);
    return (turn_sum(run, c) < 0.0) ? meets_clockwise : meets_counterclockwise;
}

}  // namespace

double XyFit::effective_tolerance(size_t k) const {
    const double own = k < tolerances.size() ? tolerances[k] : 0.0;
    if (std::isnan(own)) {
        return xy_arc_tolerance;
    }
    return std::min(xy_arc_tolerance, own);
}

bool XyFit::fits_arc(size_t start, size_t end) const {
    if (end < start + 2 || end >= points.size()) {
        return false;
    }
    const Vec2 first = points[start];
    const Vec2 last = points[end];
    if (length_squared((last - first)) < 1e-12) {
        return false;
    }
    // Any one candidate that holds makes the run an arc, so the two circles
    // through three samples, which cost nothing to build, go before the
    // least-squares circle, which takes two passes over the run; most runs
    // the reach probes try are arcs through a three-sample circle or fail
    // at once against each.
    const size_t m = end - start + 1;
    const auto through_middle =
        lib_polygon::circle_through_points(first, points[start + m / 2], last);
    if (through_middle && arc_holds(*this, start, end, *through_middle)) {
        return true;
    }
    const auto through_thirds =
        lib_polygon::circle_through_points(first, points[start + m / 3], points[start + 2 * m / 3]);
    if (through_thirds && arc_holds(*this, start, end, *through_thirds)) {
        return true;
    }
    const auto least_squares =
        lib_polygon::fit_circle(std::span<const Vec2>(points).subspan(start, m));
    return least_squares && arc_holds(*this, start, end, *least_squares);
}

namespace {

// For each start index, the furthest end index an arc from it reaches:
// probed by doubling, galloped, then refined one by one.
std::vector<size_t> arc_reach(const XyFit& fit) {
    const size_t n = fit.points.size();
    std::vector<size_t> reach(n, 0);
    if (n < 3) {
        return reach;
    }
    const size_t m = n - 1;
    for (size_t i = 0; i + 2 <= m; ++i) {
        std::optional<size_t> success;
        for (size_t step = 2; i + step <= m; step *= 2) {
            if (fit.fits_arc(i, i + step)) {
                success = i + step;
                break;
            }
        }
        if (!success) {
            reach[i] = i;
            continue;
        }
        size_t e = *success;
        std::optional<size_t> failed;
        for (size_t add = 2; e < m; add *= 2) {
            const size_t probe = std::min(m, e + add);
            if (!fit.fits_arc(i, probe)) {
                failed = probe;
                break;
            }
            e = probe;
        }
        if (failed) {
            while (e + 1 < *failed && fit.fits_arc(i, e + 1)) {
                ++e;
            }
        }
        reach[i] = e;
    }
    return reach;
}

struct Piece {
    size_t start = 0;
    size_t end = 0;
    bool arc = false;
};

// Whether every sample strictly between g and j lies within its tolerance of
// the straight segment from g to j.
bool line_fits(const XyFit& fit, size_t g, size_t j) {
    const Vec2 a = fit.points[g];
    const Vec2 d = (fit.points[j] - a);
    const double chord_squared = length_squared(d);
    for (size_t k = g + 1; k < j; ++k) {
        const Vec2 v = (fit.points[k] - a);
        const double off = chord_squared < 1e-20 ? std::sqrt(length_squared(v))
                                                 : std::abs(cross(d, v)) / std::sqrt(chord_squared);
        if (!(off <= fit.effective_tolerance(k))) {
            return false;
        }
    }
    return true;
}

// The shortest cover of the samples by pieces, each control point strictly
// inside a piece costing one more move.
std::vector<Piece> shortest_cover(const XyFit& fit, std::span<const size_t> control_indices) {
    const size_t n = fit.points.size();
    const std::vector<size_t> reach = arc_reach(fit);
    // before[x]: control indices below x.
    std::vector<uint64_t> before(n + 1, 0);
    for (size_t index : control_indices) {
        if (index + 1 <= n) {
            before[index + 1] += 1;
        }
    }
    for (size_t x = 1; x <= n; ++x) {
        before[x] += before[x - 1];
    }
    auto inside = [&](size_t g, size_t j) { return before[j] - before[g + 1]; };

    std::vector<uint64_t> cost(n, 0);
    std::vector<size_t> predecessor(n, 0);
    std::vector<uint8_t> arc(n, 0);
    // The arc starts still reaching j, ascending: a start joins two samples
    // before the first end it could serve and leaves past its reach.
    std::vector<size_t> reaching;
    for (size_t j = 1; j < n; ++j) {
        cost[j] = cost[j - 1] + 1;
        predecessor[j] = j - 1;
        arc[j] = 0;
        if (j >= 2 && reach[j - 2] >= j) {
            reaching.push_back(j - 2);
        }
        std::erase_if(reaching, [&](size_t g) { return reach[g] < j; });
        for (const size_t g : reaching) {
            if (length_squared((fit.points[j] - fit.points[g])) < kMinArcChordSquared) {
                continue;
            }
            const uint64_t candidate = cost[g] + 1 + inside(g, j);
            if (candidate < cost[j] || (candidate == cost[j] && arc[j] == 0)) {
                cost[j] = candidate;
                predecessor[j] = g;
                arc[j] = 1;
            }
        }
        int misses = 0;
        for (size_t g = j - 1; g-- > 0;) {
            const uint64_t candidate = cost[g] + 1 + inside(g, j);
            if (cost[j] < candidate || !line_fits(fit, g, j)) {
                if (++misses == kLineMisses) {
                    break;
                }
                continue;
            }
            misses = 0;
            if (candidate < cost[j]) {
                cost[j] = candidate;
                predecessor[j] = g;
                arc[j] = 0;
            }
        }
    }
    std::vector<Piece> pieces;
    for (size_t j = n - 1; j > 0; j = predecessor[j]) {
        pieces.push_back({predecessor[j], j, arc[j] != 0});
    }
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

// The arc of sub-span p..q, its centre moved onto the chord's bisector; none
// when no candidate circle holds the samples between.
std::optional<ToolMove> sub_arc(const XyFit& fit, size_t p, size_t q, const Point3D& target,
                                double feed_rate) {
    const Vec2 first = fit.points[p];
    const Vec2 last = fit.points[q];
    const double chord = distance(first, last);
    for (const std::optional<Circle>& candidate : candidate_circles(fit.points, p, q)) {
        if (!candidate || !(chord >= 1e-6) ||
            !(sagitta(candidate->radius, chord) > fit.sagitta_threshold)) {
            continue;
        }
        bool holds = true;
        for (size_t k = p + 1; k < q && holds; ++k) {
            holds = std::abs(distance(fit.points[k], candidate->center) - candidate->radius) <=
                    fit.effective_tolerance(k);
        }
        if (!holds) {
            continue;
        }
        Vec2 centre = candidate->center;
        const Vec2 mid{first.x * 0.5 + last.x * 0.5, first.y * 0.5 + last.y * 0.5};
        const Vec2 d = (last - first);
        const double d2 = length_squared(d);
        if (d2 >= 1e-18) {
            const double t = (d.x * (centre.y - mid.y) - d.y * (centre.x - mid.x)) / d2;
            centre = {mid.x + t * -d.y, mid.y + t * d.x};
        }
        const std::span<const Vec2> run = std::span<const Vec2>(fit.points).subspan(p, q - p + 1);
        ToolMove move;
        move.type = turn_sum(run, centre) < 0.0 ? MoveType::ArcCw : MoveType::ArcCcw;
        move.target = target;
        move.arc_center = Point3D{centre.x, centre.y, target.z};
        move.feed_rate = feed_rate;
        return move;
    }
    return std::nullopt;
}

}  // namespace

std::vector<ToolMove> fit_branch_moves(std::span<const Sample> samples,
                                       const ControlPoints& controls, const BranchFit& branch,
                                       OptimizerDiagnostics& diagnostics) {
    const ControlLine line(samples, controls);
    const double xy_tolerance = branch.tolerances.xy_arc_tolerance;
    XyFit fit;
    fit.xy_arc_tolerance = xy_tolerance;
    fit.sagitta_threshold = branch.tolerances.sagitta_threshold;
    fit.points.reserve(samples.size());
    fit.tolerances.reserve(samples.size());
    for (const Sample& sample : samples) {
        fit.points.push_back({sample.x, sample.y});
        // How much narrower the cut is at the control height than at the V.
        const double headroom = 0.5 * branch.tool.diameter_at(branch.top - sample.z) -
                                0.5 * branch.tool.diameter_at(branch.top - line.at(sample.s));
        const double tolerance = std::fmax(headroom, xy_tolerance);
        if (xy_tolerance >= tolerance) {
            diagnostics.tight_headroom += 1;
        }
        fit.tolerances.push_back(tolerance);
    }

    const std::vector<Piece> pieces = shortest_cover(fit, controls.indices);
    for (const Piece& piece : pieces) {
        diagnostics.total_dp_parts += 1;
        (piece.arc ? diagnostics.dp_arcs : diagnostics.dp_lines) += 1;
        if (piece.end - piece.start == 1) {
            diagnostics.single_seg_parts += 1;
        }
    }

    std::vector<ToolMove> moves;
    auto control = controls.indices.begin();
    for (const Piece& piece : pieces) {
        size_t p = piece.start;
        while (p < piece.end) {
            while (control != controls.indices.end() && *control <= p) {
                ++control;
            }
            const size_t q =
                control != controls.indices.end() && *control < piece.end ? *control : piece.end;
            const Sample& end = samples[q];
            const Point3D target{end.x, end.y, line.at(end.s)};
            std::optional<ToolMove> arc;
            if (piece.arc && q - p + 1 >= 3) {
                arc = sub_arc(fit, p, q, target, branch.feed_rate);
                if (!arc) {
                    diagnostics.sub_arc_fails += 1;
                }
            }
            if (arc) {
                diagnostics.emitted_arcs += 1;
                moves.push_back(*arc);
            } else {
                diagnostics.emitted_lines += 1;
                ToolMove move;
                move.type = MoveType::Linear;
                move.target = target;
                move.feed_rate = branch.feed_rate;
                moves.push_back(move);
            }
            p = q;
        }
    }
    return moves;
}

}  // namespace rid_uri::operation::vcarve::medial
