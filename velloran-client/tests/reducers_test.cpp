// The reducers of the operation tree's events and of the setup, through the
// replica's event application: each row a fixture state, an event and the
// state it leaves (or the failure that leaves the state as it was). After
// every applied row each group's child list is the operation list's.

#include <sstream>

#include "replica_support.hpp"
#include "velloran_client/reducer/payload.hpp"

namespace velloran_client::project::reducers_test {
namespace {

using namespace testing;

// Applies single events to a replica and compares the state before and after as short texts. A
// fixture function builds the starting state, run_rows puts it in a new core and applies the row's
// event, and a describe function writes the result in a compact notation. Outcomes starting with
// "!" stand for events that are refused, which must leave the state alone and log one warning.
// Child lists are not part of the notation and are checked separately against the operations. The
// last tests leave the tables: one applies several events in a row, the other calls the lenient
// payload readers directly.
constexpr const char* kReplicaLog = "velloran_client::project::replica";

// Goes through JSON so that numbers read as short as they can while staying recognisable as
// floating point: 1 gives "1.0" and 2.5 gives "2.5".
std::string number(double value) {
    return Json(value).dump();
}

// A state at revision 4 from "G a(G) b(G) X": one operation per word, its
// parent in brackets; every id named as a parent is also a group (its node
// typed "group", a GroupDto in the group list in order of first mention).
records::ProjectStateDto tree(const std::string& text) {
    // The rows' events carry revision 5, the one that follows this 4.
    auto state = state_at(4);
    std::istringstream words(text);
    std::string word;
    std::vector<std::string> groups;
    while (words >> word) {
        records::OperationDto operation;
        // For "a(G)" the bracket is at 1, so the id is the first character. A word without a
        // bracket gives npos, and substr then takes the whole word.
        const size_t open = word.find('(');
        operation.id = word.substr(0, open);
        if (open != std::string::npos) {
            // Drops both brackets: "a(G)" has 4 characters with the bracket at 1, so 4 - 1 - 2 = 1
            // character is left, "G".
            const std::string parent = word.substr(open + 1, word.size() - open - 2);
            operation.parent_group_id = parent;
            // Keeps each parent once, in order of first mention, which is also the order in which
            // describe_groups prints them.
            if (std::find(groups.begin(), groups.end(), parent) == groups.end()) {
                groups.push_back(parent);
            }
        }
        state.operations.push_back(operation);
    }
    for (const std::string& id : groups) {
        // The child list stays empty here; the applier has to fill it from the operations.
        records::GroupDto group;
        group.id = id;
        state.groups.push_back(group);
    }
    // Needs a second pass: in "G a(G)" the node G is read before a word has named it as a parent.
    // A parent without a node of its own still has its group record, but there is nothing to type.
    for (records::OperationDto& operation : state.operations) {
        if (std::find(groups.begin(), groups.end(), operation.id) != groups.end()) {
            operation.type = "group";
        }
    }
    return state;
}

// Each operation as its id, parent and the fields that differ from a new
// record, in list order.
std::string describe_operations(const ReplicaState& state) {
    std::string out;
    for (const OperationHandle& handle : state.operations) {
        const records::OperationDto& o = *handle;
        out += out.empty() ? "" : " ";
        out += o.id;
        // Same notation as the fixture text, so a row's start and outcome can be compared by eye.
        if (o.parent_group_id) {
            out += "(" + *o.parent_group_id + ")";
        }
        std::string fields;
        // Puts a comma before every field but the first. It writes to the `fields` of the current
        // operation, which is why both are made anew in each round.
        const auto add = [&fields](const std::string& text) {
            fields += (fields.empty() ? "" : ",") + text;
        };
        if (!o.name.empty())
            add("name=" + o.name);
        // Flags are printed only when true, so turning one off shows as the word disappearing.
        if (o.enabled)
            add("on");
        if (o.effective_enabled)
            add("eff");
        if (o.surface_attached)
            add("surface");
        if (o.image_attached)
            add("image");
        if (o.tool_preset_id)
            add("preset=" + *o.tool_preset_id);
        // Prints both halves of the reference, so an edge without a path id ends in a slash.
        if (o.edge)
            add("edge=" + o.edge->part_id + "/" + o.edge->path_id);
        // Only the number of islands is shown; rows do not check which paths they refer to.
        if (!o.islands.empty())
            add("islands=" + std::to_string(o.islands.size()));
        if (o.tabs)
            add("tabs=" + o.tabs->mode);
        if (o.selector)
            add("selector");
        if (o.entry_point) {
            add("point=" + number(o.entry_point->x) + "/" + number(o.entry_point->y) + "/" +
                number(o.entry_point->z));
        }
        // Shows the kind of the strategy but not its angle.
        if (o.op_entry_strategy)
            add("entry=" + o.op_entry_strategy->type);
        // The letters p and r tell the two maps apart, e.g. p{"k":2},r{"k":2}. Empty maps are left
        // out.
        if (!o.properties.empty())
            add("p" + o.properties.dump());
        if (!o.resolved.empty())
            add("r" + o.resolved.dump());
        // An operation with nothing to report has no braces, so a bare "a" in an outcome says that
        // all the fields printed here are at their defaults.
        if (!fields.empty()) {
            out += "{" + fields + "}";
        }
    }
    return out;
}

// Each group with the overrides it sets.
std::string describe_groups(const ReplicaState& state) {
    std::string out;
    for (const records::GroupDto& g : state.groups) {
        out += out.empty() ? "" : " ";
        // The brackets are printed even when empty: "G[]" is a group that exists and sets no
        // overrides, and a removed group is not printed at all.
        out += g.id + "[";
        std::string fields;
        const auto add = [&fields](const std::string& text) {
            fields += (fields.empty() ? "" : ",") + text;
        };
        // A number that is set to 0 prints as "v=0.0" while one that is not set prints nothing.
        // The rows depend on this, since unreadable text is stored as 0 and not ignored.
        const auto add_number = [&add](const char* key, const std::optional<double>& v) {
            if (v)
                add(std::string(key) + "=" + number(*v));
        };
        if (g.tool_preset_id)
            add("preset=" + *g.tool_preset_id);
        add_number("h", g.h_feed_rate);
        add_number("v", g.v_feed_rate);
        add_number("doc", g.depth_of_cut);
        add_number("stepover", g.stepover);
        if (g.rpm)
            add("rpm=" + std::to_string(*g.rpm));
        if (g.direction)
            add("direction=" + *g.direction);
        if (g.coolant)
            add("coolant=" + *g.coolant);
        add_number("finish", g.finish_pass);
        // This flag has three states: not set prints nothing, set to false prints 0, set to true
        // prints 1. The plain flags below, such as `expanded`, have only two.
        if (g.spring_pass)
            add(std::string("spring=") + (*g.spring_pass ? "1" : "0"));
        if (g.clear_shoulders)
            add(std::string("shoulders=") + (*g.clear_shoulders ? "1" : "0"));
        if (g.expanded)
            add("expanded");
        if (g.auto_optimize)
            add("auto");
        if (g.entry_strategy)
            add("entry=" + g.entry_strategy->type);
        if (g.lead_type)
            add("lead=" + *g.lead_type);
        add_number("radius", g.lead_radius);
        add_number("length", g.lead_length);
        add_number("overlap", g.lead_overlap);
        out += fields + "]";
    }
    return out;
}

// Prints every listed field whether or not it is set, so the text has a fixed layout and a row can
// state its outcome as one replacement in the starting text.
std::string describe_project(const records::ProjectDto& p) {
    // Tells no value from empty text: none gives "notes=-" and an empty string gives "notes=".
    const auto text = [](const std::optional<std::string>& v) { return v ? *v : "-"; };
    std::string out =
        "name=" + p.name + " machine=" + text(p.machine_id) + " material=" + text(p.material) +
        " stock=" + number(p.stock.x) + "/" + number(p.stock.y) + "/" + number(p.stock.z) +
        " clearance=" + number(p.clearance) + " safe_z=" + number(p.safe_z) +
        " skim=" + (p.skim_lifts ? "1" : "0") + " zero=" + number(p.xy_zero.x) + "/" +
        number(p.xy_zero.y) + " datum=" + p.z_datum + " offset=" + text(p.work_offset) + "/" +
        text(p.back_work_offset) + " two_sided=" + (p.two_sided ? p.two_sided->turn : "-") +
        " notes=" + text(p.notes) + " entry=" + (p.entry_strategy ? p.entry_strategy->type : "-") +
        " voxel=" + number(p.optimization.voxel_resolution) +
        " waste=" + std::to_string(p.waste_areas.size()) +
        " keep_outs=" + std::to_string(p.keep_outs.size());
    return out;
}

// The operations whose parent is each group, in list order, against the
// child list the applier left.
void expect_children_follow_operations(const ReplicaState& state) {
    for (const records::GroupDto& group : state.groups) {
        std::vector<std::string> children;
        for (const OperationHandle& operation : state.operations) {
            // An operation without a parent equals no id and is passed over. One id held by two
            // operations counts twice, so "G a(G) a(G) X" expects the list a, a.
            if (operation->parent_group_id == group.id) {
                children.push_back(operation->id);
            }
        }
        // Order counts as well as membership, so a reordering event has to bring the child lists
        // along.
        EXPECT_EQ(group.child_ids, children) << group.id;
    }
}

// One event and its effect. The fixture text is passed to the row's fixture function, which may
// ignore it when all rows start alike.
struct Row {
    std::string fixture;
    std::string type;
    // Written as nested braces, a list whose elements are all pairs starting with a string becomes
    // an object, and any other list an array: {{"operation_id", "a"}} is an object, {"c", "a"} an
    // array of two texts. Empty ones are spelled out as Json::object() or Json::array().
    Json data;
    // The state after (as the row's describe gives it), or "!" and the
    // failure's message.
    std::string outcome;
};

// Applies each row's event at revision 5 on a fresh replica of its fixture;
// `describe` shows what the row checks.
void run_rows(const std::vector<Row>& rows,
              const std::function<records::ProjectStateDto(const std::string&)>& fixture,
              const std::function<std::string(const ReplicaState&)>& describe) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type + " " + row.data.dump() + " on " + row.fixture);
        // Made anew for each row, so that a warning from one row cannot count for the next.
        CapturedLog log({kReplicaLog});
        records::ProjectStateDto start = fixture(row.fixture);
        // The reconcile after a failure finds the server where the replica is.
        WatchdogActions actions;
        // Reports revision 4, the replica's own, so a reconcile finds nothing newer that would
        // replace the state under test.
        actions.probe_revision = [] { return rest::ClientResult<int64_t>(4); };
        // Holds its own copy of the starting state, so a fetch also gives back what the replica
        // began with.
        actions.fetch_state = [start] {
            return rest::ClientResult<records::ProjectStateDto>(start);
        };
        auto core = bare_core(start, actions);
        const SharedState before = core->current_state();
        // Writes the state down before the event. The same state is described again at the end of
        // the row, which catches a reducer that changes shared records in place instead of working
        // on copies.
        const std::string was = describe(*before);
        apply_project_event(*core, event(row.type, 5, row.data));
        if (row.outcome.starts_with("!")) {
            // A refused event must not move the revision either: the replica stays at 4 with the
            // state it had.
            EXPECT_EQ(core->current_state(), before);
            // Compares the whole log, so there must be exactly one line. The "!" is only the
            // table's marker and is cut off before the message is compared.
            EXPECT_EQ(log.lines->lines(),
                      (std::vector<std::string>{
                          "WARN dropping unmodelable event " + row.type +
                          " on project p_0123456789ab, reconciling: " + row.outcome.substr(1)}));
        } else {
            EXPECT_EQ(describe(*core->current_state()), row.outcome);
            // The revision moves on even when the event changed nothing, for instance when its
            // operation id is unknown: such an event is applied, not refused.
            EXPECT_EQ(core->current_state()->revision(), 5);
            EXPECT_TRUE(log.lines->lines().empty());
            // Done for applied rows only; a refused event leaves the child lists as the fixture
            // made them, which need not match the operations.
            expect_children_follow_operations(*core->current_state());
        }
        // The published state before the event is never touched.
        EXPECT_EQ(describe(*before), was);
    }
}

