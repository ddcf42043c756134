// The project tree end to end on the offscreen platform: the tree controller
// bound to a small project, its published rows posted to the main window's
// tree, and the tree's clicks, toggles and arrow keys handed back to the
// controller as the main window's receiver hands them; the receivers of the
// check boxes and context-menu commands with a recording TreeActions.

#include "velloran_qt/tree_events.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "recording_dialogs.hpp"
#include "tree_actions_support.hpp"
#include "tree_fixture.hpp"
#include "tree_receiver.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/project_tree_view.hpp"
#include "velloran_qt/tree_rows.hpp"
#include "velloran_ui_app/selection/tree_clicks.hpp"
#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_qt::tree_events_test {
namespace {

namespace sel = velloran_ui_app::selection;
namespace tree_state = velloran_ui_app::tree::state;
using velloran_ui_app::tree::controller::TreeBinding;
using velloran_ui_app::tree::controller::TreeController;

template <typename T>
std::shared_ptr<lib_ui_kit::ObservableList<T>> list_of(const std::vector<T>& items) {
    auto list = std::make_shared<lib_ui_kit::ObservableList<T>>();
    for (const T& item : items)
        list->push(item);
    return list;
}

class TreeEventsTest : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        controller = TreeController::create(
            lib_qt::ui_executor(), std::make_shared<tree_state::HiddenIds>(std::set<std::string>{}),
            std::make_shared<sel::SelectionSlot>());
        controller->tree_view->subscribe(
            [](const tree_state::TreeView& view) { ui::refresh_tree(view); });
        bridge::install_main_window(std::make_unique<MainWindow>(
            std::make_unique<testing::ControllerEvents>(record, controller)));
        bridge::with_main_window([&](MainWindow& window) {
            window.show_window(1280, 800);
            tree = window.tree_view();
        });

        tree_state::TreeSnapshot project = velloran_ui_app::tree_fixture::two_part_project();
        // Both operations use the one tool, through one preset.
        project.operations[1].tool_preset_id = "preset";
        project.operations[2].tool_preset_id = "preset";
        velloran_client::records::ToolPresetDto preset;
        preset.id = "preset";
        preset.tool_id = "t1";
        TreeBinding binding;
        binding.parts = list_of(project.parts);
        binding.operations = list_of(project.operations);
        binding.groups = list_of(project.groups);
        binding.tool_presets = list_of(std::vector{preset});
        binding.tools = list_of(project.tools);
        binding.project = project_cell;
        binding.selection = selection;
        controller->bind_tree_session(binding);
        testing::run_ui_tasks();
    }
    void TearDown() override {
        bridge::empty_main_window();
        controller->bind_tree_session(std::nullopt);
        QtApp::TearDown();
    }

    size_t row_of(const std::string& label) const {
        for (size_t i = 0; i < tree->rows().size(); ++i)
            if (tree->rows()[i].label == label)
                return i;
        ADD_FAILURE() << "no row " << label;
        return 0;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const TreeRow& row : tree->rows())
            out.push_back(row.label);
        return out;
    }
    std::vector<std::string> highlighted() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < tree->rows().size(); ++i)
            if (tree->row_item(i)->isSelected())
                out.push_back(tree->rows()[i].label);
        return out;
    }

    void click(const std::string& label, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect r = tree->visualItemRect(tree->row_item(row_of(label)));
        const QPointF at(r.right() - 4, r.center().y());
        const QPointF global = tree->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            modifiers);
        QApplication::sendEvent(tree->viewport(), &press);
        QApplication::sendEvent(tree->viewport(), &release);
        testing::run_ui_tasks();
    }
    void toggle(const std::string& label) {
        const QRect r = tree->visualItemRect(tree->row_item(row_of(label)));
        const QPointF at(r.left() - 4, r.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &press);
        testing::run_ui_tasks();
    }
    // Whether the key stayed in the tree (it reached the frame otherwise).
    bool key(int code) {
        record->calls.clear();
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(tree, &event);
        testing::run_ui_tasks();
        return testing::calls_of(*record, "key_pressed").empty();
    }

    std::shared_ptr<lib_ui_kit::Observable<velloran_client::records::ProjectDto>> project_cell =
        std::make_shared<lib_ui_kit::Observable<velloran_client::records::ProjectDto>>(
            velloran_client::records::ProjectDto{});
    std::shared_ptr<testing::EventRecord> record = std::make_shared<testing::EventRecord>();
    sel::Selection selection = sel::Selection::create();
    std::shared_ptr<TreeController> controller;
    ProjectTreeView* tree = nullptr;
};

