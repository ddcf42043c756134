#pragma once
// The window observers: each reads a value the controllers own, turns it
// into one view call with complete data and posts it to the GUI thread.
// build_ui runs each once and registers it with its value's notification,
// so the frame follows the tabs, the tree, the property form, the title,
// the recent files and the machines without polling.
//
// Concurrency: an observer runs on the thread that changed its value,
// outside that value's lock; it takes the locks it reads under briefly and
// never touches a widget (the view call is a UI task).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velloran_client/records/machine.hpp"
#include "velloran_qt/menu_items.hpp"

namespace velloran_ui_app::controllers::file {
struct FileController;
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
class ShownRecentFiles;
}

namespace velloran_qt::ui {

struct TabsUpdate {
    std::vector<std::string> titles;
    // -1 without an active tab (or one beyond 2^31).
    int32_t current = -1;
    friend bool operator==(const TabsUpdate&, const TabsUpdate&) = default;
};

// A tab as its title is made: its project's name and its file, if any.
struct TabName {
    std::string name;
    std::optional<std::string> path;
};

// The titles in tab order: each tab's file name without its extension (the
// project's name for a tab without a file), followed by " \u2014 " and its
// file's folder where another tab reads alike and has a file in another
// folder or none (the folder's name, or its whole path when the folders'
// names are alike too).
std::vector<std::string> tab_titles(const std::vector<TabName>& tabs);

// The open tabs' titles in tab order and the active tab's index.
TabsUpdate tabs_update_from(const velloran_ui_app::services::tabs::TabsService& tabs);
// Posts set_tabs with them.
void refresh_tabs(const velloran_ui_app::services::tabs::TabsService& tabs);

// Posts set_window_title with a copy of the title.
void post_window_title(std::string title);

// "<n>. <file name>" for the n-th file, counted from 1; the whole path when
// it has no file name.
std::vector<std::string> recent_file_labels(const std::vector<std::filesystem::path>& files);
// Prunes the recent list, keeps what the menu will show in `shown` and
// posts set_recent_files with the labels.
void refresh_recent_files(velloran_ui_app::controllers::file::FileController& files,
                          events::ShownRecentFiles& shown);

struct MachinesUpdate {
    std::vector<MachineMenuItem> items;
    std::string label;
    friend bool operator==(const MachinesUpdate&, const MachinesUpdate&) = default;
};

// One item per enabled machine, the current one checked; the button reads
// "Machine: <name>" when the current machine is among them, else "Machine".
// With none enabled, one "Enable <name>" item per library machine, which
// switches it on when chosen.
MachinesUpdate machines_update_from(
    const std::vector<velloran_client::records::MachineDto>& machines,
    const std::optional<velloran_client::records::MachineDto>& current);
// Keeps the canvas's work area in step with the current machine (a repaint
// only when it changed) and posts set_machines.
void refresh_machines(const velloran_ui_app::services::machine::MachineState& machines,
                      const std::shared_ptr<canvas::CanvasState>& canvas);

}  // namespace velloran_qt::ui
