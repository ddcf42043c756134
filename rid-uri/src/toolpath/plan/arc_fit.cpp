#include "rid_uri/toolpath/plan/arc_fit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>

#include "arc_fit_search.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/prefix_circles.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_polygon::Vec2;

// A span never covers more segments than this, so the work per point stays
// bounded on long chains.
constexpr size_t kMaxSpanSegments = 199;
// Circles smaller than this, and centres this close to an end, are noise.
constexpr double kMinRadius = 0.001;
// A Z reversal counts once it has travelled at least this far (or the Z
// tolerance, when larger).
constexpr double kMinTurnaround = 0.1;
// Failed arc spans longer than this are split in two and tried again.
constexpr size_t kMaxUnsplitSegments = 5;
// How far below a point it replaces a fitted move may pass (mm): rounding
// only. The points of a cut are as low as the tool may go (on a surface,
// where the cutter rests on it), so a move fitted through them may pass
// above one by the Z tolerance, never below it.
constexpr double kBelowPointSlack = 1e-6;

// Whether a fitted move at height `motion` over a point at height `z` keeps
// within the Z tolerance above it and passes no lower than it.
bool keeps_height(double z, double motion, double z_tolerance) {
    return motion - z <= z_tolerance && z - motion <= kBelowPointSlack;
}

double distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The length of a vector, from its square root: within a few units in the
// last place, which the bounds that read it allow for.
double plain_length(double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy);
}

double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0.0;
    if (length2 > 0.0) {
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    }
    return distance(p, Vec2{a.x + t * dx, a.y + t * dy});
}

// Magnitudes between which squared lengths neither overflow nor underflow,
// so that a squared comparison with a relative margin answers as the
// distance would.
constexpr double kSquaredRangeLow = 1e-100;
constexpr double kSquaredRangeHigh = 1e100;
// The relative margin of squared comparisons: far above the rounding of
// either form.
constexpr double kSquaredMargin = 1e-9;

bool in_squared_range(double v) {
    return v >= kSquaredRangeLow && v <= kSquaredRangeHigh;
}

// distance(p, q) <= tolerance, answered from the squared distance where it
// is clear by the margin.
bool squared_within_distance(Vec2 p, Vec2 q, double tolerance) {
    if (in_squared_range(tolerance)) {
        const double dx = p.x - q.x;
        const double dy = p.y - q.y;
        const double d2 = dx * dx + dy * dy;
        const double t2 = tolerance * tolerance;
        if (d2 <= t2 * (1.0 - kSquaredMargin)) {
            return true;
        }
        if (d2 > t2 * (1.0 + kSquaredMargin)) {
            return false;
        }
    }
    return distance(p, q) <= tolerance;
}

bool within_distance(Vec2 p, Vec2 q, double tolerance) {
    const bool within = squared_within_distance(p, q, tolerance);
    assert(within == (distance(p, q) <= tolerance) && "the squared test answers as the distance");
    return within;
}

// The chain with its XY points kept apart for the circle fits, and the
// squared half chords between neighbours (as the bulge test computes them)
// with their largest value over runs of 2^k chords, so that a span's bulge
// test is two look-ups instead of a square root per chord.
struct Chain {
    std::span<const Point3D> points;
    std::vector<Vec2> plane;
    // half_chord2[k][i]: the largest squared half chord of chords i … i + 2^k − 1
    // (a chord that is not a number counts as infinite: it fails every test).
    std::vector<std::vector<double>> half_chord2;

    // Every point at one finite height: the Z ramp of any span is that
    // height itself, and each point's Z test reads |0| <= tolerance.
    bool level = false;
    // Every XY coordinate finite, and the largest of their magnitudes: the
    // scale of the rounding in a circle fit of any span.
    bool finite = true;
    double magnitude = 0.0;

    explicit Chain(std::span<const Point3D> p) : points(p) {
        plane.reserve(p.size());
        level = !p.empty() && std::isfinite(p.front().z);
        for (const Point3D& q : p) {
            plane.push_back(q.xy());
            level = level && q.z == p.front().z;
            finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
            magnitude = std::max({magnitude, std::abs(q.x), std::abs(q.y)});
        }
        if (p.size() < 2) {
            return;
        }
        std::vector<double> first(p.size() - 1);
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            const double half = distance(plane[i], plane[i + 1]) / 2.0;
            const double h2 = half * half;
            first[i] = std::isnan(h2) ? std::numeric_limits<double>::infinity() : h2;
        }
        half_chord2.push_back(std::move(first));
        for (size_t width = 2; width <= kMaxSpanSegments && width <= p.size() - 1; width *= 2) {
            const std::vector<double>& below = half_chord2.back();
            std::vector<double> level(below.size() - width / 2);
            for (size_t i = 0; i < level.size(); ++i) {
                level[i] = std::max(below[i], below[i + width / 2]);
            }
            half_chord2.push_back(std::move(level));
        }
    }
    std::span<const Vec2> plane_span(size_t from, size_t to) const {
        return std::span<const Vec2>(plane).subspan(from, to - from + 1);
    }
    // The largest squared half chord of the chords from … to − 1 (to > from).
    double largest_half_chord2(size_t from, size_t to) const {
        const size_t count = to - from;
        size_t k = 0;
        while ((size_t{2} << k) <= count && k + 1 < half_chord2.size()) {
            ++k;
        }
        const size_t width = size_t{1} << k;
        if (width >= count) {
            return half_chord2[k][from];
        }
        // Spans longer than the table's widest run (never above the span cap).
        double largest = 0.0;
        for (size_t i = from; i < to; i += width) {
            largest = std::max(largest, half_chord2[k][std::min(i, to - width)]);
        }
        return largest;
    }
};

// Whether a point at squared distance d2 from the centre lies within the
// tolerance of the circle: answered from d2 where it is clear by a margin far
// above the rounding of either form, else by the distance itself as
// arc_fits_points measures it.
class RadialBand {
  public:
    RadialBand(double radius, double tolerance) : radius_(radius), tolerance_(tolerance) {
        if (!in_squared_range(tolerance) || !in_squared_range(radius)) {
            return;  // every point takes the exact test
        }
        const double hi = radius + tolerance;
        const double lo = radius - tolerance;
        inside_hi_ = hi * hi * (1.0 - kSquaredMargin);
        outside_hi_ = hi * hi * (1.0 + kSquaredMargin);
        if (lo <= 0.0) {
            inside_lo_ = -std::numeric_limits<double>::infinity();
        } else if (lo > 1e-3 * radius) {
            inside_lo_ = lo * lo * (1.0 + kSquaredMargin);
            outside_lo_ = lo * lo * (1.0 - kSquaredMargin);
        }
    }

    // Whether every point of the run lies certainly inside the band: one
    // branch-free pass; false leaves the points to holds().
    bool all_certainly_inside(std::span<const Vec2> points, Vec2 center) const {
        size_t doubtful = 0;
        for (const Vec2 p : points) {
            const double dx = p.x - center.x;
            const double dy = p.y - center.y;
            const double d2 = dx * dx + dy * dy;
            doubtful += static_cast<size_t>(!(d2 <= inside_hi_) | !(d2 >= inside_lo_));
        }
        return doubtful == 0;
    }

    // Whether points whose squared distances from the centre lie in
    // [lo2, hi2] lie certainly inside the band; whether one of them lies
    // certainly outside it.
    bool range_certainly_inside(double lo2, double hi2) const {
        return hi2 <= inside_hi_ && lo2 >= inside_lo_;
    }
    bool range_certainly_outside(double lo2, double hi2) const {
        return hi2 > outside_hi_ || lo2 < outside_lo_;
    }

    bool holds(Vec2 p, Vec2 center) const {
        const double dx = p.x - center.x;
        const double dy = p.y - center.y;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= inside_hi_ && d2 >= inside_lo_) {
            return true;
        }
        if (d2 > outside_hi_ || d2 < outside_lo_) {
            return false;
        }
        return std::abs(distance(p, center) - radius_) <= tolerance_;
    }

  private:
    double radius_;
    double tolerance_;
    // Certainly inside the band between these; certainly outside beyond the
    // outer pair (NaN compares false everywhere: the exact test).
    double inside_lo_ = std::numeric_limits<double>::infinity();
    double inside_hi_ = -std::numeric_limits<double>::infinity();
    double outside_lo_ = -std::numeric_limits<double>::infinity();
    double outside_hi_ = std::numeric_limits<double>::infinity();
};

// arc_fits_points over the chain's tables: the same answer (it is a
// conjunction of the same per-point and per-chord tests), the bulge from the
// chord table and the radial test from squared distances where they decide.
bool chain_arc_fits(double xy_tolerance, double z_tolerance, const Chain& chain, size_t from,
                    size_t to, Vec2 center, double radius) {
    if (!(xy_tolerance >= radius)) {
        const double bulge_limit = 2.0 * radius * xy_tolerance - xy_tolerance * xy_tolerance;
        if (!(chain.largest_half_chord2(from, to) <= bulge_limit)) {
            return false;
        }
    }
    const RadialBand band(radius, xy_tolerance);
    // On a level chain the Z ramp is the level (za + 0 · k / count), so the
    // test is a conjunction of the radial tests and one constant; most
    // spans that fit have every point well inside the band.
    if (chain.level && band.all_certainly_inside(chain.plane_span(from, to), center)) {
        return 0.0 <= z_tolerance;
    }
    const double za = chain.points[from].z;
    const double zb = chain.points[to].z;
    const double count = static_cast<double>(to - from);
    for (size_t i = from; i <= to; ++i) {
        if (!band.holds(chain.plane[i], center)) {
            return false;
        }
        const double z_ref = za + (zb - za) * static_cast<double>(i - from) / count;
        if (!(std::abs(chain.points[i].z - z_ref) <= z_tolerance)) {
            return false;
        }
    }
    return true;
}

