/*
 * Rewrites paths so that pieces shorter than a minimum length are merged into their neighbours,
 * and cuts ranges out of rows of sweeps and powers. resolvable_cuts turns each cut into a path,
 * passes it through resolvable_path and builds a cut of the same kind from the result.
 * resolvable_path first flattens short arcs, then merges the shortest short line again and again
 * until none is left or too few segments remain to go on.
 */
#include "rid_uri/operation/laser/resolvable.hpp"

#include <cmath>
#include <utility>

#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::operation {
namespace {

using path::PathSegment;

// Measured in XY only, so a purely vertical move has length 0 and counts as short.
double plan_length(const PathSegment& s) {
    return std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
}

// The sweep is signed and in radians: radius 2 with a sweep of -1.5 gives 3. Height is ignored
// here too.
double arc_length(const PathSegment& s) {
    return s.radius * std::abs(s.sweep);
}

// The point at fraction t of an arc, Z between its end heights.
Point3D arc_point(const PathSegment& arc, double t) {
    const double angle = arc.start_angle + t * arc.sweep;
    return {arc.center.x + arc.radius * std::cos(angle),
            arc.center.y + arc.radius * std::sin(angle),
            arc.start.z + t * (arc.end.z - arc.start.z)};
}

// The earliest of the shortest straight segments shorter than `min_length`.
std::optional<size_t> shortest_short_line(const std::vector<PathSegment>& work, double min_length) {
    std::optional<size_t> best;
    double best_length = 0.0;
    for (size_t i = 0; i < work.size(); ++i) {
        if (work[i].is_arc()) {
            continue;
        }
        const double l = plan_length(work[i]);
        if (l < min_length && (!best || l < best_length)) {
            best = i;
            best_length = l;
        }
    }
    return best;
}

// One merge step around the short straight segment i; false when it has no
// neighbour (a lone segment).
bool merge_short_line(std::vector<PathSegment>& work, size_t i, bool closed, double min_length) {
    const size_t n = work.size();
    // On a closed path the neighbours wrap around, so the first segment follows the last.
    // resolvable_path calls this for a closed path only with more than three segments, so the two
    // neighbours are distinct.
    std::optional<size_t> prev;
    std::optional<size_t> next;
    if (i > 0) {
        prev = i - 1;
    } else if (closed) {
        prev = n - 1;
    }
    if (i + 1 < n) {
        next = i + 1;
    } else if (closed) {
        next = 0;
    }
    const auto straight = [&](std::optional<size_t> k) { return k && !work[*k].is_arc(); };
    if (straight(prev) || straight(next)) {
        // A straight neighbour is preferred to an arc, and the shorter of two straight ones is
        // taken, the previous one on a tie.
        const bool use_prev = straight(prev) && (!straight(next) || plan_length(work[*prev]) <=
                                                                        plan_length(work[*next]));
        if (use_prev) {
            // The joined line keeps the two outer end points and drops the corner between them, so
            // the path stays connected. On a closed path a merge across the seam moves the start
            // point.
            work[*prev] = PathSegment::line(work[*prev].start, work[i].end);
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            work[i] = PathSegment::line(work[i].start, work[*next].end);
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(*next));
        }
        return true;
    }
    if (!prev && !next) {
        return false;
    }
    const bool use_prev = prev && (!next || arc_length(work[*prev]) <= arc_length(work[*next]));
    const size_t a = use_prev ? *prev : *next;
    const PathSegment arc = work[a];
    const double length = arc_length(arc);
    // Cutting min_length off so short an arc would leave no more than min_length of it, so the
    // whole arc becomes its chord. The segment count stays the same; the next round finds the
    // short line beside a straight neighbour and can merge them.
    if (length <= 2.0 * min_length) {
        work[a] = PathSegment::line(arc.start, arc.end);
        return true;
    }
    // The direction is carried over so that the rest of the arc bends the same way.
    const bool clockwise = arc.sweep < 0.0;
    if (!use_prev) {
        // The chord comes off the arc's start, which touches the short line.
        const Point3D split = arc_point(arc, min_length / length);
        work[a] = PathSegment::arc_from_end_points(split, arc.end, arc.center, clockwise);
        work.insert(work.begin() + static_cast<std::ptrdiff_t>(a),
                    PathSegment::line(arc.start, split));
    } else {
        // With a length of 1.0 and a min_length of 0.2 the split lies at 0.8 of the arc, and the
        // chord over the last 0.2 goes in after it, next to the short line. That chord is what the
        // next round can merge.
        const Point3D split = arc_point(arc, 1.0 - min_length / length);
        work[a] = PathSegment::arc_from_end_points(arc.start, split, arc.center, clockwise);
        work.insert(work.begin() + static_cast<std::ptrdiff_t>(a) + 1,
                    PathSegment::line(split, arc.end));
    }
    return true;
}

}  // namespace

