// A preset's form read back and checked for a save, and the preset form's
// rows for either kind.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velloran_ui_app/controllers/library/preset_editor.hpp"
#include "velloran_ui_app/controllers/library/preset_form.hpp"

namespace velloran_ui_app::library_preset_editor_test {
namespace {

using namespace controllers::library;

// A laser form that passes every check.
FormValues laser_form() {
    // The tests change a few entries of this form, so a failure can be traced to the changed text.
    // The empty cut_depth shows that this number is optional. The rpm has no row in the laser form
    // but is supplied because the check still reads it.
    return {{"name", "Birch cut"}, {"materials", "Birch"}, {"laser_feed", "600"},
            {"laser_mode", "cut"}, {"laser_power", "800"}, {"passes", "2"},
            {"z_step", "0.5"},     {"cut_depth", ""},      {"rpm", "18000"}};
}

// A cutting form that passes every check.
FormValues cutting_form() {
    // Several numbers are left empty to show that they are optional: finish_pass, bridge_y and
    // lead_length. The tick boxes cover three texts, "true", "x" and empty, of which only the
    // first counts as ticked.
    return {{"name", "Oak rough"},     {"materials", "Oak"},    {"h_feed", "1200"},
            {"v_feed", "300"},         {"rpm", "18000"},        {"depth_of_cut", "1.5"},
            {"stepover", "0.4"},       {"direction", "climb"},  {"entry", "ramp"},
            {"ramp_angle", "3"},       {"finish_pass", ""},     {"spring_pass", "true"},
            {"clear_shoulders", "x"},  {"coolant", "mist"},     {"chipload", "0.05"},
            {"use_chipload_feed", ""}, {"bridge_x", "0.8"},     {"bridge_y", ""},
            {"bridge_xy", "1"},        {"lead_type", "arc"},    {"lead_radius", "2"},
            {"lead_length", ""},       {"lead_overlap", "0.5"}, {"passes", "1"}};
}

// Runs the two steps of a save in order: the form's values become texts for one kind of preset,
// then the texts are checked and turned into a record. An error of the first step is passed on
// unchanged, so callers see one result type whichever step failed.
FormResult<PresetRecord> save(bool laser, const FormValues& values) {
    auto texts = preset_form_texts("t1", laser, values);
    if (!texts)
        return std::unexpected(texts.error());
    return PresetRecord::from_form(*texts);
}

// Works on its own copy, so the base form stays as it was. insert_or_assign replaces an existing
// text and adds a key the base lacks, such as h_feed in a laser form; a plain insert would keep
// the old text and the case would test nothing.
FormValues with(FormValues values, std::initializer_list<std::pair<std::string, std::string>> set) {
    for (const auto& [key, text] : set)
        values.insert_or_assign(key, text);
    return values;
}

TEST(PresetEditor, TheFirstFailureIsTheMessage) {
    struct Case {
        // Printed with a failure to tell which case it was.
        const char* what;
        bool laser;
        FormValues values;
        std::string message;
    };
    // Several cases hold two or more bad values to fix which one is reported. Numbers come before
    // the required fields: with passes "x" and an empty name, the message is about "x". The laser
    // cases put cut_depth ahead of laser_feed and z_step; the cutting cases put ramp_angle before
    // finish_pass and chipload before the bridges. Reordering the reads changes the message a user
    // sees. The quoted text is trimmed, so " 2,5 " is reported as "2,5".
    const std::vector<Case> cases = {
        {"laser without a speed", true, with(laser_form(), {{"laser_feed", "  "}}),
         "Cutting speed (mm/min) is required for a laser preset."},
        {"laser power not whole", true, with(laser_form(), {{"laser_power", "500.5"}}),
         "Invalid number format: \"500.5\""},
        {"passes read for a cutting preset", false, with(cutting_form(), {{"passes", "1.5"}}),
         "Invalid number format: \"1.5\""},
        {"rpm read for a laser preset", true, with(laser_form(), {{"rpm", "abc"}}),
         "Invalid number format: \"abc\""},
        {"passes before the name", false, with(cutting_form(), {{"passes", "x"}, {"name", ""}}),
         "Invalid number format: \"x\""},
        {"a blank name", false, with(cutting_form(), {{"name", " \t "}}), "Name cannot be empty"},
        {"laser numbers in order", true,
         with(laser_form(), {{"cut_depth", "a"}, {"laser_feed", "b"}, {"z_step", "c"}}),
         "Invalid number format: \"a\""},
        {"laser bad number before the missing speed", true,
         with(laser_form(), {{"laser_feed", ""}, {"z_step", "1,5"}}),
         "Invalid number format: \"1,5\""},
        {"a decimal comma", false, with(cutting_form(), {{"h_feed", " 2,5 "}}),
         "Invalid number format: \"2,5\""},
        {"feed before lead radius", false,
         with(cutting_form(), {{"h_feed", "fast"}, {"lead_radius", "big"}}),
         "Invalid number format: \"fast\""},
        {"ramp angle before finish pass", false,
         with(cutting_form(), {{"ramp_angle", "r"}, {"finish_pass", "f"}}),
         "Invalid number format: \"r\""},
        {"bridges in order, after chipload", false,
         with(cutting_form(), {{"bridge_y", "y"}, {"bridge_xy", "xy"}}),
         "Invalid number format: \"y\""},
        {"chipload before the bridges", false,
         with(cutting_form(), {{"chipload", "c"}, {"bridge_x", "b"}}),
         "Invalid number format: \"c\""},
        {"a lead number after the bridges", false, with(cutting_form(), {{"lead_overlap", "o"}}),
         "Invalid number format: \"o\""},
    };
    for (const Case& c : cases) {
        const auto result = save(c.laser, c.values);
        // error() may be read only when there is no value, so this has to stop the test rather
        // than just note the failure.
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.message) << c.what;
    }
}

TEST(PresetEditor, ALaserRecordHoldsOnlyTheLaserValues) {
    // A speed of 0 and a power of 500 pass; the rpm text is read but not kept.
    const auto record = save(true, with(laser_form(), {{"laser_feed", "0"},
                                                       {"laser_power", "500"},
                                                       {"cut_depth", "0.2"},
                                                       {"laser_mode", ""},
                                                       {"h_feed", "999"}}));
    // Guards the dereference below and prints the save's message if the form was refused.
    ASSERT_TRUE(record) << record.error();
    // The arguments after the materials are speed 0, power 500, two passes, the empty mode and a Z
    // step of 0.5. A speed of 0 is accepted because the check asks whether a speed was given, not
    // whether it is positive.
    PresetRecord expected = PresetRecord::laser("t1", "Birch cut", "Birch", 0.0, 500, 2, "", 0.5);
    // The factory takes no depth per pass, so it is set afterwards.
    expected.cut_depth_per_pass = 0.2;
    // Comparing whole records also catches a value that should have been left out, here the h_feed
    // of 999 and the rpm of 18000.
    EXPECT_EQ(*record, expected);
}

TEST(PresetEditor, ACuttingRecordHoldsTheCuttingValues) {
    // The name is trimmed. The unreadable laser_power "zz" does no harm because a cutting save
    // doesn't read it, unlike passes, which is read for both kinds.
    const auto record =
        save(false, with(cutting_form(), {{"name", "  Oak rough "}, {"laser_power", "zz"}}));
    ASSERT_TRUE(record) << record.error();
    // Fields not assigned below must stay as empty() leaves them. That covers the blank
    // finish_pass, bridge_y and lead_length, and also passes, which the form gives as "1".
    PresetRecord expected = PresetRecord::empty("t1", "Oak rough", "Oak");
    expected.h_feed_rate = 1200;
    expected.v_feed_rate = 300;
    expected.rpm = 18000;
    expected.depth_of_cut = 1.5;
    expected.stepover = 0.4;
    expected.direction = "climb";
    // Two form fields, entry and ramp_angle, end up in one strategy value.
    expected.entry_strategy = records::PresetEntryStrategy{.type = "ramp", .ramp_angle = 3.0};
    expected.spring_pass = true;
    // The form's text is "x". A box's text other than "true" is stored as false, as is the empty
    // use_chipload_feed below.
    expected.clear_shoulders = false;
    expected.coolant = "mist";
    expected.chipload = 0.05;
    expected.use_chipload_feed = false;
    expected.min_bridge_x = 0.8;
    expected.min_bridge_xy = 1.0;
    expected.lead_type = "arc";
    expected.lead_radius = 2.0;
    expected.lead_overlap = 0.5;
    EXPECT_EQ(*record, expected);

    // Lead type "none" is absent, its numbers still kept; an empty
    // direction, entry and coolant stay as empty texts.
    const auto none = save(
        false, with(cutting_form(),
                    {{"lead_type", "none"}, {"direction", ""}, {"entry", ""}, {"coolant", ""}}));
    ASSERT_TRUE(none) << none.error();
    // "none" is the choice for no lead and is stored as an absent type. The empty direction and
    // coolant stay as empty texts instead, so the two cases must not be merged.
    EXPECT_EQ(none->lead_type, std::nullopt);
    EXPECT_EQ(none->lead_radius, 2.0);
    EXPECT_EQ(none->direction, "");
    EXPECT_EQ(none->coolant, "");
    // An empty entry still gives a strategy, with an empty type and the typed angle of 3.
    EXPECT_EQ(none->entry_strategy, (records::PresetEntryStrategy{.type = "", .ramp_angle = 3.0}));
    // " None" is not "none".
    EXPECT_EQ(save(false, with(cutting_form(), {{"lead_type", " none"}}))->lead_type, " none");
}

TEST(PresetEditor, MaterialsAreNormalised) {
    // Names are trimmed, blanks dropped and repeats removed, keeping the first: "Oak, , MDF, Oak"
    // becomes "Oak, MDF". The comparison is case-sensitive, so "oak" and "Oak" both stay. When no
    // name is left, the record has no materials at all rather than an empty text.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Oak, , MDF, Oak", "Oak, MDF"},
        {" , ,, ", std::nullopt},
        {"", std::nullopt},
        {"oak,Oak", "oak, Oak"},
    };
    for (const auto& [typed, stored] : cases) {
        // Goes through both steps by hand instead of save(), so a refusal shows which step made
        // it.
        const auto texts =
            preset_form_texts("t1", false, with(cutting_form(), {{"materials", typed}}));
        ASSERT_TRUE(texts);
        const auto record = PresetRecord::from_form(*texts);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->materials, stored) << typed;
    }
}