// Placement goes by the parent: a new operation lands after the parent's last child, or at the end
// when it has no parent or an unknown one. Ids are not kept unique, so duplicating "a" under its
// own id gives a second "a", and deleting "a" removes every operation of that id. Deleting a node
// leaves its children in the list, still naming it as their parent.
TEST(OperationReducer, PlacesMovesReordersAndDeletes) {
    // Shared by the first two rows. In the second, the new child goes after b(G), G's last child,
    // and not after a(G) or inside H.
    const Json created = {{"operation", {{"id", "new"}, {"parent_group_id", "G"}}}};
    // Reordering inside a group moves whole subtrees and ignores repeated and unknown ids. For "G
    // a(G) H(G) d(H) b(G) c(G)" with the order c, H, c, zz, the run is c, H, d; H stood first of
    // the listed ones, directly after a, so the run goes there and b follows. Without a group the
    // roots are sorted, and each subtree is gathered behind its root even if the event gives no
    // order. In "a(a) b" an operation that is its own parent must not be lost.
    const std::vector<Row> rows = {
        {"G a(G) b(G) X", "operation.created", created, "G a(G) b(G) new(G) X"},
        {"G a(G) H(G) c(H) b(G) X", "operation.created", created, "G a(G) H(G) c(H) b(G) new(G) X"},
        {"G a(G) X", "operation.created", {{"operation", {{"id", "new"}}}}, "G a(G) X new"},
        {"G a(G) X",
         "operation.created",
         {{"operation", {{"id", "new"}, {"parent_group_id", "Q"}}}},
         "G a(G) X new(Q)"},
        {"G a(G) X",
         "operation.duplicated",
         {{"operation", {{"id", "a"}, {"parent_group_id", "G"}}}},
         "G a(G) a(G) X"},
        {"G a(G) X",
         "operation.created",
         {{"operation", nullptr}},
         "!malformed event payload for OperationDto: invalid type: null, expected struct "
         "OperationDto"},
        {"G a(G) X", "operation.created", Json::object(),
         "!malformed event payload for OperationDto: invalid type: null, expected struct "
         "OperationDto"},
        {"G a(G) a X", "operation.deleted", {{"operation_id", "a"}}, "G X"},
        {"G a(G) X", "operation.deleted", {{"operation_id", "G"}}, "a(G) X"},
        {"G a(G) X", "operation.deleted", {{"operation_id", "nope"}}, "G a(G) X"},
        {"G a(G) X", "operation.deleted", Json::object(), "!event payload has no operation_id"},
        // A move takes the record alone; its children stay where they were.
        {"G a(G) H(G) c(H) X",
         "operation.group.changed",
         {{"operation_id", "H"}, {"parent_group_id", nullptr}},
         "G a(G) c(H) X H"},
        {"G a(G) X H c(H)",
         "operation.group.changed",
         {{"operation_id", "X"}, {"parent_group_id", "G"}, {"resolved", {{"X", {{"k", 1}}}}}},
         "G a(G) X(G){r{\"k\":1}} H c(H)"},
        {"G a(G) X",
         "operation.group.changed",
         {{"operation_id", "nope"}, {"resolved", {{"a", {{"k", 2}}}}}},
         "G a(G){r{\"k\":2}} X"},
        {"G a(G) X",
         "operation.group.changed",
         {{"operation_id", "a"}, {"parent_group_id", nullptr}, {"resolved", {{"a", 3}}}},
         "!malformed event payload for resolved: invalid type: integer `3`, expected a map"},
        // Inside a group: the listed children as one run where the first stood.
        {"G a(G) b(G) c(G)",
         "operation_order.changed",
         {{"group_id", "G"}, {"order", {"c", "a"}}},
         "G c(G) a(G) b(G)"},
        {"G a(G) H(G) d(H) b(G) c(G)",
         "operation_order.changed",
         {{"group_id", "G"}, {"order", {"c", "H", "c", "zz"}}},
         "G a(G) c(G) H(G) d(H) b(G)"},
        {"G a(G) b(G)", "operation_order.changed", {{"group_id", "G"}}, "G a(G) b(G)"},
        // At the top level: listed roots first, then the others; every
        // subtree contiguous.
        {"g1 x(g1) op2 y(g1)",
         "operation_order.changed",
         {{"order", {"op2"}}},
         "op2 g1 x(g1) y(g1)"},
        {"g1 op2 x(g1)", "operation_order.changed", {{"group_id", nullptr}}, "g1 x(g1) op2"},
        {"g1 op2 x(g1)",
         "operation_order.changed",
         {{"order", {"op2", "g1", "none"}}},
         "op2 g1 x(g1)"},
        {"a(a) b", "operation_order.changed", {{"order", {"b"}}}, "b a(a)"},
    };
    run_rows(rows, tree, describe_operations);
}

