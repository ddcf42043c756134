// The project tree of the main window on a project of the built server:
// the real tree widget, controller, session and tree commands. A drag of an
// operation row onto a group, and Delete on a selected operation, change
// the rows only once the server's events came back. The same drop under
// Xvfb (CTest label gui) leaves a screenshot of the tree.

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "tree_receiver.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/project_tree_view.hpp"
#include "velloran_qt/tree_rows.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_app/tree/session_tasks.hpp"
#include "velloran_ui_session/handle.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::tree_window_test {
namespace {

namespace rest = velloran_client::rest;
namespace project = velloran_client::project;
namespace handle = velloran_ui_session::handle;
namespace sel = velloran_ui_app::selection;
namespace tree_state = velloran_ui_app::tree::state;
using velloran_client::fmt_client_error;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using velloran_ui_app::services::tabs::ActiveSessionSlot;
using velloran_ui_app::tree::controller::SessionTreeActions;
using velloran_ui_app::tree::controller::TreeBinding;
using velloran_ui_app::tree::controller::TreeController;

// Writes a minimal DXF: alternating lines of group code and value, with codes 10 and 20 for a
// line's start and 11 and 21 for its end. The four lines run corner to corner and end where they
// began, a closed rectangle 40 wide and 30 high from (10, 10) to (50, 40).
std::string rectangle_dxf() {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    return "0\nSECTION\n2\nENTITIES\n" + line(10, 10, 50, 10) + line(50, 10, 50, 40) +
           line(50, 40, 10, 40) + line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

// Runs the GUI thread's work until `done` holds; generous, since the
// server's answer and events come from other threads and processes.
bool pump_until(const std::function<bool()>& done) {
    // The queued GUI work has to run inside each poll: the rows are refreshed by tasks on this
    // thread, so a plain wait would block the very change it waits for.
    return lib_service::testing::wait_until(
        [&] {
            testing::run_ui_tasks();
            return done();
        },
        std::chrono::seconds(60));
}

// One server process serves all tests of a suite, while SetUp gives each test its own project,
// session, controller and window. A derived fixture is a suite of its own and so starts its own
// server.
class TreeWindowAgainstServer : public testing::QtApp {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    // A project with a part, the pauses "Dwell" and "Probe" and the group
    // "Finishing", shown in the main window's tree.
    void SetUp() override {
        // The Qt application comes first, since the window and the UI tasks below depend on it.
        QtApp::SetUp();
        HttpClient http(server_->port());
        const auto created = http.post("/projects:new", Json{{"name", "Window"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        const std::string project_id = created.json()["id"];
        // One client is shared by the import, the replica and the session.
        auto client = std::make_shared<rest::ApiClient>(*rest::new_api_client(
            "http://127.0.0.1:" + std::to_string(server_->port()), rest::window_client_options()));
        ASSERT_TRUE(rest::request_part_import(rest::ProjectScope{*client, project_id},
                                              rest::kImportDxf,
                                              rest::ImportSource::content(rectangle_dxf())));
        auto replica = project::open_project_replica(client, project_id, true);
        ASSERT_TRUE(replica) << fmt_client_error(replica.error());
        // The operations are created through the replica, and their ids are kept by name because
        // the tests compare ids while rows show labels.
        for (const char* name : {"Dwell", "Probe"}) {
            rest::OperationCreate create;
            create.type = "pause";
            create.name = name;
            const auto op = rest::create_operation(*replica, create);
            ASSERT_TRUE(op) << fmt_client_error(op.error());
            ids_[name] = op->id;
        }
        // The group is posted with the plain HTTP client, not through the replica; the wait for
        // its row at the end of SetUp covers its arrival.
        const auto group =
            http.post("/projects/" + project_id + "/groups", Json{{"name", "Finishing"}});
        ASSERT_LT(group.status, 300u) << group.body;

        handle::SessionSetup setup;
        setup.project_id = project_id;
        setup.client = client;
        setup.replica = *replica;
        setup.ui_executor = lib_qt::ui_executor();
        session_ = handle::open_session_handle(std::move(setup));
        // The tree's actions are given this slot, not the session itself, so the slot has to hold
        // the session before a drop or a key asks for it.
        slot_->set_session(session_);

        controller_ = TreeController::create(
            lib_qt::ui_executor(), std::make_shared<tree_state::HiddenIds>(std::set<std::string>{}),
            std::make_shared<sel::SelectionSlot>());
        controller_->actions = std::make_shared<SessionTreeActions>(slot_);
        // Subscribed before the session is bound, so that the views which follow the binding reach
        // the widget.
        controller_->tree_view->subscribe(
            [](const tree_state::TreeView& view) { ui::refresh_tree(view); });
        bridge::install_main_window(std::make_unique<MainWindow>(
            std::make_unique<testing::ControllerEvents>(record_, controller_)));
        // The window stays owned by the bridge; frame_ and tree_ are plain pointers into it and
        // hold only until TearDown empties the bridge.
        bridge::with_main_window([&](MainWindow& window) {
            window.show_window(1280, 800);
            frame_ = window.frame();
            tree_ = window.tree_view();
        });
        // Bound last, when the window and the subscriber are in place. The binding shares
        // selection_, which lets a test read what a click selected.
        controller_->bind_tree_session(TreeBinding::of_session(*session_, selection_));
        ASSERT_TRUE(pump_until([&] {
            return row_of("Finishing") && row_of("Dwell") && row_of("Probe") && row_of("Parts");
        })) << "rows never came";
        // Starting outside the group is what makes a later true from under_group("Dwell") proof of
        // a move.
        ASSERT_FALSE(under_group("Dwell"));
    }
    void TearDown() override {
        // Takes things down in reverse: the window, whose events hold the controller, then the
        // binding, the slot and the session. GoogleTest calls TearDown even when an assertion
        // ended SetUp early, hence the checks for null.
        bridge::empty_main_window();
        if (controller_)
            controller_->bind_tree_session(std::nullopt);
        slot_->set_session(nullptr);
        if (session_)
            session_->close();
        QtApp::TearDown();
    }

    // The widget's row with that label, the label without any count.
    std::optional<size_t> row_of(std::string_view label) const {
        for (size_t i = 0; i < tree_->rows().size(); ++i) {
            const std::string& text = tree_->rows()[i].label;
            if (text == label || text.starts_with(std::string(label) + " ("))
                return i;
        }
        return std::nullopt;
    }
    // Whether the row sits among the rows below the "Finishing" group, one
    // level deeper.
    bool under_group(std::string_view label) const {
        const auto group = row_of("Finishing");
        const auto row = row_of(label);
        // A row that is missing or stands above the group counts as not under it, so this can be
        // polled while the rows are still changing.
        if (!group || !row || *row <= *group)
            return false;
        const uint32_t depth = tree_->rows()[*group].depth;
        for (size_t i = *group + 1; i < tree_->rows().size(); ++i) {
            // The first row as shallow as the group ends its subtree. With the group at depth 2, a
            // row at depth 3 is a direct child, one at depth 4 is passed over, and the next at
            // depth 2 stops the search.
            if (tree_->rows()[i].depth <= depth)
                return false;
            if (i == *row)
                return tree_->rows()[i].depth == depth + 1;
        }
        return false;
    }
    // The label must have a row, as the result of row_of() is used unchecked. The point is in
    // viewport coordinates, which mouse() expects.
    QPointF centre(std::string_view label) const {
        return QPointF(tree_->visualItemRect(tree_->row_item(*row_of(label))).center());
    }
    // Sent to the viewport, where an item view receives its mouse input. `button` is the one that
    // changed and `buttons` those held afterwards, so a move names no button but still holds the
    // left one.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, tree_->viewport()->mapToGlobal(at), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(tree_->viewport(), &event);
    }
    // A left-button drag from one row's centre to another's.
    void drag(std::string_view from, std::string_view to) {
        // Both points are taken before the press, so nothing the drag does to the rows can shift
        // its target.
        const QPointF start = centre(from);
        const QPointF end = centre(to);
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    }
    // Unlike drag(), this runs the queued UI work before returning, so the selection can be
    // checked right away. drag() leaves that to the test, which first checks that the drop alone
    // moved nothing.
    void click(std::string_view label) {
        const QPointF at = centre(label);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        testing::run_ui_tasks();
    }

    static std::unique_ptr<ServerProcess> server_;
    std::map<std::string, std::string> ids_;
    // Shared with the window's event handler, so a test can read afterwards which calls reached
    // it.
    std::shared_ptr<testing::EventRecord> record_ = std::make_shared<testing::EventRecord>();
    sel::Selection selection_ = sel::Selection::create();
    std::shared_ptr<ActiveSessionSlot> slot_ = std::make_shared<ActiveSessionSlot>("");
    std::shared_ptr<handle::SessionHandle> session_;
    std::shared_ptr<TreeController> controller_;
    QMainWindow* frame_ = nullptr;
    ProjectTreeView* tree_ = nullptr;
};
std::unique_ptr<ServerProcess> TreeWindowAgainstServer::server_;

TEST_F(TreeWindowAgainstServer, ADroppedOperationMovesIntoTheGroupAndDeleteRemovesARow) {
    drag("Dwell", "Finishing");
    // The drop changes nothing here: the row moves with the server's event.
    EXPECT_FALSE(under_group("Dwell"));
    ASSERT_TRUE(pump_until([&] { return under_group("Dwell"); }));
    const auto groups = session_->groups->items();
    ASSERT_EQ(groups.size(), 1u);
    // Looks past the widget: the replica's own state must name the group as the operation's
    // parent.
    EXPECT_EQ(session_->core()
                  .replica.core->current_state()
                  ->find_operation(ids_["Dwell"])
                  ->parent_group_id,
              groups[0].id);
    EXPECT_FALSE(under_group("Probe"));

    click("Probe");
    // The clicked row has to arrive in the selection as the operation's id, not its label.
    ASSERT_EQ(selection_.selected_operations->get(), std::vector<std::string>{ids_["Probe"]});
    // Key events go to the tree itself, mouse events to its viewport.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(tree_, &del);
    // The selection is emptied at once, while the row stays until the server's event; the wait
    // below is for the row.
    EXPECT_TRUE(selection_.selected_operations->get().empty());
    ASSERT_TRUE(pump_until([&] { return !row_of("Probe"); }));
    EXPECT_TRUE(under_group("Dwell"));
    EXPECT_TRUE(testing::calls_of(*record_, "key_pressed").empty()) << "the tree used the key";
}

class TreeDropScreenshot : public TreeWindowAgainstServer {};

TEST_F(TreeDropScreenshot, TheTreeAfterTheDropShowsTheOperationUnderTheGroup) {
    // The same checks as ScreenshotApp makes, repeated here because this fixture derives from the
    // server one instead.
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, testing::kWindowWaitMs));

    drag("Dwell", "Finishing");
    ASSERT_TRUE(pump_until([&] { return under_group("Dwell"); }));
    // Finishes queued refreshes, so the picture and the lookups below see the same rows.
    testing::run_ui_tasks();

    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*tree_, folder / "project-tree-after-drop.png"));
    // Row numbers are looked up after the move, since moving a row renumbers others.
    const size_t group = *row_of("Finishing");
    const size_t moved = *row_of("Dwell");
    EXPECT_EQ(moved, group + 1) << "the group's only operation";
    EXPECT_TRUE(tree_->row_item(moved)->text(0).startsWith("Dwell"))
        << tree_->row_item(moved)->text(0).toStdString();
    // The rows compared so far are flat data; this checks that the widget's items are nested to
    // match.
    EXPECT_EQ(tree_->row_item(moved)->parent(), tree_->row_item(group));
    EXPECT_TRUE(tree_->row_item(group)->isExpanded());
    // Qt gives an invalid rectangle for an item inside a collapsed parent, so this fails if the
    // group were closed.
    EXPECT_TRUE(tree_->visualItemRect(tree_->row_item(moved)).isValid()) << "the row is shown";
}

}  // namespace
}  // namespace velloran_qt::tree_window_test
