// One whole sheet against a checked-in text: a two-sided job cut into
// per-tool files with a laser program on the front, on an inch machine
// without spindle control, with a vise holding the stock and a round
// keep-out.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "setup_sheet_support.hpp"

namespace rid_uri::gcode::setup_sheet_golden_test {
namespace {

using namespace sheet_test;
using lib_base::Uuid;
using project::GcodeDialect;
using property::PropertyValue;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds what a spindle step has beyond step_of: a speed, its own feeds in place of the defaults,
// and coolant set to Off explicitly instead of left unset.
GroupSpan spindle_step(std::string operation, uint32_t tool, std::string tool_name, uint32_t rpm,
                       double feed, double plunge) {
    GroupSpan s = step_of(std::move(operation), tool, std::move(tool_name));
    s.rpm = rpm;
    s.h_feed_rate = feed;
    s.v_feed_rate = plunge;
    s.coolant = property::Coolant::Off;
    return s;
}

TEST(SetupSheetGolden, TwoSidedPerToolJobOnAnInchMachine) {
    const auto dims = tool::EndmillDims::create(6, 20, 50, 6, 2);
    const auto drill_dims = tool::EndmillDims::create(3, 30, 60, 3, 2);
    // The results are checked before they are dereferenced below; ASSERT_TRUE leaves the test at
    // once if one is missing.
    ASSERT_TRUE(dims && drill_dims);
    auto flat = tool::FlatEndmill::create(Uuid::new_v4(), "6mm flat", *dims);
    auto vbit = tool::VBit::create(Uuid::new_v4(), "60 V", *dims, 60, 0);
    auto drill = tool::TwistDrill::create(Uuid::new_v4(), "3mm drill", *drill_dims, 118);
    ASSERT_TRUE(flat && vbit && drill);
    const tool::SharedTool laser = tool::LaserTool::create(
        Uuid::new_v4(), "Diode 5W", tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    // The laser carries its number on the tool itself, while the three cutters get 1 to 3 from the
    // machine's tool table. The laser steps below use the same 9.
    laser->set_tool_number(9);

    auto table = project::ToolTable::create(4);
    ASSERT_TRUE(table);
    ASSERT_TRUE(table->assign(1, (*flat)->id()));
    ASSERT_TRUE(table->assign(2, (*vbit)->id()));
    ASSERT_TRUE(table->assign(3, (*drill)->id()));

    const project::FixtureDefinition vise_def{
        Uuid::new_v4(), "Vise", project::FixtureKind::Vise, 2, 150, {}};
    const project::Fixture vise{
        Uuid::new_v4(), project::Frame::Machine, {-400, -300}, 0, std::nullopt, vise_def};
    // machine_named turns spindle control off and leaves it off here, which is what gives the
    // sheet its dial column.
    project::Machine machine = machine_named("Shop router", GcodeDialect::LinuxCnc);
    machine.gcode_units = project::GcodeUnits::Inch;
    machine.cutter_comp = project::CutterCompensation::Control;
    machine.supports_tool_change = true;
    machine.tool_table = *table;
    machine.fixtures = {vise};

    // project_on takes the machine by value, so the tool table and the vise have to be in place
    // first; later changes to the local machine would not reach the project. The table holds ids
    // alone, and the tools themselves are added next.
    const auto project = project_on(machine);
    for (const tool::SharedTool& t :
         {tool::SharedTool(*flat), tool::SharedTool(*vbit), tool::SharedTool(*drill), laser}) {
        project->add_tool(t);
    }
    // Names the vise by the id of the fixture placed on the machine, not by the id of its
    // definition.
    project->set_located_by(vise.id);
    project->set_work_offset(project::WorkOffset::G54);
    project->set_back_work_offset(project::WorkOffset::G55);
    auto two_sided =
        project::TwoSided::create(project::Turn::EndForEnd, {20, 100}, {280, 100}, 6, 32);
    ASSERT_TRUE(two_sided);
    project->set_two_sided(*two_sided);
    auto clamp =
        project::validate_keep_out(Uuid::new_v4(), "Clamp", project::KeepOutCircle{150, 215, 15}, 0,
                                   30, 2, project::Frame::Work);
    ASSERT_TRUE(clamp);
    project->set_keep_outs({*clamp});

    const auto preset =
        tool::ToolPreset::create(Uuid::new_v4(), "burn", laser->id(), laser, std::nullopt);
    project->add_tool_preset(preset);
    const auto outline = operation::LaserContourOperation::create(Uuid::new_v4(), "Outline");
    ASSERT_TRUE(project->root_group()->add_child(outline));
    outline->core().set_tool_preset_id(preset->id());
    // Three passes down to -1.5 make steps of 0.5 mm, which matches the laser cuts at 0, -0.5 and
    // -1 further down.
    outline->core().set_end_depth(-1.5);
    ASSERT_TRUE(outline->set_property("numPasses", PropertyValue::of_int(3)));

    // The builder arguments are the kind and the pass: the pins are pass 0, both front programs
    // pass 1 and the back pass 2. Kind 1 sets the laser program apart from the front milling
    // program.
    ProgramBuilder pins(0, 0);
    pins.tool_change(3, "3mm drill")
        .cut(spindle_step("Pin holes", 3, "3mm drill", 12000, 300, 150), -10);
    ProgramBuilder front(0, 1);
    // The two Pocket cuts have equal settings and differ in depth alone, so they exercise the
    // merging of steps. The change to tool 2 gives the per-tool export a place to split.
    front.tool_change(1, "6mm flat")
        .cut(spindle_step("Pocket", 1, "6mm flat", 18000, 1500, 500), -6)
        .cut(spindle_step("Pocket", 1, "6mm flat", 18000, 1500, 500), -9)
        .tool_change(2, "60 V")
        .cut(spindle_step("V-carve", 2, "60 V", 24000, 1000, 300), -2.5);
    GroupSpan burn = step_of("Outline", 9, "Diode 5W");
    // The id ties the step to the Outline operation in the project, from which the pass count and
    // the lens are read; the name in the span is not enough for that.
    burn.operation_id = outline->id().bytes();
    burn.power = 800;
    burn.h_feed_rate = 600;
    burn.v_feed_rate = 600;
    ProgramBuilder front_laser(1, 1);
    front_laser.tool_change(9, "Diode 5W").cut(burn, 0).cut(burn, -0.5).cut(burn, -1);
    ProgramBuilder back(0, 2);
    back.tool_change(1, "6mm flat")
        .cut(spindle_step("Profile", 1, "6mm flat", 18000, 1500, 500), -12)
        .pause("Check the depth");

    // The order here is the order of the job, pins, front, front laser and back, and it is kept
    // through the split into files.
    const std::vector<Toolpath> toolpaths = {pins.done(), front.done(), front_laser.done(),
                                             back.done()};
    std::vector<ExportedProgram> programs = build_exported_programs(toolpaths, true, true);
    name_exported_programs(programs, "sign");
    std::vector<std::string> warnings = exported_tool_split_warnings(programs, false);
    // Added after the split warnings, so it is the last warning handed to the sheet.
    warnings.push_back("Pocket leaves 0.2 mm on the floor");

    const std::string sheet =
        sheet_of(*project, programs, GcodeDialect::LinuxCnc, project::ZDatum::StockTop, warnings);
    const std::string expected =
        read_file(std::string(VELLORAN_TEST_DATA) + "/setup_sheet/two_sided_job.txt");
    const std::vector<std::string> got = lines_of(sheet);
    const std::vector<std::string> want = lines_of(expected);
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
            << "line " << i + 1;
    }
    // Catches what a line-by-line comparison cannot see, such as a missing line end after the last
    // line. On failure it prints the whole sheet.
    EXPECT_EQ(sheet, expected) << sheet;
}

}  // namespace
}  // namespace rid_uri::gcode::setup_sheet_golden_test
