// fit_arcs: a scan for runs of points that lie on one circle, each seeded by
// three points, grown point by point, fitted by least squares through its two
// end points and regrown about the fitted circle; what no arc covers becomes
// straight edges simplified by Douglas-Peucker.
//
// The work stays near linear in the points. A seed looks at every point its
// run grows over, and on the flat side of a long, thin ellipse sampled finely
// thousands of seeds in a row grow over thousands of points only to be refused
// as too straight; after such a seed the next ones are tried further apart,
// with a bisection back once one starts a run. The fits and regrowths of one
// run are bounded too.

#include "fitted_path/fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "lib_base/number_text.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "tessellation.hpp"

namespace lib_polygon {
namespace {

using detail::angle_difference;
using detail::kPi;

double angle_about(Vec2 p, Vec2 centre) {
    return std::atan2(p.y - centre.y, p.x - centre.x);
}

bool same_point(Vec2 a, Vec2 b) {
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9;
}

double squared_distance(Vec2 a, Vec2 b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Distance of p from the line through a and b (from a when a and b coincide).
double distance_to_line(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    if (l2 < 1e-18) {
        return std::sqrt(squared_distance(p, a));
    }
    return std::abs(dx * (p.y - a.y) - dy * (p.x - a.x)) / std::sqrt(l2);
}

// Distance of p from the segment a b: from the line through them where p
// projects between them. A run that doubles back on itself (past the tip of
// a thin ellipse) lies along that line, yet far from the segment.
double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const double l2 = squared_distance(b, a);
    const double along = (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
    if (l2 < 1e-18 || along < 0) {
        return std::sqrt(squared_distance(p, a));
    }
    if (along > l2) {
        return std::sqrt(squared_distance(p, b));
    }
    return distance_to_line(p, a, b);
}

// What an arc run carries while it grows.
struct RunStats {
    double shortest;
    double longest;
    double turning;  // summed absolute turning about the centre
    double last_angle;
    bool ccw;
};

struct CircleFit {
    Vec2 centre;
    double radius;
    std::size_t last;
};

struct ArcRun {
    Vec2 centre;
    double sweep;
    std::size_t s;
    std::size_t e;
};

// A refused seed that looked d >= kNextSeedReach points ahead is followed by
// the seed d / kSeedStrideDivisor points on, which keeps the looks of refused
// seeds to about kSeedStrideDivisor per point passed; one that looked less far
// is followed by the seed at the next point.
constexpr std::size_t kNextSeedReach = 128;
constexpr std::size_t kSeedStrideDivisor = 32;
static_assert(kNextSeedReach >= kSeedStrideDivisor, "a stride of at least one point");
// Fits of one run tried one end point at a time before doubling steps and
// bisection take over.
constexpr std::size_t kSingleStepFits = 32;
// Regrowths of one run about its fitted circle.
constexpr int kMaxRegrowths = 32;

class ArcFitter {
  public:
    ArcFitter(std::vector<Vec2> points, double tolerance)
        : p_(std::move(points)), n_(p_.size()), t_(tolerance) {}

    std::vector<ArcRun> scan() const;
    FittedPath assemble(const std::vector<ArcRun>& runs, bool closed) const;

  private:
    // The largest squared half-chord a chord may have on a circle of radius r
    // and still stay within t of it.
    double sagitta_limit(double r) const {
        if (r > t_) {
            return r * r - (r - t_) * (r - t_);
        }
        return std::numeric_limits<double>::infinity();
    }
    bool chord_fits(double chord, double r) const { return chord * chord / 4 <= sagitta_limit(r); }
    bool within_band(Vec2 p, Vec2 centre, double r) const {
        const double d2 = squared_distance(p, centre);
        if (d2 > (r + t_) * (r + t_)) {
            return false;
        }
        return !(r - t_ > 0) || d2 >= (r - t_) * (r - t_);
    }

    std::size_t extend_arc(std::size_t k, Vec2 centre, double r, RunStats stats) const;
    std::optional<CircleFit> fit_arc_between(std::size_t s, std::size_t e) const;
    std::optional<CircleFit> fit_down_to(std::size_t s, std::size_t from, std::size_t to) const;
    std::optional<CircleFit> fit_down_by_doubling(std::size_t s, std::size_t k,
                                                  std::size_t to) const;
    std::optional<ArcRun> try_run(std::size_t s, std::size_t& reach) const;
    double signed_turning(std::size_t s, std::size_t h, Vec2 centre) const;
    void append_line_run(std::size_t a, std::size_t b, FittedPath& out) const;
    std::vector<std::size_t> simplify_polyline(std::size_t a, std::size_t b) const;
    std::size_t farthest_beyond_ends(std::size_t lo, std::size_t hi, double l2) const;
    void clean_seam(FittedPath& path) const;

    std::vector<Vec2> p_;
    std::size_t n_;
    double t_;
};

std::size_t ArcFitter::extend_arc(std::size_t k, Vec2 centre, double r, RunStats stats) const {
    while (k + 1 < n_) {
        const Vec2 p = p_[k + 1];
        if (!within_band(p, centre, r)) {
            break;
        }
        const double angle = angle_about(p, centre);
        const double delta = angle_difference(angle, stats.last_angle);
        if (stats.ccw ? !(delta > 0) : !(delta < 0)) {
            break;
        }
        if (std::abs(delta) > kPi / 6) {
            break;
        }
        const double chord = std::sqrt(squared_distance(p, p_[k]));
        if (chord == 0 || !chord_fits(chord, r)) {
            break;
        }
        const double shortest = std::min(stats.shortest, chord);
        const double longest = std::max(stats.longest, chord);
        if (longest / shortest > 5) {
            break;
        }
        if (stats.turning + std::abs(delta) > kPi) {
            break;
        }
        stats.shortest = shortest;
        stats.longest = longest;
        stats.turning += std::abs(delta);
        stats.last_angle = angle;
        ++k;
    }
    return k;
}

// The circle through P[s] and P[e] whose centre, on their perpendicular
// bisector, minimises the algebraic residuals |P - C|^2 - R^2 of the points
// between them.
std::optional<CircleFit> ArcFitter::fit_arc_between(std::size_t s, std::size_t e) const {
    if (s >= n_ || e >= n_ || e < s + 2) {
        return std::nullopt;
    }
    const Vec2 a = p_[s];
    const Vec2 b = p_[e];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double ab2 = dx * dx + dy * dy;
    if (ab2 < 1e-18) {
        return std::nullopt;
    }
    const Vec2 mid = detail::midpoint(a, b);
    const double ab = std::sqrt(ab2);
    const Vec2 normal{-dy / ab, dx / ab};
    const double h2 = ab2 / 4;
    double sum_qw = 0;
    double sum_ww = 0;
    for (std::size_t k = s + 1; k < e; ++k) {
        const double vx = p_[k].x - mid.x;
        const double vy = p_[k].y - mid.y;
        const double q = vx * vx + vy * vy - h2;
        const double w = 2 * (vx * normal.x + vy * normal.y);
        sum_qw += q * w;
        sum_ww += w * w;
    }
    if (!(sum_ww >= 1e-18)) {
        return std::nullopt;
    }
    const double tau = sum_qw / sum_ww;
    const Vec2 centre{mid.x + tau * normal.x, mid.y + tau * normal.y};
    const double radius = std::sqrt(h2 + tau * tau);
    for (std::size_t k = s; k <= e; ++k) {
        if (!within_band(p_[k], centre, radius)) {
            return std::nullopt;
        }
    }
    for (std::size_t k = s; k < e; ++k) {
        if (!chord_fits(std::sqrt(squared_distance(p_[k + 1], p_[k])), radius)) {
            return std::nullopt;
        }
    }
    return CircleFit{centre, radius, e};
}

// A fit of P[s..k] for k from `from` down to `to`: the largest such k among
// the first kSingleStepFits ends, tried one at a time; past them the steps
// double, and a bisection between the last end that failed and the first
// that fits gives the end, so a long run whose fits keep failing costs
// O(L log L) instead of O(L^2).
std::optional<CircleFit> ArcFitter::fit_down_to(std::size_t s, std::size_t from,
                                                std::size_t to) const {
    std::size_t k = from;
    for (std::size_t tries = 0; tries < kSingleStepFits; ++tries) {
        if (auto fit = fit_arc_between(s, k)) {
            return fit;
        }
        if (k <= to) {
            return std::nullopt;
        }
        --k;
    }
    return fit_down_by_doubling(s, k, to);
}

// fit_down_to past its single steps: P[s..k + 1] did not fit.
std::optional<CircleFit> ArcFitter::fit_down_by_doubling(std::size_t s, std::size_t k,
                                                         std::size_t to) const {
    std::size_t failed = k + 1;
    std::size_t step = 1;
    for (;;) {
        if (auto fit = fit_arc_between(s, k)) {
            std::size_t fits = k;
            while (failed - fits > 1) {
                const std::size_t mid = fits + (failed - fits) / 2;
                if (auto better = fit_arc_between(s, mid)) {
                    fits = mid;
                    fit = better;
                } else {
                    failed = mid;
                }
            }
            return fit;
        }
        if (k <= to) {
            return std::nullopt;
        }
        failed = k;
        step *= 2;
        k = k - to > step ? k - step : to;
    }
}

double ArcFitter::signed_turning(std::size_t s, std::size_t h, Vec2 centre) const {
    double sum = 0;
    for (std::size_t k = s + 1; k <= h; ++k) {
        sum += angle_difference(angle_about(p_[k], centre), angle_about(p_[k - 1], centre));
    }
    return sum;
}

// An arc run seeded at P[s], or nothing when none starts there; `reach` is
// set to the furthest point the run's growth looked at, which bounds the
// work the seed took.
std::optional<ArcRun> ArcFitter::try_run(std::size_t s, std::size_t& reach) const {
    reach = s + 2;
    const Vec2 a = p_[s];
    const Vec2 b = p_[s + 1];
    const Vec2 c = p_[s + 2];
    const double d = detail::circumcentre_denominator(a, b, c);
    if (std::abs(d) < 1e-9) {
        return std::nullopt;
    }
    const Vec2 o = detail::circumcentre(a, b, c, d);
    const double r = std::sqrt(squared_distance(a, o));
    const double a0 = angle_about(a, o);
    const double a1 = angle_about(b, o);
    const double a2 = angle_about(c, o);
    const double u = angle_difference(a1, a0);
    const double v = angle_difference(a2, a1);
    if (!(std::abs(u) <= kPi / 6 && std::abs(v) <= kPi / 6)) {
        return std::nullopt;
    }
    if (u > 0 ? !(v > 0) : !(v < 0)) {
        return std::nullopt;
    }
    const double c1 = std::sqrt(squared_distance(b, a));
    const double c2 = std::sqrt(squared_distance(c, b));
    const double shorter = std::min(c1, c2);
    const double longer = std::max(c1, c2);
    if (!(shorter > 0) || longer / shorter > 5 || !chord_fits(longer, r)) {
        return std::nullopt;
    }

    const std::size_t e =
        extend_arc(s + 2, o, r, RunStats{shorter, longer, std::abs(u) + std::abs(v), a2, u > 0});
    reach = e;
    if (e < s + 3) {
        return std::nullopt;
    }
    auto fit = fit_down_to(s, e, s + 3);
    if (!fit) {
        return std::nullopt;
    }

    // Regrow about the fitted circle, which may carry the run further than the
    // seed's circle did.
    for (int regrowths = 0; regrowths < kMaxRegrowths; ++regrowths) {
        const std::size_t h = fit->last;
        double sum = 0;
        double shortest = std::numeric_limits<double>::infinity();
        double longest = 0;
        for (std::size_t k = s + 1; k <= h; ++k) {
            sum += angle_difference(angle_about(p_[k], fit->centre),
                                    angle_about(p_[k - 1], fit->centre));
            const double chord = std::sqrt(squared_distance(p_[k], p_[k - 1]));
            if (chord > 0) {
                shortest = std::min(shortest, chord);
                longest = std::max(longest, chord);
            }
        }
        const RunStats stats{shortest, longest, std::abs(sum), angle_about(p_[h], fit->centre),
                             sum > 0};
        const std::size_t grown = extend_arc(h, fit->centre, fit->radius, stats);
        reach = std::max(reach, grown);
        if (grown == h || squared_distance(p_[grown], p_[s]) < 1e-9) {
            break;
        }
        const std::size_t m = s + (grown - s) / 2;
        if (distance_to_line(p_[m], p_[s], p_[grown]) < 0.1) {
            break;
        }
        auto better = fit_down_to(s, grown, h + 1);
        if (!better) {
            break;
        }
        fit = better;
    }

    // A run that bows less than 0.1 mm from its chord stays straight.
    const std::size_t h = fit->last;
    if (squared_distance(p_[h], p_[s]) < 1e-9) {
        return std::nullopt;
    }
    const std::size_t m = s + (h - s) / 2;
    if (distance_to_line(p_[m], p_[s], p_[h]) < 0.1) {
        return std::nullopt;
    }
    return ArcRun{fit->centre, signed_turning(s, h, fit->centre), s, h};
}

std::vector<ArcRun> ArcFitter::scan() const {
    std::vector<ArcRun> runs;
    if (n_ < 3) {
        return runs;
    }
    const std::size_t last_seed = n_ - 3;
    std::size_t s = 0;
    while (s <= last_seed) {
        std::size_t reach = 0;
        auto run = try_run(s, reach);
        // After a refused seed that looked far ahead, seeds are tried a
        // fraction of that distance apart; when one of them starts a run, a
        // bisection back to the last refused one finds the first that does.
        while (!run && reach - s >= kNextSeedReach && s < last_seed) {
            const std::size_t next = std::min(s + (reach - s) / kSeedStrideDivisor, last_seed);
            std::size_t next_reach = 0;
            auto probe = try_run(next, next_reach);
            if (!probe) {
                s = next;
                reach = next_reach;
                continue;
            }
            std::size_t failed = s;
            std::size_t found = next;
            while (found - failed > 1) {
                const std::size_t mid = failed + (found - failed) / 2;
                std::size_t mid_reach = 0;
                if (auto earlier = try_run(mid, mid_reach)) {
                    found = mid;
                    probe = earlier;
                } else {
                    failed = mid;
                }
            }
            s = found;
            run = probe;
        }
        if (run) {
            runs.push_back(*run);
            // The next run may start at this run's last point.
            s = run->e;
        } else {
            ++s;
        }
    }
    return runs;
}

// The point of P[lo + 1 .. hi - 1] that lies farthest beyond an end of the
// segment P[lo] P[hi] (of squared length l2), when one lies more than t
// beyond; hi when none does.
std::size_t ArcFitter::farthest_beyond_ends(std::size_t lo, std::size_t hi, double l2) const {
    if (l2 < 1e-18) {
        return hi;
    }
    const Vec2 pa = p_[lo];
    const Vec2 pb = p_[hi];
    std::size_t farthest = hi;
    double farthest_d2 = t_ * t_;
    for (std::size_t k = lo + 1; k < hi; ++k) {
        const Vec2 p = p_[k];
        const double along = (p.x - pa.x) * (pb.x - pa.x) + (p.y - pa.y) * (pb.y - pa.y);
        double d2 = 0;
        if (along < 0) {
            d2 = squared_distance(p, pa);
        } else if (along > l2) {
            d2 = squared_distance(p, pb);
        }
        if (d2 > farthest_d2) {
            farthest_d2 = d2;
            farthest = k;
        }
    }
    return farthest;
}

// Douglas-Peucker over P[a..b], kept indices in order; a range is left
// straight when every point lies within t of the segment between its ends.
// Ranges wait on an explicit stack: a run of many thousands of points may
// nest that deep.
std::vector<std::size_t> ArcFitter::simplify_polyline(std::size_t a, std::size_t b) const {
    std::vector<char> keep(b - a + 1, 0);
    keep.front() = 1;
    keep.back() = 1;
    const double t2 = t_ * t_;
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{a, b}};
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (hi - lo < 2) {
            continue;
        }
        const Vec2 pa = p_[lo];
        const Vec2 pb = p_[hi];
        const double l2 = squared_distance(pb, pa);
        std::size_t farthest = lo + 1;
        double farthest_d2 = -1;
        for (std::size_t k = lo + 1; k < hi; ++k) {
            const Vec2 p = p_[k];
            double d2;
            if (l2 < 1e-18) {
                d2 = squared_distance(p, pa);
            } else {
                const double cr =
                    (pb.y - pa.y) * p.x - (pb.x - pa.x) * p.y + pb.x * pa.y - pb.y * pa.x;
                d2 = cr * cr / l2;
            }
            if (d2 > farthest_d2) {
                farthest_d2 = d2;
                farthest = k;
            }
        }
        if (farthest_d2 <= t2) {
            // All lie within t of the line through the ends; a run that
            // doubles back may still pass an end by more than t, and is split
            // at the point farthest beyond.
            const std::size_t beyond = farthest_beyond_ends(lo, hi, l2);
            if (beyond == hi) {
                continue;
            }
            farthest = beyond;
        }
        keep[farthest - a] = 1;
        ranges.emplace_back(farthest, hi);
        ranges.emplace_back(lo, farthest);
    }
    std::vector<std::size_t> kept;
    for (std::size_t k = a; k <= b; ++k) {
        if (keep[k - a] != 0) {
            kept.push_back(k);
        }
    }
    return kept;
}

// Pushes the simplified straight run P[a..b] except P[b], which the caller
// pushes with its own slot.
void ArcFitter::append_line_run(std::size_t a, std::size_t b, FittedPath& out) const {
    if (!(a < b && b < n_)) {
        return;
    }
    const auto kept = simplify_polyline(a, b);
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        out.vertices.push_back(p_[kept[i]]);
        out.edge_arcs.push_back(EdgeArc::straight());
    }
}

