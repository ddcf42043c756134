// The main window's menus and tool bar: what they show at start, what the
// six view calls change, and what they report.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "velloran_qt/generation_panel.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::menus_test {
namespace {

using testing::EventRecord;
using testing::RecordingEvents;

class MenusTest : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        window = std::make_unique<MainWindow>(std::make_unique<RecordingEvents>(record));
        frame = window->frame();
    }
    void TearDown() override {
        window.reset();
        QtApp::TearDown();
    }

    QMenu* menu(const QString& title) const {
        for (QAction* action : frame->menuBar()->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }
    // The texts of a menu's entries, "-" for a separator, "(x)" around a
    // disabled one.
    static std::vector<std::string> texts(const QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* action : menu->actions()) {
            std::string text = action->isSeparator() ? "-" : action->text().toStdString();
            out.push_back(action->isEnabled() ? text : "(" + text + ")");
        }
        return out;
    }
    static QAction* entry(const QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    QToolButton* button(const char* name) const {
        return frame->findChild<QToolButton*>(QString::fromUtf8(name));
    }
    // Whether the tool bar shows the button (a narrow window may still
    // move it into the overflow menu).
    bool shown(const char* name) const {
        auto* bar = frame->findChild<QToolBar*>();
        for (QAction* action : bar->actions())
            if (bar->widgetForAction(action) == button(name))
                return action->isVisible();
        return false;
    }
    QMenu* recent() const { return entry(menu("&File"), "Open Recent")->menu(); }
    QMenu* sides() const { return entry(menu("&View"), "Show Work For")->menu(); }
    QAction* view_back() const { return entry(menu("&View"), "View From the Back"); }
    QMenu* machines() const { return button("machine-menu")->menu(); }

    std::shared_ptr<EventRecord> record = std::make_shared<EventRecord>();
    std::unique_ptr<MainWindow> window;
    QMainWindow* frame = nullptr;
};

