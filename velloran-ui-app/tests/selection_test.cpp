/*
 * Each selection operation is checked by the six observable cells it leaves behind, read back as
 * one value and compared whole. A table supplies the cases: its single parameterized test builds a
 * new selection over two known parts, runs the case's action and compares the cells. Further tests
 * cover what a final state cannot show: how often subscribers are told of a change, how the slot
 * for the active selection is emptied, and how the parts source may replace itself while it runs.
 */
#include "velloran_ui_app/selection/selection.hpp"

#include <gtest/gtest.h>

namespace velloran_ui_app::selection_test {
namespace {

using selection::IdList;
using selection::OptionalId;
using selection::Selection;
namespace records = velloran_client::records;

records::PartDto part(std::string id, IdList path_ids) {
    records::PartDto p;
    p.id = std::move(id);
    p.path_ids = std::move(path_ids);
    return p;
}

// P has three paths and Q has one, so a single path is enough to select Q while P needs all of p1,
// p2 and p3.
Selection with_parts() {
    Selection s = Selection::create();
    s.parts_source->set([] {
        return std::vector<records::PartDto>{part("P", {"p1", "p2", "p3"}), part("Q", {"q1"})};
    });
    return s;
}

// Filled by position, both in cells() and in the table, so a change of field order has to be made
// in all of them.
struct Cells {
    IdList paths;
    OptionalId part;
    IdList operations;
    OptionalId current_operation;
    OptionalId group;
    OptionalId current_path;
    // Lists compare in order: paths p1, p3 are not equal to p3, p1.
    friend bool operator==(const Cells&, const Cells&) = default;
};

Cells cells(const Selection& s) {
    return {s.selected_paths->get(),    s.selected_part->get(),  s.selected_operations->get(),
            s.current_operation->get(), s.selected_group->get(), s.current_path->get()};
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Cells. With only path p1 selected and current it prints "[p1 ]- []- - p1 ".
void PrintTo(const Cells& c, std::ostream* os) {
    const auto list = [&](const IdList& ids) {
        *os << "[";
        for (const auto& id : ids)
            *os << id << " ";
        *os << "]";
    };
    const auto opt = [&](const OptionalId& id) { *os << (id ? *id : "-") << " "; };
    list(c.paths);
    opt(c.part);
    list(c.operations);
    opt(c.current_operation);
    opt(c.group);
    opt(c.current_path);
}

struct Case {
    const char* name;
    std::function<void(const Selection&)> act;
    Cells expected;
};

class SelectionOperations : public ::testing::TestWithParam<Case> {};

TEST_P(SelectionOperations, LeaveTheCellsAsStated) {
    const Selection s = with_parts();
    GetParam().act(s);
    EXPECT_EQ(cells(s), GetParam().expected);
}

// The expected values read: paths, part, operations, current operation, group, current path.
const Case kCases[] = {
    {"toggle_only_path_clears_part_and_current",
     [](const Selection& s) {
         // This selects part Q too, as q1 is its only path, so the toggle has three cells to
         // empty.
         s.select_path("q1");
         s.toggle_path("q1");
     },
     {{}, {}, {}, {}, {}, {}}},
    {"repeated_id_keeps_first_place",
     [](const Selection& s) {
         // The second p2 is dropped, and the first path left in the list is the current one.
         s.select_paths({"p2", "p1", "p2", "q1"});
     },
     {{"p2", "p1", "q1"}, {}, {}, {}, {}, "p2"}},
    {"all_paths_of_part_in_any_order_select_part",
     [](const Selection& s) {
         s.select_paths({"p3", "p1", "p2"});
     },
     {{"p3", "p1", "p2"}, "P", {}, {}, {}, "p3"}},
    {"all_but_one_path_select_no_part",
     [](const Selection& s) {
         s.select_paths({"p3", "p1"});
     },
     {{"p3", "p1"}, {}, {}, {}, {}, "p3"}},
    {"part_then_toggle_one_path_away",
     [](const Selection& s) {
         // The part brings in p1, p2 and p3. Without p2 the rest no longer make up P, so the part
         // is cleared and p1 is current.
         s.select_part("P");
         s.toggle_path("p2");
     },
     {{"p1", "p3"}, {}, {}, {}, {}, "p1"}},
    {"toggle_path_back_completes_the_part",
     [](const Selection& s) {
         // The toggled path goes to the end of the list, so p1 stays current although P is now
         // complete.
         s.select_paths({"p1", "p3"});
         s.toggle_path("p2");
     },
     {{"p1", "p3", "p2"}, "P", {}, {}, {}, "p1"}},
    {"unknown_part_is_selected_without_paths",
     [](const Selection& s) { s.select_part("X"); },
     {{}, "X", {}, {}, {}, {}}},
    {"toggle_first_of_two_operations_makes_second_current",
     [](const Selection& s) {
         // Removing the current operation moves the mark to the first one left.
         s.select_operations({"o1", "o2"});
         s.toggle_operation("o1");
     },
     {{}, {}, {"o2"}, "o2", {}, {}}},
    {"path_operation_empties_operation_cells",
     [](const Selection& s) {
         s.select_operations({"o1", "o2"});
         s.toggle_path("p1");
     },
     {{"p1"}, {}, {}, {}, {}, "p1"}},
    {"path_operation_empties_group",
     [](const Selection& s) {
         s.select_group("g");
         s.select_path("q1");
     },
     {{"q1"}, "Q", {}, {}, {}, "q1"}},
    {"operation_toggle_empties_path_cells",
     [](const Selection& s) {
         s.select_part("P");
         s.toggle_operation("o1");
     },
     {{}, {}, {"o1"}, "o1", {}, {}}},
    {"group_empties_operations",
     [](const Selection& s) {
         s.select_operation("o1");
         s.select_group("g");
     },
     {{}, {}, {}, {}, "g", {}}},
    {"select_operations_drops_repeats",
     [](const Selection& s) {
         s.select_operations({"o2", "o1", "o2"});
     },
     {{}, {}, {"o2", "o1"}, "o2", {}, {}}},
    {"toggle_path_empties_group",
     [](const Selection& s) {
         s.select_group("g");
         s.toggle_path("p1");
     },
     {{"p1"}, {}, {}, {}, {}, "p1"}},
};

// The case name becomes the end of the test's name, so names have to be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SelectionOperations, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelectionNotifications, AnEqualValueNotifiesNobody) {
    const Selection s = with_parts();
    s.select_path("q1");
    int paths = 0;
    int part = 0;
    // Subscribed after the first selection, so only the repeated one is counted.
    s.selected_paths->subscribe([&](const IdList&) { ++paths; });
    s.selected_part->subscribe([&](const OptionalId&) { ++part; });
    s.select_path("q1");
    // Cleared and set again: the list changes twice, the part is cleared
    // and found again.
    EXPECT_EQ(paths, 2);
    EXPECT_EQ(part, 2);
    // With the same paths and parts the sync arrives at the values already held, so neither count
    // moves.
    s.sync_path_selection();
    EXPECT_EQ(paths, 2);
    EXPECT_EQ(part, 2);
}

TEST(SelectionSlot, DeselectAllClearsTheActiveSelectionOnly) {
    selection::SelectionSlot slot;
    selection::deselect_all(slot);  // empty slot: nothing happens
    const Selection s = with_parts();
    s.select_part("P");
    selection::set_active_selection(slot, s);
    selection::deselect_all(slot);
    EXPECT_EQ(cells(s), Cells{});
    selection::set_active_selection(slot, std::nullopt);
    EXPECT_FALSE(selection::active_selection(slot));
}

TEST(SelectionParts, TheSourceIsCalledOutsideItsLock) {
    const Selection s = Selection::create();
    // A source that replaces itself would deadlock if called under the
    // slot's lock.
    s.parts_source->set([weak = std::weak_ptr(s.parts_source)] {
        // The slot holds this function, so a shared pointer captured here would keep the slot
        // alive in a cycle.
        weak.lock()->set([] { return std::vector<records::PartDto>{part("Z", {"z"})}; });
        return std::vector<records::PartDto>{part("Y", {"y"})};
    });
    // The call in progress still returns Y; the replacement it set answers from the next selection
    // on, which finds Z.
    s.select_path("y");
    EXPECT_EQ(s.selected_part->get(), OptionalId("Y"));
    s.select_path("z");
    EXPECT_EQ(s.selected_part->get(), OptionalId("Z"));
}

}  // namespace
}  // namespace velloran_ui_app::selection_test