TEST_F(TreeEventsTest, AClickSelectsThroughTheControllerAndTheNewRowsHighlightIt) {
    ASSERT_EQ(labels(), (std::vector<std::string>{
                            "Project", "Parts", "Lid (4 paths)", "Base (2 paths)", "Operations",
                            "Roughing (1)", "Pocket 1", "Contour 1", "Tools", "Flat (6.35 mm)"}));
    click("Contour 1");
    EXPECT_EQ(selection.selected_operations->get(), std::vector<std::string>{"op2"});
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Contour 1"});

    click("Pocket 1", Qt::ControlModifier);
    EXPECT_EQ(selection.selected_operations->get(), (std::vector<std::string>{"op2", "op1"}));
    EXPECT_EQ(highlighted(), (std::vector<std::string>{"Pocket 1", "Contour 1"}));
}

TEST_F(TreeEventsTest, APressOnACollapsedPartsArrowShowsItsPaths) {
    toggle("Lid (4 paths)");
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Project", "Parts", "Lid (4 paths)", "Holes (2 paths)",
                                        "Path 1", "Inner (1 paths)", "Path 1", "Hole", "Outline",
                                        "Base (2 paths)", "Operations", "Roughing (1)", "Pocket 1",
                                        "Contour 1", "Tools", "Flat (6.35 mm)"}));
    EXPECT_TRUE(tree->row_item(row_of("Lid (4 paths)"))->isExpanded());
    toggle("Lid (4 paths)");
    EXPECT_EQ(tree->rows().size(), 10U);
    EXPECT_TRUE(selection.selected_part->get() == std::nullopt) << "a toggle selects nothing";
}

TEST_F(TreeEventsTest, TheArrowKeysWalkTheRowsAndTheEdgesGoOnToTheWindow) {
    click("Roughing (1)");
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(selection.selected_operations->get(), std::vector<std::string>{"op1"});
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Pocket 1"});

    EXPECT_TRUE(key(Qt::Key_Left));  // a leaf: its parent
    EXPECT_EQ(selection.selected_group->get(), std::optional<std::string>("grp"));
    EXPECT_TRUE(key(Qt::Key_Left));  // expanded: collapses
    EXPECT_FALSE(tree->row_item(row_of("Roughing (1)"))->isExpanded());
    EXPECT_EQ(labels().size(), 9U);
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_TRUE(tree->row_item(row_of("Roughing (1)"))->isExpanded());

    click("Project");
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Project"});
    EXPECT_FALSE(key(Qt::Key_Up)) << "the first row: the window sees Up";
    click("Flat (6.35 mm)");
    EXPECT_FALSE(key(Qt::Key_Down)) << "the last row: the window sees Down";
    EXPECT_FALSE(key(Qt::Key_Delete)) << "nothing selected: the window sees Delete";
    EXPECT_EQ(testing::calls_of(*record, "tree_key"),
              std::vector<std::string>{"tree_key " + std::to_string(Qt::Key_Delete)});
}

TEST_F(TreeEventsTest, DraggingAnOperationOntoAGroupAndDeleteSendTheirCommands) {
    auto actions = std::make_shared<velloran_ui_app::tree_actions_support::RecordingActions>();
    controller->actions = actions;
    const auto centre = [&](const std::string& label) {
        return QPointF(tree->visualItemRect(tree->row_item(row_of(label))).center());
    };
    const QPointF from = centre("Contour 1");
    const QPointF to = centre("Roughing (1)");
    QMouseEvent press(QEvent::MouseButtonPress, from, tree->viewport()->mapToGlobal(from),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, tree->viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, tree->viewport()->mapToGlobal(to),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &press);
    QApplication::sendEvent(tree->viewport(), &move);
    QApplication::sendEvent(tree->viewport(), &release);
    testing::run_ui_tasks();
    EXPECT_EQ(actions->calls, std::vector<std::string>{"move op2 -> grp"});
    EXPECT_FALSE(controller->with_tree_state(
        [](const velloran_ui_app::tree::state::TreeState& s) { return s.drag_source; }));

    actions->calls.clear();
    click("Contour 1");
    EXPECT_TRUE(key(Qt::Key_Delete));
    EXPECT_EQ(actions->calls, std::vector<std::string>{"delete op2"});
    EXPECT_TRUE(selection.selected_operations->get().empty());
}

using velloran_client::records::WasteAreaDto;
using velloran_ui_app::tree_actions_support::RecordingActions;
using Calls = std::vector<std::string>;

