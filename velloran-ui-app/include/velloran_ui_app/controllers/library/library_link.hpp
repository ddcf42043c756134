#pragma once
// How the library editors reach the server and hear of library changes.
// The wiring builds one LibraryLink and registers two listener adapters
// with the library replica once: one for the link, whose hooks the editors
// fill, and one for the window's MachineState, whose observers hear of
// machine changes. The adapters hold their targets weakly and run on the
// replica's notify thread ("velloran-lib-notify"): a hook or observer that
// touches the window hands its work to the GUI thread itself.
//
// Concurrency: the link's lock guards only its hooks; a hook is taken out
// under it and called after it is released, so a hook may set hooks (the
// change counts from the next notification). The follower's lock is held
// while it removes and adds its listener, which take the session's and the
// project replica's own locks.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "velloran_client/library/replica.hpp"
#include "velloran_client/project/listener.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/server_connection.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::library {

namespace client_library = velloran_client::library;

using ServerConnection = services::ServerConnection;
using SharedConnection = std::shared_ptr<const ServerConnection>;
// None when the window has no server.
using OptionalConnection = std::optional<SharedConnection>;

// A change hook: called without arguments on the notify thread.
using LibraryHook = std::shared_ptr<const std::function<void()>>;

class LibraryLink {
  public:
    explicit LibraryLink(OptionalConnection connection) : connection_(std::move(connection)) {}
    LibraryLink(const LibraryLink&) = delete;
    LibraryLink& operator=(const LibraryLink&) = delete;

    const OptionalConnection& connection() const { return connection_; }

    // Each replaces the hook that was there; an empty hook clears it.
    void set_tools_hook(LibraryHook hook);
    void set_presets_hook(LibraryHook hook);
    void set_materials_hook(LibraryHook hook);

    // A new reference to the hook, taken under the lock.
    LibraryHook tools_hook() const;
    LibraryHook presets_hook() const;
    LibraryHook materials_hook() const;

  private:
    const OptionalConnection connection_;
    mutable std::mutex mutex_;
    LibraryHook tools_hook_;
    LibraryHook presets_hook_;
    LibraryHook materials_hook_;
};

// Call the link's hook, if the link still lives and the hook is set,
// outside the link's lock.
void forward_tools_changed(const std::weak_ptr<LibraryLink>& link);
void forward_presets_changed(const std::weak_ptr<LibraryLink>& link);
void forward_materials_changed(const std::weak_ptr<LibraryLink>& link);

// The library replica's listener for a link: tools, materials and presets
// to their hooks; whole snapshots and machines go nowhere.
class LibraryLinkListener final : public client_library::LibraryListener {
  public:
    explicit LibraryLinkListener(std::weak_ptr<LibraryLink> link) : link_(std::move(link)) {}
    void on_tools_changed(const std::vector<client_library::ToolDto>& tools) override;
    void on_materials_changed(const std::vector<client_library::MaterialDto>& materials) override;
    void on_tool_presets_changed(
        const std::vector<client_library::ToolPresetDto>& presets) override;

  private:
    const std::weak_ptr<LibraryLink> link_;
};

// Call the machines observers of the window's MachineState, if it still
// lives, outside its locks.
void forward_machines_changed(const std::weak_ptr<services::machine::MachineState>& machines);

// The library replica's listener for the window's MachineState: machine
// changes to its observers; nothing else goes anywhere.
class MachineStateListener final : public client_library::LibraryListener {
  public:
    explicit MachineStateListener(std::weak_ptr<services::machine::MachineState> machines)
        : machines_(std::move(machines)) {}
    void on_machines_changed(const std::vector<client_library::MachineDto>& machines) override;

  private:
    const std::weak_ptr<services::machine::MachineState> machines_;
};

// The failure every library call gives without a server.
inline constexpr std::string_view kServerNotRunning = "the Velloran server is not running";

// The connection, or kServerNotRunning as a plain text error.
[[nodiscard]] velloran_client::rest::ClientResult<SharedConnection> require_server_connection(
    const OptionalConnection& connection);

// A copy of the first tool (preset) of the replica's current snapshot whose
// id is `id` byte for byte; none without a connection or such a record.
std::optional<velloran_client::records::ToolDto> find_library_tool(
    const OptionalConnection& connection, std::string_view id);
std::optional<velloran_client::records::ToolPresetDto> find_library_preset(
    const OptionalConnection& connection, std::string_view id);

// Keeps one project listener registered with the session it follows.
struct SessionFollower {
    std::mutex mutex;
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session;
    std::shared_ptr<velloran_client::project::ProjectListener> listener;
};

// Makes `listener` registered with `session` and no other: nothing changes
// while the follower follows a session of the same project id (even
// through another handle); otherwise the listener it registered is removed
// from the old session before `listener` is added to the new one.
void follow_session(SessionFollower& follower,
                    const std::shared_ptr<velloran_client::project::ProjectListener>& listener,
                    const std::shared_ptr<velloran_ui_session::handle::SessionHandle>& session);

}  // namespace velloran_ui_app::controllers::library
