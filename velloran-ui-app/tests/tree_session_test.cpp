// The tree bound to a session of the built server, and its controller under
// changes made on other threads.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "rest_support.hpp"
#include "server_fixture.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "tree_fixture.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_ui_app/selection/tree_clicks.hpp"
#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::tree_session_test {
namespace {

using namespace tree::state;
using server_fixture::rectangle_dxf;
using tree::controller::TreeBinding;
using tree::controller::TreeController;
using velloran_client::fmt_client_error;
using velloran_server::testing::Json;
using velloran_ui_session::testing::ManualGui;
namespace sel = velloran_ui_app::selection;
namespace rest = velloran_client::rest;

// Only the type and the name are set; every other field keeps the default of OperationCreate. The
// operation names no paths, so it can be created without looking up the imported part.
rest::OperationCreate pause(std::string name) {
    rest::OperationCreate create;
    create.type = "pause";
    create.name = std::move(name);
    return create;
}

// Collects the operation and group rows in the order shown. A member of a collapsed group has no
// row and so would be missing from the result; the operations compared here stand in no group.
std::vector<TreeNodeKey> operation_keys(const TreeView& view) {
    std::vector<TreeNodeKey> keys;
    for (const auto& row : view.rows)
        if (row.key.kind == NodeKind::Operation || row.key.kind == NodeKind::Group)
            keys.push_back(row.key);
    return keys;
}

class TreeAgainstServer : public server_fixture::ProjectAgainstServer {
  protected:
    // The tree is unbound before the base fixture tears down, so the controller no longer follows
    // the session while that goes away. The check is needed because a fatal assertion can end a
    // test before the controller exists, and TearDown still runs then.
    void TearDown() override {
        if (controller_)
            controller_->bind_tree_session(std::nullopt);
        ProjectAgainstServer::TearDown();
    }

