// Loading a project file's operation rows: the kinds by type text, the
// common and per-kind columns, tabs, images, surface sources, selectors and
// the assembled tree.

#include "rid_uri/project/project_load_operations.hpp"

#include <cmath>
#include <string>
#include <typeindex>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "project_load_support.hpp"
#include "rid_uri/operation/bore/bore_operation.hpp"
#include "rid_uri/operation/chamfer/chamfer_operation.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/drill/drill_operation.hpp"
#include "rid_uri/operation/engrave/engrave_operation.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/laser/laser_stippling.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::project::project_load_operations_test {
namespace {

using lib_base::Uuid;
using operation::OperationGroup;
using operation::SharedNode;
using property::PropertyValue;
using test_support::LoadedFile;

// Writes n as decimal digits in the last group, zero-padded to twelve, so uuid(7) ends in
// 000000000007. Row ids and the uuids expected in assertions both come from here, so a test can
// name a row by its small integer throughout.
Uuid uuid(int n) {
    return Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n)).value();
}

// uuid_map rows for 1 to 40.
std::string mapped() {
    // Builds one multi-row INSERT; the first tuple gets no leading comma. Ids that a test stores
    // in an operation, tool, edge or path column have to stay within 1 to 40 to resolve to a uuid.
    std::string sql = "INSERT INTO uuid_map (int_id, uuid) VALUES ";
    for (int id = 1; id <= 40; ++id) {
        sql += fmt::format("{}({}, '{}')", id == 1 ? "" : ", ", id, uuid(id).to_string());
    }
    return sql + ";";
}

// An operation row with the given extra columns and values.
std::string op(int id, std::string_view type, std::string_view columns = "",
               std::string_view values = "") {
    // The columns and values are spliced in as raw SQL, so both lists need the same length and
    // text values carry their own quotes. op(3, "group", "side", "'TOP'") becomes INSERT INTO
    // operation (id, type, name, side) VALUES (3, 'group', 'op3', 'TOP'). The name is derived from
    // the id, which lets tree tests identify rows by name.
    return fmt::format("INSERT INTO operation (id, type, name{}{}) VALUES ({}, '{}', 'op{}'{}{});",
                       columns.empty() ? "" : ", ", columns, id, type, id,
                       values.empty() ? "" : ", ", values);
}

// Holds one database, the project it is loaded into and the result of that load. Members are
// initialised in declaration order and load() reads both file and project, so result has to stay
// declared last.
struct Loaded {
    LoadedFile file;
    std::shared_ptr<Project> project =
        Project::create("P", "", Vec3{300, 200, 18}, Machine::create("M"));
    CamResult<void> result;

    // The uuid_map rows go in ahead of the test's own rows, and the load runs as part of
    // construction. A test that needs a differently prepared project therefore has to replace
    // project and call load() again.
    explicit Loaded(const std::string& sql) : file(mapped() + sql), result(load()) {}

    // Loads into whatever project currently points to and returns the result without storing it.
    // After a second call, result and outcome() still describe the load made by the constructor,
    // so tests check the returned value instead.
    CamResult<void> load() { return load_operations(*file.db, file.map, *project); }
    // Folds success and the error text into one string, so a single comparison checks either, and
    // a failed assertion prints the loader's message.
    std::string outcome() const { return result ? "loaded" : result.error().message(); }
    std::vector<SharedNode> top() const { return project->root_group()->children(); }
    // The only top-level node as the kind.
    template <typename Kind>
    Kind& only() const {
        // The checks are EXPECT because gtest's ASSERT macros need a function returning void. The
        // reference points into the project's tree, not into the local vector, so it is valid as
        // long as the Loaded object and its project are kept.
        const auto nodes = top();
        EXPECT_EQ(nodes.size(), 1u) << outcome();
        auto* kind = nodes.empty() ? nullptr : dynamic_cast<Kind*>(nodes.front().get());
        EXPECT_NE(kind, nullptr) << outcome();
        return *kind;
    }
};

// The names of a group's children, in order.
std::vector<std::string> names(const std::vector<SharedNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& node : nodes) {
        out.push_back(node->name());
    }
    return out;
}

// Dereferences as_group() directly, so the node passed in has to be a group.
std::vector<std::string> child_names(const SharedNode& node) {
    return names(node->as_group()->children());
}

TEST(LoadOperations, EveryTypeTextMakesItsKind) {
    struct Case {
        std::string_view type;
        std::type_index kind;
    };
    using namespace operation;
    // Several texts share a class: pocket, facing and clear_outside are told apart by kind(),
    // checked further down, while contour and helical_contour both give a ContourOperation.
    const Case cases[] = {
        {"pocket", typeid(pocket::PocketOperation)},
        {"facing", typeid(pocket::PocketOperation)},
        {"clear_outside", typeid(pocket::PocketOperation)},
        {"contour", typeid(ContourOperation)},
        {"helical_contour", typeid(ContourOperation)},
        {"bore", typeid(BoreOperation)},
        {"engrave", typeid(EngraveOperation)},
        {"drill", typeid(DrillOperation)},
        {"chamfer", typeid(ChamferOperation)},
        {"vcarve", typeid(vcarve::VCarveOperation)},
        {"pin_holes", typeid(PinHolesOperation)},
        {"pin_check", typeid(PinCheckOperation)},
        {"pause", typeid(PauseOperation)},
        {"laser_contour", typeid(LaserContourOperation)},
        {"laser_engrave", typeid(LaserEngraveOperation)},
        {"laser_fill", typeid(LaserFillOperation)},
        {"laser_raster", typeid(LaserRasterOperation)},
        {"laser_halftone", typeid(LaserHalftoneOperation)},
        {"laser_stippling", typeid(LaserStipplingOperation)},
        {"surface_finish", typeid(SurfaceFinishOperation)},
        {"surface_roughing", typeid(SurfaceRoughingOperation)},
    };
    std::string sql;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Ids start at 1 because uuid_map does, while sort_order is the table index. That makes
        // the loaded order equal the table order, so nodes[i] can be compared with cases[i]
        // directly.
        sql += op(static_cast<int>(i) + 1, cases[i].type, "sort_order", std::to_string(i));
    }
    Loaded loaded(sql);
    ASSERT_EQ(loaded.outcome(), "loaded");
    const auto nodes = loaded.top();
    ASSERT_EQ(nodes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Compares the concrete type of the node, so a row that produced a related class instead
        // would still be caught.
        EXPECT_EQ(nodes[i]->type_id(), cases[i].kind) << cases[i].type;
        EXPECT_EQ(nodes[i]->id(), uuid(static_cast<int>(i) + 1));
        EXPECT_EQ(nodes[i]->name(), fmt::format("op{}", i + 1));
    }
    using pocket::PocketKind;
    EXPECT_EQ(dynamic_cast<pocket::PocketOperation&>(*nodes[1]).kind(), PocketKind::Facing);
    EXPECT_EQ(dynamic_cast<pocket::PocketOperation&>(*nodes[2]).kind(), PocketKind::ClearOutside);

    // Type text is matched exactly: a capital letter, a trailing space, an unknown word and an
    // empty text are each refused. The message repeats the text as stored, so the empty one leaves
    // two spaces before the bracket.
    for (const std::string_view type : {"Pocket", "group ", "laser_hatch", ""}) {
        Loaded bad(op(3, type));
        EXPECT_EQ(bad.outcome(), fmt::format("Unknown operation type: {} [operation row 3]", type));
        EXPECT_TRUE(bad.top().empty());
    }
    // The factory makes operations, not groups, and answers null for "group". The loader accepts
    // "group" rows all the same, as the tree tests show, so it has to create those without this
    // function.
    EXPECT_EQ(operation::create_operation("group", uuid(1), "g"), nullptr);
}

