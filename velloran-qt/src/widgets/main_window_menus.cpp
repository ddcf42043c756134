// The main window's menu bar and tool bar. Every entry and button reports an
// action name; what the name does is the logic's to decide.

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>
#include <algorithm>
#include <string_view>
#include <variant>

#include "velloran_qt/actions.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/generation_panel.hpp"
#include "velloran_qt/main_window.hpp"
#include "widgets/frame.hpp"

namespace velloran_qt {
namespace {

// Pixels per side. It sizes both the tool bar's icon area and the icons drawn in recolor_icons, so
// one change keeps the two equal.
constexpr int kToolIconSize = 24;

// The length is passed on its own because a string_view need not end in a null byte.
QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A menu's entries by action name; the table gives each its text and key.
constexpr std::string_view kSeparator = "-";

void report_action(bridge::ffi::Events& events, const std::string& name) {
    bridge::call_receiver("velloran_qt::bridge::ffi::Events::action", [&] { events.action(name); });
}

}  // namespace

// The name goes into the action twice: as its data, which is how build_menus finds an entry again,
// and copied into the handler, which reports it. Changing the entry's text later therefore leaves
// what it reports as it was.
QAction* MainWindow::add_action(QMenu* menu, const QString& text, const std::string& name) {
    QAction* action = menu->addAction(text);
    action->setData(QString::fromStdString(name));
    // The handler keeps a plain pointer, so the receiver has to live as long as the entry can be
    // triggered. With frame_ as the connection's context, the connection ends when the frame is
    // destroyed.
    bridge::ffi::Events* events = events_.get();
    QObject::connect(action, &QAction::triggered, frame_,
                     [events, name] { report_action(*events, name); });
    return action;
}

// Text, key and reported name all come from the table row, so the name given here must be one the
// table knows. Menus filled after start-up, the recent files and the machines, use this for their
// fixed last entry too.
QAction* MainWindow::add_named_action(QMenu* menu, std::string_view name) {
    const actions::Action& row = actions::action_named(name);
    QAction* action = add_action(menu, from_utf8(row.text), std::string(row.name));
    // An entry with a key shows it, but the key acts only while that menu
    // has the focus: elsewhere it goes to the key receiver, so it never
    // acts twice.
    if (!std::holds_alternative<std::monostate>(row.key)) {
        action->setShortcut(actions::key_sequence(row.key));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    return action;
}

// Needs frame_ and events_ in place first. Entries that change later are kept in members as they
// are made, and the two setters called at the end rely on those members being set.
void MainWindow::build_menus() {
    QMenuBar* bar = frame_->menuBar();
    // Entries are appended in the order given, so a submenu made between two calls lands between
    // their entries.
    const auto add_entries = [this](QMenu* menu, std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            if (name == kSeparator)
                menu->addSeparator();
            else
                add_named_action(menu, name);
        }
    };
    // Looks only at the menu's own entries, not inside its submenus, and gives null when no name
    // matches. The callers use the result unchecked, so a name looked up here must also be in the
    // list just passed to add_entries for the same menu.
    const auto find = [](QMenu* menu, const char* name) {
        for (QAction* action : menu->actions())
            if (action->data().toString() == QLatin1String(name))
                return action;
        return static_cast<QAction*>(nullptr);
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add_entries(file, {"new", "open"});
    // Made between the two add_entries calls so that it stands straight after "open". Its contents
    // come from set_recent_files.
    recent_menu_ = file->addMenu(QStringLiteral("Open Recent"));
    add_entries(file, {kSeparator, "save", "save-as", kSeparator, "import", kSeparator,
                       "export-gcode", "export-svg", kSeparator, "exit"});
    // On macOS a menu role lets Qt move the entry into the application menu; "preferences" and
    // "about" get theirs for the same reason.
    find(file, "exit")->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    add_entries(edit, {"undo", "redo", kSeparator, "preferences"});
    undo_ = find(edit, "undo");
    redo_ = find(edit, "redo");
    // Both stay grey until set_undo_redo says there is something to undo or redo.
    undo_->setEnabled(false);
    redo_->setEnabled(false);
    find(edit, "preferences")->setMenuRole(QAction::PreferencesRole);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    add_entries(view,
                {"zoom-in", "zoom-out", "zoom-to-fit", kSeparator, "reset-view", kSeparator,
                 "toggle-toolpaths", "toggle-rapids", "toggle-cut-areas", kSeparator, "view-back"});
    show_toolpaths_ = find(view, "toggle-toolpaths");
    show_rapids_ = find(view, "toggle-rapids");
    show_cut_areas_ = find(view, "toggle-cut-areas");
    for (QAction* toggle : {show_toolpaths_, show_rapids_, show_cut_areas_}) {
        // A checkable entry flips its own tick on a click and then reports its name, without the
        // new state. Setting the tick from code emits no triggered signal, so these lines report
        // nothing.
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    // Starts unticked and grey; set_side_view enables it once the project is two-sided.
    view_back_ = find(view, "view-back");
    view_back_->setCheckable(true);
    view_back_->setChecked(false);
    view_back_->setEnabled(false);
    sides_menu_ = view->addMenu(QStringLiteral("Show Work For"));
    // An action group is exclusive by default, so ticking one side unticks the one before.
    sides_group_ = new QActionGroup(frame_);
    // The order matters: set_side_view picks an entry by its position, so 0 is "sides-in-view", 1
    // "sides-front", 2 "sides-back" and 3 "sides-both". Reordering these names changes what each
    // number ticks.
    add_entries(sides_menu_, {"sides-in-view", "sides-front", "sides-back", "sides-both"});
    for (QAction* side : sides_menu_->actions()) {
        side->setCheckable(true);
        sides_group_->addAction(side);
    }
    sides_menu_->actions().front()->setChecked(true);
    sides_menu_->setEnabled(false);
    add_entries(view, {kSeparator, "report-rendering-error"});

    QMenu* app = bar->addMenu(QStringLiteral("&Velloran"));
    add_entries(app, {"tool-library", "project-presets", "manage-machines"});
    QMenu* wizards = app->addMenu(QStringLiteral("Setup Wizards"));
    add_entries(wizards, {"initial-setup", "machine-setup", "material-tuning", "bit-tuning"});
    add_entries(app, {kSeparator, "report-bug", "my-bug-reports", "documentation", "about"});
    find(app, "about")->setMenuRole(QAction::AboutRole);

    // Puts the placeholder into the recent files menu, so it is not blank before the first list
    // arrives.
    set_recent_files({});
    set_side_view(false, false, 0);
}

// Makes the button and wires its click, but does not place it: the caller adds it to the tool bar,
// which decides its position. The tool bar is already its parent, so toolbar_ must exist first.
QToolButton* MainWindow::add_tool_button(const QString& icon, const QString& text,
                                         const QString& tooltip, const std::string& name) {
    // A name nothing handles stops the window's building.
    if (!std::string_view(name).starts_with(actions::kOperationPrefix))
        static_cast<void>(actions::action_named(name));
    auto* button = new QToolButton(toolbar_);
    // The action name doubles as the object name, which lets a button be found by what it reports.
    button->setObjectName(QString::fromStdString(name));
    button->setText(text);
    button->setToolTip(tooltip);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    // Without an icon the button shows its text. With one, only the icon's name is noted here;
    // recolor_icons does the drawing, so a button added after build_toolbar's call to it would
    // wait for the next recolouring.
    if (icon.isEmpty()) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        icon_buttons_.emplace_back(button, icon);
    }
    bridge::ffi::Events* events = events_.get();
    QObject::connect(button, &QToolButton::clicked, frame_,
                     [events, name] { report_action(*events, name); });
    return button;
}

// Adds a separator, a caption and the buttons, and collects the action Qt makes for each. A widget
// in a tool bar is shown or hidden through that action, not through the widget itself, so the list
// is what set_action_states needs to hide a whole group. Nine endmill buttons give eleven actions.
void MainWindow::add_tool_group(std::vector<QAction*>* group, const QString& label,
                                const std::vector<QToolButton*>& buttons) {
    std::vector<QAction*> thrown_away;
    // A null group means the caller never hides it. The local list then goes at return, while the
    // tool bar keeps the actions themselves.
    std::vector<QAction*>& list = group != nullptr ? *group : thrown_away;
    list.push_back(toolbar_->addSeparator());
    auto* caption = new QLabel(label, toolbar_);
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setContentsMargins(4, 0, 2, 0);
    list.push_back(toolbar_->addWidget(caption));
    for (QToolButton* button : buttons) {
        list.push_back(toolbar_->addWidget(button));
        // Enabling goes by button and hiding by action, so each button is recorded in both lists.
        operation_buttons_.push_back(button);
    }
}

// Widgets appear in the order they are added. The setters at the end come last because they touch
// the machine button, the noted icons and the buttons made above them.
void MainWindow::build_toolbar() {
    toolbar_ = frame_->addToolBar(QStringLiteral("Operations"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(kToolIconSize, kToolIconSize));
    // Keeps the tool bar out of the window's context menu, where the user could otherwise switch
    // it off.
    toolbar_->toggleViewAction()->setVisible(false);

    // The literals are read as UTF-8 because some tooltips hold dashes outside ASCII.
    const auto button = [this](const char* icon, const char* text, const char* tooltip,
                               const char* name) {
        return add_tool_button(QString::fromUtf8(icon), QString::fromUtf8(text),
                               QString::fromUtf8(tooltip), name);
    };
    // These four have members of their own and stay out of operation_buttons_, since each depends
    // on what is selected and not just on an open project.
    dogbone_ = button("dogbone", "Dogbone", "Add a dogbone to the selected path(s)", "dogbone");
    transform_ = button("", "Transform",
                        "Add a transform to the selected part (move / scale / rotate) — manage "
                        "the stack in the part properties",
                        "transform");
    mark_waste_ = button("", "Mark Waste",
                         "Mark the selected path(s) as waste: stock no part keeps, which entries "
                         "may cut into",
                         "mark-waste");
    unmark_waste_ =
        button("", "Unmark Waste", "Drop the waste the selected path(s) mark", "unmark-waste");
    for (QToolButton* edit : {dogbone_, transform_, mark_waste_, unmark_waste_})
        toolbar_->addWidget(edit);
    toolbar_->addSeparator();
    QToolButton* group = button("", "Group", "Create an operation group", "group");
    toolbar_->addWidget(group);
    // Needs only an open project, so it is enabled with the operations, but it belongs to no group
    // that is hidden for want of a spindle or laser.
    operation_buttons_.push_back(group);

    // "Face" and "Clear Out" draw the same icon, so only the tooltip, accessible name and reported
    // name tell them apart.
    add_tool_group(
        &endmill_group_, QStringLiteral("Endmill:"),
        {
            button("contour", "Contour", "Contour (Ctrl+E, C)", "op:Contour"),
            button("chamfer", "Chamfer", "Chamfer (Ctrl+E, M)", "op:Chamfer"),
            button("pocket", "Pocket", "Pocket (Ctrl+E, P)", "op:Pocket"),
            button("face", "Face", "Face (Ctrl+E, F)", "op:Facing"),
            button("face", "Clear Out", "Clear Outside: everything round a part (Ctrl+E, O)",
                   "op:ClearOutside"),
            button("engrave", "Engrave", "Engrave (Ctrl+E, N)", "op:Engrave"),
            button("vcarve", "V-Carve", "V-Carve (Ctrl+E, V)", "op:VCarve"),
            button("drill", "Drill", "Drill (Ctrl+E, D)", "op:Drill"),
            button("bore", "Bore", "Bore: a round hole by helix and spiral (Ctrl+E, B)", "op:Bore"),
        });
    add_tool_group(
        &laser_group_, QStringLiteral("Laser:"),
        {
            button("laser-contour", "L-Contour", "Laser Contour (Ctrl+L, C)", "op:LaserContour"),
            button("laser-engrave", "L-Engrave", "Laser Engrave (Ctrl+L, E)", "op:LaserEngrave"),
            button("laser-fill", "L-Fill", "Laser Fill (Ctrl+L, F)", "op:LaserFill"),
            button("laser-raster", "L-Raster", "Laser Raster", "op:LaserRaster"),
        });
    // Said in place of both groups while no machine is chosen: a window
    // whose operations all wait for one says so where they would stand.
    auto* no_machine = new QLabel(
        QStringLiteral("No machine chosen: pick one with the Machine button (right) to add "
                       "endmill or laser operations."),
        toolbar_);
    no_machine->setObjectName(QStringLiteral("no-machine-note"));
    no_machine->setForegroundRole(QPalette::PlaceholderText);
    no_machine->setContentsMargins(6, 0, 6, 0);
    // The action is kept, not the label, because hiding has to go through it.
    no_machine_note_ = toolbar_->addWidget(no_machine);
    // The 3-D group's list is thrown away: it is never hidden.
    add_tool_group(nullptr, QStringLiteral("3-D:"),
                   {
                       button("surface-roughing", "Rough 3D",
                              "Surface Roughing — waterline roughing of an imported 3-D surface "
                              "(pick a .step/.stl to machine)",
                              "op:SurfaceRoughing"),
                       button("surface-finish", "Finish 3D",
                              "Surface Finish — slope-adaptive finishing of an imported 3-D "
                              "surface (pick a .step/.stl to machine)",
                              "op:SurfaceFinish"),
                   });

    // An empty widget that takes all the spare width, which pushes the machine button to the far
    // end.
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);

    machine_button_ = new QToolButton(toolbar_);
    machine_button_->setObjectName(QStringLiteral("machine-menu"));
    machine_button_->setText(QStringLiteral("Machine"));
    machine_button_->setPopupMode(QToolButton::MenuButtonPopup);
    machine_button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    machine_button_->setAutoRaise(true);
    // setMenu does not take ownership, so the button is made the menu's parent to have it deleted
    // along with the button.
    machine_menu_ = new QMenu(machine_button_);
    machine_button_->setMenu(machine_menu_);
    // A click on either part of the button opens the menu.
    QObject::connect(machine_button_, &QToolButton::clicked, machine_button_,
                     &QToolButton::showMenu);
    toolbar_->addWidget(machine_button_);

    set_machines({}, "Machine");
    recolor_icons();
    // Starts with no project but with both machine flags set: both groups are visible and grey,
    // and the note about a missing machine is hidden until real states arrive.
    set_action_states(ActionStates{.project_open = 0,
                                   .path_current = 0,
                                   .part_selected = 0,
                                   .machine_spindle = 1,
                                   .machine_laser = 1,
                                   .waste_selected = 0});
}

// The icons are drawn in a fixed colour and do not follow the palette, so this has to run again
// after a theme change. It redraws every noted icon in the current button text colour.
void MainWindow::recolor_icons() {
    // A theme change can arrive while the frame is still being made.
    if (frame_ == nullptr)
        return;
    const QColor colour = frame_->palette().color(QPalette::Current, QPalette::ButtonText);
    for (const auto& [button, icon] : icon_buttons_)
        button->setIcon(tinted_icon(icon, colour, kToolIconSize));
}

// Rebuilds the menu from nothing; clear() deletes the old entries and their connections with them.
void MainWindow::set_recent_files(const std::vector<std::string>& entries) {
    recent_menu_->clear();
    if (entries.empty()) {
        // Returning here also leaves out "clear-recent", which would have nothing to clear.
        recent_menu_->addAction(QStringLiteral("(No recent files)"))->setEnabled(false);
        return;
    }
    bridge::ffi::Events* events = events_.get();
    for (size_t index = 0; index < entries.size(); ++index) {
        QAction* entry = recent_menu_->addAction(from_utf8(entries[index]));
        // Reports the position, not the path: the second entry sends 1. The receiver must look it
        // up in the same order as the list last passed here. The index is copied, since the loop
        // variable is gone by the time of a click.
        QObject::connect(entry, &QAction::triggered, frame_, [events, index] {
            bridge::call_receiver("velloran_qt::bridge::ffi::Events::open_recent",
                                  [&] { events->open_recent(index); });
        });
    }
    recent_menu_->addSeparator();
    add_named_action(recent_menu_, "clear-recent");
}

// The label is the button's own text, while each item gives its entry a label to show and a name
// to report. It can be called again whenever the machines change, as the menu is rebuilt each
// time.
void MainWindow::set_machines(const std::vector<MachineMenuItem>& items, std::string_view label) {
    machine_button_->setText(from_utf8(label));
    machine_menu_->clear();
    bridge::ffi::Events* events = events_.get();
    for (const MachineMenuItem& item : items) {
        QAction* entry = machine_menu_->addAction(from_utf8(item.label));
        // A machine to switch on is no choice between the enabled ones.
        entry->setCheckable(item.enabled);
        // A machine that is current but not enabled gets no tick.
        entry->setChecked(item.enabled && item.current);
        QObject::connect(entry, &QAction::triggered, frame_, [events, id = item.name] {
            bridge::call_receiver("velloran_qt::bridge::ffi::Events::select_machine",
                                  [&] { events->select_machine(id); });
        });
    }
    // The empty case must come first: none_of is also true for an empty list, and there would be
    // no first entry to put the heading above. With two machines, both switched off, the heading
    // goes over them; with one of them on, nothing is added.
    if (items.empty())
        machine_menu_->addAction(QStringLiteral("(No machines)"))->setEnabled(false);
    else if (std::ranges::none_of(items, [](const MachineMenuItem& m) { return m.enabled; }))
        machine_menu_->insertSection(machine_menu_->actions().value(0),
                                     QStringLiteral("No machine enabled: choose one to enable"));
    machine_menu_->addSeparator();
    add_named_action(machine_menu_, "manage-machines");
}

// sides is a position in the side entries: 2 ticks "sides-back". A number outside 0 to 3 leaves
// the tick where it was. A one-sided project unticks the back view whatever view_back says. The
// ticks set here are not reported as actions.
void MainWindow::set_side_view(bool two_sided, bool view_back, int32_t sides) {
    view_back_->setEnabled(two_sided);
    view_back_->setChecked(two_sided && view_back);
    sides_menu_->setEnabled(two_sided);
    const QList<QAction*> actions = sides_group_->actions();
    if (sides >= 0 && sides < actions.size())
        actions[sides]->setChecked(true);
}

// Two separate rules apply: the project and selection grey buttons out, while the machine hides
// whole groups. The fields are numbers used as flags, where anything but 0 counts as set.
void MainWindow::set_action_states(const ActionStates& states) {
    const bool open = states.project_open != 0;
    // A selection counts only with a project open: path_current 1 with project_open 0 leaves the
    // button grey.
    dogbone_->setEnabled(open && states.path_current != 0);
    transform_->setEnabled(open && states.part_selected != 0);
    mark_waste_->setEnabled(open && states.path_current != 0);
    unmark_waste_->setEnabled(open && states.waste_selected != 0);
    for (QWidget* button : operation_buttons_)
        button->setEnabled(open);
    for (QAction* item : endmill_group_)
        item->setVisible(states.machine_spindle != 0);
    for (QAction* item : laser_group_)
        item->setVisible(states.machine_laser != 0);
    // Shown only when both groups are hidden. A laser-only machine, spindle 0 and laser 1, hides
    // the endmill group but not the laser one, so the note stays away.
    if (no_machine_note_ != nullptr)
        no_machine_note_->setVisible(states.machine_spindle == 0 && states.machine_laser == 0);
}

// The texts replace those from the table, so they can say what would be undone. The entries still
// report "undo" and "redo", because the name was copied into the handler.
void MainWindow::set_undo_redo(bool undo_enabled, std::string_view undo_text, bool redo_enabled,
                               std::string_view redo_text) {
    undo_->setEnabled(undo_enabled);
    undo_->setText(from_utf8(undo_text));
    redo_->setEnabled(redo_enabled);
    redo_->setText(from_utf8(redo_text));
}

// Brings the ticks in line with the given state. setChecked does not emit triggered, so this
// cannot come back as a toggle action.
void MainWindow::set_display_toggles(bool toolpaths, bool rapids, bool cut_areas) {
    show_toolpaths_->setChecked(toolpaths);
    show_rapids_->setChecked(rapids);
    show_cut_areas_->setChecked(cut_areas);
}

}  // namespace velloran_qt
