// The machine pages of the setup wizards without a server: their texts
// from a run's data, their checks and messages, what commit writes (and
// skips), when the initial setup shows them, and the library machine the
// answers describe.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/machines/answers.hpp"
#include "velloran_ui_app/wizard/machines/detail_steps.hpp"
#include "velloran_ui_app/wizard/machines/machine_setup.hpp"

namespace velloran_ui_app::wizard_machine_steps_test {
namespace {

namespace machines = wizard::machines;
using machines::MachineStepHost;
using wizard::engine::FieldValues;
using wizard::engine::JsonValue;
using wizard::engine::StepCheck;
using wizard::engine::WizardContext;
using wizard::engine::WizardData;
using wizard::engine::WizardStep;

// Starts a new run for each use, so data written in one check can't leak into the next.
WizardContext fresh() {
    return wizard::engine::new_wizard_context("machine-setup");
}

// Builds the host's whole page list and hands back the one with this id. The id has to be in that
// list, because callers dereference the result straight away. The returned shared pointer keeps
// the page alive after the temporary list is gone.
std::shared_ptr<const WizardStep> step(std::string_view id,
                                       MachineStepHost host = MachineStepHost::MachineSetup) {
    for (auto& s : machines::machine_detail_steps(host))
        if (s->id() == id)
            return s;
    // ADD_FAILURE records the failure but doesn't leave the function, so a return value is still
    // needed here.
    ADD_FAILURE() << "no step " << id;
    return nullptr;
}

// Finds a row by key, so a check doesn't depend on the row's position. The result points into the
// caller's vector, which must outlive it; that is why the tests keep the rows in a named local
// first.
const FormField* row(const std::vector<FormField>& rows, std::string_view key) {
    for (const FormField& r : rows)
        if (r.key == key)
            return &r;
    ADD_FAILURE() << "no row " << key;
    return nullptr;
}

// Both the order and the ids matter: the list order is compared as a whole, and the ids are what
// step() looks pages up by in the other tests.
TEST(MachineDetailSteps, TheFivePagesInOrderWithTheirTitles) {
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& s : machines::machine_detail_steps(MachineStepHost::MachineSetup))
        seen.emplace_back(s->id(), s->title());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"basic-info", "Basic Information"},
                        {"work-area", "Work Area & Rates"},
                        {"spindle-config", "Spindle Configuration"},
                        {"coolant-config", "Coolant Options"},
                        {"controller", "Controller"},
                    }));
}

