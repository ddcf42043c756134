#pragma once
// The project presets manager: the model behind the window's "Project
// Presets" dialog. A project keeps its own copies of the library presets its
// operations use, and its operations resolve their feeds and speeds against
// those copies. The manager lists them, shows the selected one in the preset
// form (preset_form.hpp) and saves it back into the project only, never into
// the library. Edits stay texts until Save reads and checks them.
//
// Ownership: the dialog holds a ProjectPresets, which holds the state; a
// posted write and its continuation hold it too. The listener on the
// project's preset list holds it weakly, and closing the dialog (or the
// state's end) removes that listener.
//
// Threads and locks: every ManagerModel operation and every continuation
// runs on the GUI thread; the write runs on the background executor and
// blocks it until the project replica has applied the acknowledged
// revision; `presets_changed` runs on whichever thread changes the preset
// list. One lock guards the selection, the pending reload and the texts;
// the page is built with it held, taking the preset list's own lock inside
// (state lock first); the selection and the save read the list without it.
// The listener slot and the close action have locks of their own. No lock
// of the state is held while the listener is called or a write runs.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_bug_report/change_listener.hpp"
#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/preset_values.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_session::handle {
class SessionHandle;
}

namespace velloran_ui_app::controllers::library {

inline constexpr std::string_view kProjectPresetsTitle = "Project Presets";
inline constexpr std::string_view kOpenProjectFirst = "Open a project first.";
inline constexpr std::string_view kSelectProjectPresetHelp =
    "Select a preset to view or edit the values this project's operations resolve against.";
inline constexpr std::string_view kNoProjectPresetsHelp =
    "This project has no presets yet. A preset is copied here from the tool library when an "
    "operation in this project uses it.";

using ProjectPresetList = lib_ui_kit::ObservableList<velloran_client::records::ToolPresetDto>;

// A copy of the project's presets, in the list's order.
using ListProjectPresets = std::function<std::vector<velloran_client::records::ToolPresetDto>()>;
// Writes one preset into the project and returns once the project replica
// has the new revision (or the write failed); blocks its thread.
using SaveProjectPreset = std::function<velloran_client::rest::ClientResult<void>(
    const std::string& preset_id, const ToolPresetWrite& body)>;

// What every opening of the manager shares.
struct ProjectPresetsServices {
    // Runs the writes (never the GUI thread).
    lib_ui_kit::Executor background;
    // Runs work on the GUI thread.
    lib_ui_kit::Executor gui;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
};

// A laser preset is one whose "laserMode" property is a text (any text);
// it is shown and read back with the laser rows.
bool is_laser_preset(const velloran_client::records::ToolPresetDto& preset);

// "<name>  [<materials>]", or the name alone when the preset names no
// material; a name that is not a text reads as empty.
ListItem project_preset_list_item(const velloran_client::records::ToolPresetDto& preset);

class ProjectPresetsState : public std::enable_shared_from_this<ProjectPresetsState> {
  public:
    struct Snapshot {
        std::optional<std::string> selected;
        std::optional<std::string> pending_reselect;
        FormValues texts;
    };

    static std::shared_ptr<ProjectPresetsState> create(ListProjectPresets list_presets,
                                                       SaveProjectPreset save_preset,
                                                       ProjectPresetsServices services);
    ProjectPresetsState(const ProjectPresetsState&) = delete;
    ProjectPresetsState& operator=(const ProjectPresetsState&) = delete;
    // Runs the close action if the dialog never closed.
    ~ProjectPresetsState();

    ManagerPage page() const;
    // The first of the project's presets with exactly that id.
    std::optional<velloran_client::records::ToolPresetDto> find_project_preset(
        std::string_view id) const;
    // Loads the preset's stored texts, dropping unsaved edits; an id the
    // project does not hold clears the selection, the pending reload and
    // the texts.
    void select_preset(std::string_view id);
    // "save" starts the save; any other key stores its text.
    void edited(std::string_view key, std::string_view value);
    void set_listener(services::dialogs::ManagerListener listener);
    // The listener dropped, then the close action run once.
    void closed();
    // The preset list changed: a preset saved from here is loaded again,
    // once; otherwise the page is only redrawn.
    void presets_changed();
    // The one-shot action `closed` runs (it removes the list listener).
    void set_on_close(std::move_only_function<void()> action);

    Snapshot snapshot() const;

  private:
    ProjectPresetsState(ListProjectPresets list_presets, SaveProjectPreset save_preset,
                        ProjectPresetsServices services);

    void save();
    // On the background executor.
    void run_save(const std::string& id, const ToolPresetWrite& body);
    void show_error(const std::string& text) const;
    void notify() const;
    void run_on_close();

    const ListProjectPresets list_presets_;
    const SaveProjectPreset save_preset_;
    const ProjectPresetsServices services_;
    const std::shared_ptr<lib_bug_report::ChangeListenerSlot> listener_ =
        std::make_shared<lib_bug_report::ChangeListenerSlot>();
    mutable std::mutex mutex_;
    std::optional<std::string> selected_;
    std::optional<std::string> pending_reselect_;
    FormValues texts_;
    std::mutex close_mutex_;
    std::move_only_function<void()> on_close_;
};

// The dialog's handle on the manager's state.
class ProjectPresets final : public services::dialogs::ManagerModel {
  public:
    explicit ProjectPresets(std::shared_ptr<ProjectPresetsState> state)
        : state_(std::move(state)) {}

    std::string title() override;
    ManagerPage page() override;
    void select(std::string_view id) override;
    void edited(std::string_view key, std::string_view value) override;
    // The page has no manager buttons.
    void pressed(std::string_view id) override;
    // The list has no search.
    void searched(std::string_view text) override;
    void set_listener(services::dialogs::ManagerListener listener) override;
    void closed() override;

    const std::shared_ptr<ProjectPresetsState>& state() const { return state_; }

  private:
    const std::shared_ptr<ProjectPresetsState> state_;
};

// On the GUI thread: a new state over the list and the write, listening to
// the list until the dialog closes, nothing selected; the manager dialog is
// asked to open. Returns the dialog's model (tests hold it).
std::shared_ptr<ProjectPresets> open_presets_manager(std::shared_ptr<ProjectPresetList> presets,
                                                     SaveProjectPreset save_preset,
                                                     const ProjectPresetsServices& services);

// The "project-presets" action, on the GUI thread: over the current tab's
// preset list and session handle; with no tab open, the message "Open a
// project first." and no dialog (none returned).
std::shared_ptr<ProjectPresets> open_project_presets(
    const std::shared_ptr<velloran_ui_session::handle::SessionHandle>& session,
    const ProjectPresetsServices& services);

}  // namespace velloran_ui_app::controllers::library