// The constructors' initial state, as the operation kind factory makes it.
TEST(LoadOperations, ConstructorsStartFromTheKindDefaults) {
    using namespace operation;
    // Each kind is turned into text and back through the factory, so a kind that to_string names
    // but create_operation does not know fails here as well.
    for (const auto kind : all_operation_kinds()) {
        const auto node = create_operation(to_string(kind), uuid(1), "n");
        ASSERT_NE(node, nullptr) << to_string(kind);
        const OperationCore& core = node->core();
        // The whole parameter struct is compared with a default one, so a constructor that presets
        // any common parameter is noticed without listing the fields.
        EXPECT_EQ(core.params(), OperationParams{}) << to_string(kind);
        EXPECT_TRUE(core.enabled());
        EXPECT_EQ(core.face(), Face::Front);
        // One expression covers all the optional links: a single one that is set makes it true.
        // The project and parent are empty because the node has not been added to a tree.
        EXPECT_FALSE(core.tool_preset_id() || core.edge_id() || core.entry_point() ||
                     core.path_selector() || core.project() || core.parent());
        EXPECT_TRUE(core.island_ids().empty());
        // VCarve and PinCheck are the two kinds that start with this flag true; for the others it
        // has to be false.
        EXPECT_EQ(core.explicit_end_depth(),
                  kind == OperationKind::VCarve || kind == OperationKind::PinCheck)
            << to_string(kind);
    }
    const auto make = [](std::string_view type) { return create_operation(type, uuid(1), "n"); };
    const auto contour = std::dynamic_pointer_cast<ContourOperation>(make("helical_contour"));
    // Even for helical_contour the descent starts unset, so the type text alone does not fill in
    // that field.
    EXPECT_FALSE(contour->state().side || contour->state().offset || contour->state().descent ||
                 contour->state().tabs);
    const auto pocket = std::dynamic_pointer_cast<pocket::PocketOperation>(make("pocket"));
    EXPECT_FALSE(pocket->clearing().clearing_strategy() || pocket->clearing().angle() ||
                 pocket->clearing().order() || pocket->clearing().micro_retract() ||
                 pocket->clearing().wall_last() || pocket->clearing().clear_by_level());
    const auto laser_contour =
        std::dynamic_pointer_cast<LaserContourOperation>(make("laser_contour"));
    const LineSettings line = laser_contour->line().settings();
    EXPECT_FALSE(line.power || line.num_passes || line.z_step);
    // The speed is a plain enum with AsSet as its starting value, unlike the power, pass count and
    // z step, which are optional and start empty.
    EXPECT_EQ(line.speed, LaserSpeed::AsSet);
    const LaserContourState lc = laser_contour->state();
    EXPECT_FALSE(lc.side || lc.offset || lc.cut_depth_per_pass || lc.extra_passes || lc.tabs);
    const auto fill = std::dynamic_pointer_cast<LaserFillOperation>(make("laser_fill"));
    EXPECT_EQ(fill->fill_settings().pattern, LaserFillPattern::Raster);
    EXPECT_EQ(fill->line().settings().speed, LaserSpeed::AsSet);
    const auto raster = std::dynamic_pointer_cast<LaserRasterOperation>(make("laser_raster"));
    const RasterSettings r = raster->raster_settings();
    EXPECT_EQ(std::tuple(r.image, r.dpmm, r.min_power, r.max_power, r.bidirectional),
              std::tuple(nullptr, 10.0, 0, 255, true));
    const auto halftone = std::dynamic_pointer_cast<LaserHalftoneOperation>(make("laser_halftone"));
    const HalftoneSettings h = halftone->halftone_settings();
    EXPECT_EQ(std::tuple(h.image, h.dpmm, h.power, h.dither_method, h.bidirectional),
              std::tuple(nullptr, 10.0, 255, DitherMethod::FloydSteinberg, true));
    const auto stipple =
        std::dynamic_pointer_cast<LaserStipplingOperation>(make("laser_stippling"));
    const StipplingSettings s = stipple->stippling_settings();
    EXPECT_EQ(std::tuple(s.image, s.dpmm, s.power, s.relaxation_iterations, s.min_pulse_ms,
                         s.max_pulse_ms),
              std::tuple(nullptr, 10.0, 255, 30, 5, 40));
    // The default seed is a fixed constant rather than a fresh random number. The test on files
    // with a NULL seed relies on this to get equal values from two separate loads.
    EXPECT_EQ(s.seed, kNewStipplingSeed);
    const auto finish = std::dynamic_pointer_cast<SurfaceFinishOperation>(make("surface_finish"));
    const FinishState f = finish->finish_state();
    EXPECT_EQ(std::tuple(f.sample_step, f.scan_along_x, f.steep_angle_threshold, f.scallop_height),
              std::tuple(0.5, true, 45.0, 0.0));
    EXPECT_EQ(finish->source(), nullptr);
    const auto rough =
        std::dynamic_pointer_cast<SurfaceRoughingOperation>(make("surface_roughing"));
    EXPECT_EQ(
        std::pair(rough->roughing_state().finish_allowance, rough->roughing_state().slice_step),
        std::pair(0.5, 0.5));
    const auto vcarve = std::dynamic_pointer_cast<vcarve::VCarveOperation>(make("vcarve"));
    // Keeps false and unset apart: flatBottom starts as a stored false, whereas toleranceMode has
    // no value at all. Comparing both with false would hide that difference.
    EXPECT_EQ(vcarve->settings()->get("flatBottom"), PropertyValue::of_bool(false));
    EXPECT_FALSE(vcarve->settings()->get("toleranceMode"));
    const auto pin_check = std::dynamic_pointer_cast<PinCheckOperation>(make("pin_check"));
    EXPECT_FALSE(pin_check->state().power || pin_check->state().message);
    const auto pins = std::dynamic_pointer_cast<PinHolesOperation>(make("pin_holes"));
    EXPECT_FALSE(pins->state().overcut || pins->state().power || pins->state().passes);
}

