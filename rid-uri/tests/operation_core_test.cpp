/*
 * Drives an operation's settings object directly, without a project, and checks which setters
 * report a change. A recorder subscribes to the core's events before the changes, so the list it
 * gathers shows which calls fired and in what order. The later tests read values inherited through
 * nested groups, and copy the settings of one core into another.
 */
#include "rid_uri/operation/operation_core.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/operation_group.hpp"

namespace rid_uri::operation::operation_core_test {
namespace {

// The listener captures `this`, so a recorder must stay where it was built and outlive later
// changes to its core.
struct Recorder {
    std::vector<property::PropertyChangeEvent> events;
    explicit Recorder(OperationCore& core) {
        core.events().add_listener(
            std::nullopt, [this](const property::PropertyChangeEvent& e) { events.push_back(e); });
    }
};

TEST(OperationCore, IslandAndEdgeSetters) {
    OperationCore core(Uuid::new_v4(), "Pocket 1");
    Recorder rec(core);
    const Uuid a = Uuid::new_v4();
    const Uuid b = Uuid::new_v4();
    core.add_island(a);
    core.add_island(a);  // already there: nothing
    core.add_island(b);
    core.remove_island(Uuid::new_v4());  // absent: nothing
    core.remove_island(a);
    core.set_edge_id(std::nullopt);  // none to none still fires
    core.set_edge_id(a);
    // Seven calls give five events: two adds, one removal and two edge settings. The edge setter
    // does not compare old and new, unlike the island calls.
    ASSERT_EQ(rec.events.size(), 5u);
    EXPECT_EQ(rec.events[0].name, "islandIds");
    // Each island event carries the whole list after the change, not just the id concerned.
    EXPECT_EQ(*rec.events[2].new_value->get<std::vector<Uuid>>(), std::vector<Uuid>{b});
    EXPECT_EQ(rec.events[3].name, "edgeId");
    EXPECT_FALSE(rec.events[3].old_value.has_value());
    EXPECT_FALSE(rec.events[3].new_value.has_value());
    EXPECT_EQ(core.island_ids(), std::vector<Uuid>{b});
    EXPECT_EQ(core.edge_id(), a);
}

TEST(OperationCore, EnabledPresetAndEntry) {
    OperationCore core(Uuid::new_v4(), "Contour");
    Recorder rec(core);
    core.set_enabled(true);  // unchanged
    core.set_enabled(false);
    const Uuid preset = Uuid::new_v4();
    core.set_tool_preset_id(preset);
    core.set_tool_preset_id(preset);
    core.set_entry_strategy(property::EntryStrategy::ramp(3.0));
    core.set_entry_strategy(property::EntryStrategy::ramp(3.0));
    core.set_entry_strategy(property::EntryStrategy::ramp(4.0));
    std::vector<std::string> names;
    for (const auto& e : rec.events) {
        names.push_back(e.name);
    }
    // Repeating an equal value is silent: seven calls leave four events, and ramp(4.0) counts as
    // new because the angle is part of the comparison.
    EXPECT_EQ(names, (std::vector<std::string>{"enabled", "toolPresetId", "entryStrategy",
                                               "entryStrategy"}));
    EXPECT_EQ(core.params().entry_strategy, property::EntryStrategy::ramp(4.0));
}

TEST(OperationCore, InheritedValuesWalkUpTheGroups) {
    auto outer = OperationGroup::create("Outer");
    auto inner = OperationGroup::create("Inner");
    ASSERT_TRUE(outer->add_child(inner));
    const Uuid preset = Uuid::new_v4();
    outer->core().set_tool_preset_id(preset);
    EXPECT_EQ(inner->core().effective_tool_preset_id(), preset);
    EXPECT_TRUE(inner->core().effective_enabled());
    outer->core().set_enabled(false);
    // Only the outer group was switched off; the inner one is disabled through its parent.
    EXPECT_FALSE(inner->core().effective_enabled());
    EXPECT_EQ(inner->display_name(), "Inner");
    auto unnamed = OperationGroup::create("");
    EXPECT_EQ(unnamed->display_name(), "Operation");
}

TEST(OperationCore, CopyFromTakesSettingsButNotIdentity) {
    OperationCore source(Uuid::new_v4(), "Source");
    OperationCore target(Uuid::new_v4(), "Target");
    const Uuid a = Uuid::new_v4();
    const Uuid b = Uuid::new_v4();
    source.set_island_ids({a, b});
    target.set_island_ids({b});
    source.set_enabled(false);
    source.set_entry_strategy(property::EntryStrategy::helix(2.0));
    source.set_face(Face::Back);
    Recorder rec(target);
    target.copy_from(source);
    EXPECT_TRUE(rec.events.empty());
    // Islands are merged, not replaced: the target's own b stays first, a is appended, and the
    // shared b is not doubled.
    EXPECT_EQ(target.island_ids(), (std::vector<Uuid>{b, a}));
    EXPECT_FALSE(target.enabled());
    EXPECT_EQ(target.params(), source.params());
    EXPECT_EQ(target.name(), "Target");
    EXPECT_EQ(target.face(), Face::Front);
}

}  // namespace
}  // namespace rid_uri::operation::operation_core_test
