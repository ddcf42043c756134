/*
 * Holds what the library's routes share: finding where open projects use a library item, deleting
 * and resetting items, and carrying library changes into projects. find_library_references scans a
 * snapshot of the open projects, and its list drives both the refusal of a delete and the later
 * clean-up. delete_library_entity runs the whole delete, with a LibraryDeleteSpec supplying the
 * steps that differ by entity. Database work goes through LibraryService::with_connection, and
 * engine errors become a ServerError or a response before they leave. Changes to projects pass
 * through publish_library_change, which edits and publishes under the session's write lock and
 * calls the dirty listener after releasing it.
 */
#include "velloran_server/http/library/refs.hpp"

#include <utility>

#include "http/library/declared_value.hpp"
#include "http/operations/request_fields.hpp"
#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/reset.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_wire/library.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_server::http::library {

namespace lib = rid_uri::library;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::CamError;
using rid_uri::CamResult;
using rid_uri::persistence::Database;
using rid_uri::persistence::Transaction;

namespace wire = velloran_wire;

// A reference as an item of a written list, where the field writer finds it.
template <class E>
void write_field_value(E& e, const Reference& reference) {
    records::write_fields_object(e, reference, wire::reference_fields<Reference>());
}

namespace {

// These names depend on the order of the words in kReferenceKindWords: machine first, material
// second, tool preset of an operation third. Reordering that list would mislabel references
// without any compile error.
constexpr std::string_view kProjectMachine = wire::kReferenceKindWords[0];
constexpr std::string_view kProjectMaterial = wire::kReferenceKindWords[1];
constexpr std::string_view kOperationToolPreset = wire::kReferenceKindWords[2];

// The 409 of a delete that open projects still block.
struct ReferentialConflict {
    std::string code;
    std::string message;
    std::vector<Reference> references;
};

// A tool id as the project resolves it: the id of the project's tool that
// has it as its own or as an origin id, else the id unchanged.
Uuid resolve_tool(const rid_uri::project::Project& project, const Uuid& id) {
    const auto found = project.find_tool(id);
    return found ? found->id() : id;
}

// Visits every node below the root group, depth first, a group before its
// children; each group's child list is a snapshot taken under its own lock.
template <class Visit>
void walk_tree(const rid_uri::operation::OperationGroup& group, Visit& visit) {
    for (const rid_uri::operation::SharedNode& node : group.children()) {
        visit(*node);
        if (const auto* inner = node->as_group())
            walk_tree(*inner, visit);
    }
}

// Adds one reference per matching node, so a project can appear several times in the list. Expects
// kind to be Tool or ToolPreset; whatever is not ToolPreset is handled as a tool.
void add_tree_references(const std::string& project_id, const rid_uri::project::Project& project,
                         LibraryEntityKind kind, const Uuid& id, std::vector<Reference>& out) {
    if (kind == LibraryEntityKind::ToolPreset) {
        // Compares the preset set on the node itself, not the effective one, so the result names
        // the nodes that carry the id.
        auto visit = [&](const rid_uri::operation::OperationNode& node) {
            if (node.tool_preset_id() == id)
                out.push_back(
                    {project_id, std::string(kOperationToolPreset), node.id().to_string()});
        };
        walk_tree(*project.root_group(), visit);
        return;
    }
    // A tool: only a project that holds a tool of exactly this id uses it.
    bool held = false;
    // Ids are compared directly here, without resolve_tool. If a project's tool has id P and
    // origin id L, a search for P goes on, while a search for L stops below, because no tool in
    // the project has L as its own id.
    for (const auto& tool : project.tools())
        held = held || tool->id() == id;
    if (!held)
        return;
    // Both sides of the later comparison go through resolve_tool, so a preset that names the tool
    // by its origin id still matches one that names it by its own id.
    const Uuid wanted = resolve_tool(project, id);
    auto visit = [&](const rid_uri::operation::OperationNode& node) {
        // A group counts only through the preset set on it, an operation through its effective
        // preset. A group without a preset of its own is therefore not listed, though operations
        // below it may be.
        const auto preset_id =
            node.as_group() != nullptr ? node.tool_preset_id() : node.effective_tool_preset_id();
        if (!preset_id)
            return;
        const auto preset = project.find_tool_preset(*preset_id);
        if (!preset || !preset->tool_id())
            return;
        if (resolve_tool(project, *preset->tool_id()) == wanted)
            out.push_back({project_id, std::string(kOperationToolPreset), node.id().to_string()});
    };
    walk_tree(*project.root_group(), visit);
}

// Runs a statement whose single parameter ?1 is the id. One step is enough for the DELETE
// statements used here, since SQLite carries such a statement out completely in its first step.
[[nodiscard]] CamResult<void> run(Database& db, std::string_view sql, const Uuid& id) {
    auto stmt = db.prepare(sql);
    if (!stmt)
        return std::unexpected(std::move(stmt.error()));
    if (auto bound = lib::bind_uuid(*stmt, 1, id); !bound)
        return bound;
    auto done = stmt->step();
    if (!done)
        return std::unexpected(std::move(done.error()));
    return {};
}

// The value is compared without regard to case, so force=TRUE counts. A missing parameter, an
// empty value or force=1 leaves the delete unforced.
bool force_requested(const server::ApiRequest& request) {
    const auto value = support::query_param(request, "force");
    return value && operations::fields::lower_ascii(*value) == "true";
}

}  // namespace

