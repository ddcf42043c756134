// The operation-side records: their defaults, absence rules and refusals
// from answer text and parsed values alike, and the edits applied to them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "record_support.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/records/undo_state.hpp"

namespace velloran_client::records::records_test {
namespace {

using testing::fault;
using testing::read_both;

// Feeds short JSON texts to the record readers and compares the record, or the exact refusal, with
// what is expected. Most reads go through read_both or fault, so one line checks the text reader
// and the value reader together; the readers are called directly where the position in the message
// matters or where the two are judged apart. The later tests start from records built by small
// helpers, change them through the path group edits and the properties event, and compare what is
// left. Each test builds its own records, so their order does not matter.
TEST(OperationDto, EmptyObjectAndEmptyArrayGiveTheDefaultRecord) {
    for (const char* text : {"{}", "[]"}) {
        const auto op = read_both<OperationDto>(text);
        ASSERT_TRUE(op) << op.error();
        EXPECT_EQ(*op, OperationDto{});
        EXPECT_TRUE(op->properties.is_object());
        EXPECT_FALSE(op->enabled);
        EXPECT_FALSE(op->matched_paths.has_value());
    }
    // An unknown key is skipped together with its whole value: the text reader has to get past the
    // nested array and object before it can meet the closing brace.
    const auto op = read_both<OperationDto>(R"({"id": "a", "colour": [1, {"x": 2}]})");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->id, "a");
}

// Null is judged field by field, not by shape: the map `resolved` and the list `validation` take
// null as their default, while the map `properties` and the list `islands` refuse it.
TEST(OperationDto, AbsenceAndNullRules) {
    EXPECT_EQ(read_both<OperationDto>(R"({"resolved": null, "validation": null})").value(),
              OperationDto{});
    EXPECT_EQ(fault<OperationDto>(R"({"properties": null})"), "invalid type: null, expected a map");
    EXPECT_EQ(fault<OperationDto>(R"({"islands": null})"),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(fault<OperationDto>(R"({"enabled": null})"),
              "invalid type: null, expected a boolean");
    // A record also accepts an array, as "[]" above shows, but a map field does not: its keys have
    // to come from an object.
    EXPECT_EQ(fault<OperationDto>(R"({"properties": [1]})"),
              "invalid type: sequence, expected a map");
    EXPECT_EQ(fault<OperationDto>(R"({"edge": 3})"),
              "invalid type: integer `3`, expected struct PathRefDto");

    // Any text is accepted as the type; the reader does not hold it against a list of known kinds.
    const auto empty_match =
        read_both<OperationDto>(R"({"matched_paths": [], "type": "whatever"})");
    ASSERT_TRUE(empty_match);
    // A given but empty list is a value of its own, distinct from none. Absent and null both read
    // as none, so code that uses the field has to tell two states apart: no list, and a list of
    // zero entries.
    ASSERT_TRUE(empty_match->matched_paths.has_value());
    EXPECT_TRUE(empty_match->matched_paths->empty());
    EXPECT_EQ(empty_match->type, "whatever");
    EXPECT_FALSE(read_both<OperationDto>(R"({"matched_paths": null})")->matched_paths);
}

TEST(OperationDto, PropertyMapsKeepTheirKeysInTextOrder) {
    const auto op =
        read_both<OperationDto>(R"({"properties": {"zeta": 1, "alpha": null, "mid": "CLIMB"},)"
                                R"( "resolved": {"b": 2.5, "a": [1]}, "validation": ["no tool"]})");
    ASSERT_TRUE(op);
    // Comparing the dumped text makes the order visible, which a lookup by key would not: a map
    // sorted by key would put "alpha" first. The null entry stays as an entry and is not dropped.
    EXPECT_EQ(op->properties.dump(), R"({"zeta":1,"alpha":null,"mid":"CLIMB"})");
    EXPECT_EQ(op->resolved.dump(), R"({"b":2.5,"a":[1]})");
    EXPECT_EQ(op->validation, std::vector<std::string>{"no tool"});
}

TEST(OperationDto, PropertyValuesCountTowardsTheNestingLimit) {
    // The record and its map take two levels.
    const auto nested = [](int depth) {
        // For depth 2 this gives {"properties": {"a": [[]]}}, which is four levels: the record,
        // its map and two arrays.
        return R"({"properties": {"a": )" + std::string(depth, '[') + std::string(depth, ']') +
               "}}";
    };
    // The limit is 128 levels in all: 126 arrays and the two outer levels make exactly 128 and
    // pass, while 127 arrays make 129 and are refused.
    EXPECT_EQ(fault<OperationDto>(nested(126)), "");
    EXPECT_EQ(fault<OperationDto>(nested(127)), "recursion limit exceeded");
    // A parsed payload far deeper than the limit is refused before it is
    // copied, without using up the stack.
    const JsonValue data = JsonValue::parse(R"({"properties": {"a": )" + std::string(200000, '[') +
                                            std::string(200000, ']') + "}}");
    OperationDto op;
    const auto applied = apply_operation_properties_event(op, data);
    ASSERT_FALSE(applied);
    // The event applier puts the name of the part it was reading before the reader's own message.
    // There is no position in it, since the payload was already parsed.
    EXPECT_EQ(applied.error().text,
              "malformed event payload for properties: recursion limit exceeded");
}

TEST(OperationDto, ListReaderNeedsAnArray) {
    // Elements of one list may mix both forms of a record. The array form is positional: "b" goes
    // to the id and "pocket" to the type, the record's first two fields.
    const auto list = read_operation_list(R"([{"id": "a"}, ["b", "pocket"]])");
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].id, "b");
    EXPECT_EQ((*list)[1].type, "pocket");
    // The list reader is called directly here because fault would cut the position off, and the
    // position is part of what is checked.
    EXPECT_EQ(read_operation_list("{}").error().message,
              "invalid type: map, expected a sequence at line 1 column 1");
    // The 5 stands at column 22 and the message says 23: a refused number is reported one column
    // past its digit, whereas the refused map above is reported at its opening brace.
    EXPECT_EQ(read_operation_list(R"([{"id": "a"}, {"id": 5}])").error().message,
              "invalid type: integer `5`, expected a string at line 1 column 23");
}

