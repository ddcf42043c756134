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

#include "velloran_qt/form_field.hpp"
#include "velloran_qt/generation_state.hpp"
#include "velloran_qt/menu_items.hpp"
#include "velloran_qt/tree_row.hpp"

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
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

    // The menus and the tool bar: each call replaces what it shows.
    // Rebuilds "Open Recent": one entry per text, or "(No recent files)".
    void set_recent_files(const std::vector<std::string>& entries);
    // The machine button's text and menu.
    void set_machines(const std::vector<MachineMenuItem>& items, std::string_view label);
    // "View From the Back" and "Show Work For"; a sides index outside 0 to 3
    // leaves the checked side as it is.
    void set_side_view(bool two_sided, bool view_back, int32_t sides);
    void set_action_states(const ActionStates& states);
    void set_undo_redo(bool undo_enabled, std::string_view undo_text, bool redo_enabled,
                       std::string_view redo_text);
    void set_display_toggles(bool toolpaths, bool rapids, bool cut_areas);
    // Every icon button in the frame's current ButtonText colour.
    void recolor_icons();

  private:
    void build_menus();
    void build_toolbar();
    // A menu entry that reports `name` through Events::action.
    QAction* add_action(QMenu* menu, const QString& text, const std::string& name);
    // An entry of the action table: its text, and its key shown with the
    // widget shortcut context.
    QAction* add_named_action(QMenu* menu, std::string_view name);
    QToolButton* add_tool_button(const QString& icon, const QString& text, const QString& tooltip,
                                 const std::string& name);
    void add_tool_group(std::vector<QAction*>* group, const QString& label,
                        const std::vector<QToolButton*>& buttons);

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

    // Menus and tool bar: pointers only, the widgets belong to the frame.
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QAction* show_toolpaths_ = nullptr;
    QAction* show_rapids_ = nullptr;
    QAction* show_cut_areas_ = nullptr;
    QAction* view_back_ = nullptr;
    QMenu* sides_menu_ = nullptr;
    QActionGroup* sides_group_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    // The Group button and every operation button.
    std::vector<QWidget*> operation_buttons_;
    QToolButton* dogbone_ = nullptr;
    QToolButton* transform_ = nullptr;
    QToolButton* mark_waste_ = nullptr;
    QToolButton* unmark_waste_ = nullptr;
    // Separator, label and buttons of each group, shown or hidden together.
    std::vector<QAction*> endmill_group_;
    std::vector<QAction*> laser_group_;
    std::vector<std::pair<QToolButton*, QString>> icon_buttons_;
    QToolButton* machine_button_ = nullptr;
    QMenu* machine_menu_ = nullptr;
    // Shown in the tool bar while no machine is chosen.
    QAction* no_machine_note_ = nullptr;
};

}  // namespace velloran_qt