bool checked_arc_fits(double xy_tolerance, double z_tolerance, const Chain& chain, size_t from,
                      size_t to, Vec2 center, double radius) {
    const bool fits = chain_arc_fits(xy_tolerance, z_tolerance, chain, from, to, center, radius);
    assert(fits ==
               arc_fits_points(xy_tolerance, z_tolerance, chain.points, from, to, center, radius) &&
           "the chain's tables answer as the direct test does");
    return fits;
}

// A least-squares circle known to lie within `error` of fit_circle's circle
// of the same points (centre and radius each).
struct BoundedCircle {
    Vec2 center;
    double radius = 0.0;
    double error = 0.0;
};

// The sums of a span's points about an origin, from which the span's
// least-squares circle comes in constant time: the sums about the centroid
// that fit_circle takes in a second pass follow from these by algebra. The
// two forms round differently, so the circle carries a bound on how far
// fit_circle's may lie from it, made of:
// - the rounding of every sum of either form, at most (n + 16) units in the
//   last place of the sum of its terms' magnitudes (bounded by sums of
//   |a| + |b| and its powers, kept beside the sums), n being the number of
//   additions and subtractions that made the sum (its terms, where no term
//   was taken out);
// - fit_circle's centroid, off by the rounding of its coordinate sums: sums
//   about a point δ from the centroid move the centre by (trace / 2)·M⁻¹δ
//   at first order, M being the matrix of second moments;
// - both carried through the 2 × 2 solve by the smallest eigenvalue of M,
//   and the result taken 16 times over.
// A span whose answer that bound leaves in doubt is measured in full.
struct MomentSums {
    double count = 0.0;
    double a1 = 0.0;
    double b1 = 0.0;
    double a2 = 0.0;
    double b2 = 0.0;
    double ab = 0.0;
    double a3 = 0.0;
    double b3 = 0.0;
    double a2b = 0.0;
    double ab2 = 0.0;
    // Sums of w, w² and w³ for w = |a| + |b| over every term added or taken
    // out (a term taken out counts twice: it was added and subtracted), so
    // that they bound the magnitudes that the sums' rounding comes from.
    double w1 = 0.0;
    double w2 = 0.0;
    double w3 = 0.0;
    // The additions and subtractions made, and the terms whose magnitudes
    // w1 … w3 hold (each taken out term twice).
    double operations = 0.0;
    double terms = 0.0;

    void add(Vec2 p, Vec2 origin) { change<true>(p, origin); }
    // Takes p out again: the same terms bit for bit, so that only the sums'
    // rounding is left of them.
    void take_out(Vec2 p, Vec2 origin) { change<false>(p, origin); }

  private:
    template <bool kAdd>
    void change(Vec2 p, Vec2 origin) {
        const double a = p.x - origin.x;
        const double b = p.y - origin.y;
        const double aa = a * a;
        const double bb = b * b;
        const auto apply = [](double& sum, double term) {
            if constexpr (kAdd) {
                sum += term;
            } else {
                sum -= term;
            }
        };
        apply(count, 1.0);
        apply(a1, a);
        apply(b1, b);
        apply(a2, aa);
        apply(b2, bb);
        apply(ab, a * b);
        apply(a3, aa * a);
        apply(b3, bb * b);
        apply(a2b, aa * b);
        apply(ab2, a * bb);
        const double w = std::abs(a) + std::abs(b);
        w1 += w;
        w2 += w * w;
        w3 += w * w * w;
        operations += 1.0;
        terms += 1.0;
    }
};

// The bounded least-squares circle of the points whose sums about `origin`
// are `sums`, none where the bound cannot be made (or fit_circle would
// refuse the points). `magnitude` bounds every coordinate of the chain.
// The sums about the centroid that the circle is solved from.
struct CentredSums {
    double n = 0.0;
    double inv_n = 0.0;
    double ma = 0.0;
    double mb = 0.0;
    double suu = 0.0;
    double svv = 0.0;
    double suv = 0.0;
    double su3 = 0.0;
    double sv3 = 0.0;
    double det = 0.0;
};

CentredSums centred(const MomentSums& sums) {
    CentredSums c;
    const double n = sums.count;
    const double a1 = sums.a1;
    const double b1 = sums.b1;
    const double a2 = sums.a2;
    const double b2 = sums.b2;
    const double ab = sums.ab;
    c.n = n;
    c.inv_n = 1.0 / n;
    const double ma = a1 * c.inv_n;
    const double mb = b1 * c.inv_n;
    c.ma = ma;
    c.mb = mb;
    c.suu = a2 - a1 * ma;
    c.svv = b2 - b1 * mb;
    c.suv = ab - a1 * mb;
    c.su3 = (sums.a3 - 3.0 * ma * a2 + 2.0 * n * ma * ma * ma) +
            (sums.ab2 - 2.0 * mb * ab - ma * b2 + 2.0 * n * ma * mb * mb);
    c.sv3 = (sums.a2b - 2.0 * ma * ab - mb * a2 + 2.0 * n * ma * ma * mb) +
            (sums.b3 - 3.0 * mb * b2 + 2.0 * n * mb * mb * mb);
    c.det = c.suu * c.svv - c.suv * c.suv;
    return c;
}

// The least-squares circle of the sums with no bound on its rounding, for
// guesses only; none where the points lie on a line.
std::optional<lib_polygon::Circle> rough_circle(const CentredSums& c, Vec2 origin) {
    if (c.n < 3.0) {
        return std::nullopt;
    }
    if (!(std::abs(c.det) > 0.0)) {
        return std::nullopt;
    }
    const double inv_2det = 0.5 / c.det;
    const double uc = (c.svv * c.su3 - c.suv * c.sv3) * inv_2det;
    const double vc = (c.suu * c.sv3 - c.suv * c.su3) * inv_2det;
    const double r2 = uc * uc + vc * vc + (c.suu + c.svv) * c.inv_n;
    if (!(r2 > 0.0) || !std::isfinite(r2)) {
        return std::nullopt;
    }
    return lib_polygon::Circle{Vec2{origin.x + c.ma + uc, origin.y + c.mb + vc}, std::sqrt(r2)};
}

std::optional<BoundedCircle> bounded_circle(const MomentSums& sums, const CentredSums& c,
                                            Vec2 origin, double magnitude) {
    constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
    if (sums.count < 3.0) {
        return std::nullopt;
    }
    const double n = c.n;
    const double inv_n = c.inv_n;
    const double ma = c.ma;
    const double mb = c.mb;
    const double suu = c.suu;
    const double svv = c.svv;
    const double suv = c.suv;
    const double su3 = c.su3;
    const double sv3 = c.sv3;
    const double det = c.det;
    const double w1 = sums.w1;
    const double w2 = sums.w2;
    const double w3 = sums.w3;
    const double k = sums.terms;
    // Sums of the magnitudes of the terms about the centroid.
    const double mean = std::abs(ma) + std::abs(mb);
    const double t1 = w1 + k * mean;
    const double t2 = w2 + 2.0 * mean * w1 + k * mean * mean;
    const double t3 = w3 + 3.0 * mean * w2 + 3.0 * mean * mean * w1 + k * mean * mean * mean;
    const double gamma = (sums.operations + 16.0) * u;
    const double shift = gamma * magnitude;  // fit_circle's centroid
    const double e2 =
        2.0 * ((2.0 * gamma + 12.0 * u) * t2 + 2.0 * u * shift * t1 + 2.0 * n * shift * shift);
    const double e3 =
        2.0 * ((2.0 * gamma + 24.0 * u) * t3 + 3.0 * u * shift * t2 + 6.0 * shift * shift * t1);
    const double products = std::abs(suu * svv) + suv * suv;
    const double det_error = 2.0 * e2 * (std::abs(suu) + std::abs(svv) + 2.0 * std::abs(suv)) +
                             4.0 * e2 * e2 + 8.0 * u * products;
    const double det_low = det - det_error;
    // fit_circle refuses a determinant below 1e-18.
    if (!(det_low >= 2e-18)) {
        return std::nullopt;
    }
    const double trace = suu + svv;
    const double lambda_low = det_low / (trace * (1.0 + 8.0 * u) + 4.0 * e2) - 4.0 * e2;
    if (!(lambda_low > 0.0)) {
        return std::nullopt;
    }
    const double inv_2det = 0.5 / det;
    const double uc = (svv * su3 - suv * sv3) * inv_2det;
    const double vc = (suu * sv3 - suv * su3) * inv_2det;
    const double inv_lambda = 1.0 / lambda_low;
    const double offset = plain_length(uc, vc) * (1.0 + 4.0 * u);
    const double solve =
        (std::sqrt(2.0) * e3 / 2.0 + 2.0 * e2 * (2.0 * offset + t1 * inv_n)) * inv_lambda;
    const double centroid = std::sqrt(2.0) * shift * (1.0 + (trace + 4.0 * e2) * 0.5 * inv_lambda);
    const double cramer = 4.0 * u *
                              (std::abs(svv * su3) + std::abs(suv * sv3) + std::abs(suu * sv3) +
                               std::abs(suv * su3) + 4.0 * offset * products) /
                              (2.0 * det_low) +
                          2.0 * u * offset;
    const double center_error = 2.0 * solve + centroid + 2.0 * cramer +
                                4.0 * u * (magnitude + t1 + offset) + gamma * t1 * inv_n;
    const double r2 = uc * uc + vc * vc + trace * inv_n;
    if (!(r2 > 0.0) || !std::isfinite(r2)) {
        return std::nullopt;
    }
    const double radius = std::sqrt(r2);
    const double r2_error =
        2.0 * offset * center_error + center_error * center_error + 2.0 * e2 * inv_n + 8.0 * u * r2;
    const double radius_error = r2_error / radius + 2.0 * u * radius;
    const double error = 16.0 * (center_error + radius_error);
    if (!std::isfinite(error)) {
        return std::nullopt;
    }
    return BoundedCircle{Vec2{origin.x + ma + uc, origin.y + mb + vc}, radius, error};
}

