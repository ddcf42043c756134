// The property panel's controller: what the panel is for, the snapshot it
// reads, one coalesced refresh per burst of changes on the GUI thread, the
// draft kept while the subject stays, and listeners told only of new rows.

#include "velloran_ui_app/properties/refresh.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "properties_fixture.hpp"
#include "session_support.hpp"

namespace velloran_ui_app::properties::properties_refresh_test {
namespace {

using namespace fixture;
using tree::state::NodeKind;
using velloran_ui_session::testing::ManualGui;
using S = PanelSelection;

// Builds the observable lists of a binding or, with the items moved in one at a time, spares a
// copy of each record. The list has no subscribers while it is filled, so these pushes reach no
// listener.
template <typename T>
std::shared_ptr<lib_ui_kit::ObservableList<T>> list_of(std::vector<T> items) {
    auto list = std::make_shared<lib_ui_kit::ObservableList<T>>();
    for (auto& item : items) {
        list->push(std::move(item));
    }
    return list;
}

// Makes a part that carries just ids, since the subject rules tested here look up paths by id.
// Both arguments are taken by value, so their strings can be moved into the record.
records::PartStateDto part_with(std::string id, std::vector<std::string> path_ids) {
    records::PartStateDto part;
    part.part.id = std::move(id);
    for (std::string& path_id : path_ids) {
        records::PathDto path;
        path.id = std::move(path_id);
        part.paths.push_back(std::move(path));
    }
    return part;
}

TEST(PanelSubject, DecidedFromSelectionAndFocus) {
    PanelSnapshot base;
    base.operations = {operation("a"), operation("b"), operation("g", "group")};
    // Path x belongs to both parts on purpose. With no part selected, the "one path" case must
    // resolve it to p1, the first part in the list that contains it.
    base.parts = {part_with("p1", {"x"}), part_with("p2", {"y", "x"})};
    struct Case {
        std::string what;
        std::vector<std::string> ops;
        std::vector<std::string> paths;
        std::optional<std::string> group;
        std::optional<std::string> part;
        std::optional<TreeNodeKey> focus;
        PanelSelection expected;
    };
    // Columns after the name are operations, paths, group, part, focus and the expected subject.
    // The order of selected ids counts: {g, a} gives the group g, {a, g} gives the operation a,
    // and {b, a}, both plain operations, gives the pair in that same order. An id that is not in
    // the snapshot, zz, is still treated as an operation.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, {}, {}, S{S::Project{}}},
        {"section focus",
         {},
         {},
         {},
         {},
         TreeNodeKey::of_section(tree::state::TreeSection::Tools),
         S{S::NoPanel{}}},
        {"tool focus", {}, {}, {}, {}, TreeNodeKey::tool("t1"), S{S::Tool{"t1"}}},
        {"selection beats tool focus",
         {"a"},
         {},
         {},
         {},
         TreeNodeKey::tool("t1"),
         S{S::Operation{"a"}}},
        {"two operations", {"b", "a"}, {}, {}, {}, {}, S{S::Operations{{"b", "a"}}}},
        {"group first", {"g", "a"}, {}, {}, {}, {}, S{S::Group{"g"}}},
        {"operation first, then a group", {"a", "g"}, {}, {}, {}, {}, S{S::Operation{"a"}}},
        {"unknown operation", {"zz"}, {}, {}, {}, {}, S{S::Operation{"zz"}}},
        {"selected group", {}, {}, "g", {}, {}, S{S::Group{"g"}}},
        {"one path", {}, {"x"}, {}, {}, {}, S{S::Path{"p1", "x"}}},
        {"path in no part", {}, {"nowhere"}, {}, {}, {}, S{S::Project{}}},
        {"path and part, focus elsewhere",
         {},
         {"y"},
         {},
         "p2",
         TreeNodeKey::part("p2"),
         S{S::Part{"p2"}}},
        {"path and part, focus on the path",
         {},
         {"y"},
         {},
         "p2",
         TreeNodeKey::path("p2", "y"),
         S{S::Path{"p2", "y"}}},
        {"two paths of a part", {}, {"y", "x"}, {}, "p2", {}, S{S::Part{"p2"}}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the base, so no selection carries over into the
        // next case.
        PanelSnapshot inputs = base;
        inputs.selected_operations = c.ops;
        inputs.selected_paths = c.paths;
        inputs.selected_group = c.group;
        inputs.selected_part = c.part;
        EXPECT_EQ(decide_panel_subject(&inputs, c.focus), c.expected) << c.what;
    }
    // Without a snapshot there is no panel at all, even for a tool focus that would otherwise give
    // Tool{t1}.
    EXPECT_EQ(decide_panel_subject(nullptr, TreeNodeKey::tool("t1")), S{S::NoPanel{}});
}

// Four materials come down to two names: the blank one is dropped, the two Oaks become one, and
// the result is sorted. A disabled machine is offered only when it is the one passed as the second
// argument, so three machines give two with off-own and one without it.
TEST(PanelSubject, MaterialNamesAndOfferedMachines) {
    std::vector<records::MaterialDto> materials(4);
    materials[0].name = "Oak";
    materials[1].name = " \t";
    materials[2].name = "Birch";
    materials[3].name = "Oak";
    EXPECT_EQ(library_material_names(materials), (std::vector<std::string>{"Birch", "Oak"}));
    EXPECT_TRUE(library_material_names(nullptr).empty());

    std::vector<records::MachineDto> machines(3);
    machines[0].id = "off-own";
    machines[1].id = "on";
    machines[1].enabled = true;
    machines[2].id = "off";
    std::vector<std::string> ids;
    for (const auto& m : panel_machines(machines, std::string("off-own"))) {
        ids.push_back(m.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"off-own", "on"}));
    EXPECT_EQ(panel_machines(machines, std::nullopt).size(), 1u);
}

// A bound project without a server, on a GUI queue pumped by hand that
// counts what was posted to it.
struct Fixture {
    // Declared ahead of the panel, as is the counter below, so both are still there when the
    // fixture releases its panel; the panel's executor uses them.
    ManualGui gui;
    // Counts tasks handed to the executor, whether or not they have run yet. It is atomic because
    // the burst test posts from a writer thread.
    std::atomic<int> posted{0};
    std::shared_ptr<PropertyPanel> panel;
    PanelBinding binding = make_binding("first");
    std::atomic<int> notified{0};
    std::vector<PanelRows> published;

