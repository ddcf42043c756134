#pragma once
// What the library routes share where the library meets the open projects:
// the search for the projects that use a library entity, the one body of
// every library DELETE with its reference guard and `force` flag, the
// machine's delete step, the reset of a shipped entity, the `meta` record of
// every library entity, and the push of a changed machine into the projects
// that use it.
//
// Locks: the reference search takes the registry lock only to copy the
// table of open projects and each project's own locks only for one read;
// the library lock is taken by each library step for its whole run; the
// machine push takes one project's write lock at a time and calls the
// session's listeners after releasing it.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/library/rows.hpp"
#include "rid_uri/project/machine.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/library/library_access.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_server/server/records.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::http::library {

// One use of a library entity by an open project. `kind` is
// "project_machine" or "project_material" (`id` the project's id again) or
// "operation_tool_preset" (`id` the operation or group node).
struct Reference {
    std::string project_id;
    std::string kind;
    std::string id;
    friend bool operator==(const Reference&, const Reference&) = default;
};

enum class LibraryEntityKind : uint8_t { ToolPreset = 0, Tool = 1, Machine = 2, Material = 3 };

// A library material by id; none for no such material (and for a failed
// read).
using MaterialLookup =
    std::function<std::optional<rid_uri::library::Material>(const lib_base::Uuid& id)>;

// What the reference search looks at; without a registry nothing is found.
struct ReferenceScope {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    MaterialLookup material_lookup;
};

// The state every library route is bound to.
struct LibraryRoutesState {
    std::shared_ptr<LibraryService> library;
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // Where library events go; may be null.
    std::shared_ptr<ws::EventHub> events;
    ReferenceScope scope;
};

// The material lookup of the reference search over the library: a failed
// read is no such material. It keeps its own reference to the library.
MaterialLookup library_material_lookup(std::shared_ptr<LibraryService> library);

// The state of the library routes over these components, its material
// lookup made once.
LibraryRoutesState make_library_routes_state(
    std::shared_ptr<LibraryService> library,
    std::shared_ptr<core::registry::ProjectRegistry> registry,
    std::shared_ptr<ws::EventHub> events);

// The constant record that drives the shared delete of one entity kind.
struct LibraryDeleteSpec {
    // "no such " + noun.
    std::string_view noun;
    // library.<entity>.deleted, with data key <entity>_id.
    core::LibraryEntity entity;
    // Removes the entity from the library database.
    std::expected<void, ServerError> (*remove)(LibraryService& library, const lib_base::Uuid& id);
    // Applied to the open projects after a forced delete; null does nothing.
    void (*break_references)(core::registry::ProjectRegistry& registry,
                             const std::vector<Reference>& references);
    LibraryEntityKind kind;
};

// The open projects that use the entity, in the order of the table of open
// projects. Never fails.
std::vector<Reference> find_library_references(const ReferenceScope& scope, LibraryEntityKind kind,
                                               const lib_base::Uuid& id);

// The whole body of a library DELETE route: 404 "no such <noun>" for an id
// that is no UUID; 409 "referential_conflict" with the references when open
// projects use the entity and `force` is not "true" (any letter case);
// otherwise the delete step (500 on failure), the references broken when
// there were any, library.<entity>.deleted and 204. An id the library does
// not hold is deleted without effect and answered alike.
server::ApiResponse delete_library_entity(const LibraryRoutesState& state,
                                          const server::ApiRequest& request,
                                          const LibraryDeleteSpec& spec);

// The machine's delete step, in one transaction under one hold of the
// lock: its row, its enabled mark, the default when it was this machine,
// its metadata.
[[nodiscard]] std::expected<void, ServerError> delete_library_machine(LibraryService& library,
                                                                      const lib_base::Uuid& id);

// A shipped entity ("machine", "tool", "preset", "material") given back its
// shipped values and its modified mark cleared, in one transaction under
// one hold of the lock; an entity that was not shipped is left alone.
[[nodiscard]] std::expected<void, ServerError> reset_library_entity(LibraryService& library,
                                                                    std::string_view entity_type,
                                                                    const lib_base::Uuid& id);

// The steps every reset route shares: the path's id (`no_such()` when the
// path holds none), 422 "not_a_default" "<entity> is not a shipped default"
// for an entity that was not shipped (500 when that cannot be read), then
// its shipped values restored (500 on failure). Gives the id reset, for the
// route to read the entity back and announce it.
[[nodiscard]] std::expected<lib_base::Uuid, server::ApiResponse> reset_shipped_entity(
    const LibraryRoutesState& state, const server::ApiRequest& request,
    std::string_view entity_type, server::ApiResponse (*no_such)());

// A library read that failed, answered 500 with the engine's error.
server::ApiResponse library_read_failure_response(const server::ApiRequest& request,
                                                  const rid_uri::CamError& error);

// The provenance of an entity: shipped (origin "default") and changed by
// the user; both false when there is no metadata or a read fails.
records::LibraryMeta library_meta_for(LibraryService& library, std::string_view entity_type,
                                      const lib_base::Uuid& id);

// Installs the machine in every open project whose machine has its id:
// project.setup.changed {"machine_id"} (one revision; a clean project also
// announces that it became dirty), not undoable. A project whose publishing
// fails keeps its dirty flag as it was and is skipped.
void propagate_machine_to_projects(const ReferenceScope& scope,
                                   const rid_uri::project::Machine& machine);

// [{"project_id", "kind", "id"}, ...] in list order.
nlohmann::ordered_json references_to_json(const std::vector<Reference>& references);
// The value's compact text as a JSON answer of that status.
server::ApiResponse json_value_response(uint16_t status, const nlohmann::ordered_json& value);

// A library change carried into one open project, outside its undo: under
// the session's write lock the project marked dirty, `change` run and the
// event it gives published (one revision), then, for a project that was
// clean, its dirty announcement; after the lock the listeners. When
// publishing fails the dirty flag goes back as it was and nothing is heard.
void publish_library_change(core::session::ProjectSession& session,
                            const std::function<core::ProjectEvent()>& change);

// Publishes project.setup.changed with one change in each open project the
// references name (skipping those closed meanwhile), one project at a time,
// as propagate_machine_to_projects does; `change` runs under the project's
// write lock before the event.
void publish_setup_change_in_projects(
    core::registry::ProjectRegistry& registry, const std::vector<Reference>& references,
    const std::function<void(rid_uri::project::Project& project)>& change, std::string_view setting,
    const nlohmann::ordered_json& value);

}  // namespace velloran_server::http::library