// The sums of a span's points about its first point, grown one point at a
// time.
class GrowingCircle {
  public:
    GrowingCircle(const Chain& chain, size_t from)
        : chain_(&chain), from_(from), next_(from), origin_(chain.plane[from]) {}

    size_t from() const { return from_; }
    // The last point in the sums (from − 1 before any).
    size_t end() const { return next_ - 1; }

    void extend_to(size_t end) {
        for (; next_ <= end; ++next_) {
            sums_.add(chain_->plane[next_], origin_);
        }
    }

    std::optional<BoundedCircle> circle() const {
        if (!chain_->finite) {
            return std::nullopt;
        }
        return bounded_circle(sums_, centred(sums_), origin_, chain_->magnitude);
    }

  private:
    const Chain* chain_;
    size_t from_;
    size_t next_;
    Vec2 origin_;
    MomentSums sums_;
};

// The sums of a window of the chain that moves along it: points are added
// and taken out at either end, and the sums are made afresh about the
// window's first point once more terms were taken out than the window
// holds (the bound grows with every term that passed through the sums) or
// a move would take more steps than making them afresh.
class SlidingCircle {
  public:
    explicit SlidingCircle(const Chain& chain) : chain_(&chain) {}

    // The window [from, to] (from <= to).
    void move_to(size_t from, size_t to) {
        const size_t steps =
            (empty_ ? 0 : distance_between(first_, from) + distance_between(last_, to));
        const size_t window = to - from + 1;
        if (empty_ || from > last_ || to < first_ || steps > window ||
            removed_ + steps > window + kSlack) {
            rebuild(from, to);
            return;
        }
        while (last_ < to) {
            sums_.add(chain_->plane[++last_], origin_);
        }
        while (first_ > from) {
            sums_.add(chain_->plane[--first_], origin_);
        }
        while (first_ < from) {
            sums_.take_out(chain_->plane[first_++], origin_);
            ++removed_;
        }
        while (last_ > to) {
            sums_.take_out(chain_->plane[last_--], origin_);
            ++removed_;
        }
    }

    // The sums about the centroid (the window is not empty).
    CentredSums centre() const { return centred(sums_); }
    std::optional<BoundedCircle> circle(const CentredSums& centre) const {
        if (empty_ || !chain_->finite) {
            return std::nullopt;
        }
        return bounded_circle(sums_, centre, origin_, chain_->magnitude);
    }
    std::optional<lib_polygon::Circle> rough(const CentredSums& centre) const {
        return rough_circle(centre, origin_);
    }

  private:
    // Terms taken out beyond the window's size before the sums are made
    // afresh.
    static constexpr size_t kSlack = 32;

    static size_t distance_between(size_t a, size_t b) { return a > b ? a - b : b - a; }

    void rebuild(size_t from, size_t to) {
        sums_ = MomentSums{};
        origin_ = chain_->plane[from];
        for (size_t i = from; i <= to; ++i) {
            sums_.add(chain_->plane[i], origin_);
        }
        first_ = from;
        last_ = to;
        removed_ = 0;
        empty_ = false;
    }

    const Chain* chain_;
    MomentSums sums_;
    Vec2 origin_;
    size_t first_ = 0;
    size_t last_ = 0;
    size_t removed_ = 0;
    bool empty_ = true;
};

// distance(a, b) >= the least arc chord, answered from the squared
// distance where it is clear by the margin.
bool chord_long_enough(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to) {
    const Vec2 a = chain.plane[from];
    const Vec2 b = chain.plane[to];
    const double least = s.min_arc_length;
    if (in_squared_range(least)) {
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double d2 = dx * dx + dy * dy;
        const double l2 = least * least;
        if (d2 >= l2 * (1.0 + kSquaredMargin)) {
            return true;
        }
        if (d2 < l2 * (1.0 - kSquaredMargin)) {
            return false;
        }
    }
    return distance(a, b) >= least;
}

using FittedCircle = std::expected<lib_polygon::Circle, lib_polygon::PolygonError>;

bool large_enough(const FittedCircle& circle) {
    return circle && circle->radius >= kMinRadius;
}

// The least-squares circle of a span when it is large enough to count.
std::optional<lib_polygon::Circle> span_circle(const Chain& chain, size_t from, size_t to) {
    auto circle = lib_polygon::fit_circle(chain.plane_span(from, to));
    if (!large_enough(circle)) {
        return std::nullopt;
    }
    return *circle;
}

// What an arc span must pass before its circle is fitted.
bool arc_span_admissible(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to) {
    return to - from >= 3 && chord_long_enough(s, chain, from, to);
}

bool arc_span_fits(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to,
                   const FittedCircle& circle) {
    return large_enough(circle) && checked_arc_fits(s.xy_tolerance, s.z_tolerance, chain, from, to,
                                                    circle->center, circle->radius);
}

bool arc_test(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to) {
    if (!arc_span_admissible(s, chain, from, to)) {
        return false;
    }
    return arc_span_fits(s, chain, from, to, lib_polygon::fit_circle(chain.plane_span(from, to)));
}

// The smallest and largest squared distance of the points from a centre,
// four points at a time (a NaN-free chain: the plain comparisons are
// std::min and std::max).
std::pair<double, double> squared_range(std::span<const Vec2> points, Vec2 center) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::array<double, 4> lo{kInfinity, kInfinity, kInfinity, kInfinity};
    std::array<double, 4> hi{};
    size_t i = 0;
    for (; i + 4 <= points.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            const double dx = points[i + k].x - center.x;
            const double dy = points[i + k].y - center.y;
            const double d2 = dx * dx + dy * dy;
            lo[k] = d2 < lo[k] ? d2 : lo[k];
            hi[k] = d2 > hi[k] ? d2 : hi[k];
        }
    }
    for (; i < points.size(); ++i) {
        const double dx = points[i].x - center.x;
        const double dy = points[i].y - center.y;
        const double d2 = dx * dx + dy * dy;
        lo[0] = std::min(lo[0], d2);
        hi[0] = std::max(hi[0], d2);
    }
    return {std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
            std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]))};
}

// Points of a span measured in blocks against one centre C: each block's
// points lie between `near` and `far` of C (true distances), and their
// directions from C within `spread` of the unit vector `toward` (the
// direction of the block's middle point). A circle of a span from the same
// start whose centre lies δ from C has each point at distance d' with
// d'² = d² − 2 d (δ · n) + |δ|², n the point's direction: bounded per block
// from those figures, so that only the blocks the bound leaves in doubt, and
// the points past the last whole block, are measured against the circle
// itself. The centre of a growing span moves with its radius, so the first
// order term δ · n takes most of the drift out of the residuals.
constexpr size_t kBlockPoints = 16;

struct BlockBounds {
    double near = 0.0;
    double far = 0.0;
    Vec2 toward;
    double spread = 0.0;
};

struct MeasuredBlocks {
    size_t from = 0;
    Vec2 center;
    std::vector<BlockBounds> blocks;  // points from + 16 k … from + 16 k + 15
    bool stale = false;               // most blocks left in doubt last time
};

// The growing circles of the spans from one start, with the last one that
// passed kept aside (the doubling search grows past it to its failing end,
// and the end-by-end scan grows on from it), and the start's measured
// blocks.
class GrowingSpans {
  public:
    explicit GrowingSpans(const Chain& chain) : chain_(&chain) {}

    // A circle from `from` grown to at most `to`.
    GrowingCircle& at(size_t from, size_t to) {
        if (current_ && current_->from() == from && current_->end() <= to) {
            return *current_;
        }
        if (passed_ && passed_->from() == from && passed_->end() <= to) {
            current_ = passed_;
        } else {
            current_.emplace(*chain_, from);
        }
        return *current_;
    }
    void passed() { passed_ = current_; }

