// The Properties area of the whole window over the built server: build_ui
// with the shell's wiring, a click on an operation's row in the project tree
// fills the area with that operation's panel on its tabs, and a value typed
// into one of its fields and committed is written to the server and shown
// once the server's event has come back; with nothing selected the
// project's stock is written when its field is left, and the turn brings
// the "Two-Sided" tab its pins. Under Xvfb (CTest label gui) the same
// operation panel, the project's "Stock" tab and a part with two layers are
// left as screenshots in the test's output folder.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fit_check.hpp"
#include "qt_app.hpp"
#include "recording_dialogs.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_qt/project_tree_view.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::property_window_test {
namespace {

namespace rest = velloran_client::rest;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;

// The window over a fresh server with one project, its stock 300 by 200 by
// 18 mm, of two contour operations, "Plain" and "Deep" (its depth of cut
// set), in a tab.
// The tabs of a contour operation's panel.
const std::vector<std::string> kContourTabs{"Operation", "Selector", "Entry Strategy",
                                            "Holding Tabs"};

class PropertyWindow : public testing::WindowQtApp {
  protected:
    void open_window() {
        window_.start_server();
        std::shared_ptr<rest::ApiClient> client;
        std::tie(client, log_) = velloran_ui_session::testing::logged_client(
            "http://127.0.0.1:" + std::to_string(window_.server->port()));
        ASSERT_NO_FATAL_FAILURE(window_.connect(window_.server->port(), client));
        ASSERT_NO_FATAL_FAILURE(
            window_.open({.dialogs = std::make_shared<testing::RecordingDialogs>()}));
        frame_ = window_.frame;

        HttpClient http(window_.server->port());
        const auto created = http.post(
            "/projects:new",
            Json{{"name", "Brackets"}, {"stock", Json{{"x", 300}, {"y", 200}, {"z", 18}}}});
        ASSERT_EQ(created.status, 201u) << created.body;
        project_id_ = created.json()["id"].get<std::string>();
        const rest::ProjectScope scope{*window_.client, project_id_};
        rest::OperationCreate plain;
        plain.type = "contour";
        plain.name = "Plain";
        ASSERT_TRUE(rest::request_operation_create(scope, plain));
        rest::OperationCreate deep = plain;
        deep.name = "Deep";
        deep.properties = {{"depthOfCut", 0.7}};
        ASSERT_TRUE(rest::request_operation_create(scope, deep));
        auto replica =
            velloran_client::project::open_project_replica(window_.client, project_id_, true);
        ASSERT_TRUE(replica);
        ASSERT_TRUE(window_.controller->tabs->open_tab(std::move(*replica), std::nullopt));
    }

    void TearDown() override {
        window_.take_down();
        QtApp::TearDown();
    }

