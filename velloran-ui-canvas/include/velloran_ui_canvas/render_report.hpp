#pragma once
// The render report: a plain-text account of what the canvas draws at one
// moment (the view, each part's cached paths, the toolpath's moves worth a
// look, the cut-area regions and what lies near the pointer), written when
// the user reports a drawing fault. The builder reads its snapshot and
// returns the text; it keeps nothing and cannot fail.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_ui_canvas {

using velloran_client::records::PartStateDto;
using velloran_client::records::PathSegmentDto;
using velloran_client::records::PolygonDto;
using velloran_client::records::ToolMoveDto;

// The cached segments of a path id, or none when the canvas holds none.
using PathGeometryLookup =
    std::function<std::optional<std::vector<PathSegmentDto>>(std::string_view path_id)>;
// Operation id → its cut-area polygons; ids in ascending byte order.
using RegionMap = std::map<std::string, std::vector<PolygonDto>>;
// Operation id → its label, "name (type)".
using OperationNames = std::map<std::string, std::string>;

// Flagged moves written in full; the rest are counted.
inline constexpr size_t kMaxFlaggedMoveLines = 80;
// Diagonal straight edges recorded per operation.
inline constexpr size_t kMaxDiagonalEdges = 8;
// Lines of one under-cursor list.
inline constexpr size_t kMaxHitLines = 8;

// The snapshot, borrowed from the caller for the call.
struct RenderReportInput {
    // In model millimetres, already mapped through the view (see
    // `report_pointer`); none when the canvas has no pointer position.
    std::optional<levels::XY> pointer{};
    double zoom = 1.0;   // pixels per millimetre
    double pan_x = 0.0;  // pixels
    double pan_y = 0.0;
    std::span<const PartStateDto> parts{};
    PathGeometryLookup path_geometry{};
    const RegionMap& regions = kNoRegions;
    const OperationNames& operation_names = kNoNames;
    std::span<const ToolMoveDto> moves{};
    double canvas_width = 0.0;  // pixels
    double canvas_height = 0.0;

    static inline const RegionMap kNoRegions{};
    static inline const OperationNames kNoNames{};
};

// One line of an under-cursor list and its distance from the pointer in
// millimetres; -1 for a region that contains the pointer.
struct Hit {
    std::string text;
    double distance = 0.0;
};

// The last pointer position over the canvas window (pixels, y down) in model
// millimetres: through pan and zoom, then mirrored about the two-sided view's
// axis while the view is turned (mirror mode 1 mirrors x, 2 mirrors y).
[[nodiscard]] levels::XY report_pointer(levels::XY pointer, double zoom, double pan_x, double pan_y,
                                        int32_t mirror_mode, double mirror_axis);

[[nodiscard]] std::string build_render_report(const RenderReportInput& input);

// One entry per arc segment, in segment order, that lacks a centre or sense
// ("k{no-center}") or that 3° sampling leaves a single chord ("k{details}");
// k counts every segment from 0.
[[nodiscard]] std::vector<std::string> chorded_arc_entries(
    const std::vector<PathSegmentDto>& segments);

// Appends one under-cursor list: the nearest hits first (a containing region
// before them), at most kMaxHitLines; the first is marked " [nearest]" unless
// it contains the pointer, and with `mark_hits` those within `tolerance` are
// marked " [HIT]".
void write_hit_list(std::string& out, std::vector<Hit> hits, bool mark_hits, double tolerance);

}  // namespace velloran_ui_canvas
