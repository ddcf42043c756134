/*
 * Builds a ramp that follows a path between two distances while its height changes evenly from one
 * Z to another, without dipping under the path at the points it passes. The direction is chosen
 * first, then the stretch is cut into pieces at segment joints, and last the pieces are chained
 * into new segments. Each piece carries its distance from the ramp's start, which sets its height.
 * Smaller helpers test how tightly a path's beginning stays together and find the lowest start
 * height of a cut.
 */
#include "rid_uri/path/path_ramp.hpp"

#include <cmath>
#include <optional>

namespace rid_uri::path {
namespace {

// Pieces this short add nothing to a ramp unless they change height.
constexpr double kTinyPiece = 1e-6;
// A closed path is ramped backwards only when that is shorter by more than this.
constexpr double kDirectionTolerance = 1e-9;
constexpr int kStartSamples = 16;

// The end of one piece of a source segment along the ramp.
struct RampVertex {
    SegmentKind kind = SegmentKind::Line;
    Point3D center;  // arc pieces: the source segment's centre
    bool clockwise = false;
    double x = 0.0;
    double y = 0.0;
    double distance = 0.0;  // along the ramp from its start
    double path_z = 0.0;    // the source segment's own Z here
};

class RampWalk {
  public:
    RampWalk(std::span<const PathSegment> segments, bool forward)
        : segments_(segments), forward_(forward) {}

    // The piece of segment `index` between fractions `from_t` and `to_t`,
    // ending `distance` along the ramp.
    void add(std::size_t index, double from_t, double to_t, double distance) {
        const PathSegment& s = segments_[index];
        // Walking backwards passes from_t above to_t, hence the absolute value.
        const double piece = s.length() * std::fabs(to_t - from_t);
        // A tiny arc has to go: if its ends fell on one point, arc_from_end_points would turn it
        // into a full circle. A vertical line has no XY length but is kept for its change in
        // height.
        if (piece <= kTinyPiece && (s.is_arc() || std::fabs(s.start.z - s.end.z) <= kTinyPiece)) {
            return;
        }
        const Point3D p = s.point_at(to_t);
        // Walking an arc backwards reverses its turn, so a clockwise segment becomes a
        // counterclockwise piece.
        const bool own_turn = s.sweep < 0.0;
        vertices_.push_back(
            RampVertex{s.kind, s.center, forward_ ? own_turn : !own_turn, p.x, p.y, distance, p.z});
    }

    const std::vector<RampVertex>& vertices() const { return vertices_; }

  private:
    std::span<const PathSegment> segments_;
    bool forward_;
    std::vector<RampVertex> vertices_;
};

std::optional<Point3D> point_at_distance(const Path& path, std::span<const PathSegment> segments,
                                         double distance) {
    auto position = path.position_at_distance(distance);
    if (!position) {
        return std::nullopt;
    }
    auto point = point_on_path(*position, segments);
    if (!point) {
        return std::nullopt;
    }
    return *point;
}

}  // namespace

CamResult<std::vector<PathSegment>> ramp_along_path(const Path& path, double from, double to,
                                                    double z_start, double z_end) {
    std::vector<PathSegment> out;
    if (from == to) {
        return out;
    }
    const SharedSegments shared = path.segments();
    const std::span<const PathSegment> segments = *shared;
    const std::size_t n = segments.size();
    const double total = path.length();
    const bool closed = path.closed();

    bool forward = true;
    double span = 0.0;
    if (closed) {
        // The forward distance, taken across the seam when negative. On a loop of 100, going from
        // 90 to 10 gives 20 forward and 80 back, so the ramp runs forward; from 10 to 90 gives 80
        // and 20, so it runs backwards with a span of 20.
        double gap = to - from;
        if (gap < 0.0) {
            gap += total;
        }
        const double back = total - gap;
        forward = !(back + kDirectionTolerance < gap);
        span = forward ? gap : back;
    } else {
        forward = to > from;
        span = forward ? to - from : from - to;
    }

    auto ps = path.position_at_distance(from);
    if (!ps) {
        return std::unexpected(ps.error());
    }
    auto pe = path.position_at_distance(to);
    if (!pe) {
        return std::unexpected(pe.error());
    }
    // Distances at which each segment starts and ends: lengths 10 and 20 give starts 0, 10 and
    // ends 10, 30.
    std::vector<double> starts(n);
    std::vector<double> ends(n);
    double walked = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        starts[k] = walked;
        walked += segments[k].length();
        ends[k] = walked;
    }

