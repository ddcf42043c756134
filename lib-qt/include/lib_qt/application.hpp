#pragma once
// The window's one Qt application and the process-wide services around it:
// its event loop, the critical message box of a failed start, the colour
// scheme, the count of paint events, the operating system's file-open
// requests and PNG snapshots of the visible windows. Everything runs on the
// GUI thread except paint_count, set_file_open_handler and
// bridge::ffi::file_opened.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace lib_qt {

// Creates the application once per process; the thread that calls it
// becomes the GUI thread. A later call changes nothing. An empty icon path
// sets no window icon; a non-empty platform name is passed as
// "-platform <name>".
void start_application(const std::string& name, const std::string& desktop_file_name,
                       const std::string& icon_path, const std::string& platform);
// Runs the event loop until quit_application; its exit status.
int exec_application();
void quit_application();
// Deletes what waits for a deferred deletion, then the application (and with
// it any pending run of UI tasks).
void shutdown_application();

// Makes a window no wider or taller than the free area of the screen it
// opens on (its parent's), giving wrapped text the height it then needs,
// and moves it inside that area. The application does it to every dialog
// as it is shown.
void fit_window_to_screen(QWidget& window);

// A modal critical message box with one Ok button; returns when it closes.
void show_error_box(const std::string& title, const std::string& text);

// 1 light, 2 dark, anything else the style's own palette.
void set_color_scheme(int mode);
bool is_dark_color_scheme();

// Paint events of every object of the application so far; any thread.
uint64_t paint_count();

using FileOpenHandler = std::function<void(const std::filesystem::path&)>;
// Any thread, once: hands the handler every path that arrived before, oldest
// first, then each new one as it arrives. The handler runs with the mailbox
// locked: it must be quick and must not open files itself.
void set_file_open_handler(FileOpenHandler handler);

struct WindowCapture {
    std::string name;
    std::vector<uint8_t> png;
};

// A PNG of each visible top-level widget, skipping the one whose object name
// equals `excluded` (empty excludes nothing) and any that fails to encode.
std::vector<WindowCapture> grab_window_png(const std::string& excluded);

}  // namespace lib_qt

namespace lib_qt::bridge::ffi {

// A path the operating system asked to open (UTF-8): to the handler, or
// kept for it until one is installed.
void file_opened(const std::string& path);

}  // namespace lib_qt::bridge::ffi
