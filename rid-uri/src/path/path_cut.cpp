/*
 * Translates between planned cuts and paths in both directions. Cut pieces become path segments
 * one for one, while a path becomes a loop or a line at a given depth by way of a vertex list and
 * a matching arc list. The path's closed flag chooses between loop and line, and errors from the
 * plan types are passed on to the caller.
 */
#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::path {

SegmentList cut_segments_to_path(std::span<const toolpath::plan::CutSegment> pieces) {
    SegmentList segments;
    segments.reserve(pieces.size());
    for (const toolpath::plan::CutSegment& piece : pieces) {
        if (piece.is_arc()) {
            // A cut piece carries its turn as a flag, which a path segment expresses as the sign
            // of its sweep.
            segments.push_back(PathSegment::arc_from_end_points(piece.start, piece.end,
                                                                piece.center, piece.clockwise));
        } else {
            segments.push_back(PathSegment::line(piece.start, piece.end));
        }
    }
    return segments;
}

BasePath cutting_path_to_base_path(std::span<const toolpath::plan::CutSegment> pieces,
                                   bool closed) {
    return BasePath(Uuid::new_v4(), std::string("cutting-path"), cut_segments_to_path(pieces),
                    closed);
}

namespace {

using toolpath::plan::SegmentArc;

// Per segment: its start at `z`, and its arc (centre at `z`) or nothing;
// the arc list is left out when no segment is an arc.
struct DepthVertices {
    std::vector<Point3D> vertices;
    std::vector<std::optional<SegmentArc>> arcs;
    bool any_arc = false;
};

// The original z of the path is dropped. Only segment starts are listed, and the spare slot in the
// reservation leaves room for the end point that an open line adds.
DepthVertices vertices_at_depth(std::span<const PathSegment> segments, double z) {
    DepthVertices out;
    out.vertices.reserve(segments.size() + 1);
    out.arcs.reserve(segments.size());
    for (const PathSegment& s : segments) {
        out.vertices.push_back({s.start.x, s.start.y, z});
        if (s.is_arc()) {
            out.arcs.push_back(SegmentArc{{s.center.x, s.center.y, z}, s.sweep < 0.0});
            out.any_arc = true;
        } else {
            // The empty entry keeps the two lists in step, so arcs[k] still belongs to the segment
            // that starts at vertices[k].
            out.arcs.emplace_back();
        }
    }
    return out;
}

}  // namespace

CamResult<toolpath::plan::CuttingPath> cut_from_path_at_depth(const Path& path, double z) {
    // An open path is cut as the open line it is, never closed by an edge
    // that was not drawn.
    if (!path.closed()) {
        auto line = line_from_path_at_depth(path, z);
        if (!line) {
            return std::unexpected(line.error());
        }
        return toolpath::plan::CuttingPath(*line);
    }
    const SharedSegments segments = path.segments();
    const DepthVertices v = vertices_at_depth(*segments, z);
    using Arcs = std::span<const std::optional<SegmentArc>>;
    // A loop returns to its first vertex by itself, so a square of four segments passes four
    // vertices and no fifth.
    auto loop = toolpath::plan::CuttingLoop::from_vertices(
        v.vertices, v.any_arc ? std::optional<Arcs>(v.arcs) : std::nullopt);
    if (!loop) {
        return std::unexpected(loop.error());
    }
    return toolpath::plan::CuttingPath(*loop);
}

CamResult<toolpath::plan::CuttingLine> line_from_path_at_depth(const Path& path, double z) {
    const SharedSegments segments = path.segments();
    DepthVertices v = vertices_at_depth(*segments, z);
    if (!segments->empty()) {
        // An open line needs its last end as well: three segments give four vertices. An empty
        // path has no last segment to read, hence the check.
        const Point3D& last = segments->back().end;
        v.vertices.push_back({last.x, last.y, z});
    }
    using Arcs = std::span<const std::optional<SegmentArc>>;
    auto pieces = toolpath::plan::CuttingLine::from_vertices(
        v.vertices, v.any_arc ? std::optional<Arcs>(v.arcs) : std::nullopt, std::nullopt);
    if (!pieces) {
        return std::unexpected(pieces.error());
    }
    return toolpath::plan::CuttingLine::create(std::move(*pieces));
}

}  // namespace rid_uri::path
