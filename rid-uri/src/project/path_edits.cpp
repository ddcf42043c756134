/*
 * Offsets paths into new closed outlines and moves the start of a closed path to a chosen point.
 * An offset turns the segments into polygons or a polyline, lets lib_polygon do the geometry, and
 * builds paths from the polygons that come back; offset_with then keeps the longest of them.
 * Reordering works on the segments themselves, so arcs stay arcs there. Failures travel back as
 * CamResult errors, while a shape that leaves nothing to offset gives an empty but successful
 * result.
 */
#include "rid_uri/project/path_edits.hpp"

#include <cmath>
#include <utility>

#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/project/path_polygon.hpp"

namespace rid_uri::project {
namespace {

// How close a point must be to a segment end to count as that end.
constexpr double kEndTolerance = 1e-4;

// The part of `s` between two of its points, keeping an arc's centre and turn.
PathSegment piece_of(const PathSegment& s, const Point3D& from, const Point3D& to) {
    // The whole arc's sweep no longer fits the piece, so just its sign is handed on: a sweep of
    // -1.2 passes true and keeps the turn.
    if (s.is_arc()) {
        return PathSegment::arc_from_end_points(from, to, s.center, s.sweep < 0.0);
    }
    return PathSegment::line(from, to);
}

// Offsets smaller than this return the path itself.
constexpr double kMinOffset = 1e-4;

lib_polygon::JoinStyle join_style(OffsetJoin join) {
    switch (join) {
        case OffsetJoin::Bevel: return lib_polygon::JoinStyle::Square;
        case OffsetJoin::Round: return lib_polygon::JoinStyle::Round;
        case OffsetJoin::Miter: return lib_polygon::JoinStyle::Miter;
    }
    // Reached by a value that is not listed above.
    return lib_polygon::JoinStyle::Round;
}

std::vector<lib_polygon::Polygon> offset_closed_polygon(const lib_polygon::Polygon& polygon,
                                                        double distance, OffsetJoin join) {
    lib_polygon::OffsetOptions options;
    options.execution = lib_polygon::Execution::serial();
    // Equal to the limit that offset_base_path sets for open paths.
    options.miter_limit = 2.0;
    options.verify = false;
    options.join = join_style(join);
    const lib_polygon::PolygonSet set(std::vector<lib_polygon::Polygon>{polygon});
    return lib_polygon::polygon_offset_unchecked(set, distance, options).polygons();
}

CamResult<std::vector<BasePath>> paths_from_offset_polygons(
    const std::vector<lib_polygon::Polygon>& polygons, const std::string& base_name) {
    std::vector<BasePath> paths;
    for (size_t i = 0; i < polygons.size(); ++i) {
        auto path = BasePath::from_polygon(polygons[i], base_name + "_" + std::to_string(i),
                                           nullptr);
        if (!path) {
            return std::unexpected(path.error());
        }
        // A polygon may yield no path without that being an error. Its index stays used up, so
        // when the second of three is dropped the names end in _0 and _2.
        if (*path) {
            paths.push_back(std::move(**path));
        }
    }
    return paths;
}

}  // namespace

CamResult<std::vector<BasePath>> offset_base_path(const Path& path, double distance,
                                                  OffsetJoin join) {
    const SharedSegments segments = path.segments();
    if (segments->empty()) {
        return std::vector<BasePath>{};
    }
    // The sign does not matter here, so -0.00005 counts as no offset too. The single entry keeps
    // the path's id, name and open or closed state and shares its segment list.
    if (std::fabs(distance) < kMinOffset) {
        std::vector<BasePath> copy;
        copy.emplace_back(path.id(), path.name(), segments, path.attributes(), path.closed());
        return copy;
    }
    std::vector<lib_polygon::Polygon> polygons;
    if (path.closed()) {
        auto polygon = polygon_from_segments(*segments);
        if (!polygon) {
            return std::vector<BasePath>{};
        }
        // A clockwise outline has a negative signed area. Turning it round first gives the
        // distance the same meaning whichever way the path was drawn.
        if (polygon->signed_area() < 0) {
            *polygon = polygon->reversed();
        }
        polygons = offset_closed_polygon(*polygon, distance, join);
    } else {
        // Arcs of an open path are taken as their chords.
        std::vector<lib_polygon::Vec2> line;
        line.reserve(segments->size() + 1);
        // The starts plus the last end describe the line, so three segments give four points. This
        // relies on a segment ending where the next one starts; z is dropped.
        for (const PathSegment& s : *segments) {
            line.push_back({s.start.x, s.start.y});
        }
        line.push_back({segments->back().end.x, segments->back().end.y});
        lib_polygon::StrokeOptions options;
        options.miter_limit = 2.0;
        options.cap = lib_polygon::CapStyle::Round;
        options.join = lib_polygon::StrokeJoin::Miter;
        polygons = lib_polygon::offset_open_polyline(line, distance, options).polygons();
    }
    const auto name = path.name();
    return paths_from_offset_polygons(polygons, (name ? *name : "null") + "_offset");
}

CamResult<std::vector<BasePath>> BasePath::offset_paths(double distance, OffsetJoin join) const {
    return offset_base_path(*this, distance, join);
}

CamResult<std::optional<BasePath>> Path::offset_with(double distance, OffsetJoin join) const {
    auto paths = offset_paths(distance, join);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    // An offset that leaves nothing is a success without a path, which callers must tell apart
    // from an error.
    if (paths->empty()) {
        return std::optional<BasePath>();
    }
    size_t best = 0;
    double best_length = (*paths)[0].length();
    for (size_t i = 1; i < paths->size(); ++i) {
        const double length = (*paths)[i].length();
        // The strict comparison lets the first of equally long paths win: lengths 10, 14 and 14
        // pick index 1.
        if (length > best_length) {
            best = i;
            best_length = length;
        }
    }
    return std::optional<BasePath>(std::move((*paths)[best]));
}

CamResult<std::optional<BasePath>> Path::offset(double distance) const {
    return offset_with(distance, OffsetJoin::Round);
}

// Cuts the segment that holds the position and begins with its second half: A B C cut within B
// becomes B2 C A B1. The result is a new path with its own id, except that a path without segments
// keeps its id and name.
CamResult<BasePath> reordered_path(const Path& path, const PathPosition& position) {
    if (!path.closed()) {
        return std::unexpected(CamError::invalid_argument("Can only reorder closed paths"));
    }
    const SharedSegments shared = path.segments();
    const SegmentList& segments = *shared;
    if (segments.empty()) {
        return BasePath(path.id(), path.name(), shared, copy_attributes(path.attributes()), true);
    }
    auto point = point_on_path(position, segments);
    // Ends the call before segment_index is used to index the list.
    if (!point) {
        return std::unexpected(point.error());
    }
    const Point3D p = *point;
    const std::size_t n = segments.size();
    const std::size_t i = position.segment_index;
    const PathSegment& split = segments[i];
    const bool near_start = geometry::distance_3d(p, split.start) <= kEndTolerance;
    const bool near_end = geometry::distance_3d(p, split.end) <= kEndTolerance;

    SegmentList out;
    // Room for the n - 1 untouched segments, the two pieces and a closing line.
    out.reserve(n + 2);
    // Goes from the segment after the cut to the end, then from the front up to the cut: n = 4 and
    // i = 1 give 2, 3, 0.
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
        // The cut falls on the segment's end, so the segment stays whole and goes last. Cutting it
        // would leave a piece of nearly no length.
        append_others();
        out.push_back(split);
    } else {
        out.push_back(piece_of(split, p, split.end));
        append_others();
        out.push_back(piece_of(split, split.start, p));
    }
    // Matters when the cut is at the start of a segment whose predecessor ends elsewhere, for
    // example the first segment of a path whose last one stops short of it.
    if (geometry::distance_3d(out.back().end, p) > kEndTolerance) {
        out.push_back(PathSegment::line(out.back().end, p));
    }
    return BasePath(Uuid::new_v4(), derived_name(path.name(), "_reordered"),
                    std::make_shared<const SegmentList>(std::move(out)),
                    copy_attributes(path.attributes()), true);
}

CamResult<BasePath> BasePath::reordered_from(const PathPosition& position) const {
    return reordered_path(*this, position);
}

}  // namespace rid_uri::project