TEST_F(MenusTest, TheMenusHoldTheirEntriesInOrderWithTheirNamesAndKeys) {
    std::vector<std::string> titles;
    for (QAction* action : frame->menuBar()->actions())
        titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Velloran"}));
    EXPECT_EQ(texts(menu("&File")),
              (std::vector<std::string>{"New Project", "Open...", "Open Recent", "-", "Save",
                                        "Save As...", "-", "Import...", "-", "Export G-code...",
                                        "Export SVG...", "-", "Exit"}));
    EXPECT_EQ(texts(menu("&Edit")),
              (std::vector<std::string>{"(Undo)", "(Redo)", "-", "Preferences..."}));
    EXPECT_EQ(texts(menu("&View")),
              (std::vector<std::string>{"Zoom In", "Zoom Out", "Zoom to Fit", "-", "Reset View",
                                        "-", "Show Toolpaths", "Show Rapids", "Show Cut Areas", "-",
                                        "(View From the Back)", "(Show Work For)", "-",
                                        "Report Rendering Error..."}));
    EXPECT_EQ(
        texts(menu("&Velloran")),
        (std::vector<std::string>{"Tool Library...", "Project Presets...", "Manage Machines...",
                                  "Setup Wizards", "-", "Report a Bug...", "My Bug Reports...",
                                  "Documentation...", "About Velloran..."}));
    EXPECT_EQ(texts(entry(menu("&Velloran"), "Setup Wizards")->menu()),
              (std::vector<std::string>{"Initial Setup...", "Machine Setup...",
                                        "Material Tuning (Laser)...", "Bit Tuning (Router)..."}));
    EXPECT_EQ(texts(sides()), (std::vector<std::string>{"The Side in View", "The Front", "The Back",
                                                        "Both Sides"}));

    // Each entry's name, key and role; every key is shown but acts only
    // while its menu has the focus.
    struct Row {
        const char* menu;
        const char* text;
        const char* name;
        QKeySequence key;
    };
    const std::vector<Row> rows = {
        {"&File", "New Project", "new", QKeySequence(QKeySequence::New)},
        {"&File", "Open...", "open", QKeySequence(QKeySequence::Open)},
        {"&File", "Save", "save", QKeySequence(QKeySequence::Save)},
        {"&File", "Save As...", "save-as", QKeySequence("Ctrl+Shift+S")},
        {"&File", "Import...", "import", QKeySequence("Ctrl+I")},
        {"&File", "Export G-code...", "export-gcode", QKeySequence("Ctrl+Shift+E")},
        {"&File", "Export SVG...", "export-svg", {}},
        {"&File", "Exit", "exit", {}},
        {"&Edit", "Undo", "undo", QKeySequence(QKeySequence::Undo)},
        {"&Edit", "Redo", "redo", QKeySequence("Ctrl+Y")},
        {"&Edit", "Preferences...", "preferences", QKeySequence(QKeySequence::Preferences)},
        {"&View", "Zoom In", "zoom-in", QKeySequence("Ctrl+=")},
        {"&View", "Zoom Out", "zoom-out", QKeySequence("Ctrl+-")},
        {"&View", "Zoom to Fit", "zoom-to-fit", QKeySequence("Ctrl+0")},
        {"&View", "Reset View", "reset-view", QKeySequence(Qt::Key_F5)},
        {"&View", "Show Toolpaths", "toggle-toolpaths", {}},
        {"&View", "Show Rapids", "toggle-rapids", {}},
        {"&View", "Show Cut Areas", "toggle-cut-areas", {}},
        {"&View", "View From the Back", "view-back", {}},
        {"&View", "Report Rendering Error...", "report-rendering-error", {}},
        {"&Velloran", "Tool Library...", "tool-library", {}},
        {"&Velloran", "About Velloran...", "about", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        QAction* action = entry(menu(row.menu), row.text);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->data().toString().toStdString(), row.name);
        EXPECT_EQ(action->shortcut(), row.key);
        if (!row.key.isEmpty()) {
            EXPECT_EQ(action->shortcutContext(), Qt::WidgetShortcut);
        }
    }
    EXPECT_EQ(entry(menu("&File"), "Exit")->menuRole(), QAction::QuitRole);
    EXPECT_EQ(entry(menu("&Edit"), "Preferences...")->menuRole(), QAction::PreferencesRole);
    EXPECT_EQ(entry(menu("&Velloran"), "About Velloran...")->menuRole(), QAction::AboutRole);

    // The start states.
    for (const char* toggle : {"Show Toolpaths", "Show Rapids", "Show Cut Areas"})
        EXPECT_TRUE(entry(menu("&View"), toggle)->isChecked()) << toggle;
    EXPECT_FALSE(view_back()->isChecked());
    EXPECT_TRUE(sides()->actions()[0]->isChecked());
    EXPECT_EQ(texts(recent()), std::vector<std::string>{"((No recent files))"});
    EXPECT_EQ(texts(machines()),
              (std::vector<std::string>{"((No machines))", "-", "Manage Machines..."}));
    EXPECT_EQ(button("machine-menu")->text(), "Machine");
}