    bool settle(const std::function<bool()>& done) {
        return lib_service::testing::wait_until([&] {
            testing::run_ui_tasks();
            // The rows of a form rebuilt are deleted later: gone before the
            // test looks for a field.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        });
    }

    // A left click on the tree row that shows `text`.
    void click_row(const QString& text) {
        auto* tree = frame_->findChild<ProjectTreeView*>();
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* item = nullptr;
        ASSERT_TRUE(settle([&] {
            for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
                if ((*it)->text(0) == text)
                    item = *it;
            return item != nullptr;
        })) << text.toStdString();
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    }

    QWidget* properties() const {
        for (auto* area : frame_->findChildren<QScrollArea*>())
            if (area->accessibleName() == "Properties")
                return area->widget();
        return nullptr;
    }
    QTabWidget* tab_widget() const {
        QWidget* form = properties();
        return form == nullptr ? nullptr : form->findChild<QTabWidget*>();
    }
    // Brings the tab with that caption to the front; false without one.
    bool open_tab_page(const QString& caption) const {
        QTabWidget* tabs = tab_widget();
        for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) {
            if (tabs->tabText(i) == caption) {
                tabs->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }
    // The project panel, shown while nothing is selected.
    void show_project() {
        ASSERT_TRUE(settle([&] {
            const auto captions = tab_captions();
            return captions.size() > 1 && captions[0] == "Stock" && captions[1] == "Setup";
        }));
    }
    // The requests sent from `from` on that are not reads.
    std::vector<std::string> writes_since(size_t from) const {
        std::vector<std::string> out;
        for (std::string& line : log_->since(from))
            if (!line.starts_with("GET "))
                out.push_back(std::move(line));
        return out;
    }
    // The open tab's project as its replica holds it.
    velloran_client::records::ProjectDto tab_project() const {
        return window_.controller->tabs->tabs->items().at(0)->session->project->get();
    }

    std::vector<std::string> tab_captions() const {
        std::vector<std::string> captions;
        if (QWidget* form = properties())
            if (auto* tabs = form->findChild<QTabWidget*>())
                for (int i = 0; i < tabs->count(); ++i)
                    captions.push_back(tabs->tabText(i).toStdString());
        return captions;
    }
    // The editor of the panel's row with that key.
    template <class W>
    W* field(std::string_view key) const {
        QWidget* form = properties();
        return form == nullptr
                   ? nullptr
                   : testing::keyed_child<W>(
                         *form, QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }
    // The value of the note labelled `label` (a note has no key).
    std::optional<std::string> note(const QString& label) const {
        QWidget* form = properties();
        if (form == nullptr)
            return std::nullopt;
        for (auto* name : form->findChildren<QLabel*>())
            if (name->text() == label && name->buddy() != nullptr)
                if (auto* value = qobject_cast<QLabel*>(name->buddy()))
                    return value->text().toStdString();
        return std::nullopt;
    }

    // The panel rows of "Deep" on their tabs: clicks its row and waits for
    // the area to show them.
    void show_deep() {
        click_row("Deep");
        ASSERT_TRUE(settle([&] {
            const auto* name = field<QLineEdit>("op.name");
            return name != nullptr && name->text() == "Deep" && tab_captions() == kContourTabs;
        }));
    }

    testing::WiredWindow window_;
    std::shared_ptr<velloran_ui_session::testing::RequestLog> log_;
    QMainWindow* frame_ = nullptr;
    std::string project_id_;
};

using PropertyWindowAgainstServer = PropertyWindow;
using PropertyWindowScreenshot = PropertyWindow;

TEST_F(PropertyWindowAgainstServer, ClickingAnOperationRowFillsThePropertiesAndAnEditIsWritten) {
    open_window();
    // Nothing selected: the area shows the project's setup.
    ASSERT_TRUE(settle([&] {
        const auto captions = tab_captions();
        return captions.size() > 1 && captions[0] == "Stock" && captions[1] == "Setup";
    }));
    show_deep();
    EXPECT_EQ(tab_captions(), kContourTabs);
    EXPECT_EQ(note("Changed"), "1");
    auto* depth = field<QLineEdit>("prop.depthOfCut");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->text(), "0.7");

    // A new depth typed and committed: written, and shown once the event
    // is back ("Changed" stays 1).
    depth->setFocus();
    depth->selectAll();
    QTest::keyClicks(depth, "1.25");
    QTest::keyClick(depth, Qt::Key_Return);
    HttpClient http(window_.server->port());
    ASSERT_TRUE(settle([&] {
        const auto ops = http.get("/projects/" + project_id_ + "/operations");
        for (const Json& op : ops.json())
            if (op["name"] == "Deep")
                return op["properties"].value("depthOfCut", 0.0) == 1.25;
        return false;
    }));
    EXPECT_TRUE(settle([&] {
        auto* now = field<QLineEdit>("prop.depthOfCut");
        return now != nullptr && now->text() == "1.25";
    }));

    // The other operation: its own panel, nothing changed.
    click_row("Plain");
    ASSERT_TRUE(settle([&] {
        const auto* name = field<QLineEdit>("op.name");
        return name != nullptr && name->text() == "Plain" && tab_captions() == kContourTabs;
    }));
    EXPECT_EQ(note("Changed"), std::nullopt);
    EXPECT_EQ(tab_captions(), kContourTabs);
}

TEST_F(PropertyWindowAgainstServer, TheStockIsWrittenWhenItsFieldIsLeft) {
    open_window();
    show_project();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    auto* x = field<QLineEdit>("stock.x");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->text(), "120");
    x->setFocus();
    ASSERT_TRUE(settle([&] { return x->hasFocus(); }));
    x->selectAll();
    const size_t before = log_->size();
    QTest::keyClicks(x, "120");
    // Typing alone writes nothing; leaving the field does.
    testing::run_ui_tasks();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{});
    QTest::keyClick(x, Qt::Key_Tab);
    ASSERT_TRUE(settle([&] { return tab_project().stock.x == 120; }));
    EXPECT_EQ(writes_since(before),
              std::vector<std::string>{"PUT /projects/" + project_id_ + "/setup/stock"});
    EXPECT_TRUE(settle([&] {
        auto* now = field<QLineEdit>("stock.x");
        return now != nullptr && !now->hasFocus() && now->text() == "120";
    }));
}

TEST_F(PropertyWindowAgainstServer, TheTwoSidedTabGainsItsPinsAfterTheTurn) {
    open_window();
    show_project();
    ASSERT_TRUE(open_tab_page("Two-Sided"));
    auto* turn = field<QComboBox>("two_sided.turn");
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->currentText(), "Off");
    EXPECT_EQ(note("Pins (mm)"), std::nullopt);
    EXPECT_EQ(note("Pin spacing (mm)"), std::nullopt);

