// The machine definition, the machine editor's texts, rows and save
// conversion, and the pocket and pin row fields: pure tables over small
// machines and tool lists.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/controllers/library/machine_definition.hpp"
#include "velloran_ui_app/controllers/library/machine_editor.hpp"
#include "velloran_ui_app/controllers/library/machine_pockets.hpp"

namespace velloran_ui_app::machine_editor_test {
namespace {

using namespace controllers::library;
namespace records = velloran_client::records;
using Json = records::JsonValue;
using Coolant = records::CoolantConfigDto;

// Builds the message expected for a text that does not read as a number. Callers pass the text
// already stripped of outer spaces, since the message quotes it between the quotation marks
// exactly as given.
std::string invalid(std::string_view trimmed) {
    return "Invalid number format: \"" + std::string(trimmed) + "\"";
}

// With no name the property is left out of the object entirely instead of being set to an empty
// string. The label tests depend on this to get a tool that truly has no name.
records::ToolDto tool(std::string id, std::optional<std::string> name) {
    records::ToolDto out;
    out.id = std::move(id);
    out.kind = "flat_endmill";
    out.properties = Json::object();
    if (name)
        out.properties["name"] = *name;
    return out;
}

// A library router with custom coolant lines and every optional part set.
records::MachineDto router() {
    // Each call builds a fresh value, so a test may reset members on its copy and still compare
    // against an untouched router() later.
    records::MachineDto m;
    m.id = "m-router";
    m.name = "Router";
    // The spaces on both sides are there to show trimming: the write and the definition read back
    // from the texts both hold "Acme Tools".
    m.manufacturer = "  Acme Tools ";
    m.min_rpm = 8000;
    m.max_rpm = 24000;
    m.max_feed_rate = 6000;
    m.max_cutting_rate = 2500.5;
    m.work_area = {600, 400, 100};
    m.spindle_control = true;
    m.spin_up_time = 3;
    // Only mist has lines; air stays unset. This gives one ticked and one unticked channel, and
    // "M7 P1" differs from the standard "M7", so a test can tell which of the two was written.
    m.mist_coolant = Coolant{"M7 P1", "M9 P1"};
    m.supports_tool_change = true;
    m.supports_spindle = true;
    m.x_acceleration = 0.1;
    m.laser_power_limit = true;
    // An absent dialect and two blank settings make the definition fill in its defaults: "grbl",
    // "off" and "MM".
    m.gcode_dialect = std::nullopt;
    m.cutter_comp = "";
    m.gcode_units = "";
    m.program_number = 1234;
    m.output_decimals = 3;
    m.collet = records::ColletDto{22, 10};
    // Only the holes and the diameter are set. The other pin members stay absent and must appear
    // as empty texts, not as zeros.
    m.pin_row.holes = std::vector<int32_t>{58, 203, 348};
    m.pin_row.diameter = 6.35;
    // Four pockets with only 1 and 3 filled. "t-flat" is in kTools but "t-laser" is not, so one
    // table covers a known tool, a missing tool and empty pockets.
    m.tool_table = records::ToolTableDto{4, {{1, "t-flat"}, {3, "t-laser"}}};
    m.enabled = true;
    m.is_default_machine = true;
    return m;
}

// The two V-bits share a name, and their ids first differ at the eighth character ("t-vbit-a"
// against "t-vbit-b"). That is just enough for the eight-character id part of a label to tell them
// apart.
const std::vector<records::ToolDto> kTools = {
    tool("t-flat", "Flat 6mm"),
    tool("t-vbit-aaaaaaaa", "V-bit"),
    tool("t-vbit-bbbbbbbb", "V-bit"),
};

// The starting point for the editing tests: a complete set of texts that saves without error, so a
// failure after an edit comes from that edit.
FormValues router_texts() {
    return machine_editor_texts(MachineDefinition::from_machine(router()), kTools);
}

TEST(MachineDefinition, ALibraryMachineAndBack) {
    const MachineDefinition definition = MachineDefinition::from_machine(router());
    // The defaults are already in place on the definition, before any write, so the editor shows
    // real choices for a machine that stored none.
    EXPECT_EQ(definition.gcode_dialect, "grbl");
    EXPECT_EQ(definition.cutter_comp, "off");
    EXPECT_EQ(definition.gcode_units, "MM");
    EXPECT_TRUE(definition.mist);
    EXPECT_FALSE(definition.air);

    const MachineWrite write = definition.to_write();
    EXPECT_EQ(write.name, "Router");
    EXPECT_EQ(write.manufacturer, "Acme Tools");
    EXPECT_EQ(write.gcode_dialect, "grbl");
    EXPECT_EQ(write.cutter_comp, "off");
    EXPECT_EQ(write.gcode_units, "MM");
    // The machine's own coolant lines, not the standard ones.
    EXPECT_EQ(write.mist_coolant, (Coolant{"M7 P1", "M9 P1"}));
    EXPECT_EQ(write.air_coolant, std::nullopt);
    EXPECT_EQ(write.tool_table, router().tool_table);
    EXPECT_EQ(write.pin_row, router().pin_row);
    EXPECT_EQ(write.collet, router().collet);
    EXPECT_EQ(write.program_number, 1234);
    EXPECT_EQ(write.output_decimals, 3);
    EXPECT_TRUE(write.supports_tool_change);

    // A machine without a tool table must come back without one, not with a table of zero pockets.
    records::MachineDto bare = router();
    bare.tool_table.reset();
    EXPECT_EQ(MachineDefinition::from_machine(bare).to_write().tool_table, std::nullopt);
}

TEST(MachineDefinition, ANewMachineWritesTheStandardCoolantLines) {
    // A new machine has no lines of its own, so both ticked channels fall back to the standard
    // pair. Members without a default, such as the program number and the pin row, are written as
    // absent.
    const MachineWrite write = MachineDefinition::new_machine().to_write();
    EXPECT_EQ(write.name, "New Machine");
    EXPECT_EQ(write.min_rpm, 10000);
    EXPECT_EQ(write.max_rpm, 30000);
    EXPECT_EQ(write.work_area, (records::Vec3{300, 300, 100}));
    EXPECT_EQ(write.mist_coolant, (Coolant{"M7", "M9"}));
    EXPECT_EQ(write.air_coolant, (Coolant{"M8", "M9"}));
    EXPECT_TRUE(write.laser_power_limit);
    EXPECT_EQ(write.gcode_dialect, "grbl");
    EXPECT_EQ(write.program_number, std::nullopt);
    EXPECT_EQ(write.pin_row, records::PinRowDto{});
}

// The texts hold only "true" or "false" for a channel, so the actual lines have to come from the
// machine passed as third argument. A ticked channel keeps that machine's lines if it had any and
// otherwise gets the standard ones; an unticked channel writes none.
TEST(MachineDefinition, TheEditorKeepsEachChannelsOwnLines) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> edits;
        std::optional<Coolant> mist;
        std::optional<Coolant> air;
    };
    const Case cases[] = {
        {"a rename", {{"name", "Router 2"}}, Coolant{"M7 P1", "M9 P1"}, std::nullopt},
        {"air newly ticked", {{"air", "true"}}, Coolant{"M7 P1", "M9 P1"}, Coolant{"M8", "M9"}},
        {"mist unticked", {{"mist", "false"}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Texts are rebuilt for each case so that one case's edits do not leak into the next.
        FormValues texts = router_texts();
        for (const auto& [key, value] : c.edits)
            texts.insert_or_assign(key, value);
        const auto definition = machine_definition_from_texts(texts, kTools, router());
        ASSERT_TRUE(definition) << c.what << ": " << definition.error();
        const MachineWrite write = definition->to_write();
        EXPECT_EQ(write.mist_coolant, c.mist) << c.what;
        EXPECT_EQ(write.air_coolant, c.air) << c.what;
    }
}

TEST(MachineEditor, TheTextsOfAMachineReadBackUnchanged) {
    const FormValues texts = router_texts();
    // Numbers are written in their short form: 600 without a decimal point, 0.1 and 2500.5 without
    // padding or rounding noise.
    EXPECT_EQ(texts.at("work_x"), "600");
    EXPECT_EQ(texts.at("max_cutting"), "2500.5");
    EXPECT_EQ(texts.at("x_accel"), "0.1");
    EXPECT_EQ(texts.at("min_rpm"), "8000");
    EXPECT_EQ(texts.at("mist"), "true");
    EXPECT_EQ(texts.at("air"), "false");
    EXPECT_EQ(texts.at("program_number"), "1234");
    EXPECT_EQ(texts.at("collet_angle"), "10");
    EXPECT_EQ(texts.at("pin_holes"), "58, 203, 348");
    EXPECT_EQ(texts.at("pin_d"), "6.35");
    EXPECT_EQ(texts.at("pin_row_y"), "");
    EXPECT_EQ(texts.at("tool_pockets"), "4");
    EXPECT_EQ(texts.at("pocket.1"), "Flat 6mm");
    // The id is part of the text because the tool list cannot supply it. Reading the text back
    // recovers "t-laser", so saving an unrelated change does not drop the pocket's entry.
    EXPECT_EQ(texts.at("pocket.3"), "Missing tool t-laser");
    // An empty pocket gets no key at all, so code reading pocket texts must cope with an absent
    // key; at() would throw here.
    EXPECT_FALSE(texts.contains("pocket.2"));

    const auto definition = machine_definition_from_texts(texts, kTools, router());
    ASSERT_TRUE(definition) << definition.error();
    MachineDefinition expected = MachineDefinition::from_machine(router());
    // The save trims the manufacturer, as the write would.
    expected.manufacturer = "Acme Tools";
    EXPECT_EQ(*definition, expected);

    // No collet, no decimals, no program number: empty texts.
    records::MachineDto plain = router();
    // Clearing the collet must blank both of its texts. The later at() calls also prove that the
    // keys exist, since at() throws on a missing one.
    plain.collet.reset();
    plain.output_decimals.reset();
    plain.program_number.reset();
    const FormValues empty = machine_editor_texts(MachineDefinition::from_machine(plain), kTools);
    for (const char* key : {"collet_diameter", "collet_angle", "output_decimals", "program_number"})
        EXPECT_EQ(empty.at(key), "") << key;
}

// Cases with two bad fields fix the order of the checks: name before travel, travel before program
// number, program number before spindle speed, collet diameter before its angle, pin holes before
// pocket count. The edits sit in a map, so the order they are listed in has no influence.
TEST(MachineEditor, TheSaveChecksInOrderAndNamesTheFirstFailure) {
    struct Case {
        std::map<std::string, std::string> edits;
        // None: the save passes.
        std::optional<std::string> message;
    };
    const std::string travel_x = "X Travel (mm) must be between 10 and 5000";
    // One message covers every bad pocket count, including "2.5" and "-3"; this field does not use
    // the invalid number message.
    const std::string pockets = "Pockets must be a whole number from 1 to 400";
    // A blank travel fails its range check, while a blank collet diameter means no collet and
    // leaves the angle unread, so "steep" passes beside it. With a diameter of 8 the same angle
    // text is rejected. Limits are inclusive: an angle of 89 passes and 89.5 fails, 99999 passes
    // as program number and 100000 fails.
    const Case cases[] = {
        {{{"work_x", ""}, {"work_y", ""}, {"work_z", ""}}, travel_x},
        {{{"work_y", "5001"}}, "Y Travel (mm) must be between 10 and 5000"},
        {{{"work_z", "2000"}}, std::nullopt},
        {{{"name", "  "}, {"work_x", "abc"}}, "Name cannot be empty"},
        {{{"work_x", "abc"}, {"program_number", "0"}}, invalid("abc")},
        {{{"max_feed", " 12.5 "}}, std::nullopt},
        {{{"max_feed", "12,5"}}, invalid("12,5")},
        {{{"program_number", "0"}}, "Program number must be 1 to 99999"},
        {{{"program_number", "100000"}}, "Program number must be 1 to 99999"},
        {{{"program_number", "99999"}}, std::nullopt},
        {{{"program_number", "1.5"}, {"min_rpm", "x"}}, invalid("1.5")},
        {{{"output_decimals", "-1"}}, "Decimals must be 0 to 6"},
        {{{"output_decimals", "6"}}, std::nullopt},
        {{{"collet_diameter", " "}, {"collet_angle", "steep"}}, std::nullopt},
        {{{"collet_diameter", "0"}, {"collet_angle", "95"}},
         "The collet diameter must be positive"},
        {{{"collet_diameter", "wide"}, {"collet_angle", "steep"}}, invalid("wide")},
        {{{"collet_diameter", "8"}, {"collet_angle", "steep"}}, invalid("steep")},
        {{{"collet_angle", "89"}}, std::nullopt},
        {{{"collet_angle", "89.5"}}, "The collet wall angle must be from 0 to 89 degrees"},
        {{{"collet_angle", "-1"}}, "The collet wall angle must be from 0 to 89 degrees"},
        {{{"min_rpm", "1.5"}}, invalid("1.5")},
        {{{"spin_up", "soon"}, {"x_accel", "fast"}}, invalid("soon")},
        {{{"accuracy", "fine"}}, invalid("fine")},
        {{{"pin_d", "thick"}}, invalid("thick")},
        {{{"pin_holes", "58,,203"}, {"tool_pockets", "0"}}, "Invalid pin hole position: \"\""},
        {{{"pin_holes", "58, 203,"}}, "Invalid pin hole position: \"\""},
        {{{"pin_holes", "58.5"}}, "Invalid pin hole position: \"58.5\""},
        {{{"pin_holes", "1,2,3,4,5,6,7,8,9,10,11"}}, std::nullopt},
        {{{"tool_pockets", "0"}}, pockets},
        {{{"tool_pockets", "401"}}, pockets},
        {{{"tool_pockets", "-3"}}, pockets},
        {{{"tool_pockets", "2.5"}}, pockets},
        {{{"tool_pockets", "400"}}, std::nullopt},
        {{{"tool_pockets", "+7"}}, std::nullopt},
        // Not checked against the option lists, nor min against max.
        {{{"dialect", "fanuc"}, {"min_rpm", "30000"}, {"max_rpm", "10"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        FormValues texts = router_texts();
        for (const auto& [key, value] : c.edits)
            texts.insert_or_assign(key, value);
        const auto definition = machine_definition_from_texts(texts, kTools, router());
        // The cases have no names, so the printed edits identify the failing one.
        const std::string what = ::testing::PrintToString(c.edits);
        if (c.message) {
            // This has to be an ASSERT: the next line reads error(), which is only valid when the
            // result holds no value.
            ASSERT_FALSE(definition) << what;
            EXPECT_EQ(definition.error(), *c.message) << what;
        } else {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(definition) << what << ": " << definition.error();
        }
    }
}

TEST(MachineEditor, TheSavedValuesOfTrickyTexts) {
    FormValues texts = router_texts();
    texts["max_feed"] = " 12.5 ";
    texts["program_number"] = "+12";
    texts["output_decimals"] = "";
    // A diameter with a blank angle is still a collet, with an angle of 0. The diameter alone
    // decides whether there is one.
    texts["collet_diameter"] = "8";
    texts["collet_angle"] = "";
    texts["spindle_control"] = "TRUE";
    // Blank means no tool table and passes, unlike "0", which is rejected as a count.
    texts["tool_pockets"] = "";
    // Spaces are trimmed around each position, and negative and repeated positions are kept in the
    // order typed: 58, -4, 58.
    texts["pin_holes"] = " 58, -4,58 ";
    auto definition = machine_definition_from_texts(texts, kTools, router());
    ASSERT_TRUE(definition) << definition.error();
    EXPECT_EQ(definition->max_feed_rate, 12.5);
    EXPECT_EQ(definition->program_number, 12);
    EXPECT_EQ(definition->output_decimals, std::nullopt);
    EXPECT_EQ(definition->collet, (records::ColletDto{8, 0}));
    EXPECT_FALSE(definition->spindle_control) << "only \"true\" ticks a box";
    // Pocket texts stay, but blank pockets save no table.
    EXPECT_EQ(definition->tool_table, std::nullopt);
    EXPECT_EQ(definition->pin_row.holes, (std::vector<int32_t>{58, -4, 58}));

    // Every pin text blank: every member absent.
    for (const char* key :
         {"pin_holes", "pin_row_y", "pin_edge", "pin_d", "pin_fit", "pin_depth", "pin_overcut"})
        texts[key] = "";
    // A wholly blank hole list means absent and is not an error, whereas an empty piece within a
    // list, as in "58,,203", is.
    definition = machine_definition_from_texts(texts, kTools, router());
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->pin_row, records::PinRowDto{});
}

TEST(MachinePockets, ToolLabels) {
    const std::vector<records::ToolDto> one_unnamed = {tool("u-12345678-x", std::nullopt)};
    const std::vector<records::ToolDto> two_unnamed = {
        tool("u-12345678-x", std::nullopt),
        tool("w-87654321-y", std::nullopt),
    };
    // A label is the bare name while that name is unique in the list. When names clash, each gets
    // the first eight characters of its id in brackets.
    EXPECT_EQ(tool_labels(kTools),
              (std::vector<std::string>{"Flat 6mm", "V-bit [t-vbit-a]", "V-bit [t-vbit-b]"}));
    EXPECT_EQ(tool_label(kTools[0], kTools), "Flat 6mm");
    // The whole list is passed along with the tool because the label depends on whether another
    // tool has the same name.
    EXPECT_EQ(tool_label(kTools[2], kTools), "V-bit [t-vbit-b]");
    EXPECT_EQ(tool_labels(one_unnamed), (std::vector<std::string>{""}));
    // Two missing names clash like two equal ones, so both labels are an empty name followed by
    // the bracketed id part.
    EXPECT_EQ(tool_labels(two_unnamed), (std::vector<std::string>{" [u-123456]", " [w-876543]"}));
    // A name that is not a string counts as no name.
    records::ToolDto numbered = tool("n-1", std::nullopt);
    numbered.properties["name"] = 7;
    // The id "n-1" is shorter than eight characters and is shown whole.
    EXPECT_EQ(tool_label(numbered, std::vector{numbered, two_unnamed[0]}), " [n-1]");
}

// "<count>: <pocket>=<id> ..." or the message.
std::string describe(const FormResult<std::optional<records::ToolTableDto>>& table) {
    // Turns the three outcomes, an error, no table or a table, into one string, so that results
    // compare in a single expectation and a mismatch prints readably. Entry order shows in the
    // string and therefore counts.
    if (!table)
        return table.error();
    if (!*table)
        return "no table";
    // For the first case below this gives "3: 1=t-vbit-bbbbbbbb 3=t-flat".
    std::string out = std::to_string((*table)->pockets) + ":";
    for (const records::ToolPocketDto& entry : (*table)->tools)
        out += " " + std::to_string(entry.pocket) + "=" + entry.tool_id;
    return out;
}

TEST(MachinePockets, PocketsReadBackToTheirTools) {
    struct Case {
        std::map<std::string, std::string> pockets;
        FormResult<std::optional<records::ToolTableDto>> result;
    };
    // An "(empty)" pocket simply yields no entry. The one-pocket rule covers missing tools too, by
    // their id. In the last case the leading space keeps the text from matching a label, leaving a
    // table of three pockets with no tools, which is different from no table.
    const Case cases[] = {
        {{{"pocket.1", "V-bit [t-vbit-b]"}, {"pocket.2", "(empty)"}, {"pocket.3", "Flat 6mm"}},
         records::ToolTableDto{3, {{1, "t-vbit-bbbbbbbb"}, {3, "t-flat"}}}},
        // A missing tool keeps its id; a label no tool has any more is
        // dropped without a word; pockets past the count are not read.
        {{{"pocket.1", "Missing tool t-gone"}, {"pocket.2", "Old name"}, {"pocket.4", "Flat 6mm"}},
         records::ToolTableDto{3, {{1, "t-gone"}}}},
        {{{"pocket.1", "Flat 6mm"}, {"pocket.3", "Flat 6mm"}},
         std::unexpected(
             std::string("Flat 6mm is in pocket 1 and pocket 3; a tool sits in one pocket"))},
        {{{"pocket.1", "Missing tool t-x"}, {"pocket.2", "Missing tool t-x"}},
         std::unexpected(std::string(
             "Missing tool t-x is in pocket 1 and pocket 2; a tool sits in one pocket"))},
        // Texts are taken as they stand, not trimmed.
        {{{"pocket.1", " Flat 6mm"}}, records::ToolTableDto{3, {}}},
    };
    for (const Case& c : cases) {
        // The count is trimmed, so " 3 " reads as 3, although pocket labels are not. Pockets a
        // case does not mention have no key.
        FormValues texts{{"tool_pockets", " 3 "}};
        for (const auto& [key, value] : c.pockets)
            texts.insert_or_assign(key, value);
        EXPECT_EQ(describe(parse_tool_pockets(texts, kTools)), describe(c.result))
            << ::testing::PrintToString(c.pockets);
    }
}

TEST(MachinePockets, ThePocketRowsFollowTheCount) {
    FormValues texts = router_texts();
    texts["pocket.2"] = "Old name";
    std::vector<FormField> rows = pocket_and_pin_rows(texts, kTools);
    // Twelve fixed rows come first, so pocket n is at index 11 + n. The ASSERT stops the test
    // before the indexing below could run past the end.
    ASSERT_EQ(rows.size(), 12u + 4u);
    EXPECT_EQ(rows[2].key, "pin_holes");
    EXPECT_EQ(rows[2].placeholder, "default");
    EXPECT_EQ(rows[9].label, "Tool Table");
    EXPECT_EQ(rows[11].placeholder, "none");
    const std::vector<std::string> options = {"(empty)", "Flat 6mm", "V-bit [t-vbit-a]",
                                              "V-bit [t-vbit-b]"};
    const FormField& first = rows[12];
    EXPECT_EQ(first.key, "pocket.1");
    EXPECT_EQ(first.label, "Pocket 1:");
    EXPECT_EQ(first.kind, FieldKind::Choice);
    EXPECT_EQ(first.options, options);
    EXPECT_EQ(first.value, "Flat 6mm");
    // A renamed or missing tool's text is offered last and selected.
    EXPECT_EQ(rows[13].value, "Old name");
    EXPECT_EQ(rows[13].options.back(), "Old name");
    EXPECT_EQ(rows[14].value, "Missing tool t-laser");
    // Exactly one option is added for the missing tool, on top of the usual list.
    EXPECT_EQ(rows[14].options.size(), options.size() + 1);
    // Pocket 4 has no text at all and shows as "(empty)".
    EXPECT_EQ(rows[15].value, "(empty)");
    EXPECT_EQ(rows[15].options, options);

    // Fewer pockets hide the higher rows; their texts stay.
    texts["tool_pockets"] = "1";
    EXPECT_EQ(pocket_and_pin_rows(texts, kTools).size(), 13u);
    // Building rows leaves the texts alone, so a pocket's choice is not lost while the count is
    // lowered.
    EXPECT_EQ(texts.at("pocket.3"), "Missing tool t-laser");
    // While the count is blank or invalid the builder reports no error; it just shows no pocket
    // rows. Rejecting a bad count is left to the save.
    for (const char* count : {"", "0", "x", "401"}) {
        texts["tool_pockets"] = count;
        EXPECT_EQ(pocket_count(texts), std::nullopt) << count;
        EXPECT_EQ(pocket_and_pin_rows(texts, kTools).size(), 12u) << count;
    }
}

TEST(MachineEditor, RowsAndTheirEnablement) {
    FormValues texts = router_texts();
    texts["tool_pockets"] = "2";
    std::vector<FormField> rows = build_machine_editor(texts, kTools);
    // 37 own rows, 12 of the pins and pockets, 2 pockets, Save.
    ASSERT_EQ(rows.size(), 37u + 12u + 2u + 1u);
    // Finds a row by key so that the checks do not depend on position. It captures rows by
    // reference and so sees each rebuilt list. An unknown key records a failure and returns the
    // first row, because a reference has to refer to something.
    const auto row = [&](std::string_view key) -> const FormField& {
        for (const FormField& r : rows)
            if (r.key == key)
                return r;
        ADD_FAILURE() << "no row " << key;
        return rows.front();
    };
    EXPECT_EQ(rows[0].label, "Name:");
    EXPECT_EQ(rows[2].kind, FieldKind::Heading);
    EXPECT_EQ(rows[2].label, "Work Area");
    EXPECT_EQ(rows[3].label, "X (mm):");
    EXPECT_EQ(rows[3].value, "600");
    EXPECT_EQ(row("x_accel").label, "X accel (mm/s\u00b2):");
    EXPECT_EQ(row("collet_angle").label, "Collet wall angle (\u00b0):");
    EXPECT_EQ(row("spindle_control").kind, FieldKind::CheckBox);
    EXPECT_EQ(row("spindle_control").label, "Variable speed spindle");
    EXPECT_TRUE(row("spindle_control").checked);
    EXPECT_FALSE(row("air").checked);
    EXPECT_EQ(row("dialect").options,
              (std::vector<std::string>{"grbl", "grblhal", "linuxcnc", "haas"}));
    EXPECT_TRUE(row("gcode_units").tooltip.starts_with("MM writes G21 programs"));
    // This reference is valid only until rows is assigned again in the loop below.
    const FormField& save = rows.back();
    EXPECT_TRUE(save.below_tabs);
    ASSERT_EQ(save.buttons.size(), 1u);
    EXPECT_EQ(save.buttons[0].id, "save");
    EXPECT_EQ(save.buttons[0].text, "Save Changes");

    struct Case {
        const char* spindle;
        const char* dialect;
        bool rpm;
        bool program;
        bool compensation;
    };
    // Speed rows need exactly "true", the program number needs "haas", and compensation needs
    // "grblhal", "linuxcnc" or "haas". Matching is case-sensitive: "True" disables the speed rows
    // and "Haas" enables neither of the dialect's rows.
    const Case cases[] = {
        {"true", "grbl", true, false, false},    {"false", "", false, false, false},
        {"true", "haas", true, true, true},      {"true", "linuxcnc", true, false, true},
        {"True", "grblhal", false, false, true}, {"true", "Haas", true, false, false},
    };
    for (const Case& c : cases) {
        texts["spindle_control"] = c.spindle;
        texts["dialect"] = c.dialect;
        // Enablement is worked out while the rows are built, so they must be rebuilt after each
        // change to the texts.
        rows = build_machine_editor(texts, kTools);
        for (const char* key : {"min_rpm", "max_rpm", "spin_up"})
            EXPECT_EQ(row(key).enabled, c.rpm) << c.spindle << " " << key;
        EXPECT_EQ(row("program_number").enabled, c.program) << c.dialect;
        EXPECT_EQ(row("cutter_comp").enabled, c.compensation) << c.dialect;
        EXPECT_TRUE(row("name").enabled);
    }

    // Rows of an unticked spindle are still read.
    texts["spindle_control"] = "false";
    texts["min_rpm"] = "12";
    // The last case left the dialect as "Haas", and the save still passes because it does not
    // check the option list. A disabled row does not shield its text either: 12 is what gets
    // saved.
    const auto definition = machine_definition_from_texts(texts, kTools, router());
    ASSERT_TRUE(definition) << definition.error();
    EXPECT_EQ(definition->min_rpm, 12);
}

}  // namespace
}  // namespace velloran_ui_app::machine_editor_test
