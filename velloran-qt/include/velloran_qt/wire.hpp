#pragma once
// The window's controllers as build_ui takes them: wire_ui of the logic
// wrapped so that the main window gets its receiver over the controllers,
// the window's view is installed in the controller, and the observers
// start once the window is in its slot.

#include <memory>

#include "velloran_qt/ui.hpp"
#include "velloran_qt/window_view.hpp"
#include "velloran_ui_app/services/help.hpp"

namespace velloran_ui_app::context {
struct AppContext;
}
namespace velloran_ui_app::controllers::main {
class MainController;
}
namespace velloran_qt::dialogs {
class DialogService;
class FileDialogService;
}  // namespace velloran_qt::dialogs

namespace velloran_qt::ui {

// The window's services that the controllers ask through.
struct ShellServices {
    // Messages, questions and forms.
    std::shared_ptr<dialogs::DialogService> dialogs;
    // File choosers that remember the last folder.
    std::shared_ptr<dialogs::FileDialogService> file_dialogs;
    // Opens web addresses and the documentation (none: the desktop's, by
    // QDesktopServices).
    velloran_ui_app::services::help::Opener opener = nullptr;
};

// The window view's calls into the main window's menus and tool bar.
MenuViewCalls main_window_menus();

// The controllers wired for one main window.
WireUi wire_shell(std::shared_ptr<velloran_ui_app::context::AppContext> app,
                  ShellServices services);

// The MainController behind a WiredControllers that wire_shell made; null
// for any other.
std::shared_ptr<velloran_ui_app::controllers::main::MainController> main_controller(
    const WiredControllers& controllers);

}  // namespace velloran_qt::ui
