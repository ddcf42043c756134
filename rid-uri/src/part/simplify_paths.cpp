#include "rid_uri/part/simplify_paths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/path/convert.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::part {
namespace {

using path::PathSegment;
using path::SegmentList;

// Runs of arcs whose radii differ by this factor or more are not merged.
constexpr double kArcRadiusRatio = 2.0;

// The second line continues the first one straight on in its direction.
bool continues_straight(const PathSegment& previous, const Point3D& next_end) {
    const double ux = previous.end.x - previous.start.x;
    const double uy = previous.end.y - previous.start.y;
    const double vx = next_end.x - previous.end.x;
    const double vy = next_end.y - previous.end.y;
    return std::fabs(ux * vy - uy * vx) <= kSimplifyEpsilon && ux * vx + uy * vy >= 0.0;
}

bool both_lines(const PathSegment& a, const PathSegment& b) {
    return !a.is_arc() && !b.is_arc();
}

bool extends_arc_run(const PathSegment& first, const PathSegment& last, const PathSegment& next) {
    if (!next.is_arc() || (next.sweep < 0.0) != (first.sweep < 0.0)) {
        return false;
    }
    if (!(last.radius > 0.0) || !(next.radius > 0.0)) {
        return false;
    }
    const double big = std::fmax(last.radius, next.radius);
    const double small = std::fmin(last.radius, next.radius);
    return big / small < kArcRadiusRatio;
}

// Consecutive arcs of one circle and turn, together at most half a turn,
// become one arc when one fits them.
SegmentList merge_arc_runs(const SegmentList& segments) {
    SegmentList out;
    out.reserve(segments.size());
    std::size_t i = 0;
    while (i < segments.size()) {
        const PathSegment& first = segments[i];
        if (!first.is_arc()) {
            out.push_back(first);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < segments.size() && extends_arc_run(first, segments[end - 1], segments[end])) {
            ++end;
        }
        const std::span<const PathSegment> run(segments.data() + i, end - i);
        if (run.size() >= 2) {
            double total = 0.0;
            for (const PathSegment& s : run) {
                total += std::fabs(s.sweep);
            }
            if (total <= std::numbers::pi) {
                if (auto merged = path::fit_arc_to_points(run)) {
                    out.push_back(*merged);
                    i = end;
                    continue;
                }
            }
        }
        out.insert(out.end(), run.begin(), run.end());
        i = end;
    }
    return out;
}

[[nodiscard]] CamResult<SegmentList> refit_line_runs(const SegmentList& segments) {
    SegmentList out;
    out.reserve(segments.size());
    SegmentList run;
    const auto flush = [&]() -> CamResult<void> {
        if (run.empty()) {
            return {};
        }
        auto refit = path::refit_segments(run);
        if (!refit) {
            return std::unexpected(refit.error());
        }
        out.insert(out.end(), refit->begin(), refit->end());
        run.clear();
        return {};
    };
    for (const PathSegment& s : segments) {
        if (s.is_arc()) {
            if (auto done = flush(); !done) {
                return std::unexpected(done.error());
            }
            out.push_back(s);
        } else {
            run.push_back(s);
        }
    }
    if (auto done = flush(); !done) {
        return std::unexpected(done.error());
    }
    return out;
}

[[nodiscard]] CamResult<SegmentList> refit(const SegmentList& segments, bool closed) {
    const bool all_lines =
        std::none_of(segments.begin(), segments.end(), [](const auto& s) { return s.is_arc(); });
    if (all_lines) {
        std::vector<lib_polygon::Vec2> points;
        points.reserve(segments.size() + 1);
        if (!closed) {
            points.push_back({segments.front().start.x, segments.front().start.y});
        }
        for (const PathSegment& s : segments) {
            const Point3D& p = closed ? s.start : s.end;
            points.push_back({p.x, p.y});
        }
        auto fitted = path::fit_points_to_segments(points, closed);
        if (!fitted) {
            return std::unexpected(fitted.error());
        }
        return fitted->size() < segments.size() ? std::move(*fitted) : segments;
    }
    auto refitted = refit_line_runs(merge_arc_runs(segments));
    if (!refitted) {
        return std::unexpected(refitted.error());
    }
    return refitted->size() < segments.size() ? std::move(*refitted) : segments;
}

}  // namespace

CamResult<SegmentList> simplify_segments(std::span<const PathSegment> segments, bool closed) {
    SegmentList kept;
    for (const PathSegment& s : segments) {
        if (distance_3d(s.start, s.end) > kSimplifyEpsilon) {
            kept.push_back(s);
        }
    }
    if (kept.empty()) {
        return kept;
    }

    SegmentList joined;
    joined.reserve(kept.size());
    joined.push_back(kept.front());
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const Point3D& previous_end = joined.back().end;
        if (distance_3d(previous_end, kept[i].start) > kSimplifyEpsilon) {
            joined.push_back(kept[i].with_moved_end(previous_end, /*move_end=*/false));
        } else {
            joined.push_back(kept[i]);
        }
    }
    if (closed && distance_3d(joined.back().end, joined.front().start) > kSimplifyEpsilon) {
        joined.back() = joined.back().with_moved_end(joined.front().start, /*move_end=*/true);
    }

    SegmentList merged;
    if (joined.size() >= 2) {
        merged.reserve(joined.size());
        for (const PathSegment& s : joined) {
            if (!merged.empty() && both_lines(merged.back(), s) &&
                continues_straight(merged.back(), s.end)) {
                merged.back().end = s.end;
            } else {
                merged.push_back(s);
            }
        }
        if (closed && merged.size() >= 2 && both_lines(merged.back(), merged.front()) &&
            continues_straight(merged.back(), merged.front().end)) {
            merged.front().start = merged.back().start;
            merged.pop_back();
        }
    } else {
        merged = std::move(joined);
    }

    if (merged.size() < 3) {
        return merged;
    }
    return refit(merged, closed);
}

CamResult<PathMap> simplify_paths(const PathMap& paths) {
    PathMap out;
    for (const auto& [id, p] : paths) {
        const path::BasePath* base = p ? p->as_base_path() : nullptr;
        if (base == nullptr) {
            out.emplace(id, p);
            continue;
        }
        auto segments = simplify_segments(base->segment_span(), base->closed());
        if (!segments) {
            return std::unexpected(segments.error());
        }
        if (segments->empty()) {
            continue;
        }
        out.emplace(id, std::make_shared<path::BasePath>(
                            base->id(), base->name(),
                            std::make_shared<const SegmentList>(std::move(*segments)),
                            base->attributes(), base->closed()));
    }
    return out;
}

}  // namespace rid_uri::part