TEST(LoadOperations, CommonColumnsAndEntryPoint) {
    Loaded loaded(
        op(1, "contour",
           "tool_preset_id, edge_id, enabled, entry_point_x, entry_point_y, start_depth, "
           "end_depth, h_feed_rate, v_feed_rate, depth_of_cut, stepover, rpm, finish_pass, "
           "spring_pass, clear_shoulders, entries_in_waste, lead_type, lead_radius, lead_length, "
           "lead_overlap, direction, op_entry_strategy, op_entry_strategy_ramp_angle, coolant, "
           "face",
           "2, 3, 0, 5, NULL, -1, -6, 900, 300, 2, 0.4, 18000, 0.2, 1, 0, 0, 'ARC', 1.5, 2.5, "
           "0.5, 'CONVENTIONAL', 'ramp', 4, 'MIST', 'BACK'"));
    auto& contour = loaded.only<operation::ContourOperation>();
    const auto& core = contour.core();
    EXPECT_EQ(core.tool_preset_id(), uuid(2));
    EXPECT_EQ(core.edge_id(), uuid(3));
    EXPECT_FALSE(core.enabled());
    // entry_point_x decides whether there is a point. With x = 5 and y NULL the missing coordinate
    // becomes 0, and z is 0 too, giving {5, 0, 0}.
    EXPECT_EQ(core.entry_point(), (rid_uri::Point3D{5, 0, 0}));
    // Filled field by field and compared as a whole, so a column that lands in the wrong parameter
    // fails the test twice over: one field is missing and another is unexpected.
    operation::OperationParams expected;
    expected.start_depth = -1;
    expected.end_depth = -6;
    expected.h_feed_rate = 900;
    expected.v_feed_rate = 300;
    expected.depth_of_cut = 2;
    expected.stepover = 0.4;
    expected.rpm = 18000;
    expected.finish_pass = 0.2;
    expected.spring_pass = true;
    expected.clear_shoulders = false;
    expected.entries_in_waste = false;
    expected.lead_type = property::LeadType::Arc;
    expected.lead_radius = 1.5;
    expected.lead_length = 2.5;
    expected.lead_overlap = 0.5;
    expected.direction = property::CutDirection::Conventional;
    // Two columns combine into one value: op_entry_strategy picks the ramp and
    // op_entry_strategy_ramp_angle supplies its 4. This strategy text is lower case, while the
    // lead type, direction and coolant texts are upper case.
    expected.entry_strategy = property::entry_ramp(4).value();
    expected.coolant = property::Coolant::Mist;
    EXPECT_EQ(core.params(), expected);
    EXPECT_EQ(core.face(), operation::Face::Back);

    // enabled 5 enables; entry_point_x NULL leaves the point unset whatever
    // y holds; rpm beyond 32 bits reads as unset.
    Loaded other(op(1, "drill", "enabled, entry_point_y, rpm", "5, 5, 3000000000"));
    auto& drill = other.only<operation::DrillOperation>();
    EXPECT_TRUE(drill.core().enabled());
    EXPECT_FALSE(drill.core().entry_point());
    // 3000000000 is above 2147483647, the largest signed 32-bit value. For rpm that reads as no
    // value and the load succeeds, whereas laser_power on a laser contour fails the load for the
    // same reason.
    EXPECT_FALSE(drill.core().rpm());
}

TEST(LoadOperations, BadCommonValuesNameTheRow) {
    // Enum texts are compared with case, and an unknown one stops the load instead of falling back
    // to a default. The rpm case differs: a real number in an integer column is a type error, not
    // an unset value. Its message carries the column's position, 18, so adding or moving columns
    // ahead of rpm in the loader's query changes the expected text.
    const std::pair<std::string, std::string> cases[] = {
        {op(4, "contour", "lead_type", "'arc'"), "Unknown lead type: arc [operation row 4]"},
        {op(4, "contour", "direction", "'Climb'"),
         "Unknown cut direction: Climb [operation row 4]"},
        {op(4, "contour", "coolant", "'FLOOD'"), "Unknown coolant: FLOOD [operation row 4]"},
        {op(4, "contour", "face", "'front'"), "Unknown face: front [operation row 4]"},
        {op(4, "group", "side", "'Top'"), "Unknown group side: Top [operation row 4]"},
        {op(4, "contour", "rpm", "1000.5"),
         "Invalid column type Real at index: 18, name: rpm [operation row 4]"},
    };
    for (const auto& [sql, message] : cases) {
        // Row 1 is valid and comes first, which gives the emptiness check its meaning: an
        // operation read successfully before the error must not be left in the project either.
        Loaded loaded(op(1, "drill") + sql);
        EXPECT_EQ(loaded.outcome(), message);
        // Nothing of a failed load reaches the project.
        EXPECT_TRUE(loaded.top().empty());
    }
}

TEST(LoadOperations, AStoredNanReadsAsNull) {
    Loaded loaded(op(1, "contour", "start_depth, contour_offset", "-1, 2"));
    // NaN has no literal in SQL, so it is bound as a parameter to an existing row. SQLite stores a
    // bound NaN as NULL, which is why both columns, -1 and 2 before the update, read back as
    // unset.
    const persistence::SqlValue nan[] = {std::nan("")};
    EXPECT_EQ(
        persistence::execute_with_values(
            *loaded.file.db, "UPDATE operation SET start_depth = ?1, contour_offset = ?1", nan)
            .value(),
        1);
    // The constructor has already loaded row 1 into the first project. Loading again needs an
    // empty one, since only() expects exactly one top-level node.
    loaded.project = Project::create("P", "", Vec3{300, 200, 18}, Machine::create("M"));
    ASSERT_TRUE(loaded.load());
    auto& contour = loaded.only<operation::ContourOperation>();
    EXPECT_FALSE(contour.core().start_depth());
    EXPECT_FALSE(contour.state().offset);
}

