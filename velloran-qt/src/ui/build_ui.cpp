#include <utility>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_qt/ui.hpp"

namespace velloran_qt::ui {

std::expected<WindowHandle, WiringError> build_ui(const WireUi& wire_ui,
                                                  lib_ui_kit::Executor ui_executor,
                                                  QuitCallback quit) {
    auto controllers = wire_ui(ui_executor);
    if (!controllers)
        return std::unexpected(std::move(controllers.error()));

    WindowShares shares{
        .ui_executor = ui_executor,
        .notifier = std::make_shared<notice::StatusNotifier>(notice::kNoticeDuration, ui_executor,
                                                             notice::main_window_display()),
        .quit = std::move(quit),
    };
    auto window = std::make_unique<MainWindow>((*controllers)->make_events(shares));
    bridge::install_main_window(std::move(window));
    (*controllers)->attach_window(shares);

    // The window opens at the same size every time; no stored geometry.
    bridge::with_main_window(
        [](MainWindow& main) { main.show_window(kMainWindowWidth, kMainWindowHeight); });
    return WindowHandle{.controllers = std::move(*controllers), .shares = std::move(shares)};
}

}  // namespace velloran_qt::ui
