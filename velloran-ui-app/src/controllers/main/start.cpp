#include <string>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::controllers::main {

namespace {

constexpr std::string_view kMainTarget = "velloran_ui_app::controllers::main";

// The server's open projects as tabs. The mirror listens before the
// snapshot is taken, so a project opened on the server meanwhile still
// reaches a tab (mirroring skips a project that has one).
void mirror_open_projects(MainController& controller) {
    const ProjectsFollow* follow = controller.projects_follow.get();
    if (follow == nullptr || !follow->replica || !follow->mirror || !follow->tabs)
        return;
    follow->replica->add_listener(follow->mirror);
    for (const auto& project : follow->replica->snapshot())
        services::mirror::mirror_project(*follow->tabs, project);
}

void start_first_new_project(MainController& controller) {
    auto tab = controller.tabs ? file_actions::new_project_tab(*controller.tabs)
                               : services::tabs::TabResult<services::tabs::TabHandle>(
                                     std::unexpected(std::string(services::tabs::kNoServer)));
    if (!tab) {
        lib_base::log::error(kMainTarget, "cannot open a project: {}", tab.error());
        const auto& tasks = controller.files ? controller.files->tasks : nullptr;
        if (tasks && tasks->dialogs)
            tasks->dialogs->show_error("Cannot open a project: " + tab.error());
        return;
    }
    if (const std::shared_ptr<view::UiView> view =
            controller.view ? controller.view->get() : nullptr)
        view->reset_view();
}

// A settings file that could not be read is told once, as the window
// opens: the log alone would leave the user wondering where the settings
// went and where the file is.
void tell_unreadable_settings(const MainController& controller) {
    const auto& tasks = controller.files ? controller.files->tasks : nullptr;
    if (!controller.context || !controller.context->store || !tasks || !tasks->dialogs)
        return;
    if (auto notice = prefs::unreadable_settings_notice(*controller.context->store))
        tasks->dialogs->show_message("Settings Not Read", notice->text, notice->informative);
}

}  // namespace

void open_first_project(MainController& controller,
                        const std::optional<std::filesystem::path>& file) {
    tell_unreadable_settings(controller);
    if (file) {
        // The file alone: the server's other projects stay without a tab.
        if (controller.files)
            file_actions::open_project_from_file(controller.files, *file,
                                                 file_actions::RecoveryChoice::None);
        return;
    }
    mirror_open_projects(controller);
    if (controller.tabs && controller.tabs->tabs->len() > 0)
        return;
    start_first_new_project(controller);
}

}  // namespace velloran_ui_app::controllers::main
