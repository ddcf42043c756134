/*
 * Serves the tool preset routes of the library: list, create, read, update, delete and reset.
 * Create and update meet in write_tool_preset, which parses the body, stores the preset under the
 * library's connection and only then broadcasts the change and answers. Read and update first
 * resolve the path id to a stored preset, while delete runs through a spec whose hooks remove the
 * row and clear the preset from open projects. Records need metadata beside the preset itself: a
 * live lookup serves single records, a snapshot serves lists.
 */
#include "velloran_server/http/library/tool_preset_routes.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "velloran_server/http/library/descriptors.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_wire/library.hpp"

namespace velloran_server::http::library {

namespace lib = rid_uri::library;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::CamResult;
using rid_uri::persistence::Database;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

constexpr std::string_view kCollection = "/tool_presets";

// The 404 without an id in its text, for a path id that did not parse. Reset also hands it on as
// the answer for a missing entity, so it has to stay callable without arguments.
ApiResponse no_such_preset() {
    return support::error_response(404, ErrorCode::NotFound, "no such preset");
}

// Call it after the write has succeeded: the metadata is looked up during this call, so the event
// carries the marks as they stand then. Without an event hub the record is still built, and then
// dropped by the broadcast.
void announce(const LibraryRoutesState& state, core::LibraryAction action,
              const rid_uri::tool::ToolPreset& preset) {
    broadcast_tool_preset_event(
        state.events.get(), action,
        tools::tool_preset_to_json(preset, library_meta_lookup(*state.library)));
}

// The preset of the path id: the preset, or the answer (404 for an id that
// is no UUID or names no preset, 500 for a failed read).
std::expected<std::pair<Uuid, rid_uri::tool::SharedToolPreset>, ApiResponse> preset_from_path(
    const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = library_path_id(request);
    if (!id)
        return std::unexpected(no_such_preset());
    auto preset = library_get_preset(*state.library, *id);
    if (!preset)
        return std::unexpected(library_read_failure_response(request, preset.error()));
    // Two layers are unwrapped here: the outer result failed if the read failed, the inner pointer
    // is null if the read worked but found no preset.
    if (!*preset)
        return std::unexpected(support::error_response(404, ErrorCode::NotFound,
                                                       "no such preset: " + id->to_string()));
    return std::pair{*id, std::move(*preset)};
}

// Whether the library holds a tool of that id.
CamResult<bool> library_holds_tool(Database& db, const Uuid& id) {
    // Only the presence of a row counts, so a constant is selected instead of a column.
    auto stmt = db.prepare("SELECT 1 FROM tool WHERE id = ?1");
    if (!stmt)
        return std::unexpected(std::move(stmt.error()));
    if (auto bound = lib::bind_uuid(*stmt, 1, id); !bound)
        return std::unexpected(std::move(bound.error()));
    // Stepping gives true when a row is there and false when there is none; a failed step is
    // passed on as an error, so a caller must not take failure for absence.
    return stmt->step();
}

}  // namespace

// The lookup keeps a reference to the library, which must outlive it, and asks the library anew on
// each call. That suits a single record; a list would pay for one query per entry and uses
// library_meta_snapshot instead.
tools::MetaLookup library_meta_lookup(LibraryService& library) {
    return [&library](std::string_view entity_type, const Uuid& id) {
        return library_meta_for(library, entity_type, id);
    };
}

// The lookup returned here owns its rows and keeps no reference to the library, so it may outlive
// it. It shows the table as it was at this call: take it after any write whose marks it has to
// show.
tools::MetaLookup library_meta_snapshot(LibraryService& library) {
    // Shared ownership lets the returned lambda keep the map alive after this function ends;
    // copies of the lambda share the one map.
    auto rows = std::make_shared<std::unordered_map<std::string, records::LibraryMeta>>();
    // Read whole once; a failed read leaves every answer false, as a failed
    // lookup of one entity does.
    (void)library.with_connection([&](Database& db) -> CamResult<void> {
        auto stmt = db.prepare(
            "SELECT entity_type, entity_id, origin, user_modified FROM library_metadata");
        if (!stmt)
            return std::unexpected(std::move(stmt.error()));
        while (true) {
            auto more = stmt->step();
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                return {};
            const auto type = stmt->text("entity_type");
            const auto id = stmt->text("entity_id");
            // Each column is tested twice, for a failed read and for NULL. A row lacking its type
            // or id cannot be keyed, so it is passed over and the reading goes on.
            if (!type || !id || !*type || !*id)
                continue;
            const auto origin = stmt->text("origin");
            const auto modified = stmt->integer("user_modified");
            records::LibraryMeta meta;
            // As library_meta_for: an unreadable origin or mark makes both
            // false.
            if (origin && modified) {
                // A NULL origin is not a default and a NULL mark counts as 0. So origin "default"
                // with mark 1 gives true and true, while a NULL origin with a NULL mark gives
                // false and false.
                meta.is_default = *origin && **origin == "default";
                meta.is_user_modified = modified->value_or(0) != 0;
            }
            // The key is the type, a newline and the id text, the newline keeping the two parts
            // from running together. The lookup below must build it in exactly the same way. If a
            // key came twice, the first row would stay.
            rows->try_emplace(**type + '\n' + **id, meta);
        }
    });
    return [rows](std::string_view entity_type, const Uuid& id) {
        // The id is spelled by uuid_text, as it is when ids are bound as text elsewhere; a
        // different spelling would miss the row and yield the default marks.
        const auto found = rows->find(std::string(entity_type) + '\n' + lib::uuid_text(id));
        return found == rows->end() ? records::LibraryMeta{} : found->second;
    };
}