TEST(GroupDto, DefaultsAndRefusals) {
    const auto group = read_both<GroupDto>("{}");
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, GroupDto{});

    // Each row pairs a text with its exact refusal. The integer rows show that the written form
    // counts, not the value: 12000.0 and 1.2e4 are whole numbers but are refused as floating
    // point, and both are reported as `12000.0`. 3000000000 has the right form but exceeds the i32
    // maximum of 2147483647, so it is an invalid value and not an invalid type.
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {R"({"expanded": null})", "invalid type: null, expected a boolean"},
        {R"({"rpm": 12000.0})", "invalid type: floating point `12000.0`, expected i32"},
        {R"({"rpm": 1.2e4})", "invalid type: floating point `12000.0`, expected i32"},
        {R"({"rpm": 3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {R"({"h_feed_rate": "1200"})", "invalid type: string \"1200\", expected f64"},
        {R"({"child_ids": [1]})", "invalid type: integer `1`, expected a string"},
        {R"({"child_ids": null})", "invalid type: null, expected a sequence"},
        {R"({"id": null})", "invalid type: null, expected a string"},
        {R"({"entry_strategy": "ramp"})",
         "invalid type: string \"ramp\", expected struct EntryStrategyDto"},
        {R"({"entry_strategy": {"type": 3}})", "invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) {
        // Names the row in any failure reported below; without it the rows of the loop could not
        // be told apart.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fault<GroupDto>(c.text), c.fault);
    }

    // Everything odd here is accepted: the unknown keys "rpm_typo" and "name" are skipped, the
    // direction is kept unchecked, and a null strategy reads as none.
    const auto read = read_both<GroupDto>(
        R"({"rpm": 12000, "rpm_typo": 1, "h_feed_rate": 1200, "direction": "SIDEWAYS",)"
        R"( "type": "folder", "name": "skipped", "expanded": true, "entry_strategy": null})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rpm, 12000);
    // A whole number widens to a floating-point field, though the reverse, 12000.0 for the integer
    // rpm, is refused above.
    EXPECT_EQ(read->h_feed_rate, 1200.0);
    EXPECT_EQ(read->direction, "SIDEWAYS");
    EXPECT_EQ(read->type, "folder");
    EXPECT_TRUE(read->expanded);
    EXPECT_FALSE(read->entry_strategy);
    // Null clears an optional field such as rpm; the plain flag `expanded` refuses it.
    EXPECT_FALSE(read_both<GroupDto>(R"({"rpm": null})")->rpm);

    // An array shorter than the record is enough: two elements fill id and type, and the remaining
    // fields keep their defaults.
    const auto positional = read_group_value(JsonValue::parse(R"(["g1", "group"])"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->id, "g1");
    EXPECT_EQ(positional->type, "group");
    EXPECT_FALSE(positional->expanded);
}

TEST(GroupDto, ListFromText) {
    TextReader empty("[]");
    // Starts with one record in the list, so an empty result proves that the reader replaces the
    // old contents and does not append to them.
    std::vector<GroupDto> groups{GroupDto{}};
    ASSERT_TRUE(read_group_list(empty, groups));
    EXPECT_TRUE(groups.empty());
    TextReader object("{}");
    // This reader reports only success or failure; the message stays in the TextReader and is
    // fetched from there.
    EXPECT_FALSE(read_group_list(object, groups));
    EXPECT_EQ(object.error().message, "invalid type: map, expected a sequence at line 1 column 1");
}

// Neither field calls for the other: a ramp without an angle and an angle without a kind both
// read, with none and "" in the open places.
TEST(EntryStrategyDto, KindAndAngleReadIndependently) {
    EXPECT_EQ(*read_both<EntryStrategyDto>(R"({"type": "ramp"})"),
              (EntryStrategyDto{"ramp", std::nullopt}));
    EXPECT_EQ(*read_both<EntryStrategyDto>(R"({"ramp_angle": 3})"), (EntryStrategyDto{"", 3.0}));
    EXPECT_EQ(*read_both<EntryStrategyDto>(R"(["ramp", 5])"), (EntryStrategyDto{"ramp", 5.0}));
    EXPECT_EQ(*read_both<EntryStrategyDto>("[]"), EntryStrategyDto{});
    // Read as a record of its own, null is refused. The optional reader below takes the same null
    // as "no strategy", so the choice between the two decides what null means.
    EXPECT_EQ(entry_strategy_from_value(JsonValue()).error().message,
              "invalid type: null, expected struct EntryStrategyDto");

    TextReader null_text("null");
    // Filled beforehand, so that the null read is seen to clear an existing strategy and not just
    // to leave an empty one alone.
    std::optional<EntryStrategyDto> strategy = EntryStrategyDto{"plunge", 1.0};
    ASSERT_TRUE(read_entry_strategy(null_text, strategy));
    EXPECT_FALSE(strategy);
    TextReader number_text("4");
    EXPECT_FALSE(read_entry_strategy(number_text, strategy));
    // The single digit is at column 1 and is reported at column 2, the same one-past rule as in
    // the operation list.
    EXPECT_EQ(number_text.error().message,
              "invalid type: integer `4`, expected struct EntryStrategyDto at line 1 column 2");
}

TEST(PathRefSelectorTabsVec3, EdgeCases) {
    EXPECT_EQ(*read_both<PathRefDto>("{}"), PathRefDto{});
    EXPECT_EQ(*read_both<PathRefDto>(R"({"part_id": "p"})"), (PathRefDto{"p", ""}));
    EXPECT_EQ(fault<PathRefDto>(R"({"part_id": 5})"),
              "invalid type: integer `5`, expected a string");

    // "markers" is not a field of the record, so its points are skipped and do not end up in
    // `positions`, which stays none.
    const auto tabs = read_both<TabsSpecDto>(
        R"({"mode": "auto", "count": 4, "width": 5, "height": 2, "markers": [[1, 2]]})");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(*tabs, (TabsSpecDto{"auto", 4, 5.0, 2.0, std::nullopt, false}));
    EXPECT_EQ(fault<TabsSpecDto>(R"({"count": 4.0})"),
              "invalid type: floating point `4.0`, expected i32");
    // Reading checks types, not sense: a negative count and an unknown mode both come through
    // unchanged, so code that uses them cannot rely on a range.
    EXPECT_EQ(read_both<TabsSpecDto>(R"({"count": -1, "mode": "sideways"})")->count, -1);
    EXPECT_EQ(fault<TabsSpecDto>(R"({"mode": null})"), "invalid type: null, expected a string");
    EXPECT_EQ(fault<TabsSpecDto>(R"({"split_faces": null})"),
              "invalid type: null, expected a boolean");
    EXPECT_FALSE(read_both<TabsSpecDto>(R"({"positions": null})")->positions);
    // An optional equals a plain vector only when it holds one, so this also proves that the empty
    // list counts as given, unlike the null above.
    EXPECT_EQ(read_both<TabsSpecDto>(R"({"positions": []})")->positions, std::vector<Vec3>{});
    EXPECT_EQ(read_both<TabsSpecDto>(R"({"positions": [{"x": 1}]})")->positions,
              (std::vector<Vec3>{{1.0, 0.0, 0.0}}));

    const auto selector = read_both<PathSelectorDto>(
        R"({"include_tags": {"role": "pad", "layer": "top"}, "name_include": "/^U\\d+$/"})");
    ASSERT_TRUE(selector);
    ASSERT_TRUE(selector->include_tags);
    // Tags come out sorted by key: "role" is written first but "layer" is first in the map.
    // Property maps behave differently and keep the order of the text.
    EXPECT_EQ(selector->include_tags->begin()->first, "layer");
    // The doubled backslash is one backslash on both sides, escaped once for JSON inside the raw
    // string and once for C++ here. The pattern is kept as text, slashes included.
    EXPECT_EQ(selector->name_include, "/^U\\d+$/");
    EXPECT_EQ(fault<PathSelectorDto>(R"({"include_tags": {"net": 5}})"),
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(*read_both<PathSelectorDto>("{}"), PathSelectorDto{});
    // The arrow passes through the outer result to the optional inside it, so this asks whether
    // there is a selector, not whether the read succeeded. An empty object gives a default
    // selector; null gives none.
    EXPECT_FALSE(read_both<std::optional<PathSelectorDto>>("null")->has_value());

    // Coordinates that are not given are 0, in the array form as well as in the object form.
    EXPECT_EQ(*read_both<Vec3>("[1, 2]"), (Vec3{1.0, 2.0, 0.0}));
    EXPECT_EQ(fault<Vec3>(R"({"x": "1"})"), "invalid type: string \"1\", expected f64");
    // The payload decoder names the type it was decoding in front of the reader's message, and its
    // error is the plain text itself.
    EXPECT_EQ(decode_vec3_payload(JsonValue::parse(R"({"y": true})")).error(),
              "malformed event payload for Vec3: invalid type: boolean `true`, expected f64");
    EXPECT_EQ(read_both<ProjectFileDto>(R"({"file_name": "a.vlrn"})")->vlrn_base64, "");
}

TEST(PathDto, DefaultsAndRefusals) {
    // No key is required here, not even the id, as the "{}" read further down shows; what is left
    // out stays at none, false or 0.
    const auto only_id = read_both<PathDto>(R"({"id": "p1"})");
    ASSERT_TRUE(only_id);
    EXPECT_EQ(only_id->id, "p1");
    EXPECT_FALSE(only_id->name);
    EXPECT_FALSE(only_id->closed);
    EXPECT_FALSE(only_id->modifier);
    EXPECT_FALSE(only_id->base);
    EXPECT_EQ(only_id->length, 0.0);
    EXPECT_EQ(*read_both<PathDto>("{}"), PathDto{});

    // An empty fault means the text must be accepted, as in the first row. The modifier rows show
    // the one strict spot: a modifier that is given needs its `style`, although the path itself
    // can go without a modifier.
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {R"({"name": null, "length": 12, "direction": "SIDEWAYS"})", ""},
        {R"({"closed": null})", "invalid type: null, expected a boolean"},
        {R"({"length": null})", "invalid type: null, expected f64"},
        {R"({"attributes": {"layer": 5}})", "invalid type: integer `5`, expected a string"},
        {R"({"attributes": null})", "invalid type: null, expected a map"},
        {R"({"modifier": {}})", "missing field `style`"},
        {R"({"base": 3})", "invalid type: integer `3`, expected struct PathDto"},
        {R"({"modifier": {"style": "CORNER", "diameter": null}})",
         "invalid type: null, expected f64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fault<PathDto>(c.text), c.fault);
    }
    const auto read = read_both<PathDto>(
        R"({"name": null, "length": 12, "direction": "SIDEWAYS", "modifier": null,)"
        R"( "attributes": {"role": "x", "layer": "y"}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->length, 12.0);
    EXPECT_EQ(read->direction, "SIDEWAYS");
    // Attributes are sorted by key like the selector's tags, so "layer" comes before "role"
    // whatever the text's order.
    EXPECT_EQ(read->attributes.begin()->first, "layer");
}

TEST(PathModifierDto, DefaultsAndNullRules) {
    const auto corner = read_both<PathModifierDto>(R"({"style": "CORNER"})");
    ASSERT_TRUE(corner);
    // Only the style was given; the rest are the defaults: diameter 0, the inside of the cut, a
    // fillet ratio of 0.125 and no corner markers.
    EXPECT_EQ(*corner, (PathModifierDto{DogboneStyle::Corner, 0.0, CutSide::Inside, 0.125, {}}));
    // Null stands for the default ratio here, not for 0. The next check holds the other half: a
    // written 0 is a real value and must not be replaced by 0.125.
    EXPECT_EQ(
        read_both<PathModifierDto>(R"({"style": "CORNER", "fillet_ratio": null})")->fillet_ratio,
        0.125);
    EXPECT_EQ(read_both<PathModifierDto>(R"({"style": "CORNER", "fillet_ratio": 0})")->fillet_ratio,
              0.0);
    EXPECT_EQ(
        read_both<PathModifierDto>(R"({"style": "CORNER", "fillet_ratio": 0.7})")->fillet_ratio,
        0.7);
    EXPECT_EQ(fault<PathModifierDto>(R"({"style": "CORNER", "fillet_ratio": "x"})"),
              "invalid type: string \"x\", expected f64");
    // Null is an empty marker list here, while a path group's `children` refuses null.
    EXPECT_TRUE(read_both<PathModifierDto>(R"({"style": "CORNER", "corner_markers": null})")
                    ->corner_markers.empty());
    EXPECT_EQ(
        read_both<PathModifierDto>(R"({"style": "CORNER", "corner_markers": [{"x": 10, "y": 5}]})")
            ->corner_markers,
        (std::vector<Vec3>{{10.0, 5.0, 0.0}}));
    // An enumeration is not optional.
    EXPECT_FALSE(read_text<PathModifierDto>(R"({"style": "CORNER", "cut_side": null})"));
    // The two readers are asked separately: the text reader only has to refuse the null, and the
    // wording is pinned for the value reader alone. read_both would demand the same wording from
    // both.
    EXPECT_EQ(
        read_value<PathModifierDto>(JsonValue::parse(R"({"style": "CORNER", "cut_side": null})"))
            .error()
            .message,
        "invalid type: null, expected string or map");
    // The positional order starts with style and diameter; the later fields may be left off the
    // end.
    EXPECT_EQ(*read_both<PathModifierDto>(R"(["VERTICAL", 6])"),
              (PathModifierDto{DogboneStyle::Vertical, 6.0, CutSide::Inside, 0.125, {}}));

    // The read of a null value succeeds and gives no modifier, so success alone does not mean
    // there is one.
    EXPECT_FALSE(read_path_modifier_value(JsonValue())->has_value());
    // The leading blank checks that the reader skips white space before it looks for null.
    TextReader null_text(" null");
    std::optional<PathModifierDto> modifier = PathModifierDto{};
    ASSERT_TRUE(read_path_modifier(null_text, modifier));
    EXPECT_FALSE(modifier);
}

TEST(PathDto, TwoDogboneLayersReadAsThreeNestedRecords) {
    const std::string text = R"({"id": "p", "closed": true, "length": 40,
        "modifier": {"style": "CORNER", "diameter": 6.5, "cut_side": "OUTSIDE"},
        "base": {"id": "p", "closed": true, "length": 40,
            "modifier": {"style": {"SHORT_WALL": null}, "diameter": 3},
            "base": {"id": "p", "name": "outline", "closed": true, "direction": "CCW", "length": 40}}})";
    const auto path = read_both<PathDto>(text);
    ASSERT_TRUE(path) << path.error();
    // Both must be present before they are dereferenced below; a failed ASSERT ends the test here.
    ASSERT_TRUE(path->modifier && path->base);
    EXPECT_EQ(path->modifier->cut_side, CutSide::Outside);
    const PathDto& middle = *path->base;
    ASSERT_TRUE(middle.modifier && middle.base);
    // An enumeration may also be written as an object whose single key is the name and whose value
    // is null; {"SHORT_WALL": null} means the same as plain text would.
    EXPECT_EQ(middle.modifier->style, DogboneStyle::ShortWall);
    const PathDto& bare = *middle.base;
    EXPECT_FALSE(bare.modifier);
    EXPECT_FALSE(bare.base);
    EXPECT_EQ(bare.name, "outline");
    EXPECT_EQ(bare.direction, "CCW");

    // Copies are deep.
    PathDto copy = *path;
    // Changes the innermost record of the copy. If the copy shared its bases with `path`, the name
    // read from `path` below would change too.
    copy.base->base->name = "changed";
    EXPECT_EQ(path->base->base->name, "outline");

    // A chain deeper than the nesting limit is refused.
    std::string deep;
    // Builds 100 open records around the innermost "{}", 101 levels in all and so under the limit
    // of 128.
    for (int i = 0; i < 100; ++i) {
        deep += R"({"base": )";
    }
    deep += "{}" + std::string(100, '}');
    EXPECT_TRUE(read_text<PathDto>(deep));
    deep = R"({"base": )" + deep + "}";
    // One more layer was added above, giving 102 levels; these 30 make it 132, which is over the
    // limit.
    for (int i = 0; i < 30; ++i) {
        deep = R"({"base": )" + deep + "}";
    }
    EXPECT_EQ(fault<PathDto>(deep), "recursion limit exceeded");
}

TEST(PathGroupDto, DefaultsNestingAndRefusals) {
    EXPECT_EQ(*read_both<PathGroupDto>("{}"), PathGroupDto{});
    EXPECT_EQ(fault<PathGroupDto>(R"({"children": null})"),
              "invalid type: null, expected a sequence");
    const auto group = read_path_group_value(JsonValue::parse(
        R"({"id": "a", "path_ids": ["p1"], "children": [{"id": "b", "children": [{"id": "c"}]}]})"));
    ASSERT_TRUE(group);
    // Uses at(), which throws when a level was lost, so a missing child fails the test instead of
    // reading past the end.
    EXPECT_EQ(group->children.at(0).children.at(0).id, "c");
    EXPECT_EQ(read_path_group_list_value(JsonValue::parse("{}")).error().message,
              "invalid type: map, expected a sequence");
}

// Name and path are derived from the id, so group("g") has the name "g-name" and the single path
// "g-path", and any later edit shows as a difference. The id is used three times and therefore
// copied; only the children are moved.
PathGroupDto group(std::string id, std::vector<PathGroupDto> children = {}) {
    return PathGroupDto{id, id + "-name", {id + "-path"}, std::move(children)};
}

// Lists the top level only, in order, so that removals and the order of what remains can be
// compared at once.
std::vector<std::string> ids(const std::vector<PathGroupDto>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) {
        out.push_back(g.id);
    }
    return out;
}