TEST(LoadOperations, TreeFromParentIds) {
    // Ties of sort order go by the integer id: child 9 before child 11 (as
    // text, "11" would come first). The child row 9 comes before its group
    // 12; 13 names an operation as parent and 14 a missing row, so both stay
    // out; the groups 15 and 16 name each other and 17 itself, so they stay
    // out too.
    Loaded loaded(
        op(10, "drill") + op(9, "drill", "parent_id", "12") +
        op(12, "group", "expanded, auto_optimize, tool_preset_id, enabled", "1, 1, 2, 0") +
        op(11, "drill", "parent_id", "12") + op(13, "drill", "parent_id", "10") +
        op(14, "drill", "parent_id", "30") + op(15, "group", "parent_id", "16") +
        op(16, "group", "parent_id", "15") + op(17, "group", "parent_id", "17") +
        op(18, "drill", "parent_id", "15") + op(40, "pause", "sort_order", "-1") +
        "INSERT INTO operation (id, type, name) VALUES ('x', 'drill', 'no id');");
    // Rows that cannot be reached from the root are dropped without an error. Row 18 goes with its
    // parent 15, which is itself in a cycle with 16, and the row whose id is the text 'x' is
    // skipped too. Parent 30 has a uuid_map entry but no operation row, so being mapped is not
    // enough to act as a parent.
    ASSERT_EQ(loaded.outcome(), "loaded");
    const auto top = loaded.top();
    // op40 leads because of its sort_order of -1; op10 and op12 tie and follow by id. The high id
    // of the first shows that sort_order is compared before the id.
    EXPECT_EQ(names(top), (std::vector<std::string>{"op40", "op10", "op12"}));
    const auto& group = *top[2]->as_group();
    EXPECT_EQ(child_names(top[2]), (std::vector<std::string>{"op9", "op11"}));
    EXPECT_TRUE(group.expanded());
    EXPECT_TRUE(group.auto_optimize());
    EXPECT_FALSE(group.enabled());
    EXPECT_FALSE(group.side());
    EXPECT_EQ(group.tool_preset_id(), uuid(2));
    // Adding a node to the tree gives it its link to the project; a freshly created operation has
    // none.
    EXPECT_EQ(top[0]->core().project(), loaded.project);
}

TEST(LoadOperations, TwoSidedTopLevelNodesGoUnderTop) {
    Loaded loaded(op(1, "drill", "sort_order", "0") +
                  op(2, "group", "side, sort_order", "'BOTTOM', 1") +
                  op(3, "group", "side, sort_order", "'TOP', 2") +
                  op(4, "drill", "sort_order", "3") + op(5, "group", "sort_order", "4"));
    // The constructor's load went into a one-sided project, so its tree is of no use here. A new
    // project is made two-sided before loading, because the loader consults that setting while it
    // places top-level nodes.
    loaded.project = Project::create("P", "", Vec3{300, 200, 18}, Machine::create("M"));
    // The two points lie 10 outside the 300 given to Project::create, at -10 and 310, and at 100,
    // half of its 200. value() requires create to accept them.
    loaded.project->set_two_sided(
        TwoSided::create(Turn::EndForEnd, {-10, 100}, {310, 100}, 6, 0).value());
    ASSERT_TRUE(loaded.load());
    // Row 1 comes before the Top group exists: it goes to Root.
    const auto top = loaded.top();
    // Placement follows sort order. op2 and op3 carry a side of their own and stay on the root;
    // op4 and op5 come after the Top group op3 and go under it, whether they are an operation or a
    // group without a side.
    EXPECT_EQ(names(top), (std::vector<std::string>{"op1", "op2", "op3"}));
    EXPECT_EQ(top[1]->as_group()->side(), operation::Side::Bottom);
    EXPECT_EQ(child_names(top[2]), (std::vector<std::string>{"op4", "op5"}));
}

TEST(LoadOperations, IslandsAndSelector) {
    Loaded loaded(op(1, "pocket", "selector_predicate", "'inc:role=copper|layer=top;ni:P*;zz:1'") +
                  op(2, "pocket", "selector_predicate, sort_order", "'  ', 1") +
                  op(3, "pocket", "sort_order", "2") +
                  "INSERT INTO operation_island (operation_id, path_id, sort_order) VALUES "
                  "(1, 7, 1), (1, 5, 0), (1, 'gone', 2), (1, 33, 3);");
    ASSERT_EQ(loaded.outcome(), "loaded");
    const auto top = loaded.top();
    ASSERT_EQ(top.size(), 3u);
    // Islands follow their own sort_order, so 5 comes before 7 although it was inserted later. The
    // text id 'gone' has no uuid and is skipped, and 33 still follows. A uuid_map entry is enough
    // for an island: the rows inserted here define no path.
    EXPECT_EQ(top[0]->core().island_ids(), (std::vector<Uuid>{uuid(5), uuid(7), uuid(33)}));
    selector::PathSelector selector;
    // In the stored text a semicolon separates clauses, a bar separates tags within inc, and an
    // equals sign splits key from value. The unknown clause zz:1 is ignored and leaves no trace in
    // the selector.
    selector.include_tags = {{"role", "copper"}, {"layer", "top"}};
    selector.name_include = "P*";
    EXPECT_EQ(top[0]->core().path_selector(), selector);
    // Blank text and NULL differ: two spaces give a selector with no conditions, while NULL gives
    // no selector at all.
    EXPECT_EQ(top[1]->core().path_selector(), selector::PathSelector{});
    EXPECT_FALSE(top[2]->core().path_selector());
}

