#pragma once
// The LINE and ZIGZAG clearing patterns: parallel scan lines one stepover
// apart at a chosen angle, clipped against the tool-centre region, cut all one
// way or chained back and forth by the nearest end point.

#include <cstddef>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing {

// Scan lines one call lays at most.
inline constexpr std::size_t kMaxScanLines = 10'000;

// One clipped piece of a scan line, running along the scan direction.
struct ScanPiece {
    lib_polygon::Vec2 start;
    lib_polygon::Vec2 end;

    friend bool operator==(const ScanPiece&, const ScanPiece&) = default;
};

// The pieces of every scan line across the region's bounds, line after line
// from the low side, each line's pieces in clipping order. The same for every
// execution. Fails with InvalidState when the region is wider than
// kMaxScanLines spacings (a spacing of 0 included): part of it would stay
// uncut.
[[nodiscard]] CamResult<std::vector<ScanPiece>> clip_scan_lines(
    const lib_polygon::PolygonSet& region, double spacing, double angle_degrees,
    const lib_polygon::Execution& execution);

// A stable sort across the lines: by the midpoint's offset along the scan
// normal, compared in the IEEE total order.
std::vector<ScanPiece> sort_scan_pieces(std::vector<ScanPiece> pieces, double angle_radians);

// Every piece as a one-segment line at Z = 0, in sorted order, all cut along
// the scan direction (CLIMB) or all against it (CONVENTIONAL).
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> line_clearing(
    const lib_polygon::PolygonSet& region, double spacing, double angle_degrees,
    property::CutDirection cut_direction, const lib_polygon::Execution& execution);

// The pieces chained by nearest end point from the first sorted piece, each
// cut from the end nearer the previous cut's end.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> zigzag_clearing(
    const lib_polygon::PolygonSet& region, double spacing, double angle_degrees,
    const lib_polygon::Execution& execution);

}  // namespace rid_uri::operation::pocket::clearing