TEST_F(MenusTest, TheToolBarHoldsItsButtonsWithTextsTooltipsAndIcons) {
    auto* bar = frame->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), "Operations");
    EXPECT_FALSE(bar->isMovable());
    EXPECT_FALSE(bar->isFloatable());
    EXPECT_EQ(bar->iconSize(), QSize(24, 24));
    EXPECT_FALSE(bar->toggleViewAction()->isVisible());

    // Left to right: buttons by name, group labels by text, "|" a separator.
    std::vector<std::string> items;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            items.push_back("|");
        } else if (QWidget* widget = bar->widgetForAction(action)) {
            if (auto* label = qobject_cast<QLabel*>(widget))
                items.push_back(label->text().toStdString());
            else if (widget->objectName().isEmpty())
                items.push_back("spacer");
            else
                items.push_back(widget->objectName().toStdString());
        }
    }
    EXPECT_EQ(items, (std::vector<std::string>{"dogbone",
                                               "transform",
                                               "mark-waste",
                                               "unmark-waste",
                                               "|",
                                               "group",
                                               "|",
                                               "Endmill:",
                                               "op:Contour",
                                               "op:Chamfer",
                                               "op:Pocket",
                                               "op:Facing",
                                               "op:ClearOutside",
                                               "op:Engrave",
                                               "op:VCarve",
                                               "op:Drill",
                                               "op:Bore",
                                               "|",
                                               "Laser:",
                                               "op:LaserContour",
                                               "op:LaserEngrave",
                                               "op:LaserFill",
                                               "op:LaserRaster",
                                               "No machine chosen: pick one with the Machine "
                                               "button (right) to add endmill or laser "
                                               "operations.",
                                               "|",
                                               "3-D:",
                                               "op:SurfaceRoughing",
                                               "op:SurfaceFinish",
                                               "spacer",
                                               "machine-menu"}));

    struct Row {
        const char* name;
        const char* text;
        const char* tooltip;
        bool icon;
    };
    const std::vector<Row> rows = {
        {"dogbone", "Dogbone", "Add a dogbone to the selected path(s)", true},
        {"transform", "Transform",
         "Add a transform to the selected part (move / scale / rotate) \u2014 manage the stack "
         "in the part properties",
         false},
        {"mark-waste", "Mark Waste",
         "Mark the selected path(s) as waste: stock no part keeps, which entries may cut into",
         false},
        {"unmark-waste", "Unmark Waste", "Drop the waste the selected path(s) mark", false},
        {"group", "Group", "Create an operation group", false},
        {"op:ClearOutside", "Clear Out", "Clear Outside: everything round a part (Ctrl+E, O)",
         true},
        {"op:LaserRaster", "L-Raster", "Laser Raster", true},
        {"op:SurfaceFinish", "Finish 3D",
         "Surface Finish \u2014 slope-adaptive finishing of an imported 3-D surface (pick a "
         ".step/.stl to machine)",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QToolButton* b = button(row.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text().toStdString(), row.text);
        EXPECT_EQ(b->toolTip().toStdString(), row.tooltip);
        EXPECT_EQ(b->accessibleName().toStdString(), row.text);
        EXPECT_EQ(b->toolButtonStyle(), row.icon ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
        EXPECT_EQ(!b->icon().isNull(), row.icon);
    }
    QToolButton* machine = button("machine-menu");
    EXPECT_EQ(machine->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(machine->toolButtonStyle(), Qt::ToolButtonTextOnly);

    button("op:Pocket")->click();
    EXPECT_EQ(record->calls, std::vector<std::string>{});  // disabled until a project is open
    window->set_action_states({.project_open = 1, .machine_spindle = 1, .machine_laser = 1});
    button("op:Pocket")->click();
    EXPECT_EQ(record->calls, std::vector<std::string>{"action op:Pocket"});
}

TEST_F(MenusTest, TheProgramsIconsAreResourcesAndAreRecolouredWithThePalette) {
    for (const char* name : {"contour", "chamfer", "pocket", "face", "engrave", "vcarve", "drill",
                             "bore", "dogbone", "group", "laser-contour", "laser-engrave",
                             "laser-fill", "laser-raster", "surface-roughing", "surface-finish"}) {
        SCOPED_TRACE(name);
        const QImage image =
            tinted_icon(QString::fromUtf8(name), Qt::red, 24).pixmap(24, 24).toImage();
        ASSERT_FALSE(image.isNull());
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(drawn, 20);
    }
    const QImage window_icon(QStringLiteral(":/icons/velloran.png"));
    EXPECT_EQ(window_icon.size(), QSize(256, 256));

    // A new palette: every icon button takes its ButtonText colour.
    QPalette palette = frame->palette();
    palette.setColor(QPalette::ButtonText, QColor(0, 200, 0));
    frame->setPalette(palette);
    QCoreApplication::processEvents();
    const QImage pocket = button("op:Pocket")->icon().pixmap(24, 24).toImage();
    bool green = false;
    for (int y = 0; y < pocket.height() && !green; ++y)
        for (int x = 0; x < pocket.width() && !green; ++x)
            green = qAlpha(pocket.pixel(x, y)) == 255 &&
                    QColor(pocket.pixel(x, y)) == QColor(0, 200, 0);
    EXPECT_TRUE(green);
}

TEST_F(MenusTest, ViewCallsChangeWhatTheMenusShow) {
    // Recent files: in order, the third reports index 2, then Clear.
    window->set_recent_files({"1. a.vlrn", "2. bracket.vlrn", "3. c&d.vlrn"});
    EXPECT_EQ(texts(recent()),
              (std::vector<std::string>{"1. a.vlrn", "2. bracket.vlrn", "3. c&d.vlrn", "-",
                                        "Clear Recent Files"}));
    recent()->actions()[2]->trigger();
    entry(recent(), "Clear Recent Files")->trigger();
    EXPECT_EQ(record->calls, (std::vector<std::string>{"open_recent 2", "action clear-recent"}));
    window->set_recent_files({});
    EXPECT_EQ(texts(recent()), std::vector<std::string>{"((No recent files))"});

    // Machines.
    window->set_machines({{"m1", "Router", false}, {"m2", "Laser", true}}, "Machine: Laser");
    EXPECT_EQ(button("machine-menu")->text(), "Machine: Laser");
    EXPECT_EQ(texts(machines()),
              (std::vector<std::string>{"Router", "Laser", "-", "Manage Machines..."}));
    EXPECT_FALSE(machines()->actions()[0]->isChecked());
    EXPECT_TRUE(machines()->actions()[1]->isChecked());
    record->calls.clear();
    machines()->actions()[0]->trigger();
    entry(machines(), "Manage Machines...")->trigger();
    EXPECT_EQ(record->calls,
              (std::vector<std::string>{"select_machine m1", "action manage-machines"}));
    window->set_machines({}, "Machine");
    EXPECT_EQ(texts(machines()),
              (std::vector<std::string>{"((No machines))", "-", "Manage Machines..."}));
    // None enabled: the library's machines under a heading that says
    // choosing one switches it on.
    window->set_machines({{"m1", "Enable Router", false, false}}, "Machine");
    EXPECT_EQ(texts(machines()),
              (std::vector<std::string>{"-", "Enable Router", "-", "Manage Machines..."}));
    EXPECT_EQ(machines()->actions()[0]->text(), "No machine enabled: choose one to enable");
    record->calls.clear();
    machines()->actions()[1]->trigger();
    EXPECT_EQ(record->calls, std::vector<std::string>{"select_machine m1"});

    // Side view: a table of (two_sided, view_back, sides) and what shows.
    struct Side {
        bool two_sided, view_back;
        int32_t sides;
        bool back_enabled, back_checked;
        int checked;
    };
    for (const Side& s : std::vector<Side>{{false, true, 2, false, false, 2},
                                           {true, false, 7, true, false, 2},
                                           {true, true, 3, true, true, 3},
                                           {true, true, -1, true, true, 3}}) {
        window->set_side_view(s.two_sided, s.view_back, s.sides);
        EXPECT_EQ(view_back()->isEnabled(), s.back_enabled);
        EXPECT_EQ(view_back()->isChecked(), s.back_checked);
        EXPECT_EQ(sides()->isEnabled(), s.two_sided);
        EXPECT_EQ(
            sides()->actions().indexOf(sides()->actions().front()->actionGroup()->checkedAction()),
            s.checked);
    }

    // Undo and redo texts as they stand; the display toggles.
    window->set_undo_redo(true, "Undo Rename", false, "Redo");
    EXPECT_TRUE(entry(menu("&Edit"), "Undo Rename")->isEnabled());
    EXPECT_FALSE(entry(menu("&Edit"), "Redo")->isEnabled());
    window->set_display_toggles(true, false, true);
    EXPECT_TRUE(entry(menu("&View"), "Show Toolpaths")->isChecked());
    EXPECT_FALSE(entry(menu("&View"), "Show Rapids")->isChecked());
    EXPECT_TRUE(entry(menu("&View"), "Show Cut Areas")->isChecked());

    // A checked toggle reports its name already unchecked.
    window->set_display_toggles(true, true, true);
    record->calls.clear();
    QAction* rapids = entry(menu("&View"), "Show Rapids");
    bool checked_when_reported = true;
    record->on_action = [&](std::string_view) { checked_when_reported = rapids->isChecked(); };
    rapids->trigger();
    EXPECT_EQ(record->calls, std::vector<std::string>{"action toggle-rapids"});
    EXPECT_FALSE(checked_when_reported);
}

TEST_F(MenusTest, ActionStatesEnableAndShowTheButtons) {
    const std::vector<const char*> edits = {"dogbone", "transform", "mark-waste", "unmark-waste"};
    const std::vector<const char*> endmill = {"op:Contour", "op:Pocket", "op:Bore"};
    const std::vector<const char*> laser = {"op:LaserContour", "op:LaserRaster"};
    const std::vector<const char*> three_d = {"op:SurfaceRoughing", "op:SurfaceFinish"};
    struct Case {
        ActionStates states;
        std::vector<bool> edits_enabled;  // dogbone, transform, mark, unmark
        bool ops_enabled, endmill_shown, laser_shown;
    };
    const std::vector<Case> cases = {
        {{0, 1, 1, 1, 1, 1}, {false, false, false, false}, false, true, true},
        {{1, 1, 0, 1, 1, 0}, {true, false, true, false}, true, true, true},
        {{1, 0, 1, 1, 0, 1}, {false, true, false, true}, true, true, false},
        {{1, 0, 0, 0, 0, 0}, {false, false, false, false}, true, false, false},
    };
    auto* bar = frame->findChild<QToolBar*>();
    QAction* note = nullptr;
    for (QAction* action : bar->actions())
        if (QWidget* widget = bar->widgetForAction(action);
            widget != nullptr && widget->objectName() == "no-machine-note")
            note = action;
    ASSERT_NE(note, nullptr);
    for (const Case& c : cases) {
        window->set_action_states(c.states);
        for (size_t i = 0; i < edits.size(); ++i)
            EXPECT_EQ(button(edits[i])->isEnabled(), c.edits_enabled[i]) << edits[i];
        EXPECT_EQ(button("group")->isEnabled(), c.ops_enabled);
        for (const char* name : endmill) {
            // A hidden tool-bar action disables its button too.
            EXPECT_EQ(button(name)->isEnabled(), c.ops_enabled && c.endmill_shown) << name;
            EXPECT_EQ(shown(name), c.endmill_shown) << name;
        }
        for (const char* name : laser)
            EXPECT_EQ(shown(name), c.laser_shown) << name;
        // The 3-D group is never hidden.
        for (const char* name : three_d)
            EXPECT_TRUE(shown(name)) << name;
        // Without a machine's groups the bar says why they are missing.
        EXPECT_EQ(note->isVisible(), !c.endmill_shown && !c.laser_shown);
    }
}

TEST_F(MenusTest, CtrlSWithNoMenuOpenReachesOnlyTheKeyReceiver) {
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, testing::kWindowWaitMs));
    frame->activateWindow();
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::calls_of(*record, "action"), std::vector<std::string>{});
    EXPECT_EQ(testing::calls_of(*record, "key_pressed " + std::to_string(Qt::Key_S)).size(), 1u);
}

}  // namespace
}  // namespace velloran_qt::menus_test
