/*
 * Builds small programs with ProgramBuilder, writes the setup sheet for them and compares its
 * steps table and its laser pass lines as exact text. The spans carry the settings of a step and
 * the project's machine decides the columns and the unit, so a test varies one or the other.
 * LaserProject adds real operations to the project, because the pass lines are found through the
 * operation id in a step. Spacing is part of what is checked, so a change of column width breaks
 * many of the expected rows.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "setup_sheet_support.hpp"

namespace rid_uri::gcode::setup_sheet_steps_test {
namespace {

using namespace sheet_test;
using lib_base::Uuid;
using project::GcodeDialect;
using property::PropertyValue;

// The header for a machine without spindle control, which has the Dial column. The Operation
// column is at its narrowest here, the nine characters of its own title.
const std::string kHeader =
    "  #   File Operation  Tool     RPM Dial   Feed  Plunge Coolant  Power     Time";
const std::string kHeaderNoDial =
    "  #   File Operation  Tool     RPM   Feed  Plunge Coolant  Power     Time";

// section matches the whole heading line, so the wrong unit finds no table and gives an empty
// list, which the row counts then catch.
std::vector<std::string> table_of(const std::string& sheet, const std::string& unit = "mm") {
    return section(sheet, "Steps (feed and plunge in " + unit + "/min):");
}

TEST(SetupSheetSteps, RowsMergeOnlyWithinAFileAndOnEqualSettings) {
    GroupSpan a = step_of("Profile", 1, "6mm flat");
    a.comment = "outer";
    a.rpm = 18000;
    // b differs from a in its comment and tool label alone. Neither counts as a setting, so the
    // two share row 1 and their 60 s and 30 s add up to 1:30.
    GroupSpan b = a;
    b.comment = "inner";
    b.tool_label = "renamed";
    GroupSpan off_by_a_bit = a;
    // The next double above 1200 still prints as 1200 but gets its own row: feeds are compared by
    // value and not by their printed text.
    off_by_a_bit.h_feed_rate = std::nextafter(1200.0, 2000.0);
    GroupSpan cooled = a;
    cooled.coolant = property::Coolant::Mist;
    cooled.power = 40;
    // The second file opens with a step equal to one in the first, yet it starts a new row. Step
    // numbers run on across files, so that row is 5.
    const std::vector<ExportedProgram> programs = {
        exported(ProgramBuilder()
                     .dwell(a, 60'000)
                     .dwell(b, 30'000)
                     .dwell(off_by_a_bit, 5'000)
                     .dwell(cooled, 1'000)
                     .pause("Flip the board")
                     .done(),
                 "one"),
        exported(ProgramBuilder().dwell(b, 2'000).done(), "two"),
    };
    const auto project = project_on(machine_named("Router", GcodeDialect::Grbl));
    // The stop takes a step number too and shows no tool or speeds. Its text is the longest in the
    // column at 20 characters and so sets the width of Operation in all rows.
    EXPECT_EQ(table_of(sheet_of(*project, programs)),
              (std::vector<std::string>{
                  "  #   File Operation             Tool     RPM Dial   Feed  Plunge Coolant  "
                  "Power     Time",
                  "  1   01   Profile               T1     18000   3⅓   1200     300 -            "
                  "-     1:30",
                  "  2   01   Profile               T1     18000   3⅓   1200     300 -            "
                  "-     0:05",
                  "  3   01   Profile               T1     18000   3⅓   1200     300 mist        "
                  "40     0:01",
                  "  4   01   STOP: Flip the board  -          -    -      -       - -            "
                  "-     stop",
                  "  5   02   Profile               T1     18000   3⅓   1200     300 -            "
                  "-     0:02",
              }));
}

TEST(SetupSheetSteps, OperationColumnWidthAndTexts) {
    std::string long_name;
    // One more than the 40 characters the column allows. Each é is two bytes in UTF-8, so a limit
    // counted in bytes would cut this name much too early.
    for (int i = 0; i < 41; ++i) {
        long_name += "é";
    }
    GroupSpan labelled = step_of("", 2);
    // Without an operation name the row falls back to the comment, and without either it shows a
    // dash.
    labelled.operation_name.reset();
    labelled.comment = "Label only";
    GroupSpan bare = labelled;
    bare.comment.reset();
    bare.tool_number = 3;
    const std::vector<ExportedProgram> programs = {
        exported(ProgramBuilder()
                     .dwell(step_of(long_name, 1), 0)
                     .dwell(step_of(std::string(40, 'x'), 2), 0)
                     .dwell(labelled, 0)
                     .dwell(bare, 0)
                     .done(),
                 "p")};
    project::Machine machine = machine_named("Mill", GcodeDialect::Grbl);
    // Spindle control removes the Dial column. The steps set no speed, so RPM shows a dash.
    machine.spindle_control = true;
    const auto rows = table_of(sheet_of(*project_on(machine), programs));
    ASSERT_EQ(rows.size(), 5u);
    std::string cut;
    // The cut name keeps 39 characters and the ellipsis takes the 40th place.
    for (int i = 0; i < 39; ++i) {
        cut += "é";
    }
    // Operation has 9 characters, so 31 spaces fill the column to 40.
    const std::string pad(31, ' ');
    EXPECT_EQ(rows[0], "  #   File Operation" + pad +
                           "  Tool     RPM   Feed  Plunge Coolant  Power     Time");
    EXPECT_EQ(rows[1],
              "  1   01   " + cut + "…  T1         -   1200     300 -            -     0:00");
    // Exactly 40 characters still fit, so this name is left whole.
    EXPECT_EQ(rows[2], "  2   01   " + std::string(40, 'x') +
                           "  T2         -   1200     300 -            -     0:00");
    EXPECT_EQ(rows[3], "  3   01   Label only" + std::string(30, ' ') +
                           "  T2         -   1200     300 -            -     0:00");
    EXPECT_EQ(rows[4], "  4   01   -" + std::string(39, ' ') +
                           "  T3         -   1200     300 -            -     0:00");
}

TEST(SetupSheetSteps, FeedsInTheMachineUnitRoundedAwayFromZero) {
    // In mm the feeds are whole numbers: 2.5 becomes 3, where rounding half to even would give 2,
    // and 0.49 becomes 0. In inches they have one decimal after division by 25.4: 1500 gives 59.06
    // and so 59.1, 1.27 gives 0.05 and so 0.1, and 3.81 gives 0.15 and so 0.2. Values that are not
    // finite are written as words.
    struct Case {
        project::GcodeUnits units;
        double feed;
        double plunge;
        std::string feed_text;
        std::string plunge_text;
    } cases[] = {
        {project::GcodeUnits::Mm, 1500, 2.5, "1500", "3"},
        {project::GcodeUnits::Mm, 3.5, 0.49, "4", "0"},
        {project::GcodeUnits::Inch, 1500, 25.4, "59.1", "1.0"},
        {project::GcodeUnits::Inch, 1.27, 3.81, "0.1", "0.2"},
        {project::GcodeUnits::Mm, INFINITY, NAN, "Infinity", "NaN"},
    };
    for (const Case& c : cases) {
        project::Machine machine = machine_named("Mill", GcodeDialect::Grbl);
        machine.spindle_control = true;
        machine.gcode_units = c.units;
        GroupSpan s = step_of("Cut", 1);
        s.h_feed_rate = c.feed;
        s.v_feed_rate = c.plunge;
        const std::vector<ExportedProgram> programs = {
            exported(ProgramBuilder().dwell(s, 0).done(), "p")};
        // The heading names the unit too, so table_of has to be given the one that goes with the
        // machine.
        const std::string unit = c.units == project::GcodeUnits::Inch ? "in" : "mm";
        const auto rows = table_of(sheet_of(*project_on(machine), programs), unit);
        ASSERT_EQ(rows.size(), 2u) << c.feed_text;
        // std::min keeps the subtraction from wrapping round, since size_t is unsigned. Infinity
        // has 8 characters against a column of 6: it gets no padding and pushes the rest of the
        // row to the right.
        std::string feed(6 - std::min<size_t>(6, c.feed_text.size()), ' ');
        std::string plunge(7 - std::min<size_t>(7, c.plunge_text.size()), ' ');
        EXPECT_EQ(rows[1], "  1   01   Cut        T1         - " + feed + c.feed_text + " " +
                               plunge + c.plunge_text + " -            -     0:00");
    }
}

TEST(SetupSheetSteps, FileNumbersAndNoTableWithoutSteps) {
    std::vector<ExportedProgram> programs;
    // Ten files with one step each bring both numbers to two digits. Equal steps in different
    // files do not merge, so there are ten rows and the header.
    for (int i = 0; i < 10; ++i) {
        programs.push_back(exported(ProgramBuilder().dwell(step_of("Op", 1), 0).done(), "f"));
    }
    const auto project = project_on(machine_named("Router", GcodeDialect::Grbl));
    const auto rows = table_of(sheet_of(*project, programs));
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], kHeader);
    // The step number is aligned left and the file number is filled with a zero, so both prefixes
    // are 11 characters long and the columns after them stay in line.
    EXPECT_EQ(rows[1].substr(0, 11), "  1   01   ");
    EXPECT_EQ(rows[10].substr(0, 11), "  10  10   ");

    // A file without steps leaves out the steps section and the tools section, headings included.
    const std::vector<ExportedProgram> empty = {exported(ProgramBuilder().done(), "f")};
    const std::string sheet = sheet_of(*project, empty);
    EXPECT_EQ(sheet.find("Steps ("), std::string::npos);
    EXPECT_EQ(sheet.find("Tools:"), std::string::npos);
}

// A project with a laser, its preset, and laser operations whose ids the
// steps name.
struct LaserProject {
    std::shared_ptr<project::Project> project =
        project_on(machine_named("Laser", GcodeDialect::Grbl));
    tool::SharedTool laser = tool::LaserTool::create(Uuid::new_v4(), "Diode 5W",
                                                     tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    // Built from laser, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    tool::SharedToolPreset preset =
        tool::ToolPreset::create(Uuid::new_v4(), "burn", laser->id(), laser, std::nullopt);

    LaserProject() {
        project->add_tool(laser);
        project->add_tool_preset(preset);
    }

    // Adds a contour under parent, which may be the root or a group. Values passed as nullopt are
    // left unset on the operation, so a test can see what the sheet does without them. The preset
    // is set only on request, to leave room for one taken from a group.
    std::shared_ptr<operation::LaserContourOperation> contour(
        std::string name, const std::shared_ptr<operation::OperationGroup>& parent, bool own_preset,
        std::optional<int64_t> passes, std::optional<double> z_step) {
        auto op = operation::LaserContourOperation::create(Uuid::new_v4(), std::move(name));
        EXPECT_TRUE(parent->add_child(op));
        if (own_preset) {
            op->core().set_tool_preset_id(preset->id());
        }
        if (passes) {
            EXPECT_TRUE(op->set_property("numPasses", PropertyValue::of_int(*passes)));
        }
        if (z_step) {
            EXPECT_TRUE(op->set_property("zStep", PropertyValue::of_double(*z_step)));
        }
        return op;
    }
};

GroupSpan laser_step(const operation::OperationNode& op) {
    GroupSpan s = step_of(op.core().name(), 7);
    // The sheet finds the operation through this id. The name in the span alone would give a steps
    // row but no pass line.
    s.operation_id = op.id().bytes();
    s.power = 800;
    return s;
}

TEST(SetupSheetSteps, LaserPassLines) {
    LaserProject job;
    const auto& root = job.project->root_group();
    // A single pass shows the zStep of the operation, here 0.25.
    const auto once = job.contour("Once", root, true, 1, 0.25);
    const auto thrice = job.contour("Thrice", root, true, 3, std::nullopt);
    // Several passes share the depth evenly: 3 mm in 3 passes is 1.0 mm.
    thrice->core().set_end_depth(-3.0);
    // Without a preset the end depth is the stock bottom: 18 mm in 2 passes.
    const auto bare = job.contour("No lens", root, false, 2, 0.5);
    const auto group = operation::OperationGroup::create("Lasers");
    ASSERT_TRUE(root->add_child(group));
    // The preset sits on the group, and Inner has none of its own; its line still names the lens,
    // so the preset is taken from the parent. With no pass count set, Inner counts as one pass.
    group->core().set_tool_preset_id(job.preset->id());
    const auto inner = job.contour("Inner", group, false, std::nullopt, 0.1);
    const auto broken = job.contour("Broken", root, true, std::nullopt, std::nullopt);
    broken->core().set_end_depth(-3.0);
    // At 0.0001 mm a pass, 3 mm would take 30000 passes. The sheet is expected to give no line for
    // this operation.
    ASSERT_TRUE(broken->set_property("cutDepthPerPass", PropertyValue::of_double(1e-4)));
    const auto engrave = operation::LaserEngraveOperation::create(Uuid::new_v4(), "Engrave");
    ASSERT_TRUE(root->add_child(engrave));
    // Never added to the project, so the id in its step leads nowhere and no line is written.
    const auto gone = operation::LaserContourOperation::create(Uuid::new_v4(), "Gone");

    ProgramBuilder b(1);
    // The steps are in a different order from the tree, and the expected lines follow the steps.
    // Thrice comes twice but gets one line, at its first place.
    for (const operation::OperationNode* op :
         std::initializer_list<const operation::OperationNode*>{
             inner.get(), thrice.get(), engrave.get(), once.get(), broken.get(), gone.get(),
             bare.get(), thrice.get()}) {
        b.cut(laser_step(*op), 0);
    }
    const std::vector<ExportedProgram> programs = {exported(b.done(), "laser")};
    EXPECT_EQ(section(sheet_of(*job.project, programs), "Laser passes:"),
              (std::vector<std::string>{
                  "  Inner: 1 pass, lens Diode 5W, Z step 0.1000 mm",
                  "  Thrice: 3 passes, lens Diode 5W, Z step 1.0000 mm",
                  "  Once: 1 pass, lens Diode 5W, Z step 0.2500 mm",
                  "  No lens: 2 passes, lens -, Z step 9.0000 mm",
              }));

    // The project still holds the laser operations, but this program is of kind 0 and its step
    // names no operation, so the whole section is left out.
    const std::vector<ExportedProgram> rotary = {
        exported(ProgramBuilder().cut(step_of("Cut", 1), -1).done(), "r")};
    EXPECT_EQ(sheet_of(*job.project, rotary).find("Laser passes:"), std::string::npos);
}

}  // namespace
}  // namespace rid_uri::gcode::setup_sheet_steps_test
