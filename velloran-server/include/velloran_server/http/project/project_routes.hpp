#pragma once
// Route bodies of the project lifecycle rows: open, new, the defaults, the
// list, get, save and close, and the per-session steps they share.
//
// Lock order in an open: the file's opening lock, then the registry's
// open/close lock, then its sessions lock. A save and a last close take the
// session's journal_lock, then its write lock. Events are published after
// the registry's locks are released; channel broadcasts come last.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "lib_base/held.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/records.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::http::project {

using ProjectLoader = std::function<rid_uri::CamResult<std::shared_ptr<rid_uri::project::Project>>(
    const std::filesystem::path&)>;
// Called under the session's journal_lock and the read side of its write
// lock, whose proofs it is handed.
using ProjectSaver = std::function<rid_uri::CamResult<void>(
    const std::shared_ptr<rid_uri::project::Project>&, const std::filesystem::path&,
    lib_base::Held<std::mutex> journal, lib_base::Held<std::shared_mutex> write)>;

// What the lifecycle routes share, made once by the route assembly.
struct LifecycleState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // Reads a file with its journal not replayed (ProjectStore::load).
    ProjectLoader loader;
    // The explicit save (ProjectStore::save).
    ProjectSaver saver;
    // None: no channel broadcast.
    std::shared_ptr<ws::EventHub> events;
    // None: an opened project keeps its own machine and a new project can
    // name no library machine.
    std::shared_ptr<library::LibraryService> library;
};

// POST /projects:open (openProject): 201 with the summary (or with
// include_state the whole state) of a newly opened file, 200 for a file
// that was open already; 409 "recovery_available" for a journal holding
// changes without a recovery choice.
server::ApiResponse open_project(const LifecycleState& state, const server::ApiRequest& request);

// POST /projects/{id}:close (closeProject): 204; the last reference of a
// dirty project needs force, and then drops its journal.
server::ApiResponse close_project(const LifecycleState& state, const server::ApiRequest& request);

// POST /projects/{id}:save (saveProject): in place, or as another file
// with `path`; 200 RevisionAck with X-Project-Revision.
server::ApiResponse save_project(const LifecycleState& state, const server::ApiRequest& request);

// POST /projects:new (newProject): 201 with the state of a new project at
// revision 1, on the machine the body names (`machine_id`; `machineId` is
// read too) or else on the library's default machine, else its shipped
// router.
server::ApiResponse new_project(const LifecycleState& state, const server::ApiRequest& request);

// GET /projects:defaults (getProjectDefaults): the record of a new project
// that is never registered, naming the library machine it would start on.
server::ApiResponse get_project_defaults(const LifecycleState& state,
                                         const server::ApiRequest& request);

// GET /projects (listOpenProjects): the summaries of the open projects.
server::ApiResponse list_open_projects(core::registry::ProjectRegistry& registry,
                                       const server::ApiRequest& request);

// GET /projects/{id} (getProject): 200 with the whole project state and the
// header X-Project-Revision holding the revision read after the body was
// built (it may be newer than the body's when a write landed in between);
// 404 "not_found" for an id that names no open project.
server::ApiResponse get_project(core::registry::ProjectRegistry& registry,
                                const server::ApiRequest& request);

// A project as newProject and the defaults build it: the name, stock and
// machine given (the placeholder machine "Unconfigured" without one), no
// material and an empty Root group.
std::shared_ptr<rid_uri::project::Project> build_new_project(
    std::string name, rid_uri::project::Vec3 stock,
    std::optional<rid_uri::project::Machine> machine = std::nullopt);

// project.opened {clients} published on the session and delivered; a
// failure to publish is dropped.
void publish_project_opened(core::session::ProjectSession& session);

}  // namespace velloran_server::http::project