// Values are converted where that is possible: the name 7 becomes "7", and " TRUE " and 1.5 both
// switch an operation on while "yes" does not. Nested records stay strict, so an entry point of
// "x" or tabs of 3 refuse the event. An event type that is not known is refused as well and does
// not pass silently.
TEST(OperationReducer, FieldChangesReadLeniently) {
    // With two operations of one id, renaming and properties reach the first only, while the
    // `effective_enabled` map reaches each match, as "a b{eff} b{eff}" shows. An unknown id is
    // settled before the rest is read: renaming "nope" without a name is applied with no effect,
    // but renaming "a" without one is refused. In a batch, later changes to the same operation
    // win, and one bad change drops the whole batch, including the good ones before it.
    const std::vector<Row> rows = {
        {"a b", "operation.renamed", {{"operation_id", "b"}, {"name", 7}}, "a b{name=7}"},
        {"a b", "operation.renamed", {{"operation_id", "nope"}}, "a b"},
        {"a b", "operation.renamed", {{"operation_id", "a"}}, "!event payload has no name"},
        {"a b", "operation.renamed", {{"name", "N"}}, "!event payload has no operation_id"},
        {"a a", "operation.renamed", {{"operation_id", "a"}, {"name", "N"}}, "a{name=N} a"},
        {"a b",
         "operation.enabled.changed",
         {{"operation_id", "a"}, {"enabled", " TRUE "}},
         "a{on} b"},
        {"a b", "operation.enabled.changed", {{"operation_id", "a"}, {"enabled", "yes"}}, "a b"},
        {"a b", "operation.enabled.changed", {{"operation_id", "a"}, {"enabled", 1.5}}, "a{on} b"},
        {"a b b",
         "operation.enabled.changed",
         {{"operation_id", "nope"}, {"effective_enabled", {{"b", true}, {"a", 0}}}},
         "a b{eff} b{eff}"},
        {"a",
         "operation.surface.changed",
         {{"operation_id", "a"}, {"surface_attached", true}},
         "a{surface}"},
        {"a",
         "operation.image.changed",
         {{"operation_id", "a"}, {"image_attached", "true"}},
         "a{image}"},
        {"a",
         "operation.properties.changed",
         {{"operation_id", "a"},
          {"properties", {{"stepover", 0.4}, {"opEntryStrategy", {{"type", "ramp"}}}}},
          {"resolved", {{"stepover", 0.4}}}},
         "a{entry=ramp,p{\"stepover\":0.4},r{\"stepover\":0.4}}"},
        {"a",
         "operation.properties.changed",
         {{"operation_id", "a"}},
         "!malformed event payload for properties: invalid type: null, expected a map"},
        {"a",
         "operation.entry_point.changed",
         {{"operation_id", "a"}, {"entry_point", {{"x", 1}, {"y", 2.5}}}},
         "a{point=1.0/2.5/0.0}"},
        {"a",
         "operation.entry_point.changed",
         {{"operation_id", "a"}, {"entry_point", "x"}},
         "!malformed event payload for Vec3: invalid type: string \"x\", expected struct Vec3"},
        {"a",
         "operation.entry_strategy.changed",
         {{"operation_id", "a"}, {"op_entry_strategy", {{"type", "helix"}}}},
         "a{entry=helix}"},
        {"a",
         "operation.entry_strategy.changed",
         {{"operation_id", "a"}, {"op_entry_strategy", 1}},
         "!malformed event payload for EntryStrategyDto: invalid type: integer `1`, expected "
         "struct EntryStrategyDto"},
        {"a",
         "operation.tool_preset.changed",
         {{"operation_id", "a"},
          {"tool_preset_id", "tp"},
          {"broken", false},
          {"resolved", {{"rpm", 9000}}}},
         "a{preset=tp,r{\"rpm\":9000}}"},
        {"a",
         "operation.tool_preset.changed",
         {{"operation_id", "a"}, {"tool_preset_id", 5}, {"resolved", {1, 2}}},
         "a{preset=5}"},
        {"a",
         "operation.target.changed",
         {{"operation_id", "a"}, {"edge", {{"part_id", "p"}, {"path_id", "q"}}}},
         "a{edge=p/q}"},
        {"a",
         "operation.target.changed",
         {{"operation_id", "a"}, {"edge", nullptr}, {"islands", {{{"part_id", "p"}}}}},
         "a{islands=1}"},
        {"a",
         "operation.target.changed",
         {{"operation_id", "a"}, {"edge", {{"part_id", "p"}}}, {"islands", nullptr}},
         "!malformed event payload for PathRefDto: invalid type: null, expected a sequence"},
        {"a",
         "operation.tabs.changed",
         {{"operation_id", "a"}, {"tabs", {{"mode", "auto"}}}},
         "a{tabs=auto}"},
        {"a", "operation.tabs.changed", {{"operation_id", "a"}}, "a"},
        {"a",
         "operation.tabs.changed",
         {{"operation_id", "a"}, {"tabs", 3}},
         "!malformed event payload for TabsSpecDto: invalid type: integer `3`, expected struct "
         "TabsSpecDto"},
        {"a",
         "operation.selector.changed",
         {{"operation_id", "a"}, {"selector", {{"name_include", "x"}}}},
         "a{selector}"},
        {"a", "operation.selector.changed", {{"operation_id", "a"}, {"selector", nullptr}}, "a"},
        {"a b",
         "operations.properties.changed",
         {{"changes",
           {{{"operation_id", "b"}, {"properties", {{"k", 1}}}},
            {{"operation_id", "nope"}},
            {{"operation_id", "b"}, {"properties", {{"k", 2}}}, {"resolved", {{"k", 2}}}}}}},
         "a b{p{\"k\":2},r{\"k\":2}}"},
        {"a a",
         "operations.properties.changed",
         {{"changes", {{{"operation_id", "a"}, {"properties", {{"k", 1}}}}}}},
         "a{p{\"k\":1}} a"},
        {"a b", "operations.properties.changed", {{"changes", {{"operation_id", "a"}}}}, "a b"},
        {"a b",
         "operations.properties.changed",
         {{"changes",
           {{{"operation_id", "a"}, {"properties", {{"k", 1}}}}, {{"operation_id", "b"}}}}},
         "!malformed event payload for properties: invalid type: null, expected a map"},
        {"a b",
         "operations.properties.changed",
         {{"changes", {{{"properties", {{"k", 1}}}}}}},
         "!event payload has no operation_id"},
        {"a", "operation.moved", {{"operation_id", "a"}}, "!unhandled event: operation.moved"},
    };
    run_rows(rows, tree, describe_operations);
}