    // Each call makes its own lists, project and selection, so two bindings share nothing and
    // differ by project id alone. Operation a overrides one property, which gives its panel a
    // "Changed" row.
    static PanelBinding make_binding(const std::string& project) {
        PanelBinding b;
        JsonValue overridden = {{"depthOfCut", 1.5}};
        b.parts = list_of(std::vector{part_with("p1", {"x"})});
        b.operations = list_of(std::vector{operation("a", "pocket", overridden), operation("b")});
        b.groups = list_of(std::vector<records::GroupDto>{});
        b.tool_presets = list_of(std::vector<records::ToolPresetDto>{});
        b.tools = list_of(std::vector<records::ToolDto>{});
        records::ProjectDto record;
        record.id = project;
        b.project = std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(record);
        b.selection = selection::Selection::create();
        return b;
    }

    Fixture() {
        lib_ui_kit::Executor gui_executor = gui.executor();
        panel = PropertyPanel::create(
            [this, gui_executor](lib_ui_kit::Task task) {
                ++posted;
                gui_executor(std::move(task));
            },
            PanelSources{{}, [] { return std::vector{pocket_type()}; }, {}});
        // Subscribed before anything is bound, so the rows published by the first bind_session are
        // counted as well.
        panel->subscribe_rows([this](const PanelRows& rows) {
            ++notified;
            published.push_back(rows);
        });
    }
};

// Binding refreshes at once on the calling thread: nothing is posted and one notification arrives.
// Of the ten project changes that follow, the first posts a refresh and the other nine find it
// still pending. The pump therefore runs one task, and because that task reads the state when it
// runs, it sees "rename 9".
TEST(PropertyPanelRefresh, ABurstFromAnotherThreadCostsOneRefresh) {
    Fixture f;
    f.binding.selection.select_operation("a");
    f.panel->bind_session(f.binding);
    EXPECT_EQ(f.posted, 0);
    EXPECT_EQ(f.notified, 1);
    EXPECT_EQ(f.panel->subject(), S{S::Operation{"a"}});

    std::thread writer([&] {
        for (int i = 0; i < 10; ++i) {
            records::ProjectDto record = f.binding.project->get();
            record.name = "rename " + std::to_string(i);
            f.binding.project->set(record);
        }
    });
    // The join comes before the count is read, so all ten changes have been made by then.
    writer.join();
    EXPECT_EQ(f.posted, 1);
    const auto before = f.panel->inputs();
    EXPECT_EQ(f.gui.pump(), 1u);
    EXPECT_NE(f.panel->inputs(), before);
    EXPECT_EQ(f.panel->inputs()->project.name, "rename 9");
}

TEST(PropertyPanelRefresh, AChangeDuringARefreshPostsOneMore) {
    Fixture f;
    f.panel->bind_session(f.binding);
    bool changed_once = false;
    // Subscribed after the binding, so the project's own rows do not trigger it. The flag limits
    // the selection of b to the first notification, which is the one for a.
    f.panel->subscribe_rows([&](const PanelRows&) {
        if (!changed_once) {
            changed_once = true;
            f.binding.selection.select_operation("b");
        }
    });
    f.binding.selection.select_operation("a");
    EXPECT_EQ(f.posted, 1);
    // The refresh publishes a's rows; its listener selects b, which posts
    // one more refresh, run by the same pump.
    EXPECT_EQ(f.gui.pump(), 2u);
    EXPECT_EQ(f.posted, 2);
    EXPECT_EQ(f.panel->subject(), S{S::Operation{"b"}});
}

// Here set_panel_subject refreshes directly, so the test needs no pump. The focus starts out
// empty, which makes the first nullopt a repeat that changes nothing.
TEST(PropertyPanelRefresh, TheSameFocusTwiceRefreshesOnce) {
    Fixture f;
    f.panel->bind_session(f.binding);
    auto last = f.panel->inputs();
    // Detects a refresh by a changed inputs() result. It moves last forward on each call, so an
    // answer covers only what happened since the previous call.
    const auto refreshed = [&] {
        const auto now = f.panel->inputs();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    f.panel->set_panel_subject(std::nullopt);
    EXPECT_FALSE(refreshed());
    f.panel->set_panel_subject(TreeNodeKey::tool("t1"));
    EXPECT_TRUE(refreshed());
    EXPECT_EQ(f.panel->subject(), S{S::Tool{"t1"}});
    f.panel->set_panel_subject(TreeNodeKey::tool("t1"));
    EXPECT_FALSE(refreshed());
    f.panel->set_panel_subject(std::nullopt);
    EXPECT_TRUE(refreshed());
    EXPECT_EQ(f.panel->subject(), S{S::Project{}});
}

TEST(PropertyPanelRefresh, ANewSubjectResetsTheDraft) {
    Fixture f;
    f.panel->bind_session(f.binding);
    f.binding.selection.select_operation("a");
    f.gui.pump();
    // The edit is held in the draft under the operation's id instead of being shown as a write, so
    // the draft is what the following checks compare.
    const auto edit = f.panel->dispatch_edit("tabs.mode", "manual");
    ASSERT_TRUE(edit);
    const HeldTabs held{"a", {{"tabs.mode", "manual"}}, false};
    EXPECT_EQ(f.panel->draft().held_tabs, held);
    // The same subject keeps it across refreshes.
    f.panel->refresh_property_panel();
    EXPECT_EQ(f.panel->draft().held_tabs, held);
    f.binding.selection.select_operation("b");
    // This pump has to come between the two selections. Without it both would fall into one
    // refresh, which would find a selected as before and have no change of subject to reset the
    // draft for.
    f.gui.pump();
    f.binding.selection.select_operation("a");
    f.gui.pump();
    EXPECT_EQ(f.panel->draft(), initial_panel_draft());
}

TEST(PropertyPanelRefresh, EqualRowsNotifyNobody) {
    Fixture f;
    f.panel->bind_session(f.binding);
    f.binding.selection.select_operation("a");
    f.gui.pump();
    // Baseline taken after a's rows are out; the later count must equal it exactly.
    const int after_select = f.notified;
    ASSERT_FALSE(f.published.empty());
    EXPECT_EQ(f.published.back(), f.panel->rows());
    EXPECT_EQ(f.published.back()[1].label, "Changed");
    // A change that the operation's rows do not show.
    records::ProjectDto record = f.binding.project->get();
    record.name = "unrelated";
    f.binding.project->set(record);
    f.gui.pump();
    f.panel->refresh_property_panel();
    // Two refreshes have run since the baseline, one posted by the rename and one called directly.
    // Both produced the same rows, so the count has not moved.
    EXPECT_EQ(f.notified, after_select);
    // Unbinding publishes the empty panel.
    f.panel->bind_session(std::nullopt);
    EXPECT_TRUE(f.panel->rows().empty());
    EXPECT_EQ(f.panel->subject(), S{S::NoPanel{}});
    EXPECT_FALSE(f.panel->dispatch_edit("op.enabled", "true"));
}

// Both bindings hold operations a and b, so the subject alone would not show which one the panel
// follows. The count of posted tasks does: it stays at 0 for changes in the old binding and goes
// to 1 with the first change in the new one.
TEST(PropertyPanelRefresh, AfterATabSwitchTheOldTabRefreshesNothing) {
    Fixture f;
    f.panel->bind_session(f.binding);
    f.panel->set_panel_subject(TreeNodeKey::tool("t1"));
    PanelBinding second = Fixture::make_binding("second");
    f.panel->bind_session(second);
    EXPECT_EQ(f.panel->inputs()->project.id, "second");
    // The focus went with the old tab.
    EXPECT_EQ(f.panel->subject(), S{S::Project{}});
    // Changes both the old selection and an old list, so a subscription left on either would show
    // up as a posted task.
    f.binding.selection.select_operation("a");
    f.binding.operations->remove(0);
    EXPECT_EQ(f.posted, 0);
    second.selection.select_operation("b");
    EXPECT_EQ(f.posted, 1);
    f.gui.pump();
    EXPECT_EQ(f.panel->subject(), S{S::Operation{"b"}});
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_refresh_test
