// The session's record comparison and the snapshot it applies to a tab's
// observables: only real changes notify.

#include <algorithm>

#include <gtest/gtest.h>

#include "session_support.hpp"
#include "velloran_ui_session/compare.hpp"
#include "velloran_ui_session/refresh.hpp"

namespace velloran_ui_session::testing::snapshot_test {
namespace {

using lib_ui_kit::ListChange;
using lib_ui_kit::ListChangeKind;
using records::JsonValue;

// The comparisons below rest on the parser keeping the kind of a number: "1" and "1.0" must come
// out as different values, or the cases that expect them to differ would fail.
JsonValue json(std::string_view text) {
    return JsonValue::parse(text);
}

TEST(SessionCompare, JsonByKindAndAsMaps) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Key order in an object does not count, item order in an array does. The pair with keys a and
    // b has equal sizes and values, so comparing sizes alone would not tell them apart; the last
    // pair shows that the number's kind still counts one level down.
    const Case cases[] = {
        {R"({"a":1,"b":"x"})", R"({"b":"x","a":1})", true},
        {"1", "1.0", false},
        {"-1", "-1.0", false},
        {"1", "1", true},
        {"-2", "-2", true},
        {"2.5", "2.5", true},
        {R"({"a":[1,{"x":null,"y":true}]})", R"({"a":[1,{"y":true,"x":null}]})", true},
        {"[1,2]", "[2,1]", false},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {R"({"a":1})", R"({"b":1})", false},
        {"null", "false", false},
        {R"("1")", "1", false},
        {"{}", "[]", false},
        {R"({"a":{"b":1}})", R"({"a":{"b":1.0}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(json_equal(json(c.a), json(c.b)), c.equal);
        // The swapped call checks symmetry. With {"a":1} against {"a":1,"b":2}, a comparison that
        // walked just the left side's keys would find them equal one way and different the other.
        EXPECT_EQ(json_equal(json(c.b), json(c.a)), c.equal);
    }
}

// Fills a list with `before`, then syncs it to `after` and returns the changes a subscriber saw
// during that second step.
std::vector<ListChange<records::ToolPresetDto>> reconcile_presets(
    const std::vector<records::ToolPresetDto>& before,
    const std::vector<records::ToolPresetDto>& after) {
    lib_ui_kit::ObservableList<records::ToolPresetDto> list;
    lib_ui_kit::ObservableList<records::ToolDto> tools;
    handle::sync_tool_pool(list, tools, before, {});
    std::vector<ListChange<records::ToolPresetDto>> changes;
    // Subscribing after the first sync keeps the initial inserts out of `changes`.
    list.subscribe([&](const ListChange<records::ToolPresetDto>& c) { changes.push_back(c); });
    handle::sync_tool_pool(list, tools, after, {});
    const auto items = list.items();
    // The final content is judged by same_tool_preset, so a record whose properties differ just in
    // order passes. A mismatch here is reported without stopping, and the changes are still
    // returned.
    EXPECT_TRUE(std::ranges::equal(items, after, same_tool_preset));
    return changes;
}

// The tool id is fixed, so two presets made with one id can differ in their properties alone.
records::ToolPresetDto preset(std::string id, std::string_view properties) {
    records::ToolPresetDto p;
    p.id = std::move(id);
    p.tool_id = "t";
    p.properties = json(properties);
    return p;
}

// Properties in another order are the same preset; 1 against 1.0 is not.
TEST(SessionCompare, ReconcileIgnoresEntryOrderButNotTheNumbersKind) {
    const auto a = preset("a", R"({"feed":1,"rpm":18000})");
    const auto b = preset("b", R"({"name":"Flat 6"})");
    EXPECT_TRUE(reconcile_presets({a, b}, {preset("a", R"({"rpm":18000,"feed":1})"), b}).empty());

    const auto float_feed = preset("a", R"({"feed":1.0,"rpm":18000})");
    const auto changes = reconcile_presets({a, b}, {float_feed, b});
    // An assertion that stops the test, because the next line reads changes[0], which an empty
    // vector does not have.
    ASSERT_EQ(changes.size(), 1u);
    // The update names position 0, where "a" stands; "b" was passed unchanged and adds no change.
    EXPECT_EQ(changes[0], (ListChange<records::ToolPresetDto>::updated(0, float_feed)));
}

TEST(SessionCompare, OperationsCompareEveryFieldTheirJsonAsMaps) {
    records::OperationDto a;
    a.id = "o";
    a.properties = json(R"({"depth":3,"stepover":0.4})");
    a.resolved = json(R"({"feed":1000})");
    records::OperationDto b = a;
    b.properties = json(R"({"stepover":0.4,"depth":3})");
    EXPECT_TRUE(same_operation(a, b));
    // `properties` is still in the other order here, which the check above found equal, so 1000
    // against 1000.0 alone decides the result.
    b.resolved = json(R"({"feed":1000.0})");
    EXPECT_FALSE(same_operation(a, b));
    // Starting again from `a` drops the earlier difference, so the next check turns on one field.
    b = a;
    b.image_attached = true;
    EXPECT_FALSE(same_operation(a, b));
    b = a;
    b.validation = {"no tool"};
    EXPECT_FALSE(same_operation(a, b));

    records::ToolDto t;
    t.id = "t";
    t.properties = json(R"({"d":6,"flutes":2})");
    records::ToolDto u = t;
    u.properties = json(R"({"flutes":2,"d":6})");
    EXPECT_TRUE(same_tool(t, u));
    u.origin_ids = {"lib"};
    EXPECT_FALSE(same_tool(t, u));
}

// A handle with no server behind it: apply_project_snapshot touches only
// its observables.
std::shared_ptr<SessionHandle> bare_handle(records::ProjectDto seed = {}) {
    auto core = std::make_shared<const handle::SessionCore>();
    return std::make_shared<SessionHandle>(core, lib_ui_kit::discarding_executor(), std::nullopt,
                                           seed);
}

// Builds a state from a revision and lists of ids; the project's id and name are fixed and other
// fields keep their defaults. Two states with the same ids therefore differ in the revision alone.
project::ReplicaState state_of(int64_t revision, std::vector<std::string> part_ids,
                               std::vector<std::string> operation_ids,
                               std::vector<std::string> group_ids = {}) {
    records::ProjectStateDto dto;
    dto.project.id = "p";
    dto.project.name = "Plate";
    dto.project.revision = revision;
    for (auto& id : part_ids) {
        records::PartStateDto part;
        part.part.id = id;
        dto.parts.push_back(part);
    }
    for (auto& id : operation_ids) {
        records::OperationDto operation;
        operation.id = id;
        dto.operations.push_back(operation);
    }
    for (auto& id : group_ids) {
        records::GroupDto group;
        group.id = id;
        dto.groups.push_back(group);
    }
    return project::ReplicaState::from_dto(std::move(dto));
}

// Every notification of the handle's containers, in order.
struct Trace {
    std::vector<std::string> lines;
    // The callbacks hold `this`, so the Trace must stay at its address while the handle can
    // notify. A second call on one handle would record each notification twice.
    void watch(SessionHandle& h) {
        const auto list = [this](std::string name) {
            // `name` is captured by copy because the returned callback outlives the call that made
            // it.
            return [this, name](const auto& change) {
                // A line is the list's name, the change kind as a number and the index: removing
                // o2 from {o1, o2} gives "operations 1 1", inserting p1 into an empty list "parts
                // 0 0".
                lines.push_back(name + " " + std::to_string(static_cast<int>(change.kind)) + " " +
                                std::to_string(change.index));
            };
        };
        h.parts->subscribe(list("parts"));
        h.operations->subscribe(list("operations"));
        h.groups->subscribe(list("groups"));
        // The value is not recorded, so a test that cares about it reads it from the handle.
        h.dirty->subscribe([this](bool) { lines.push_back("dirty"); });
        h.name->subscribe([this](const std::string& n) { lines.push_back("name " + n); });
        h.project->subscribe([this](const records::ProjectDto& p) {
            lines.push_back("project " + std::to_string(p.revision));
        });
        const auto selection = [this](std::string name) {
            return [this, name](const std::optional<std::string>& id) {
                lines.push_back(name + " " + id.value_or("none"));
            };
        };
        h.selected_part->subscribe(selection("selected_part"));
        h.selected_operation->subscribe(selection("selected_operation"));
        h.selected_group->subscribe(selection("selected_group"));
    }
};

TEST(SessionSnapshot, ListsThenValuesThenSelectionsOnlyWhatChanged) {
    auto h = bare_handle();
    handle::apply_project_snapshot(*h, state_of(1, {"p1", "p2"}, {"o1", "o2"}, {"g1"}));
    // The selections are set after the first snapshot, once their ids exist, and before the trace
    // starts, so they leave no lines.
    h->selected_part->set("p2");
    h->selected_operation->set("o2");
    h->selected_group->set("g1");
    Trace trace;
    trace.watch(*h);

    // A new revision with no other change: the project record only.
    handle::apply_project_snapshot(*h, state_of(2, {"p1", "p2"}, {"o1", "o2"}, {"g1"}));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"project 2"}));

    // The selected operation is gone: it becomes none once, after the lists;
    // the part and group selections still hold and stay silent.
    trace.lines.clear();
    handle::apply_project_snapshot(*h, state_of(3, {"p1", "p2"}, {"o1"}, {"g1"}));
    // The extra parentheses are needed: the preprocessor does not group by braces, and the commas
    // in the list would otherwise split the macro's arguments.
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"operations 1 1", "project 3", "selected_operation none"}));
    EXPECT_EQ(h->selected_part->get(), "p2");
    EXPECT_EQ(h->selected_group->get(), "g1");
    trace.lines.clear();
    // Applying an equal state again is silent, and the selection already cleared is not announced
    // a second time.
    handle::apply_project_snapshot(*h, state_of(3, {"p1", "p2"}, {"o1"}, {"g1"}));
    EXPECT_TRUE(trace.lines.empty());
}

TEST(SessionSnapshot, SeedsFromTheProjectRecordAndFollowsNameAndDirty) {
    records::ProjectDto seed;
    seed.name = "Seed";
    // Set to true so that the snapshot, whose project leaves the flag at its default, has a change
    // to report.
    seed.dirty = true;
    auto h = bare_handle(seed);
    EXPECT_EQ(h->name->get(), "Seed");
    EXPECT_TRUE(h->dirty->get());
    EXPECT_EQ(h->project->get(), seed);
    EXPECT_FALSE(h->undo_state->get());
    EXPECT_EQ(h->pending_refreshes->get(), 0u);
    EXPECT_EQ(h->parts->len(), 0u);

    Trace trace;
    trace.watch(*h);
    handle::apply_project_snapshot(*h, state_of(4, {"p1"}, {}, {}));
    // The lists come first, then dirty, name and the whole project record. Operations and groups
    // stay empty and the selections stay none, so they add no lines.
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"parts 0 0", "dirty", "name Plate", "project 4"}));
    EXPECT_FALSE(h->dirty->get());
}

}  // namespace
}  // namespace velloran_ui_session::testing::snapshot_test
