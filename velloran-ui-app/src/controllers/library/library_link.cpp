/*
 * Passes library change notices on to replaceable hooks, looks up single records in the library
 * snapshot, and moves a listener from one project session to the next. A notice runs from a
 * listener method through a forward function, which locks a weak reference, fetches the hook under
 * the link's mutex and calls it after the mutex is released. A notice for a link that no longer
 * exists is dropped.
 */
#include "velloran_ui_app/controllers/library/library_link.hpp"

#include <string>

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;

using HookGetter = LibraryHook (LibraryLink::*)() const;

void forward(const std::weak_ptr<LibraryLink>& weak, HookGetter getter) {
    const std::shared_ptr<LibraryLink> link = weak.lock();
    if (!link) {
        return;
    }
    // The getter returns a copy and gives up the mutex before the call, so a hook may set or read
    // hooks on the same link. The two tests cover no hook at all and a hook that holds nothing to
    // call.
    if (const LibraryHook hook = ((*link).*getter)(); hook && *hook) {
        (*hook)();
    }
}

// Searches the list chosen by the member pointer and returns a copy of the record, which stays
// valid after the snapshot is released. No connection, no library and an unknown id all give an
// empty result.
template <class Record>
std::optional<Record> find_in(const OptionalConnection& connection, std::string_view id,
                              std::vector<Record> client_library::LibrarySnapshot::*list) {
    if (!connection || !*connection || !(*connection)->library) {
        return std::nullopt;
    }
    const client_library::SharedSnapshot snapshot =
        client_library::library_snapshot(*(*connection)->library->core());
    for (const Record& record : (*snapshot).*list) {
        if (record.id == id) {
            return record;
        }
    }
    return std::nullopt;
}

}  // namespace

void LibraryLink::set_tools_hook(LibraryHook hook) {
    std::lock_guard lock(mutex_);
    tools_hook_.swap(hook);
    // The old hook is released here, after the lock.
}

void LibraryLink::set_presets_hook(LibraryHook hook) {
    std::lock_guard lock(mutex_);
    // The swap leaves the old hook in the parameter, so it is destroyed after the lock is
    // released, as in set_tools_hook.
    presets_hook_.swap(hook);
}

void LibraryLink::set_materials_hook(LibraryHook hook) {
    std::lock_guard lock(mutex_);
    materials_hook_.swap(hook);
}

LibraryHook LibraryLink::tools_hook() const {
    std::lock_guard lock(mutex_);
    return tools_hook_;
}

LibraryHook LibraryLink::presets_hook() const {
    std::lock_guard lock(mutex_);
    return presets_hook_;
}

LibraryHook LibraryLink::materials_hook() const {
    std::lock_guard lock(mutex_);
    return materials_hook_;
}

void forward_tools_changed(const std::weak_ptr<LibraryLink>& link) {
    forward(link, &LibraryLink::tools_hook);
}

void forward_presets_changed(const std::weak_ptr<LibraryLink>& link) {
    forward(link, &LibraryLink::presets_hook);
}

void forward_materials_changed(const std::weak_ptr<LibraryLink>& link) {
    forward(link, &LibraryLink::materials_hook);
}

// The list that comes with the notice is not passed on; a hook has to read the library itself.
void LibraryLinkListener::on_tools_changed(const std::vector<client_library::ToolDto>&) {
    forward_tools_changed(link_);
}

void LibraryLinkListener::on_materials_changed(const std::vector<client_library::MaterialDto>&) {
    forward_materials_changed(link_);
}

void LibraryLinkListener::on_tool_presets_changed(
    const std::vector<client_library::ToolPresetDto>&) {
    forward_presets_changed(link_);
}

void forward_machines_changed(const std::weak_ptr<services::machine::MachineState>& weak) {
    if (const std::shared_ptr<services::machine::MachineState> machines = weak.lock()) {
        machines->notify_machines_changed();
    }
}

void MachineStateListener::on_machines_changed(const std::vector<client_library::MachineDto>&) {
    forward_machines_changed(machines_);
}

// Both an empty optional and a null pointer count as no server. Unlike find_in, this does not ask
// for a library on the connection.
velloran_client::rest::ClientResult<SharedConnection> require_server_connection(
    const OptionalConnection& connection) {
    if (!connection || !*connection) {
        return std::unexpected(
            velloran_client::ClientError::invalid_state(std::string(kServerNotRunning)));
    }
    return *connection;
}

std::optional<records::ToolDto> find_library_tool(const OptionalConnection& connection,
                                                  std::string_view id) {
    return find_in(connection, id, &client_library::LibrarySnapshot::tools);
}

std::optional<records::ToolPresetDto> find_library_preset(const OptionalConnection& connection,
                                                          std::string_view id) {
    return find_in(connection, id, &client_library::LibrarySnapshot::tool_presets);
}

void follow_session(SessionFollower& follower,
                    const std::shared_ptr<velloran_client::project::ProjectListener>& listener,
                    const std::shared_ptr<velloran_ui_session::handle::SessionHandle>& session) {
    // Declared before the lock, so they are destroyed after it: the last reference to an old
    // session or listener is let go outside the follower's mutex.
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> old_session;
    std::shared_ptr<velloran_client::project::ProjectListener> old_listener;
    std::lock_guard lock(follower.mutex);
    // The comparison is by project id. Another handle for the same project changes nothing, and
    // the listener passed in is then not attached.
    if (follower.session && follower.session->project_id() == session->project_id()) {
        return;
    }
    old_session = std::move(follower.session);
    old_listener = std::move(follower.listener);
    if (old_session && old_listener) {
        old_session->remove_listener(old_listener);
    }
    // Reached only once the old pair is detached. Both steps run under the mutex, so two callers
    // cannot leave two sessions attached through one follower.
    session->add_listener(listener);
    follower.session = session;
    follower.listener = listener;
}

}  // namespace velloran_ui_app::controllers::library
