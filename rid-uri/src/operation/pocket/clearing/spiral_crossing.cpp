/*
 * Builds one continuous run of line segments that leaves an inner ring at a given distance and
 * eases onto the ring around it. The inner ring is sampled once around from the entry, each sample
 * is matched to a point on the outer ring, and the path blends from samples to matches over one or
 * more turns. Nearest-point matching is tried first, then rays from the inner ring's centre. A
 * result without a value means that neither gave a usable path, while an error ends the search at
 * once.
 */
#include "rid_uri/operation/pocket/clearing/spiral_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "ring_geometry.hpp"
#include "ring_queries.hpp"

namespace rid_uri::operation::pocket::clearing {

namespace {

using toolpath::plan::CutSegment;

// Also the upper limit for arcs: the cap takes over from a radius of 500, where √(0.008·500) = 2.
constexpr double kLineSpacing = 2.0;
// 8 · 0.001 mm sagitta: the chord of an arc of radius ρ is √(0.008·ρ).
constexpr double kChordFactor = 0.008;
// Used both for distances between points and for differences of distance along a ring.
constexpr double kSamePoint = 1e-6;
constexpr double kParallel = 1e-6;
constexpr double kMaxStep = 4.0;
constexpr int kMaxTurns = 30;

// phi is the share of the turn done, 0 at the entry and 1 back at it; x is the match on the outer
// ring and dx its distance along that ring.
struct Sample {
    Point3D p;
    double phi = 0.0;
    Point3D x;
    double dx = 0.0;
};

// The vectors run in parallel: points[i] lies at distances[i], which lets a hit partway along an
// edge be turned into a distance along the ring.
struct Polyline {
    std::vector<Point3D> points;
    std::vector<double> distances;
};

double planar_distance(const Point3D& a, const Point3D& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The farthest crossing of the ray from `o` through `p` with the polyline.
std::optional<std::pair<Point3D, double>> ray_match(const Polyline& outer, const Point3D& o,
                                                    const Point3D& p) {
    const double ux = p.x - o.x;
    const double uy = p.y - o.y;
    std::optional<std::pair<Point3D, double>> best;
    double best_t = 0.0;
    for (std::size_t i = 0; i + 1 < outer.points.size(); ++i) {
        const Point3D& a = outer.points[i];
        const Point3D& b = outer.points[i + 1];
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        const double cross = ux * ey - uy * ex;
        if (std::fabs(cross) < kParallel) {
            continue;
        }
        const double wx = a.x - o.x;
        const double wy = a.y - o.y;
        // t is measured in lengths of o-p and s in lengths of the edge. With o (0,0), p (1,0) and
        // an edge from (2,-1) to (2,3), cross is 4, t is 2 and s is 0.25, which gives the point
        // (2,0).
        const double t = (wx * ey - wy * ex) / cross;
        const double s = (wx * uy - wy * ux) / cross;
        // Only hits ahead of `o` and within the edge count; the negated tests also reject NaN.
        if (!(t > 0.0) || !(s >= 0.0 && s <= 1.0)) {
            continue;
        }
        if (!best || t > best_t) {
            best_t = t;
            const double d = outer.distances[i] + s * (outer.distances[i + 1] - outer.distances[i]);
            best = std::pair{Point3D{a.x + s * ex, a.y + s * ey, 0.0}, d};
        }
    }
    return best;
}

// A `which` of 0 matches by nearest point, any other value by ray. An error means a ring could not
// be read; an empty result means this way of matching does not suit the two rings.
[[nodiscard]] CamResult<std::optional<SpiralCrossing>> attempt(const path::BasePath& inner,
                                                               const path::BasePath& outer,
                                                               double entry, int which) {
    const double inner_length = inner.length();
    const double outer_length = outer.length();

    // The outer ring as a polyline and the inner ring's centre, which only
    // the ray matches read.
    Polyline polyline;
    Point3D centre;
    if (which != 0) {
        polyline.distances = ring_sample_distances(outer, 1.0);
        // The sample distances stop short of the ring's end, so the full length is added to give
        // the closing edge.
        polyline.distances.push_back(outer_length);
        auto outer_points = ring_sample_points(outer, polyline.distances);
        if (!outer_points) {
            return std::unexpected(std::move(outer_points.error()));
        }
        polyline.points = std::move(*outer_points);

        const std::vector<double> centre_distances = ring_sample_distances(inner, 1.0);
        auto centre_points = ring_sample_points(inner, centre_distances);
        if (!centre_points) {
            return std::unexpected(std::move(centre_points.error()));
        }
        for (const Point3D& q : *centre_points) {
            centre.x += q.x;
            centre.y += q.y;
        }
        // The centre is the mean of the samples, not the centroid of the area; the lower limit of
        // 1 avoids a division by zero.
        const double count = static_cast<double>(std::max<std::size_t>(1, centre_points->size()));
        centre.x /= count;
        centre.y /= count;
    }

    std::vector<double> distances;
    // A longer outer ring spreads the matches apart, so the inner ring is sampled more densely by
    // the same ratio. With lengths 300 and 100 the factor is 3, and samples on lines lie at most
    // about 0.67 apart.
    for (double d : ring_sample_distances(inner, std::max(outer_length / inner_length, 1.0))) {
        // Moves the samples into the one turn that begins at the entry. With entry 30 and length
        // 100, 10 becomes 110, while 30 becomes 130 and is dropped below, since both ends are
        // added separately. A single shift is enough as long as the entry lies within the ring's
        // length.
        if (d <= entry + kSamePoint) {
            d += inner_length;
        }
        if (d < entry + inner_length - kSamePoint) {
            distances.push_back(d);
        }
    }
    std::sort(distances.begin(), distances.end());
    distances.insert(distances.begin(), entry);
    distances.push_back(entry + inner_length);

    // Every sample reads both rings: each through its lengths summed once
    // and its segments filed by place, not a pass over the whole ring.
    const RingQueries inner_queries(inner);
    std::optional<RingQueries> outer_queries;
    if (which == 0) {
        outer_queries.emplace(outer);
    }
    std::vector<Sample> samples;
    samples.reserve(distances.size());
    for (const double d : distances) {
        auto p = inner_queries.point_at(d);
        if (!p) {
            return std::unexpected(std::move(p.error()));
        }
        Sample sample{*p, (d - entry) / inner_length, {}, 0.0};
        if (which == 0) {
            auto match = outer_queries->closest(*p);
            if (!match) {
                return std::unexpected(std::move(match.error()));
            }
            sample.x = match->point;
            sample.dx = match->distance;
        } else {
            auto match = ray_match(polyline, centre, *p);
            if (!match) {
                return std::optional<SpiralCrossing>{};
            }
            sample.x = match->first;
            sample.dx = match->second;
        }
        samples.push_back(sample);
    }

    // The matches must travel one way along the outer ring.
    int direction = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        double change = samples[i].dx - samples[i - 1].dx;
        // Takes the shorter way over the ring's seam: on a length of 100, going from 98 to 1 gives
        // -97, which becomes +3.
        if (change > outer_length / 2.0) {
            change -= outer_length;
        } else if (change < -outer_length / 2.0) {
            change += outer_length;
        }
        // Neighbouring samples may share one match, for example at a corner, and such a standstill
        // sets no direction.
        if (std::fabs(change) <= kSamePoint) {
            continue;
        }
        const int sign = change > 0.0 ? 1 : -1;
        if (direction == 0) {
            direction = sign;
        } else if (sign != direction) {
            return std::optional<SpiralCrossing>{};
        }
    }

    double dmax = 0.0;
    double dmin = std::numeric_limits<double>::infinity();
    for (const Sample& s : samples) {
        const double gap = planar_distance(s.p, s.x);
        dmax = std::max(dmax, gap);
        dmin = std::min(dmin, gap);
    }
    int turns = 1;
    if (dmin > kSamePoint) {
        // The more uneven the gap between the rings, the more turns it is spread over: a widest
        // gap of 9 and a narrowest of 1 give ceil(4.5) = 5. Rings that touch keep a single turn,
        // which also avoids dividing by zero.
        const double m = std::ceil(dmax / (2.0 * dmin));
        if (std::isfinite(m)) {
            turns = static_cast<int>(std::clamp(m, 1.0, static_cast<double>(kMaxTurns)));
        }
    }

    std::vector<Point3D> points;
    points.reserve(static_cast<std::size_t>(turns) * samples.size());
    for (int i = 0; i < turns; ++i) {
        for (const Sample& s : samples) {
            const double tau = (i + s.phi) / turns;
            // tau grows from 0 to 1 over all turns, and w has zero slope at both ends, so the path
            // leaves one ring and joins the other gradually. Halfway round the second of three
            // turns tau is 0.5 and w is 0.5.
            const double w = tau * tau * (3.0 - 2.0 * tau);
            const Point3D q{s.p.x + w * (s.x.x - s.p.x), s.p.y + w * (s.x.y - s.p.y), 0.0};
            // A long step means the matches jumped along the outer ring, so the attempt is given
            // up rather than bridged with a straight cut.
            if (!points.empty() && planar_distance(points.back(), q) > kMaxStep) {
                return std::optional<SpiralCrossing>{};
            }
            points.push_back(q);
        }
    }

    SpiralCrossing crossing;
    // The last sample has w = 1, so the path ends exactly on its match.
    crossing.entry_distance = samples.back().dx;
    for (std::size_t i = 1; i < points.size(); ++i) {
        // The last sample of one turn and the first of the next are one point.
        if (planar_distance(points[i - 1], points[i]) <= kSamePoint) {
            continue;
        }
        crossing.segments.push_back(CutSegment::line(points[i - 1], points[i]));
    }
    return std::optional<SpiralCrossing>{std::move(crossing)};
}

}  // namespace

std::vector<double> ring_sample_distances(const path::BasePath& ring, double factor) {
    std::vector<double> distances;
    double start = 0.0;
    for (const path::PathSegment& segment : ring.segment_span()) {
        const double length = segment.length();
        const double spacing =
            segment.is_arc() ? std::min(std::sqrt(kChordFactor * segment.radius), kLineSpacing)
                             : kLineSpacing;
        const double wanted = std::ceil(length * factor / spacing);
        // A segment gets at least one sample, even when zero length or zero radius makes the count
        // zero, NaN or infinite; the limit keeps the cast in range.
        const std::size_t n = (wanted > 0.0 && std::isfinite(wanted))
                                  ? static_cast<std::size_t>(std::min(wanted, 1e9))
                                  : 1;
        for (std::size_t i = 0; i < n; ++i) {
            distances.push_back(start + length * static_cast<double>(i) / static_cast<double>(n));
        }
        start += length;
    }
    return distances;
}

CamResult<std::vector<Point3D>> ring_sample_points(const path::BasePath& ring,
                                                   std::span<const double> distances) {
    const RingQueries queries(ring);
    std::vector<Point3D> points;
    points.reserve(distances.size());
    for (const double d : distances) {
        auto p = queries.point_at(d);
        if (!p) {
            return std::unexpected(std::move(p.error()));
        }
        points.push_back(*p);
    }
    return points;
}

CamResult<std::optional<SpiralCrossing>> ring_spiral_crossing(const path::BasePath& inner,
                                                              const path::BasePath& outer,
                                                              double entry) {
    for (int which = 0; which < 2; ++which) {
        auto crossing = attempt(inner, outer, entry, which);
        // Only an empty result moves on to the ray match; errors are passed on without a second
        // try.
        if (!crossing || *crossing) {
            return crossing;
        }
    }
    return std::optional<SpiralCrossing>{};
}

}  // namespace rid_uri::operation::pocket::clearing
