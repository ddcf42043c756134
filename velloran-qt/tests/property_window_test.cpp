// The Properties area of the whole window over the built server: build_ui
// with the shell's wiring, a click on an operation's row in the project tree
// fills the area with that operation's panel on its tabs, and a value typed
// into one of its fields and committed is written to the server and shown
// once the server's event has come back. Under Xvfb (CTest label gui) the
// same panel is left as a screenshot in the test's output folder.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "recording_dialogs.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/project_tree_view.hpp"
#include "velloran_qt/wire.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/main.hpp"

namespace velloran_qt::property_window_test {
namespace {

namespace prefs = velloran_ui_app::prefs;
namespace rest = velloran_client::rest;
using lib_service::testing::TempDir;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// The window over a fresh server with one project of two contour
// operations, "Plain" and "Deep" (its depth of cut set), in a tab.
// The tabs of a contour operation's panel.
const std::vector<std::string> kContourTabs{"Operation", "Selector", "Entry Strategy",
                                            "Holding Tabs"};

class PropertyWindow : public testing::QtApp {
  protected:
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        QtApp::SetUp();
    }

    void open_window() {
        server_ = ServerProcess::start_server(VELLORAN_EXE);
        client_ = rest::new_api_client("http://127.0.0.1:" + std::to_string(server_->port()),
                                       rest::window_client_options());
        auto library = velloran_client::library::start_library_replica(client_);
        ASSERT_TRUE(library);
        library_ = *library;
        store_ = prefs::load_settings_store(home_.path(), home_.path());
        app_ = std::make_shared<velloran_ui_app::context::AppContext>(
            home_.path(), store_,
            std::make_shared<prefs::PreferencesController>(
                prefs::SettingsSection("preferences", store_), prefs::read_preferences(*store_),
                prefs::read_window_state(*store_)));
        app_->connection.set(velloran_ui_app::services::ServerConnection{client_, library_});
        auto built = ui::build_ui(
            ui::wire_shell(app_, {.dialogs = std::make_shared<testing::RecordingDialogs>(),
                                  .file_dialogs = nullptr}),
            lib_qt::ui_executor(), std::make_shared<const std::function<void()>>([] {}));
        ASSERT_TRUE(built.has_value()) << built.error().message;
        built_ = std::move(*built);
        controller_ = ui::main_controller(*built_->controllers);
        ASSERT_NE(controller_, nullptr);
        bridge::with_main_window([&](MainWindow& window) { frame_ = window.frame(); });
        ASSERT_NE(frame_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, testing::kWindowWaitMs));

        HttpClient http(server_->port());
        const auto created = http.post("/projects:new", Json{{"name", "Brackets"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        project_id_ = created.json()["id"].get<std::string>();
        const rest::ProjectScope scope{*client_, project_id_};
        rest::OperationCreate plain;
        plain.type = "contour";
        plain.name = "Plain";
        ASSERT_TRUE(rest::request_operation_create(scope, plain));
        rest::OperationCreate deep = plain;
        deep.name = "Deep";
        deep.properties = {{"depthOfCut", 0.7}};
        ASSERT_TRUE(rest::request_operation_create(scope, deep));
        auto replica = velloran_client::project::open_project_replica(client_, project_id_, true);
        ASSERT_TRUE(replica);
        ASSERT_TRUE(controller_->tabs->open_tab(std::move(*replica), std::nullopt));
    }

    void TearDown() override {
        if (controller_) {
            controller_->shutdown();
            for (const auto& tab : controller_->tabs->tabs->items())
                controller_->tabs->close_tab(tab);
        }
        testing::run_ui_tasks();
        // The window's order: the controllers let go of the view and the
        // canvas of its renderer while the window and Qt are still there.
        if (built_)
            built_->controllers->detach_window();
        bridge::empty_main_window();
        built_.reset();
        controller_.reset();
        testing::run_ui_tasks();
        if (library_)
            velloran_client::library::close_library_replica(*library_);
        if (app_) {
            app_->project_mutations.stop();
            app_->library.stop();
        }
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
        if (form == nullptr)
            return nullptr;
        for (auto* widget : form->findChildren<W*>())
            if (widget->property("velloran-key").toString().toStdString() == key)
                return widget;
        return nullptr;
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

    TempDir home_;
    std::unique_ptr<ServerProcess> server_;
    std::shared_ptr<const rest::ApiClient> client_;
    std::shared_ptr<velloran_client::library::LibraryReplica> library_;
    std::shared_ptr<prefs::SettingsStore> store_;
    std::shared_ptr<velloran_ui_app::context::AppContext> app_;
    std::optional<ui::WindowHandle> built_;
    std::shared_ptr<velloran_ui_app::controllers::main::MainController> controller_;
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
    HttpClient http(server_->port());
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

TEST_F(PropertyWindowScreenshot, ThePanelOfTheClickedOperation) {
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    ASSERT_NE(output, nullptr);
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);
    open_window();
    show_deep();
    EXPECT_EQ(note("Changed"), "1");
    // A setting the operation leaves to its preset shows the inherited
    // value as the placeholder.
    auto* stepdown = field<QLineEdit>("prop.stepover");
    ASSERT_NE(stepdown, nullptr);
    EXPECT_TRUE(stepdown->text().isEmpty());
    EXPECT_FALSE(stepdown->placeholderText().isEmpty());
    const QImage shot = frame_->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((folder / "property-panel.png").string()), "PNG"));
}

}  // namespace
}  // namespace velloran_qt::property_window_test
