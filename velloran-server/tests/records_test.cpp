/*
 * Pins down the exact JSON text of the server's records: the order of the keys, which missing
 * values become null and which keys are left out, and how numbers and enumeration names are
 * spelled. Most tests fill a plain record and pass it to both(), which runs the writer that
 * appends text and the one that builds a JSON value, requires the same text from the two, and
 * returns it for comparison with a golden string. A change to a record therefore has to be made in
 * both writers and in the golden text. The last tests cover the name parser and the text functions
 * underneath.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velloran_server/json/text.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::records::records_test {
namespace {

// JSON has no NaN, so a record that holds one is expected to show null in its place.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kId = "0b7c9d1e-2f3a-4b5c-8d6e-7f8091a2b3c4";
const char* const kPart = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
const char* const kPath = "9f8e7d6c-5b4a-4938-a7b6-c5d4e3f2a1b0";

template <class Record, class Compact>
std::string compact(const Record& record, Compact write) {
    std::string out;
    write(out, record);
    return out;
}

// The value writer written out by the one serializer gives the compact
// writer's text.
template <class Record, class ToValue, class Compact>
std::string both(const Record& record, ToValue to_value, Compact write) {
    const std::string text = compact(record, write);
    // A difference between the writers is reported here, and the test still goes on to compare the
    // returned text with its golden string.
    EXPECT_EQ(json::to_text(to_value(record)), text);
    return text;
}

OperationDto contour() {
    OperationDto op;
    op.id = kId;
    op.type = "contour";
    op.name = "Outline";
    op.edge = PathRefDto{kPart, kPath};
    // The values cover three forms: 12.0 keeps its .0, the NaN feed becomes null with its key
    // kept, and the integer 3 has no decimal point.
    op.properties = {{"depth", 12.0}, {"feed", kNaN}, {"passes", 3}};
    op.resolved = {{"depth", 12.0}, {"climb", true}};
    op.tabs = TabsSpecDto{TabsMode::Auto, 4, 6.0, 1.5, {}, true};
    // The layer tag comes twice and out of order. The golden text has color before layer, and
    // layer has the value a: the keys are sorted, and a, given last, replaces b. The empty second
    // list becomes null.
    op.selector = PathSelectorDto{{{"layer", "b"}, {"color", "red"}, {"layer", "a"}},
                                  {},
                                  "out*",
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt};
    // Set but empty, which is written as []. An operation where this is not set writes null, as
    // the group node below does.
    op.matched_paths = std::vector<PathRefDto>{};
    op.op_entry_strategy = EntryStrategyDto{EntryType::Ramp, 3.0};
    op.entry_point = Vec3{1.0, 2.5, -0.0};
    op.validation = {"Tool is missing"};
    return op;
}

TEST(OperationRecord, GoldenTextOfAnOperation) {
    EXPECT_EQ(
        both(contour(), operation_to_value, operation_to_json),
        std::string(R"({"id":")") + kId +
            R"(","type":"contour","name":"Outline","enabled":true,"effective_enabled":true,)"
            R"("parent_group_id":null,"tool_preset_id":null,"edge":{"part_id":")" +
            kPart + R"(","path_id":")" + kPath +
            R"("},"islands":[],"properties":{"depth":12.0,"feed":null,"passes":3},)"
            R"("resolved":{"depth":12.0,"climb":true},)"
            R"("tabs":{"mode":"auto","count":4,"width":6.0,"height":1.5,"positions":null,"split_faces":true},)"
            R"("selector":{"include_tags":{"color":"red","layer":"a"},"exclude_tags":null,)"
            R"("name_include":"out*","name_exclude":null,"part_name_include":null,"part_name_exclude":null},)"
            R"("validation":["Tool is missing"],"entry_point":{"x":1.0,"y":2.5,"z":-0.0},)"
            R"("op_entry_strategy":{"type":"ramp","ramp_angle":3.0},"matched_paths":[],)"
            R"("surface_attached":false,"image_attached":false})");
}

// The property maps are written as {} when empty, while unset tabs, selector and matched_paths are
// written as null, so a reader finds these keys on a group node too.
TEST(OperationRecord, GroupNodeHasEmptyMapsAndNullViews) {
    OperationDto node;
    node.id = kId;
    node.type = "group";
    node.name = "Roughing";
    node.parent_group_id = kPart;
    const std::string text = both(node, operation_to_value, operation_to_json);
    EXPECT_NE(text.find(R"("parent_group_id":")" + std::string(kPart) + "\""), std::string::npos);
    EXPECT_NE(text.find(R"("properties":{},"resolved":{},"tabs":null,"selector":null,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("matched_paths":null,"surface_attached":false,"image_attached":false})"),
              std::string::npos);
}

// The count of the manual tabs is 1,099,511,627,776, two to the power 40. It is replaced by null
// and not cut to its low 32 bits, which would read as a believable 0.
TEST(OperationRecord, NestedRecordRules) {
    // Tabs off: four nulls and no split_faces even when set.
    EXPECT_EQ(both(TabsSpecDto{TabsMode::Off, 4, 6.0, 1.0, {{1, 2, 3}}, true}, tabs_spec_to_value,
                   tabs_spec_to_json),
              R"({"mode":"off","count":null,"width":null,"height":null,"positions":null})");
    // Manual tabs list their positions; a count beyond 32 bits is null.
    EXPECT_EQ(
        both(TabsSpecDto{TabsMode::Manual, int64_t{1} << 40, 5.0, 2.0, {{1, 2, 3}}, false},
             tabs_spec_to_value, tabs_spec_to_json),
        R"({"mode":"manual","count":null,"width":5.0,"height":2.0,"positions":[{"x":1.0,"y":2.0,"z":3.0}]})");
    // A plunge has no angle, whatever angle the engine's value held.
    EXPECT_EQ(both(entry_strategy_dto(rid_uri::property::EntryStrategy{
                       rid_uri::property::EntryStrategy::Kind::Plunge, 7.0}),
                   entry_strategy_to_value, entry_strategy_to_json),
              R"({"type":"plunge","ramp_angle":null})");
    EXPECT_EQ(both(entry_strategy_dto(rid_uri::property::EntryStrategy::slot(4.0)),
                   entry_strategy_to_value, entry_strategy_to_json),
              R"({"type":"slot","ramp_angle":4.0})");
    // The empty tag lists become null here, unlike the empty property maps of an operation, which
    // stay {}.
    EXPECT_EQ(
        both(PathSelectorDto{}, path_selector_to_value, path_selector_to_json),
        R"({"include_tags":null,"exclude_tags":null,"name_include":null,"name_exclude":null,"part_name_include":null,"part_name_exclude":null})");
    // The writers of plain records, not of the shared ones the project keeps.
    const std::vector<OperationDto> none;
    EXPECT_EQ(compact(none,
                      [](std::string& out, const std::vector<OperationDto>& records) {
                          operations_to_json(out, records);
                      }),
              "[]");
    EXPECT_EQ(json::to_text(operations_to_value(none)), "[]");
}

// Overrides that are not set keep their keys with null, but side has no key at all until the group
// has one; a reader therefore has to test for the key and not just for null.
TEST(GroupRecord, OverridesAsNullsAndSideOnlyOnSideGroups) {
    GroupDto group;
    group.id = kId;
    group.child_ids = {kPart};
    group.rpm = 18000;
    group.coolant = Coolant::Mist;
    group.entry_strategy = EntryStrategyDto{EntryType::Helix, 2.0};
    group.expanded = true;
    // The text writer takes a list, so both lambdas wrap the group in a list of one and the result
    // has brackets around it.
    const std::string text = both(
        group, [](const GroupDto& g) { return groups_to_value({g}); },
        [](std::string& out, const GroupDto& g) { group_dtos_to_json(out, {g}); });
    EXPECT_EQ(
        text,
        std::string(R"([{"id":")") + kId + R"(","type":"group","child_ids":[")" + kPart +
            R"("],"tool_preset_id":null,"h_feed_rate":null,"v_feed_rate":null,)"
            R"("depth_of_cut":null,"stepover":null,"rpm":18000,"direction":null,"coolant":"MIST",)"
            R"("finish_pass":null,"spring_pass":null,"clear_shoulders":null,"expanded":true,)"
            R"("auto_optimize":false,"entry_strategy":{"type":"helix","ramp_angle":2.0},)"
            R"("lead_type":null,"lead_radius":null,"lead_length":null,"lead_overlap":null}])");
    // Dropping the first and last characters removes those brackets, which leaves the text that
    // group_to_value() should give for the single group.
    EXPECT_EQ(json::to_text(group_to_value(group)), text.substr(1, text.size() - 2));
    group.side = GroupSide::Top;
    std::string out;
    group_dtos_to_json(out, {group});
    EXPECT_TRUE(out.ends_with(R"("lead_overlap":null,"side":"TOP"}])"));
}

// The modifier type picks the keys: a transform writes its offsets, scale and rotation and no
// axis, while a flip writes its axis and none of those. The searched texts run without a gap from
// one key to the next, so an extra key between them would break the match.
TEST(PartRecord, BareMovedAndFlippedParts) {
    PartDto bare;
    bare.id = kPart;
    bare.name = "Logo";
    bare.source = PartSourceDto{"svg", "/home/u/logo.svg"};
    bare.path_ids = {kPath};
    bare.path_groups = {PathGroupDto{kId, "g0", {kPath}, {}}};
    bare.width = 10.0;
    bare.height = 4.0;
    bare.bbox = BoundingBoxDto{0, 0, 10, 4};
    const std::string bare_text = both(bare, part_to_value, part_to_json);
    EXPECT_EQ(bare_text,
              std::string(R"({"id":")") + kPart +
                  R"(","name":"Logo","source":{"kind":"svg","origin_path":"/home/u/logo.svg"},)"
                  R"("modifier":null,"base":null,"path_ids":[")" +
                  kPath + R"("],"path_groups":[{"id":")" + kId + R"(","name":"g0","path_ids":[")" +
                  kPath +
                  R"("],"children":[]}],"bbox":{"min_x":0.0,"min_y":0.0,"max_x":10.0,"max_y":4.0},)"
                  R"("width":10.0,"height":4.0})");

    PartDto moved = bare;
    moved.source.reset();
    // The pivot has no anchor and a NaN y, and each becomes null while x keeps its 1.5.
    moved.modifier =
        PartModifierDto{PartModifierType::Transform,       "Move",      true, 5.0, -2.0, 1.0, 90.0,
                        PivotDto{std::nullopt, 1.5, kNaN}, std::nullopt};
    moved.base = std::make_shared<PartDto>(bare);
    const std::string moved_text = both(moved, part_to_value, part_to_json);
    EXPECT_NE(moved_text.find(R"("modifier":{"type":"transform","label":"Move","enabled":true,)"
                              R"("translate_x":5.0,"translate_y":-2.0,"scale":1.0,"rotation":90.0,)"
                              R"("pivot":{"anchor":null,"x":1.5,"y":null}},"base":{"id":")"),
              std::string::npos)
        << moved_text;

    PartDto flipped = bare;
    flipped.source.reset();
    flipped.bbox.reset();
    flipped.modifier = PartModifierDto{PartModifierType::Flip,
                                       "Flip",
                                       false,
                                       {},
                                       {},
                                       {},
                                       {},
                                       PivotDto{PivotAnchor::Center, {}, {}},
                                       FlipAxis::Y};
    flipped.base = std::make_shared<PartDto>(bare);
    const std::string flipped_text = both(flipped, part_to_value, part_to_json);
    EXPECT_NE(flipped_text.find(R"("modifier":{"type":"flip","label":"Flip","enabled":false,)"
                                R"("pivot":{"anchor":"CENTER","x":null,"y":null},"axis":"Y"})"),
              std::string::npos);
    // Width and height are fields of their own and keep their values when the box is gone.
    // Matching the end of the text makes sure that the outer part is tested and not its base,
    // which does have a box.
    EXPECT_TRUE(flipped_text.ends_with(R"("bbox":null,"width":10.0,"height":4.0})"));
    EXPECT_EQ(pivot_anchor_from_engine(4), PivotAnchor::Center);
    EXPECT_EQ(pivot_anchor_from_engine(5), std::nullopt);
}

TEST(PathRecord, OpenClosedAndDogbonePaths) {
    PathDto open;
    open.id = kPath;
    open.attributes = {{"stroke", "#000"}, {"fill", "none"}};
    open.direction = PathDirection::Ccw;  // ignored: open paths have no direction
    open.length = 12.5;
    EXPECT_EQ(both(open, path_to_value, path_to_json),
              std::string(R"({"id":")") + kPath +
                  R"(","name":null,"closed":false,"attributes":{"fill":"none","stroke":"#000"},)"
                  R"("modifier":null,"base":null,"direction":null,"length":12.5})");

    PathDto bare = open;
    bare.closed = true;
    bare.name = "Circle";
    bare.attributes.clear();
    bare.direction = PathDirection::Cw;
    PathDto dogbone = bare;
    dogbone.modifier = PathModifierDto{DogboneStyle::LongWall, 6.35, CutSide::Outside, 0.25, {}};
    // The base has no modifier and no base of its own, so the nesting stops after one level.
    // Direction and length follow the base in the text, which is why they appear once for the
    // inner path and again for the outer one.
    dogbone.base = std::make_shared<PathDto>(bare);
    const std::string text = both(std::vector<PathDto>{dogbone}, paths_to_value, path_dtos_to_json);
    EXPECT_EQ(
        text,
        std::string(R"([{"id":")") + kPath +
            R"(","name":"Circle","closed":true,"attributes":{},"modifier":{"style":"LONG_WALL",)"
            R"("diameter":6.35,"cut_side":"OUTSIDE","fillet_ratio":0.25,"corner_markers":[]},)"
            R"("base":{"id":")" +
            kPath +
            R"(","name":"Circle","closed":true,"attributes":{},"modifier":null,"base":null,)"
            R"("direction":"CW","length":12.5},"direction":"CW","length":12.5}])");
}

TEST(SetupRecords, NullsAndEmptyLists) {
    // The circle leaves x1 and y1 at 0, and they are still written, as 0.0: the shape does not
    // remove keys here. The NaN radius and the unset path id both become null.
    KeepOutDto clamp{kId, "Clamp", KeepOutShape::Circle, 1, 2, 0, 0, kNaN, std::nullopt, 0,
                     25,  2,       KeepOutFrame::Machine};
    EXPECT_EQ(
        both(std::vector<KeepOutDto>{clamp}, keep_outs_to_value, keep_outs_to_json),
        std::string(R"([{"id":")") + kId +
            R"(","name":"Clamp","shape":"CIRCLE","x0":1.0,"y0":2.0,"x1":0.0,"y1":0.0,)"
            R"("radius":null,"path_id":null,"bottom":0.0,"top":25.0,"margin":2.0,"frame":"MACHINE"}])");
    EXPECT_EQ(json::to_text(keep_outs_to_value({})), "[]");
    EXPECT_EQ(json::to_text(waste_areas_to_value({})), "[]");
    EXPECT_EQ(
        both(std::vector<WasteAreaDto>{{{kPath}, -3.0, WasteSide::Outside}}, waste_areas_to_value,
             waste_areas_to_json),
        std::string(R"([{"path_ids":[")") + kPath + R"("],"end_depth":-3.0,"side":"OUTSIDE"}])");
    EXPECT_EQ(
        both(TwoSidedDto{TurnMode::SideOverSide, {{10, 0}, {290, 0}}, 6.0, 25.0},
             two_sided_to_value, two_sided_to_json),
        R"({"turn":"SIDE_OVER_SIDE","pins":[{"x":10.0,"y":0.0},{"x":290.0,"y":0.0}],"hole_diameter":6.0,"pitch":25.0})");
    EXPECT_EQ(
        both(ProjectSummaryDto{"p_0123456789ab", "Sign", std::nullopt, 7, true, 1, 0},
             project_summary_to_value, project_summary_to_json),
        R"({"id":"p_0123456789ab","name":"Sign","path":null,"revision":7,"dirty":true,"clients":1,"subscribers":0})");
    EXPECT_EQ(
        both(UndoStateDto{true, false, "Add operation", std::nullopt}, undo_state_to_value,
             undo_state_to_json),
        R"({"can_undo":true,"can_redo":false,"next_undo_description":"Add operation","next_redo_description":null})");
    EXPECT_EQ(
        both(OptimizationConfigDto{true, 0.01, 0.02, 0.03, 1.0, 5.0, 0.5, false},
             optimization_config_to_value, optimization_config_to_json),
        R"({"cross_operation_ordering_enabled":true,"collinear_tolerance":0.01,"arc_fit_xy_tolerance":0.02,)"
        R"("arc_fit_z_tolerance":0.03,"arc_fit_min_arc_length":1.0,"arc_fit_min_arc_angle":5.0,)"
        R"("voxel_resolution":0.5,"auto_voxel_resolution":false})");
    // Exponents are written in the short form, with no plus sign and no .0 before the e.
    EXPECT_EQ(json::to_text(vec2_to_value(1e-5, 1e16)), R"({"x":1e-5,"y":1e16})");
}

TEST(JobRecord, ProgressErrorAndTimes) {
    // The creation time is in seconds since the Unix epoch. 1,741,064,767 lies 18,367 s after a
    // UTC midnight, and that is 5 h, 6 min and 7 s, the time of day in the text.
    JobDto job{"j1",
               "p_0123456789ab",
               JobState::PlanningToolpath,
               std::nullopt,
               std::nullopt,
               {1'741'064'767, 0},
               std::nullopt,
               4};
    EXPECT_EQ(
        both(job, job_to_value, job_to_json),
        R"({"id":"j1","project_id":"p_0123456789ab","state":"planning_toolpath","progress":null,)"
        R"("error":null,"created_at":"2025-03-04T05:06:07Z","completed_at":null,"revision_at_start":4})");
    job.state = JobState::Failed;
    job.progress = JobProgressDto{std::nullopt, 2, 5, 40};
    job.error = JobErrorDto{"planner", "no tool"};
    // Half a second is written as .500, with three digits, while created_at with 0 ns has no
    // fraction at all; a reader must accept both forms.
    job.completed_at = lib_service::UtcTimestamp{1'741'064'767, 500'000'000};
    EXPECT_EQ(
        both(job, job_to_value, job_to_json),
        R"({"id":"j1","project_id":"p_0123456789ab","state":"failed","progress":{"current_operation_name":null,)"
        R"("current":2,"total":5,"overall_percent":40},"error":{"kind":"planner","message":"no tool"},)"
        R"("created_at":"2025-03-04T05:06:07Z","completed_at":"2025-03-04T05:06:07.500Z","revision_at_start":4})");
}

TEST(WireEnums, EveryNameReadsBack) {
    for (auto state :
         {JobState::Idle, JobState::CollectingOperations, JobState::Complete, JobState::Failed})
        EXPECT_EQ(parse_wire<JobState>(to_string(state)), state);
    EXPECT_EQ(parse_wire<LeadType>("PERPENDICULAR"), LeadType::Perpendicular);
    // Names are matched with their case: the mode is written auto, so Auto gives nothing.
    EXPECT_EQ(parse_wire<TabsMode>("Auto"), std::nullopt);
    EXPECT_EQ(parse_wire<DogboneStyle>("SHORT_WALL"), DogboneStyle::ShortWall);
}

TEST(JsonText, EscapesNumbersAndControlCharacters) {
    std::string out;
    json::append_string(out, std::string("a\"b\\c/d\x01\x1f\b\f\n\r\t\xc3\xa9", 16));
    EXPECT_EQ(out, R"("a\"b\\c/d\u0001\u001f\b\f\n\r\t)"
                   "\xc3\xa9\"");
    const std::pair<double, const char*> numbers[] = {
        {3.0, "3.0"},
        {1e16, "1e16"},
        {1e-5, "1e-5"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {kNaN, "null"},
        {std::numeric_limits<double>::infinity(), "null"}};
    for (const auto& [value, text] : numbers) {
        out.clear();
        json::append_number(out, value);
        // The comparison is on text because as numbers -0.0 equals 0.0 and would hide a lost sign.
        EXPECT_EQ(out, text);
    }
    // Parsing and writing gives the same text back: ordered_json keeps z before a, and
    // 18446744073709551615, the largest unsigned 64-bit value, stays an integer; a double could
    // not hold it exactly.
    EXPECT_EQ(json::to_text(nlohmann::ordered_json::parse(
                  R"({"z":[1,-2,18446744073709551615,2.5e-7],"a":{}})")),
              R"({"z":[1,-2,18446744073709551615,2.5e-7],"a":{}})");
}

}  // namespace
}  // namespace velloran_server::records::records_test
