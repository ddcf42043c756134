/*
 * Serves the tool routes of the library: kinds, list, create, read, update, delete, reset and
 * import from a tool database file. A write body becomes a tool in tool_from_body, which asks a
 * specimen of the kind for its descriptors, converts the property bag by them and builds the tool;
 * write_tool then adds the stored machine links, saves and announces it. Import reads its file
 * before taking the library's connection. Deleting a tool takes its presets along, so that route
 * collects them beforehand and reports each one afterwards.
 */
#include "velloran_server/http/library/tool_routes.hpp"

#include <array>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "http/library/declared_value.hpp"
#include "json/emitter.hpp"
#include "lib_base/unicode.hpp"
#include "records/field_write.hpp"
#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/library/tool_save.hpp"
#include "rid_uri/library/vectric_import.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "velloran_server/http/library/descriptors.hpp"
#include "velloran_server/http/library/tool_preset_routes.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/http/tools/tool_records.hpp"
#include "velloran_wire/tool.hpp"

namespace velloran_server::http::library {

namespace lib = rid_uri::library;
namespace prop = rid_uri::property;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::CamError;
using rid_uri::CamResult;
using rid_uri::persistence::Database;
using rid_uri::persistence::SqlValue;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

// The body's key of a tool member, as declared.
template <auto Member>
constexpr std::string_view tool_key = velloran_wire::tool_field<Member>().name;

constexpr std::string_view kCollection = "/tools";

ApiResponse no_such_tool() {
    return support::error_response(404, ErrorCode::NotFound, "no such tool");
}

// Used once a write or a reset is done, as the metadata is looked up at the time of the call.
void announce(const LibraryRoutesState& state, core::LibraryAction action,
              const rid_uri::tool::Tool& tool) {
    broadcast_tool_event(state.events.get(), action,
                         tools::tool_to_json(tool, library_meta_lookup(*state.library)));
}

// The kind's descriptors as its specimen reports them: the first list, or
// the second; empty when the kind refuses the specimen.
std::vector<prop::PropertyDescriptor> kind_descriptors(const tools::ToolKindEntry& kind,
                                                       bool optional) {
    // The descriptors are members of a built tool, not of the kind's table entry, so a throwaway
    // tool has to be built to ask for them.
    const rid_uri::tool::SharedTool specimen = tool_kind_specimen(kind.build);
    if (!specimen)
        return {};
    return optional ? specimen->extra_property_descriptors() : specimen->property_descriptors();
}

// The tool a write body describes, not yet stored, or the answer of its
// first fault.
std::expected<rid_uri::tool::SharedTool, ApiResponse> tool_from_body(const Json& body,
                                                                     const Uuid& id) {
    // Turns a message into the refusal this function returns, so that each check below can end in
    // a single return.
    const auto refused = [](std::string message) {
        return std::unexpected(support::validation_refused(message));
    };
    // The kind comes first, since it decides which properties the bag may hold. The string test
    // must precede get_ref, which throws on any other JSON type.
    const auto kind_member = body.find(tool_key<&records::ToolDto::kind>);
    if (kind_member == body.end() || !kind_member->is_string())
        return refused(fmt::format("{} is required", tool_key<&records::ToolDto::kind>));
    // A reference into the body, not a copy: it is good only while the body lives.
    const std::string& kind_word = kind_member->get_ref<const std::string&>();
    const tools::ToolKindEntry* kind = tools::find_tool_kind(kind_word);
    if (kind == nullptr)
        return refused("unsupported tool kind: " + kind_word);
    const auto properties = body.find(tool_key<&records::ToolDto::properties>);
    if (properties == body.end() || !properties->is_object())
        return refused(fmt::format("{} bag is required", tool_key<&records::ToolDto::properties>));

    // The kind's own descriptors steer the conversion, so the same bag can pass for one kind and
    // be refused for another.
    const auto required = kind_descriptors(*kind, false);
    const auto optional = kind_descriptors(*kind, true);
    const auto converted = tools::convert_property_bag(*properties, required, optional);
    if (!converted)
        return refused(converted.error());
    auto tool = kind->build(id, *converted);
    if (!tool)
        return refused(tool.error());
    // A second pass over the bag gives the built tool whatever the constructor did not take. A
    // property refused with InvalidState is one only the constructor sets and is passed over; an
    // error of any other kind refuses the whole body.
    for (const auto& [key, value] : *converted) {
        // The constructor has taken the name.
        if (key == velloran_wire::find_field<&ToolDimensions::name>(
                       velloran_wire::tool_dimension_fields<ToolDimensions>())
                       .name)
            continue;
        // The kind's dimensions only the constructor sets: it has taken
        // them already.
        if (auto set = (*tool)->set_property(key, value);
            !set && set.error().kind() != CamError::Kind::InvalidState)
            return refused(set.error().to_string());
    }
    // The member is optional, and one that is no array is ignored. Entries that are no strings are
    // skipped, but a string that is no UUID refuses the body: [5, "abc"] passes over the 5 and is
    // refused at "abc".
    if (const auto origins = body.find(tool_key<&records::ToolDto::origin_ids>);
        origins != body.end() && origins->is_array()) {
        for (const Json& origin : *origins) {
            if (!origin.is_string())
                continue;
            const auto origin_id = Uuid::parse(origin.get_ref<const std::string&>());
            if (!origin_id)
                return refused(fmt::format("{} must be UUID strings",
                                           tool_key<&records::ToolDto::origin_ids>));
            (*tool)->add_origin_id(*origin_id);
        }
    }
    return std::move(*tool);
}

// Overloads chosen by the type of the dimension's member, so that tool_dimension_properties can
// treat every field alike: text becomes a text value, a double a double value and an int32_t count
// an integer value. A dimension of a new type needs its own overload.
prop::PropertyValue dimension_value(std::string_view text) {
    return prop::PropertyValue::of_text(std::string(text));
}

prop::PropertyValue dimension_value(double number) {
    return prop::PropertyValue::of_double(number);
}

prop::PropertyValue dimension_value(int32_t count) {
    return prop::PropertyValue::of_int(count);
}

// One entry of GET /tools/kinds, written by its declaration.
struct ToolKindRecord {
    std::string discriminator;
    std::string display_name;
    std::string category;
    // Both property lists are already JSON when they are put in; list_tool_kinds converts the
    // descriptors beforehand.
    Json required_properties;
    Json optional_properties;
};

// The answer of an import.
struct ToolImportRecord {
    // Names of the tools that were stored, in the order the import returned them.
    std::vector<std::string> imported;
    std::vector<std::string> skipped;
};

// The shipped or user tool of the path id: the tool, or the answer.
std::expected<rid_uri::tool::SharedTool, ApiResponse> tool_from_path(
    const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = library_path_id(request);
    if (!id)
        return std::unexpected(no_such_tool());
    auto tool = library_get_tool(*state.library, *id);
    if (!tool)
        return std::unexpected(library_read_failure_response(request, tool.error()));
    // The read worked but found no tool, which is a 404, unlike the failed read answered above.
    if (!*tool)
        return std::unexpected(
            support::error_response(404, ErrorCode::NotFound, "no such tool: " + id->to_string()));
    return std::move(*tool);
}

}  // namespace