// A null hub means there is nobody to tell, so callers may pass the pointer of an unset event hub
// without testing it.
void broadcast_tool_preset_event(ws::EventHub* hub, core::LibraryAction action,
                                 const records::ToolPresetDto& record) {
    if (hub == nullptr)
        return;
    ws::broadcast_library_event(*hub, core::ProjectEvent(core::events::LibraryItemChanged{
                                          core::LibraryEntity::ToolPreset, action,
                                          records::tool_preset_dto_to_value(record)}));
}

// The caller decides the id, a new one or that of the path. Every refusal returns before the
// announcement, so listeners hear only of presets that were stored.
ApiResponse write_tool_preset(const LibraryRoutesState& state, const ApiRequest& request,
                              const Uuid& id, std::string_view action) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const auto preset = tools::tool_preset_from_request(*body, id);
    if (!preset)
        return support::validation_refused(preset.error());
    // A tool_id that names no library tool is the caller's mistake, not a
    // failing library: the row's reference to the tool table refuses it, and
    // only then is the tool looked for, under the same hold of the lock.
    const std::optional<Uuid> tool_id = (*preset)->tool_id();
    // Set inside the callback and read after it, because the callback's own result stays that of
    // the save.
    bool no_such_tool = false;
    const auto stored = state.library->with_connection([&](Database& db) {
        auto saved = lib::save_library_preset(db, **preset);
        // An InvalidArgument error already blames the request, so no tool is looked for. If the
        // lookup itself fails, the flag stays false and the save's own error is answered. Only a
        // lookup that worked and found nothing sets it.
        if (!saved && saved.error().kind() != rid_uri::CamError::Kind::InvalidArgument && tool_id) {
            const auto held = library_holds_tool(db, *tool_id);
            no_such_tool = held && !*held;
        }
        return saved;
    });
    // Must be tested before the stored result, which holds an error in this case too and would
    // otherwise be answered as a failed write.
    if (no_such_tool)
        return support::error_response(404, ErrorCode::NotFound,
                                       "no such tool: " + tool_id->to_string());
    if (!stored)
        return library_write_error_response(library_write_failure(stored.error()), request);
    // Only the exact word "created" gives a Created event; any other action word is announced as
    // Updated.
    announce(state,
             action == "created" ? core::LibraryAction::Created : core::LibraryAction::Updated,
             **preset);
    return library_write_response(action, kCollection, id);
}

// The preset and its metadata row go under one savepoint, and each failure returns before the
// commit, so neither deletion is committed without the other.
std::expected<void, ServerError> delete_library_preset(LibraryService& library, const Uuid& id) {
    const auto done = library.with_connection([&](Database& db) -> CamResult<void> {
        auto transaction = rid_uri::persistence::Transaction::savepoint(db, "delete_preset");
        if (!transaction)
            return std::unexpected(std::move(transaction.error()));
        const std::array<rid_uri::persistence::SqlValue, 1> values = {lib::uuid_text(id)};
        rid_uri::persistence::ConnectionSink runner(db);
        if (auto done = runner.run("DELETE FROM tool_preset WHERE id = ?1", values); !done)
            return done;
        // Metadata rows are keyed by entity type and id; "preset" is the type word here, and the
        // orphan sweep in the tool deletion relies on the same word.
        if (auto removed = lib::delete_library_metadata(db, "preset", id); !removed)
            return removed;
        return transaction->commit();
    });
    if (!done)
        return std::unexpected(library_write_failure(done.error()));
    return {};
}