TEST(LoadOperations, ContourColumnsAndTabs) {
    Loaded loaded(op(1, "helical_contour", "contour_side, contour_offset, contour_descent",
                     "'INSIDE', 0.25, 'STEPPED'"));
    const auto state = loaded.only<operation::ContourOperation>().state();
    EXPECT_EQ(state.side, operation::ContourSide::Inside);
    EXPECT_EQ(state.offset, 0.25);
    EXPECT_EQ(state.descent, operation::ContourDescent::Stepped);
    // The row leaves tab_mode NULL, and that means no tabs value, as distinct from tabs whose mode
    // is Off.
    EXPECT_FALSE(state.tabs);

    using operation::TabMode;
    using operation::Tabs;
    // Sets the fields directly instead of going through the Tabs constructors, so the expected
    // values do not depend on the rules of those functions. The result is optional to match what
    // tabs() returns.
    const auto tabs = [](TabMode mode, uint64_t count, double width, double height, bool split,
                         std::vector<rid_uri::Point3D> positions = {}) {
        Tabs t;
        t.mode = mode;
        t.auto_count = count;
        t.width = width;
        t.height = height;
        t.split_faces = split;
        t.manual_positions = std::move(positions);
        return std::optional<Tabs>(t);
    };
    // The row with sort_order 1 is inserted first, so the expected order {1, 2, 0.5}, {4, 5, 0}
    // can come only from sorting.
    const std::string positions =
        "INSERT INTO operation_tab (operation_id, sort_order, x, y, z) VALUES "
        "(1, 1, 4, 5, 0), (1, 0, 1, 2, 0.5);";
    // MANUAL without position rows becomes Auto, with the stored count or 1 when that is NULL.
    // With two positions the count is 2, from the positions, and the stored 9 is ignored. A count
    // of -3 becomes 0, and a NULL width or height becomes 0. OFF clears the other fields whatever
    // was stored. A NULL mode yields no tabs even when position rows exist.
    const std::tuple<std::string, std::string, std::optional<Tabs>> cases[] = {
        {"'MANUAL', NULL, 3, 1, NULL", "", tabs(TabMode::Auto, 1, 3, 1, false)},
        {"'MANUAL', 4, 3, 1, 1", "", tabs(TabMode::Auto, 4, 3, 1, true)},
        {"'MANUAL', 9, 3, NULL, 1", positions,
         tabs(TabMode::Manual, 2, 3, 0, true, {{1, 2, 0.5}, {4, 5, 0}})},
        {"'AUTO', -3, NULL, 2, 0", "", tabs(TabMode::Auto, 0, 0, 2, false)},
        {"'OFF', 4, 3, 1, 1", "", tabs(TabMode::Off, 0, 0, 0, false)},
        {"NULL, 4, 3, 1, 1", positions, std::nullopt},
    };
    for (const auto& [values, side_rows, expected] : cases) {
        // Both contour kinds read the same tab columns, so each case runs for both and is checked
        // through their common interface.
        for (const std::string_view type : {"contour", "laser_contour"}) {
            Loaded with_tabs(op(1, type,
                                "tab_mode, tab_auto_count, tab_width, tab_height, tab_split_faces",
                                values) +
                             side_rows);
            // at() throws on an empty vector, so a load that failed ends the test here instead of
            // reading past the end.
            const auto& node = *with_tabs.top().at(0);
            EXPECT_EQ(node.as_contour_like()->tabs(), expected) << type << " " << values;
        }
    }
    Loaded bad(op(2, "contour", "tab_mode", "'auto'"));
    EXPECT_EQ(bad.outcome(), "Unknown tab mode: auto [operation row 2]");
    Loaded stepped(op(2, "contour", "contour_descent", "'stepped'"));
    EXPECT_EQ(stepped.outcome(), "Unknown contour descent: stepped [operation row 2]");
}

TEST(LoadOperations, LaserLineColumns) {
    Loaded loaded(op(1, "laser_contour",
                     "laser_power, laser_num_passes, laser_z_step, laser_cut_depth_per_pass, "
                     "laser_extra_passes, laser_speed, contour_side, contour_offset",
                     "800, 3, 0.5, 0.2, 1, 'FASTEST', 'ON_LINE', -0.1"));
    auto& contour = loaded.only<operation::LaserContourOperation>();
    // The values are split over two objects: power, passes, z step and speed belong to the line
    // settings, which engrave and fill operations have as well, and the rest to the contour's own
    // state.
    const auto line = contour.line().settings();
    EXPECT_EQ(line.power, 800);
    EXPECT_EQ(line.num_passes, 3);
    EXPECT_EQ(line.z_step, 0.5);
    EXPECT_EQ(line.speed, operation::LaserSpeed::Fastest);
    const auto state = contour.state();
    EXPECT_EQ(state.cut_depth_per_pass, 0.2);
    EXPECT_EQ(state.extra_passes, 1);
    EXPECT_EQ(state.side, operation::ContourSide::OnLine);
    EXPECT_EQ(state.offset, -0.1);

    // A NULL speed is AS_SET on every kind that has one.
    Loaded speeds(op(1, "laser_contour") + op(2, "laser_engrave") + op(3, "laser_fill"));
    ASSERT_EQ(speeds.outcome(), "loaded");
    for (const auto& node : speeds.top()) {
        // Read through the generic settings, the speed is a stored AS_SET and not an absent value,
        // so a reader of the property need not handle a missing speed.
        EXPECT_EQ(node->settings()->get("laserSpeed"), PropertyValue::of_enum("AS_SET"));
    }

    // Each column has its own set of texts: ON_LINE is valid for contour_side but not for
    // chamfer_side. The trailing space in 'NONE ' makes it unknown and shows up as a second space
    // in the message. A laser_power of 5000000000 does not fit the integer column's range and is
    // refused by column name.
    const std::pair<std::string, std::string> refused[] = {
        {op(5, "laser_contour", "laser_power", "5000000000"),
         "Integer 5000000000 out of range for column laser_power [operation row 5]"},
        {op(5, "laser_engrave", "laser_speed", "'fastest'"),
         "Unknown laser speed: fastest [operation row 5]"},
        {op(5, "laser_fill", "laser_fill_pattern", "'Auto'"),
         "Unknown laser fill pattern: Auto [operation row 5]"},
        {op(5, "laser_halftone", "laser_dither_method", "'NONE '"),
         "Unknown dither method: NONE  [operation row 5]"},
        {op(5, "chamfer", "chamfer_side", "'ON_LINE'"),
         "Unknown chamfer side: ON_LINE [operation row 5]"},
        {op(5, "vcarve", "tolerance_mode", "'LOOSE'"),
         "Unknown tolerance mode: LOOSE [operation row 5]"},
        {op(5, "laser_contour", "contour_side", "'LEFT'"),
         "Unknown contour side: LEFT [operation row 5]"},
    };
    for (const auto& [sql, message] : refused) {
        EXPECT_EQ(Loaded(sql).outcome(), message);
    }
    // The pin kinds read the power leniently.
    Loaded pin(op(1, "pin_check", "laser_power, pause_message", "5000000000, 'Look'"));
    const auto pin_state = pin.only<operation::PinCheckOperation>().state();
    // The same 5000000000 that fails a laser contour reads as unset here, and the rest of the row,
    // such as the message, is still loaded.
    EXPECT_FALSE(pin_state.power);
    EXPECT_EQ(pin_state.message, "Look");
}