// Names and members both come from the wire declaration, so the list uses the declared keys, and a
// dimension added to the declaration appears here without a change.
tools::PropertyList tool_dimension_properties(const ToolDimensions& dimensions) {
    tools::PropertyList out;
    // The fold over the comma operator runs from left to right, so the properties come out in the
    // order of declaration.
    std::apply(
        [&](const auto&... field) {
            (out.emplace_back(std::string(field.info.name),
                              dimension_value(dimensions.*field.member)),
             ...);
        },
        velloran_wire::tool_dimension_fields<ToolDimensions>());
    return out;
}

// Returns null when the kind refuses these sizes, and callers must test for that. A new kind has
// to accept them, or kind_descriptors reports empty lists for it and its write bodies are then
// checked against no descriptors.
rid_uri::tool::SharedTool tool_kind_specimen(tools::ToolBuild build) {
    // Sizes every kind accepts; each takes those of its geometry.
    const ToolDimensions kSpecimen{.name = "",
                                   .diameter = 6.0,
                                   .height = 20.0,
                                   .shank_width = 6.0,
                                   .flutes = 2,
                                   .angle = 60.0,
                                   .tip_diameter = 0.1,
                                   .taper_angle = 5.0};
    // The default id is enough, as the specimen is built here without being stored.
    auto made = build(Uuid(), tool_dimension_properties(kSpecimen));
    if (!made)
        return nullptr;
    return std::move(*made);
}

// Does nothing without a hub, so import and announce can pass the state's pointer as it is.
void broadcast_tool_event(ws::EventHub* hub, core::LibraryAction action,
                          const records::ToolDto& record) {
    if (hub == nullptr)
        return;
    ws::broadcast_library_event(
        *hub, core::ProjectEvent(core::events::LibraryItemChanged{
                  core::LibraryEntity::Tool, action, records::tool_dto_to_value(record)}));
}

