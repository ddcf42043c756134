#pragma once
// The window's file controller: open, new project, save and Save As,
// import and the exports run on it. It holds the recent-files list, the
// background tasks' shared context and the debounced refresh that imported
// parts ask for.
//
// Concurrency: each member with state guards it with its own mutex, held
// briefly; callables are copied under their lock and called after it.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_ui_kit/ui_timer.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_ui_app/canvas/debounce.hpp"
#include "velloran_ui_app/prefs/settings.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tasks/context.hpp"
#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::controllers::file {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::file";

// The delay after the last imported part before the refresh it asks for.
inline constexpr std::chrono::milliseconds kPartRefreshDelay{120};

// The recent-files list holds at most this many files.
inline constexpr size_t kMaxRecentFiles = 10;

// A shared optional callable without arguments, replaced under a mutex.
class CallbackSlot {
  public:
    void set(std::function<void()> callback);
    // Calls the callable, when one is set, after releasing the lock.
    void call() const;
    [[nodiscard]] bool is_set() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::function<void()>> callback_;
};

struct FileControllerParts {
    // The "recent" section of the settings store.
    prefs::SettingsSection recent_section;
    std::shared_ptr<tasks::TaskContext> tasks;
    std::shared_ptr<lib_ui_kit::Scheduler> delay_scheduler;
    // The open tabs, the server's client and the new-project hooks.
    std::shared_ptr<services::tabs::TabsService> tabs;
    std::shared_ptr<view::ViewSlot> view;
};

struct FileController {
    explicit FileController(FileControllerParts parts);

    // The "recent" section of the settings store.
    prefs::SettingsSection recent_section;
    // Newest first, at most kMaxRecentFiles.
    std::mutex recent_mutex;
    std::vector<std::filesystem::path> recent_files;
    // Called after the list changed (the wiring rebuilds the menu).
    CallbackSlot recent_listener;
    std::shared_ptr<tasks::TaskContext> tasks;
    // The paths chosen in this run's last "Save G-code" and "Export SVG"
    // dialogs.
    std::mutex export_paths_mutex;
    std::optional<std::filesystem::path> last_gcode_path;
    std::optional<std::filesystem::path> last_svg_path;
    // Imported parts ask for one refresh 120 ms after the last of them:
    // each raises the counter, and only the newest request's check refreshes.
    canvas::DebounceCounter refresh_counter;
    // Runs the delayed checks; without one each part refreshes at once.
    std::shared_ptr<lib_ui_kit::Scheduler> delay_scheduler;
    // The refresh they ask for; the wiring registers it.
    CallbackSlot refresh_hook;
    // None: the project actions find no tab and no server.
    std::shared_ptr<services::tabs::TabsService> tabs;
    // Empty until the window exists.
    std::shared_ptr<view::ViewSlot> view;
    // What the export offers to mend a critical issue: the tree's
    // selection (to select the operation the issue names) and the opening
    // of the machine manager. Set by the wiring; unset, neither is offered.
    std::shared_ptr<selection::SelectionSlot> selection;
    CallbackSlot open_machines;
};

// The part sink the wiring registers: each imported part asks for the
// refresh hook, 120 ms after the last part. Holds the controller weakly; a
// call after it is gone does nothing.
tasks::PartSink part_sink_handler(std::weak_ptr<FileController> controller);

// The message sink the wiring registers before the window exists: it
// forwards each text to the window's notice callable once that is
// registered, and drops texts until then.
class MessageSinkForwarder {
  public:
    void set_target(std::function<void(const std::string&)> target);
    void operator()(const std::string& text) const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::function<void(const std::string&)>> target_;
};

}  // namespace velloran_ui_app::controllers::file