FittedPath ArcFitter::assemble(const std::vector<ArcRun>& runs, bool closed) const {
    FittedPath out;
    std::size_t cursor = 0;
    for (const ArcRun& run : runs) {
        append_line_run(cursor, run.s, out);
        out.vertices.push_back(p_[run.s]);
        out.edge_arcs.push_back(EdgeArc::active(run.centre, run.sweep < 0));
        cursor = run.e;
    }
    append_line_run(cursor, n_ - 1, out);
    const Vec2 last = p_[n_ - 1];
    if (!closed || out.vertices.empty() || !same_point(out.vertices.back(), last)) {
        out.vertices.push_back(last);
        out.edge_arcs.push_back(EdgeArc::straight());
    }
    if (closed && out.vertices.size() >= 4) {
        clean_seam(out);
    }
    return out;
}

// Drops straight vertices at the seam of a closed path that lie within t of
// the segment between their neighbours; the scan never looks across the seam.
void ArcFitter::clean_seam(FittedPath& path) const {
    auto& v = path.vertices;
    auto& slots = path.edge_arcs;
    bool removed = true;
    while (removed && v.size() > 3) {
        removed = false;
        std::size_t last = v.size() - 1;
        if (slots[last - 1].is_straight() && slots[last].is_straight() &&
            distance_to_segment(v[last], v[last - 1], v[0]) <= t_) {
            v.pop_back();
            slots.pop_back();
            removed = true;
            if (v.size() <= 3) {
                break;
            }
        }
        last = v.size() - 1;
        if (slots[last].is_straight() && slots[0].is_straight() &&
            distance_to_segment(v[0], v[last], v[1]) <= t_) {
            v.erase(v.begin());
            slots.erase(slots.begin());
            removed = true;
        }
    }
}

}  // namespace

std::expected<FittedPath, PolygonError> fit_arcs(std::span<const Vec2> points, double tolerance,
                                                 bool closed) {
    // Written so that NaN fails too.
    if (!(tolerance > 0)) {
        return std::unexpected(detail::invalid_argument("tolerance must be > 0, got " +
                                                        lib_base::format_plain(tolerance)));
    }
    std::vector<Vec2> kept;
    kept.reserve(points.size());
    for (const Vec2& p : points) {
        if (kept.empty() || !same_point(kept.back(), p)) {
            kept.push_back(p);
        }
    }
    if (kept.size() < 2) {
        FittedPath out;
        out.vertices = kept;
        out.edge_arcs.assign(kept.size(), EdgeArc::straight());
        return out;
    }
    if (closed && same_point(kept.front(), kept.back())) {
        kept.pop_back();
    }
    const ArcFitter fitter(std::move(kept), tolerance);
    return fitter.assemble(fitter.scan(), closed);
}

}  // namespace lib_polygon
