#pragma once
// The window's project file actions: opening a project file (with the
// recovery question when its journal holds unsaved changes), a new project,
// Save and Save As. Opening and creating call the server on the GUI thread;
// Save and Save As queue a background file task on "velloran-background"
// that saves the project active when it starts, and report back on the GUI
// thread (the status line, the message sinks, the recent-files list).
//
// Threads: every function here runs on the GUI thread except the save
// tasks' bodies. Answers of the dialogs come back on the GUI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tasks/context.hpp"

namespace velloran_ui_app::controllers::file_actions {

inline constexpr std::string_view kOpenTarget = "velloran_ui_app::controllers::file_actions::open";
inline constexpr std::string_view kNewProjectName = "New Project";
inline constexpr std::string_view kProjectExtension = "vlrn";
inline constexpr std::string_view kOpenProjectTitle = "Open Project";
inline constexpr std::string_view kSaveProjectAsTitle = "Save Project As";
inline constexpr std::string_view kSavingLabel = "Saving project";
inline constexpr std::string_view kProjectSaved = "Project saved";
inline constexpr std::string_view kRecoveryTitle = "Recover Unsaved Changes";
inline constexpr std::string_view kRecoveryInformative =
    "Restore them to carry on where you left off, or discard them to open the file as it was "
    "last saved.";
// A project name holds at most this many characters (Unicode scalar values).
inline constexpr size_t kMaxProjectNameLength = 255;

// "Velloran Project (*.vlrn)", the one filter of the project file dialogs.
services::dialogs::FileFilter project_file_filter();

// ---- opening ------------------------------------------------------------

// What to do with the unsaved changes a file's recovery journal holds.
enum class RecoveryChoice : uint8_t { None, Restore, Discard };

// "restore" or "discard"; empty for None.
std::string_view recovery_text(RecoveryChoice choice);

// Opens the file in a new, current tab, or makes the tab that already shows
// it current (nothing is sent then); repaints and zooms to fit, and puts the
// path as given first in the recent files. A journal with unsaved changes
// asks "Recover Unsaved Changes" and opens again with the answer; any other
// failure is logged and shown as "Failed to open project: <error>".
void open_project_from_file(const std::shared_ptr<file::FileController>& controller,
                            const std::filesystem::path& path, RecoveryChoice recovery);

// The answer of the "Open Project" dialog: the chosen file opened with no
// recovery choice; a cancelled dialog does nothing.
services::dialogs::PathAnswer open_file_closure(std::shared_ptr<file::FileController> controller);

// ---- new project ---------------------------------------------------------

// Creates "New Project" on the server (the stock and machine of the tabs
// service's new-project hooks), opens its replica and a new, current tab.
[[nodiscard]] services::tabs::TabResult<services::tabs::TabHandle> new_project_tab(
    services::tabs::TabsService& tabs);

// The action "new": new_project_tab, then the view reset; a failure shows
// "Failed to create a project: <error>".
void start_new_project(file::FileController& controller);

// ---- saving --------------------------------------------------------------

// Called exactly once with whether the project was saved.
using SaveDone = std::move_only_function<void(bool saved)>;

// The continuation of one save: taken out under its lock by the first
// completion and called after it; later completions find nothing.
class SaveContinuation {
  public:
    explicit SaveContinuation(SaveDone done) : done_(std::move(done)) {}
    void complete(bool saved);

  private:
    std::mutex mutex_;
    std::optional<SaveDone> done_;
};

void complete_save_continuation(SaveContinuation& continuation, bool saved);

// The file to save to: the current-file cell, else the active project's
// file on the server, else none. A null slot has no active project.
std::optional<std::filesystem::path> resolve_save_path(
    const services::tabs::ActiveSessionSlot* active, const tasks::SavePath& save_path);

// The action "save": saves the current project in place in the
// background, or asks Save As for a project that has no file yet.
void save_current_project(file::FileController& controller);

// The action "save-as" and the tab-close save of a never-saved project:
// asks "Save Project As", then saves there in the background. `done` gets
// false when the dialog is cancelled or the save fails, true once saved.
void ask_save_project_as(const std::shared_ptr<tasks::TaskContext>& tasks, SaveDone done);

// The chosen path with the project extension: kept when its extension is
// "vlrn" in any ASCII case, else ".vlrn" is appended to the file name (an
// other extension stays in front of it).
std::filesystem::path with_project_extension(const std::filesystem::path& chosen);

// The name a "New Project" takes from the file it is saved as: the file
// name cut at its last "." (unless that is its first character), trimmed;
// none when that breaks a name rule (empty, more than 255 characters, one
// of \ / : * ? " < > |).
std::optional<std::string> project_name_from_file(const std::filesystem::path& target);

}  // namespace velloran_ui_app::controllers::file_actions