TEST_F(TreeEventsTest, TheCheckBoxesHidePartsAndSwitchOperationsWithTheirSelection) {
    auto actions = std::make_shared<RecordingActions>();
    controller->actions = actions;
    std::vector<std::set<std::string>> heard;
    controller->hidden_ids->subscribe(
        [&](const std::set<std::string>& ids) { heard.push_back(ids); });
    const auto check = [&](const std::string& label, bool checked) {
        events::tree_checked(*controller, row_of(label), checked);
        testing::run_ui_tasks();
    };

    check("Lid (4 paths)", false);
    check("Lid (4 paths)", false);
    EXPECT_EQ(heard, (std::vector<std::set<std::string>>{{"partA"}}))
        << "a part already hidden notifies nobody";
    EXPECT_TRUE(actions->calls.empty()) << "a part is only hidden, never written";
    check("Lid (4 paths)", true);
    EXPECT_EQ(controller->hidden_ids->get(), std::set<std::string>{});

    // A group is switched on the server; its operations are hidden here.
    check("Roughing (1)", false);
    EXPECT_EQ(actions->calls, Calls{"disable grp"});
    EXPECT_EQ(controller->hidden_ids->get(), std::set<std::string>{"op1"});

    // An operation of the selection takes the whole selection with it.
    click("Contour 1");
    click("Pocket 1", Qt::ControlModifier);
    actions->calls.clear();
    check("Contour 1", false);
    EXPECT_EQ(actions->calls, (Calls{"disable op2", "disable op1"}));
    EXPECT_EQ(controller->hidden_ids->get(), (std::set<std::string>{"op1", "op2"}));
    check("Contour 1", true);
    EXPECT_EQ(actions->calls, (Calls{"disable op2", "disable op1", "enable op2", "enable op1"}));
    EXPECT_EQ(controller->hidden_ids->get(), std::set<std::string>{});
}

TEST_F(TreeEventsTest, MenuCommandsTakeTheSelectionWhenTheRowIsInItAndAskForNames) {
    auto actions = std::make_shared<RecordingActions>();
    actions->operations = velloran_ui_app::tree_fixture::two_part_project().operations;
    controller->actions = actions;
    auto dialogs = std::make_shared<testing::RecordingDialogs>();
    const auto menu = [&](const std::string& label, std::string_view action,
                          std::string_view argument = "") {
        events::tree_menu(*controller, dialogs, row_of(label), action, argument);
        testing::run_ui_tasks();
    };
    const auto answer = [&](std::optional<std::string> text) {
        dialogs::TextCallback callback = dialogs->take_text();
        ASSERT_TRUE(callback);
        callback(std::move(text));
    };

    click("Contour 1");
    click("Pocket 1", Qt::ControlModifier);
    menu("Pocket 1", "remove-from-group");
    menu("Contour 1", "move-to-group", "grp");
    EXPECT_EQ(actions->calls, (Calls{"move op2 -> (none)", "move op1 -> (none)", "move op2 -> grp",
                                     "move op1 -> grp"}));
    actions->calls.clear();
    menu("Pocket 1", "delete-operation");
    EXPECT_EQ(actions->calls, (Calls{"delete op2", "delete op1"}));
    EXPECT_TRUE(selection.selected_operations->get().empty());

    // With one operation selected, another row's command is that row's.
    click("Pocket 1");
    actions->calls.clear();
    menu("Contour 1", "delete-operation");
    menu("Contour 1", "move-up");
    menu("Roughing (1)", "move-up");
    menu("Lid (4 paths)", "delete-operation");
    menu("Lid (4 paths)", "no-such-command");
    EXPECT_EQ(actions->calls, (Calls{"delete op2", "reorder op2 grp"}))
        << "the first top-level node moves no higher; a part row has no operation command";

    menu("Roughing (1)", "rename-group");
    EXPECT_EQ(dialogs->calls().back(),
              "text Rename Group|Enter a new name for the group:|Roughing");
    answer("  Finishing\t");
    menu("Roughing (1)", "rename-group");
    answer("   ");
    menu("Roughing (1)", "rename-group");
    answer(std::nullopt);
    menu("Operations", "new-group");
    EXPECT_EQ(dialogs->calls().back(),
              "text Create Group|Enter a name for the new group:|New Group");
    answer(" Roughing 2 ");
    toggle("Lid (4 paths)");
    menu("Hole", "rename-path");
    EXPECT_EQ(dialogs->calls().back(), "text Rename Path|Enter a new name for the path:|");
    answer("  Edge  ");
    menu("Hole", "rename-path");
    answer(std::nullopt);
    menu("Roughing (1)", "delete-group");
    menu("Lid (4 paths)", "delete-part");
    EXPECT_EQ(actions->calls,
              (Calls{"delete op2", "reorder op2 grp", "rename group grp 'Finishing'",
                     "create group 'Roughing 2'", "rename path partA/a4 'Edge'", "delete group grp",
                     "delete part partA"}));
    EXPECT_TRUE(selection.selected_operations->get().empty());
    EXPECT_TRUE(dialogs->errors().empty());
}

