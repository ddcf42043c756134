// The project file's operation rows: the row of a group and of every
// operation kind with its own columns, the side rows (picture, surface,
// islands, manual tabs), and the keyed row group of each node.

#include "rid_uri/project/operation_rows.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "recording_runner.hpp"
#include "rid_uri/operation/bore/bore_operation.hpp"
#include "rid_uri/operation/chamfer/chamfer_operation.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/drill/drill_operation.hpp"
#include "rid_uri/operation/engrave/engrave_operation.hpp"
#include "rid_uri/operation/laser/image_encode.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/laser/laser_stippling.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "save_file_support.hpp"

namespace rid_uri::project::operation_rows_test {
namespace {

using lib_base::Uuid;
using operation::OperationGroup;
using operation::SharedNode;
using operation::TabMode;
using operation::Tabs;
using persistence::SaveContext;
using persistence::SqlValue;
using persistence::UuidMap;
using property::PropertyValue;
using rid_uri::test_support::RecordingRunner;
using test_support::map_of;
using test_support::SavedFile;
using test_support::uuid;
namespace pocket = operation::pocket;

// The null value of a statement; sql_heads also uses it for a statement that binds no values.
const SqlValue kNull{std::monostate{}};

// The columns of an operation row as "name=value" texts, in order.
std::vector<std::string> columns_of(const persistence::SqlStatement& statement) {
    const std::string& sql = statement.sql;
    // The first pair of brackets in an INSERT is the column list; the VALUES brackets come later
    // and are ignored.
    const size_t open = sql.find('(') + 1;
    const std::string names = sql.substr(open, sql.find(')') - open);
    std::vector<std::string> out;
    size_t from = 0;
    for (const SqlValue& value : statement.values) {
        // For "id, type" the first search stops at 2 and yields "id", and the next one starts at
        // 4. The last name has no comma after it, so the search fails and the substring runs to
        // the end.
        const size_t comma = names.find(", ", from);
        out.push_back(names.substr(from, comma - from) + "=" + SavedFile::value_text(value));
        // After the last name `from` stands at the end of the text, so a surplus value shows up
        // with an empty name and does not throw.
        from = comma == std::string::npos ? names.size() : comma + 2;
    }
    return out;
}

// The columns of the one operation row the node writes, after its common
// opening (id to sort_order).
std::vector<std::string> row_of(const operation::OperationNode& node, const UuidMap& map) {
    RecordingRunner runner;
    EXPECT_TRUE(save_operation_rows(runner, map, node, 0, std::nullopt));
    // EXPECT_TRUE does not stop the test, so a failed save must not lead to reading a first
    // statement that isn't there.
    if (runner.statements.empty()) {
        return {};
    }
    // The operation's own row comes first; statements for islands, tabs or pictures after it are
    // ignored here.
    std::vector<std::string> all = columns_of(runner.statements[0]);
    const auto after = std::find(all.begin(), all.end(), "sort_order=0");
    // If the marker is missing the whole row is returned, so the failed comparison shows what was
    // written.
    return std::vector<std::string>(after == all.end() ? all.begin() : after + 1, all.end());
}

// Shortens each statement to its text before the first " (" plus its first value, the operation's
// id. A DELETE has no such bracket, so its full text remains, which is why the expected lists
// contain "WHERE operation_id = ?1".
std::vector<std::string> sql_heads(const std::vector<persistence::SqlStatement>& statements) {
    std::vector<std::string> out;
    for (const auto& s : statements) {
        out.push_back(s.sql.substr(0, s.sql.find(" (")) + " " +
                      SavedFile::value_text(s.values.empty() ? kNull : s.values[0]));
    }
    return out;
}

// Width and height are fixed at 4 and 1.5, so the cases below differ only in mode, count,
// positions and face splitting.
Tabs tabs(TabMode mode, uint64_t count, std::vector<Point3D> positions, bool split = false) {
    Tabs t;
    t.mode = mode;
    t.auto_count = count;
    t.width = 4;
    t.height = 1.5;
    t.manual_positions = std::move(positions);
    t.split_faces = split;
    return t;
}

// A node together with the text expected in the `type` column of its row.
struct KindCase {
    SharedNode node;
    std::string type;
};

// One node of every kind, ids 100 and up, each with a setting of its own.
std::vector<KindCase> every_kind() {
    using namespace operation;
    int next = 100;
    // Hands out ids in the order of the calls, so the position in the list decides an operation's
    // id: the contour gets 100 and the pin check 119.
    const auto id = [&next] { return uuid(next++); };
    std::vector<KindCase> out;
    auto contour = ContourOperation::create(id(), "Contour");
    EXPECT_TRUE(contour->set_property("descent", PropertyValue::of_enum("HELIX")));
    out.push_back({contour, "contour"});
    // Pocket, facing and clear-outside are one class with different kinds, so their type text has
    // to come from the kind and not from the class.
    out.push_back(
        {pocket::PocketOperation::create(pocket::PocketKind::Pocket, id(), "Pocket", nullptr, {}),
         "pocket"});
    out.push_back(
        {pocket::PocketOperation::create(pocket::PocketKind::Facing, id(), "Facing", nullptr, {}),
         "facing"});
    out.push_back({pocket::PocketOperation::create(pocket::PocketKind::ClearOutside, id(),
                                                   "Outside", nullptr, {}),
                   "clear_outside"});
    out.push_back({vcarve::VCarveOperation::create(id(), "VCarve"), "vcarve"});
    out.push_back({ChamferOperation::create(id(), "Chamfer"), "chamfer"});
    out.push_back({EngraveOperation::create(id(), "Engrave"), "engrave"});
    out.push_back({DrillOperation::create(id(), "Drill"), "drill"});
    out.push_back({BoreOperation::create(id(), "Bore"), "bore"});
    out.push_back({LaserContourOperation::create(id(), "LaserContour"), "laser_contour"});
    out.push_back({LaserEngraveOperation::create(id(), "LaserEngrave"), "laser_engrave"});
    out.push_back({LaserFillOperation::create(id(), "LaserFill"), "laser_fill"});
    out.push_back({LaserHalftoneOperation::create(id(), "Halftone"), "laser_halftone"});
    out.push_back({LaserRasterOperation::create(id(), "Raster"), "laser_raster"});
    out.push_back({LaserStipplingOperation::create(id(), "Stippling"), "laser_stippling"});
    out.push_back({SurfaceRoughingOperation::create(id(), "Roughing"), "surface_roughing"});
    out.push_back({SurfaceFinishOperation::create(id(), "Finish"), "surface_finish"});
    out.push_back({PauseOperation::create(id(), "Pause"), "pause"});
    out.push_back({PinHolesOperation::create(id(), "PinHoles"), "pin_holes"});
    out.push_back({PinCheckOperation::create(id(), "PinCheck"), "pin_check"});
    return out;
}

// Registers each id a saved row may refer to, giving uuid(n) the number n, so the expected rows
// can be read as plain numbers.
UuidMap every_kind_map() {
    UuidMap map;
    // The limit is tied to every_kind(), whose twenty nodes use 100 to 119. A further kind needs a
    // higher limit, or saving it fails on an unregistered id.
    for (int n = 100; n < 120; ++n) {
        map.insert(n, uuid(n));
    }
    // Edge 1, islands 2 and 3, and tool preset 50 are the ids the settings below refer to.
    for (int n : {1, 2, 3, 50, 51}) {
        map.insert(n, uuid(n));
    }
    return map;
}

TEST(OperationRows, EveryKindTypeTextAndRowFitTheFile) {
    const UuidMap map = every_kind_map();
    SavedFile file;
    // With no binding there is no earlier save to compare with, so each node is written in full.
    SaveContext context{file.direct, {}, nullptr};
    const auto kinds = every_kind();
    // The index becomes the sort order, so reading the rows by sort_order returns the types in the
    // order of the list.
    for (size_t i = 0; i < kinds.size(); ++i) {
        const KindCase& k = kinds[i];
        EXPECT_EQ(operation::operation_type_name(*k.node), k.type);
        // Every common setting, so that each column meets the schema.
        operation::OperationCore& core = k.node->core();
        core.set_tool_preset_id(uuid(50));
        core.set_edge_id(uuid(1));
        core.set_island_ids({uuid(2), uuid(3)});
        core.set_entry_point(Point3D{1, 2, 0});
        core.set_start_depth(-1);
        core.set_end_depth(-5);
        core.set_h_feed_rate(1000);
        core.set_v_feed_rate(300);
        core.set_depth_of_cut(2);
        core.set_stepover(0.4);
        core.set_rpm(18000);
        core.set_direction(property::CutDirection::Conventional);
        core.set_entry_strategy(property::EntryStrategy::helix(4));
        core.set_finish_pass(0.2);
        core.set_spring_pass(true);
        core.set_coolant(property::Coolant::Mist);
        core.set_clear_shoulders(false);
        core.set_entries_in_waste(true);
        core.set_lead_type(property::LeadType::Arc);
        core.set_lead_radius(2);
        core.set_lead_length(3);
        core.set_lead_overlap(0.5);
        core.set_path_selector(selector::PathSelector{.name_include = "Hole*"});
        // These statements run against a real database, so a column name that the table lacks
        // would fail here, which a recording runner would not notice.
        ASSERT_TRUE(
            save_operation_node(context, map, k.node, static_cast<int64_t>(i), std::nullopt))
            << k.type;
    }
    EXPECT_EQ(file.rows("SELECT type FROM operation ORDER BY sort_order"), ([&] {
                  std::vector<std::string> types;
                  for (const auto& k : kinds) {
                      types.push_back(k.type);
                  }
                  return types;
              }()));
    // DISTINCT does the checking: one line comes back only if all twenty rows hold the same
    // values. A kind that dropped or changed a common setting would add a second line. Ids appear
    // as their mapped numbers, preset 50 and edge 1.
    EXPECT_EQ(file.rows("SELECT DISTINCT edge_id, tool_preset_id, entry_point_x, entry_point_y, "
                        "start_depth, end_depth, h_feed_rate, v_feed_rate, depth_of_cut, stepover, "
                        "rpm, direction, op_entry_strategy, op_entry_strategy_ramp_angle, "
                        "finish_pass, spring_pass, coolant, clear_shoulders, entries_in_waste, "
                        "lead_type, lead_radius, lead_length, lead_overlap, selector_predicate, "
                        "parent_id, enabled FROM operation"),
              std::vector<std::string>{"1,50,1,2,-1,-5,1000,300,2,0.4,18000,CONVENTIONAL,helix,4,"
                                       "0.2,1,MIST,0,1,ARC,2,3,0.5,ni:Hole*,NULL,1"});
    // Twenty operations with two islands each make 40 rows, numbered from 0 within their
    // operation.
    EXPECT_EQ(file.rows("SELECT COUNT(*), MIN(sort_order), MAX(sort_order) FROM operation_island"),
              std::vector<std::string>{"40,0,1"});
}

TEST(OperationRows, UnknownKindWritesNothing) {
    auto unknown = test_support::TestOperation::create("Mystery");
    UuidMap map;
    map.insert(1, unknown->id());
    RecordingRunner runner;
    SaveContext context{runner, {}, nullptr};
    const auto refused = save_operation_node(context, map, unknown, 0, std::nullopt);
    // The type text is looked up before anything is written, so the refusal leaves no half-saved
    // node behind.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(refused.error().message(), "No discriminator registered for operation: Mystery");
    EXPECT_TRUE(runner.statements.empty());
    // No entry may be kept for a node that was not written, since a later save would take it as
    // already stored.
    EXPECT_TRUE(context.new_row_ids.empty());
}

TEST(OperationRows, ContourColumnsAndTabs) {
    using operation::ContourOperation;
    const UuidMap map = map_of({1});
    auto contour = ContourOperation::create(uuid(1), "C");
    // Unset tabs and mode Off both write no tab columns, so the row does not tell them apart. Face
    // splitting is written only when on. In MANUAL mode the stored count is the number of
    // positions and not auto_count: 7 with three positions gives 3, and 7 with none gives 0.
    const struct {
        std::optional<Tabs> tabs;
        std::vector<std::string> columns;
    } cases[] = {
        {std::nullopt, {}},
        {tabs(TabMode::Off, 4, {}), {}},
        {tabs(TabMode::Auto, 0, {}, true),
         {"tab_mode=AUTO", "tab_auto_count=0", "tab_width=4", "tab_height=1.5",
          "tab_split_faces=1"}},
        {tabs(TabMode::Auto, 6, {{10, 0, 0}}),
         {"tab_mode=AUTO", "tab_auto_count=6", "tab_width=4", "tab_height=1.5"}},
        {tabs(TabMode::Manual, 7, {{10, 0, 0}, {20, 5, 0}, {30, 0, 0}}),
         {"tab_mode=MANUAL", "tab_auto_count=3", "tab_width=4", "tab_height=1.5"}},
        {tabs(TabMode::Manual, 7, {}),
         {"tab_mode=MANUAL", "tab_auto_count=0", "tab_width=4", "tab_height=1.5"}},
    };
    for (const auto& c : cases) {
        contour->set_tabs(c.tabs);
        EXPECT_EQ(row_of(*contour, map), c.columns);
    }
    // The rows above show none of these three columns, so each is written only once its property
    // has been set.
    ASSERT_TRUE(contour->set_property("side", PropertyValue::of_enum("ON_LINE")));
    ASSERT_TRUE(contour->set_property("offset", PropertyValue::of_double(0.5)));
    ASSERT_TRUE(contour->set_property("descent", PropertyValue::of_enum("STEPPED")));
    // Tabs are taken off again so that the row holds the contour columns alone.
    contour->set_tabs(std::nullopt);
    EXPECT_EQ(row_of(*contour, map),
              (std::vector<std::string>{"contour_side=ON_LINE", "contour_offset=0.5",
                                        "contour_descent=STEPPED"}));

    // Tab rows: MANUAL positions in order, none for AUTO or without positions.
    const auto tab_rows = [&](const operation::OperationNode& node) {
        // Calls the tab writer directly, so the operation's own row is not among the statements.
        RecordingRunner runner;
        EXPECT_TRUE(write_tab_rows(runner, map, node));
        std::vector<std::string> out;
        for (const auto& s : runner.statements) {
            std::string line;
            // The values are the operation id, the place in the list and then X, Y and Z, so "1 1
            // 20 5 0 " is the second tab of operation 1.
            for (const auto& v : s.values) {
                line += SavedFile::value_text(v) + " ";
            }
            out.push_back(line);
        }
        return out;
    };
    contour->set_tabs(tabs(TabMode::Manual, 0, {{10, 0, 0}, {20, 5, 0}}));
    EXPECT_EQ(tab_rows(*contour), (std::vector<std::string>{"1 0 10 0 0 ", "1 1 20 5 0 "}));
    // The positions are still held by the operation, but in AUTO mode they must not reach the
    // file.
    contour->set_tabs(tabs(TabMode::Auto, 2, {{10, 0, 0}, {20, 5, 0}}));
    EXPECT_TRUE(tab_rows(*contour).empty());
    contour->set_tabs(tabs(TabMode::Manual, 2, {}));
    EXPECT_TRUE(tab_rows(*contour).empty());
    auto laser = operation::LaserContourOperation::create(uuid(1), "L");
    // A laser contour uses the same tab rows, and its Z of 3 is kept.
    laser->set_tabs(tabs(TabMode::Manual, 0, {{1, 2, 3}}));
    EXPECT_EQ(tab_rows(*laser), (std::vector<std::string>{"1 0 1 2 3 "}));
    auto pocket_op =
        pocket::PocketOperation::create(pocket::PocketKind::Pocket, uuid(1), "P", nullptr, {});
    // A kind without tabs writes nothing and still reports success, so the writer can be called
    // for any node.
    EXPECT_TRUE(tab_rows(*pocket_op).empty());
}

TEST(OperationRows, KindColumns) {
    using namespace operation;
    const UuidMap map = map_of({1});
    auto p = pocket::PocketOperation::create(pocket::PocketKind::Facing, uuid(1), "P", nullptr, {});
    // A fresh pocket adds no columns of its own; being a facing shows in the type column, which
    // row_of cuts away.
    EXPECT_TRUE(row_of(*p, map).empty());
    p->clearing().set_clearing_strategy(pocket::fresh_strategy(pocket::ClearingPattern::ZigZag));
    p->clearing().set_angle(30);
    p->clearing().set_order(pocket::ClearingOrder::Optimal);
    p->clearing().set_micro_retract(0.3);
    p->clearing().set_wall_last(true);
    // A setting of false is written as 0, while an unset one is left out, so the two remain
    // distinct in the file.
    p->clearing().set_clear_by_level(false);
    EXPECT_EQ(row_of(*p, map), (std::vector<std::string>{
                                   "clearing_strategy=zigzag", "clearing_angle=30", "inside_out=0",
                                   "micro_retract=0.3", "clearing_order=OPTIMAL", "wall_last=1",
                                   "clear_by_level=0"}));
    // The order is spread over two columns: inside_out is 0 for Optimal, whose name goes into
    // clearing_order, and 1 for InsideOut.
    p->clearing().set_order(pocket::ClearingOrder::InsideOut);
    EXPECT_EQ(row_of(*p, map)[2], "inside_out=1");

    // Entry strategies: only ramp, slot and helix keep an angle.
    const struct {
        // Laser, none and plunge all end up as "plunge", so the stored row cannot tell which of
        // the three was set.
        property::EntryStrategy entry;
        std::vector<std::string> columns;
    } entries[] = {
        {property::EntryStrategy::laser(), {"op_entry_strategy=plunge"}},
        {property::EntryStrategy::none(), {"op_entry_strategy=plunge"}},
        {property::EntryStrategy::plunge(), {"op_entry_strategy=plunge"}},
        {property::EntryStrategy::slot(5),
         {"op_entry_strategy=slot", "op_entry_strategy_ramp_angle=5"}},
        {property::EntryStrategy::ramp(2.5),
         {"op_entry_strategy=ramp", "op_entry_strategy_ramp_angle=2.5"}},
    };
    // A bore suits these checks because it adds no columns of its own when fresh: whatever appears
    // comes from the setting under test.
    auto bore = BoreOperation::create(uuid(1), "B");
    for (const auto& e : entries) {
        bore->core().set_entry_strategy(e.entry);
        EXPECT_EQ(row_of(*bore, map), e.columns);
    }
    // Cleared so that the lead checks start from an empty row again.
    bore->core().set_entry_strategy(std::nullopt);

    // Leads: only what is set; NONE is a value, not NULL.
    bore->core().set_lead_radius(1.5);
    EXPECT_EQ(row_of(*bore, map), std::vector<std::string>{"lead_radius=1.5"});
    // The radius is removed first, otherwise its column would show up beside lead_type.
    bore->core().set_lead_radius(std::nullopt);
    bore->core().set_lead_type(property::LeadType::None);
    EXPECT_EQ(row_of(*bore, map), std::vector<std::string>{"lead_type=NONE"});

    // A fill lists its line settings even unset; an engrave leaves them out.
    auto fill = LaserFillOperation::create(uuid(1), "F");
    EXPECT_EQ(
        row_of(*fill, map),
        (std::vector<std::string>{
            "laser_power=NULL", "laser_num_passes=NULL", "laser_z_step=NULL", "laser_hatch_angle=0",
            "laser_overscan_distance=0", "laser_line_spacing=NULL", "laser_speed=AS_SET",
            "laser_fill_pattern=RASTER", "laser_concentric_below=3", "laser_pulse_ms=NULL"}));
    auto engrave = LaserEngraveOperation::create(uuid(1), "E");
    EXPECT_EQ(row_of(*engrave, map), std::vector<std::string>{"laser_speed=AS_SET"});
    // Property names are not column names: "power" is stored as laser_power and "laserSpeed" as
    // laser_speed.
    ASSERT_TRUE(engrave->set_property("power", PropertyValue::of_int(400)));
    ASSERT_TRUE(engrave->set_property("laserSpeed", PropertyValue::of_enum("FASTEST")));
    EXPECT_EQ(row_of(*engrave, map),
              (std::vector<std::string>{"laser_power=400", "laser_speed=FASTEST"}));

    auto laser_contour = LaserContourOperation::create(uuid(1), "LC");
    // The passes are set first but come second in the row: the column order is fixed by the writer
    // and not by the order of the calls.
    ASSERT_TRUE(laser_contour->set_property("extraPasses", PropertyValue::of_int(2)));
    ASSERT_TRUE(laser_contour->set_property("cutDepthPerPass", PropertyValue::of_double(0.8)));
    EXPECT_EQ(row_of(*laser_contour, map),
              (std::vector<std::string>{"laser_cut_depth_per_pass=0.8", "laser_extra_passes=2",
                                        "laser_speed=AS_SET"}));

    auto stippling = LaserStipplingOperation::create(uuid(1), "S");
    // The seed is an unsigned 64-bit number while the database stores signed ones, so the same
    // bits are kept: 2^64 - 2 becomes -2. Converting back to unsigned gives the seed again, so no
    // large seed is lost or refused.
    stippling->set_seed(0xFFFFFFFFFFFFFFFEull);
    // Apart from the seed these are the values of a fresh operation, written even though nobody
    // set them.
    EXPECT_EQ(row_of(*stippling, map),
              (std::vector<std::string>{"laser_power=255", "laser_dpmm=10",
                                        "laser_relaxation_iterations=30", "laser_seed=-2",
                                        "laser_min_pulse_ms=5", "laser_max_pulse_ms=40"}));

    auto vcarve = vcarve::VCarveOperation::create(uuid(1), "V");
    // Unlike the pocket's optional switches, this one is written as 0 on a fresh operation.
    EXPECT_EQ(row_of(*vcarve, map), std::vector<std::string>{"flat_bottom=0"});
    auto roughing = SurfaceRoughingOperation::create(uuid(1), "R");
    // A fresh roughing likewise writes its three surface settings from their starting values.
    EXPECT_EQ(row_of(*roughing, map),
              (std::vector<std::string>{"surface_sample_step=0.5", "surface_translate_z=0",
                                        "surface_finish_allowance=0.5"}));
    auto check = PinCheckOperation::create(uuid(1), "K");
    // The property is called "message" but goes into the pause_message column.
    ASSERT_TRUE(check->set_property("message", PropertyValue::of_text("Look")));
    EXPECT_EQ(row_of(*check, map), std::vector<std::string>{"pause_message=Look"});
}

TEST(OperationRows, SelectorText) {
    const UuidMap map = map_of({1});
    auto bore = operation::BoreOperation::create(uuid(1), "B");
    EXPECT_TRUE(row_of(*bore, map).empty());
    // An empty selector is not the same as none: it is stored as an empty text, while without a
    // selector the column is absent. A reader must therefore not treat the empty text as unset.
    bore->core().set_path_selector(selector::PathSelector{});
    EXPECT_EQ(row_of(*bore, map), std::vector<std::string>{"selector_predicate="});
    bore->core().set_path_selector(
        selector::PathSelector{.include_tags = {{"a", "1"}, {"b", "2"}}});
    // Tags become key=value pairs joined by "|" behind the prefix "inc:", just as a name pattern
    // follows "ni:" in the test of all kinds.
    EXPECT_EQ(row_of(*bore, map), std::vector<std::string>{"selector_predicate=inc:a=1|b=2"});
}

TEST(OperationRows, GroupRow) {
    auto group = OperationGroup::with_id(uuid(1), "Top", true, false);
    group->set_side(operation::Side::Top);
    // Depths, entry point and entries-in-waste are set only to show that a group's row leaves them
    // out. None of them is in the expected columns, whereas rpm, lead overlap and tool preset are.
    group->core().set_start_depth(-1);
    group->core().set_end_depth(-3);
    group->core().set_entries_in_waste(true);
    group->core().set_entry_point(Point3D{1, 1, 0});
    group->core().set_rpm(12000);
    group->core().set_lead_overlap(0.25);
    group->core().set_tool_preset_id(uuid(5));
    RecordingRunner runner;
    // The preset 5 and the parent 9 are written as numbers, so both must be in the map besides the
    // group's own id.
    ASSERT_TRUE(write_group_row(runner, map_of({1, 5, 9}), *group, 2, uuid(9)));
    ASSERT_EQ(runner.statements.size(), 1u);
    // Expanded and auto_optimize come from the last two arguments of with_id, true and false. The
    // preset sits between name and enabled, and the parent follows the sort order.
    EXPECT_EQ(
        columns_of(runner.statements[0]),
        (std::vector<std::string>{"id=1", "type=group", "name=Top", "tool_preset_id=5", "enabled=1",
                                  "sort_order=2", "parent_id=9", "expanded=1", "auto_optimize=0",
                                  "side=TOP", "rpm=12000", "lead_overlap=0.25"}));
    // The first 41 characters are enough to show that the row replaces an existing one with the
    // same id instead of failing on it.
    EXPECT_EQ(runner.statements[0].sql.substr(0, 41), "INSERT OR REPLACE INTO operation (id, typ");
}

// A tree: group 1 holding contour 2 (islands 20 and 21) and raster 3 (a
// picture), then the bore 4 at the top level.
struct Tree {
    std::shared_ptr<OperationGroup> group = OperationGroup::with_id(uuid(1), "G", false, false);
    std::shared_ptr<operation::ContourOperation> contour =
        operation::ContourOperation::create(uuid(2), "C");
    std::shared_ptr<operation::LaserRasterOperation> raster =
        operation::LaserRasterOperation::create(uuid(3), "R");
    std::shared_ptr<operation::BoreOperation> bore = operation::BoreOperation::create(uuid(4), "B");
    // Holds the four nodes and both islands; an id missing here would make the save fail.
    UuidMap map = map_of({1, 2, 3, 4, 20, 21});