// The returned function shares ownership of the library, so it stays usable for as long as
// somebody holds it. A failed read and a missing row both come back as nullopt, so callers cannot
// tell them apart.
MaterialLookup library_material_lookup(std::shared_ptr<LibraryService> library) {
    return [library = std::move(library)](const Uuid& id) -> std::optional<lib::Material> {
        auto material = library_get_material(*library, id);
        if (!material)
            return std::nullopt;
        return std::move(*material);
    };
}

LibraryRoutesState make_library_routes_state(
    std::shared_ptr<LibraryService> library,
    std::shared_ptr<core::registry::ProjectRegistry> registry,
    std::shared_ptr<ws::EventHub> events) {
    LibraryRoutesState state;
    // The scope has to be filled before the moves below: it takes copies of both shared pointers,
    // and after the moves it would receive null ones.
    state.scope = ReferenceScope{registry, library_material_lookup(library)};
    state.library = std::move(library);
    state.registry = std::move(registry);
    state.events = std::move(events);
    return state;
}

// Covers open projects only, and gives an empty list when there is no registry. Machine and
// material belong to the project as a whole, so there the last field of the reference repeats the
// project id; for tools and presets it is the id of the node.
std::vector<Reference> find_library_references(const ReferenceScope& scope, LibraryEntityKind kind,
                                               const Uuid& id) {
    std::vector<Reference> out;
    if (!scope.registry)
        return out;
    for (const auto& [project_id, session] : scope.registry->snapshot_open_projects()) {
        const rid_uri::project::Project& project = *session->project();
        switch (kind) {
            case LibraryEntityKind::Machine:
                if (project.machine()->id == id)
                    out.push_back({project_id, std::string(kProjectMachine), project_id});
                break;
            case LibraryEntityKind::Material: {
                // A project records its material by name, so the id must first be turned into a
                // name, which works only while the row still exists. Two library materials both
                // called "Oak" therefore each count as used by a project whose material is "Oak".
                const auto material =
                    scope.material_lookup ? scope.material_lookup(id) : std::nullopt;
                if (material && project.material() == material->name)
                    out.push_back({project_id, std::string(kProjectMaterial), project_id});
                break;
            }
            case LibraryEntityKind::Tool:
            case LibraryEntityKind::ToolPreset:
                add_tree_references(project_id, project, kind, id, out);
                break;
        }
    }
    return out;
}

Json references_to_json(const std::vector<Reference>& references) {
    Json out = Json::array();
    for (const Reference& r : references)
        out.push_back(declared_value(r, wire::reference_fields<Reference>()));
    return out;
}

server::ApiResponse json_value_response(uint16_t status, const Json& value) {
    return support::json_response(status, value.dump());
}