TEST(PresetEditor, TheAlsoForNamesJoinTheMaterials) {
    struct Case {
        std::string materials, also;
        std::optional<std::string> stored;
    };
    // The extra names go after the chosen ones, and the joined list is cleaned as a whole: "Oak,
    // MDF" with "MDF, oak" loses the second MDF but keeps "oak". With nothing chosen, the extra
    // names stand alone without a leading comma.
    const std::vector<Case> cases = {
        {"Oak", "Plywood, MDF", "Oak, Plywood, MDF"},
        {"", " MDF ,, Oak", "MDF, Oak"},
        {"Oak, MDF", "MDF, oak", "Oak, MDF, oak"},
        {"", " , ", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto texts = preset_form_texts(
            "t1", false,
            with(cutting_form(), {{"materials", c.materials}, {"also_materials", c.also}}));
        ASSERT_TRUE(texts);
        const auto record = PresetRecord::from_form(*texts);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->materials, c.stored) << c.materials << " + " << c.also;
    }
}

// Key, kind and enabled flag of each row: the shape a caller draws.
struct RowShape {
    std::string key;
    FieldKind kind;
    std::string label;
    friend bool operator==(const RowShape&, const RowShape&) = default;
};

// Values, options and enabled states are left out here and checked row by row through row_of.
std::vector<RowShape> shape(const std::vector<FormField>& rows) {
    std::vector<RowShape> out;
    for (const FormField& row : rows)
        out.push_back({row.key, row.kind, row.label});
    return out;
}

