// The shared panel helpers and the changed-from-default rule, on small
// records built in code.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/resets.hpp"

namespace velloran_ui_app::properties::properties_helpers_test {
namespace {

using records::JsonValue;

// Underscores separate words, and leading, doubled or trailing ones leave no gap: "__A__B" gives
// "A B". The two functions differ in the rest of a word: humanize_enum lowers it, so "LONG_WALL"
// gives "Long Wall", while humanize_enum_or_empty raises the first letter and leaves the others,
// giving "LONG WALL". They also part on blank input: three spaces come back unchanged from the
// first and as an empty string from the second.
TEST(PanelHelpers, EnumNamesBecomeWords) {
    struct Case {
        std::string_view in;
        std::string_view words;
        std::string_view or_empty;
    };
    const Case cases[] = {
        {"END_FOR_END", "End For End", "END FOR END"},
        {"LONG_WALL", "Long Wall", "LONG WALL"},
        {"CW", "Cw", "CW"},
        {"X", "X", "X"},
        {"A_", "A", "A"},
        {"__A__B", "A B", "A B"},
        {"flat_endmill", "Flat Endmill", "Flat Endmill"},
        {"", "", ""},
        {"   ", "   ", ""},
        // Full case mapping: one character may become several.
        {"ßA_ÉTÉ", "SSa Été", "SSA ÉTÉ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(humanize_enum(c.in), c.words) << c.in;
        EXPECT_EQ(humanize_enum_or_empty(c.in), c.or_empty) << c.in;
    }
    // The same difference on a single word: one lowers the tail, the other keeps it as written.
    EXPECT_EQ(capitalize_word("hELLO"), "Hello");
    EXPECT_EQ(capitalize_first("hELLO"), "HELLO");
    EXPECT_EQ(capitalize_word(""), "");
}

// format_length rounds to two decimals and drops trailing zeros and the sign of a zero result, so
// -0.001 gives "0". format_number keeps the digits needed to tell the double apart, and writes
// negative zero as "-0". The 1.005 row gives "1" and not "1.01" because the nearest double lies
// slightly below 1.005. Neither switches to exponent notation at 1e20.
TEST(PanelHelpers, LengthsAndNumbersAreWrittenPlainly) {
    struct Case {
        double value;
        std::string_view length;
        std::string_view number;
    };
    const Case cases[] = {
        {12.5, "12.5", "12.5"},
        {3.0, "3", "3"},
        {-0.001, "0", "-0.001"},
        {0.004, "0", "0.004"},
        {0.005, "0.01", "0.005"},
        {-0.005, "-0.01", "-0.005"},
        {100.0, "100", "100"},
        {-2.5, "-2.5", "-2.5"},
        {1.005, "1", "1.005"},
        {2.0 / 3.0, "0.67", "0.6666666666666666"},
        {0.1, "0.1", "0.1"},
        {-0.0, "0", "-0"},
        {1e20, "100000000000000000000", "100000000000000000000"},
        {2e15, "2000000000000000", "2000000000000000"},
        {1e307, std::string_view{}, std::string_view{}},
    };
    for (const Case& c : cases) {
        // An empty length marks the row that is checked by size. 1e307 is a one followed by 307
        // zeros, hence 308 characters. Rounding it by scaling with 100 would need 1e309, which is
        // past the largest double, about 1.8e308.
        if (c.length.empty()) {
            // Huge values keep every digit and never turn into infinity.
            EXPECT_EQ(format_length(c.value).size(), 308U);
            EXPECT_EQ(format_number(c.value).size(), 308U);
            continue;
        }
        EXPECT_EQ(format_length(c.value), c.length) << c.value;
        EXPECT_EQ(format_number(c.value), c.number) << c.value;
    }
    EXPECT_EQ(format_length(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(format_length(-std::numeric_limits<double>::infinity()), "-inf");
}

// The position passed in counts from zero and the shown name from one, so position 2 gives "Path
// 3". A name made of blanks counts as no name, but a name with other text is returned untrimmed.
TEST(PanelHelpers, PathNamesFallBackToTheirPosition) {
    records::PathDto path;
    EXPECT_EQ(path_display_name(path, 2), "Path 3");
    path.name = "  \t";
    EXPECT_EQ(path_display_name(path, 0), "Path 1");
    path.name = " a ";
    EXPECT_EQ(path_display_name(path, 0), " a ");
}

records::PartModifierDto layer(std::string type, std::string label) {
    records::PartModifierDto modifier;
    modifier.type = std::move(type);
    modifier.label = std::move(label);
    modifier.enabled = true;
    return modifier;
}

// The parts are nested from the inside out: bare is the base of transformed, which is the base of
// flipped. The chain comes back in that same order, so the transform is at index 0 although the
// walk starts at the flip. The bare part has no modifier and adds no entry.
TEST(PanelHelpers, ModifierChainIsInnermostFirst) {
    records::PartDto bare;
    bare.id = "p";
    EXPECT_TRUE(part_modifier_chain(bare).empty());

    records::PartDto transformed;
    transformed.id = "p";
    transformed.modifier = layer("transform", "Move");
    transformed.modifier->translate_x = 4.0;
    transformed.base = records::Boxed<records::PartDto>(bare);
    records::PartDto flipped;
    flipped.id = "p";
    flipped.modifier = layer("flip", "Mirror");
    flipped.base = records::Boxed<records::PartDto>(transformed);

    const auto chain = part_modifier_chain(flipped);
    ASSERT_EQ(chain.size(), 2U);
    EXPECT_EQ(chain[0].type, "transform");
    EXPECT_EQ(chain[0].translate_x, 4.0);
    EXPECT_EQ(chain[1].type, "flip");
    EXPECT_EQ(chain[1].label, "Mirror");

    // A layer without a base ends the chain.
    records::PartDto orphan;
    orphan.modifier = layer("flip", "Alone");
    // The orphan's own layer is still counted, so the chain has one entry rather than none.
    ASSERT_EQ(part_modifier_chain(orphan).size(), 1U);
}

// An id is dropped when it names a known group, and the group is not opened, so "op3" inside "g2"
// does not appear. An id found nowhere, such as "missing", is kept, because nothing here checks it
// against operations. The order of the children is preserved.
TEST(PanelHelpers, DirectChildrenSkipGroups) {
    records::GroupDto inner;
    inner.id = "g2";
    inner.child_ids = {"op3"};
    const std::vector<records::GroupDto> groups = {inner};
    const std::vector<std::string> children = {"op1", "g2", "op2", "missing"};
    EXPECT_EQ(operation_direct_children(groups, children),
              (std::vector<std::string>{"op1", "op2", "missing"}));
}

// The result follows the order of the selection, not of the parts: "path2" comes first although
// partB is second. "path1" exists in both parts and is paired with partA, the earlier one. Ids
// that are no path, "op1" and "nothing", are left out.
TEST(PanelHelpers, SelectedPathRefsNameTheFirstHoldingPart) {
    records::PartStateDto a;
    a.part.id = "partA";
    a.paths.resize(1);
    a.paths[0].id = "path1";
    records::PartStateDto b;
    b.part.id = "partB";
    b.paths.resize(2);
    b.paths[0].id = "path2";
    b.paths[1].id = "path1";
    const std::vector<records::PartStateDto> parts = {a, b};
    const std::vector<std::string> selected = {"op1", "path2", "path1", "nothing"};
    EXPECT_EQ(
        selected_path_refs(selected, parts),
        (std::vector<std::pair<std::string, std::string>>{{"partB", "path2"}, {"partA", "path1"}}));
}

TEST(PanelHelpers, DefaultDogboneValues) {
    // The whole map is compared, so an extra key fails the test just as a changed text does.
    EXPECT_EQ(default_dogbone_values(), (std::map<std::string, std::string>{
                                            {"dogbone.diameter", "3.175"},
                                            {"dogbone.fillet", "0.125"},
                                            {"dogbone.kind", "Long wall"},
                                            {"dogbone.side", "Inside"},
                                        }));
}

// A number is accepted when it is whole and fits in 32 signed bits, whether stored as signed,
// unsigned or floating: 7.0 gives 7, while 7.5 gives nothing. The rows around the limits matter
// because converting an out-of-range double or NaN to an integer is undefined in C++, so the range
// has to be tested before the conversion. Texts, booleans and null are not converted.
TEST(PanelHelpers, WizardDataIntegers) {
    struct Case {
        JsonValue value;
        std::optional<int32_t> expected;
    };
    const Case cases[] = {
        {JsonValue(7.0), 7},
        {JsonValue(7.5), std::nullopt},
        {JsonValue(-7.0), -7},
        {JsonValue(3000000000LL), std::nullopt},
        {JsonValue(3000000000ULL), std::nullopt},
        {JsonValue(2147483647ULL), 2147483647},
        {JsonValue(-2147483648LL), std::numeric_limits<int32_t>::min()},
        {JsonValue(-2147483649.0), std::nullopt},
        {JsonValue(-5), -5},
        {JsonValue(std::nan("")), std::nullopt},
        {JsonValue("7"), std::nullopt},
        {JsonValue(true), std::nullopt},
        {JsonValue(nullptr), std::nullopt},
    };
    for (const Case& c : cases) {
        const WizardData data = {{"count", c.value}};
        EXPECT_EQ(wizard_data_int(data, "count"), c.expected) << c.value.dump();
        // A missing key gives the same empty result as an unusable value, so callers cannot tell
        // the two apart.
        EXPECT_EQ(wizard_data_int(data, "other"), std::nullopt);
    }
    EXPECT_EQ(wizard_data_int(WizardData{}, "count"), std::nullopt);
}

// The fallback has to be given here. Passing {} makes an empty optional, meaning no default,
// whereas JsonValue(nullptr) is a default that is null.
records::PropertyDescriptorDto descriptor(std::string name, std::string type,
                                          std::optional<JsonValue> fallback,
                                          bool nullable = false) {
    records::PropertyDescriptorDto d;
    d.name = std::move(name);
    d.type = std::move(type);
    d.default_value = std::move(fallback);
    d.nullable = nullable;
    return d;
}

// Type tags are matched with their case, so "Double" is Unknown while "double" is a Number. An
// enum is told by its prefix, and an empty list of values puts it in the same class as having no
// list.
TEST(PanelResets, ValueClassOfTypeTags) {
    auto enum_with = descriptor("direction", "enum:Direction", JsonValue("CLIMB"));
    enum_with.values = std::vector<std::string>{"CLIMB", "CONVENTIONAL"};
    auto enum_empty = descriptor("direction", "enum:Direction", JsonValue("CLIMB"));
    enum_empty.values = std::vector<std::string>{};
    EXPECT_EQ(descriptor_value_class(descriptor("a", "bool", {})), ValueClass::Boolean);
    EXPECT_EQ(descriptor_value_class(descriptor("a", "int", {})), ValueClass::Number);
    EXPECT_EQ(descriptor_value_class(descriptor("a", "double", {})), ValueClass::Number);
    EXPECT_EQ(descriptor_value_class(descriptor("a", "string", {})), ValueClass::Text);
    EXPECT_EQ(descriptor_value_class(enum_with), ValueClass::EnumWithValues);
    EXPECT_EQ(descriptor_value_class(enum_empty), ValueClass::EnumWithoutValues);
    EXPECT_EQ(descriptor_value_class(descriptor("a", "enum:X", {})), ValueClass::EnumWithoutValues);
    EXPECT_EQ(descriptor_value_class(descriptor("a", "complex:Tabs", {})), ValueClass::Unknown);
    EXPECT_EQ(descriptor_value_class(descriptor("a", "Double", {})), ValueClass::Unknown);
}

// The result is the value to write in order to reset the property, or nothing when there is
// nothing to reset. Numbers compare by value, so 1.0 equals 1. A nullable property resets to null,
// its unset state, so even 800 against a default of 800 counts as changed. A missing or null
// default, an enum without values and a complex type give no reset. A value of another kind than
// its default, 1 against "1", counts as changed.
TEST(PanelResets, PropertyChangeTable) {
    auto direction = descriptor("direction", "enum:Direction", JsonValue("CLIMB"));
    direction.values = std::vector<std::string>{"CLIMB", "CONVENTIONAL"};
    struct Case {
        std::string_view what;
        records::PropertyDescriptorDto descriptor;
        JsonValue properties;
        std::optional<JsonValue> reset;
    };
    const Case cases[] = {
        {"1 against 1.0",
         descriptor("depthOfCut", "double", JsonValue(1)),
         {{"depthOfCut", 1.0}},
         std::nullopt},
        {"1.5 against 1",
         descriptor("depthOfCut", "double", JsonValue(1)),
         {{"depthOfCut", 1.5}},
         JsonValue(1)},
        {"unsigned against double",
         descriptor("rpm", "int", JsonValue(18000.0)),
         {{"rpm", 18000U}},
         std::nullopt},
        {"nullable equal to default",
         descriptor("hFeedRate", "double", JsonValue(800), true),
         {{"hFeedRate", 800}},
         JsonValue(nullptr)},
        {"nullable unset",
         descriptor("hFeedRate", "double", JsonValue(800), true),
         {{"hFeedRate", nullptr}},
         std::nullopt},
        {"null default",
         descriptor("stepover", "double", JsonValue(nullptr)),
         {{"stepover", 0.4}},
         std::nullopt},
        {"no default",
         descriptor("stepover", "double", std::nullopt),
         {{"stepover", 0.4}},
         std::nullopt},
        {"key missing",
         descriptor("depthOfCut", "double", JsonValue(1)),
         {{"other", 2}},
         std::nullopt},
        {"enum changed", direction, {{"direction", "CONVENTIONAL"}}, JsonValue("CLIMB")},
        {"enum same", direction, {{"direction", "CLIMB"}}, std::nullopt},
        {"enum without values",
         descriptor("direction", "enum:Direction", JsonValue("CLIMB")),
         {{"direction", "CONVENTIONAL"}},
         std::nullopt},
        {"complex value",
         descriptor("tabs", "complex:Tabs", JsonValue::object()),
         {{"tabs", {{"mode", "auto"}}}},
         std::nullopt},
        {"bool changed",
         descriptor("springPass", "bool", JsonValue(false)),
         {{"springPass", true}},
         JsonValue(false)},
        {"text by characters",
         descriptor("note", "string", JsonValue("a")),
         {{"note", "A"}},
         JsonValue("a")},
        {"kind differs",
         descriptor("note", "string", JsonValue("1")),
         {{"note", 1}},
         JsonValue("1")},
    };
    for (const Case& c : cases) {
        records::OperationDto operation;
        operation.properties = c.properties;
        EXPECT_EQ(property_change(operation, c.descriptor), c.reset) << c.what;
    }
}

TEST(PanelResets, ChangedPropertiesWalkBothListsInOrder) {
    records::OperationTypeDto type;
    type.type = "pocket";
    type.required_properties = {descriptor("depthOfCut", "double", JsonValue(1)),
                                descriptor("targetDepth", "double", JsonValue(3))};
    type.optional_properties = {descriptor("hFeedRate", "double", JsonValue(800), true),
                                descriptor("springPass", "bool", JsonValue(false))};
    records::OperationDto operation;
    operation.type = "pocket";
    operation.properties = {
        {"springPass", true}, {"hFeedRate", 800}, {"targetDepth", 3.0}, {"depthOfCut", 2.0}};

    // Three of the four values are reported: 2.0 differs from 1, the nullable feed counts although
    // it equals 800, and true differs from false. targetDepth is absent because 3.0 equals its
    // default 3. Each entry holds the value to write back, not the current one.
    const JsonValue all = changed_properties(operation, &type);
    EXPECT_EQ(all.dump(), R"({"depthOfCut":1,"hFeedRate":null,"springPass":false})");

    // The keys narrow the result but do not force an entry: targetDepth is asked for, is unchanged
    // and stays out.
    const std::vector<std::string> keys = {"springPass", "targetDepth"};
    EXPECT_EQ(changed_properties(operation, &type, keys).dump(), R"({"springPass":false})");
    // An empty list of keys means no property, while leaving the argument out means no
    // restriction. Without a type there are no descriptors to compare with, so the result is
    // empty.
    EXPECT_TRUE(changed_properties(operation, &type, std::span<const std::string>{}).empty());
    EXPECT_TRUE(changed_properties(operation, nullptr).empty());
}

TEST(PanelResets, ChangedRowGoesAfterALeadingHeader) {
    const FormField row = changed_row(12);
    EXPECT_EQ(row.kind, FieldKind::Note);
    EXPECT_EQ(row.key, "");
    EXPECT_EQ(row.label, "Changed");
    EXPECT_EQ(row.value, "12");
    ASSERT_EQ(row.buttons.size(), 1U);
    EXPECT_EQ(row.buttons[0].id, "reset.all");
    EXPECT_EQ(row.buttons[0].text, "Reset all");
    EXPECT_TRUE(row.buttons[0].enabled);

    const FormField header = form_field_new({}, FieldKind::Heading, "Operation", {});
    const FormField name = form_field_new("op.name", FieldKind::Text, "Name", "Pocket");
    struct Case {
        std::vector<FormField> rows;
        size_t count;
        std::vector<std::string> labels;
    };
    // A count of zero inserts nothing. Otherwise the row goes to second place when the first row
    // is a heading, and to the front when it is not, even if a heading follows later. An empty
    // form receives the row alone.
    const Case cases[] = {
        {{header, name}, 0, {"Operation", "Name"}},
        {{header, name}, 3, {"Operation", "Changed", "Name"}},
        {{name, header}, 3, {"Changed", "Name", "Operation"}},
        {{}, 1, {"Changed"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        for (const FormField& field : insert_changed_row(c.rows, c.count)) {
            labels.push_back(field.label);
        }
        EXPECT_EQ(labels, c.labels);
    }
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_helpers_test