TEST(LoadOperations, PocketClearingColumns) {
    using operation::pocket::PocketOperation;
    using toolpath::plan::ClearingOrder;
    // The order column takes precedence over the older-style flag: row 1 has OUTSIDE_IN and
    // inside_out 1 and ends up OutsideIn. Row 2 has just the flag 1, giving InsideOut, and row 3
    // the flag 0, giving OutsideIn.
    Loaded loaded(op(1, "pocket", "clearing_strategy, clearing_angle, clearing_order, inside_out",
                     "'line', 30, 'OUTSIDE_IN', 1") +
                  op(2, "facing", "clearing_strategy, inside_out, sort_order", "'Line', 1, 1") +
                  op(3, "clear_outside",
                     "inside_out, micro_retract, wall_last, clear_by_level, sort_order",
                     "0, 0.3, 1, 0, 2") +
                  op(4, "pocket", "clearing_order, inside_out, sort_order", "'sideways', 1, 3") +
                  op(5, "pocket", "sort_order", "4"));
    ASSERT_EQ(loaded.outcome(), "loaded");
    const auto top = loaded.top();
    const auto clearing = [&](size_t i) -> operation::pocket::PocketSettings& {
        return dynamic_cast<PocketOperation&>(*top.at(i)).clearing();
    };
    EXPECT_EQ(clearing(0).clearing_strategy(),
              operation::pocket::ClearingStrategy(operation::pocket::LineClearingStrategy{}));
    EXPECT_EQ(clearing(0).angle(), 30.0);
    EXPECT_EQ(clearing(0).order(), ClearingOrder::OutsideIn);
    // 'Line' with a capital is not recognised and leaves the strategy unset. Unlike the contour
    // and laser enum texts, an unknown clearing text does not fail the load.
    EXPECT_FALSE(clearing(1).clearing_strategy());
    EXPECT_EQ(clearing(1).order(), ClearingOrder::InsideOut);
    EXPECT_EQ(clearing(2).order(), ClearingOrder::OutsideIn);
    EXPECT_EQ(clearing(2).micro_retract(), 0.3);
    EXPECT_EQ(clearing(2).wall_last(), true);
    // Comparing the optional with false also proves that it is set: an empty optional would not be
    // equal. The stored 0 must survive as a real choice.
    EXPECT_EQ(clearing(2).clear_by_level(), false);
    // An unknown order text still blocks the flag: row 4 has inside_out 1, yet its order stays
    // unset rather than becoming InsideOut. Row 5 reaches the same state with both columns NULL.
    EXPECT_FALSE(clearing(3).order());
    EXPECT_FALSE(clearing(4).order());
}

