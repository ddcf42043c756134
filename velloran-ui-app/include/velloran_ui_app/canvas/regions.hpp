#pragma once
// The cut-area regions of the shown operations: the planar footprint of the
// material each operation removes, kept per operation with the fields of
// the operation it depends on, and asked of the server again only when one
// of those fields, a part the operation names, or (for an operation with a
// selector) any part changed. Changes are found by comparing snapshots.
//
// Concurrency: the cache lives in the canvas model state, behind its layer
// lock, and is touched only by the generated-layer build on the canvas
// fetch thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::canvas {
struct GeneratedLayerJob;
}

namespace velloran_ui_app::canvas::generated {

namespace records = velloran_client::records;

inline constexpr std::string_view kGeneratedTarget = "velloran_ui_app::canvas::generated";

// The fields of an operation its region depends on (not its name, nor its
// enabled flag).
struct RegionKey {
    std::string type;
    std::optional<records::PathRefDto> edge;
    std::vector<records::PathRefDto> islands;
    records::JsonValue properties = records::JsonValue::object();
    records::JsonValue resolved = records::JsonValue::object();
    std::optional<std::string> tool_preset_id;
    std::optional<records::TabsSpecDto> tabs;
    std::optional<records::PathSelectorDto> selector;
    std::optional<std::vector<records::PathRefDto>> matched_paths;
    bool surface_attached = false;
};

RegionKey region_key_of(const records::OperationDto& operation);
// Field by field; the two maps as sets of name and value pairs.
bool same_region_key(const RegionKey& a, const RegionKey& b);

struct RegionEntry {
    RegionKey key;
    // None when the server had no region or the read failed.
    std::optional<std::vector<records::PolygonDto>> region;
};

struct RegionCache {
    std::string project_id;
    std::vector<records::ToolPresetDto> tool_presets;
    std::map<std::string, records::PartStateDto> parts;
    std::map<std::string, RegionEntry> entries;
};

// Operation id to its region, in id order.
using RegionMap = std::map<std::string, std::vector<records::PolygonDto>>;

// Brings the cache up to the job's snapshot and gives the region of every
// enabled operation that has one (an empty region stays in as an empty
// list): a new project or any change of the tool presets empties the cache;
// an operation whose key and parts are unchanged reuses its entry; every
// other enabled non-group operation is read with operation_region (a failed
// read is logged at debug level as "no cut area for <id>: <error>" and kept
// as no region). Entries of operations the job no longer has are evicted.
// With a debug filter, every region freshly read for a matching operation is
// dumped (debug.hpp).
RegionMap refresh_operation_regions(RegionCache& cache, const GeneratedLayerJob& job,
                                    const std::unordered_set<std::string>& enabled,
                                    const velloran_ui_session::handle::SessionHandle& session,
                                    const std::optional<std::string>& debug_filter);

}  // namespace velloran_ui_app::canvas::generated
