#pragma once
// What the main window's receiver does with the tab bar, the recent-files
// menu, the outline splitter, the colour scheme and the machine menu. Each
// runs on the GUI thread inside the Qt signal, holds a lock only to copy or
// store, and hands the real work to a service of the logic.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "lib_ui_kit/task.hpp"
#include "velloran_client/records/machine.hpp"

namespace velloran_ui_app::controllers::file {
struct FileController;
}
namespace velloran_ui_app::prefs {
class PreferencesController;
}
namespace velloran_ui_app::services::machine {
class MachineState;
}
namespace velloran_ui_app::services::tabs {
class TabsService;
}

namespace velloran_qt::canvas {
class CanvasState;
}

namespace velloran_qt::events {

// The files the recent-files menu was last built from, in menu order: a
// click is resolved against these, by path, not against the list as it is
// pruned later (which can put another file at that position).
class ShownRecentFiles {
  public:
    void set(std::vector<std::filesystem::path> paths);
    std::vector<std::filesystem::path> get() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> paths_;
};

// Makes the tab at `index` the active one; no such tab: nothing.
void tab_activated(velloran_ui_app::services::tabs::TabsService& tabs, uint64_t index);
// Closes the tab at `index`, asking first when its project has unsaved
// changes and a close asker is set; no such tab: nothing.
void tab_close_requested(velloran_ui_app::services::tabs::TabsService& tabs, uint64_t index);

// Opens a project file (the file actions' open, which asks about unsaved
// changes it can recover).
using OpenProjectFile = std::function<void(const std::filesystem::path& path)>;
using ShowError = std::function<void(std::string_view text)>;

// The entry at `index` of the menu as shown: the recent list is pruned
// first; an entry the menu did not show does nothing; a file that vanished
// shows "File not found: <path>" and prunes once more; otherwise it opens.
void open_recent(velloran_ui_app::controllers::file::FileController& files,
                 const ShownRecentFiles& shown, uint64_t index, const OpenProjectFile& open,
                 const ShowError& show_error);

// Stores the height, clamped to 60..2000, in the preferences; saved and
// reported only when it changed.
void outline_resized(velloran_ui_app::prefs::PreferencesController& preferences, int height);

// Gives the canvas the light or dark chrome colours; a change asks for one
// repaint (several changes in a row share it), the same colours again none.
void scheme_changed(const std::shared_ptr<canvas::CanvasState>& canvas, bool dark);

// The machines of the library replica the service reads from; empty without
// one.
std::vector<velloran_client::records::MachineDto> library_machines(
    const velloran_ui_app::services::machine::MachineState& machines);

// Makes the library machine whose id is `id` exactly the current machine;
// an unknown id does nothing. A machine the library holds switched off is
// switched on first, on `background` (the request waits for the server),
// and made current once the library answers; a refusal is logged.
void select_machine(
    const std::shared_ptr<velloran_ui_app::services::machine::MachineState>& machines,
    std::string_view id, const lib_ui_kit::Executor& background);

}  // namespace velloran_qt::events