TEST_F(TreeEventsTest, MarkWasteAsksForTheDepthAndWritesTheMergedList) {
    auto actions = std::make_shared<RecordingActions>();
    controller->actions = actions;
    auto dialogs = std::make_shared<testing::RecordingDialogs>();
    velloran_client::records::ProjectDto project;
    project.stock = {.x = 300, .y = 200, .z = 18};
    const WasteAreaDto pair{.path_ids = {"a1", "b1"}, .end_depth = -3, .side = "INSIDE"};
    const WasteAreaDto slot{.path_ids = {"b2"}, .end_depth = -4, .side = "OUTSIDE"};
    project.waste_areas = {pair, slot};
    project_cell->set(project);
    testing::run_ui_tasks();
    toggle("Lid (4 paths)");
    const std::string outline = labels().at(row_of("Hole") + 1);
    ASSERT_EQ(outline.rfind("Outline", 0), 0u) << outline;
    const auto menu = [&](const std::string& label, std::string_view action) {
        events::tree_menu(*controller, dialogs, row_of(label), action, "");
        testing::run_ui_tasks();
    };
    const auto answer = [&](dialogs::FormValues values) -> std::vector<FormField> {
        auto [request, done] = dialogs->take_form();
        EXPECT_EQ(request.title, "Mark Waste");
        EXPECT_EQ(request.accept_text, "Mark");
        EXPECT_EQ(request.values,
                  (dialogs::FormValues{{"waste.depth", "18"}, {"waste.side", "Inside"}}))
            << "the stock's thickness is offered";
        if (!done) {
            ADD_FAILURE() << "no form";
            return {};
        }
        const std::vector<FormField> rows = (*request.fields)(request.values);
        done(std::move(values));
        return rows;
    };

    // Two selected paths, the clicked one among them: one area over both,
    // inside whatever the answer, replacing the area that held the outline.
    selection.selected_paths->set({"a4", "a1"});
    menu("Hole", "mark-waste");
    const std::vector<FormField> rows = answer({{"waste.depth", " 6 "}, {"waste.side", "Outside"}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Depth (mm):");
    EXPECT_EQ(rows[1].value, "Inside");
    EXPECT_FALSE(rows[1].enabled) << "several paths have no outside";
    const WasteAreaDto both{.path_ids = {"a4", "a1"}, .end_depth = -6, .side = "INSIDE"};
    EXPECT_EQ(actions->waste_areas, (std::vector<WasteAreaDto>{slot, both}));

    // The clicked path outside the selection alone; a refused depth or a
    // cancelled form writes nothing.
    actions->calls.clear();
    selection.selected_paths->set({"a1"});
    for (const char* depth : {"0", "-3", "deep", ""}) {
        menu("Hole", "mark-waste");
        answer({{"waste.depth", depth}, {"waste.side", "Inside"}});
    }
    menu("Hole", "mark-waste");
    dialogs->take_form().second(std::nullopt);
    EXPECT_TRUE(actions->calls.empty());
    menu("Hole", "mark-waste");
    EXPECT_TRUE(answer({{"waste.depth", "6"}, {"waste.side", "Outside"}})[1].enabled);
    const WasteAreaDto hole{.path_ids = {"a4"}, .end_depth = -6, .side = "OUTSIDE"};
    EXPECT_EQ(actions->waste_areas, (std::vector<WasteAreaDto>{pair, slot, hole}));

    // Unmarking writes at once, without the areas of the paths.
    menu(outline, "unmark-waste");
    EXPECT_EQ(actions->waste_areas, std::vector<WasteAreaDto>{slot});
    menu("Hole", "unmark-waste");
    EXPECT_EQ(actions->waste_areas, (std::vector<WasteAreaDto>{pair, slot}))
        << "a path of no area writes the list unchanged";
    EXPECT_EQ(actions->calls.size(), 3u);

    ASSERT_TRUE(actions->waste_failed);
    actions->waste_failed("CONFLICT: the project changed");
    EXPECT_EQ(dialogs->errors(), Calls{"The waste was not marked: CONFLICT: the project changed"});
}

}  // namespace
}  // namespace velloran_qt::tree_events_test