TEST(LoadOperations, OtherKindColumns) {
    // The sort_order equals the row id, so row n is found at index n - 1. Kinds share columns
    // freely: laser_power, for example, feeds pin holes, fill, halftone and stippling, each into
    // its own state.
    Loaded loaded(
        op(1, "chamfer", "chamfer_depth, chamfer_side, sort_order", "1.5, 'INSIDE', 1") +
        op(2, "vcarve",
           "tolerance_mode, z_tolerance, max_z_raise, significance_threshold, flat_bottom, "
           "vcarve_floor_stepover, sort_order",
           "'CUSTOM', 0.01, 0.2, 0.05, 1, 0.1, 2") +
        op(3, "drill", "drill_peck_depth, sort_order", "2, 3") +
        op(4, "pause", "pause_message, sort_order", "'Flip it', 4") +
        op(5, "pin_holes", "pin_overcut, laser_power, laser_num_passes, sort_order",
           "1.2, 300, 2, 5") +
        op(6, "laser_fill",
           "laser_power, laser_num_passes, laser_z_step, laser_hatch_angle, "
           "laser_overscan_distance, laser_line_spacing, laser_fill_pattern, "
           "laser_concentric_below, laser_pulse_ms, sort_order",
           "700, 2, 0.1, 45, 3, 0.08, 'AUTO', 2.5, 12, 6") +
        op(7, "laser_halftone",
           "laser_power, laser_dpmm, laser_dither_method, laser_bidirectional, sort_order",
           "400, 8, 'ORDERED', 0, 7") +
        op(8, "laser_raster",
           "laser_dpmm, laser_min_power, laser_max_power, laser_bidirectional, sort_order",
           "5, 20, 600, 0, 8") +
        op(9, "laser_stippling",
           "laser_power, laser_dpmm, laser_relaxation_iterations, laser_seed, "
           "laser_min_pulse_ms, laser_max_pulse_ms, sort_order",
           "500, 4, 12, -2, 3, 30, 9") +
        op(10, "surface_roughing",
           "surface_sample_step, surface_translate_z, surface_finish_allowance, sort_order",
           "0.25, -2, 0, 10") +
        op(11, "surface_finish",
           "surface_scan_along_x, surface_sample_step, surface_translate_z, surface_steep_angle, "
           "surface_scallop, sort_order",
           "0, 0.2, -1.5, 90, 0, 11"));
    ASSERT_EQ(loaded.outcome(), "loaded");
    const auto top = loaded.top();
    // Looks a value up by its property key, which need not resemble the column: chamfer_side is
    // read as side, vcarve_floor_stepover as floorStepover and pause_message as message.
    const auto get = [&](size_t i, std::string_view key) {
        return top.at(i)->settings()->get(key);
    };
    using V = PropertyValue;
    EXPECT_EQ(get(0, "chamferDepth"), V::of_double(1.5));
    EXPECT_EQ(get(0, "side"), V::of_enum("INSIDE"));
    EXPECT_EQ(get(1, "toleranceMode"), V::of_enum("CUSTOM"));
    EXPECT_EQ(get(1, "zTolerance"), V::of_double(0.01));
    EXPECT_EQ(get(1, "maxZRaise"), V::of_double(0.2));
    EXPECT_EQ(get(1, "significanceThreshold"), V::of_double(0.05));
    EXPECT_EQ(get(1, "flatBottom"), V::of_bool(true));
    EXPECT_EQ(get(1, "floorStepover"), V::of_double(0.1));
    EXPECT_EQ(get(2, "peckDepth"), V::of_double(2));
    EXPECT_EQ(get(3, "message"), V::of_text("Flip it"));
    const auto pins = dynamic_cast<operation::PinHolesOperation&>(*top[4]).state();
    EXPECT_EQ(std::tuple(pins.overcut, pins.power, pins.passes),
              std::tuple(std::optional(1.2), std::optional(300), std::optional(2)));
    const auto& fill = dynamic_cast<operation::LaserFillOperation&>(*top[5]);
    const auto f = fill.fill_settings();
    const auto l = fill.line().settings();
    EXPECT_EQ(std::tuple(l.power, l.num_passes, l.z_step, l.overscan_distance),
              std::tuple(std::optional(700), std::optional(2), std::optional(0.1), 3.0));
    EXPECT_EQ(std::tuple(f.hatch_angle, f.line_spacing, f.pattern, f.concentric_below, f.pulse_ms),
              std::tuple(45.0, std::optional(0.08), operation::LaserFillPattern::Auto, 2.5,
                         std::optional(12)));
    const auto h = dynamic_cast<operation::LaserHalftoneOperation&>(*top[6]).halftone_settings();
    EXPECT_EQ(std::tuple(h.power, h.dpmm, h.dither_method, h.bidirectional, h.image),
              std::tuple(400, 8.0, operation::DitherMethod::Ordered, false, nullptr));
    const auto r = dynamic_cast<operation::LaserRasterOperation&>(*top[7]).raster_settings();
    // The default maximum power is 255, but it is no upper limit: 600 is kept as stored.
    EXPECT_EQ(std::tuple(r.dpmm, r.min_power, r.max_power, r.bidirectional),
              std::tuple(5.0, 20, 600, false));
    const auto s = dynamic_cast<operation::LaserStipplingOperation&>(*top[8]).stippling_settings();
    // SQLite integers are signed 64-bit, while the seed is unsigned. The stored -2 keeps its bit
    // pattern and becomes ~1, that is 18446744073709551614, so seeds in the upper half of the
    // range survive storage.
    EXPECT_EQ(std::tuple(s.power, s.dpmm, s.relaxation_iterations, s.seed, s.min_pulse_ms,
                         s.max_pulse_ms),
              std::tuple(500, 4.0, 12, ~uint64_t{1}, 3, 30));
    const auto& rough = dynamic_cast<operation::SurfaceRoughingOperation&>(*top[9]);
    // surface_sample_step fills slice_step here and sample_step on a finish operation. The
    // allowance of 0 replaces the default 0.5, so a stored zero counts as a value and not as
    // missing.
    EXPECT_EQ(std::pair(rough.roughing_state().slice_step, rough.roughing_state().finish_allowance),
              std::pair(0.25, 0.0));
    // The z shift is kept in the surface record, beside the surface itself, and not in the kind's
    // own state.
    EXPECT_EQ(rough.surface_record().snapshot().translate_z, -2.0);
    const auto& finish = dynamic_cast<operation::SurfaceFinishOperation&>(*top[10]);
    const auto fs = finish.finish_state();
    // An angle of 90 and a scallop height of 0 sit exactly on their limits and are accepted; the
    // next test covers values just beyond them.
    EXPECT_EQ(
        std::tuple(fs.scan_along_x, fs.sample_step, fs.steep_angle_threshold, fs.scallop_height),
        std::tuple(false, 0.2, 90.0, 0.0));
    EXPECT_EQ(finish.surface_record().snapshot().translate_z, -1.5);
}

TEST(LoadOperations, SurfaceValuesOutOfRangeFailTheLoad) {
    // The steps must be above zero, so 0 is refused, while the scallop height and the allowance
    // may be 0 and fail only below it. Messages use the property name of the kind, so one column,
    // surface_sample_step, is reported as sampleStep or sliceStep.
    const std::pair<std::string, std::string> cases[] = {
        {op(3, "surface_finish", "surface_steep_angle", "90.5"),
         "steepAngleThreshold must be in (0, 90], got 90.5 [operation row 3]"},
        {op(3, "surface_finish", "surface_sample_step", "0"),
         "sampleStep must be positive, got 0.0 [operation row 3]"},
        {op(3, "surface_finish", "surface_scallop", "-0.1"),
         "scallopHeight must be >= 0, got -0.1 [operation row 3]"},
        {op(3, "surface_roughing", "surface_sample_step", "-1"),
         "sliceStep must be positive, got -1.0 [operation row 3]"},
        {op(3, "surface_roughing", "surface_finish_allowance", "-0.5"),
         "finishAllowance must be >= 0, got -0.5 [operation row 3]"},
    };
    for (const auto& [sql, message] : cases) {
        Loaded loaded(sql);
        EXPECT_EQ(loaded.outcome(), message);
        // Adding the row to the message must not change the kind of the error: it is still an
        // invalid argument.
        EXPECT_EQ(loaded.result.error().kind(), CamError::Kind::InvalidArgument);
    }
}

// A file that keeps no seed opens with a new operation's seed, the same
// every time: the file burns the same dots however often it is opened.
TEST(LoadOperations, StipplingSeedOfANewOperationWhenNull) {
    const std::string sql = op(1, "laser_stippling");
    // Two separate databases are built from the same text, so equal seeds cannot come from state
    // shared between the loads.
    Loaded first(sql);
    Loaded second(sql);
    const auto seed = [](const Loaded& l) {
        return l.only<operation::LaserStipplingOperation>().stippling_settings().seed;
    };
    EXPECT_EQ(seed(first), operation::kNewStipplingSeed);
    EXPECT_EQ(seed(second), seed(first));
}

TEST(LoadOperations, ANewSeedIsAnnounced) {
    // This local hides the op() helper for the rest of the test.
    const auto op = operation::LaserStipplingOperation::create(uuid(1), "s");
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    // The listener stores into seen by reference and unwraps both values, so an event without an
    // old or a new seed would break the test.
    op->core().events().add_listener("seed", [&](const property::PropertyChangeEvent& e) {
        seen.emplace_back(*e.old_value->get<uint64_t>(), *e.new_value->get<uint64_t>());
    });
    const uint64_t first = op->stippling_settings().seed;
    op->set_seed(7);
    // Setting the value it already has raises no event, which is why a single pair, from the
    // initial seed to 7, is expected after two calls.
    op->set_seed(7);
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{first, 7}}));
}

