#include <string>
#include <utility>

#include "lib_qt/ui_task_queue.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/message_dialogs.hpp"

namespace velloran_qt::dialogs {
namespace {

// Wraps the logic's callback: an accepted path's folder becomes the last
// folder, in memory and in the settings file, before the logic hears of it.
PathCallback remember_file_folder(std::shared_ptr<SettingsSection> settings,
                                  std::shared_ptr<LastFileFolder> last_folder,
                                  PathCallback callback) {
    return [settings = std::move(settings), last_folder = std::move(last_folder),
            callback = std::move(callback)](std::optional<std::filesystem::path> path) mutable {
        if (path && path->has_parent_path()) {
            const std::u8string folder_utf8 = path->parent_path().u8string();
            std::string folder(folder_utf8.begin(), folder_utf8.end());
            last_folder->set(folder);
            settings->set_text(kLastFileDirectoryKey, folder);
            settings->save("last file directory");
        }
        callback(std::move(path));
    };
}

class QtFileDialogService final : public FileDialogService {
  public:
    QtFileDialogService(std::shared_ptr<SettingsSection> settings,
                        std::shared_ptr<LastFileFolder> last_folder)
        : settings_(std::move(settings)), last_folder_(std::move(last_folder)) {}

    void prompt_open_file(std::string_view title, FileFilter filter,
                          PathCallback callback) override {
        request_file(title, std::span<const FileFilter>(&filter, 1), "", false,
                     std::move(callback));
    }

    void prompt_open_file_filters(std::string_view title, std::vector<FileFilter> filters,
                                  PathCallback callback) override {
        request_file(title, filters, "", false, std::move(callback));
    }

    void prompt_save_file(std::string_view title, std::string_view default_name, FileFilter filter,
                          PathCallback callback) override {
        request_file(title, std::span<const FileFilter>(&filter, 1), default_name, true,
                     std::move(callback));
    }

  private:
    // The filter strings and the start folder are settled on the caller's
    // thread; only the dialog waits for the GUI thread.
    void request_file(std::string_view title, std::span<const FileFilter> filters,
                      std::string_view default_name, bool save, PathCallback callback) {
        auto answer = PendingAnswer::for_path(
            remember_file_folder(settings_, last_folder_, std::move(callback)));
        lib_qt::post_ui_task([title = std::string(title), filters = qt_filter_strings(filters),
                              folder = start_folder(*last_folder_),
                              default_name = std::string(default_name), answer = std::move(answer),
                              save]() mutable {
            widgets::ask_file(save, title, filters, folder, default_name, std::move(answer));
        });
    }

    std::shared_ptr<SettingsSection> settings_;
    std::shared_ptr<LastFileFolder> last_folder_;
};

}  // namespace

std::shared_ptr<FileDialogService> make_file_dialog_service(
    std::shared_ptr<SettingsSection> settings, std::shared_ptr<LastFileFolder> last_folder) {
    return std::make_shared<QtFileDialogService>(std::move(settings), std::move(last_folder));
}

}  // namespace velloran_qt::dialogs
