#pragma once
// The seven tool-preset routes of the library: the descriptor list, list,
// create, read, replace, delete and reset to the shipped default. A preset
// belongs to one library tool and travels as a property bag keyed by its
// descriptors' names. Every change is announced on the library channel
// (library.tool_preset.created, .updated, .deleted) after the library lock
// is released; a forced delete clears the preset from the operations and
// groups of the open projects that use it, outside their undo. No route
// fails: every failure is an answer.

#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/http/tools/tool_records.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::library {

// The library's metadata lookup for the records of its tools and presets:
// each lookup takes the library lock of its own, so the caller must not
// hold it.
tools::MetaLookup library_meta_lookup(LibraryService& library);
// The same answers from the whole metadata table read at once under one
// hold of the lock, for a list of many records (a lookup each would take
// the lock and run two queries per record).
tools::MetaLookup library_meta_snapshot(LibraryService& library);

// library.tool_preset.<action> with the record, to every connection on the
// library channel; nothing without a hub.
void broadcast_tool_preset_event(ws::EventHub* hub, core::LibraryAction action,
                                 const records::ToolPresetDto& record);

// The preset write shared by create and update: the body read into a
// preset of id `id`, stored (refused when it lacks values it needs),
// announced with `action` ("created" or "updated") and answered.
server::ApiResponse write_tool_preset(const LibraryRoutesState& state,
                                      const server::ApiRequest& request, const lib_base::Uuid& id,
                                      std::string_view action);

// The preset's delete step: its row and its metadata, in one transaction.
[[nodiscard]] std::expected<void, ServerError> delete_library_preset(LibraryService& library,
                                                                     const lib_base::Uuid& id);
// The forced delete's step in the open projects (of presets and of tools):
// each referring operation or group loses its own tool preset, with
// operation.tool_preset.changed (`broken` true), one project at a time.
// References to closed projects or to nodes no longer in the tree are
// passed over.
void clear_operation_tool_presets(core::registry::ProjectRegistry& registry,
                                  const std::vector<Reference>& references);

extern const LibraryDeleteSpec kPresetDeleteSpec;

server::ApiResponse list_tool_preset_descriptors(const LibraryRoutesState& state,
                                                 const server::ApiRequest& request);
// By tool (tools in name order), each tool's presets in name order; one
// tool with ?tool_id=. The query's `material` filters nothing.
server::ApiResponse list_tool_presets(const LibraryRoutesState& state,
                                      const server::ApiRequest& request);
server::ApiResponse create_tool_preset(const LibraryRoutesState& state,
                                       const server::ApiRequest& request);
server::ApiResponse get_tool_preset(const LibraryRoutesState& state,
                                    const server::ApiRequest& request);
server::ApiResponse update_tool_preset(const LibraryRoutesState& state,
                                       const server::ApiRequest& request);
server::ApiResponse delete_tool_preset(const LibraryRoutesState& state,
                                       const server::ApiRequest& request);
server::ApiResponse reset_tool_preset(const LibraryRoutesState& state,
                                      const server::ApiRequest& request);

}  // namespace velloran_server::http::library
