#include "velloran_ui_app/controllers/recent_files.hpp"

#include <algorithm>
#include <system_error>

#include "lib_base/unicode.hpp"

namespace velloran_ui_app::controllers::file {
namespace {

namespace fs = std::filesystem;

bool readable(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

fs::path absolute_or_given(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

std::string lossy_text(const fs::path& path) {
    return lib_base::unicode::lossy_utf8(path.native());
}

}  // namespace

fs::path normalize_path(const fs::path& path) {
    fs::path out;
    for (const fs::path& component : absolute_or_given(path)) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            if (out.has_relative_path()) {
                out = out.parent_path();
            }
            continue;
        }
        if (component.empty()) {
            continue;  // the empty name after a trailing separator
        }
        out /= component;
    }
    return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::path& x, const fs::path& y) { return x.native() == y.native(); });
}

void save_recent_files(FileController& controller, const std::vector<fs::path>& list) {
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const fs::path& path : list) {
        texts.push_back(lossy_text(path));
    }
    prefs::SettingsStore& store = *controller.recent_section.store();
    store.set_setting_string_list(controller.recent_section.name(), "files", texts);
    prefs::save_settings(store, "recent files");
}

void remember_recent_file(FileController& controller, const fs::path& path) {
    if (!readable(path)) {
        return;
    }
    // Dots folded as the Windows full path does, so a file is listed once
    // however it was named.
    const fs::path absolute = normalize_path(path);
    {
        std::lock_guard lock(controller.recent_mutex);
        auto& list = controller.recent_files;
        std::erase_if(list, [&](const fs::path& entry) { return same_path(entry, absolute); });
        list.insert(list.begin(), absolute);
        if (list.size() > kMaxRecentFiles) {
            list.resize(kMaxRecentFiles);
        }
        save_recent_files(controller, list);
    }
    controller.recent_listener.call();
}

std::vector<fs::path> recent_files_snapshot(FileController& controller) {
    std::lock_guard lock(controller.recent_mutex);
    auto& list = controller.recent_files;
    const size_t before = list.size();
    std::erase_if(list, [](const fs::path& entry) { return !readable(entry); });
    if (list.size() != before) {
        save_recent_files(controller, list);
    }
    return list;
}

void clear_recent_files(FileController& controller) {
    {
        std::lock_guard lock(controller.recent_mutex);
        controller.recent_files.clear();
        save_recent_files(controller, controller.recent_files);
    }
    controller.recent_listener.call();
}

std::vector<fs::path> read_recent_files(prefs::SettingsStore& store, std::string_view section) {
    std::vector<fs::path> list;
    for (const std::string& text : store.setting_string_list(section, "files")) {
        if (list.size() == kMaxRecentFiles) {
            break;
        }
        if (readable(text)) {
            list.emplace_back(text);
        }
    }
    return list;
}

}  // namespace velloran_ui_app::controllers::file