// The body is parsed and the tool built before the library's connection is taken, so a faulty body
// is refused without holding it. The id comes from the caller: a new one for create, the stored
// tool's for update.
ApiResponse write_tool(const LibraryRoutesState& state, const ApiRequest& request, const Uuid& id,
                       std::string_view action) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const auto tool = tool_from_body(*body, id);
    if (!tool)
        return tool.error();
    // The links are read and the tool saved under one hold of the connection, so that no other
    // user of it can change the links in between. For a newly made id the read finds none, and the
    // tool starts without machines.
    const auto stored = state.library->with_connection([&](Database& db) -> CamResult<void> {
        // The body names no machines: the tool keeps the links it has.
        auto machines = lib::read_tool_link_ids(db, "tool_machine", "machine_id", id);
        if (!machines)
            return std::unexpected(std::move(machines.error()));
        (*tool)->set_machine_ids(std::move(*machines));
        return lib::save_library_tool(db, **tool);
    });
    // Covers a failed read of the links as well as a failed save; in both cases nothing is
    // announced.
    if (!stored)
        return library_write_error_response(library_write_failure(stored.error()), request);
    announce(state,
             action == "created" ? core::LibraryAction::Created : core::LibraryAction::Updated,
             **tool);
    return library_write_response(action, kCollection, id);
}

// Removes the tool, its metadata and the metadata of the presets that went with it, all under one
// savepoint. A failure at any step returns before the commit.
std::expected<void, ServerError> delete_library_tool(LibraryService& library, const Uuid& id) {
    const auto done = library.with_connection([&](Database& db) -> CamResult<void> {
        auto transaction = rid_uri::persistence::Transaction::savepoint(db, "delete_tool");
        if (!transaction)
            return std::unexpected(std::move(transaction.error()));
        rid_uri::persistence::ConnectionSink runner(db);
        const std::array<SqlValue, 1> values = {lib::uuid_text(id)};
        if (auto done = runner.run("DELETE FROM tool WHERE id = ?1", values); !done)
            return done;
        if (auto removed = lib::delete_library_metadata(db, "tool", id); !removed)
            return removed;
        // Has to run after the tool is deleted, because it finds its rows by their preset being
        // gone. If the tool had presets A and B, their metadata now matches nothing in tool_preset
        // and is removed, while that of another tool's preset C stays. The condition names no
        // tool, so it also clears metadata left by any other missing preset.
        if (auto done = runner.run("DELETE FROM library_metadata WHERE entity_type = 'preset'\n"
                                   "  AND entity_id NOT IN (SELECT id FROM tool_preset)",
                                   std::span<const SqlValue>());
            !done)
            return done;
        return transaction->commit();
    });
    if (!done)
        return std::unexpected(library_write_failure(done.error()));
    return {};
}

// Shares its reference breaker with the preset spec: deleting a tool takes its presets too, so
// operations that use them must let go of them.
const LibraryDeleteSpec kToolDeleteSpec = {
    .noun = "tool",
    .entity = core::LibraryEntity::Tool,
    .remove = delete_library_tool,
    .break_references = clear_operation_tool_presets,
    .kind = LibraryEntityKind::Tool,
};

// Needs no library, only the table of kinds. Two specimens are built for each kind, one per list.
// A kind that refuses the specimen is still listed, with both property lists empty.
ApiResponse list_tool_kinds(const LibraryRoutesState&, const ApiRequest&) {
    Json list = Json::array();
    for (const tools::ToolKindEntry& kind : tools::TOOL_KINDS) {
        const ToolKindRecord entry{
            .discriminator = std::string(kind.discriminator()),
            .display_name = std::string(kind.display_name),
            .category = std::string(kind.category),
            .required_properties = property_descriptor_dtos_to_value(
                property_descriptor_dtos(kind_descriptors(kind, false))),
            .optional_properties = property_descriptor_dtos_to_value(
                property_descriptor_dtos(kind_descriptors(kind, true))),
        };
        list.push_back(declared_value(entry, velloran_wire::tool_kind_fields<ToolKindRecord>()));
    }
    return json_value_response(200, list);
}

ApiResponse list_tools(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto tools = library_get_tools(*state.library);
    if (!tools)
        return library_read_failure_response(request, tools.error());
    // A single snapshot answers for every tool below, instead of one metadata query per tool.
    const tools::MetaLookup lookup = library_meta_snapshot(*state.library);
    std::vector<records::ToolDto> list;
    list.reserve(tools->size());
    for (const auto& tool : *tools)
        list.push_back(tools::tool_to_json(*tool, lookup));
    return tools::tool_list_response(list);
}

ApiResponse create_tool(const LibraryRoutesState& state, const ApiRequest& request) {
    return write_tool(state, request, Uuid::new_v4(), "created");
}

