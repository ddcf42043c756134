#pragma once
// Where an action name becomes behaviour, through the handlers of the
// action table (actions.hpp). The view toggles and the side views change
// the window's own canvas state; every other name goes to dispatch_action,
// which runs the controller operation it names; a name nobody knows is
// logged ("no action is named …") and does nothing else.
// GUI thread only; nothing here waits for a dialog's answer.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::controllers::main {
class MainController;
}
namespace velloran_qt::dialogs {
class DialogService;
class FileDialogService;
}  // namespace velloran_qt::dialogs
namespace velloran_qt::canvas {
class CanvasState;
}
namespace velloran_qt::ui {
struct DisplayToggleCell;
class WindowView;
}  // namespace velloran_qt::ui

namespace velloran_qt::events {

inline constexpr std::string_view kEventsTarget = "velloran_qt::events";
inline constexpr std::string_view kActionsTarget = "velloran_ui_app::controllers::actions";

// What the dispatcher reaches.
struct ActionContext {
    std::shared_ptr<velloran_ui_app::controllers::main::MainController> controller;
    std::shared_ptr<dialogs::DialogService> dialogs;
    std::shared_ptr<dialogs::FileDialogService> file_dialogs;
    // Quits the Qt application (the exit action's last step).
    std::shared_ptr<const std::function<void()>> quit;
};

// True when the name was recognised (the action was started; dialogs and
// server work finish later), false for a name nobody knows.
bool dispatch_action(const ActionContext& context, std::string_view name);

// The window's own state that the receiver changes.
struct WindowState {
    std::shared_ptr<canvas::CanvasState> canvas;
    // The display flags as the window view holds them.
    std::shared_ptr<ui::DisplayToggleCell> toggles;
    // Stores changed flags and shows them.
    std::shared_ptr<ui::WindowView> view;
};

// The receiver's action: the display toggles and the side views on the
// window's state, everything else through dispatch_action; an unknown name
// is logged as the warning "no action is named <name>".
void action(const ActionContext& context, const WindowState& window, std::string_view name);

// Writes report.txt and, with a screenshot, screenshot.png (RGBA, 8 bits
// a channel) into `folder`, made with its parents; the first failure's
// text.
[[nodiscard]] std::expected<void, std::string> write_rendering_report(
    const std::filesystem::path& folder, const velloran_ui_app::view::RenderingReport& report);

}  // namespace velloran_qt::events