    // The blocks of `from` measured against `center` when they are not yet
    // (or were left in doubt by most of their blocks last time), whole
    // blocks up to `to` at least.
    MeasuredBlocks& blocks(size_t from, size_t to, Vec2 center) {
        if (blocks_.from != from || blocks_.stale) {
            blocks_.from = from;
            blocks_.center = center;
            blocks_.blocks.clear();
            blocks_.stale = false;
        }
        const double ulp = std::numeric_limits<double>::epsilon();
        const Vec2 c = blocks_.center;
        for (size_t k = blocks_.blocks.size(); from + kBlockPoints * (k + 1) - 1 <= to; ++k) {
            const auto points =
                std::span<const Vec2>(chain_->plane).subspan(from + kBlockPoints * k, kBlockPoints);
            const auto [lo2, hi2] = squared_range(points, c);
            const Vec2 middle = points[kBlockPoints / 2];
            const auto [unused, apart2] = squared_range(points, middle);
            const double reach = plain_length(middle.x - c.x, middle.y - c.y);
            BlockBounds b;
            b.near = std::sqrt(lo2) * (1.0 - 4.0 * ulp);
            b.far = std::sqrt(hi2) * (1.0 + 4.0 * ulp);
            b.toward = Vec2{(middle.x - c.x) / reach, (middle.y - c.y) / reach};
            // |p/|p| − m/|m|| <= 2 |p − m| / |m| for points p and m seen
            // from the centre.
            b.spread = 2.0 * std::sqrt(apart2) / reach * (1.0 + 1e-9);
            blocks_.blocks.push_back(b);
        }
        return blocks_;
    }

  private:
    const Chain* chain_;
    std::optional<GrowingCircle> current_;
    std::optional<GrowingCircle> passed_;
    MeasuredBlocks blocks_{std::numeric_limits<size_t>::max(), {}, {}};
};

enum class Judgement : uint8_t { Fits, Fails, Doubt };

// Whether a bounded circle can decide a span at all: a level chain, a
// circle known to a tenth of the tolerance, and a radius that stays above
// the smallest arc and the tolerance by the circle's error.
bool judgeable(const ArcFitSettings& s, const Chain& chain, const BoundedCircle& c) {
    const double tol = s.xy_tolerance;
    if (!chain.level || !(0.0 <= s.z_tolerance) || !(c.error <= 0.1 * tol)) {
        return false;
    }
    const double low = c.radius - c.error;
    return low >= kMinRadius * (1.0 + 1e-9) && low > tol * (1.0 + 1e-9);
}

// Whether the span passes arc_span_fits with the circle fit_circle gives
// it, judged from a bounded circle of the same points: it certainly fits
// when every bound of the full test holds with the circle's error to spare
// and every point lies inside the band narrowed by that error (a block
// measured against a nearby centre by that centre's drift, the rest
// measured); it certainly fails when a point measured lies outside the band
// widened by that error. Doubt leaves the span to the full test. Only a
// level chain is judged (its Z test is the level itself).
Judgement judge_span(const ArcFitSettings& s, const Chain& chain, GrowingSpans& spans, size_t from,
                     size_t to, const BoundedCircle& c) {
    const double tol = s.xy_tolerance;
    if (!judgeable(s, chain, c)) {
        return Judgement::Doubt;
    }
    const double low = c.radius - c.error;
    const double bulge_limit = (2.0 * low * tol - tol * tol) * (1.0 - 1e-9);
    if (!(chain.largest_half_chord2(from, to) <= bulge_limit)) {
        return Judgement::Doubt;
    }
    const double narrowed = tol - c.error;
    const RadialBand band(c.radius, narrowed);
    const RadialBand widened(c.radius, tol + c.error);
    const auto judge_measured = [&](size_t first, size_t last) {
        const auto [lo2, hi2] = squared_range(chain.plane_span(first, last), c.center);
        if (band.range_certainly_inside(lo2, hi2)) {
            return Judgement::Fits;
        }
        return widened.range_certainly_outside(lo2, hi2) ? Judgement::Fails : Judgement::Doubt;
    };
    MeasuredBlocks& known = spans.blocks(from, to, c.center);
    const Vec2 delta{c.center.x - known.center.x, c.center.y - known.center.y};
    const double drift = plain_length(delta.x, delta.y) * (1.0 + 1e-12);
    const double drift2 = delta.x * delta.x + delta.y * delta.y;
    const size_t whole = std::min(known.blocks.size(), (to - from + 1) / kBlockPoints);
    size_t doubtful = 0;
    for (size_t k = 0; k < whole; ++k) {
        const BlockBounds& b = known.blocks[k];
        if (b.near >= 2.0 * drift && std::isfinite(b.spread)) {
            // δ · n over the block (never beyond ±|δ|), the rounding of the
            // unit vector and of δ allowed for far above their size. With
            // |δ · n| <= |d| / 2 the smallest d'² is at the nearest d.
            const double along = delta.x * b.toward.x + delta.y * b.toward.y;
            const double sway = drift * (b.spread + 1e-12);
            const double t_lo = std::max(along - sway, -drift);
            const double t_hi = std::min(along + sway, drift);
            const double lo2 = b.near * b.near - 2.0 * b.near * t_hi + drift2;
            const double hi2 = std::max(b.far * b.far - 2.0 * b.far * t_lo,
                                        b.near * b.near - 2.0 * b.near * t_lo) +
                               drift2;
            if (band.range_certainly_inside(lo2 * (1.0 - 1e-12), hi2 * (1.0 + 1e-12))) {
                continue;
            }
        }
        ++doubtful;
        const size_t first = from + kBlockPoints * k;
        if (const Judgement j = judge_measured(first, first + kBlockPoints - 1);
            j != Judgement::Fits) {
            return j;
        }
    }
    known.stale = 2 * doubtful > whole;
    const size_t rest = from + kBlockPoints * whole;
    return rest > to ? Judgement::Fits : judge_measured(rest, to);
}

bool full_arc_test(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to);

// arc_test of [from, to] on a level chain: certain from the grown circle
// where its bound allows, else the full test.
bool grown_arc_test(const ArcFitSettings& s, const Chain& chain, GrowingSpans& spans, size_t from,
                    size_t to) {
    if (!arc_span_admissible(s, chain, from, to)) {
        return false;
    }
    GrowingCircle& grow = spans.at(from, to);
    grow.extend_to(to);
    const auto circle = grow.circle();
    const Judgement judged =
        circle ? judge_span(s, chain, spans, from, to, *circle) : Judgement::Doubt;
    bool fits = false;
    if (judged == Judgement::Doubt) {
        fits = full_arc_test(s, chain, from, to);
    } else {
        fits = judged == Judgement::Fits;
        assert(fits == full_arc_test(s, chain, from, to) &&
               "a certain judgement is the full test's");
    }
    if (fits) {
        spans.passed();
    }
    return fits;
}

bool full_arc_test(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to) {
    return arc_span_fits(s, chain, from, to, lib_polygon::fit_circle(chain.plane_span(from, to)));
}

// The first of the ends first_end … last_end whose span from `from` fails
// arc_test, last_end + 1 when none does. The spans share their start, so
// their circles are fitted a few at a time (fit_prefix_circles gives each
// one bit for bit as fit_circle does); a span past the first failure costs
// at most its fit.
size_t first_arc_failure(const ArcFitSettings& s, const Chain& chain, size_t from, size_t first_end,
                         size_t last_end) {
    constexpr size_t kBatch = 4;
    std::array<size_t, kBatch> counts{};
    std::array<FittedCircle, kBatch> circles;
    for (size_t end = first_end; end <= last_end;) {
        size_t n = 0;
        while (n < kBatch && end + n <= last_end && arc_span_admissible(s, chain, from, end + n)) {
            counts[n] = end + n - from + 1;
            ++n;
        }
        if (n > 0) {
            lib_polygon::fit_prefix_circles(chain.plane_span(from, end + n - 1),
                                            std::span(counts).first(n),
                                            std::span(circles).first(n));
        }
        for (size_t k = 0; k < n; ++k) {
            if (!arc_span_fits(s, chain, from, end + k, circles[k])) {
                return end + k;
            }
        }
        if (n < kBatch && end + n <= last_end) {
            return end + n;  // not admissible
        }
        end += n;
    }
    return last_end + 1;
}

// A window of the chain with the point that last showed one of its spans
// failing.
struct ArcWindow {
    explicit ArcWindow(const Chain& chain) : sums(chain) {}
    SlidingCircle sums;
    std::optional<size_t> witness;
};

// Whether the span passes arc_span_fits with the circle fit_circle gives
// it, judged as judge_span does but with every point measured against the
// bounded circle itself: the two ends and the last witness first (a failing
// span mostly fails there), then, unless `quick`, the whole span in one
// pass (quick: doubt where those points show no failure).
Judgement judge_whole_span(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to,
                           const BoundedCircle& c, std::optional<size_t>& witness, bool quick) {
    const double tol = s.xy_tolerance;
    if (!judgeable(s, chain, c)) {
        return Judgement::Doubt;
    }
    const double low = c.radius - c.error;
    const RadialBand widened(c.radius, tol + c.error);
    const auto outside = [&](size_t i) {
        const Vec2 p = chain.plane[i];
        const double dx = p.x - c.center.x;
        const double dy = p.y - c.center.y;
        const double d2 = dx * dx + dy * dy;
        return widened.range_certainly_outside(d2, d2);
    };
    if (outside(from) || outside(to) ||
        (witness && *witness > from && *witness < to && outside(*witness))) {
        return Judgement::Fails;
    }
    // The bulge test applies (fit_circle's radius exceeds the tolerance);
    // it fails for certain above the limit of the largest radius.
    const double high = c.radius + c.error;
    const double largest = chain.largest_half_chord2(from, to);
    if (largest > (2.0 * high * tol - tol * tol) * (1.0 + 1e-9)) {
        return Judgement::Fails;
    }
    if (quick) {
        return Judgement::Doubt;
    }
    const auto [lo2, hi2] = squared_range(chain.plane_span(from, to), c.center);
    if (widened.range_certainly_outside(lo2, hi2)) {
        for (size_t i = from + 1; i < to; ++i) {
            if (outside(i)) {
                witness = i;
                break;
            }
        }
        return Judgement::Fails;
    }
    const double bulge_limit = (2.0 * low * tol - tol * tol) * (1.0 - 1e-9);
    if (!(largest <= bulge_limit)) {
        return Judgement::Doubt;
    }
    const RadialBand band(c.radius, tol - c.error);
    return band.range_certainly_inside(lo2, hi2) ? Judgement::Fits : Judgement::Doubt;
}