// A fresh run shows the defaults; values of the wrong kind are gaps too,
// while an empty text in the data stays empty.
TEST(MachineDetailSteps, AFreshRunShowsTheDefaults) {
    const WizardContext run = fresh();
    // The name is the one answer without a usable default. It loads as an empty text, which the
    // page's own check then refuses.
    EXPECT_EQ(step("basic-info")->load_values(run), (FieldValues{{"machine.name", ""}}));
    EXPECT_EQ(step("work-area")->load_values(run),
              (FieldValues{{"machine.workArea.x", "300"},
                           {"machine.workArea.y", "300"},
                           {"machine.workArea.z", "100"},
                           {"machine.maxFeedRate", "5000"},
                           {"machine.maxCuttingRate", "3000"}}));
    EXPECT_EQ(step("spindle-config")->load_values(run),
              (FieldValues{{"machine.spindleControl", "true"},
                           {"machine.minRpm", "10000"},
                           {"machine.maxRpm", "30000"},
                           {"machine.spinUpTime", "2"}}));
    EXPECT_EQ(step("coolant-config")->load_values(run),
              (FieldValues{{"machine.mistCoolant", "true"},
                           {"machine.airCoolant", "true"},
                           {"machine.toolChange", "false"}}));
    EXPECT_EQ(step("controller")->load_values(run),
              (FieldValues{{"machine.gcodeDialect", "grbl"}, {"machine.gcodeUnits", "MM"}}));

    // fields() works from the texts that load_values() produced, not from the run, so a box is
    // ticked when its text is "true".
    const auto coolant = step("coolant-config")->fields(step("coolant-config")->load_values(run));
    EXPECT_TRUE(row(coolant, "machine.mistCoolant")->checked);
    EXPECT_TRUE(row(coolant, "machine.airCoolant")->checked);
    EXPECT_FALSE(row(coolant, "machine.toolChange")->checked);

    WizardContext odd = fresh();
    // Mixes usable and unusable kinds. A number may be whole or fractional for a travel, so 412.5
    // loads as "412.5", but the string "400" is not a number and Y falls back to "300". The units
    // hold 7, which is not a text, so they load as "MM", while the empty dialect is a text and is
    // kept.
    odd.data = WizardData{{"machine.workArea.x", 412.5},       {"machine.workArea.y", "400"},
                          {"machine.spindleControl", "false"}, {"machine.minRpm", 9000.5},
                          {"machine.maxRpm", 24000.0},         {"machine.spinUpTime", 4},
                          {"machine.mistCoolant", false},      {"machine.toolChange", 1},
                          {"machine.gcodeDialect", ""},        {"machine.gcodeUnits", 7}};
    const FieldValues area = step("work-area")->load_values(odd);
    EXPECT_EQ(area.at("machine.workArea.x"), "412.5");
    EXPECT_EQ(area.at("machine.workArea.y"), "300");
    // Speeds must be whole: 9000.5 falls back to "10000", while 24000.0 has no fraction and loads
    // as "24000", without a decimal point. The string "false" is not a boolean, so speed control
    // stays at its default of "true".
    EXPECT_EQ(step("spindle-config")->load_values(odd),
              (FieldValues{{"machine.spindleControl", "true"},
                           {"machine.minRpm", "10000"},
                           {"machine.maxRpm", "24000"},
                           {"machine.spinUpTime", "4"}}));
    // Only a real boolean counts as an answer. The false for mist is used, the missing air flag
    // takes its default, and the 1 for tool change is ignored rather than read as true.
    EXPECT_EQ(step("coolant-config")->load_values(odd),
              (FieldValues{{"machine.mistCoolant", "false"},
                           {"machine.airCoolant", "true"},
                           {"machine.toolChange", "false"}}));
    EXPECT_EQ(step("controller")->load_values(odd),
              (FieldValues{{"machine.gcodeDialect", ""}, {"machine.gcodeUnits", "MM"}}));
}