// The result points into the vector passed in, so call it on a named vector if the row is kept.
// Headings share the empty key and can't be told apart this way; the tests use an index for them.
const FormField& row_of(const std::vector<FormField>& rows, std::string_view key) {
    for (const FormField& row : rows)
        if (row.key == key)
            return row;
    throw std::runtime_error("no row " + std::string(key));
}

TEST(PresetForm, TheLaserAndCuttingRowSets) {
    using K = FieldKind;
    const std::vector<std::string> names = {"MDF", "Oak"};
    // With a list of material names the materials row is a note without a key, because the user
    // picks from the list instead of typing.
    const auto laser = build_preset_form(true, {}, names);
    const std::vector<RowShape> laser_rows = {
        {"", K::Heading, "Preset Details"},
        {"name", K::Text, "Name:"},
        {"", K::Note, "Materials:"},
        {"also_materials", K::Text, "Also for:"},
        {"", K::Heading, "Laser"},
        {"laser_mode", K::Choice, "Mode:"},
        {"laser_feed", K::Text, "Speed (mm/min):"},
        {"laser_power", K::Text, "Power (S-value):"},
        {"cut_depth", K::Text, "Depth per pass (mm):"},
        {"passes", K::Text, "Passes:"},
        {"z_step", K::Text, "Z Step per pass (mm):"},
        {"", K::Note, ""},
    };
    EXPECT_EQ(shape(laser), laser_rows);

    // Without a list, the same row becomes a text field with the key "materials", which is why the
    // key list below has it in third place.
    const auto cutting = build_preset_form(false, {}, std::nullopt);
    // Stops the test on another row count, since rows 2 and 15 are read by index further down.
    ASSERT_EQ(cutting.size(), 31u);
    const std::vector<std::string> keys = {"",
                                           "name",
                                           "materials",
                                           "also_materials",
                                           "",
                                           "h_feed",
                                           "v_feed",
                                           "",
                                           "rpm",
                                           "depth_of_cut",
                                           "stepover",
                                           "chipload",
                                           "use_chipload_feed",
                                           "direction",
                                           "entry",
                                           "ramp_angle",
                                           "",
                                           "finish_pass",
                                           "spring_pass",
                                           "clear_shoulders",
                                           "lead_type",
                                           "lead_radius",
                                           "lead_length",
                                           "lead_overlap",
                                           "",
                                           "coolant",
                                           "",
                                           "bridge_x",
                                           "bridge_y",
                                           "bridge_xy",
                                           ""};
    std::vector<std::string> got;
    for (const FormField& row : cutting)
        got.push_back(row.key);
    EXPECT_EQ(got, keys);
    // The two escaped bytes are the UTF-8 form of the degree sign.
    EXPECT_EQ(cutting[15].label, "Ramp Angle (\xC2\xB0):");
    EXPECT_EQ(cutting[2].kind, K::Text) << "without material names the materials are typed";

    // The save row ends both sets and alone stands apart from the sections.
    for (const auto* rows : {&laser, &cutting}) {
        // Written as i + 1 < size() so that an empty vector doesn't wrap around, as size() - 1
        // would. The last row is left for the checks after the loop.
        for (size_t i = 0; i + 1 < rows->size(); ++i)
            EXPECT_FALSE((*rows)[i].below_tabs) << i;
        const FormField& last = rows->back();
        EXPECT_TRUE(last.below_tabs);
        ASSERT_EQ(last.buttons.size(), 1u);
        EXPECT_EQ(last.buttons[0], (FieldButton{"save", "Save Preset", true}));
    }
}

