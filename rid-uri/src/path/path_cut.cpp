#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::path {

SegmentList cut_segments_to_path(std::span<const toolpath::plan::CutSegment> pieces) {
    SegmentList segments;
    segments.reserve(pieces.size());
    for (const toolpath::plan::CutSegment& piece : pieces) {
        if (piece.is_arc()) {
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

}  // namespace rid_uri::path