    // The next choice down is "End for end".
    const size_t before = log_->size();
    turn->setFocus();
    QTest::keyClick(turn, Qt::Key_Down);
    ASSERT_TRUE(settle([&] { return note("Pins (mm)").has_value(); }));
    EXPECT_EQ(writes_since(before),
              std::vector<std::string>{"PUT /projects/" + project_id_ + "/setup/two-sided"});
    const velloran_client::records::ProjectDto project = tab_project();
    ASSERT_TRUE(project.two_sided.has_value());
    EXPECT_EQ(field<QComboBox>("two_sided.turn")->currentText(), "End for end");
    EXPECT_EQ(tab_captions().at(3), "Two-Sided");
    EXPECT_EQ(note("Pins (mm)"), "(77.5, 20)  (222.5, 20)");
    EXPECT_EQ(note("Pin spacing (mm)"), "145");
    EXPECT_EQ(note("Pin holes (mm)"), "6.1");
    auto* holes = [&]() -> QPushButton* {
        for (auto* button : properties()->findChildren<QPushButton*>())
            if (button->property("velloran-key").toString() == "two_sided.add_pins")
                return button;
        return nullptr;
    }();
    ASSERT_NE(holes, nullptr);
    EXPECT_EQ(holes->text(), "Add Pin Holes");
    // The back's own work offset is offered once there is a back.
    EXPECT_NE(field<QComboBox>("work_offset.back"), nullptr);
}

// At 1280 × 800 every row, button and tab of the project's and an
// operation's panel shows whole, on each of their tabs: the project on a
// shipped machine of one of the longest names, whose Setup tab shows it
// beside the long label of the skim lifts.
TEST_F(PropertyWindowScreenshot, ThePanelsShowEveryControlAt1280By800) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    open_window();
    HttpClient http(window_.server->port());
    const std::string setup = "/projects/" + project_id_ + "/setup/";
    const auto machine =
        http.request("PUT", setup + "machine",
                     Json{{"machine_id", "d0000002-0000-0000-0000-00000000000d"}}.dump());
    ASSERT_EQ(machine.status, 200u) << machine.body;
    const auto material =
        http.request("PUT", setup + "material", Json{{"material", "Stainless Steel"}}.dump());
    ASSERT_EQ(material.status, 200u) << material.body;
    frame_->showNormal();
    frame_->resize(1280, 800);
    ASSERT_TRUE(settle([&] { return frame_->size() == QSize(1280, 800); }));
    const auto check_every_tab = [&](const std::string& panel) {
        QTabWidget* tabs = tab_widget();
        ASSERT_NE(tabs, nullptr) << panel;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            testing::run_ui_tasks();
            QCoreApplication::processEvents();
            EXPECT_EQ(testing::cut_off_widgets(*frame_), std::vector<std::string>{})
                << panel << ", tab " << tabs->tabText(i).toStdString();
        }
        tabs->setCurrentIndex(0);
    };
    show_project();
    ASSERT_TRUE(settle([&] {
        const auto* box = field<QComboBox>("project.machine");
        return box != nullptr && box->currentText() == "Generic LinuxCNC Router";
    }));
    check_every_tab("project");
    ASSERT_TRUE(open_tab_page("Setup"));
    testing::run_ui_tasks();
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "fit-project-setup.png"));
    ASSERT_TRUE(open_tab_page("Stock"));
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "fit-project-panel.png"));
    show_deep();
    check_every_tab("contour");
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "fit-contour-panel.png"));
}

