#include "velloran_qt/shell_events.hpp"

#include <system_error>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_qt::events {
namespace {

constexpr std::string_view kShellEventsTarget = "velloran_qt::events::shell_events";

using velloran_ui_app::services::tabs::OptionalTab;
using velloran_ui_app::services::tabs::TabsService;

OptionalTab tab_at(const TabsService& tabs, uint64_t index) {
    const auto items = tabs.tabs->items();
    if (index >= items.size())
        return std::nullopt;
    return items[static_cast<size_t>(index)];
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

}  // namespace

void ShownRecentFiles::set(std::vector<std::filesystem::path> paths) {
    std::lock_guard lock(mutex_);
    paths_ = std::move(paths);
}

std::vector<std::filesystem::path> ShownRecentFiles::get() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

void tab_activated(TabsService& tabs, uint64_t index) {
    if (OptionalTab tab = tab_at(tabs, index))
        tabs.activate_tab(*tab);
}

void tab_close_requested(TabsService& tabs, uint64_t index) {
    if (OptionalTab tab = tab_at(tabs, index))
        tabs.request_close_tab(*tab);
}

void open_recent(velloran_ui_app::controllers::file::FileController& files,
                 const ShownRecentFiles& shown, uint64_t index, const OpenProjectFile& open,
                 const ShowError& show_error) {
    (void)velloran_ui_app::controllers::file::recent_files_snapshot(files);
    const std::vector<std::filesystem::path> menu = shown.get();
    if (index >= menu.size())
        return;
    const std::filesystem::path& path = menu[static_cast<size_t>(index)];
    if (!file_exists(path)) {
        // Gone since the menu was built: the list lost it above, or loses
        // it now when it vanished in between.
        if (show_error)
            show_error("File not found: " + path.string());
        (void)velloran_ui_app::controllers::file::recent_files_snapshot(files);
        return;
    }
    if (open)
        open(path);
}

void outline_resized(velloran_ui_app::prefs::PreferencesController& preferences, int height) {
    preferences.set_outline_height(height);
}

void scheme_changed(const std::shared_ptr<canvas::CanvasState>& canvas, bool dark) {
    const canvas::CanvasPalette colours = dark ? canvas::dark_palette() : canvas::light_palette();
    {
        auto content = canvas->lock();
        if (content->colours == colours)
            return;
        content->colours = colours;
    }
    canvas::request_canvas_repaint(canvas);
}

std::vector<velloran_client::records::MachineDto> library_machines(
    const velloran_ui_app::services::machine::MachineState& machines) {
    const auto connection = machines.connection();
    if (!connection || !connection->library)
        return {};
    const auto snapshot = velloran_client::library::library_snapshot(*connection->library->core());
    if (!snapshot)
        return {};
    return snapshot->machines;
}

void select_machine(
    const std::shared_ptr<velloran_ui_app::services::machine::MachineState>& machines,
    std::string_view id, const lib_ui_kit::Executor& background) {
    if (!machines)
        return;
    for (velloran_client::records::MachineDto& machine : library_machines(*machines)) {
        if (machine.id != id)
            continue;
        if (machine.enabled || !background) {
            machines->set_current_machine(std::move(machine));
            return;
        }
        background([machines, id = machine.id] {
            auto enabled = velloran_ui_app::controllers::library::set_library_machine_enabled(
                *machines, id, true);
            if (!enabled) {
                lib_base::log::warn(kShellEventsTarget, "cannot switch on the machine {}: {}", id,
                                    velloran_client::fmt_client_error(enabled.error()));
                return;
            }
            machines->set_current_machine(std::move(*enabled));
        });
        return;
    }
}

}  // namespace velloran_qt::events