// Serves as the reference breaker of both delete specs, for presets and for tools. A reference
// that cannot be followed, because its project is not open, its id does not parse or its node is
// gone from the tree, is skipped, and the remaining ones are still handled.
void clear_operation_tool_presets(core::registry::ProjectRegistry& registry,
                                  const std::vector<Reference>& references) {
    for (const Reference& reference : references) {
        // Only an operation's or group's own preset is cleared.
        if (reference.kind != velloran_wire::kReferenceKindWords[2])
            continue;
        const auto session = registry.lookup_open_project(reference.project_id);
        if (!session)
            continue;
        const auto node_id = Uuid::parse(reference.id);
        if (!node_id)
            continue;
        const auto found =
            support::find_operation_in_tree(session->project()->root_group(), *node_id);
        if (!found)
            continue;
        const rid_uri::operation::SharedNode& node = found->node;
        // Order matters inside the callback: the preset is cleared first, so that the resolved
        // values read afterwards are those the node has without it. Reading them earlier would
        // send listeners the old values.
        publish_library_change(*session, [&] {
            node->core().set_tool_preset_id(std::nullopt);
            core::events::OperationToolPresetChanged event;
            event.operation_id = node->id().to_string();
            event.broken = true;
            event.resolved = records::resolved_property_values(*node);
            return core::ProjectEvent(std::move(event));
        });
    }
}

// The preset's side of the shared delete route: delete_library_entity receives these hooks and
// words from delete_tool_preset.
const LibraryDeleteSpec kPresetDeleteSpec = {
    .noun = "preset",
    .entity = core::LibraryEntity::ToolPreset,
    .remove = delete_library_preset,
    .break_references = clear_operation_tool_presets,
    .kind = LibraryEntityKind::ToolPreset,
};

ApiResponse list_tool_preset_descriptors(const LibraryRoutesState&, const ApiRequest&) {
    return json_value_response(200, tool_preset_descriptors_value());
}

// With a tool_id the list holds that tool's presets, without one those of all tools, grouped in
// the order the tools were read.
ApiResponse list_tool_presets(const LibraryRoutesState& state, const ApiRequest& request) {
    std::vector<Uuid> tool_ids;
    if (const auto wanted = support::query_param(request, "tool_id")) {
        const auto id = Uuid::parse(*wanted);
        // A malformed filter is refused, not ignored; ignoring it would answer with the presets of
        // every tool.
        if (!id)
            return support::validation_refused("tool_id must be a valid UUID");
        tool_ids.push_back(*id);
    } else {
        const auto tools = library_get_tools(*state.library);
        if (!tools)
            return library_read_failure_response(request, tools.error());
        for (const auto& tool : *tools)
            tool_ids.push_back(tool->id());
    }
    std::vector<rid_uri::tool::SharedToolPreset> presets;
    // One call covers all the ids and returns a group of presets per tool, which the loops below
    // flatten: groups of 2 and 1 presets become a list of 3.
    auto of_tools = library_get_presets_of_tools(*state.library, tool_ids);
    if (!of_tools)
        return library_read_failure_response(request, of_tools.error());
    for (auto& of_tool : *of_tools)
        for (auto& preset : of_tool)
            presets.push_back(std::move(preset));
    // One read of the metadata serves the whole list, where the live lookup would ask the library
    // once for each preset.
    const tools::MetaLookup lookup = library_meta_snapshot(*state.library);
    std::vector<records::ToolPresetDto> list;
    list.reserve(presets.size());
    for (const auto& preset : presets)
        list.push_back(tools::tool_preset_to_json(*preset, lookup));
    return tools::tool_preset_list_response(list);
}

ApiResponse create_tool_preset(const LibraryRoutesState& state, const ApiRequest& request) {
    return write_tool_preset(state, request, Uuid::new_v4(), "created");
}

ApiResponse get_tool_preset(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto found = preset_from_path(state, request);
    if (!found)
        return found.error();
    return tools::tool_preset_response(
        tools::tool_preset_to_json(*found->second, library_meta_lookup(*state.library)));
}

// The preset must exist before the write, because the same save also stores new presets: an
// unknown id would otherwise create one. Only the id is passed on, not the stored values.
ApiResponse update_tool_preset(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto found = preset_from_path(state, request);
    if (!found)
        return found.error();
    return write_tool_preset(state, request, found->first, "updated");
}

ApiResponse delete_tool_preset(const LibraryRoutesState& state, const ApiRequest& request) {
    return delete_library_entity(state, request, kPresetDeleteSpec);
}

ApiResponse reset_tool_preset(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = reset_shipped_entity(state, request, "preset", no_such_preset);
    if (!id)
        return id.error();
    // Read again after the reset, so that the event carries the restored preset. If none is found,
    // no event goes out and the answer is still an empty success.
    const auto preset = library_get_preset(*state.library, *id);
    if (!preset)
        return library_read_failure_response(request, preset.error());
    if (*preset)
        announce(state, core::LibraryAction::Updated, **preset);
    return no_content_response();
}

}  // namespace velloran_server::http::library
