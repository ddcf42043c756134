// The project tree end to end on the offscreen platform: the tree controller
// bound to a small project, its published rows posted to the main window's
// tree, and the tree's clicks, toggles and arrow keys handed back to the
// controller as the main window's receiver hands them.

#include "velloran_qt/tree_events.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "tree_actions_support.hpp"
#include "tree_fixture.hpp"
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

// Records every call and passes the tree's clicks, toggles and keys on to
// the controller.
class ControllerEvents final : public testing::RecordingEvents {
  public:
    ControllerEvents(std::shared_ptr<testing::EventRecord> record,
                     std::shared_ptr<TreeController> controller)
        : RecordingEvents(std::move(record)), controller_(std::move(controller)) {}

    void tree_clicked(uint64_t row, bool additive, bool range) override {
        RecordingEvents::tree_clicked(row, additive, range);
        sel::tree_clicked(*controller_, row, additive, range);
    }
    void tree_toggled(uint64_t row) override {
        RecordingEvents::tree_toggled(row);
        sel::tree_toggled(*controller_, row);
    }
    bool tree_key(int key) override {
        RecordingEvents::tree_key(key);
        return events::tree_key(*controller_, key);
    }
    bool tree_drag_start(uint64_t row) override {
        RecordingEvents::tree_drag_start(row);
        return events::tree_drag_start(*controller_, row);
    }
    DropIndicator tree_drag_over(uint64_t row, bool lower_half) override {
        RecordingEvents::tree_drag_over(row, lower_half);
        return events::tree_drag_over(*controller_, row, lower_half);
    }
    void tree_drop(uint64_t row, bool lower_half) override {
        RecordingEvents::tree_drop(row, lower_half);
        events::tree_drop(*controller_, row, lower_half);
    }
    void tree_drag_end() override {
        RecordingEvents::tree_drag_end();
        events::tree_drag_end(*controller_);
    }

  private:
    std::shared_ptr<TreeController> controller_;
};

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
        bridge::install_main_window(
            std::make_unique<MainWindow>(std::make_unique<ControllerEvents>(record, controller)));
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
        binding.project =
            std::make_shared<lib_ui_kit::Observable<velloran_client::records::ProjectDto>>(
                velloran_client::records::ProjectDto{});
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
                                        "Path 1", "Inner (1 paths)", "Path 1", "Outline", "Hole",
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

}  // namespace
}  // namespace velloran_qt::tree_events_test