// The body names a path that this process opens itself; the file's content is not part of the
// request. The answer lists the imported names and the skipped ones.
ApiResponse import_tools_vtdb(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const auto path = body->find(velloran_wire::kImportPath.name);
    // The order of the tests matters, as get_ref throws on a value that is no string. Trimming
    // serves only the test for emptiness: a path of blanks is refused, but a path with a leading
    // blank is used with it.
    if (path == body->end() || !path->is_string() ||
        lib_base::unicode::trim_white_space(path->get_ref<const std::string&>()).empty())
        return support::validation_refused(
            fmt::format("{} is required", velloran_wire::kImportPath.name));
    const std::string& text = path->get_ref<const std::string&>();
    // A NUL would end the path early at the file system and name another
    // file.
    if (text.find('\0') != std::string::npos)
        return support::validation_refused(
            fmt::format("{} must not contain NUL characters", velloran_wire::kImportPath.name));
    // The file is read and its cutters built before the library is taken:
    // a slow or stuck file holds this request only, never every library
    // route behind it.
    rid_uri::CamResult<lib::VectricImportResult> imported =
        std::unexpected(CamError::invalid_state("the tool database was not read"));
    // Either branch replaces the initial error, so a failed file read and a failed store both
    // reach the one error check below.
    if (auto built = lib::read_vectric_tool_database(std::filesystem::path(text)); !built) {
        imported = std::unexpected(std::move(built.error()));
    } else {
        // The callback moves the cutters out of the read result, so it can do its work only once;
        // a second run would find them moved from.
        imported = state.library->with_connection(
            [&](Database& db) { return lib::add_vectric_tools(db, std::move(*built)); });
    }
    if (!imported) {
        const CamError& error = imported.error();
        // These two kinds are answered as a refused request with the error's own text, whether
        // they came from reading the file or from storing its tools. Every other kind becomes an
        // internal error.
        if (error.kind() == CamError::Kind::InvalidArgument ||
            error.kind() == CamError::Kind::Storage)
            return support::validation_refused(error.to_string());
        return support::internal_error_response(request, ServerError::engine(error));
    }
    // Taken after the import, so that it includes whatever metadata the import wrote; an earlier
    // snapshot would show the new entities with default marks.
    const tools::MetaLookup lookup = library_meta_snapshot(*state.library);
    ToolImportRecord answer{.imported = {}, .skipped = imported->skipped};
    for (const auto& tool : imported->tools) {
        answer.imported.push_back(tool->name());
        // The tool's event goes out before those of its presets, so a listener knows the tool when
        // they arrive. A tool with 2 presets sends 3 events but adds one name to the answer.
        broadcast_tool_event(state.events.get(), core::LibraryAction::Created,
                             tools::tool_to_json(*tool, lookup));
        for (const auto& preset : tool->presets())
            broadcast_tool_preset_event(state.events.get(), core::LibraryAction::Created,
                                        tools::tool_preset_to_json(*preset, lookup));
    }
    return json_value_response(
        200, declared_value(answer, velloran_wire::tool_import_fields<ToolImportRecord>()));
}

ApiResponse get_tool(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto tool = tool_from_path(state, request);
    if (!tool)
        return tool.error();
    return tools::tool_response(tools::tool_to_json(**tool, library_meta_lookup(*state.library)));
}

// Looking the tool up first turns an unknown id into a 404; the save also stores new tools and
// would otherwise create one under that id.
ApiResponse update_tool(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto tool = tool_from_path(state, request);
    if (!tool)
        return tool.error();
    return write_tool(state, request, (*tool)->id(), "updated");
}

ApiResponse delete_tool(const LibraryRoutesState& state, const ApiRequest& request) {
    // Read first: the delete takes them with the tool. A failed read only
    // leaves their events out.
    std::vector<rid_uri::tool::SharedToolPreset> presets;
    // An id that does not parse leaves the list empty, and the refusal is left to the shared
    // delete route below.
    if (const auto id = library_path_id(request)) {
        if (auto read = library_get_presets_of_tool(*state.library, *id))
            presets = std::move(*read);
    }
    ApiResponse answer = delete_library_entity(state, request, kToolDeleteSpec);
    // Only a 204 means the tool is gone. After any other answer its presets still exist and must
    // not be reported as deleted.
    if (answer.status != 204 || !state.events)
        return answer;
    // Built from the presets read beforehand, as the library can no longer supply them. The tool
    // had 3 presets, say: 3 deletion events follow, each with its preset's id.
    for (const auto& preset : presets)
        ws::broadcast_library_event(
            *state.events, core::ProjectEvent(core::events::LibraryItemDeleted{
                               core::LibraryEntity::ToolPreset, preset->id().to_string(), {}}));
    return answer;
}

// The shared reset yields the id or a finished answer, and receives no_such_tool as the answer for
// a missing tool.
ApiResponse reset_tool(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = reset_shipped_entity(state, request, "tool", no_such_tool);
    if (!id)
        return id.error();
    // The reset returns no tool, only its id, so the restored one is read for the event. Finding
    // none skips the event but not the empty success.
    const auto tool = library_get_tool(*state.library, *id);
    if (!tool)
        return library_read_failure_response(request, tool.error());
    if (*tool)
        announce(state, core::LibraryAction::Updated, **tool);
    return no_content_response();
}

}  // namespace velloran_server::http::library