// arc_test of [from, to] on a level chain from the window's sums: certain
// where the judgement is, else the full test.
bool window_arc_test(const ArcFitSettings& s, const Chain& chain, ArcWindow& window, size_t from,
                     size_t to) {
    if (!arc_span_admissible(s, chain, from, to)) {
        return false;
    }
    window.sums.move_to(from, to);
    const auto circle = window.sums.circle(window.sums.centre());
    const Judgement judged =
        circle ? judge_whole_span(s, chain, from, to, *circle, window.witness, false)
               : Judgement::Doubt;
    if (judged == Judgement::Doubt) {
        return full_arc_test(s, chain, from, to);
    }
    const bool fits = judged == Judgement::Fits;
    assert(fits == full_arc_test(s, chain, from, to) && "a certain judgement is the full test's");
    return fits;
}

// Whether arc_test of [from, to] fails for certain from the window's sums
// and a few points (false: it may pass).
bool window_arc_fails(const ArcFitSettings& s, const Chain& chain, ArcWindow& window, size_t from,
                      size_t to) {
    if (!arc_span_admissible(s, chain, from, to)) {
        return true;
    }
    window.sums.move_to(from, to);
    const CentredSums centre = window.sums.centre();
    // Where the circle without its bound leaves the points tried well
    // inside the tolerance, the span is no certain failure either.
    if (const auto rough = window.sums.rough(centre)) {
        const double tol = s.xy_tolerance;
        const double near = 0.999 * tol;
        const double hi = (rough->radius + near) * (rough->radius + near);
        const double lo = std::max(rough->radius - near, 0.0);
        const auto inside = [&](size_t i) {
            const Vec2 p = chain.plane[i];
            const double dx = p.x - rough->center.x;
            const double dy = p.y - rough->center.y;
            const double d2 = dx * dx + dy * dy;
            return d2 <= hi && d2 >= lo * lo;
        };
        const double bulge = 2.0 * rough->radius * tol - tol * tol;
        if (inside(from) && inside(to) &&
            (!window.witness || *window.witness <= from || *window.witness >= to ||
             inside(*window.witness)) &&
            chain.largest_half_chord2(from, to) <= 0.999 * bulge) {
            return false;
        }
    }
    const auto circle = window.sums.circle(centre);
    const bool fails = circle && judge_whole_span(s, chain, from, to, *circle, window.witness,
                                                  true) == Judgement::Fails;
    assert((!fails || !full_arc_test(s, chain, from, to)) &&
           "a certain failure is the full test's");
    return fails;
}

bool line_test(const ArcFitSettings& s, const Chain& chain, size_t from, size_t to) {
    const Vec2 a = chain.plane[from];
    const Vec2 b = chain.plane[to];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 < 1e-20) {
        for (size_t i = from + 1; i <= to; ++i) {
            if (!within_distance(chain.plane[i], a, s.xy_tolerance)) {
                return false;
            }
        }
        return true;
    }
    const double za = chain.points[from].z;
    const double zb = chain.points[to].z;
    for (size_t i = from + 1; i < to; ++i) {
        const Vec2 p = chain.plane[i];
        const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
        if (!within_distance(p, Vec2{a.x + t * dx, a.y + t * dy}, s.xy_tolerance)) {
            return false;
        }
        if (!keeps_height(chain.points[i].z, za + (zb - za) * t, s.z_tolerance)) {
            return false;
        }
    }
    return true;
}

// The doubling search from g: ends g + 1 + 2, + 4, ... up to the cap, each
// tried while the one before passed. Its last success (g + 1 when the first
// end fails) and the end that failed, none when the cap passed.
template <typename Test>
std::pair<size_t, std::optional<size_t>> doubling_search(size_t g, size_t cap, const Test& test) {
    size_t passed = g + 1;
    for (size_t step = 2; passed < cap; step *= 2) {
        const size_t candidate = std::min(passed + step, cap);
        if (!test(g, candidate)) {
            return {passed, candidate};
        }
        passed = candidate;
    }
    return {passed, std::nullopt};
}

// The farthest end from `g` that passes `test`, g + 1 when none does. A test
// needs spans of at least `shortest` segments (arcs: 3). Ends tried one by
// one go to `first_failure` (g, first end, last end), which answers the
// first of them that fails `test`, the last end + 1 when none does.
template <typename Test, typename FirstFailure>
size_t reach(size_t g, size_t cap, size_t shortest, ReachSearch search, const Test& test,
             const FirstFailure& first_failure) {
    size_t success = g + 1;
    if (search == ReachSearch::Linear) {
        const size_t first_end = g + std::max<size_t>(shortest, 2);
        if (first_end <= cap) {
            const size_t failed = first_failure(g, first_end, cap);
            if (failed > first_end) {
                success = failed - 1;
            }
        }
        return success;
    }
    std::optional<size_t> failed;
    std::tie(success, failed) = doubling_search(g, cap, test);
    if (failed && success + 1 < *failed) {
        success = first_failure(g, success + 1, *failed - 1) - 1;
    }
    return success;
}

// An end the reach of `g` cannot pass, and the failing end that shows it
// (none when the bound is the cap), for the lower bounds of the partition.
struct ReachBound {
    size_t bound = 0;
    std::optional<size_t> failing;
};

// Failing ends are looked for this far round a neighbour's.
constexpr size_t kHintBelow = 2;
constexpr size_t kHintAbove = 2;

// The first end the doubling search from g tries at or past e (g < e <= cap).
size_t doubling_end_at_or_past(size_t g, size_t cap, size_t e) {
    size_t candidate = g + 1;
    for (size_t step = 2; candidate < e; step *= 2) {
        candidate = std::min(candidate + step, cap);
    }
    return candidate;
}

// A bound on the doubling search's reach(g, cap, …) from few tests: any end
// F past the search's last success that fails the test bounds the reach
// below F, since the search answers the end before the first failure past
// that success. The last success lies below F when a doubling end no
// further than the first one at or past F fails. F is looked for first
// round `hint`, the failing end of the neighbour's bound (reaches change
// little from one node to the next); where the first end tried there fails
// too, or none fails, the doubling search is run and the gap between its
// last success and the first failure known is halved down to one.
template <typename Test>
ReachBound reach_bound(size_t g, size_t cap, size_t shortest, const Test& test,
                       std::optional<size_t> hint) {
    const size_t low = g + std::max<size_t>(shortest, 2);
    if (low > cap) {
        return {cap, std::nullopt};
    }
    std::optional<size_t> failing;
    if (hint) {
        const size_t from = std::max(low, *hint - std::min(*hint, kHintBelow));
        const size_t to = std::min(cap, *hint + kHintAbove);
        for (size_t e = from; e <= to; ++e) {
            if (test(g, e)) {
                continue;
            }
            if (e == from) {
                failing = e;  // the first failure may lie lower
                break;
            }
            const size_t candidate = doubling_end_at_or_past(g, cap, e);
            if (candidate == e || !test(g, candidate)) {
                return {e - 1, e};
            }
            break;  // the search's last success lies past e
        }
    }
    auto [passed, failed] = doubling_search(g, cap, test);
    if (failing && *failing > passed && (!failed || *failing < *failed)) {
        failed = failing;
    }
    if (!failed) {
        return {cap, std::nullopt};
    }
    while (*failed - passed > 1) {
        const size_t mid = passed + (*failed - passed) / 2;
        if (test(g, mid)) {
            passed = mid;
        } else {
            failed = mid;
        }
    }
    return {*failed - 1, failed};
}

// Tests tried round a neighbour's failing end before the bound is left to
// reach_bound.
constexpr size_t kWindowSteps = 8;

// Bounds on the arc reaches of a level chain's nodes, taken from the last
// node down (as reach_bound, but each test from sliding windows, so that a
// node costs a few steps of the sums and a few points in place of sums
// grown from its start): the first failing end F is looked for from the
// neighbour's less one, only failures taken as certain (shown by the ends
// of the span or the point that showed the last one), and the doubling end
// at or past F (checked to fail for certain, see reach_bound) comes from a
// window of its own per doubling step, since that end moves with the node.
class ArcWindowBounds {
  public:
    ArcWindowBounds(const ArcFitSettings& s, const Chain& chain, size_t first)
        : s_(&s), chain_(&chain), first_(first), near_(chain) {
        far_.reserve(kDoublingSteps);
        for (size_t k = 0; k < kDoublingSteps; ++k) {
            far_.emplace_back(chain);
        }
    }

