#pragma once
// The tool and preset records built from the engine's objects, for every
// caller: the project's tool-pool routes and the library's tool and preset
// routes. The records are descriptor-driven: a tool's bag holds exactly the
// descriptors the tool reports, in its order (the first list always, null
// where it has no value; the second list only where it has one), a preset's
// bag its name and then each preset descriptor that holds a value. Neither
// builder fails or takes a lock of its own: each value is one read under
// the object's own lock.

#include <functional>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::tools {

// The library meta data of an entity: the kind ("tool", "preset", ...) and
// its id give (is_default, is_user_modified).
using MetaLookup =
    std::function<records::LibraryMeta(std::string_view entity_kind, const lib_base::Uuid& id)>;

// A project's copies are neither defaults nor user-modified: false, false
// for everything.
records::LibraryMeta project_meta_lookup(std::string_view entity_kind, const lib_base::Uuid& id);

// The record of a preset; `meta` from `lookup` ("preset", id).
records::ToolPresetDto tool_preset_to_json(const rid_uri::tool::ToolPreset& preset,
                                           const MetaLookup& lookup);

// The record of a tool; `kind` from the first TOOL_KINDS row that
// recognises it, `meta` from `lookup` ("tool", id).
records::ToolDto tool_to_json(const rid_uri::tool::Tool& tool, const MetaLookup& lookup);

// 200 with one record, or a JSON array of them in list order ("[]" when
// empty).
server::ApiResponse tool_response(const records::ToolDto& record);
server::ApiResponse tool_list_response(const std::vector<records::ToolDto>& records);
server::ApiResponse tool_preset_response(const records::ToolPresetDto& record);
server::ApiResponse tool_preset_list_response(const std::vector<records::ToolPresetDto>& records);

}  // namespace velloran_server::http::tools