// Each power belongs to the interval between two neighbouring sweeps, so three sweeps need exactly
// two powers.
CamResult<Row> Row::create(double y, std::vector<double> sweeps, std::vector<uint32_t> powers) {
    if (sweeps.size() < 2 || powers.size() + 1 != sweeps.size()) {
        return std::unexpected(CamError::invalid_argument(
            "Row needs ≥2 sweeps and powers.length == sweeps.length - 1"));
    }
    return Row(y, std::move(sweeps), std::move(powers));
}

// The range counts powers and excludes last, while the sweeps include it as the closing bound.
// With 5 sweeps and 4 powers, slice(1, 3) gives sweeps 1 to 3 and powers 1 and 2. An empty or
// out-of-range request gives nothing.
std::optional<Row> Row::slice(size_t first, size_t last) const {
    if (last < first || last > powers_.size() || last >= sweeps_.size() || first == last) {
        return std::nullopt;
    }
    auto row = create(y_,
                      std::vector<double>(sweeps_.begin() + static_cast<std::ptrdiff_t>(first),
                                          sweeps_.begin() + static_cast<std::ptrdiff_t>(last) + 1),
                      std::vector<uint32_t>(powers_.begin() + static_cast<std::ptrdiff_t>(first),
                                            powers_.begin() + static_cast<std::ptrdiff_t>(last)));
    if (!row) {
        return std::nullopt;
    }
    return std::move(*row);
}

path::BasePath resolvable_path(const path::Path& path, double min_length) {
    const bool closed = path.closed();
    const path::SharedSegments segments = path.segments();
    std::vector<PathSegment> work;
    work.reserve(segments->size());
    for (const PathSegment& s : *segments) {
        // Short arcs become chords up front because the loop below looks only for short straight
        // segments. The merge step leaves no arc shorter than min_length, so this pass need not be
        // repeated.
        work.push_back(s.is_arc() && arc_length(s) < min_length ? PathSegment::line(s.start, s.end)
                                                                : s);
    }
    // A closed path keeps at least three segments and an open one at least one, so a tiny path can
    // come out with short segments still in it.
    const size_t floor = closed ? 3 : 1;
    while (work.size() > floor) {
        const std::optional<size_t> shortest = shortest_short_line(work, min_length);
        if (!shortest || !merge_short_line(work, *shortest, closed, min_length)) {
            break;
        }
    }
    // The result has a fresh identifier but keeps the name and closedness of its source.
    return path::BasePath(lib_base::Uuid::new_v4(), path.name(), std::move(work), closed);
}

// Half the width is the minimum length, so a width of 0.2 merges pieces under 0.1. The output has
// one entry for each cut, in order; a cut that cannot be rebuilt leaves its error in its own place
// and the others go on.
std::vector<CamResult<toolpath::plan::CuttingPath>> resolvable_cuts(
    std::span<const toolpath::plan::CuttingPath> cuts, double width) {
    using toolpath::plan::CutSegment;
    std::vector<CamResult<toolpath::plan::CuttingPath>> out;
    out.reserve(cuts.size());
    for (const toolpath::plan::CuttingPath& cut : cuts) {
        const bool loop = cut.is_loop();
        const path::BasePath resolved =
            resolvable_path(path::cutting_path_to_base_path(cut.segments(), loop), 0.5 * width);
        std::vector<CutSegment> pieces;
        pieces.reserve(resolved.segment_span().size());
        for (const PathSegment& s : resolved.segment_span()) {
            pieces.push_back(s.is_arc() ? CutSegment::arc(s.start, s.end, s.center, s.sweep < 0.0)
                                        : CutSegment::line(s.start, s.end));
        }
        if (loop) {
            auto built = toolpath::plan::CuttingLoop::create(std::move(pieces));
            out.push_back(built ? CamResult<toolpath::plan::CuttingPath>(*built)
                                : std::unexpected(built.error()));
        } else {
            auto built = toolpath::plan::CuttingLine::create(std::move(pieces));
            out.push_back(built ? CamResult<toolpath::plan::CuttingPath>(*built)
                                : std::unexpected(built.error()));
        }
    }
    return out;
}

}  // namespace rid_uri::operation