TEST(PathGroupEdits, EveryTopLevelMatchChangesAndNothingNested) {
    // "g" occurs three times, twice at the top level and once under "h". The edits must reach the
    // first two and leave the nested one alone.
    std::vector<PathGroupDto> groups = {group("g"), group("h", {group("g")}), group("g")};
    rename_path_group(groups, "g", "renamed");
    EXPECT_EQ(groups[0].name, "renamed");
    EXPECT_EQ(groups[2].name, "renamed");
    EXPECT_EQ(groups[1].name, "h-name");
    EXPECT_EQ(groups[1].children[0].name, "g-name");

    set_path_group_members(groups, "g", {});
    EXPECT_TRUE(groups[0].path_ids.empty());
    EXPECT_TRUE(groups[2].path_ids.empty());
    EXPECT_EQ(groups[1].children[0].path_ids, std::vector<std::string>{"g-path"});

    std::vector<PathGroupDto> list = {group("a"), group("g"), group("b", {group("g")}), group("g")};
    // Both top-level matches go, including the last element, and the others keep their order; the
    // "g" nested under "b" stays.
    remove_path_group(list, "g");
    EXPECT_EQ(ids(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list[1].children.size(), 1u);
    // An id that is not there is no failure: both edits leave the list as it is.
    remove_path_group(list, "none");
    rename_path_group(list, "none", "x");
    EXPECT_EQ(ids(list), (std::vector<std::string>{"a", "b"}));
}

// ---- apply_operation_properties_event -----------------------------------

OperationDto operation_with_properties() {
    OperationDto op;
    op.id = "op";
    op.properties = JsonValue::parse(R"({"hFeedRate": 1000, "endDepth": -3, "rpm": 18000})");
    op.resolved = JsonValue::parse(R"({"hFeedRate": 1000, "endDepth": -3, "rpm": 18000})");
    op.op_entry_strategy = EntryStrategyDto{"ramp", 3.0};
    return op;
}

// Applies the payload to `op` itself and gives the message, or "" on success. Every failure is
// also checked to be of the InvalidState kind; that check does not stop the test, so the message
// is still returned.
std::string apply_fault(OperationDto& op, std::string_view data) {
    auto applied = apply_operation_properties_event(op, JsonValue::parse(data));
    if (applied) {
        return "";
    }
    EXPECT_EQ(applied.error().kind, ClientError::Kind::InvalidState);
    return applied.error().text;
}

TEST(ApplyOperationPropertiesEvent, MergesInPlaceAndAppendsNewKeys) {
    OperationDto op = operation_with_properties();
    ASSERT_EQ(
        apply_fault(op, R"({"properties": {"newKey": true, "endDepth": null, "hFeedRate": 1200},)"
                        R"( "resolved": {"endDepth": -5}})"),
        "");
    // Keys already present keep their place and take the new value, null included, which is stored
    // and does not remove the key. "newKey" comes first in the payload but goes to the end.
    EXPECT_EQ(op.properties.dump(),
              R"({"hFeedRate":1200,"endDepth":null,"rpm":18000,"newKey":true})");
    // Resolved values are merged key by key as well: the payload names only endDepth, and the
    // other two stay.
    EXPECT_EQ(op.resolved.dump(), R"({"hFeedRate":1000,"endDepth":-5,"rpm":18000})");
}

TEST(ApplyOperationPropertiesEvent, EntryStrategyKeySetsOrClearsTheOverride) {
    OperationDto op = operation_with_properties();
    const OperationDto before = op;
    // The strategy key is taken out of the payload's map and sets the operation's own field. Null
    // clears that field, and no "opEntryStrategy" entry may turn up in the properties.
    ASSERT_EQ(apply_fault(op, R"({"properties": {"opEntryStrategy": null}})"), "");
    EXPECT_FALSE(op.op_entry_strategy);
    EXPECT_EQ(op.properties, before.properties);
    // The payload has no "resolved" at all, which leaves the old values in place; only
    // "properties" is required.
    EXPECT_EQ(op.resolved, before.resolved);

    ASSERT_EQ(apply_fault(op, R"({"properties": {"hFeedRate": 900,)"
                              R"( "opEntryStrategy": {"type": "helix", "ramp_angle": 2}}})"),
              "");
    EXPECT_EQ(op.op_entry_strategy, (EntryStrategyDto{"helix", 2.0}));
    EXPECT_EQ(op.properties.dump(), R"({"hFeedRate":900,"endDepth":-3,"rpm":18000})");

    // The last entry takes the removed entry's place, so new keys after it
    // are appended in that order.
    ASSERT_EQ(apply_fault(op, R"({"properties": {"opEntryStrategy": ["slot"], "b": 1, "a": 2}})"),
              "");
    // The array form with one element gives the kind alone, so the angle is none.
    EXPECT_EQ(op.op_entry_strategy, (EntryStrategyDto{"slot", std::nullopt}));
    // Taking "opEntryStrategy" out of [opEntryStrategy, b, a] moves "a" into the first place and
    // leaves [a, b], hence "a" before "b".
    EXPECT_EQ(op.properties.dump(), R"({"hFeedRate":900,"endDepth":-3,"rpm":18000,"a":2,"b":1})");
}

// The rows fix the order of the steps. Properties and strategy are both read before anything is
// written, so a bad strategy leaves even hFeedRate as it was. The resolved values are read after
// the properties have been merged, so a refusal there finds rpm already at 12000.
TEST(ApplyOperationPropertiesEvent, FailuresLeaveTheRecordAsTheyShould) {
    const OperationDto before = operation_with_properties();
    const struct {
        const char* data;
        const char* fault;
        bool changes_properties;
    } cases[] = {
        {R"({})", "malformed event payload for properties: invalid type: null, expected a map",
         false},
        {R"([1])", "malformed event payload for properties: invalid type: null, expected a map",
         false},
        {R"({"properties": 5})",
         "malformed event payload for properties: invalid type: integer `5`, expected a map",
         false},
        {R"({"properties": {"hFeedRate": 1, "opEntryStrategy": 7}})",
         "malformed event payload for EntryStrategyDto: invalid type: integer `7`, expected "
         "struct EntryStrategyDto",
         false},
        {R"({"properties": {}, "resolved": 5})",
         "malformed event payload for resolved: invalid type: integer `5`, expected a map", false},
        {R"({"properties": {"rpm": 12000}, "resolved": [1]})",
         "malformed event payload for resolved: invalid type: sequence, expected a map", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // Each row works on its own copy, since a failed event may still have changed the
        // properties.
        OperationDto op = before;
        EXPECT_EQ(apply_fault(op, c.data), c.fault);
        EXPECT_EQ(op.op_entry_strategy, before.op_entry_strategy);
        EXPECT_EQ(op.resolved, before.resolved);
        if (c.changes_properties) {
            EXPECT_EQ(op.properties["rpm"], 12000);
        } else {
            EXPECT_EQ(op.properties, before.properties);
        }
    }
}

TEST(ReadPayloadMap, MissingNullAndObjects) {
    // A null pointer stands for a key that is not in the payload and gives the same message as a
    // null value.
    EXPECT_EQ(read_payload_map(nullptr, "resolved").error(),
              "malformed event payload for resolved: invalid type: null, expected a map");
    const JsonValue empty = JsonValue::object();
    EXPECT_TRUE(read_payload_map(&empty, "resolved")->empty());
    const JsonValue one = JsonValue::parse(R"({"k": null})");
    const auto map = read_payload_map(&one, "properties");
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), 1u);
    // A null inside the map is kept as an entry, which is what lets an event set a property to
    // null.
    EXPECT_TRUE((*map)["k"].is_null());
}