    // The bound, none where the tests round the hint decide nothing.
    std::optional<ReachBound> bound(size_t g, size_t cap, size_t hint) {
        const size_t low = g + 3;
        if (low > cap) {
            return ReachBound{cap, std::nullopt};
        }
        // Whether e may pass: only failures are certain here (a failure
        // missed leaves the bound a little looser, never wrong).
        const auto test = [&](size_t e) {
            return !window_arc_fails(*s_, *chain_, near_, first_ + g, first_ + e);
        };
        size_t e = std::clamp(hint - std::min<size_t>(hint, 1), low, cap);
        size_t steps = 0;
        if (!test(e)) {
            for (; e > low && !test(e - 1); --e) {
                if (++steps == kWindowSteps) {
                    return std::nullopt;
                }
            }
        } else {
            for (++e; e <= cap && test(e); ++e) {
                if (++steps == kWindowSteps) {
                    return std::nullopt;
                }
            }
            if (e > cap) {
                return ReachBound{cap, std::nullopt};
            }
        }
        // The first doubling end at or past e, and its step.
        size_t candidate = g + 1;
        size_t k = 0;
        for (size_t step = 2; candidate < e; step *= 2, ++k) {
            candidate = std::min(candidate + step, cap);
        }
        if (candidate != e && passes(far_[k - 1], g, candidate)) {
            return std::nullopt;
        }
        return ReachBound{e - 1, e};
    }

  private:
    // The doubling search's ends from a node: 3, 7, …, 127 segments on and
    // the cap (never past 199 segments).
    static constexpr size_t kDoublingSteps = 8;

    bool passes(ArcWindow& window, size_t g, size_t e) {
        return window_arc_test(*s_, *chain_, window, first_ + g, first_ + e);
    }

    const ArcFitSettings* s_;
    const Chain* chain_;
    size_t first_;
    ArcWindow near_;
    std::vector<ArcWindow> far_;
};

struct Entry {
    size_t from = 0;
    size_t to = 0;
    bool arc = false;
};

// The least of values set one by one from the back over [from, to] (to
// past every index not yet set), in constant time: within a block of 16,
// the least from each index to the block's end (kept as the block fills)
// and from the block's start to each index (once the block is full); over
// whole blocks, the least of runs of 2^k blocks (each run once its blocks
// are full).
class BackwardMinima {
  public:
    explicit BackwardMinima(size_t count)
        : values_(count, kNone),
          to_end_(count, kNone),
          from_start_(count, kNone),
          runs_(kLevels, std::vector<size_t>((count + kBlock - 1) / kBlock, kNone)) {}

    void set(size_t index, size_t value) {
        const size_t block = index / kBlock;
        const size_t block_end = std::min((block + 1) * kBlock, values_.size());
        values_[index] = value;
        to_end_[index] = index + 1 < block_end ? std::min(value, to_end_[index + 1]) : value;
        if (index % kBlock != 0) {
            return;
        }
        size_t least = kNone;
        for (size_t i = index; i < block_end; ++i) {
            least = std::min(least, values_[i]);
            from_start_[i] = least;
        }
        const size_t blocks = runs_[0].size();
        runs_[0][block] = to_end_[index];
        for (size_t k = 1; k < kLevels && block + (size_t{1} << k) <= blocks; ++k) {
            runs_[k][block] =
                std::min(runs_[k - 1][block], runs_[k - 1][block + (size_t{1} << (k - 1))]);
        }
    }

