#include "velloran_ui_app/controllers/help_actions.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velloran_ui_app::controllers::help_actions {

namespace {

namespace release = services::release;

std::optional<std::filesystem::path> own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path;
}

std::optional<std::string> flatpak_id() {
    if (const char* id = std::getenv("FLATPAK_ID"))
        return std::string(id);
    return std::nullopt;
}

}  // namespace

void open_documentation(const services::help::Opener& opener, services::dialogs::Dialogs& dialogs) {
    services::help::open_documentation(opener, dialogs, own_executable(), flatpak_id());
}

void show_about_dialog(const std::shared_ptr<release::ReleaseCheck>& check,
                       services::dialogs::Dialogs& dialogs) {
    const release::UpdateStatus status = check ? check->status() : release::UpdateStatus{};
    dialogs.show_about(services::help::about_description(status),
                       [weak = std::weak_ptr<release::ReleaseCheck>(check)](const std::string& id) {
                           if (auto live = weak.lock())
                               release::press_about_button(live, id);
                       });
}

void about_action(const std::shared_ptr<release::ReleaseCheck>& check,
                  services::dialogs::Dialogs& dialogs) {
    show_about_dialog(check, dialogs);
    if (check && check->status().kind == release::UpdateStatus::Kind::NotChecked)
        release::start_release_check(check, release::CheckMode::OnRequest);
}

void refresh_about(const std::shared_ptr<release::ReleaseCheck>& check,
                   services::dialogs::Dialogs& dialogs) {
    if (dialogs.is_about_showing())
        show_about_dialog(check, dialogs);
}

void start_release_check_at_startup(const std::shared_ptr<release::ReleaseCheck>& check) {
    if (!check)
        return;
    check->install_sources({release::release_feed_address()}, release::make_https_getter());
    release::start_release_check(check, release::CheckMode::AtStartUp);
}

}  // namespace velloran_ui_app::controllers::help_actions
