#pragma once
// The help actions on the window's services: "documentation", "about" with
// the About dialog's buttons and its refresh, and the release check the
// window starts once at start-up.
//
// Threads: the GUI thread, except start_release_check_at_startup (the
// GUI thread or the start-up thread); neither waits for the network.

#include <memory>
#include <optional>
#include <string>

#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/help.hpp"
#include "velloran_ui_app/services/release.hpp"

namespace velloran_ui_app::controllers::help_actions {

// The action "documentation": the local copy beside this executable unless
// inside a Flatpak sandbox (FLATPAK_ID), else the online address.
void open_documentation(const services::help::Opener& opener, services::dialogs::Dialogs& dialogs);

// Builds the About description from the release check's status and shows
// it; its buttons go to the release check.
void show_about_dialog(const std::shared_ptr<services::release::ReleaseCheck>& check,
                       services::dialogs::Dialogs& dialogs);

// The action "about": the About dialog, then a check on request when none
// has run since the window opened.
void about_action(const std::shared_ptr<services::release::ReleaseCheck>& check,
                  services::dialogs::Dialogs& dialogs);

// The About refresh: shows the dialog again, with the current status, when
// it is showing.
void refresh_about(const std::shared_ptr<services::release::ReleaseCheck>& check,
                   services::dialogs::Dialogs& dialogs);

// The window start-up's check: the release file's address (the build's, or
// the environment's for this run) with the HTTPS getter, checked once in
// the start-up mode. Returns at once.
void start_release_check_at_startup(const std::shared_ptr<services::release::ReleaseCheck>& check);

}  // namespace velloran_ui_app::controllers::help_actions