    Tree() {
        contour->core().set_island_ids({uuid(20), uuid(21)});
        // One manual position, so the contour has exactly one tab row besides its two island rows.
        contour->set_tabs(tabs(TabMode::Manual, 0, {{10, 0, 0}}));
        operation::EngravingImage image;
        image.width = 2;
        image.height = 1;
        image.pixels = {0.0f, 1.0f};
        raster->set_image(image);
        EXPECT_TRUE(group->add_child(contour));
        EXPECT_TRUE(group->add_child(raster));
    }
    // Saving the group also saves its children, so only the bore needs a call of its own. An error
    // from the first call ends the save before the bore is tried.
    CamResult<void> save(SaveContext& context) const {
        if (auto first = save_operation_node(context, map, group, 0, std::nullopt); !first) {
            return first;
        }
        return save_operation_node(context, map, bore, 1, std::nullopt);
    }
};

TEST(OperationRows, NodesAsKeyedRowGroups) {
    Tree tree;
    RecordingRunner first;
    SaveContext context{first, {}, nullptr};
    ASSERT_TRUE(tree.save(context));
    // Each operation's side rows follow directly after its own row, and the children come after
    // their group. Without a binding there are no DELETE statements, since nothing can be stale.
    EXPECT_EQ(sql_heads(first.statements), (std::vector<std::string>{
                                               "INSERT OR REPLACE INTO operation 1",
                                               "INSERT OR REPLACE INTO operation 2",
                                               "INSERT OR REPLACE INTO operation_island 2",
                                               "INSERT OR REPLACE INTO operation_island 2",
                                               "INSERT OR REPLACE INTO operation_tab 2",
                                               "INSERT OR REPLACE INTO operation 3",
                                               "INSERT OR REPLACE INTO operation_image 3",
                                               "INSERT OR REPLACE INTO operation 4",
                                           }));
    // Children numbered in their group with its id as parent.
    EXPECT_EQ(columns_of(first.statements[5])[4], "sort_order=1");
    // Statement 5 is the raster: it follows the group, the contour, two islands and a tab. As the
    // second child it has sort order 1.
    EXPECT_EQ(columns_of(first.statements[5])[5], "parent_id=1");
    EXPECT_EQ(std::get<std::vector<uint8_t>>(first.statements[6].values[1]),
              operation::encode_operation_image(*tree.raster->image()).value());

    // Unchanged: nothing, the same digests kept.
    const auto binding =
        persistence::ProjectFileBinding::create("p.vlrn", tree.map, std::move(context.new_row_ids));
    // The binding took over the entries gathered by the first save, and these are what an
    // unchanged node is recognised by.
    RecordingRunner again;
    SaveContext unchanged{again, {}, binding};
    ASSERT_TRUE(tree.save(unchanged));
    EXPECT_TRUE(again.statements.empty());
    // All four nodes are still listed although no statement was run, so a binding made from this
    // save would know them as well as the first one did.
    EXPECT_EQ(unchanged.new_row_ids.size(), 4u);

    // An island removed under an unchanged group: that operation's side
    // rows deleted, then its rows anew.
    tree.contour->core().set_island_ids({uuid(21)});
    RecordingRunner changed;
    SaveContext one{changed, {}, binding};
    ASSERT_TRUE(tree.save(one));
    // All four side tables are cleared, even those where this contour has no rows, so nothing
    // depends on what it held before. The group, raster and bore do not appear, because a changed
    // child does not cause its parent or siblings to be rewritten.
    EXPECT_EQ(sql_heads(changed.statements),
              (std::vector<std::string>{
                  "DELETE FROM operation_island WHERE operation_id = ?1 2",
                  "DELETE FROM operation_tab WHERE operation_id = ?1 2",
                  "DELETE FROM operation_image WHERE operation_id = ?1 2",
                  "DELETE FROM operation_surface_source WHERE operation_id = ?1 2",
                  "INSERT OR REPLACE INTO operation 2",
                  "INSERT OR REPLACE INTO operation_island 2",
                  "INSERT OR REPLACE INTO operation_tab 2",
              }));
}

TEST(OperationRows, AfterAnOpenEveryNodeRewrittenAndStaleSideRowsGone) {
    Tree tree;
    SavedFile file;
    // The id map is stored with the rows so that the file can be opened again below.
    file.write_map(tree.map);
    SaveContext first{file.direct, {}, nullptr};
    ASSERT_TRUE(tree.save(first));

    UuidMap map;
    const auto binding = file.open_binding(map);
    // Two changes at once: one island listed twice and the other gone, and the picture removed.
    // Both would leave stale rows if the save only inserted.
    tree.contour->core().set_island_ids({uuid(21), uuid(21)});
    tree.raster->set_image(std::nullopt);
    RecordingRunner log;
    SaveContext reopened{log, {}, binding};
    ASSERT_TRUE(tree.save(reopened));
    // Found without digests: every node loses its side rows first.
    size_t deletes = 0;
    for (const auto& s : log.statements) {
        deletes += s.sql.starts_with("DELETE FROM ") ? 1 : 0;
    }
    // Four nodes times four side tables.
    EXPECT_EQ(deletes, 16u);
    // The recorder only noted the statements, so they are now run against the file, in the same
    // order, since each DELETE has to come before the new rows.
    for (const auto& s : log.statements) {
        ASSERT_TRUE(file.direct.run(s)) << s.sql;
    }
    // A path listed twice keeps the row of its later place.
    EXPECT_EQ(file.rows("SELECT operation_id, path_id, sort_order FROM operation_island"),
              std::vector<std::string>{"2,21,1"});
    // No new picture row is written, so the old one can only have gone through the DELETE.
    EXPECT_TRUE(file.rows("SELECT operation_id FROM operation_image").empty());
    EXPECT_EQ(file.rows("SELECT operation_id, sort_order, x FROM operation_tab"),
              std::vector<std::string>{"2,0,10"});
}

TEST(OperationRows, SurfaceSourceRow) {
    const UuidMap map = map_of({1});
    auto finish = operation::SurfaceFinishOperation::create(uuid(1), "F");
    RecordingRunner none;
    // An operation without a source reports success and writes no row.
    ASSERT_TRUE(write_surface_source_row(none, map, *finish));
    EXPECT_TRUE(none.statements.empty());
    finish->set_source(operation::SurfaceSource{operation::SurfaceFormat::Stl, {1, 2, 3, 4}, 0.25});
    RecordingRunner one;
    ASSERT_TRUE(write_surface_source_row(one, map, *finish));
    ASSERT_EQ(one.statements.size(), 1u);
    // The text is compared exactly, including the line break and the spaces before VALUES, so even
    // reformatting the statement shows up here.
    EXPECT_EQ(one.statements[0].sql,
              "INSERT OR REPLACE INTO operation_surface_source (operation_id, format, chord, "
              "data)\n         VALUES (?1, ?2, ?3, ?4)");
    // The types count as well as the values: a 64-bit integer id, the format as lower-case text,
    // the chord as a floating-point number and the data as bytes.
    EXPECT_EQ(one.statements[0].values,
              (std::vector<SqlValue>{SqlValue(int64_t{1}), SqlValue(std::string("stl")),
                                     SqlValue(0.25), SqlValue(std::vector<uint8_t>{1, 2, 3, 4})}));
    SavedFile file;
    // Run on a real database too, to show that the table accepts the row and returns the four
    // bytes as a blob.
    ASSERT_TRUE(file.direct.run(one.statements[0]));
    EXPECT_EQ(file.rows("SELECT operation_id, format, chord, data FROM operation_surface_source"),
              std::vector<std::string>{"1,stl,0.25,blob:4"});
}

TEST(OperationRows, UnregisteredIslandFails) {
    auto bore = operation::BoreOperation::create(uuid(1), "B");
    bore->core().set_island_ids({uuid(7)});
    RecordingRunner runner;
    // The map holds the operation but not its island 7. The writer must refuse here, since there
    // is no number it could store for that path.
    const auto refused = write_island_rows(runner, map_of({1}), *bore);
    ASSERT_FALSE(refused);
    // The message names the full id and not a number, since an unregistered id has none.
    EXPECT_EQ(refused.error().message(),
              "Id " + uuid(7).to_string() + " was not registered for saving");
}

}  // namespace
}  // namespace rid_uri::project::operation_rows_test