TEST(UndoStateDto, DefaultsNullableLabelsAndStrictFlags) {
    // A row has either a record or a fault: with no record the read must fail with exactly that
    // message.
    struct Case {
        const char* text;
        std::optional<UndoStateDto> record;
        std::string fault = {};
    };
    // The array form runs can_undo, can_redo, then the undo and redo labels. Five elements are one
    // too many for these four fields; the text reader words that refusal differently, and
    // read_both allows for it and gives the value reader's message. The flags are strict, so 1 is
    // not taken for true.
    const std::vector<Case> cases = {
        {"{}", UndoStateDto{}},
        {R"({"can_undo": true, "next_undo_description": "Add operation",
             "next_redo_description": null, "depth": 3})",
         UndoStateDto{true, false, "Add operation", std::nullopt}},
        {R"([false, true, null, "Edit group"])",
         UndoStateDto{false, true, std::nullopt, "Edit group"}},
        {R"({"can_redo": 1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
        {R"({"next_undo_description": 5})", std::nullopt,
         "invalid type: integer `5`, expected a string"},
        {"[true, true, null, null, null]", std::nullopt,
         "invalid length 5, expected fewer elements in array"},
        {R"("undo")", std::nullopt, R"(invalid type: string "undo", expected struct UndoStateDto)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = read_both<UndoStateDto>(c.text);
        if (c.record) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *c.record);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.fault);
        }
    }
    EXPECT_EQ(read_undo_state_value(JsonValue::parse(R"({"can_undo": true})"))->can_undo, true);
}

}  // namespace
}  // namespace velloran_client::records::records_test