// A one-triangle ASCII STL.
constexpr std::string_view kStl =
    "CAST('solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\n"
    "vertex 0 10 -1\nendloop\nendfacet\nendsolid t\n' AS BLOB)";

TEST(LoadOperations, SurfaceSources) {
    const auto source_row = [](std::string_view format, std::string_view chord,
                               std::string_view data) {
        // data is placed unquoted, so callers pass a whole SQL expression: a CAST for readable
        // text or an X'..' literal for bytes. The format is quoted here.
        return fmt::format(
            "INSERT INTO operation_surface_source (operation_id, format, chord, data) VALUES "
            "(1, '{}', {}, {});",
            format, chord, data);
    };
    // A NULL chord is accepted for STL. The one-triangle text is parsed during the load, so both
    // the source and a usable surface are present afterwards.
    Loaded stl(op(1, "surface_finish") + source_row("stl", "NULL", kStl));
    auto& finish = stl.only<operation::SurfaceFinishOperation>();
    ASSERT_NE(finish.source(), nullptr);
    EXPECT_EQ(finish.source()->format, operation::SurfaceFormat::Stl);
    EXPECT_NE(finish.surface_record().snapshot().surface, nullptr);

    // Bytes that are no STL keep the source without a surface, and the
    // load goes on.
    Loaded unreadable(op(1, "surface_roughing") + source_row("stl", "NULL", "X'00'"));
    auto& rough = unreadable.only<operation::SurfaceRoughingOperation>();
    ASSERT_NE(rough.source(), nullptr);
    EXPECT_EQ(rough.surface_record().snapshot().surface, nullptr);

    // A faulty description fails the load, unlike bytes that cannot be parsed. STEP needs a chord
    // and a NULL one counts as 0.0; the format text is matched with case; and empty data is
    // refused even though a single meaningless byte is not.
    const std::pair<std::string, std::string> refused[] = {
        {source_row("step", "NULL", "X'00'"),
         "chord must be positive for STEP, got 0.0 [operation row 1]"},
        {source_row("STL", "NULL", "X'00'"),
         "Unknown surface source format: STL [operation row 1]"},
        {source_row("stl", "NULL", "X''"),
         "surface source data must not be empty [operation row 1]"},
    };
    for (const auto& [row, message] : refused) {
        EXPECT_EQ(Loaded(op(1, "surface_finish") + row).outcome(), message);
    }
}

// 1 x 1 8-bit grey PNG holding 128.
constexpr std::string_view kGreyPng =
    "89504E470D0A1A0A0000000D49484452000000010000000108000000003A7E9B550000000A49444154789C"
    "636800000082008177CD72B60000000049454E44AE426082";

TEST(LoadOperations, PictureKindsLoadTheirImage) {
    Loaded loaded(op(1, "laser_raster") + op(2, "laser_halftone", "sort_order", "1") +
                  fmt::format("INSERT INTO operation_image (operation_id, data) VALUES (1, X'{}');",
                              kGreyPng));
    ASSERT_EQ(loaded.outcome(), "loaded");
    const auto top = loaded.top();
    const auto image = dynamic_cast<operation::LaserRasterOperation&>(*top[0]).image();
    ASSERT_TRUE(image);
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(uint64_t{1}, uint64_t{1}));
    // Grey levels are scaled to the range 0 to 1, so 128 becomes about 0.50196. The tolerance
    // allows for rounding in the stored pixel type.
    EXPECT_NEAR(image->pixels.at(0), 128.0 / 255.0, 1e-6);
    ASSERT_TRUE(image->image_data);
    // The encoded file is kept next to the decoded pixels. Two hex digits make one byte, hence
    // half the length of the literal.
    EXPECT_EQ(image->image_data->size(), kGreyPng.size() / 2);
    EXPECT_FALSE(dynamic_cast<operation::LaserHalftoneOperation&>(*top[1]).image());

    // Distinguishes two kinds of absence: operation 2 is known but has no image, which is a
    // success holding nothing, while a random uuid that is not in the map is an error.
    EXPECT_EQ(load_operation_image(*loaded.file.db, loaded.file.map, uuid(2)).value(),
              std::nullopt);
    EXPECT_FALSE(load_operation_image(*loaded.file.db, loaded.file.map, Uuid::new_v4()));

    // The data has to be stored as a blob; text is refused by its storage type before any decoding
    // is tried.
    Loaded text(op(1, "laser_stippling") +
                "INSERT INTO operation_image (operation_id, data) VALUES (1, 'png');");
    EXPECT_EQ(text.outcome(), "Invalid column type Text at index: 0, name: data [operation row 1]");
    Loaded jpeg(op(1, "laser_stippling") +
                "INSERT INTO operation_image (operation_id, data) VALUES (1, X'FFD8FFE0');");
    // Just the beginning is compared, since the decoder's own wording follows it. Image bytes that
    // cannot be decoded fail the load, whereas an unreadable STL leaves its operation without a
    // surface.
    EXPECT_EQ(jpeg.outcome().rfind("Failed to decode image data: ", 0), 0u) << jpeg.outcome();
}

TEST(LoadOperations, TabsManualNeedsAPosition) {
    // Manual tabs cannot exist without a position, which fits the loader turning a MANUAL row that
    // has none into Auto.
    EXPECT_EQ(operation::Tabs::manual({}, 1, 1).error().message(),
              "Manual tabs require at least one position");
    const auto tabs = operation::Tabs::manual({{1, 2, 3}}, 4, 5).value();
    // auto_count is taken from the number of positions, 1 here, and split_faces starts false.
    EXPECT_EQ(std::tuple(tabs.mode, tabs.auto_count, tabs.width, tabs.height, tabs.split_faces),
              std::tuple(operation::TabMode::Manual, uint64_t{1}, 4.0, 5.0, false));
    // tabs is const, so with_split_faces hands back a changed value and leaves the original as it
    // was.
    EXPECT_TRUE(tabs.with_split_faces(true).split_faces);
}

}  // namespace
}  // namespace rid_uri::project::project_load_operations_test