// A group lives in two places, as a node among the operations and as a record in the group list,
// so the rows check both. Creating and deleting have to touch the two together, and a creation
// whose node or record cannot be read adds neither.
TEST(GroupReducer, CreatesRenamesDeletesAndOverrides) {
    // Puts operations and groups side by side, e.g. "G a(G) | G[]", so that a change to only one
    // of them shows.
    const auto both = [](const ReplicaState& state) {
        return describe_operations(state) + " | " + describe_groups(state);
    };
    // The operation side of the new group, placed under G like any other child; the group record
    // travels beside it in the payload.
    const Json node = {{"id", "N"}, {"type", "group"}, {"parent_group_id", "G"}};
    // Overrides are read leniently, unlike a whole GroupDto: " 12.5 " gives 12.5, "fast" and an
    // empty array give 0, true gives 1, rpm 12000.5 gives 12000, and 3000000000, too large for the
    // field, gives 0. Only the entry strategy can refuse the event, and then rpm does not change
    // either. When a group is deleted, just the listed ids lose their parent: c does, though it
    // belongs to H, while b is not listed and keeps naming G.
    const std::vector<Row> rows = {
        {"G a(G) X",
         "group.created",
         {{"node", node}, {"group", {{"id", "N"}}}},
         "G a(G) N(G) X | G[] N[]"},
        {"G a(G) X",
         "group.created",
         {{"node", node}, {"group", "N"}},
         "!malformed event payload for GroupDto: invalid type: string \"N\", expected struct "
         "GroupDto"},
        {"G a(G) X",
         "group.created",
         {{"group", {{"id", "N"}}}},
         "!malformed event payload for OperationDto: invalid type: null, expected struct "
         "OperationDto"},
        {"G a(G) G",
         "group.renamed",
         {{"group_id", "G"}, {"name", "Roughing"}},
         "G{name=Roughing} a(G) G{name=Roughing} | G[]"},
        {"G a(G)", "group.renamed", {{"group_id", "nope"}, {"name", "R"}}, "G a(G) | G[]"},
        {"G a(G)", "group.renamed", Json::object(), "!event payload has no name"},
        {"G a(G)", "group.renamed", {{"name", "R"}}, "!event payload has no group_id"},
        {"G a(G) b(G) H c(H) d(H)",
         "group.deleted",
         {{"group_id", "G"}, {"detached_operation_ids", {"a", "c"}}},
         "a b(G) H c d(H) | H[]"},
        {"G a(G)",
         "group.deleted",
         {{"detached_operation_ids", {"a"}}},
         "!event payload has no group_id"},
        {"G a(G)",
         "group.properties.changed",
         {{"group_id", "G"},
          {"properties",
           {{"h_feed_rate", " 12.5 "},
            {"v_feed_rate", "fast"},
            {"depth_of_cut", Json::array()},
            {"stepover", true},
            {"spring_pass", true},
            {"clear_shoulders", "no"},
            {"expanded", nullptr},
            {"auto_optimize", 2},
            {"rpm", 12000.5},
            {"tool_preset_id", 5},
            {"direction", "CLIMB"},
            {"coolant", nullptr},
            {"finish_pass", 0.25},
            {"lead_type", "ARC"},
            {"lead_radius", 3},
            {"entry_strategy", {{"type", "ramp"}, {"ramp_angle", 3}}},
            {"type", "x"},
            {"side", "TOP"}}},
          {"resolved", {{"a", {{"stepover", 1}}}}}},
         "G a(G){r{\"stepover\":1}} | G[preset=5,h=12.5,v=0.0,doc=0.0,stepover=1.0,rpm=12000,"
         "direction=CLIMB,finish=0.25,spring=1,shoulders=0,auto,entry=ramp,lead=ARC,radius=3.0]"},
        {"G a(G)",
         "group.properties.changed",
         {{"group_id", "G"}, {"properties", {{"rpm", "12000"}, {"expanded", "TRUE"}}}},
         "G a(G) | G[rpm=12000,expanded]"},
        {"G a(G)",
         "group.properties.changed",
         {{"group_id", "G"}, {"properties", {{"rpm", 3000000000LL}}}},
         "G a(G) | G[rpm=0]"},
        {"G a(G)",
         "group.properties.changed",
         {{"group_id", "nope"}, {"properties", {{"rpm", 1}}}, {"resolved", {{"a", {{"k", 1}}}}}},
         "G a(G){r{\"k\":1}} | G[]"},
        {"G a(G)",
         "group.properties.changed",
         {{"group_id", "G"}, {"properties", "rpm"}},
         "G a(G) | G[]"},
        {"G a(G)",
         "group.properties.changed",
         {{"group_id", "G"}, {"properties", {{"rpm", 1}, {"entry_strategy", "ramp"}}}},
         "!malformed event payload for EntryStrategyDto: invalid type: string \"ramp\", expected "
         "struct EntryStrategyDto"},
        {"G a(G)",
         "group.properties.changed",
         {{"properties", {{"rpm", 1}}}},
         "!event payload has no group_id"},
        // The last child moving away leaves an empty child list.
        {"G a(G) H",
         "operation.group.changed",
         {{"operation_id", "a"}, {"parent_group_id", "H"}},
         "G H a(H) | G[] H[]"},
    };
    // Wraps tree so that the rows start with child lists that are known to be wrong.
    const auto fixture = [](const std::string& text) {
        auto state = tree(text);
        // "H" above is a group with no child yet.
        if (text == "G a(G) H") {
            // No word names H as a parent in this text, so tree made only the operation; the row
            // needs the group record too, to show H gaining a child.
            state.groups.push_back(records::GroupDto{});
            state.groups.back().id = "H";
        }
        // Stale child lists, which the applier replaces.
        for (records::GroupDto& group : state.groups) {
            // No operation has this id, so an event that leaves a child list untouched fails the
            // check after the row. It also shows that the lists are rebuilt on events that do not
            // concern the group, such as one for an unknown id.
            group.child_ids = {"stale"};
        }
        return state;
    };
    run_rows(rows, fixture, both);
}

