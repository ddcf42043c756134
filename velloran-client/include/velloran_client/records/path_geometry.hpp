#pragma once
// A path's exact geometry as the server serves it: its line and arc segments
// in path order. Arcs stay arcs (centre, sense and radius), never sampled.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

// A line carries its ends only; an arc adds its centre, sense and radius
// (a circular arc in the XY plane, Z interpolated from start to end).
struct PathSegmentDto {
    std::string type;  // "line" or "arc" as sent
    Vec3 start;
    Vec3 end;
    std::optional<Vec3> center;
    std::optional<bool> clockwise;
    std::optional<double> radius;  // mm
    friend bool operator==(const PathSegmentDto&, const PathSegmentDto&) = default;
};

struct PathGeometryDto {
    std::vector<PathSegmentDto> segments;
    friend bool operator==(const PathGeometryDto&, const PathGeometryDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<PathSegmentDto>);
const RecordSpec& record_spec(std::type_identity<PathGeometryDto>);

// The value of a "segments" member, the reader standing at it: an array of
// segments, each an object or its field-order array.
[[nodiscard]] bool read_path_segments(TextReader& in, std::vector<PathSegmentDto>& out);

}  // namespace velloran_client::records