// The order is fixed: find references, refuse or go on, remove the item, break the references,
// broadcast. A failed removal returns before any project is touched or any event is sent.
server::ApiResponse delete_library_entity(const LibraryRoutesState& state,
                                          const server::ApiRequest& request,
                                          const LibraryDeleteSpec& spec) {
    const auto id = library_path_id(request);
    if (!id)
        return support::error_response(404, support::ErrorCode::NotFound,
                                       "no such " + std::string(spec.noun));
    const bool force = force_requested(request);
    // Collected before the removal, because a material's name can no longer be looked up once its
    // row is gone. The same list then serves the 409 body, the breaking of references and the
    // event.
    const std::vector<Reference> references = find_library_references(state.scope, spec.kind, *id);
    // With one open project using the item, a plain delete stops here with 409 and changes
    // nothing, while the same request with force=true carries on. With no references the flag
    // makes no difference.
    if (!force && !references.empty()) {
        const ReferentialConflict body{
            .code = std::string(support::to_string(support::ErrorCode::ReferentialConflict)),
            .message = "library entity is referenced by one or more open projects",
            .references = references};
        return json_value_response(
            409, declared_value(body, wire::referential_conflict_fields<ReferentialConflict>()));
    }
    if (auto removed = spec.remove(*state.library, *id); !removed)
        return support::internal_error_response(request, removed.error());
    // The hook is optional: a spec that leaves break_references empty keeps the projects as they
    // are, and the references are then only reported in the event.
    if (!references.empty() && spec.break_references && state.registry)
        spec.break_references(*state.registry, references);
    // Sent for unused items too, with an empty list. Coming last, it reaches clients after the
    // projects' own setup events.
    if (state.events) {
        std::vector<Json> listed;
        for (const Json& reference : references_to_json(references))
            listed.push_back(reference);
        ws::broadcast_library_event(*state.events,
                                    core::ProjectEvent(core::events::LibraryItemDeleted{
                                        spec.entity, id->to_string(), std::move(listed)}));
    }
    return no_content_response();
}

std::expected<void, ServerError> delete_library_machine(LibraryService& library, const Uuid& id) {
    const auto done = library.with_connection([&](Database& db) -> CamResult<void> {
        // All or nothing: a machine half deleted would stay enabled or the
        // default without a row.
        auto transaction = Transaction::savepoint(db, "delete_library_machine");
        if (!transaction)
            return std::unexpected(std::move(transaction.error()));
        if (auto done = run(db, "DELETE FROM machine WHERE id = ?1", id); !done)
            return done;
        if (auto done = run(db, "DELETE FROM machine_enabled WHERE machine_id = ?1", id); !done)
            return done;
        auto current = lib::get_default_machine(db);
        if (!current)
            return std::unexpected(std::move(current.error()));
        // The default is an optional id, and an empty one never equals a real id, so the setting
        // is cleared only if it names the machine being deleted.
        if (*current == id) {
            if (auto cleared = lib::set_default_machine(db, std::nullopt); !cleared)
                return cleared;
        }
        if (auto removed = lib::delete_library_metadata(db, "machine", id); !removed)
            return removed;
        return transaction->commit();
    });
    if (!done)
        return std::unexpected(library_write_failure(done.error()));
    return {};
}

// An item whose origin is not "default", or that has none recorded, is left alone and reported as
// success. A caller that wants to refuse such items has to check beforehand, as
// reset_shipped_entity does.
std::expected<void, ServerError> reset_library_entity(LibraryService& library,
                                                      std::string_view entity_type,
                                                      const Uuid& id) {
    const auto done = library.with_connection([&](Database& db) -> CamResult<void> {
        auto origin = lib::library_item_origin(db, entity_type, id);
        if (!origin)
            return std::unexpected(std::move(origin.error()));
        if (origin->value_or("") != "default")
            return {};
        // reset_library_item runs in a savepoint of its own.
        return lib::reset_library_item(db, entity_type, id);
    });
    if (!done)
        return std::unexpected(library_write_failure(done.error()));
    return {};
}

// On success gives the id for the caller to read the item again; the error side is a finished
// response to return unchanged. no_such supplies the entity's own 404 for an unusable path id, an
// item that is not a shipped default gets 422, and failures of the library become internal errors.
std::expected<Uuid, server::ApiResponse> reset_shipped_entity(const LibraryRoutesState& state,
                                                              const server::ApiRequest& request,
                                                              std::string_view entity_type,
                                                              server::ApiResponse (*no_such)()) {
    const auto id = library_path_id(request);
    if (!id)
        return std::unexpected(no_such());
    const auto shipped = library_is_default(*state.library, entity_type, *id);
    if (!shipped)
        return std::unexpected(library_read_failure_response(request, shipped.error()));
    if (!*shipped)
        return std::unexpected(
            support::error_response(422, support::ErrorCode::NotADefault,
                                    std::string(entity_type) + " is not a shipped default"));
    if (auto reset = reset_library_entity(*state.library, entity_type, *id); !reset)
        return std::unexpected(support::internal_error_response(request, reset.error()));
    return *id;
}