// The setup is taken over as a whole or not at all: a readable material beside a null stock
// changes nothing. The fields are read in a fixed order and the first failure is the one reported.
// With both `keep_outs` and `stock` unreadable the message is about the stock's Vec3, although
// keep_outs is written first in the payload.
TEST(SetupReducer, SeventeenKeysInTheirOrderAllOrNothing) {
    // Has to match describe_project's text for the fixture below character for character, since
    // rows without effect expect exactly this. Another field in describe_project means another
    // entry here.
    const std::string start =
        "name=P machine=m1 material=oak stock=100.0/50.0/10.0 clearance=5.0 safe_z=10.0 skim=1 "
        "zero=0.0/0.0 datum=STOCK_TOP offset=-/- two_sided=- notes=- entry=- voxel=0.0 waste=0 "
        "keep_outs=0";
    // Starts from the unchanged text at every call, so a row that changes several fields needs one
    // stretch that covers them all, as the clearance and safe_z rows do.
    const auto with = [&start](const std::string& from, const std::string& to) {
        std::string out = start;
        // Replaces the first match. `from` has to occur in the text: otherwise find gives npos and
        // replace throws std::out_of_range.
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    // Keys match by exact spelling, so "Name" does nothing, and neither do "id" and "revision".
    // Null clears an optional text such as the machine, but a plain one such as the name becomes
    // the text "null". An empty array for the notes gives empty text, not none. A nested record is
    // replaced, not merged: a stock with only x and y ends with z at 0.0, not the former 10.0. The
    // list fields refuse null but accept an empty array.
    const std::vector<Row> rows = {
        {"", "project.setup.changed", Json::object(), start},
        {"", "project.setup.changed", {{"Name", "x"}, {"id", "q"}, {"revision", 9}}, start},
        {"", "project.setup.changed", {{"machine_id", 42}}, with("machine=m1", "machine=42")},
        {"", "project.setup.changed", {{"machine_id", nullptr}}, with("machine=m1", "machine=-")},
        {"", "project.setup.changed", {{"material", true}}, with("material=oak", "material=true")},
        {"", "project.setup.changed", {{"notes", Json::array()}}, with("notes=-", "notes=")},
        {"", "project.setup.changed", {{"name", nullptr}}, with("name=P", "name=null")},
        {"", "project.setup.changed", {{"z_datum", 7}}, with("datum=STOCK_TOP", "datum=7")},
        {"",
         "project.setup.changed",
         {{"clearance", " 5.5 "}, {"safe_z", true}},
         with("clearance=5.0 safe_z=10.0", "clearance=5.5 safe_z=1.0")},
        {"",
         "project.setup.changed",
         {{"clearance", "abc"}, {"safe_z", 3}},
         with("clearance=5.0 safe_z=10.0", "clearance=0.0 safe_z=3.0")},
        {"", "project.setup.changed", {{"skim_lifts", "yes"}}, start},
        {"", "project.setup.changed", {{"skim_lifts", false}}, with("skim=1", "skim=0")},
        {"",
         "project.setup.changed",
         {{"stock", {{"x", 200}, {"y", 20}}}, {"xy_zero", {1, 2}}},
         with("stock=100.0/50.0/10.0 clearance=5.0 safe_z=10.0 skim=1 zero=0.0/0.0",
              "stock=200.0/20.0/0.0 clearance=5.0 safe_z=10.0 skim=1 zero=1.0/2.0")},
        {"",
         "project.setup.changed",
         {{"work_offset", "G55"},
          {"back_work_offset", "G56"},
          {"two_sided", {{"turn", "END_FOR_END"}}},
          {"entry_strategy", {{"type", "plunge"}}},
          {"optimization", {{"voxel_resolution", 0.5}}},
          {"waste_areas", {{{"path_ids", {"p"}}}}},
          {"keep_outs", {{{"shape", "CIRCLE"}}, Json::object()}}},
         with("offset=-/- two_sided=- notes=- entry=- voxel=0.0 waste=0 keep_outs=0",
              "offset=G55/G56 two_sided=END_FOR_END notes=- entry=plunge voxel=0.5 waste=1 "
              "keep_outs=2")},
        {"", "project.setup.changed", {{"two_sided", nullptr}, {"entry_strategy", nullptr}}, start},
        {"", "project.setup.changed", {{"waste_areas", Json::array()}}, start},
        {"",
         "project.setup.changed",
         {{"material", "pine"}, {"stock", nullptr}},
         "!malformed event payload for Vec3: invalid type: null, expected struct Vec3"},
        {"",
         "project.setup.changed",
         {{"keep_outs", 3}, {"stock", nullptr}},
         "!malformed event payload for Vec3: invalid type: null, expected struct Vec3"},
        {"",
         "project.setup.changed",
         {{"optimization", nullptr}},
         "!malformed event payload for OptimizationConfigDto: invalid type: null, expected struct "
         "OptimizationConfigDto"},
        {"",
         "project.setup.changed",
         {{"waste_areas", nullptr}},
         "!malformed event payload for WasteAreaDto list: invalid type: null, expected a sequence"},
        {"",
         "project.setup.changed",
         {{"keep_outs", Json::object()}},
         "!malformed event payload for KeepOutDto list: invalid type: map, expected a sequence"},
        {"",
         "project.setup.changed",
         {{"xy_zero", "0,0"}},
         "!malformed event payload for Vec2: invalid type: string \"0,0\", expected struct Vec2"},
    };
    // Ignores the row's fixture text, because every row starts from the same project; that is why
    // the rows leave it empty.
    const auto fixture = [](const std::string&) {
        auto state = state_at(4);
        state.project.name = "P";
        state.project.machine_id = "m1";
        state.project.material = "oak";
        state.project.stock = {100, 50, 10};
        state.project.clearance = 5;
        state.project.safe_z = 10;
        state.project.z_datum = "STOCK_TOP";
        return state;
    };
    // Only the project is described here; the groups and operations that a setup event can carry
    // are checked in the next test.
    run_rows(rows, fixture,
             [](const ReplicaState& state) { return describe_project(state.project); });
}

// A change of the two-sided setting carries the groups and operations the
// server rebuilt; an unreadable list drops the whole event.
TEST(SetupReducer, TwoSidedBringsTheGroupAndOperationLists) {
    // The starting tree is the same for all rows, so the outcomes show directly whether a list was
    // replaced or kept.
    const auto fixture = [](const std::string&) { return tree("G a(G) X"); };
    const auto both = [](const ReplicaState& state) {
        // Shows the setting and both lists together, since one event may change all three.
        return (state.project.two_sided ? state.project.two_sided->turn : "-") + " | " +
               describe_operations(state) + " | " + describe_groups(state);
    };
    // A list that is given replaces the old one entirely: in the first row G and X are gone and
    // "a" sits under T. A list that is not given stays: an empty `groups` alone clears the group
    // records, while the operations still name G as parent, which leaves nothing after the last
    // bar. If an entry cannot be read, the setting that came with it is dropped too.
    const std::vector<Row> rows = {
        {"",
         "project.setup.changed",
         {{"two_sided", {{"turn", "SIDE_OVER_SIDE"}}},
          {"groups", {{{"id", "T"}, {"side", "TOP"}}, {{"id", "B"}, {"side", "BOTTOM"}}}},
          {"operations",
           {{{"id", "T"}, {"type", "group"}},
            {{"id", "a"}, {"parent_group_id", "T"}},
            {{"id", "B"}, {"type", "group"}}}}},
         "SIDE_OVER_SIDE | T a(T) B | T[] B[]"},
        {"",
         "project.setup.changed",
         {{"two_sided", nullptr}, {"groups", Json::array()}},
         "- | G a(G) X | "},
        {"",
         "project.setup.changed",
         {{"two_sided", nullptr}, {"groups", {{{"id", 1}}}}},
         "!malformed event payload for GroupDto list: invalid type: integer `1`, expected a "
         "string"},
        {"",
         "project.setup.changed",
         {{"operations", Json::object()}},
         "!malformed event payload for OperationDto list: invalid type: map, expected a sequence"},
    };
    // The shared check of child lists matters in the first row: the new groups arrive without
    // children, and T must end up listing "a".
    run_rows(rows, fixture, both);
}

// Parts are not looked up on import: one id imported twice is two entries,
// and one deletion removes both.
TEST(PartReducer, AnIdImportedTwiceIsDeletedTwice) {
    // Starts with the part "b" at revision 4, so the test also sees that an unrelated part
    // survives both imports and the deletion.
    auto core = bare_core(state_at(4, {"b"}));
    const Json part = {{"part_id", "a"}, {"part", {{"id", "a"}}}, {"paths", {{{"id", "x"}}}}};
    apply_project_event(*core, event("part.imported", 5, part));
    // Sends the same payload again under the next revision, 6, so it counts as a new event and not
    // as a repeat of the first.
    apply_project_event(*core, event("part.imported", 6, part));
    // Fetches the current state at each call instead of holding one, because an applied event
    // publishes a new state. Each part is written as its id, its number of paths and a blank: "a1
    // " is part a with one path.
    const auto ids = [&core] {
        std::string out;
        for (const PartHandle& p : core->current_state()->parts) {
            out += p->part.id + std::to_string(p->paths.size()) + " ";
        }
        return out;
    };
    EXPECT_EQ(ids(), "b0 a1 a1 ");
    apply_project_event(*core, event("part.deleted", 7, {{"part_id", "a"}}));
    EXPECT_EQ(ids(), "b0 ");
    // Three events were applied from revision 4, so 7 shows that none of them was dropped.
    EXPECT_EQ(core->current_state()->revision(), 7);
}

// Fixes the conversions that the lenient rows above rely on. None of these readers fails: what
// cannot be converted becomes 0, false or empty text, so a caller cannot tell a bad value from a
// real 0.
TEST(PayloadReaders, LenientTextsNumbersFlagsAndIdLists) {
    using reducer::value_as_flag;
    using reducer::value_as_integer;
    using reducer::value_as_number;
    using reducer::value_as_text;
    // The columns are the value, then its text, integer, number and flag. Text keeps its blanks,
    // while the number readers trim them: " 42 " stays " 42 " but counts as 42. The integer reader
    // does not round, so 1.5 gives 0 and not 1, and 9223372036854775808, one above the int64
    // maximum, gives 0 too while the number reader keeps it. As a flag, text is true only if it
    // says "true" in some mix of case, so "+7" is false although the number 1.5 is true.
    const std::vector<std::tuple<Json, std::string, int64_t, double, bool>> cases = {
        {"abc", "abc", 0, 0.0, false},
        {" 42 ", " 42 ", 42, 42.0, false},
        {"+7", "+7", 7, 7.0, false},
        {"-", "-", 0, 0.0, false},
        {"1.5", "1.5", 0, 1.5, false},
        {" -2.5e1 ", " -2.5e1 ", 0, -25.0, false},
        {"--1", "--1", 0, 0.0, false},
        {"0x10", "0x10", 0, 0.0, false},
        {" TRUE ", " TRUE ", 0, 0.0, true},
        {"truee", "truee", 0, 0.0, false},
        {1.5, "1.5", 0, 1.5, true},
        {0.0, "0.0", 0, 0.0, false},
        {-3, "-3", -3, -3.0, true},
        {Json(9223372036854775808ULL), "9223372036854775808", 0, 9223372036854775808.0, true},
        {true, "true", 1, 1.0, true},
        {false, "false", 0, 0.0, false},
        {nullptr, "null", 0, 0.0, false},
        {Json::array({1}), "", 0, 0.0, false},
        {Json::object(), "", 0, 0.0, false},
    };
    for (const auto& [value, text, integer, decimal, flag] : cases) {
        // Prints the value under test with a failure, since the four checks below are the same for
        // each row.
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(value_as_text(value), text);
        EXPECT_EQ(value_as_integer(value), integer);
        EXPECT_EQ(value_as_number(value), decimal);
        EXPECT_EQ(value_as_flag(value), flag);
    }
    EXPECT_TRUE(std::isinf(value_as_number(" -Infinity ")));
    // NaN is not equal to itself, so it needs isnan; an equality check would fail even on the
    // right result.
    EXPECT_TRUE(std::isnan(value_as_number("NaN")));
    // Of the spellings of NaN only the plain word is shown to count; the form with brackets is
    // treated like any unreadable text and gives 0.
    EXPECT_EQ(value_as_number("nan(1)"), 0.0);
    // Each entry goes through the same text conversion and none is dropped: 7 becomes "7", null
    // becomes "null" and an array becomes "". The list keeps its length and order.
    EXPECT_EQ(reducer::read_id_list(Json{"a", 7, nullptr, Json::array()}),
              (std::vector<std::string>{"a", "7", "null", ""}));
    // Anything that is not an array gives no ids at all: a single text is not taken as a list of
    // one.
    EXPECT_TRUE(reducer::read_id_list(Json("a")).empty());
    EXPECT_TRUE(reducer::read_id_list(Json()).empty());
}

}  // namespace
}  // namespace velloran_client::project::reducers_test
