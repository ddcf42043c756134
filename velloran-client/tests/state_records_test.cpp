// The project-state records: the setup records, the project record, the
// parts with their modifier layers and bounds, and the project state, read
// from answer text and from parsed values alike; the state answer's
// outcomes; the shared work-area check and the preset readers.

#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "record_support.hpp"
#include "velloran_client/checks/work_area.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/preset.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/records/setup.hpp"
#include "velloran_client/rest/project_state.hpp"

namespace velloran_client::records::state_records_test {
namespace {

using testing::fault;
using testing::read_both;
using testing::text_fault;

// ---- setup records --------------------------------------------------------

TEST(SetupRecords, PointsAndTheirForms) {
    // Coordinates left out are zero, in the object form and in a short array alike.
    EXPECT_EQ(read_both<Vec2>("{}").value(), (Vec2{0, 0}));
    EXPECT_EQ(read_both<Vec2>("[2.5]").value(), (Vec2{2.5, 0}));
    // Unknown keys are skipped, here z. Keys match by exact case, so X in the next line is just
    // another unknown key and x stays 0.
    EXPECT_EQ(read_both<Vec2>(R"({"x": 1, "y": 2, "z": 3})").value(), (Vec2{1, 2}));
    EXPECT_EQ(read_both<Vec2>(R"({"X": 1})").value(), (Vec2{0, 0}));
    EXPECT_EQ(read_both<Vec2>(R"({"x": 4})").value(), (Vec2{4, 0}));
    // Too many elements fail from a parsed value and from text, but in different words: the first
    // names the full length, 3, while the second complains of what follows the elements it wanted.
    // Hence one expectation for each helper.
    EXPECT_EQ(fault<Vec2>("[1, 2, 3]"), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(text_fault<Vec2>("[1, 2, 3]"), "trailing characters");
    EXPECT_EQ(fault<Vec2>(R"({"x": "4"})"), "invalid type: string \"4\", expected f64");
    EXPECT_EQ(fault<Vec2>(R"({"x": null})"), "invalid type: null, expected f64");
    // Null does not stand for a default record. The fault names the C++ type, so renaming a struct
    // changes these messages.
    EXPECT_EQ(fault<Vec2>("null"), "invalid type: null, expected struct Vec2");
    EXPECT_EQ(fault<Vec3>("null"), "invalid type: null, expected struct Vec3");
    EXPECT_EQ(fault<OptimizationConfigDto>("null"),
              "invalid type: null, expected struct OptimizationConfigDto");
}

TEST(SetupRecords, TwoSidedAndWasteAreas) {
    // The three pins mix the array form with objects that leave out one coordinate, so each pin is
    // read by the same rules as a lone Vec2.
    const auto three = read_both<TwoSidedDto>(
        R"({"turn": "CARTWHEEL", "pins": [[1, 2], {"x": 3}, {"y": 4}], "pitch": 32})");
    ASSERT_TRUE(three) << three.error();
    EXPECT_EQ(three->turn, "CARTWHEEL");
    EXPECT_EQ(three->pins, (std::vector<Vec2>{{1, 2}, {3, 0}, {0, 4}}));
    EXPECT_EQ(three->pitch, 32.0);
    EXPECT_EQ(read_both<TwoSidedDto>("{}").value(), TwoSidedDto{});
    EXPECT_EQ(fault<TwoSidedDto>(R"({"pins": null})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(fault<TwoSidedDto>(R"({"pins": [null]})"),
              "invalid type: null, expected struct Vec2");
    EXPECT_EQ(fault<TwoSidedDto>(R"({"turn": null})"), "invalid type: null, expected a string");

    // The array form takes 26.203's field order: path_ids, end_depth, side.
    EXPECT_EQ(read_both<WasteAreaDto>(R"([["a", "b"], -3, "OUTSIDE"])").value(),
              (WasteAreaDto{{"a", "b"}, -3.0, "OUTSIDE"}));
    EXPECT_EQ(read_both<WasteAreaDto>(R"({"path_ids": []})").value(), WasteAreaDto{});
    // The list itself is fine; the fault comes from its element, and the message does not say
    // which one.
    EXPECT_EQ(fault<WasteAreaDto>(R"({"path_ids": [1]})"),
              "invalid type: integer `1`, expected a string");
}

TEST(SetupRecords, KeepOutsKeepAnyShapeAndTakeThirteenValues) {
    const auto circle =
        read_both<KeepOutDto>(R"({"shape": "CIRCLE", "x0": 5, "y0": 6, "radius": 7})");
    ASSERT_TRUE(circle) << circle.error();
    // The thirteen members are given by position: radius is the eighth and path_id the ninth. A
    // key not given leaves its number at 0, its string empty and path_id unset.
    EXPECT_EQ(*circle, (KeepOutDto{"", "", "CIRCLE", 5, 6, 0, 0, 7, std::nullopt, 0, 0, 0, ""}));
    // Shape is kept as free text, so a name the client does not know still reads without a fault.
    EXPECT_EQ(read_both<KeepOutDto>(R"({"shape": "hexagon"})")->shape, "hexagon");
    // Null and an empty string differ for path_id: null leaves it unset, while "" is a value that
    // is present and empty.
    EXPECT_FALSE(read_both<KeepOutDto>(R"({"path_id": null})")->path_id);
    EXPECT_EQ(read_both<KeepOutDto>(R"({"path_id": ""})")->path_id, "");
    EXPECT_EQ(fault<KeepOutDto>(R"({"path_id": 5})"),
              "invalid type: integer `5`, expected a string");

    const auto thirteen =
        read_both<KeepOutDto>(R"(["k", "Clamp", "PATH", 1, 2, 3, 4, 5, "p", 6, 7, 8, "MACHINE"])");
    ASSERT_TRUE(thirteen) << thirteen.error();
    EXPECT_EQ(*thirteen,
              (KeepOutDto{"k", "Clamp", "PATH", 1, 2, 3, 4, 5, "p", 6, 7, 8, "MACHINE"}));
    EXPECT_EQ(fault<KeepOutDto>(R"(["k", "Clamp", "PATH", 1, 2, 3, 4, 5, "p", 6, 7, 8, "W", 9])"),
              "invalid length 14, expected fewer elements in array");
    // Positions count from one, so the last of the thirteen fields is 13. The match is by exact
    // case, and an unknown key gives nullopt, not 0.
    EXPECT_EQ(keep_out_field("frame"), 13u);
    EXPECT_EQ(keep_out_field("Frame"), std::nullopt);
}

TEST(SetupRecords, OptimizationTakesTheOldZToleranceKeyOnce) {
    const auto old_key = read_both<OptimizationConfigDto>(R"({"arc_fit_ztolerance": 0.02})");
    ASSERT_TRUE(old_key) << old_key.error();
    EXPECT_EQ(old_key->arc_fit_z_tolerance, 0.02);
    // Both orders are tried because the fault must name the current key whichever of the two comes
    // first in the text.
    for (const char* both : {R"({"arc_fit_z_tolerance": 0.01, "arc_fit_ztolerance": 0.02})",
                             R"({"arc_fit_ztolerance": 0.02, "arc_fit_z_tolerance": 0.01})"}) {
        EXPECT_EQ(fault<OptimizationConfigDto>(both), "duplicate field `arc_fit_z_tolerance`");
    }
    // The older key maps to the position of the field it fills, the fourth, and has none of its
    // own.
    EXPECT_EQ(optimization_config_field("arc_fit_ztolerance"), 4u);
    EXPECT_EQ(fault<OptimizationConfigDto>(R"({"cross_operation_ordering_enabled": 1})"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(fault<OptimizationConfigDto>(R"({"voxel_resolution": null})"),
              "invalid type: null, expected f64");
    // An integer is accepted where a double is wanted, so 1 reads as 1.0. The boolean field above
    // gives no such leeway and refuses 1.
    EXPECT_EQ(read_both<OptimizationConfigDto>(R"({"voxel_resolution": 1})")->voxel_resolution,
              1.0);
    EXPECT_EQ(read_both<OptimizationConfigDto>("{}").value(), OptimizationConfigDto{});
}

// ---- project record -------------------------------------------------------

// A project record read three ways: by itself from text, and flattened in a
// project state from text and from a value. All must agree.
std::expected<ProjectDto, std::string> read_project(std::string_view text) {
    auto alone = read_text<ProjectDto>(text);
    auto state = read_both<ProjectStateDto>(text);
    // A disagreement is recorded as a test failure but does not stop the helper, so the caller
    // still gets the outcome read through the state.
    if (alone.has_value() != state.has_value()) {
        ADD_FAILURE() << "the record by itself and in a state disagree on " << text;
    }
    if (!state) {
        return std::unexpected(state.error());
    }
    // The record by itself can have failed while the state was read, so it must be checked before
    // it is dereferenced.
    if (alone) {
        EXPECT_EQ(*alone, state->project) << text;
    }
    return state->project;
}

// An empty string means the text was read without a fault. A row that expects a message thus also
// fails when the bad value is accepted.
std::string project_fault(std::string_view text) {
    auto read = read_project(text);
    return read ? "" : read.error();
}

TEST(ProjectRecord, NoKeysGiveTheDefaultRecordWithSkimLiftsOn) {
    const auto empty = read_project("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, ProjectDto{});
    // skim_lifts defaults to true, unlike a plain zeroed bool, so a missing key and an explicit
    // false give different records. The miscased key at the end is unknown and leaves the default
    // in place.
    EXPECT_TRUE(empty->skim_lifts);
    EXPECT_EQ(empty->revision, 0);
    EXPECT_EQ(empty->z_datum, "");
    EXPECT_FALSE(empty->path || empty->entry_strategy || empty->two_sided);
    EXPECT_EQ(empty->optimization, OptimizationConfigDto{});
    EXPECT_FALSE(read_project(R"({"skim_lifts": false})")->skim_lifts);
    EXPECT_TRUE(read_project(R"({"Skim_lifts": false})")->skim_lifts);
}

TEST(ProjectRecord, ValueRules) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // The integer rows sit at the edges of their types: 2147483648 is one above the largest i32
    // and 9223372036854775808 one above the largest i64. A floating point 7.0 is refused although
    // it is whole. Null is refused here since these fields are not optional.
    const Case cases[] = {
        {R"({"skim_lifts": null})", "invalid type: null, expected a boolean"},
        {R"({"waste_areas": null})", "invalid type: null, expected a sequence"},
        {R"({"clients": 3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {R"({"clients": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"revision": 7.0})", "invalid type: floating point `7.0`, expected i64"},
        {R"({"revision": 9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"path": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"dirty": 0})", "invalid type: integer `0`, expected a boolean"},
        {R"({"dirty": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"z_datum": null})", "invalid type: null, expected a string"},
        {R"({"stock": null})", "invalid type: null, expected struct Vec3"},
        {R"({"entry_strategy": {"type": null}})", "invalid type: null, expected a string"},
        {R"({"keep_outs": [{"shape": 1}]})", "invalid type: integer `1`, expected a string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project_fault(c.text), c.fault) << c.text;
    }
    // A key twice is seen only in text: by itself, and in a state.
    EXPECT_EQ(text_fault<ProjectDto>(R"({"id": "a", "id": "b"})"), "duplicate field `id`");
    // The parts list stands between the two ids, so a repeat of a flattened key has to be noticed
    // across the state's own keys.
    EXPECT_EQ(text_fault<ProjectStateDto>(R"({"id": "a", "parts": [], "id": "b"})"),
              "duplicate field `id`");
    EXPECT_EQ(text_fault<ProjectStateDto>(R"({"xy_zero": {"x": 1, "x": 2}})"),
              "duplicate field `x`");
    // Only known keys are checked for repeats: w is not a field of the point, so giving it twice
    // is no fault.
    EXPECT_EQ(text_fault<ProjectStateDto>(R"({"xy_zero": {"w": 1, "w": 2}})"), "");

    // These values look doubtful but are legal: negative integers pass, since the reader checks
    // type and width and not meaning, and null leaves the optional two_sided and ramp_angle unset.
    // The integer clearance reads as 5.0.
    const auto read = read_project(
        R"({"revision": -1, "clients": -1, "clearance": 5, "machine_id": "", "z_datum": "",
            "two_sided": null, "entry_strategy": {"type": "ramp", "ramp_angle": null},
            "waste_areas": [], "optimization": {"arc_fit_ztolerance": 0.5}})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->revision, -1);
    EXPECT_EQ(read->clients, -1);
    EXPECT_EQ(read->clearance, 5.0);
    EXPECT_EQ(read->machine_id, "");
    EXPECT_FALSE(read->two_sided);
    EXPECT_EQ(read->entry_strategy, (EntryStrategyDto{"ramp", std::nullopt}));
    EXPECT_EQ(read->optimization.arc_fit_z_tolerance, 0.5);
    // The alias clash must also be found inside a nested record that is reached through the
    // flattened project.
    EXPECT_EQ(text_fault<ProjectStateDto>(
                  R"({"optimization": {"arc_fit_z_tolerance": 1, "arc_fit_ztolerance": 2}})"),
              "duplicate field `arc_fit_z_tolerance`");
}

TEST(ProjectRecord, ArrayFormAndKeyMatcher) {
    // In the array form values fill the fields in order, and the fields past the end keep their
    // defaults, so skim_lifts is still true after two values.
    const auto two = read_text<ProjectDto>(R"(["p1", "Sign"])");
    ASSERT_TRUE(two) << two.error().message;
    EXPECT_EQ(two->id, "p1");
    EXPECT_EQ(two->name, "Sign");
    EXPECT_TRUE(two->skim_lifts);
    // The state has no array form: it sorts its keys between its own lists and the flattened
    // project record, and an array has no keys to sort by.
    EXPECT_EQ(text_fault<ProjectStateDto>(R"(["p1"])"),
              "invalid type: sequence, expected struct ProjectStateDto");
    EXPECT_EQ(project_dto_field("id"), 1u);
    EXPECT_EQ(project_dto_field("keep_outs"), 23u);
    // The parts list belongs to the state, not to the project record, so the project's key matcher
    // must not claim it.
    EXPECT_EQ(project_dto_field("parts"), std::nullopt);
    EXPECT_EQ(project_dto_field("ID"), std::nullopt);
}

TEST(ProjectRecord, FlattenedReadTakesOnlyItsKeys) {
    const JsonValue id = "p1";
    const JsonValue other = JsonValue::array({1, 2});
    const JsonValue stock = JsonValue::parse(R"({"x": 300, "y": 200, "z": 12})");
    // Entries point at the values instead of holding them, so id, other and stock have to stay
    // alive through the read. The undo_depth entry is no project key and is passed over, even
    // though it holds an array.
    const SetAsideEntry entries[] = {{"undo_depth", &other}, {"id", &id}, {"stock", &stock}};
    const auto read = read_project_dto_flattened(entries);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->id, "p1");
    EXPECT_EQ(read->stock, (Vec3{300, 200, 12}));
    // Both entries point at the same value, so it is the repeated key that is refused and not a
    // conflict between values.
    const SetAsideEntry twice[] = {{"id", &id}, {"id", &id}};
    EXPECT_EQ(read_project_dto_flattened(twice).error().message, "duplicate field `id`");
}

// ---- parts ------------------------------------------------------------------

TEST(PartRecords, ModifierLayersPivotsAndBounds) {
    // The reader gives an optional inside an expected: the outer one tells of a fault, the inner
    // one of a null layer. Hence the double dereference below. The scale of 0 must come through as
    // 0.0 and not as unset.
    const auto transform = read_part_modifier_value(JsonValue::parse(
        R"({"type": "transform", "label": "Move", "enabled": true, "translate_x": 1,
            "translate_y": -2.5, "scale": 0, "rotation": 90,
            "pivot": {"anchor": null, "x": 10, "y": 20}})"));
    ASSERT_TRUE(transform && *transform) << transform.error().message;
    EXPECT_EQ(**transform, (PartModifierDto{"transform", "Move", true, 1.0, -2.5, 0.0, 90.0,
                                            PivotDto{std::nullopt, 10.0, 20.0}, std::nullopt}));
    // An axis may be written as a plain string or, as here, as a map whose single key is the
    // variant and whose value is null.
    const auto flip = read_both<PartModifierDto>(
        R"({"type": "flip", "label": "", "enabled": false, "axis": {"Y": null},
            "pivot": {"anchor": "CENTER", "x": null, "y": null}})");
    ASSERT_TRUE(flip) << flip.error();
    EXPECT_EQ(flip->axis, FlipAxis::Y);
    EXPECT_EQ(flip->pivot, (PivotDto{PivotAnchor::Center, std::nullopt, std::nullopt}));
    // This layer gives no scale, so the field is unset, which differs from the 0.0 read above.
    EXPECT_FALSE(flip->scale);
    // The layer type is free text, so an unknown kind is kept; the anchor and the axis are closed
    // sets and fail on unknown names.
    EXPECT_EQ(read_both<PartModifierDto>(R"({"type": "shear"})")->type, "shear");
    EXPECT_EQ(read_both<PartModifierDto>("[]").value(), PartModifierDto{});
    // A null layer is a successful read with nothing in it. value() would throw if the reader had
    // treated null as a fault.
    EXPECT_FALSE(read_part_modifier_value(JsonValue()).value());
    EXPECT_EQ(read_both<PivotDto>(R"(["BOTTOM_RIGHT", 1, 2])").value(),
              (PivotDto{PivotAnchor::BottomRight, 1.0, 2.0}));

    struct Case {
        const char* text;
        const char* fault;
    };
    // The anchor matches by exact case, so "center" fails where "CENTER" is accepted. A map with
    // two axis keys is refused outright, without picking one. A pivot has to be a record: the bare
    // name of an anchor is not taken as one.
    const Case layer_faults[] = {
        {R"({"pivot": {"anchor": "center"}})",
         "unknown variant `center`, expected one of `TOP_LEFT`, `TOP_RIGHT`, `BOTTOM_LEFT`, "
         "`BOTTOM_RIGHT`, `CENTER`"},
        {R"({"axis": "Z"})", "unknown variant `Z`, expected `X` or `Y`"},
        {R"({"axis": {"X": null, "Y": null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"pivot": "CENTER"})", "invalid type: string \"CENTER\", expected struct PivotDto"},
        {R"({"pivot": ["CENTER", 1, 2, 3]})", "invalid length 4, expected fewer elements in array"},
        {R"({"pivot": {"x": "1"}})", "invalid type: string \"1\", expected f64"},
        {R"({"type": null})", "invalid type: null, expected a string"},
        {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
        {"3", "invalid type: integer `3`, expected struct PartModifierDto"},
    };
    for (const Case& c : layer_faults) {
        EXPECT_EQ(fault<PartModifierDto>(c.text), c.fault) << c.text;
    }
    EXPECT_FALSE(read_both<PartModifierDto>(R"({"axis": null})")->axis);
    EXPECT_EQ(pivot_anchor_variant("TOP_RIGHT").value(), PivotAnchor::TopRight);
    // Axis is the ninth and last field of a layer, the same place it has in the nine values
    // compared above.
    EXPECT_EQ(part_modifier_field("axis"), 9u);

    // A box given in part is filled with zeros and not refused, so min_x of 1 can stand beside a
    // max_x of 0. The reader does not check that the box is in order.
    EXPECT_EQ(read_both<BoundingBoxDto>(R"({"min_x": 1})").value(), (BoundingBoxDto{1, 0, 0, 0}));
    EXPECT_EQ(read_both<BoundingBoxDto>("[1, 2, 3, 4]").value(), (BoundingBoxDto{1, 2, 3, 4}));
    EXPECT_EQ(fault<BoundingBoxDto>(R"({"max_y": null})"), "invalid type: null, expected f64");
    EXPECT_EQ(fault<BoundingBoxDto>("[1, 2, 3, 4, 5]"),
              "invalid length 5, expected fewer elements in array");
}

TEST(PartRecords, PartsAndTheirChains) {
    EXPECT_EQ(read_both<PartDto>("{}").value(), PartDto{});
    // For these four members null means the same as leaving the key out. Other members are
    // stricter: a null id or path_ids is a fault.
    EXPECT_EQ(read_both<PartDto>(R"({"source": null, "modifier": null, "base": null,
                                     "bbox": null})")
                  .value(),
              PartDto{});
    EXPECT_EQ(read_both<PartDto>(R"({"source": {"kind": "plt"}})")->source,
              (PartSource{"plt", std::nullopt}));
    // An empty object is a source that is present with default members, not a missing one.
    EXPECT_EQ(read_both<PartDto>(R"({"source": {}})")->source, PartSource{});
    EXPECT_EQ(read_both<PartDto>(R"({"width": 3})")->width, 3.0);
    EXPECT_EQ(fault<PartDto>(R"({"id": null})"), "invalid type: null, expected a string");
    EXPECT_EQ(fault<PartDto>(R"({"width": "3"})"), "invalid type: string \"3\", expected f64");
    EXPECT_EQ(fault<PartDto>(R"({"path_ids": null})"), "invalid type: null, expected a sequence");
    // The nulls stand in for optional members, so the length is the fault reported: eleven values
    // are more than a part takes.
    EXPECT_EQ(fault<PartDto>(R"(["a", "b", null, null, null, [], [], null, 0, 0, 1])"),
              "invalid length 11, expected fewer elements in array");
    const auto pair = read_both<PartDto>(R"(["a", "b"])");
    EXPECT_EQ(pair->id, "a");
    EXPECT_EQ(pair->name, "b");

    // Three parts are nested through base, and all have the same id and name. The widths 3, 2 and
    // 1 from the outside in tell the levels apart. The junk key checks that an unknown value is
    // skipped however deeply it nests.
    const auto chain = read_part_value(JsonValue::parse(R"({
        "id": "p", "name": "Sign", "modifier": {"type": "flip", "axis": "X"},
        "base": {"id": "p", "name": "Sign", "modifier": {"type": "transform", "scale": 2},
                 "base": {"id": "p", "name": "Sign", "path_ids": ["a"], "width": 1},
                 "path_ids": ["a"], "width": 2},
        "path_ids": ["a"], "width": 3, "junk": {"deep": [1, {"x": null}]}})"));
    ASSERT_TRUE(chain) << chain.error().message;
    ASSERT_TRUE(chain->base && chain->base->base);
    EXPECT_EQ(chain->modifier->type, "flip");
    EXPECT_EQ(chain->base->modifier->scale, 2.0);
    EXPECT_FALSE(chain->base->base->modifier || chain->base->base->base);
    EXPECT_EQ(chain->width, 3.0);
    EXPECT_EQ(chain->base->width, 2.0);
    EXPECT_EQ(chain->base->base->width, 1.0);
    // Copies are deep.
    PartDto copy = *chain;
    // If the copy shared its bases with the original, this write would show up in the chain as
    // well.
    copy.base->base->name = "changed";
    EXPECT_EQ(chain->base->base->name, "Sign");
    // A fault deep in a chain comes out with the innermost message alone, without the path that
    // led to it.
    EXPECT_EQ(fault<PartDto>(R"({"base": {"modifier": {"pivot": {"x": "1"}}}})"),
              "invalid type: string \"1\", expected f64");
}

TEST(PartRecords, APartStateReadsPathsFirstAndThePartAfter) {
    // The paths key belongs to the state itself and the rest go to the flattened part, so paths
    // may stand between id and name without splitting the part.
    const auto state = read_both<PartStateDto>(
        R"({"id": "p", "paths": [{"id": "a", "closed": true}], "name": "Sign"})");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->part.id, "p");
    EXPECT_EQ(state->part.name, "Sign");
    ASSERT_EQ(state->paths.size(), 1u);
    EXPECT_TRUE(state->paths[0].closed);
    EXPECT_TRUE(read_both<PartStateDto>(R"({"id": "p"})")->paths.empty());
    // A bad `paths` is found first, though it stands after a bad part value.
    EXPECT_EQ(fault<PartStateDto>(R"({"width": "x", "paths": null})"),
              "invalid type: null, expected a sequence");
    // With a good paths list the part is read at last, and its own fault appears.
    EXPECT_EQ(fault<PartStateDto>(R"({"width": "x", "paths": []})"),
              "invalid type: string \"x\", expected f64");
    EXPECT_EQ(fault<PartStateDto>(R"(["p", "Sign"])"),
              "invalid type: sequence, expected struct PartStateDto");
    // Repeats are caught at three levels in turn: the state's own key, a key of the flattened
    // part, and a key inside a nested layer.
    EXPECT_EQ(text_fault<PartStateDto>(R"({"paths": [], "paths": []})"), "duplicate field `paths`");
    EXPECT_EQ(text_fault<PartStateDto>(R"({"id": "a", "paths": [], "id": "a"})"),
              "duplicate field `id`");
    EXPECT_EQ(text_fault<PartStateDto>(R"({"modifier": {"axis": "X", "axis": "Y"}})"),
              "duplicate field `axis`");
}

// ---- project state --------------------------------------------------------

TEST(ProjectState, OwnListsAndTheirFaults) {
    EXPECT_EQ(read_both<ProjectStateDto>("{}").value(), ProjectStateDto{});
    // The lists may come in any order around the project's keys. Neither undo_depth nor paths is a
    // key of this record, so the malformed path list is ignored here, although a part state would
    // read it.
    const auto lists = read_both<ProjectStateDto>(
        R"({"operations": [{"id": "o"}], "id": "p", "parts": [{"id": "a"}],
            "undo_depth": 3, "paths": [1]})");
    ASSERT_TRUE(lists) << lists.error();
    EXPECT_EQ(lists->project.id, "p");
    EXPECT_TRUE(lists->groups.empty());
    ASSERT_EQ(lists->parts.size(), 1u);
    EXPECT_EQ(lists->operations.at(0).id, "o");

    struct Case {
        const char* text;
        const char* fault;
    };
    // The empty array inside parts is refused because a part state has no array form, unlike the
    // bare part record.
    const Case cases[] = {
        {R"({"parts": null})", "invalid type: null, expected a sequence"},
        {R"({"operations": {}})", "invalid type: map, expected a sequence"},
        {R"({"parts": [[]]})", "invalid type: sequence, expected struct PartStateDto"},
        {R"({"parts": ["p"]})", "invalid type: string \"p\", expected struct PartStateDto"},
        {"[]", "invalid type: sequence, expected struct ProjectStateDto"},
        // A fault in a list comes before one in the project record, wherever
        // they stand.
        {R"({"revision": 1.5, "groups": [3]})",
         "invalid type: integer `3`, expected struct GroupDto"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fault<ProjectStateDto>(c.text), c.fault) << c.text;
    }
    EXPECT_EQ(text_fault<ProjectStateDto>(R"({"groups": [], "groups": []})"),
              "duplicate field `groups`");
    // The project record's fault is placed after the object.
    const auto late = read_text<ProjectStateDto>("{\"revision\": 1.5,\n \"parts\": []}");
    ASSERT_FALSE(late);
    // The second line has thirteen characters, its closing brace being the last, so column 14 is
    // just past the object. The project record is read once the whole object has been seen, which
    // is why the position is not that of the 1.5 itself.
    EXPECT_EQ(late.error().message,
              "invalid type: floating point `1.5`, expected i64 at line 2 column 14");
}

rest::HttpResponse answer(uint16_t status, std::string body) {
    rest::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

TEST(ProjectState, AnswerOutcomes) {
    // An empty body on a success status is a good answer that holds no state, so callers must
    // check both the result and the optional inside it.
    const auto empty = rest::read_project_state_dto(answer(200, ""));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);

    // Blank text is not the same as an empty body: it goes to the parser, which runs out of input
    // after three spaces, at column 4. The error is of the Api kind and keeps the answer's status,
    // though that was 200.
    const auto spaces = rest::read_project_state_dto(answer(200, "   "));
    ASSERT_FALSE(spaces);
    EXPECT_EQ(spaces.error().kind, ClientError::Kind::Api);
    EXPECT_EQ(spaces.error().api.kind, ApiErrorKind::Other);
    EXPECT_EQ(spaces.error().api.status, 200);
    EXPECT_EQ(fmt_client_error(spaces.error()),
              "internal: malformed JSON response: EOF while parsing a value at line 1 column 4");

    const auto missing = rest::read_project_state_dto(
        answer(404, R"({"code": "not_found", "message": "no such project: p"})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().api.kind, ApiErrorKind::NotFound);
    EXPECT_EQ(missing.error().api.status, 404);

    // White space after the object is allowed, so a closing line feed does no harm.
    const auto line_feed = rest::read_project_state_dto(answer(200, "{\"id\": \"p\"}\n"));
    ASSERT_TRUE(line_feed && *line_feed);
    EXPECT_EQ((*line_feed)->project.id, "p");

    // Any other text after the object spoils the answer. The object takes eleven characters and
    // the space is the twelfth, so the fault is placed at the x in column 13.
    const auto trailing = rest::read_project_state_dto(answer(201, "{\"id\": \"p\"} x"));
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().api.status, 201);
    EXPECT_EQ(fmt_client_error(trailing.error()),
              "internal: malformed JSON response: trailing characters at line 1 column 13");
}

// ---- shared readers ---------------------------------------------------------

TEST(WorkArea, BoundsAreInclusiveAndTheFirstFailingAxisIsNamed) {
    using checks::validate_work_area;
    // The two calls take each range at its ends: 10 to 5000 for X and Y, 0 to 2000 for Z.
    EXPECT_TRUE(validate_work_area(10, 10, 0));
    EXPECT_TRUE(validate_work_area(5000, 5000, 2000));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, z;
        const char* message;
    };
    // In the third row all three axes are out of range and X is named, as the axes are checked in
    // order. NaN has to fail as well: it compares false with everything, so a check that only asks
    // whether a value is below or above a bound would let it pass.
    const Case cases[] = {
        {9.99, 300, 100, "X Travel (mm) must be between 10 and 5000"},
        {300, 300, 2000.5, "Z Travel (mm) must be between 0 and 2000"},
        {0, 0, 5000, "X Travel (mm) must be between 10 and 5000"},
        {300, nan, 100, "Y Travel (mm) must be between 10 and 5000"},
        {300, 300, -inf, "Z Travel (mm) must be between 0 and 2000"},
        {nan, nan, nan, "X Travel (mm) must be between 10 and 5000"},
    };
    for (const Case& c : cases) {
        const auto checked = validate_work_area(c.x, c.y, c.z);
        ASSERT_FALSE(checked) << c.message;
        EXPECT_EQ(checked.error(), c.message);
    }
}

TEST(PresetReaders, NameEntryStrategyAndMaterials) {
    const auto props = [](const char* text) { return JsonValue::parse(text); };
    EXPECT_EQ(preset_name(props(R"({"name": "Oak 1/4"})")), "Oak 1/4");
    // A number is not turned into a name, whereas the strategy type below does accept one.
    EXPECT_EQ(preset_name(props(R"({"name": 42})")), std::nullopt);
    EXPECT_EQ(preset_name(props("{}")), std::nullopt);

    EXPECT_EQ(
        preset_entry_strategy(props(R"({"entryStrategy": {"type": "ramp", "ramp_angle": 5}})")),
        (PresetEntryStrategy{"ramp", 5.0}));
    // A number or a boolean as the type is kept as its text, "2" or "true".
    EXPECT_EQ(preset_entry_strategy(props(R"({"entryStrategy": {"type": 2}})")),
              (PresetEntryStrategy{"2", std::nullopt}));
    EXPECT_EQ(preset_entry_strategy(props(R"({"entryStrategy": {"type": true}})"))->type, "true");
    // The angle is not parsed from a string. It is dropped without a fault, and the strategy
    // itself is kept.
    EXPECT_EQ(
        preset_entry_strategy(props(R"({"entryStrategy": {"type": "helix", "ramp_angle": "5"}})")),
        (PresetEntryStrategy{"helix", std::nullopt}));
    // No strategy is read without a usable type inside an object under the camel-case key. The
    // last text has a good type but sits under entry_strategy, which is not looked at.
    for (const char* none : {R"({"entryStrategy": {"type": null}})", R"({"entryStrategy": {}})",
                             R"({"entryStrategy": ["ramp"]})", R"({"entryStrategy": "ramp"})",
                             R"({"entry_strategy": {"type": "ramp"}})"}) {
        EXPECT_EQ(preset_entry_strategy(props(none)), std::nullopt) << none;
    }

    const auto items = [](std::optional<std::string_view> text) {
        std::vector<std::string> out;
        // The items are views, so they are copied into strings before they leave the lambda.
        for (std::string_view item : split_comma_list(text)) {
            out.emplace_back(item);
        }
        return out;
    };
    // The text splits at its commas into five pieces, of which the blank second and the empty last
    // are dropped. The others lose the spaces around them.
    EXPECT_EQ(items(" MDF, , Oak ,Walnut,"), (std::vector<std::string>{"MDF", "Oak", "Walnut"}));
    // Trimming covers the no-break space and the ideographic space too. Both take several bytes in
    // UTF-8, so a byte-wise test for ASCII blanks would leave them in place.
    EXPECT_EQ(items("\u00a0Birch\u3000,\tPine\n"), (std::vector<std::string>{"Birch", "Pine"}));
    // No text, blank pieces and empty text all give an empty list, so a caller cannot tell a
    // missing value from a blank one.
    EXPECT_TRUE(items(std::nullopt).empty());
    EXPECT_TRUE(items(" , ,, ").empty());
    EXPECT_TRUE(items("").empty());
    EXPECT_EQ(items("Ash"), (std::vector<std::string>{"Ash"}));
}

}  // namespace
}  // namespace velloran_client::records::state_records_test
