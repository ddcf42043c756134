#include "velloran_qt/observers.hpp"

#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/shell_events.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_qt::ui {

std::vector<std::string> tab_titles(const std::vector<TabName>& tabs) {
    // A tab reads its file's name: a project copied to another file keeps
    // the name inside, and two tabs would read alike.
    std::vector<std::string> shown;
    shown.reserve(tabs.size());
    for (const TabName& tab : tabs) {
        const std::filesystem::path stem =
            tab.path ? std::filesystem::path(*tab.path).stem() : std::filesystem::path();
        shown.push_back(stem.empty() ? tab.name : stem.string());
    }
    std::vector<std::string> titles = shown;
    // Tabs of one name from files in different folders: each says its
    // folder, by name, or by its whole path where the names are alike too.
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (!tabs[i].path)
            continue;
        const std::filesystem::path folder = std::filesystem::path(*tabs[i].path).parent_path();
        bool alike = false;
        bool same_folder_name = false;
        for (size_t j = 0; j < tabs.size(); ++j) {
            if (j == i || shown[j] != shown[i])
                continue;
            const std::filesystem::path other =
                tabs[j].path ? std::filesystem::path(*tabs[j].path).parent_path()
                             : std::filesystem::path();
            if (tabs[j].path && other == folder)
                continue;
            alike = true;
            same_folder_name = same_folder_name || other.filename() == folder.filename();
        }
        if (!alike)
            continue;
        const std::string where = same_folder_name || folder.filename().empty()
                                      ? folder.string()
                                      : folder.filename().string();
        titles[i] += " \u2014 " + where;
    }
    return titles;
}

TabsUpdate tabs_update_from(const velloran_ui_app::services::tabs::TabsService& tabs) {
    TabsUpdate update;
    const auto items = tabs.tabs->items();
    const auto active = tabs.active->get();
    std::vector<TabName> names;
    names.reserve(items.size());
    for (const auto& tab : items)
        names.push_back({tab->name->get(), tab->path()});
    update.titles = tab_titles(names);
    if (active && *active) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == *active &&
                i <= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                update.current = static_cast<int32_t>(i);
        }
    }
    return update;
}

void refresh_tabs(const velloran_ui_app::services::tabs::TabsService& tabs) {
    bridge::post_window_call([update = tabs_update_from(tabs)](MainWindow& window) mutable {
        window.set_tabs(std::move(update.titles), update.current);
    });
}

void post_window_title(std::string title) {
    bridge::post_window_call(
        [title = std::move(title)](MainWindow& window) { window.set_window_title(title); });
}

std::vector<std::string> recent_file_labels(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> labels;
    labels.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path name = files[i].filename();
        // Lossy text: what cannot be shown is replaced, never dropped.
        const std::string text = name.empty() ? files[i].string() : name.string();
        labels.push_back(std::to_string(i + 1) + ". " + text);
    }
    return labels;
}

void refresh_recent_files(velloran_ui_app::controllers::file::FileController& files,
                          events::ShownRecentFiles& shown) {
    // One at a time, like the machines': the list kept for clicks and the
    // last labels posted are the same, newest, list.
    static std::mutex refreshing;
    std::lock_guard turn(refreshing);
    std::vector<std::filesystem::path> list =
        velloran_ui_app::controllers::file::recent_files_snapshot(files);
    std::vector<std::string> labels = recent_file_labels(list);
    shown.set(std::move(list));
    bridge::post_window_call(
        [labels = std::move(labels)](MainWindow& window) { window.set_recent_files(labels); });
}

MachinesUpdate machines_update_from(
    const std::vector<velloran_client::records::MachineDto>& machines,
    const std::optional<velloran_client::records::MachineDto>& current) {
    MachinesUpdate update{.items = {}, .label = "Machine"};
    for (const auto& machine : machines) {
        if (!machine.enabled)
            continue;
        const bool is_current = current && machine.id == current->id;
        if (is_current && update.label == "Machine")
            update.label = "Machine: " + machine.name;
        update.items.push_back({machine.id, machine.name, is_current, true});
    }
    // None switched on (the first start's setup left for later): the
    // library's machines, each to be switched on by choosing it.
    if (update.items.empty())
        for (const auto& machine : machines)
            update.items.push_back({machine.id, "Enable " + machine.name, false, false});
    return update;
}

void refresh_machines(const velloran_ui_app::services::machine::MachineState& machines,
                      const std::shared_ptr<canvas::CanvasState>& canvas) {
    // The library's notify thread and the GUI thread refresh at once: one
    // at a time, so the refresh that reads the machine last also writes the
    // work area and posts the menu last. Held around the short machine and
    // canvas locks and the post, never around a listener.
    static std::mutex refreshing;
    std::lock_guard turn(refreshing);
    const auto listed = events::library_machines(machines);
    const auto current = machines.current_machine();
    bool repaint = false;
    if (canvas) {
        auto content = canvas->lock();
        if (!current) {
            if (content->machine_area) {
                content->machine_area.reset();
                repaint = true;
            }
        } else {
            const std::array<double, 2> size{current->work_area.x, current->work_area.y};
            if (content->machine_area != size) {
                content->machine_area = size;
                repaint = true;
            }
        }
    }
    if (repaint)
        canvas::request_canvas_repaint(canvas);
    bridge::post_window_call([update = machines_update_from(listed, current)](MainWindow& window) {
        window.set_machines(update.items, update.label);
    });
}

}  // namespace velloran_qt::ui