TEST_F(PropertyWindowScreenshot, ThePanelOfTheClickedOperation) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    open_window();
    show_deep();
    EXPECT_EQ(note("Changed"), "1");
    // A setting the operation leaves to its preset shows the inherited
    // value as the placeholder.
    auto* stepdown = field<QLineEdit>("prop.stepover");
    ASSERT_NE(stepdown, nullptr);
    EXPECT_TRUE(stepdown->text().isEmpty());
    EXPECT_FALSE(stepdown->placeholderText().isEmpty());
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "property-panel.png"));
}

// Stock Z set with Return and the cursor left in the field, then Undo: the
// focused field shows the project's value again, and Return on it sends
// nothing (Redo stays offered).
TEST_F(PropertyWindowScreenshot, UndoRefreshesTheFocusedFieldAndReturnSendsNothing) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    open_window();
    show_project();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    auto* z = field<QLineEdit>("stock.z");
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->text(), "18");
    z->setFocus();
    ASSERT_TRUE(settle([&] { return z->hasFocus(); }));
    z->selectAll();
    QTest::keyClicks(z, "7");
    QTest::keyClick(z, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return tab_project().stock.z == 7; }));

    const auto& session = window_.controller->tabs->tabs->items().at(0)->session;
    session->undo();
    ASSERT_TRUE(settle([&] {
        const auto undo = session->undo_state->get();
        return tab_project().stock.z == 18 && undo && undo->can_redo;
    }));
    EXPECT_TRUE(settle([&] { return z->text() == "18"; })) << z->text().toStdString();
    EXPECT_TRUE(z->hasFocus());
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "undo-focused-field.png"));

    const size_t before = log_->size();
    QTest::keyClick(z, Qt::Key_Return);
    testing::run_ui_tasks();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{});
    EXPECT_EQ(tab_project().stock.z, 18);
    EXPECT_TRUE(session->undo_state->get()->can_redo);
}