    size_t least(size_t from, size_t to) const {
        const size_t first = from / kBlock;
        const size_t last = to / kBlock;
        if (first == last) {
            return *std::min_element(values_.begin() + static_cast<std::ptrdiff_t>(from),
                                     values_.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        }
        size_t best = std::min(to_end_[from], from_start_[to]);
        if (first + 1 < last) {
            const size_t k = static_cast<size_t>(std::bit_width(last - first - 1)) - 1;
            best = std::min({best, runs_[k][first + 1], runs_[k][last - (size_t{1} << k)]});
        }
        return best;
    }

  private:
    static constexpr size_t kBlock = 16;
    // Runs of up to 2^4 blocks: a query spans at most a span's worth of
    // nodes (199), fewer than 16 blocks.
    static constexpr size_t kLevels = 5;
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    std::vector<size_t> values_;
    std::vector<size_t> to_end_;
    std::vector<size_t> from_start_;
    std::vector<std::vector<size_t>> runs_;
};

constexpr size_t kUnreached = std::numeric_limits<size_t>::max();

// Nodes in a row past one that reaches its cap given the cap as their bound
// untested (a reach mostly stays at the cap); every so many, one is tested.
constexpr size_t kCapStride = 8;

// Bounds on both reaches of every node of a partition over m segments
// (where `reaches` knows a node's, the farther of them), from the last node
// down: each node's arc bound from the windows where a level chain has them,
// else from reach_bound, and its line bound only where the arc bound stays
// below the cap. Where the reach of a node tested falls below its cap past
// nodes left untested, those are tested after all, from it up, each with
// the failing end of the one below.
template <typename Arc, typename Line>
std::vector<size_t> bound_reaches(size_t m, const std::vector<std::pair<size_t, size_t>>& reaches,
                                  const Arc& arc, const Line& line, ArcWindowBounds* windows) {
    std::vector<size_t> bounds(m, 0);
    const auto cap_of = [&](size_t g) { return std::min(m, g + kMaxSpanSegments); };
    const auto arc_bound = [&](size_t g, std::optional<size_t> hint) {
        const size_t cap = cap_of(g);
        if (windows != nullptr) {
            // With no failing end next door, the windows try the cap first.
            if (auto bound = windows->bound(g, cap, hint.value_or(cap + 1))) {
                return *bound;
            }
        }
        return reach_bound(g, cap, 3, arc, hint);
    };
    // The node's bound from its arc bound; the line hint moves on.
    std::optional<size_t> line_hint;
    // The line bound matters only past the arc bound: where a line fails
    // at the arc's failing end too (and at the doubling end at or past it),
    // on a curve mostly at its first point, the arc bound is the node's.
    const auto settle = [&](size_t g, const ReachBound& by_arc) {
        const size_t cap = cap_of(g);
        if (by_arc.bound >= cap) {
            bounds[g] = cap;
            return;
        }
        if (const auto e = by_arc.failing; e && !line(g, *e)) {
            const size_t candidate = doubling_end_at_or_past(g, cap, *e);
            if (candidate == *e || !line(g, candidate)) {
                bounds[g] = by_arc.bound;
                return;
            }
        }
        const ReachBound by_line = reach_bound(g, cap, 1, line, line_hint);
        line_hint = by_line.failing;
        bounds[g] = std::max(by_arc.bound, by_line.bound);
    };
    std::optional<size_t> arc_hint;
    size_t untested = 0;
    for (size_t g = m; g-- > 0;) {
        const size_t cap = cap_of(g);
        if (reaches[g].first != kUnreached) {
            const auto [arc_end, line_end] = reaches[g];
            bounds[g] = std::max(arc_end, line_end);
            // The end past either reach fails (unless it is the cap).
            arc_hint = arc_end < cap ? std::optional<size_t>(arc_end + 1) : std::nullopt;
            line_hint = line_end < cap ? std::optional<size_t>(line_end + 1) : std::nullopt;
            untested = 0;
            continue;
        }
        if (!arc_hint && untested + 1 < kCapStride) {
            bounds[g] = cap;
            ++untested;
            continue;
        }
        const ReachBound by_arc = arc_bound(g, arc_hint);
        std::optional<size_t> up = by_arc.failing;
        for (size_t x = g + 1; up && x <= g + untested; ++x) {
            const ReachBound above = arc_bound(x, up);
            settle(x, above);
            up = above.failing;
        }
        untested = 0;
        settle(g, by_arc);
        arc_hint = by_arc.failing;
    }
    return bounds;
}

// The shortest partition of points first … last into line and arc spans;
// among equal costs the first relaxation (arc before line, lower node first)
// wins.
//
// Only the nodes of shortest partitions decide the answer (a node that
// offers a node of a shortest partition its cost lies on one itself), so a
// node whose cost plus a lower bound on the spans still needed to cover the
// rest exceeds the cost of a known partition is not expanded, and its
// reaches are never searched in full. The known partition is the one that
// always takes the farther of the two reaches; its reaches are kept for the
// main pass. The lower bound is the fewest spans from the node to the end
// when each node's spans may end anywhere up to a bound on its reaches:
// each bound takes a few tests round the failing end of the next node's.
void partition(const ArcFitSettings& s, const Chain& chain, size_t first, size_t last,
               ReachSearch search, std::vector<Entry>& out) {
    const size_t m = last - first;
    std::vector<size_t> cost(m + 1, kUnreached);
    std::vector<Entry> via(m + 1);
    cost[0] = 0;
    // On a level chain the spans from one start share their growing sums.
    const bool grown = chain.level && chain.finite && search != ReachSearch::DoublingFitted;
    GrowingSpans spans(chain);
    const auto arc = [&](size_t g, size_t e) {
        if (grown) {
            return grown_arc_test(s, chain, spans, first + g, first + e);
        }
        return arc_test(s, chain, first + g, first + e);
    };
    const auto arc_failure = [&](size_t g, size_t first_end, size_t last_end) {
        if (grown) {
            for (size_t e = first_end; e <= last_end; ++e) {
                if (!grown_arc_test(s, chain, spans, first + g, first + e)) {
                    return e;
                }
            }
            return last_end + 1;
        }
        return first_arc_failure(s, chain, first + g, first + first_end, first + last_end) - first;
    };
    const auto line = [&](size_t g, size_t e) { return line_test(s, chain, first + g, first + e); };
    const auto line_failure = [&](size_t g, size_t first_end, size_t last_end) {
        size_t end = first_end;
        while (end <= last_end && line(g, end)) {
            ++end;
        }
        return end;
    };
    // The arc and line reaches of a node, found once.
    std::vector<std::pair<size_t, size_t>> reaches(m, {kUnreached, kUnreached});
    const auto reaches_of = [&](size_t g) {
        if (reaches[g].first == kUnreached) {
            const size_t cap = std::min(m, g + kMaxSpanSegments);
            reaches[g] = {reach(g, cap, 3, search, arc, arc_failure),
                          reach(g, cap, 1, search, line, line_failure)};
        }
        return reaches[g];
    };
    size_t known = 0;
    for (size_t node = 0; node < m; ++known) {
        const auto [arc_end, line_end] = reaches_of(node);
        node = std::max(arc_end, line_end);
    }
    // fewest[g]: at most the fewest spans from g to the end: at least the
    // spans of the most segments that cover the rest, and, where the known
    // partition has more spans than that, those that bounds on the reaches
    // allow. The search that stands for the definition counts none (every
    // node it reaches within the known partition's cost is expanded).
    std::vector<size_t> fewest(m + 1, 0);
    if (search != ReachSearch::DoublingFitted) {
        // ⌈(m − g) / kMaxSpanSegments⌉, counted from the end.
        for (size_t g = m, spans = 0, left = 0; g-- > 0;) {
            if (left == 0) {
                ++spans;
                left = kMaxSpanSegments;
            }
            --left;
            fewest[g] = spans;
        }
    }
    if (search == ReachSearch::Doubling && known > fewest[0]) {
        std::optional<ArcWindowBounds> windows;
        if (grown) {
            windows.emplace(s, chain, first);
        }
        const std::vector<size_t> bounds =
            bound_reaches(m, reaches, arc, line, windows ? &*windows : nullptr);
        BackwardMinima minima(m + 1);
        minima.set(m, 0);
        for (size_t g = m; g-- > 0;) {
            if (reaches[g].first != kUnreached) {
                fewest[g] = 1 + std::min(fewest[reaches[g].first], fewest[reaches[g].second]);
            } else {
                fewest[g] = 1 + minima.least(g + 1, bounds[g]);
            }
            minima.set(g, fewest[g]);
        }
    }
    const auto relax = [&](size_t g, size_t target, bool is_arc) {
        if (target > g && (cost[target] == kUnreached || cost[g] + 1 < cost[target])) {
            cost[target] = cost[g] + 1;
            via[target] = Entry{g, target, is_arc};
        }
    };
    for (size_t g = 0; g < m; ++g) {
        if (cost[g] == kUnreached || cost[g] + fewest[g] > known) {
            continue;
        }
        const auto [arc_end, line_end] = reaches_of(g);
        relax(g, arc_end, true);
        relax(g, line_end, false);
    }
    std::vector<Entry> backwards;
    for (size_t node = m; node > 0; node = via[node].from) {
        backwards.push_back(via[node]);
    }
    for (auto it = backwards.rbegin(); it != backwards.rend(); ++it) {
        out.push_back(Entry{it->from + first, it->to + first, it->arc});
    }
}

// The points where Z reverses by more than the turnaround travel.
std::vector<size_t> breaks_of(const ArcFitSettings& s, std::span<const Point3D> points) {
    const size_t n = points.size();
    const double limit = std::max(s.z_tolerance, kMinTurnaround);
    std::vector<size_t> breaks{0};
    int direction = 0;
    std::optional<size_t> pending;
    double travel = 0.0;
    for (size_t k = 0; k + 1 < n; ++k) {
        const double d = points[k + 1].z - points[k].z;
        if (d == 0.0 || std::isnan(d)) {
            continue;
        }
        const int sign = d > 0.0 ? 1 : -1;
        if (direction == 0) {
            direction = sign;
            continue;
        }
        if (sign == direction) {
            pending.reset();
            travel = 0.0;
            continue;
        }
        if (!pending) {
            pending = k;
        }
        travel += std::abs(d);
        if (travel > limit) {
            if (*pending > breaks.back()) {
                breaks.push_back(*pending);
            }
            direction = -direction;
            pending.reset();
            travel = 0.0;
        }
    }
    if (breaks.back() != n - 1) {
        breaks.push_back(n - 1);
    }
    return breaks;
}

void expand_into(const ArcFitSettings& s, const Chain& chain, size_t a, size_t b,
                 std::vector<SpanItem>& out);

// Whether the arc from point a to point b round `center`, cut as the machine
// cuts it (a helix whose Z advances with the angle turned, not with the
// point's index), keeps every point between within the Z tolerance below
// it and passes under none. Points spaced unevenly along a climbing stretch
// (a waterline lifted onto a rim) fit a ramp by index while the helix runs
// far below the dense ones.
bool helix_keeps_heights(const ArcFitSettings& s, const Chain& chain, size_t a, size_t b,
                         Vec2 center, bool clockwise, double sweep) {
    const double za = chain.points[a].z;
    const double zb = chain.points[b].z;
    const double whole = std::abs(sweep);
    for (size_t i = a + 1; i < b; ++i) {
        double motion = za;
        if (zb != za) {
            const double turned = std::abs(
                lib_polygon::sweep_angle(chain.plane[a], chain.plane[i], center, clockwise));
            // A point whose angle lies outside the arc's turn (a little
            // before its start or past its end) is met at the nearer end.
            double t = turned / whole;
            if (!(turned <= whole)) {
                t = 2.0 * std::numbers::pi - turned < turned - whole ? 0.0 : 1.0;
            }
            motion = za + (zb - za) * t;
        }
        if (!keeps_height(chain.points[i].z, motion, s.z_tolerance)) {
            return false;
        }
    }
    return true;
}

std::optional<SpanItem> try_arc(const ArcFitSettings& s, const Chain& chain, size_t a, size_t b) {
    const size_t count = b - a + 1;
    if (count < 3 || !chord_long_enough(s, chain, a, b)) {
        return std::nullopt;
    }
    const auto fitted = span_circle(chain, a, b);
    if (!fitted || !checked_arc_fits(s.xy_tolerance, s.z_tolerance, chain, a, b, fitted->center,
                                     fitted->radius)) {
        return std::nullopt;
    }
    std::vector<Vec2> candidates{fitted->center};
    const auto& p = chain.plane;
    if (auto c = lib_polygon::circle_through_points(p[a], p[a + count / 2], p[b])) {
        candidates.push_back(c->center);
    }
    if (auto c = lib_polygon::circle_through_points(p[a], p[a + count / 3], p[a + 2 * count / 3])) {
        candidates.push_back(c->center);
    }
    for (const Vec2 candidate : candidates) {
        const auto snapped = snap_arc_center(chain.points, a, b, candidate);
        if (!snapped) {
            continue;
        }
        const Vec2 c = snapped->center;
        double turn = 0.0;
        for (size_t k = a; k < b; ++k) {
            turn += (p[k].x - c.x) * (p[k + 1].y - c.y) - (p[k].y - c.y) * (p[k + 1].x - c.x);
        }
        const bool clockwise = turn < 0.0;
        const double sweep = lib_polygon::sweep_angle(p[a], p[b], c, clockwise);
        if (std::abs(sweep) < s.min_arc_angle) {
            continue;
        }
        const double mid_angle = std::atan2(p[a].y - c.y, p[a].x - c.x) + sweep / 2.0;
        const Vec2 mid{c.x + snapped->radius * std::cos(mid_angle),
                       c.y + snapped->radius * std::sin(mid_angle)};
        // Whether the nearest chord lies within the tolerance: whether any
        // does, the chords about the middle of the span tried first.
        const size_t middle = a + (b - a) / 2;
        const auto within = [&](size_t k) {
            return distance_to_segment(mid, p[k], p[k + 1]) <= s.xy_tolerance;
        };
        bool near_chord = false;
        for (size_t step = 0; !near_chord && (middle + step < b || middle >= a + step); ++step) {
            near_chord = (middle + step < b && within(middle + step)) ||
                         (step > 0 && middle >= a + step && within(middle - step));
        }
        if (!near_chord) {
            continue;
        }
        if (!checked_arc_fits(s.xy_tolerance, s.z_tolerance, chain, a, b, c, snapped->radius) ||
            !helix_keeps_heights(s, chain, a, b, c, clockwise, sweep)) {
            continue;
        }
        return SpanItem{b, SegmentArc{Point3D{c.x, c.y, 0.0}, clockwise}};
    }
    return std::nullopt;
}

void expand_into(const ArcFitSettings& s, const Chain& chain, size_t a, size_t b,
                 std::vector<SpanItem>& out) {
    if (auto arc = try_arc(s, chain, a, b)) {
        out.push_back(*arc);
        return;
    }
    if (b - a > kMaxUnsplitSegments) {
        const size_t middle = a + (b - a) / 2;
        expand_into(s, chain, a, middle, out);
        expand_into(s, chain, middle, b, out);
        return;
    }
    for (size_t i = a + 1; i <= b; ++i) {
        out.push_back(SpanItem{i, std::nullopt});
    }
}

std::optional<FittedChain> fit_chain(const ArcFitSettings& s, const Chain& chain,
                                     ReachSearch search) {
    const size_t n = chain.points.size();
    if (n <= 3) {
        return std::nullopt;
    }
    const std::vector<size_t> breaks = breaks_of(s, chain.points);
    std::vector<Entry> entries;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const size_t first = breaks[i];
        const size_t last = breaks[i + 1];
        if (last - first < 3) {
            for (size_t k = first; k < last; ++k) {
                entries.push_back(Entry{k, k + 1, false});
            }
        } else {
            partition(s, chain, first, last, search, entries);
        }
    }
    FittedChain fitted;
    fitted.vertices.push_back(chain.points[entries.front().from]);
    bool made_arc = false;
    std::vector<SpanItem> items;
    for (const Entry& entry : entries) {
        if (!entry.arc) {
            fitted.vertices.push_back(chain.points[entry.to]);
            fitted.arcs.emplace_back();
            continue;
        }
        items.clear();
        expand_into(s, chain, entry.from, entry.to, items);
        for (const SpanItem& item : items) {
            fitted.vertices.push_back(chain.points[item.end]);
            fitted.arcs.push_back(item.arc);
            made_arc = made_arc || item.arc.has_value();
        }
    }
    if (!made_arc) {
        return std::nullopt;
    }
    return fitted;
}

