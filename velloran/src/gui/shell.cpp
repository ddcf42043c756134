#include "velloran/gui/shell.hpp"

#include <memory>
#include <string>
#include <utility>

#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/wire.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/help_actions.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/wizards/initial_setup.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran::gui {

namespace {

namespace prefs = velloran_ui_app::prefs;
using velloran_qt::ui::WindowHandle;
using velloran_ui_app::controllers::main::MainController;

// The file choosers remember their last folder in the "preferences" table
// of preferences.toml.
class PreferencesSection final : public velloran_qt::dialogs::SettingsSection {
  public:
    explicit PreferencesSection(std::shared_ptr<prefs::SettingsStore> store)
        : store_(std::move(store)) {}
    void set_text(std::string_view key, std::string_view value) override {
        store_->set_setting("preferences", key, prefs::SettingValue::string(std::string(value)));
    }
    void save(std::string_view description) override { prefs::save_settings(*store_, description); }

  private:
    std::shared_ptr<prefs::SettingsStore> store_;
};

std::shared_ptr<MainController> controller_of(const WindowHandle& handle) {
    return handle.controllers ? velloran_qt::ui::main_controller(*handle.controllers) : nullptr;
}

}  // namespace

WindowShell window_shell() {
    WindowShell shell;
    shell.wire = [](const RunContext& context) {
        auto last_folder = std::make_shared<velloran_qt::dialogs::LastFileFolder>();
        if (auto folder = context.app->preferences->window_state().last_file_directory)
            last_folder->set(std::move(*folder));
        return velloran_qt::ui::wire_shell(
            context.app, {.dialogs = velloran_qt::dialogs::make_dialog_service(),
                          .file_dialogs = velloran_qt::dialogs::make_file_dialog_service(
                              std::make_shared<PreferencesSection>(context.app->store),
                              std::move(last_folder))});
    };
    shell.open_first_project = [](const WindowHandle& handle,
                                  const std::optional<std::filesystem::path>& file) {
        auto controller = controller_of(handle);
        if (!controller)
            return;
        velloran_ui_app::controllers::main::open_first_project(*controller, file);
        // Once per window, on its own thread: the start goes on at once.
        velloran_ui_app::controllers::help_actions::start_release_check_at_startup(
            controller->release_check);
        velloran_ui_app::controllers::main::offer_crash_reports(*controller);
    };
    // The initial setup for a user without a machine, or with a setup left
    // unfinished; it holds a copy of the wizards' launch context, not the
    // window.
    shell.setup_check = [](const WindowHandle& handle) -> lib_ui_kit::Task {
        auto controller = controller_of(handle);
        if (!controller || !controller->wizard_launch)
            return {};
        return [launch = *controller->wizard_launch] {
            velloran_ui_app::controllers::wizards::first_start_setup_check(launch);
        };
    };
    shell.open_file = [](const WindowHandle& handle, const std::filesystem::path& file) {
        if (auto controller = controller_of(handle))
            velloran_ui_app::controllers::file_actions::open_project_from_file(
                controller->files, file,
                velloran_ui_app::controllers::file_actions::RecoveryChoice::None);
    };
    shell.shutdown_controllers = [](const WindowHandle& handle) {
        if (auto controller = controller_of(handle))
            controller->shutdown();
    };
    return shell;
}

}  // namespace velloran::gui
