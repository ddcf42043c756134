/*
 * Serves the library's materials over HTTP: listing, reading, creating, updating, deleting and
 * resetting them. Create and update meet in write_material, which checks the body, stores the row
 * and its modified mark in one savepoint, and then broadcasts the result. Outgoing materials go
 * through build_material_dto, and one declared field list shapes the list, the single record and
 * the event alike. Deletion is handed to the shared delete_library_entity, with
 * kMaterialDeleteSpec supplying the parts that differ for materials. The handlers keep no state of
 * their own; library, open projects and event hub come in with LibraryRoutesState.
 */
#include "velloran_server/http/library/material_routes.hpp"

#include <array>
#include <span>

#include <fmt/format.h>

#include "http/operations/request_fields.hpp"
#include "lib_base/unicode.hpp"
#include "records/tool_write.hpp"
#include "records/write.hpp"
#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_wire/library.hpp"

namespace velloran_server::http::library {

namespace lib = rid_uri::library;
namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;
using rid_uri::CamResult;
using rid_uri::persistence::Database;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

constexpr std::string_view kCollection = "/materials";

template <class E>
void write_material_record(E& e, const MaterialDto& r) {
    records::write_fields_object(e, r, wire::material_record_fields<MaterialDto>());
}

// The body's key of a material member, as declared.
template <auto Member>
constexpr std::string_view key = wire::material_field<Member>().name;

ApiResponse no_such_material() {
    return support::error_response(404, ErrorCode::NotFound, "no such material");
}

// Does nothing when no event hub is set. Call it after the write has committed: the record is
// built by reading the bookkeeping back from the library, so an earlier call would send the old
// flags.
void announce(const LibraryRoutesState& state, core::LibraryAction action,
              const lib::Material& material) {
    if (!state.events)
        return;
    ws::broadcast_library_event(
        *state.events, core::ProjectEvent(core::events::LibraryItemChanged{
                           core::LibraryEntity::Material, action,
                           material_dto_to_value(build_material_dto(*state.library, material))}));
}

[[nodiscard]] CamResult<void> run(Database& db, std::string_view sql,
                                  std::span<const rid_uri::persistence::SqlValue> values) {
    rid_uri::persistence::ConnectionSink runner(db);
    return runner.run(sql, values);
}

// The caller picks the id and must already have settled whether it may exist. The action word goes
// into the response and selects the event: "created" gives Created, any other word Updated.
ApiResponse write_material(const LibraryRoutesState& state, const ApiRequest& request,
                           const lib_base::Uuid& id, std::string_view action) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // A missing name, one that is not a string and one of white space alone are refused alike.
    // Trimming serves this test only: " Oak " passes and is stored with its spaces.
    const auto name = body->find(key<&MaterialDto::name>);
    if (name == body->end() || !name->is_string() ||
        lib_base::unicode::trim_white_space(name->get_ref<const std::string&>()).empty())
        return support::validation_refused(fmt::format("{} is required", key<&MaterialDto::name>));
    if (auto long_name =
            support::name_too_long(key<&MaterialDto::name>, name->get_ref<const std::string&>()))
        return support::validation_refused(*long_name);
    // A category of any other kind or word stores none: it is not an error.
    const auto category = read_material_category(*body);
    const lib::Material material{id, name->get<std::string>(), category};
    const auto stored = state.library->with_connection([&](Database& db) -> CamResult<void> {
        auto transaction = rid_uri::persistence::Transaction::savepoint(db, "write_material");
        if (!transaction)
            return std::unexpected(std::move(transaction.error()));
        const std::array<rid_uri::persistence::SqlValue, 3> values = {
            lib::uuid_text(id), material.name,
            category ? rid_uri::persistence::SqlValue(std::string(lib::to_string(*category)))
                     : rid_uri::persistence::SqlValue()};
        // REPLACE lets one statement serve both create and update. On an id that exists SQLite
        // drops the old row and inserts a new one, so a column added to the table but not listed
        // here would lose its value on each update.
        if (auto done = run(db,
                            "INSERT OR REPLACE INTO material (id, name, category) VALUES "
                            "(?1, ?2, ?3)",
                            values);
            !done)
            return done;
        if (auto marked = lib::mark_library_item_modified(db, "material", id); !marked)
            return marked;
        return transaction->commit();
    });
    if (!stored)
        return library_write_error_response(library_write_failure(stored.error()), request);
    // Reached only once the savepoint has committed, so clients never hear of a write that failed.
    announce(state,
             action == "created" ? core::LibraryAction::Created : core::LibraryAction::Updated,
             material);
    return library_write_response(action, kCollection, id);
}

}  // namespace

MaterialDto build_material_dto(LibraryService& library, const lib::Material& material) {
    MaterialDto r;
    r.id = material.id.to_string();
    r.name = material.name;
    // The row holds the word as lib::to_string spells it, while clients see it in lower case;
    // read_material_category is the way back. Without a category the field stays as MaterialDto
    // initialises it.
    if (material.category)
        r.category = operations::fields::lower_ascii(lib::to_string(*material.category));
    r.meta = library_meta_for(library, "material", material.id);
    return r;
}