// Holding tabs set in the window as a user sets them: Mode chosen, then
// Count, Width and Height each typed and committed with Return. The panel
// says what the record still lacks until it is whole, the server then
// stores the whole record; a count the server refuses shows its message
// under the field, which goes back to the stored value.
TEST_F(PropertyWindowScreenshot, HoldingTabsTypedFieldByFieldAreStoredAndARefusalIsShown) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    open_window();
    frame_->showNormal();
    frame_->resize(1280, 800);
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    click_row("Plain");
    ASSERT_TRUE(settle([&] {
        const auto* name = field<QLineEdit>("op.name");
        return name != nullptr && name->text() == "Plain" && tab_captions() == kContourTabs;
    }));
    ASSERT_TRUE(open_tab_page("Holding Tabs"));
    testing::run_ui_tasks();
    // The problem shown under a row's editor, empty while it has none.
    const auto problem_at = [&](std::string_view key) -> std::string {
        QWidget* editor = field<QWidget>(key);
        if (editor == nullptr || editor->parentWidget() == nullptr)
            return "(no field)";
        auto* label = editor->parentWidget()->findChild<QLabel*>("velloran-field-problem");
        return label != nullptr && label->isVisible() ? label->text().toStdString() : "";
    };
    HttpClient http(window_.server->port());
    const auto stored_tabs = [&]() -> Json {
        const auto ops = http.get("/projects/" + project_id_ + "/operations");
        for (const Json& op : ops.json())
            if (op["name"] == "Plain")
                return op.value("tabs", Json());
        return Json();
    };
    const auto commit = [&](std::string_view key, const QString& text) {
        auto* edit = field<QLineEdit>(key);
        ASSERT_NE(edit, nullptr) << key;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        testing::run_ui_tasks();
    };
    auto* mode = field<QComboBox>("tabs.mode");
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->currentText(), "off");
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    testing::run_ui_tasks();
    ASSERT_TRUE(settle([&] {
        auto* now = field<QComboBox>("tabs.mode");
        return now != nullptr && now->currentText() == "auto" &&
               problem_at("tabs.mode").starts_with("Not stored yet");
    })) << problem_at("tabs.mode");
    ASSERT_NO_FATAL_FAILURE(commit("tabs.count", "6"));
    ASSERT_NO_FATAL_FAILURE(commit("tabs.width", "10"));
    EXPECT_TRUE(settle([&] { return problem_at("tabs.mode").find("Height") != std::string::npos; }))
        << problem_at("tabs.mode");
    EXPECT_TRUE(stored_tabs().is_null() || stored_tabs().value("mode", "off") == "off")
        << stored_tabs().dump();
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "holding-tabs-waiting.png"));
    ASSERT_NO_FATAL_FAILURE(commit("tabs.height", "3"));
    ASSERT_TRUE(settle([&] {
        const Json tabs = stored_tabs();
        return tabs.is_object() && tabs.value("mode", "") == "auto" &&
               tabs.value("count", 0) == 6 && tabs.value("width", 0.0) == 10.0 &&
               tabs.value("height", 0.0) == 3.0;
    })) << stored_tabs().dump();
    EXPECT_TRUE(settle([&] { return problem_at("tabs.mode").empty(); })) << problem_at("tabs.mode");

    // A count the server refuses: its message at the field, the stored
    // count shown again.
    ASSERT_NO_FATAL_FAILURE(commit("tabs.count", "-1"));
    ASSERT_TRUE(settle([&] {
        return problem_at("tabs.count") == "Not stored: auto tabs count must be >= 0";
    })) << problem_at("tabs.count");
    EXPECT_TRUE(settle([&] {
        auto* count = field<QLineEdit>("tabs.count");
        return count != nullptr && count->text() == "6";
    }));
    EXPECT_EQ(stored_tabs().value("count", 0), 6);
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "holding-tabs-refused.png"));
}

// A project file and its copy hold one project name: each tab reads its
// own file's name, in the window's tab bar.
TEST_F(PropertyWindowScreenshot, AFileAndItsCopyReadTheirOwnNamesInTheTabBar) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    open_window();
    HttpClient http(window_.server->port());
    for (const char* file : {"/tmp/kitchen/sink.vlrn", "/tmp/kitchen/copy.vlrn"}) {
        const auto created = http.post("/projects:new", Json{{"name", "sink"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        auto replica = velloran_client::project::open_project_replica(
            window_.client, created.json()["id"].get<std::string>(), true);
        ASSERT_TRUE(replica);
        ASSERT_TRUE(window_.controller->tabs->open_tab(std::move(*replica), std::string(file)));
    }
    // The project tabs' bar: the one whose first tab is the fixture's.
    const auto project_tabs = [&] {
        std::vector<std::string> out;
        for (auto* bar : frame_->findChildren<QTabBar*>())
            if (bar->count() > 0 && bar->tabText(0) == "Brackets")
                for (int i = 0; i < bar->count(); ++i)
                    out.push_back(bar->tabText(i).toStdString());
        return out;
    };
    EXPECT_TRUE(settle([&] {
        return project_tabs() == std::vector<std::string>{"Brackets", "sink", "copy"};
    })) << ::testing::PrintToString(project_tabs());
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "two-files-tabs.png"));
}