// Each case starts from a fresh run's texts and changes some of them.
TEST(MachineDetailSteps, ChecksGiveTheFirstFailureWithItsField) {
    struct Case {
        std::string step;
        // Laid over the defaults, so an edit is also judged against the untouched fields. The case
        // with a maximum of "1000" has to lower the minimum to " 0 " as well, since the default
        // minimum of 10000 would exceed it.
        FieldValues edits;
        // Left empty together with a message when the failure lies between two fields, as with the
        // two rates or the two speeds, so no single row is to blame.
        std::optional<std::string> field;  // with the message below
        std::string message;               // empty: the check passes
    };
    // Range ends are inclusive: X passes at 10 and 5000 and fails at 9.99 and 5000.5. Fields are
    // checked in page order, so a bad Y is reported before a bad feed rate, and each field's own
    // range comes before the comparison: a cutting rate of 20001 gives the range message although
    // it also exceeds the feed rate of 5000. Equal rates pass, but equal speeds fail. Speed
    // control is on only for the exact text "true", so "TRUE" skips the RPM checks just as "false"
    // does. Spin-up time is checked either way.
    const Case cases[] = {
        {"basic-info", {{"machine.name", "   "}}, "Machine Name", "Machine Name is required"},
        {"basic-info", {{"machine.name", ""}}, "Machine Name", "Machine Name is required"},
        {"basic-info", {{"machine.name", " Router "}}, {}, ""},
        {"work-area",
         {{"machine.workArea.x", "9.99"}},
         "X Travel (mm)",
         "X Travel (mm) must be between 10 and 5000"},
        {"work-area",
         {{"machine.workArea.x", "5000.5"}},
         "X Travel (mm)",
         "X Travel (mm) must be between 10 and 5000"},
        {"work-area",
         {{"machine.workArea.x", ""}},
         "X Travel (mm)",
         "X Travel (mm) must be a number"},
        {"work-area", {{"machine.workArea.x", "10"}, {"machine.workArea.z", "0"}}, {}, ""},
        {"work-area", {{"machine.workArea.x", "5000"}, {"machine.workArea.z", "2000"}}, {}, ""},
        {"work-area",
         {{"machine.workArea.z", "-1"}},
         "Z Travel (mm)",
         "Z Travel (mm) must be between 0 and 2000"},
        {"work-area",
         {{"machine.workArea.y", "abc"}, {"machine.maxFeedRate", "50"}},
         "Y Travel (mm)",
         "Y Travel (mm) must be a number"},
        {"work-area",
         {{"machine.maxFeedRate", "3000"}, {"machine.maxCuttingRate", "3000"}},
         {},
         ""},
        {"work-area",
         {{"machine.maxFeedRate", "3000"}, {"machine.maxCuttingRate", "3001"}},
         {},
         "Max cutting rate should not exceed max feed rate"},
        {"work-area",
         {{"machine.maxCuttingRate", "20001"}},
         "Max Cutting Rate (mm/min)",
         "Max Cutting Rate (mm/min) must be between 100 and 20000"},
        {"spindle-config",
         {{"machine.minRpm", "1e3"}},
         "Min RPM",
         "Min RPM must be a whole number"},
        {"spindle-config",
         {{"machine.minRpm", "20000"}, {"machine.maxRpm", "20000"}},
         {},
         "Maximum RPM must be greater than minimum RPM"},
        {"spindle-config",
         {{"machine.maxRpm", "999"}},
         "Max RPM",
         "Max RPM must be between 1000 and 100000"},
        {"spindle-config", {{"machine.minRpm", " 0 "}, {"machine.maxRpm", "1000"}}, {}, ""},
        // Without speed control the RPM texts are not read.
        {"spindle-config",
         {{"machine.spindleControl", "false"}, {"machine.minRpm", "fast"}, {"machine.maxRpm", ""}},
         {},
         ""},
        {"spindle-config", {{"machine.spindleControl", "TRUE"}, {"machine.minRpm", "x"}}, {}, ""},
        {"spindle-config",
         {{"machine.spindleControl", "false"}, {"machine.spinUpTime", "30.5"}},
         "Spin-up Time",
         "Spin-up Time must be between 0 and 30"},
        {"spindle-config",
         {{"machine.spinUpTime", "soon"}},
         "Spin-up Time",
         "Spin-up Time must be a number"},
        {"coolant-config", {{"machine.mistCoolant", "maybe"}}, {}, ""},
        {"controller",
         {{"machine.gcodeDialect", "GRBL"}},
         "G-code dialect",
         "Choose a G-code dialect"},
        {"controller",
         {{"machine.gcodeDialect", " grbl"}},
         "G-code dialect",
         "Choose a G-code dialect"},
        {"controller", {{"machine.gcodeUnits", "mm"}}, "Program units", "Choose the program units"},
        {"controller", {{"machine.gcodeDialect", "haas"}, {"machine.gcodeUnits", "INCH"}}, {}, ""},
        {"controller",
         {{"machine.gcodeDialect", "nope"}, {"machine.gcodeUnits", "nope"}},
         "G-code dialect",
         "Choose a G-code dialect"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message by its page and the text of its first edit; the
        // empty check guards the begin() access.
        SCOPED_TRACE(c.step + " " + (c.edits.empty() ? "" : c.edits.begin()->second));
        const auto s = step(c.step);
        // The defaults pass on each page except the name page, so a failure comes from the edits.
        FieldValues values = s->load_values(fresh());
        for (const auto& [key, text] : c.edits)
            values[key] = text;
        const StepCheck check = s->validate(values);
        // A passing result must equal a default StepCheck, which also rules out a leftover message
        // or field on success.
        if (c.message.empty()) {
            EXPECT_EQ(check, StepCheck{});
            continue;
        }
        // Compares the whole result, so the field named has to match as well as the message.
        EXPECT_EQ(check, wizard::engine::one_step_error(c.field, c.message));
    }

    // A missing dialect fails before the units.
    EXPECT_EQ(step("controller")->validate({}),
              wizard::engine::one_step_error("G-code dialect", "Choose a G-code dialect"));
}

TEST(MachineDetailSteps, CommitWritesWhatReadsAndKeepsTheRest) {
    WizardContext run = fresh();
    // Earlier answers for some keys only, so the test can tell a kept value from a key that was
    // never written.
    run.data = WizardData{
        {"machine.workArea.x", 410.0}, {"machine.minRpm", 8000}, {"machine.maxRpm", 24000}};
    // Zeroed so that the stamp set by commit shows up as any value above zero.
    run.last_modified = 0;

    // The name is trimmed on commit, spaces and tab alike. This is the place where it happens:
    // machine_definition_from_answers takes the stored name as it is.
    step("basic-info")->commit({{"machine.name", "  My router \t"}}, run);
    EXPECT_EQ(run.data.at("machine.name"), "My router");
    EXPECT_GT(run.last_modified, 0U);

    // Begins with the texts the page would show, then spoils two and changes one: "wide" is no
    // number, "2001" is one above the Z limit, and "620.5" is good. Commit judges each field by
    // itself, so the bad ones don't stop Y from being written.
    FieldValues area = step("work-area")->load_values(run);
    area["machine.workArea.x"] = "wide";
    area["machine.workArea.y"] = "620.5";
    area["machine.workArea.z"] = "2001";
    step("work-area")->commit(area, run);
    // The unreadable text leaves the earlier 410 in place instead of clearing it or writing a
    // default.
    EXPECT_EQ(run.data.at("machine.workArea.x"), 410.0);
    EXPECT_EQ(run.data.at("machine.workArea.y"), 620.5);
    // Out of range counts as unreadable too. Z had no earlier answer, so the key stays absent and
    // later readers see a gap.
    EXPECT_FALSE(run.data.contains("machine.workArea.z"));
    // The user never touched this field, yet the default shown on the page becomes a stored answer
    // once the page is committed.
    EXPECT_EQ(run.data.at("machine.maxFeedRate"), 5000.0);

    // Unticked: the flag is written false, the RPM texts that read are
    // written anyway and one that does not keeps the earlier value.
    step("spindle-config")
        ->commit({{"machine.spindleControl", "false"},
                  {"machine.minRpm", "1e3"},
                  {"machine.maxRpm", "26000"},
                  {"machine.spinUpTime", "3.5"}},
                 run);
    EXPECT_EQ(run.data.at("machine.spindleControl"), false);
    // "1e3" is not accepted as a whole number, here as in validate(), so the earlier 8000 stands.
    EXPECT_EQ(run.data.at("machine.minRpm"), 8000);
    EXPECT_EQ(run.data.at("machine.maxRpm"), 26000);
    // Speeds are stored as JSON integers, unlike the travels and rates, so the kind is checked as
    // well as the value.
    EXPECT_TRUE(run.data.at("machine.maxRpm").is_number_integer());
    EXPECT_EQ(run.data.at("machine.spinUpTime"), 3.5);

    // Every box unticked, or missing, is written false.
    step("coolant-config")
        ->commit({{"machine.mistCoolant", "false"}, {"machine.airCoolant", "1"}}, run);
    // Three ways to false: mist has the text "false", air has "1", which is not "true", and tool
    // change is missing from the texts. The key is written each time, so the page's default of a
    // ticked mist or air box can't come back on the next load.
    for (const char* key : {"machine.mistCoolant", "machine.airCoolant", "machine.toolChange"})
        EXPECT_EQ(run.data.at(key), false) << key;
    step("coolant-config")->commit({{"machine.toolChange", "true"}}, run);
    EXPECT_EQ(run.data.at("machine.toolChange"), true);

    // The controller's texts are kept as chosen; a missing one is empty.
    step("controller")->commit({{"machine.gcodeDialect", " linuxcnc"}}, run);
    // Commit neither trims nor checks against the options. The leading space survives, and it is
    // validate() that refuses such a text, so validation has to run before commit.
    EXPECT_EQ(run.data.at("machine.gcodeDialect"), " linuxcnc");
    EXPECT_EQ(run.data.at("machine.gcodeUnits"), "");

    // What was committed is what the pages show next time.
    EXPECT_EQ(step("spindle-config")->load_values(run).at("machine.spindleControl"), "false");
    EXPECT_EQ(step("basic-info")->load_values(run).at("machine.name"), "My router");
}

TEST(MachineDetailSteps, TheInitialSetupShowsThemOnlyForAMachineSetUpByHand) {
    struct Case {
        // No value stands for a run in which the question was never answered, which is different
        // from an explicit false.
        std::optional<JsonValue> other;
        bool shown;
    };
    // Only the boolean true shows the pages; the text "true" and the number 1 are not taken for
    // it.
    const Case cases[] = {
        {std::nullopt, false}, {JsonValue(false), false}, {JsonValue("true"), false},
        {JsonValue(1), false}, {JsonValue(true), true},
    };
    for (const Case& c : cases) {
        WizardContext run = wizard::engine::new_wizard_context("initial-setup");
        if (c.other)
            run.data.emplace("setup.other", *c.other);
        for (const auto& s : machines::machine_detail_steps(MachineStepHost::InitialSetup))
            EXPECT_EQ(s->is_visible(run), c.shown) << s->id() << " " << run.data.size();
        // The same run, whatever its "setup.other" holds, shows every page under the machine
        // setup: visibility depends on the host first and on the data only for the initial setup.
        for (const auto& s : machines::machine_detail_steps(MachineStepHost::MachineSetup))
            EXPECT_TRUE(s->is_visible(run)) << s->id();
    }
}

TEST(MachineDetailSteps, RowsOfThePages) {
    const WizardContext run = fresh();
    const auto name = step("basic-info")->fields(step("basic-info")->load_values(run));
    // Stops the test here if the count is wrong, since the checks below index into the rows.
    ASSERT_EQ(name.size(), 3U);
    EXPECT_EQ(name[0].kind, FieldKind::Heading);
    EXPECT_EQ(name[0].label, "Machine Information");
    EXPECT_EQ(name[1].kind, FieldKind::Note);
    EXPECT_TRUE(name[1].muted);
    // A note carries its text in value and leaves label empty, while a heading carries its text in
    // label.
    EXPECT_EQ(name[1].label, "");
    EXPECT_TRUE(name[1].value.starts_with("Enter a name for your CNC machine."));
    EXPECT_EQ(name[2].kind, FieldKind::Text);
    // Row labels end in a colon; the same name appears without it in the check messages and as the
    // failing field.
    EXPECT_EQ(name[2].label, "Machine Name:");
    EXPECT_EQ(name[2].placeholder, "e.g., Shapeoko 4, Onefinity Woodworker");

    const auto area = step("work-area")->fields(step("work-area")->load_values(run));
    ASSERT_EQ(area.size(), 9U);
    EXPECT_EQ(area[2].label, "X Travel (mm):");
    EXPECT_EQ(area[2].value, "300");
    EXPECT_EQ(area[5].label, "Feed Rate Limits");
    EXPECT_EQ(area[8].label, "Max Cutting Rate (mm/min):");

    // The RPM rows follow the speed-control box; the spin-up row does not.
    FieldValues spindle = step("spindle-config")->load_values(run);
    for (const char* ticked : {"true", "false"}) {
        spindle["machine.spindleControl"] = ticked;
        const auto rows = step("spindle-config")->fields(spindle);
        // The count is the same ticked or not. The RPM rows are disabled, not removed, so rows
        // keep their positions and their texts when the box changes.
        ASSERT_EQ(rows.size(), 8U);
        const bool on = std::string(ticked) == "true";
        EXPECT_EQ(rows[2].kind, FieldKind::CheckBox);
        EXPECT_EQ(rows[2].label, "Variable speed spindle (VFD control)");
        // A check box reports its state through checked alone; its value stays empty even though
        // the page's text for it is "true" or "false".
        EXPECT_EQ(rows[2].value, "");
        EXPECT_EQ(rows[2].checked, on);
        EXPECT_EQ(row(rows, "machine.minRpm")->enabled, on);
        EXPECT_EQ(row(rows, "machine.maxRpm")->enabled, on);
        EXPECT_EQ(row(rows, "machine.minRpm")->label, "Min RPM:");
        EXPECT_TRUE(row(rows, "machine.spinUpTime")->enabled);
        EXPECT_EQ(row(rows, "machine.spinUpTime")->label, "Spin-up Time (seconds):");
    }

    // Missing texts don't drop rows: the page is complete even for an empty map.
    EXPECT_EQ(step("coolant-config")->fields({}).size(), 9U);

    const auto controller = step("controller")->fields({{"machine.gcodeDialect", "haas"}});
    ASSERT_EQ(controller.size(), 4U);
    EXPECT_EQ(controller[2].kind, FieldKind::Choice);
    EXPECT_EQ(controller[2].label, "G-code dialect:");
    EXPECT_EQ(controller[2].value, "haas");
    EXPECT_EQ(controller[2].options,
              (std::vector<std::string>{"grbl", "grblhal", "linuxcnc", "haas"}));
    EXPECT_TRUE(controller[2].tooltip.starts_with("grbl: hobby routers"));
    // fields() doesn't fill in defaults, so the missing units show as nothing chosen. "MM" comes
    // from load_values(), which normally runs first.
    EXPECT_EQ(controller[3].value, "");
    EXPECT_EQ(controller[3].options, (std::vector<std::string>{"MM", "INCH"}));
}

TEST(MachineDefinitionFromAnswers, DefaultsFillWhatTheDataLacks) {
    // The second argument is the name to use when the data has none that is a text.
    const auto none = machines::machine_definition_from_answers({}, "My Machine");
    EXPECT_EQ(none.name, "My Machine");
    EXPECT_EQ(none.manufacturer, "");
    EXPECT_EQ(none.min_rpm, 10000);
    EXPECT_EQ(none.max_rpm, 30000);
    EXPECT_EQ(none.max_feed_rate, 5000.0);
    EXPECT_EQ(none.max_cutting_rate, 3000.0);
    EXPECT_EQ(none.work_area, (velloran_client::records::Vec3{300.0, 300.0, 100.0}));
    EXPECT_TRUE(none.spindle_control);
    EXPECT_TRUE(none.supports_spindle);
    EXPECT_EQ(none.spin_up_time, 2.0);
    // Coolants are off here although the coolant page shows both boxes ticked for a fresh run. The
    // page's default counts only once commit has written it, so a machine built from a run that
    // never committed that page gets no coolant.
    EXPECT_FALSE(none.mist);
    EXPECT_FALSE(none.air);
    EXPECT_FALSE(none.supports_tool_change);
    EXPECT_FALSE(none.supports_laser);
    EXPECT_FALSE(none.emit_laser_mode_setting);
    EXPECT_TRUE(none.laser_power_limit);
    EXPECT_EQ(none.gcode_dialect, "grbl");
    EXPECT_EQ(none.gcode_units, "MM");
    EXPECT_EQ(none.cutter_comp, "off");
    EXPECT_EQ(none.program_number, std::nullopt);
    EXPECT_EQ(none.tool_table, std::nullopt);
    EXPECT_EQ(none.pin_row, velloran_client::records::PinRowDto{});
    const auto body = none.to_write();
    // A coolant that is off is left out of the body to write, rather than sent as a disabled
    // entry.
    EXPECT_EQ(body.mist_coolant, std::nullopt);
    EXPECT_EQ(body.air_coolant, std::nullopt);

    // Values of the wrong kind are gaps; a fractional speed is not whole.
    const WizardData odd{{"machine.name", 12},          {"machine.minRpm", 9000.5},
                         {"machine.maxRpm", "20000"},   {"machine.maxFeedRate", "fast"},
                         {"machine.spindleControl", 1}, {"machine.gcodeDialect", nullptr}};
    // Each unusable value falls back alone, as if its key were missing. Number 12 is no name,
    // "20000" is a text and not a speed, 1 is not a boolean, and a JSON null is no dialect.
    const auto defaults = machines::machine_definition_from_answers(odd, "Unnamed Machine");
    EXPECT_EQ(defaults.name, "Unnamed Machine");
    EXPECT_EQ(defaults.min_rpm, 10000);
    EXPECT_EQ(defaults.max_rpm, 30000);
    EXPECT_EQ(defaults.max_feed_rate, 5000.0);
    EXPECT_TRUE(defaults.spindle_control);
    EXPECT_EQ(defaults.gcode_dialect, "grbl");
}

TEST(MachineDefinitionFromAnswers, TheAnswersAsGiven) {
    const WizardData answers{{"machine.name", "  Garage router "},
                             {"machine.workArea.x", 810.5},
                             {"machine.workArea.y", 600},
                             {"machine.workArea.z", 0},
                             {"machine.maxFeedRate", 8000},
                             {"machine.maxCuttingRate", 2500.25},
                             {"machine.spindleControl", true},
                             {"machine.minRpm", 7000.0},
                             {"machine.maxRpm", 24000},
                             {"machine.spinUpTime", 0.5},
                             {"machine.mistCoolant", true},
                             {"machine.airCoolant", false},
                             {"machine.toolChange", true},
                             {"machine.gcodeDialect", "linuxcnc"},
                             {"machine.gcodeUnits", "INCH"}};
    const auto machine = machines::machine_definition_from_answers(answers, "My Machine");
    // The spaces are kept, because trimming belongs to the name page's commit and not to this
    // conversion.
    EXPECT_EQ(machine.name, "  Garage router ");
    // A Z travel of 0 is a real answer and must not be replaced by the default of 100. Whole and
    // fractional numbers both become doubles.
    EXPECT_EQ(machine.work_area, (velloran_client::records::Vec3{810.5, 600.0, 0.0}));
    EXPECT_EQ(machine.max_feed_rate, 8000.0);
    EXPECT_EQ(machine.max_cutting_rate, 2500.25);
    // 7000.0 is stored as a floating value but has no fraction, so it counts as whole; 9000.5 in
    // the test above did not.
    EXPECT_EQ(machine.min_rpm, 7000);
    EXPECT_EQ(machine.max_rpm, 24000);
    EXPECT_EQ(machine.spin_up_time, 0.5);
    EXPECT_TRUE(machine.mist);
    EXPECT_FALSE(machine.air);
    EXPECT_TRUE(machine.supports_tool_change);
    EXPECT_EQ(machine.gcode_dialect, "linuxcnc");
    EXPECT_EQ(machine.gcode_units, "INCH");
    const auto body = machine.to_write();
    // Ends the test if mist is absent, since the next lines dereference it.
    ASSERT_TRUE(body.mist_coolant);
    EXPECT_EQ(body.mist_coolant->on_command, "M7");
    // Coolant is switched on by M7 and off by M9, the general coolant stop in G-code.
    EXPECT_EQ(body.mist_coolant->off_command, "M9");
    EXPECT_EQ(body.air_coolant, std::nullopt);

    // Without speed control the machine has no spindle and no speeds,
    // whatever speeds the run still holds.
    WizardData off = answers;
    // The speeds 7000 and 24000 remain in the answers, yet both come out as 0 below, so the flag
    // overrides them.
    off["machine.spindleControl"] = false;
    const auto no_spindle = machines::machine_definition_from_answers(off, "My Machine");
    EXPECT_FALSE(no_spindle.spindle_control);
    EXPECT_FALSE(no_spindle.supports_spindle);
    EXPECT_EQ(no_spindle.min_rpm, 0);
    EXPECT_EQ(no_spindle.max_rpm, 0);
}

// The summary reads the answers directly and not through machine_definition_from_answers, so the
// two differ on gaps: with no data, X travel reads 0.0 mm here while the machine gets 300.
TEST(MachineReviewSummary, EveryAnswerLineByLine) {
    const WizardData answers{{"machine.name", "Garage router"}, {"machine.workArea.x", 300},
                             {"machine.workArea.y", 812.25},    {"machine.workArea.z", 0.05},
                             {"machine.maxFeedRate", 5000.5},   {"machine.maxCuttingRate", 5000.4},
                             {"machine.spindleControl", true},  {"machine.minRpm", 8000},
                             {"machine.maxRpm", 24000.0},       {"machine.spinUpTime", 2},
                             {"machine.mistCoolant", true},     {"machine.airCoolant", true},
                             {"machine.toolChange", true},      {"machine.gcodeDialect", "haas"},
                             {"machine.gcodeUnits", "INCH"}};
    // Travels and spin-up time show one decimal, rates none, and halves round up: 812.25 gives
    // 812.3 and 5000.5 gives 5001, where rounding halves to even would give 812.2 and 5000. The
    // cutting rate of 5000.4 rounds down to 5000. The speed 24000.0 prints without a fraction.
    EXPECT_EQ(machines::machine_review_summary(answers),
              "MACHINE NAME\n"
              "  Garage router\n"
              "\n"
              "WORK AREA\n"
              "  X Travel: 300.0 mm\n"
              "  Y Travel: 812.3 mm\n"
              "  Z Travel: 0.1 mm\n"
              "\n"
              "FEED RATES\n"
              "  Max Feed Rate: 5001 mm/min\n"
              "  Max Cutting Rate: 5000 mm/min\n"
              "\n"
              "SPINDLE\n"
              "  Variable Speed: Yes\n"
              "  RPM Range: 8000 - 24000\n"
              "  Spin-up Time: 2.0 seconds\n"
              "\n"
              "COOLANT\n"
              "  Mist Coolant (M7): Enabled\n"
              "  Air Blast (M8): Enabled\n"
              "\n"
              "CONTROLLER\n"
              "  G-code Dialect: haas\n"
              "  Program Units: INCH\n");

    // An empty run: the name and the controller's defaults, zeros, no
    // coolant; speed control on by default, so its range shows.
    EXPECT_EQ(machines::machine_review_summary({}),
              "MACHINE NAME\n  Unnamed Machine\n\nWORK AREA\n  X Travel: 0.0 mm\n"
              "  Y Travel: 0.0 mm\n  Z Travel: 0.0 mm\n\nFEED RATES\n"
              "  Max Feed Rate: 0 mm/min\n  Max Cutting Rate: 0 mm/min\n\nSPINDLE\n"
              "  Variable Speed: Yes\n  RPM Range: 0 - 0\n  Spin-up Time: 0.0 seconds\n\n"
              "COOLANT\n  None configured\n\nCONTROLLER\n  G-code Dialect: grbl\n"
              "  Program Units: MM\n");

    // Variable speed off leaves the range out whatever the speeds; only
    // air; an empty name stays empty.
    WizardData off = answers;
    off["machine.spindleControl"] = false;
    off["machine.mistCoolant"] = false;
    off["machine.name"] = "";
    const std::string text = machines::machine_review_summary(off);
    EXPECT_EQ(text.find("RPM Range"), std::string::npos);
    // Searching for both lines joined proves that nothing is left between them, not even a blank
    // line, when the range is dropped.
    EXPECT_NE(text.find("  Variable Speed: No\n  Spin-up Time: 2.0 seconds\n"), std::string::npos);
    EXPECT_NE(text.find("COOLANT\n  Air Blast (M8): Enabled\n\n"), std::string::npos);
    // Two spaces of indent remain on the name line, since "Unnamed Machine" replaces a missing
    // name but not an empty one.
    EXPECT_TRUE(text.starts_with("MACHINE NAME\n  \n\n"));
}

TEST(MachineReviewSummary, TheReviewPageShowsItReadOnly) {
    const machines::MachineReviewStep review;
    EXPECT_EQ(review.id(), "review");
    EXPECT_EQ(review.title(), "Review & Finish");
    WizardContext run = fresh();
    run.data.emplace("machine.name", "Shop");
    const FieldValues values = review.load_values(run);
    // The page loads a single text, made from the run's data at that moment, so answers changed on
    // earlier pages show up when it is loaded again.
    EXPECT_EQ(values, (FieldValues{{"summary", machines::machine_review_summary(run.data)}}));
    const auto rows = review.fields(values);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].kind, FieldKind::Heading);
    EXPECT_EQ(rows[0].label, "Review Configuration");
    EXPECT_EQ(rows[1].kind, FieldKind::Note);
    EXPECT_TRUE(rows[1].muted);
    EXPECT_EQ(rows[1].value,
              "Review your machine configuration below. Click 'Finish' to save the machine, or use "
              "'Previous' to make changes.");
    EXPECT_EQ(rows[2].kind, FieldKind::MultiLine);
    EXPECT_EQ(rows[2].key, "summary");
    EXPECT_EQ(rows[2].label, "");
    EXPECT_EQ(rows[2].value, values.at("summary"));
    // Disabling the row is what makes the summary read-only.
    EXPECT_FALSE(rows[2].enabled);
    EXPECT_FALSE(rows[2].checked);
    // There is nothing to enter on this page, so its check lets the user finish.
    EXPECT_TRUE(review.validate(values).passed);
}

}  // namespace
}  // namespace velloran_ui_app::wizard_machine_steps_test
