#pragma once
// The main window: one top-level frame whose central splitter holds the
// left column (the project outline over the property form, the generation
// panel below) and the canvas column (the GPU canvas over the row of project
// tabs). The logic reaches it only through bridge::with_main_window; every
// widget of it reports to the one receiver it owns, which it drops after the
// last widget is gone. GUI thread only.
//
// The menu bar and tool bar are their own widgets' to fill in. The project
// tree (ProjectTreeView) is the outline's first pane; the property form (a
// tabbed FieldForm) fills the "Properties" scroll area below it.

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib_qt/canvas_handles.hpp"
#include "velloran_qt/form_field.hpp"
#include "velloran_qt/generation_state.hpp"
#include "velloran_qt/tree_row.hpp"

class QMainWindow;
class QScrollArea;
class QSplitter;
class QTabBar;
class QWidget;

namespace lib_qt {
class CanvasWindow;
}

namespace velloran_qt {

namespace bridge::ffi {
class Events;
}

class FieldForm;
class Frame;
class GenerationPanel;
class ProjectTreeView;

class MainWindow {
  public:
    // Takes the receiver over; builds the frame and every widget in it,
    // hidden.
    explicit MainWindow(std::unique_ptr<bridge::ffi::Events> events);
    // The frame with every widget first, the receiver last.
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Always sizes the frame to width × height, whatever it had before.
    void show_window(int width, int height);
    void raise_window();
    void set_window_title(std::string_view title);
    // Texts are changed in place; surplus tabs removed, missing ones
    // appended; `current` -1 selects none. Reports nothing.
    void set_tabs(std::vector<std::string> titles, int current);
    // 0 or less uses the default height. Reports nothing.
    void set_outline_height(int height);
    void set_generation_buttons(std::string_view text, bool export_enabled);
    void set_generation_panel(const GenerationPanelState& state);
    void set_status(std::string_view text, bool busy, float fraction, int32_t pending);
    lib_qt::CanvasHandles canvas_handle();
    // The property panel's rows and tab captions; reports nothing.
    void set_property_form(std::vector<FieldRow> rows, const std::vector<std::string>& captions,
                           bool rebuild);
    // The project tree's rows; `scroll_to` -1 (or beyond the rows) scrolls
    // nowhere. Reports nothing.
    void set_tree(std::vector<TreeRow> rows, int32_t scroll_to);
    // The canvas window the renderer draws into; it lives as long as this
    // window.
    lib_qt::CanvasWindow* canvas_window() const { return canvas_window_; }
    ProjectTreeView* tree_view() const { return tree_; }

    // The top-level window.
    QMainWindow* frame() const;

  private:
    QWidget* build_left();
    QWidget* build_canvas();
    void apply_outline_height();

    std::unique_ptr<bridge::ffi::Events> events_;
    Frame* frame_ = nullptr;
    QSplitter* outline_splitter_ = nullptr;
    int outline_height_ = 0;
    ProjectTreeView* tree_ = nullptr;
    QScrollArea* properties_ = nullptr;
    FieldForm* property_form_ = nullptr;
    GenerationPanel* generation_panel_ = nullptr;
    QTabBar* tab_bar_ = nullptr;
    lib_qt::CanvasWindow* canvas_window_ = nullptr;
    QPointer<QWidget> canvas_container_;
};

}  // namespace velloran_qt