TEST_F(PropertyWindowScreenshot, TheProjectsStockTabAndAPartWithTwoLayers) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    open_window();
    show_project();
    auto* zero = field<QComboBox>("stock.zero");
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->currentText(), "Front left");
    EXPECT_EQ(zero->count(), 10);
    EXPECT_EQ(tab_widget()->currentIndex(), 0);
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "project-stock-tab.png"));

    // A part turned a quarter and then mirrored about Y.
    const rest::ProjectScope scope{*window_.client, project_id_};
    ASSERT_TRUE(rest::request_part_import(
        scope, rest::kImportSvg,
        rest::ImportSource::content(
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" )"
            R"(viewBox="0 0 100 100"><rect x="10" y="10" width="60" height="30"/></svg>)")));
    velloran_client::records::PartStateDto part;
    ASSERT_TRUE(settle([&] {
        const auto parts = window_.controller->tabs->tabs->items().at(0)->session->parts->items();
        if (!parts.empty())
            part = parts.front();
        return !parts.empty();
    }));
    velloran_client::records::PartModifierDto turn;
    turn.type = "transform";
    turn.label = "Transform";
    turn.enabled = true;
    turn.translate_x = 0;
    turn.translate_y = 0;
    turn.scale = 1;
    turn.rotation = 90;
    turn.pivot = velloran_client::records::PivotDto{
        .anchor = velloran_client::records::PivotAnchor::Center, .x = {}, .y = {}};
    velloran_client::records::PartModifierDto mirror;
    mirror.type = "flip";
    mirror.label = "Flip";
    mirror.enabled = true;
    mirror.axis = velloran_client::records::FlipAxis::Y;
    mirror.pivot = turn.pivot;
    for (const auto& layer : {turn, mirror}) {
        const auto pushed = rest::push_part_modifier(scope, part.part.id, layer);
        ASSERT_TRUE(pushed) << velloran_client::fmt_client_error(pushed.error());
    }

    auto* tree = frame_->findChild<ProjectTreeView*>();
    ASSERT_NE(tree, nullptr);
    QString row;
    ASSERT_TRUE(settle([&] {
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
            if ((*it)->text(0).startsWith(QString::fromStdString(part.part.name) + " ("))
                row = (*it)->text(0);
        return !row.isEmpty();
    }));
    click_row(row);
    const auto layer = [&](std::string_view key) -> std::optional<std::string> {
        if (auto* box = field<QCheckBox>(key))
            for (auto* label : properties()->findChildren<QLabel*>())
                if (label->buddy() == box)
                    return label->text().toStdString();
        return std::nullopt;
    };
    ASSERT_TRUE(settle([&] {
        return tab_captions() == std::vector<std::string>{"General", "Modifiers"} &&
               layer("modifier.1.enabled").has_value();
    })) << row.toStdString();
    EXPECT_EQ(layer("modifier.0.enabled"), "Transform — move (0, 0), scale 1, rot 90°");
    EXPECT_EQ(layer("modifier.1.enabled"), "Flip — Y axis");
    ASSERT_TRUE(open_tab_page("Modifiers"));
    testing::run_ui_tasks();
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame_, folder / "part-two-layers.png"));
}

}  // namespace
}  // namespace velloran_qt::property_window_test