void write_material_json(std::string& out, const MaterialDto& record) {
    json::to_text(out, record, [](auto& e, const MaterialDto& r) { write_material_record(e, r); });
}

Json material_dto_to_value(const MaterialDto& record) {
    return json::to_value(record,
                          [](auto& e, const MaterialDto& r) { write_material_record(e, r); });
}

// Clients may send the word in any case, since it is raised to upper case before parsing: "Wood"
// is looked up as "WOOD". Only a to z are changed, so digits, underscores and the bytes of
// non-ASCII characters reach the parser as they came.
std::optional<lib::MaterialCategory> read_material_category(const Json& body) {
    const auto value = body.find(key<&MaterialDto::category>);
    if (value == body.end() || !value->is_string())
        return std::nullopt;
    std::string upper = value->get<std::string>();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return lib::parse_material_category(upper);
}

// Row and bookkeeping go in one savepoint, so that neither is left without the other. A DELETE
// that matches no row still succeeds in SQL, so an unknown id is not reported as an error by that
// statement.
std::expected<void, ServerError> delete_library_material(LibraryService& library,
                                                         const lib_base::Uuid& id) {
    const auto done = library.with_connection([&](Database& db) -> CamResult<void> {
        auto transaction = rid_uri::persistence::Transaction::savepoint(db, "delete_material");
        if (!transaction)
            return std::unexpected(std::move(transaction.error()));
        const std::array<rid_uri::persistence::SqlValue, 1> values = {lib::uuid_text(id)};
        if (auto done = run(db, "DELETE FROM material WHERE id = ?1", values); !done)
            return done;
        if (auto removed = lib::delete_library_metadata(db, "material", id); !removed)
            return removed;
        return transaction->commit();
    });
    if (!done)
        return std::unexpected(library_write_failure(done.error()));
    return {};
}

// Projects hold their material by name, so clearing it means setting an empty string; the event
// tells clients the same thing as a JSON null.
void clear_project_materials(core::registry::ProjectRegistry& registry,
                             const std::vector<Reference>& references) {
    publish_setup_change_in_projects(
        registry, references,
        [](rid_uri::project::Project& project) { project.set_material(std::string()); }, "material",
        Json(nullptr));
}

// The noun ends up in the 404 text, kind selects how open projects are searched for uses, and
// entity labels the broadcast event.
const LibraryDeleteSpec kMaterialDeleteSpec = {
    .noun = "material",
    .entity = core::LibraryEntity::Material,
    .remove = delete_library_material,
    .break_references = clear_project_materials,
    .kind = LibraryEntityKind::Material,
};

// Building each record reads that material's bookkeeping too, so the number of queries grows with
// the length of the list. An empty library gives an empty array, not an error.
ApiResponse list_materials(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto materials = library_get_materials(*state.library);
    if (!materials)
        return library_read_failure_response(request, materials.error());
    std::string body;
    json::TextEmitter e(body);
    e.begin_array();
    for (const lib::Material& material : *materials)
        write_material_record(e, build_material_dto(*state.library, material));
    e.end_array();
    return support::json_response(200, std::move(body));
}

// The id is always made here; an id sent in the body is not read. Being new, it gives the REPLACE
// in write_material no row to overwrite.
ApiResponse create_material(const LibraryRoutesState& state, const ApiRequest& request) {
    return write_material(state, request, lib_base::Uuid::new_v4(), "created");
}

ApiResponse get_material(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = library_path_id(request);
    if (!id)
        return no_such_material();
    const auto material = library_get_material(*state.library, *id);
    if (!material)
        return library_read_failure_response(request, material.error());
    // Two levels are told apart: the outer result fails when the read itself failed, while an
    // empty optional inside it means the read worked and found no row.
    if (!*material)
        return support::error_response(404, ErrorCode::NotFound,
                                       "no such material: " + id->to_string());
    std::string body;
    write_material_json(body, build_material_dto(*state.library, **material));
    return support::json_response(200, std::move(body));
}

// The row must be looked up first, because write_material would otherwise create a material under
// an unknown id. The body replaces the whole record: one with a name but no category clears a
// category stored before.
ApiResponse update_material(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = library_path_id(request);
    if (!id)
        return no_such_material();
    const auto material = library_get_material(*state.library, *id);
    if (!material)
        return library_read_failure_response(request, material.error());
    if (!*material)
        return support::error_response(404, ErrorCode::NotFound,
                                       "no such material: " + id->to_string());
    return write_material(state, request, *id, "updated");
}

ApiResponse delete_material(const LibraryRoutesState& state, const ApiRequest& request) {
    return delete_library_entity(state, request, kMaterialDeleteSpec);
}

ApiResponse reset_material(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = reset_shipped_entity(state, request, "material", no_such_material);
    if (!id)
        return id.error();
    // The reset may have changed the row, so it is read again for the event to carry the restored
    // values. If no row is found, the event is left out and the reply is still the one without
    // content.
    const auto material = library_get_material(*state.library, *id);
    if (!material)
        return library_read_failure_response(request, material.error());
    if (*material)
        announce(state, core::LibraryAction::Updated, **material);
    return no_content_response();
}

}  // namespace velloran_server::http::library
