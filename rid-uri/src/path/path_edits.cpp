#include "rid_uri/path/path_edits.hpp"

#include <utility>

namespace rid_uri::path {
namespace {

// How close a point must be to a segment end to count as that end.
constexpr double kEndTolerance = 1e-4;

// The part of `s` between two of its points, keeping an arc's centre and turn.
PathSegment piece_of(const PathSegment& s, const Point3D& from, const Point3D& to) {
    if (s.is_arc()) {
        return PathSegment::arc_from_end_points(from, to, s.center, s.sweep < 0.0);
    }
    return PathSegment::line(from, to);
}

}  // namespace

CamResult<BasePath> reordered_path(const Path& path, const PathPosition& position) {
    // An empty path comes back under its own id, any other under a new one.
    const bool empty = path.segments()->empty();
    return reordered_path(path, position, empty ? path.id() : Uuid::new_v4());
}

CamResult<BasePath> reordered_path(const Path& path, const PathPosition& position, const Uuid& id) {
    if (!path.closed()) {
        return std::unexpected(CamError::invalid_argument("Can only reorder closed paths"));
    }
    const SharedSegments shared = path.segments();
    const SegmentList& segments = *shared;
    if (segments.empty()) {
        return BasePath(id, path.name(), shared, copy_attributes(path.attributes()), true);
    }
    auto point = point_on_path(position, segments);
    if (!point) {
        return std::unexpected(point.error());
    }
    const Point3D p = *point;
    const std::size_t n = segments.size();
    const std::size_t i = position.segment_index;
    const PathSegment& split = segments[i];
    const bool near_start = rid_uri::distance_3d(p, split.start) <= kEndTolerance;
    const bool near_end = rid_uri::distance_3d(p, split.end) <= kEndTolerance;

    SegmentList out;
    out.reserve(n + 2);
    const auto append_others = [&] {
        for (std::size_t k = i + 1; k < n; ++k) {
            out.push_back(segments[k]);
        }
        for (std::size_t k = 0; k < i; ++k) {
            out.push_back(segments[k]);
        }
    };
    if (near_start) {
        // Also when the point is near both ends (a tiny segment, or a full
        // circle split where it begins): the segment is cut once, first.
        out.push_back(split);
        append_others();
    } else if (near_end) {
        append_others();
        out.push_back(split);
    } else {
        out.push_back(piece_of(split, p, split.end));
        append_others();
        out.push_back(piece_of(split, split.start, p));
    }
    if (rid_uri::distance_3d(out.back().end, p) > kEndTolerance) {
        out.push_back(PathSegment::line(out.back().end, p));
    }
    return BasePath(id, derived_name(path.name(), "_reordered"),
                    std::make_shared<const SegmentList>(std::move(out)),
                    copy_attributes(path.attributes()), true);
}

CamResult<BasePath> BasePath::reordered_from(const PathPosition& position) const {
    return reordered_path(*this, position);
}

}  // namespace rid_uri::path