    std::shared_ptr<TreeController> controller_;
};

TEST_F(TreeAgainstServer, TheBoundTreeFollowsTheProjectInServerOrder) {
    const std::string project_id = new_project(Json{{"name", "Tree"}});
    ASSERT_FALSE(project_id.empty());
    const auto client = window_client();
    const rest::ProjectScope scope{*client, project_id};
    const auto part = rest::request_part_import(scope, rest::kImportDxf,
                                                rest::ImportSource::content(rectangle_dxf()));
    ASSERT_TRUE(part) << fmt_client_error(part.error());
    // Created before the session opens, so this operation belongs to the content the tree is first
    // bound to, while "Second" arrives later as a change.
    const auto first = rest::request_operation_create(scope, pause("First"));
    ASSERT_TRUE(first) << fmt_client_error(first.error());

    // A fatal assertion inside a helper leaves only that helper; the macro makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(open_session(project_id, client));

    controller_ = TreeController::create(gui_.executor(),
                                         std::make_shared<HiddenIds>(std::set<std::string>{}),
                                         std::make_shared<sel::SelectionSlot>());
    controller_->bind_tree_session(TreeBinding::of_session(*session_, sel::Selection::create()));
    // Rows 0 and 1 are the project and the Parts section, so the first part stands at index 2. The
    // size is tested first, which keeps that index valid while the tree is still filling.
    ASSERT_TRUE(gui_.pump_until([&] {
        const TreeView view = controller_->tree_view->get();
        return view.rows.size() > 2 && view.rows[2].key.kind == NodeKind::Part &&
               !operation_keys(view).empty();
    }));
    // Translates the session's list to tree keys in its own order. A group is listed there as an
    // operation of type "group", so it has to become a group key to match its row.
    const auto operations_of_session = [&] {
        std::vector<TreeNodeKey> keys;
        for (const auto& op : session_->operations->items())
            keys.push_back(op.type == "group" ? TreeNodeKey::group(op.id)
                                              : TreeNodeKey::operation(op.id));
        return keys;
    };
    EXPECT_EQ(operation_keys(controller_->tree_view->get()), operations_of_session());

    // Every view the widget receives from here on.
    std::vector<TreeView> published;
    const auto recording =
        controller_->tree_view->subscribe([&](const TreeView& view) { published.push_back(view); });
    const auto second = rest::create_operation(session_->core().replica, pause("Second"));
    ASSERT_TRUE(second) << fmt_client_error(second.error());
    const auto shows_second = [&](const TreeView& view) {
        const auto keys = operation_keys(view);
        return std::find(keys.begin(), keys.end(), TreeNodeKey::operation(second->id)) !=
               keys.end();
    };
    ASSERT_TRUE(
        gui_.pump_until([&] { return !published.empty() && shows_second(published.back()); }));
    // One change may be published once: if two of the recorded views contained the new operation,
    // the count would be 2.
    EXPECT_EQ(std::count_if(published.begin(), published.end(), shows_second), 1);
    EXPECT_EQ(operation_keys(published.back()), operations_of_session());
    // The callback writes into a local vector, and the fixture unbinds the controller only after
    // this body has returned, so the subscription has to end here.
    controller_->tree_view->unsubscribe(recording);
}

// Lists changed on another thread while the GUI thread pumps and the
// user toggles check boxes: every change ends in the published tree.
TEST(TreeConcurrency, ChangesFromOtherThreadsEndInThePublishedTree) {
    ManualGui gui;
    auto hidden = std::make_shared<HiddenIds>(std::set<std::string>{});
    auto controller =
        TreeController::create(gui.executor(), hidden, std::make_shared<sel::SelectionSlot>());
    // The binding is put together from empty lists, with no session or server behind it, so the
    // threads below can change the lists directly.
    TreeBinding binding;
    binding.parts = std::make_shared<lib_ui_kit::ObservableList<records::PartStateDto>>();
    binding.operations = std::make_shared<lib_ui_kit::ObservableList<records::OperationDto>>();
    binding.groups = std::make_shared<lib_ui_kit::ObservableList<records::GroupDto>>();
    binding.tool_presets = std::make_shared<lib_ui_kit::ObservableList<records::ToolPresetDto>>();
    binding.tools = std::make_shared<lib_ui_kit::ObservableList<records::ToolDto>>();
    binding.project =
        std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(records::ProjectDto{});
    binding.selection = sel::Selection::create();
    controller->bind_tree_session(binding);

    constexpr int kOperations = 200;
    std::atomic<bool> done{false};
    // Pushes op0 to op199, and a part at every twentieth step, p0 to p180, which makes 10 parts.
    // The flag is set after the last push, so seeing it true means the lists are complete.
    std::thread writer([&] {
        for (int i = 0; i < kOperations; ++i) {
            binding.operations->push(
                tree_fixture::operation("op" + std::to_string(i), "drill", "D"));
            if (i % 20 == 0)
                binding.parts->push(tree_fixture::part("p" + std::to_string(i), "P", {}));
        }
        done = true;
    });
    // Hides one operation at a time and selects among op0 to op6 until the writer is done. Either
    // id may name an operation that has not been pushed yet.
    std::thread checker([&] {
        for (int i = 0; !done; ++i) {
            hidden->set({"op" + std::to_string(i % kOperations)});
            binding.selection.select_operation("op" + std::to_string(i % 7));
        }
    });
    // Each comparison adds 0 or 1. Hidden operations are expected to count too, since the total
    // must reach 200 while one of them is hidden.
    const auto operation_rows = [&] {
        size_t n = 0;
        for (const auto& row : controller->tree_view->get().rows)
            n += row.key.kind == NodeKind::Operation;
        return n;
    };
    // A non-fatal check on purpose of the joins below: they must run even when it fails, because
    // destroying a thread that is still joinable ends the program.
    EXPECT_TRUE(gui.pump_until([&] { return done && operation_rows() == kOperations; }));
    writer.join();
    checker.join();
    // The checker can make one more change after the flag is set, so the queue is run again once
    // both threads have ended, and the count must still hold.
    gui.pump();
    EXPECT_EQ(operation_rows(), static_cast<size_t>(kOperations));
    controller->bind_tree_session(std::nullopt);
}

}  // namespace
}  // namespace velloran_ui_app::tree_session_test