TEST(PresetForm, EmptyValuesAndTheEnablingRules) {
    // A list with no names is still a list: the row keeps its edit button and shows "Any" for
    // empty materials, unlike the std::nullopt case, where the materials are typed.
    const auto empty = build_preset_form(false, {}, std::vector<std::string>{});
    EXPECT_EQ(empty[2].value, "Any");
    EXPECT_EQ(empty[2].buttons, (std::vector<FieldButton>{{"materials.edit", "Edit...", true}}));
    EXPECT_FALSE(row_of(empty, "ramp_angle").enabled) << "no entry disables the ramp angle";
    EXPECT_TRUE(row_of(empty, "lead_radius").enabled) << "no lead type leaves leads enabled";
    // A missing value leaves the box unticked.
    EXPECT_FALSE(row_of(empty, "spring_pass").checked);
    // The empty choice is not among the options, although a save accepts an empty direction.
    EXPECT_EQ(row_of(empty, "direction").options,
              (std::vector<std::string>{"climb", "conventional"}));
    EXPECT_EQ(row_of(empty, "lead_type").options,
              (std::vector<std::string>{"none", "arc", "tangent", "perpendicular"}));
    EXPECT_EQ(row_of(empty, "coolant").value, "");

    struct Case {
        FormValues values;
        bool ramp;
        bool leads;
        bool chipload_ticked;
    };
    // Choices are compared exactly. "Ramp" and "ramp " don't enable the angle, while "helix" does.
    // "None" doesn't switch the lead fields off, while "none" does. For the tick box, "TRUE" and
    // "1" count as unticked.
    const std::vector<Case> cases = {
        {{{"entry", "Ramp"}, {"lead_type", "None"}, {"use_chipload_feed", "TRUE"}},
         false,
         true,
         false},
        {{{"entry", "helix"}, {"lead_type", "none"}, {"use_chipload_feed", "true"}},
         true,
         false,
         true},
        {{{"entry", "ramp "}, {"lead_type", "arc"}, {"use_chipload_feed", "1"}},
         false,
         true,
         false},
    };
    for (const Case& c : cases) {
        const auto rows = build_preset_form(false, c.values, std::nullopt);
        EXPECT_EQ(row_of(rows, "ramp_angle").enabled, c.ramp);
        // The three lead numbers share one rule and have to switch together.
        for (const char* key : {"lead_radius", "lead_length", "lead_overlap"})
            EXPECT_EQ(row_of(rows, key).enabled, c.leads) << key;
        EXPECT_EQ(row_of(rows, "use_chipload_feed").checked, c.chipload_ticked);
    }

    // Stored texts are shown as they are.
    const FormValues odd = {{"materials", " "}, {"direction", "sideways"}};
    // Neither text is valid, yet both are shown. A single space isn't replaced by "Any", as the
    // empty text is, and "sideways" stays as the value without being added to the two options.
    const auto rows = build_preset_form(false, odd, std::vector<std::string>{"Oak"});
    EXPECT_EQ(rows[2].value, " ");
    EXPECT_EQ(row_of(rows, "direction").value, "sideways");
    EXPECT_EQ(row_of(rows, "direction").options.size(), 2u);
    // Stored names are shown even when the list of known materials is empty, so opening a preset
    // doesn't hide names the list lacks.
    EXPECT_EQ(
        build_preset_form(false, {{"materials", "Oak, MDF"}}, std::vector<std::string>{})[2].value,
        "Oak, MDF");
}

}  // namespace
}  // namespace velloran_ui_app::library_preset_editor_test
