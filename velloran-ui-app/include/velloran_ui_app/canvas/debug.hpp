#pragma once
// The debug region: with VELLORAN_DEBUG_REGION set, each cut area freshly
// read for a matching operation is written to the log with a breakdown of
// its polygons' edges, to find regions whose arcs arrive as straight edges
// or with unequal radii at their two ends.

#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/operation.hpp"

namespace velloran_ui_app::canvas::debug {

inline constexpr std::string_view kDebugTarget = "velloran_ui_app::canvas::debug";

// "all" matches every operation; any other filter (the empty one too)
// matches when the lower-case name contains the lower-case filter.
bool debug_filter_matches(std::string_view filter, std::string_view operation_name);

// "REGION op='<name>' id=<id>: <n> polygon(s)" and, per polygon, a line
// "  poly[k]: <n> verts, <a> arc edges, <s> straight edges[ at [i,j,…]];
// maxArcRadiusMismatch=<m>".
std::string region_debug_message(const velloran_client::records::OperationDto& operation,
                                 const std::vector<velloran_client::records::PolygonDto>& region);

// Logs the message at info level under kDebugTarget when the filter
// matches and the log passes info records there.
void dump_region(std::string_view filter, const velloran_client::records::OperationDto& operation,
                 const std::vector<velloran_client::records::PolygonDto>& region);

}  // namespace velloran_ui_app::canvas::debug
