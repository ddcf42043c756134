#pragma once
// The AppContext: the shared record that the window start-up builds and
// every controller of the window reaches (the data folder, the preferences,
// the experimental features, the connection to the server), with two task
// threads that start the first time somebody asks for them, and the push
// of the user's generation preferences to the server.
//
// Concurrency: any thread. Each member with state has its own lock, held
// only to copy or store; a lazily started thread's cell is initialised
// exactly once (a second thread that forces it meanwhile waits for the
// first's outcome). No lock is held over a network exchange.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/task_thread.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/prefs/settings.hpp"
#include "velloran_ui_app/services/server_connection.hpp"

namespace velloran_ui_app::context {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::context";
inline constexpr std::string_view kProjectMutationsThread = "velloran-project-mutations";
inline constexpr std::string_view kLibraryThread = "velloran-library";

using TaskThreadStarter =
    std::function<std::expected<std::shared_ptr<lib_ui_kit::TaskThread>, std::error_code>(
        std::string name)>;

// Starts the named task thread; when it cannot start, logs "cannot start
// <name>: <error>" at error level and gives none.
std::optional<std::shared_ptr<lib_ui_kit::TaskThread>> start_context_task_thread(
    std::string name, const TaskThreadStarter& starter);

// A task thread started on first use. Not yet asked, started, or none for
// the rest of the run (the start failed, logged once).
class LazyTaskThread {
  public:
    explicit LazyTaskThread(std::string name, TaskThreadStarter starter = nullptr);
    LazyTaskThread(const LazyTaskThread&) = delete;
    LazyTaskThread& operator=(const LazyTaskThread&) = delete;

    const std::string& name() const { return name_; }
    // The thread, starting it on the first call.
    std::optional<std::shared_ptr<lib_ui_kit::TaskThread>> force();
    // Whether the cell has been initialised (either way).
    bool initialised() const;
    // Stops the thread when one was started (what is queued still runs).
    void stop();

  private:
    const std::string name_;
    const TaskThreadStarter starter_;
    std::once_flag once_;
    mutable std::mutex mutex_;
    bool initialised_ = false;
    std::optional<std::shared_ptr<lib_ui_kit::TaskThread>> thread_;
};

// The executor of a forced cell: posting to its thread, or, when it could
// not start, running each task at once on the thread that posts it.
lib_ui_kit::Executor executor_or_inline(
    const std::optional<std::shared_ptr<lib_ui_kit::TaskThread>>& thread);

// The server connection: empty until the window start-up fills it.
class ConnectionSlot {
  public:
    std::optional<services::ServerConnection> get() const;
    void set(std::optional<services::ServerConnection> connection);
    // A new reference to the client, or none.
    std::shared_ptr<const velloran_client::rest::ApiClient> client() const;
    std::shared_ptr<velloran_client::library::LibraryReplica> library() const;

  private:
    mutable std::mutex mutex_;
    std::optional<services::ServerConnection> connection_;
};

// The names given with --enable-experimental, each once.
class ExperimentalFeatures {
  public:
    // False when the name was already there.
    bool enable(std::string name);
    bool enabled(std::string_view name) const;
    std::set<std::string, std::less<>> names() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> names_;
};

struct AppContext {
    AppContext(std::filesystem::path data_dir, std::shared_ptr<prefs::SettingsStore> store,
               std::shared_ptr<prefs::PreferencesController> preferences,
               TaskThreadStarter starter = nullptr);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const std::filesystem::path data_dir;
    // preferences.toml with its "preferences", "recent" and "toolShelf"
    // sections.
    const std::shared_ptr<prefs::SettingsStore> store;
    // The Preferences and WindowState records, their section and listener.
    const std::shared_ptr<prefs::PreferencesController> preferences;
    ExperimentalFeatures experimental;
    ConnectionSlot connection;
    LazyTaskThread project_mutations;
    LazyTaskThread library;
};

// PUTs the three generation preferences to "/preferences/generation" and
// waits for the answer (with the client's retries); any failure is logged
// as the warning "cannot set how toolpaths generate: <error>" and dropped.
void apply_generation_preferences(const velloran_client::rest::ApiClient& client,
                                  const prefs::PreferencesController& preferences);

// The property panel's push after a generation field changed: a task on
// `executor` (none: at once, here) that, with a client in the slot when it
// runs, makes the push above; without one it does nothing.
void push_generation_preferences(const std::shared_ptr<AppContext>& context,
                                 const std::optional<lib_ui_kit::Executor>& executor);

}  // namespace velloran_ui_app::context