std::vector<Point3D> chain_of(std::span<const CutSegment> run) {
    std::vector<Point3D> points;
    points.reserve(run.size() + 1);
    for (const CutSegment& segment : run) {
        points.push_back(segment.start);
    }
    points.push_back(run.back().end);
    return points;
}

// The segments of a fitted run of lines, or none to keep the run.
std::optional<std::vector<CutSegment>> refit_lines(const ArcFitSettings& s,
                                                   std::span<const CutSegment> run,
                                                   ReachSearch search) {
    const std::vector<Point3D> points = chain_of(run);
    const auto fitted = fit_chain(s, Chain(points), search);
    if (!fitted) {
        return std::nullopt;
    }
    auto segments =
        CuttingLine::from_vertices(fitted->vertices, std::span(fitted->arcs), std::nullopt);
    if (!segments) {
        return std::nullopt;
    }
    return std::move(*segments);
}

std::optional<CuttingPath> wrap(bool loop, std::vector<CutSegment> segments) {
    if (loop) {
        auto made = CuttingLoop::create(std::move(segments));
        return made ? std::optional<CuttingPath>(*made) : std::nullopt;
    }
    auto made = CuttingLine::create(std::move(segments));
    return made ? std::optional<CuttingPath>(*made) : std::nullopt;
}

std::optional<CuttingPath> refit_mixed(const ArcFitSettings& s, const CuttingPath& cut,
                                       ReachSearch search) {
    const auto run = cut.segments();
    std::vector<CutSegment> out;
    out.reserve(run.size());
    bool refitted = false;
    for (size_t begin = 0; begin < run.size();) {
        size_t end = begin + 1;
        while (end < run.size() && run[end].kind == run[begin].kind) {
            ++end;
        }
        const auto piece = run.subspan(begin, end - begin);
        std::optional<std::vector<CutSegment>> fitted;
        if (!run[begin].is_arc()) {
            fitted = refit_lines(s, piece, search);
        }
        if (fitted) {
            refitted = true;
            out.insert(out.end(), fitted->begin(), fitted->end());
        } else {
            out.insert(out.end(), piece.begin(), piece.end());
        }
        begin = end;
    }
    return refitted ? wrap(cut.is_loop(), std::move(out)) : std::nullopt;
}

std::optional<CuttingPath> refit_cut(const ArcFitSettings& s, const CuttingPath& cut,
                                     ReachSearch search) {
    const auto run = cut.segments();
    if (run.empty()) {
        return std::nullopt;
    }
    const bool powered =
        std::any_of(run.begin(), run.end(), [](const CutSegment& seg) { return seg.power; });
    if (powered) {
        return std::nullopt;
    }
    const bool all_lines =
        std::none_of(run.begin(), run.end(), [](const CutSegment& seg) { return seg.is_arc(); });
    if (!all_lines) {
        return refit_mixed(s, cut, search);
    }
    if (!cut.is_loop()) {
        auto segments = refit_lines(s, run, search);
        return segments ? wrap(false, std::move(*segments)) : std::nullopt;
    }
    if (run.size() < 4) {
        return std::nullopt;
    }
    std::vector<Point3D> points;
    points.reserve(run.size() + 1);
    for (const CutSegment& segment : run) {
        points.push_back(segment.start);
    }
    points.push_back(run.front().start);
    auto fitted = fit_chain(s, Chain(points), search);
    if (!fitted || fitted->vertices.size() < 3) {
        return std::nullopt;
    }
    fitted->vertices.pop_back();  // the repeated first point
    auto loop = CuttingLoop::from_vertices(fitted->vertices, std::span(fitted->arcs));
    return loop ? std::optional<CuttingPath>(*loop) : std::nullopt;
}

}  // namespace

bool arc_fits_points(double xy_tolerance, double z_tolerance, std::span<const Point3D> chain,
                     size_t from, size_t to, Vec2 center, double radius) {
    const double za = chain[from].z;
    const double zb = chain[to].z;
    const double count = static_cast<double>(to - from);
    for (size_t i = from; i <= to; ++i) {
        const double off = std::abs(distance(chain[i].xy(), center) - radius);
        if (!(off <= xy_tolerance)) {
            return false;
        }
        // The Z reference advances with the point's index, not its distance.
        const double z_ref = za + (zb - za) * static_cast<double>(i - from) / count;
        if (!(std::abs(chain[i].z - z_ref) <= z_tolerance)) {
            return false;
        }
    }
    if (xy_tolerance >= radius) {
        return true;
    }
    // The bulge of the arc over each chord between neighbours.
    const double bulge_limit = 2.0 * radius * xy_tolerance - xy_tolerance * xy_tolerance;
    for (size_t i = from; i < to; ++i) {
        const double half = distance(chain[i].xy(), chain[i + 1].xy()) / 2.0;
        if (!(half * half <= bulge_limit)) {
            return false;
        }
    }
    return true;
}

std::optional<SnappedCircle> snap_arc_center(std::span<const Point3D> chain, size_t from, size_t to,
                                             Vec2 center) {
    const Vec2 a = chain[from].xy();
    const Vec2 b = chain[to].xy();
    double r1 = distance(a, center);
    double r2 = distance(b, center);
    if (!(r1 >= kMinRadius) || !(r2 >= kMinRadius)) {
        return std::nullopt;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double chord2 = dx * dx + dy * dy;
    // Always onto the bisector: the planner's arc check and the machine take
    // the arc round the centre equidistant from its ends, and a piece of the
    // arc split off near an end (where an entry restarts a loop) turns any
    // difference of the end radii into a centre moved by the radius times
    // that difference over the piece's chord.
    if (chord2 >= 1e-18) {
        const Vec2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
        const double length = std::sqrt(chord2);
        const Vec2 normal{-dy / length, dx / length};
        const double along = (center.x - mid.x) * normal.x + (center.y - mid.y) * normal.y;
        center = Vec2{mid.x + along * normal.x, mid.y + along * normal.y};
        r1 = distance(a, center);
        r2 = distance(b, center);
    }
    return SnappedCircle{center, (r1 + r2) / 2.0};
}

std::vector<SpanItem> expand_arc_span(const ArcFitSettings& settings,
                                      std::span<const Point3D> chain, size_t from, size_t to) {
    std::vector<SpanItem> items;
    expand_into(settings, Chain(chain), from, to, items);
    return items;
}

std::optional<FittedChain> fit_polyline_with(const ArcFitSettings& settings,
                                             std::span<const Point3D> chain, ReachSearch search) {
    return fit_chain(settings, Chain(chain), search);
}

std::optional<FittedChain> fit_polyline(const ArcFitSettings& settings,
                                        std::span<const Point3D> chain) {
    return fit_polyline_with(settings, chain, ReachSearch::Doubling);
}

std::vector<CuttingGroup> fit_cut_arcs_with(const std::optional<ArcFitSettings>& settings,
                                            std::vector<CuttingGroup> groups, ReachSearch search) {
    if (!settings) {
        return groups;
    }
    for (CuttingGroup& group : groups) {
        std::optional<std::vector<CuttingPath>> changed;
        for (size_t i = 0; i < group.paths.size(); ++i) {
            auto replacement = refit_cut(*settings, group.paths[i], search);
            if (!replacement) {
                continue;
            }
            if (!changed) {
                changed = group.paths;  // unchanged cuts keep sharing their runs
            }
            (*changed)[i] = std::move(*replacement);
        }
        if (changed) {
            group.paths = std::move(*changed);
        }
    }
    return groups;
}

std::vector<CuttingGroup> fit_cut_arcs(const std::optional<ArcFitSettings>& settings,
                                       std::vector<CuttingGroup> groups) {
    return fit_cut_arcs_with(settings, std::move(groups), ReachSearch::Doubling);
}

}  // namespace rid_uri::toolpath::plan
