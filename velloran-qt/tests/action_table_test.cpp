// The action table against everything in the window that raises a name:
// every menu entry shows its row's text and key, every button and key
// raises a name with a handler, and every row is raised by something.

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "velloran_qt/actions.hpp"
#include "velloran_qt/key_events.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::action_table_test {
namespace {

using actions::Action;

class ActionTable : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        window = std::make_unique<MainWindow>(std::make_unique<testing::RecordingEvents>(record));
        frame = window->frame();
    }
    void TearDown() override {
        window.reset();
        QtApp::TearDown();
    }

    // Every entry of the menu and of its submenus that carries a name.
    static void named_entries(const QMenu* menu, std::vector<QAction*>& out) {
        for (QAction* action : menu->actions()) {
            if (action->menu() != nullptr)
                named_entries(action->menu(), out);
            else if (!action->data().toString().isEmpty())
                out.push_back(action);
        }
    }

    std::shared_ptr<testing::EventRecord> record = std::make_shared<testing::EventRecord>();
    std::unique_ptr<MainWindow> window;
    QMainWindow* frame = nullptr;
};

TEST_F(ActionTable, EveryNameTheWindowRaisesHasARowAndEveryRowIsRaised) {
    // "Clear Recent Files" shows only with a recent file.
    window->set_recent_files({"1. a.vlrn"});
    std::set<std::string> raised;

    // The menus, the machine menu included: each entry's text and key are
    // its row's.
    std::vector<QAction*> entries;
    for (QAction* top : frame->menuBar()->actions())
        named_entries(top->menu(), entries);
    named_entries(frame->findChild<QToolButton*>("machine-menu")->menu(), entries);
    for (QAction* entry : entries) {
        const std::string name = entry->data().toString().toStdString();
        SCOPED_TRACE(name);
        const Action* row = actions::find_action(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(entry->text().toStdString(), row->text);
        EXPECT_EQ(entry->shortcut(), actions::key_sequence(row->key));
        EXPECT_FALSE(row->text.empty());
        raised.insert(name);
    }

    // The tool bar's buttons and the generation panel's.
    auto* bar = frame->findChild<QToolBar*>();
    for (QAction* item : bar->actions()) {
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(item));
        if (button == nullptr || button->objectName() == "machine-menu")
            continue;
        const std::string name = button->objectName().toStdString();
        EXPECT_TRUE(actions::is_action_name(name)) << name;
        raised.insert(name);
    }
    window->set_generation_buttons("Generate", true);
    record->calls.clear();
    frame->findChild<QPushButton*>("generate-button")->click();
    frame->findChild<QPushButton*>("export-button")->click();
    QTest::mouseClick(frame->findChild<QLabel*>("velloran-issue-count"), Qt::LeftButton);
    EXPECT_EQ(record->calls, (std::vector<std::string>{"action generate", "action export-gcode",
                                                       "action show-issues"}));
    for (const std::string& call : record->calls) {
        const std::string name = call.substr(std::string("action ").size());
        EXPECT_NE(actions::find_action(name), nullptr) << name;
        raised.insert(name);
    }

    // The keyboard goes straight to the dispatcher: each name it raises has
    // a handler there.
    std::vector<std::string> keyed;
    events::KeyTargets keys;
    keys.dispatch_action = [&](std::string_view name) {
        keyed.emplace_back(name);
        return true;
    };
    std::vector<int> codes = {Qt::Key_Space, Qt::Key_F5, Qt::Key_Equal, Qt::Key_Minus};
    for (int code = Qt::Key_0; code <= Qt::Key_9; ++code)
        codes.push_back(code);
    for (int code = Qt::Key_A; code <= Qt::Key_Z; ++code)
        codes.push_back(code);
    for (const int code : codes)
        for (const bool control : {false, true})
            for (const bool shift : {false, true})
                static_cast<void>(events::key_pressed(keys, code, control, shift, false));
    EXPECT_GT(keyed.size(), 10u) << "the keys reached the dispatcher";
    for (const std::string& name : keyed) {
        const Action* row = actions::find_action(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_TRUE(std::holds_alternative<actions::Handler>(row->handler)) << name;
        raised.insert(name);
    }

    // Nothing in the table that nothing raises.
    for (const Action& row : actions::action_table())
        EXPECT_TRUE(raised.contains(std::string(row.name))) << row.name;
}

}  // namespace
}  // namespace velloran_qt::action_table_test
