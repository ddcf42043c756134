#pragma once
// The eight tool routes of the library: the kind list, list, create,
// import of a Vectric tool database, read, replace, delete and reset to the
// shipped default. A tool is one of the eight kinds of TOOL_KINDS and
// travels as its kind's wire word and a property bag keyed by the kind's
// descriptors, next to its origin ids. A tool owns its presets: a replace
// keeps them (and the tool's machine links), a delete takes them along and
// announces each. Every change is announced on the library channel
// (library.tool.created, .updated, .deleted) after the library lock is
// released. No route fails: every failure is an answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib_base/uuid.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/http/tools/tool_kinds.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::library {

// The members of a tool's property bag that give its kind's geometry
// (velloran_wire/tool.hpp declares their keys), as a kind is built from them.
struct ToolDimensions {
    std::string name;
    double diameter = 0.0;
    double height = 0.0;
    double shank_width = 0.0;
    int32_t flutes = 0;
    double angle = 0.0;
    double tip_diameter = 0.0;
    double taper_angle = 0.0;
};

// The bag's entries of `dimensions`, in the declared order.
tools::PropertyList tool_dimension_properties(const ToolDimensions& dimensions);

// A throw-away tool of the kind built from fixed sample dimensions (the nil
// id, an empty name, diameter 6, height 20, shank 6, two flutes, angle 60,
// tip 0.1, taper 5), through which the kind reports its descriptors; null
// when the kind refuses them.
rid_uri::tool::SharedTool tool_kind_specimen(tools::ToolBuild build);

// library.tool.<action> with the record; nothing without a hub.
void broadcast_tool_event(ws::EventHub* hub, core::LibraryAction action,
                          const records::ToolDto& record);

// The tool write shared by create and update: the body read into a tool of
// id `id` (kind, property bag, origin ids), stored with the machine links
// the library holds for that id, announced with `action` and answered.
server::ApiResponse write_tool(const LibraryRoutesState& state, const server::ApiRequest& request,
                               const lib_base::Uuid& id, std::string_view action);

// The tool's delete step, in one transaction: its row (the library's
// cascades take its presets, origin ids and machine links), its metadata
// and the metadata of the presets that went with it.
[[nodiscard]] std::expected<void, ServerError> delete_library_tool(LibraryService& library,
                                                                   const lib_base::Uuid& id);

extern const LibraryDeleteSpec kToolDeleteSpec;

server::ApiResponse list_tool_kinds(const LibraryRoutesState& state,
                                    const server::ApiRequest& request);
server::ApiResponse list_tools(const LibraryRoutesState& state, const server::ApiRequest& request);
server::ApiResponse create_tool(const LibraryRoutesState& state, const server::ApiRequest& request);
// POST /tools:import-vtdb {"path"}: 200 {"imported": [names], "skipped":
// [lines]}, each added tool announced, then each of its presets.
server::ApiResponse import_tools_vtdb(const LibraryRoutesState& state,
                                      const server::ApiRequest& request);
server::ApiResponse get_tool(const LibraryRoutesState& state, const server::ApiRequest& request);
server::ApiResponse update_tool(const LibraryRoutesState& state, const server::ApiRequest& request);
// The shared library delete, then one library.tool_preset.deleted per
// preset the tool held (read before the delete).
server::ApiResponse delete_tool(const LibraryRoutesState& state, const server::ApiRequest& request);
server::ApiResponse reset_tool(const LibraryRoutesState& state, const server::ApiRequest& request);

}  // namespace velloran_server::http::library