    RampWalk walk(segments, forward);
    const std::size_t first = ps->segment_index;
    const std::size_t last = pe->segment_index;
    // One piece is enough only when the target lies ahead in the same segment. If it lies behind,
    // the walk goes round the loop and enters this segment again from its start.
    if (forward && first == last && to > from) {
        walk.add(first, ps->t, pe->t, to - from);
    } else if (forward) {
        // A position on a joint is reported at t = 1 of the earlier segment, which then has
        // nothing left to walk.
        if (ps->t < 1.0) {
            walk.add(first, ps->t, 1.0, ends[first] - from);
        }
        std::size_t k = first;
        // Allows n steps, so the walk can come back to its first segment and still ends.
        for (std::size_t step = 0; step < n; ++step) {
            k = (k + 1) % n;
            const double length = segments[k].length();
            double d = starts[k] - from;
            // A segment that starts before `from` is reached only after the seam. On a loop of 100
            // with `from` at 90, the segment starting at 0 lies -90 + 100 = 10 along the ramp.
            if (from > starts[k]) {
                d += total;
            }
            if (k == last) {
                walk.add(k, 0.0, pe->t, d + length * pe->t);
                break;
            }
            walk.add(k, 0.0, 1.0, d + length);
        }
    } else if (first == last && from > to) {
        walk.add(first, ps->t, pe->t, from - to);
    } else {
        if (ps->t > 0.0) {
            walk.add(first, ps->t, 0.0, from - starts[first]);
        }
        std::size_t k = first;
        for (std::size_t step = 0; step < n; ++step) {
            if (k == 0) {
                // An open path has nothing before its first segment; a closed one continues with
                // its last.
                if (!closed) {
                    break;
                }
                k = n - 1;
            } else {
                --k;
            }
            const double length = segments[k].length();
            // Going backwards, a segment is entered at its end, so the distance is measured to
            // there. With `from` at 10 on a loop of 100, the segment ending at 100 is 10 away.
            double d = from - ends[k];
            if (d < 0.0) {
                d += total;
            }
            if (k == last) {
                // The part walked runs from the end down to pe->t, so stopping at t = 0.25 covers
                // three quarters of the length.
                walk.add(k, 1.0, pe->t, d + (1.0 - pe->t) * length);
                break;
            }
            walk.add(k, 1.0, 0.0, d + length);
        }
    }

    auto start = point_on_path(*ps, segments);
    if (!start) {
        return std::unexpected(start.error());
    }
    Point3D previous = *start;
    previous.z = z_start;
    out.reserve(walk.vertices().size());
    for (const RampVertex& v : walk.vertices()) {
        // From Z 5 to -3, a vertex 5 along a span of 20 has q = 0.25 and height 3; if the path
        // lies at 4 there, 4 is used. A zero span counts as finished, which avoids dividing by
        // zero.
        double q = span == 0.0 ? 1.0 : v.distance / span;
        q = q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q);
        // Never below the path itself; a NaN on either side is ignored.
        const double height = std::fmax(z_start + (z_end - z_start) * q, v.path_z);
        const Point3D next{v.x, v.y, height};
        if (v.kind == SegmentKind::Arc) {
            out.push_back(PathSegment::arc_from_end_points(previous, next, v.center, v.clockwise));
        } else {
            out.push_back(PathSegment::line(previous, next));
        }
        // Each segment starts exactly where the one before ended, including its raised height.
        previous = next;
    }
    return out;
}

bool path_start_within_radius(const Path& path, double radius_a, double radius_b) {
    const double radius = std::fmax(radius_a, radius_b);
    // With a radius of 4 on a long path, the first 8 are sampled every 0.5. A straight path is
    // already 4 away at the eighth sample and fails, because the distance must stay strictly below
    // the radius.
    const double reach = std::fmin(path.length(), 2.0 * radius);
    const SharedSegments shared = path.segments();
    const auto origin = point_at_distance(path, *shared, 0.0);
    if (!origin) {
        return false;
    }
    for (int k = 1; k <= kStartSamples; ++k) {
        const auto sample = point_at_distance(path, *shared, k * reach / kStartSamples);
        if (!sample) {
            return false;
        }
        if (!(rid_uri::xy_distance(*origin, *sample) < radius)) {
            return false;
        }
    }
    return true;
}

// Compares segment starts only; an empty loop gives the fallback.
double cut_lowest_start_z(const toolpath::plan::CuttingLoop& loop, double fallback) {
    const auto segments = loop.segments();
    if (segments.empty()) {
        return fallback;
    }
    double lowest = segments.front().start.z;
    for (const toolpath::plan::CutSegment& s : segments) {
        lowest = std::fmin(lowest, s.start.z);
    }
    return lowest;
}

double cut_lowest_start_z(const toolpath::plan::CuttingLine&, double fallback) {
    return fallback;
}

}  // namespace rid_uri::path
