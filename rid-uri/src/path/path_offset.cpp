/*
 * Grows or shrinks closed paths and widens open ones into outlines, then turns the resulting
 * polygons back into paths. offset_base_path picks the route by the closed flag, and both routes
 * end in the same list of polygons. The longest-path functions run the same offset and keep a
 * single result. Errors from the polygon library are converted to the program's own error type on
 * the way out.
 */
#include "rid_uri/path/path_offset.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "path/path_offset_pick.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::path {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// Offsets smaller than this leave the path as it is.
constexpr double kNegligibleOffset = 1e-4;
constexpr double kMiterLimit = 2.0;

// Round leaves the switch and shares the final return, so a value outside the listed ones is
// treated as Round too.
lib_polygon::JoinStyle join_style(OffsetJoin join) {
    switch (join) {
        case OffsetJoin::Bevel:
            return lib_polygon::JoinStyle::Square;
        case OffsetJoin::Miter:
            return lib_polygon::JoinStyle::Miter;
        case OffsetJoin::Round:
            break;
    }
    return lib_polygon::JoinStyle::Round;
}

// One polygon goes in, but several or none may come out: shrinking an outline with a narrow waist
// can split it in two, and shrinking it far enough leaves nothing.
[[nodiscard]] CamResult<std::vector<Polygon>> offset_closed_polygon(const Polygon& polygon,
                                                                    double distance,
                                                                    OffsetJoin join) {
    const lib_polygon::OffsetOptions options{lib_polygon::Execution::serial(), kMiterLimit, false,
                                             join_style(join)};
    auto result = lib_polygon::polygon_offset(PolygonSet({polygon}), distance, options);
    if (!result) {
        return std::unexpected(CamError::from_polygon_error(result.error()));
    }
    return result->polygons();
}

// The segments must not be empty, since the last one is read for the closing point. Three segments
// give four points. The caller's join style does not reach this route, which works with round caps
// and mitred joins.
[[nodiscard]] CamResult<std::vector<Polygon>> widen_open_path(std::span<const PathSegment> segments,
                                                              double distance) {
    // An arc of an open path is taken as its chord.
    std::vector<Vec2> polyline;
    polyline.reserve(segments.size() + 1);
    for (const PathSegment& s : segments) {
        polyline.push_back({s.start.x, s.start.y});
    }
    polyline.push_back({segments.back().end.x, segments.back().end.y});
    const lib_polygon::StrokeOptions options{kMiterLimit, lib_polygon::CapStyle::Round,
                                             lib_polygon::StrokeJoin::Miter};
    auto band = lib_polygon::offset_open_polyline_checked(polyline, distance, options);
    if (!band) {
        return std::unexpected(CamError::from_polygon_error(band.error()));
    }
    return band->polygons();
}

}  // namespace

// The number in a name is the polygon's place in the input, so skipped polygons leave gaps: if the
// first of two is skipped, the other is still named with "_1".
CamResult<std::vector<BasePath>> paths_from_offset_polygons(const std::vector<Polygon>& polygons,
                                                            const std::string& base) {
    std::vector<BasePath> paths;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        if (polygons[i].vertices().size() < 2) {
            continue;
        }
        auto path = BasePath::from_polygon(polygons[i], base + "_" + std::to_string(i), nullptr);
        if (!path) {
            return std::unexpected(path.error());
        }
        // A conversion can succeed and still yield no path; such a polygon is passed over without
        // an error.
        if (*path) {
            paths.push_back(std::move(**path));
        }
    }
    return paths;
}

// An empty result is a success, returned for a path without segments or one that forms no polygon.
// Callers must tell it apart from an error.
CamResult<std::vector<BasePath>> offset_base_path(const Path& path, double distance,
                                                  OffsetJoin join) {
    const SharedSegments shared = path.segments();
    const std::span<const PathSegment> segments = *shared;
    if (segments.empty()) {
        return std::vector<BasePath>{};
    }
    // The size alone counts, so -0.00005 is negligible as well. The result then keeps the path's
    // id and name and shares its segments, with no "_offset" added.
    if (std::fabs(distance) < kNegligibleOffset) {
        std::vector<BasePath> same;
        same.emplace_back(path.id(), path.name(), shared, copy_attributes(path.attributes()),
                          path.closed());
        return same;
    }
    CamResult<std::vector<Polygon>> polygons;
    if (path.closed()) {
        std::optional<Polygon> polygon = polygon_from_segments(segments);
        if (!polygon) {
            return std::vector<BasePath>{};
        }
        // Counter-clockwise, so that a positive distance always grows the outline.
        if (polygon->signed_area() < 0.0) {
            polygon = polygon->reversed();
        }
        polygons = offset_closed_polygon(*polygon, distance, join);
    } else {
        polygons = widen_open_path(segments, distance);
    }
    if (!polygons) {
        return std::unexpected(std::move(polygons.error()));
    }
    return paths_from_offset_polygons(*polygons, derived_name(path.name(), "_offset"));
}

std::optional<std::size_t> longest_path_index(std::span<const BasePath> paths) {
    if (paths.empty()) {
        return std::nullopt;
    }
    std::size_t best = 0;
    double best_length = paths[0].length();
    for (std::size_t i = 1; i < paths.size(); ++i) {
        const double length = paths[i].length();
        // The strict comparison keeps the earlier of two equal lengths: 4, 9, 9 gives index 1. A
        // NaN length cannot replace the current best either.
        if (length > best_length) {
            best = i;
            best_length = length;
        }
    }
    return best;
}

// There are three outcomes: an error, success without a path when the offset left nothing, and
// success with the longest path.
CamResult<std::optional<BasePath>> longest_offset_path(const Path& path, double distance,
                                                       OffsetJoin join) {
    auto paths = offset_base_path(path, distance, join);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    const std::optional<std::size_t> best = longest_path_index(*paths);
    if (!best) {
        return std::optional<BasePath>();
    }
    // The list is local to this call, so its element can be moved out instead of copied.
    return std::optional<BasePath>(std::move((*paths)[*best]));
}

CamResult<std::vector<BasePath>> Path::offset_paths(double distance, OffsetJoin join) const {
    return offset_base_path(*this, distance, join);
}

CamResult<std::optional<BasePath>> Path::offset_with(double distance, OffsetJoin join) const {
    return longest_offset_path(*this, distance, join);
}

CamResult<std::optional<BasePath>> Path::offset(double distance) const {
    return longest_offset_path(*this, distance, OffsetJoin::Round);
}

}  // namespace rid_uri::path