server::ApiResponse library_read_failure_response(const server::ApiRequest& request,
                                                  const CamError& error) {
    return support::internal_error_response(request, ServerError::engine(error));
}

// Failures never reach the caller: if either read fails, a default-constructed LibraryMeta is
// returned, so a record can still be sent when its bookkeeping cannot be read.
records::LibraryMeta library_meta_for(LibraryService& library, std::string_view entity_type,
                                      const Uuid& id) {
    const auto is_default = library_is_default(library, entity_type, id);
    if (!is_default)
        return {};
    const auto modified = library.with_connection([&](Database& db) -> CamResult<bool> {
        auto stmt = db.prepare(
            "SELECT user_modified FROM library_metadata WHERE entity_type = ?1 AND "
            "entity_id = ?2");
        if (!stmt)
            return std::unexpected(std::move(stmt.error()));
        CamResult<void> bound = stmt->bind_text(1, entity_type);
        if (bound)
            bound = lib::bind_uuid(*stmt, 2, id);
        if (!bound)
            return std::unexpected(std::move(bound.error()));
        auto row = stmt->step();
        if (!row)
            return std::unexpected(std::move(row.error()));
        // An item without a bookkeeping row counts as unmodified, as does one whose flag is NULL,
        // which value_or below turns into 0.
        if (!*row)
            return false;
        auto flag = stmt->integer("user_modified");
        if (!flag)
            return std::unexpected(std::move(flag.error()));
        return flag->value_or(0) != 0;
    });
    if (!modified)
        return {};
    return {*is_default, *modified};
}

// Calls change with the write lock held, so change must not take that lock itself. It should both
// alter the project and return the event describing the alteration, which keeps the two together
// for others who use the lock.
void publish_library_change(core::session::ProjectSession& session,
                            const std::function<core::ProjectEvent()>& change) {
    std::unique_lock write(session.write_lock);
    // The exchange sets the flag and fetches its earlier value in one step. That value is handed
    // to announce_became_dirty and is also what the flag returns to if publishing fails.
    const bool was_dirty = session.dirty.exchange(true);
    auto changed = support::publish_event(session, change());
    std::expected<std::optional<support::LoggedEvent>, ServerError> persistence =
        changed ? support::announce_became_dirty(session, was_dirty)
                : std::unexpected(changed.error());
    // Covers both failures, that of the change event and that of the dirty announcement, since the
    // first is passed on through the same result. The listener is not called in either case.
    if (!persistence) {
        session.dirty.store(was_dirty);
        return;
    }
    // Released before the listener runs, because a listener that takes write_lock while this
    // thread still holds it could deadlock.
    write.unlock();
    support::notify_dirty_listener(session);
}

// Applies the change once per reference, not once per project, so it suits lists that name a
// project once, as those for machines and materials do. Each project is locked and published
// separately; a failure in one does not stop the rest.
void publish_setup_change_in_projects(
    core::registry::ProjectRegistry& registry, const std::vector<Reference>& references,
    const std::function<void(rid_uri::project::Project& project)>& change, std::string_view setting,
    const Json& value) {
    for (const Reference& reference : references) {
        const auto session = registry.lookup_open_project(reference.project_id);
        // The references come from an earlier snapshot, so a project may have been closed since
        // then; it is skipped.
        if (!session)
            continue;
        publish_library_change(*session, [&] {
            change(*session->project());
            return core::ProjectEvent(core::events::SetupChanged{{{std::string(setting), value}}});
        });
    }
}

// Gives open projects that use this machine, matched by id, the machine passed in. The event
// carries just the id, even when the id is unchanged and only other values of the machine differ.
void propagate_machine_to_projects(const ReferenceScope& scope,
                                   const rid_uri::project::Machine& machine) {
    if (!scope.registry)
        return;
    const auto references = find_library_references(scope, LibraryEntityKind::Machine, machine.id);
    publish_setup_change_in_projects(
        *scope.registry, references,
        [&](rid_uri::project::Project& project) { project.set_machine(machine); },
        wire::find_field<&records::ProjectDto::machine_id>(
            wire::project_setup_fields<records::ProjectDto>())
            .name,
        Json(machine.id.to_string()));
}

}  // namespace velloran_server::http::library
