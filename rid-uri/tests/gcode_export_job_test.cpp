/*
 * Checks that export_gcode_job turns a project's current toolpath into named G-code programs and a
 * setup sheet, or refuses with a given error kind and exact message. Toolpaths are assembled by
 * hand in spindle_program, stored by project_with and exported through export_of, which fixes the
 * base name and the time stamp so that output can be compared literally. The tests go from one
 * plain program through refusals and their precedence, the sheet's contents, the Z datum and Haas
 * numbering to a two-sided job with one file per tool.
 */
#include "rid_uri/gcode/export_job.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/gcode/program.hpp"
#include "rid_uri/gcode/program_summary.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "setup_sheet_support.hpp"

namespace rid_uri::gcode::gcode_export_job_test {
namespace {

using namespace sheet_test;
using project::test_support::preset_for;
using project::test_support::TestOperation;

// A program that starts its tool and spindle before it cuts to `z`, as a
// Haas control requires.
// With `rpm` the step records the speed too, as a planned group does.
Toolpath spindle_program(uint8_t kind, std::optional<uint8_t> pass, uint32_t tool, double z = -1,
                         std::optional<uint32_t> rpm = std::nullopt) {
    // Two builders are used because the spindle speed has to sit between the tool change and the
    // cut: the first yields the tool change, the speed move is pushed after it, and the second
    // builder's moves are appended last.
    ProgramBuilder b(kind, pass);
    b.tool_change(tool, "T" + std::to_string(tool) + " bit");
    ToolMove speed;
    speed.type = MoveType::SpindleSpeed;
    // The speed move always has a number, 18000 when the caller gives none, while step.rpm below
    // stays empty in that case. The program then sets a speed, but the setup sheet row shows no
    // RPM.
    speed.number = rpm.value_or(18000);
    Toolpath p = b.done();
    p.moves.push_back(speed);
    ProgramBuilder rest;
    GroupSpan step = step_of("Cut", tool);
    step.rpm = rpm;
    rest.cut(step, z);
    const Toolpath cut = rest.done();
    GroupSpan span = cut.group_spans[0];
    // The span counts moves from the start of `cut`, so it is shifted by the moves already in `p`.
    // With two moves ahead of it, a span starting at 0 starts at 2. This must happen before the
    // insert below, which changes p.moves.size().
    span.first_move += p.moves.size();
    span.end_move += p.moves.size();
    p.moves.insert(p.moves.end(), cut.moves.begin(), cut.moves.end());
    p.group_spans.push_back(span);
    return p;
}

// A project that generates nothing by itself and holds `toolpaths` as its
// current toolpath.
std::shared_ptr<project::Project> project_with(project::Machine machine,
                                               const std::vector<Toolpath>& toolpaths,
                                               project::Vec3 stock = {300, 200, 18}) {
    // The default stock is 18 thick. Tests of the spoilboard datum pass their own thickness,
    // because the Z shift is taken from it.
    auto p = project::Project::create("Sign", "Oak", stock, std::move(machine));
    // Automatic generation is switched off first, so that operations a test adds later do not
    // start a run that competes with the toolpath stored here.
    p->generation_state()->set_auto_generate(false);
    p->generation_state()->set_toolpath(p->generation_state()->highest_started_id(), toolpaths);
    return p;
}

// An empty `datum` leaves the choice to the project's own Z datum; a given one overrides it for
// this export. The dialect is likewise chosen per export and may differ from the machine's.
CamResult<GcodeExport> export_of(const project::Project& p, GcodeDialect dialect,
                                 bool per_tool = false,
                                 std::optional<project::ZDatum> datum = std::nullopt) {
    return export_gcode_job(p, GcodeExportOptions{per_tool, datum, dialect}, "sign",
                            "2026-03-14 09:05");
}

// Matches a whole line exactly, spacing included, so a sheet row must be given with its leading
// blanks and column gaps.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Covers the plain case: one toolpath without per-tool files takes the base name with no number or
// suffix, and its summary agrees with one computed separately from the same moves.
TEST(ExportGcodeJob, OneProgramNamedAfterTheBase) {
    const auto p = project_with(machine_named("Router", GcodeDialect::Grbl),
                                {spindle_program(0, std::nullopt, 1)});
    const auto result = export_of(*p, GcodeDialect::Grbl);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->programs.size(), 1u);
    const GcodeProgram& program = result->programs[0];
    EXPECT_EQ(program.name, "sign");
    EXPECT_EQ(program.tool_type, tool::ToolClass::Spindle);
    // The tool number and name belong to per-tool files. Here they stay empty although the program
    // uses a single tool.
    EXPECT_FALSE(program.tool_number.has_value());
    EXPECT_FALSE(program.tool_name.has_value());
    // The lines are the writer's, and the summary is of them.
    GcodeSettings settings;
    // The settings are rebuilt from the project so that the writer can be run directly on the same
    // moves.
    settings.machine = *p->machine();
    settings.safe_z = p->safe_z();
    const auto written =
        write_gcode_program(settings, p->generation_state()->toolpath_segments()->at(0).moves);
    ASSERT_TRUE(written);
    // Line counts are compared rather than text, since the exported header carries the time stamp
    // and these settings were given none.
    ASSERT_EQ(program.gcode.size(), written->size());
    // The times estimated once for the summary and the sheet are those each
    // would estimate itself.
    EXPECT_EQ(program.summary,
              program_summary(*written, p->generation_state()->toolpath_segments()->at(0).moves,
                              settings, *p->machine()));
    EXPECT_EQ(program.summary.line_count, program.gcode.size());
    EXPECT_EQ(result->setup_sheet_name, "sign-setup");
    // No RPM column appears in this row because the step was built without a recorded speed.
    EXPECT_TRUE(has(lines_of(result->setup_sheet), "  1. sign   T1   ~ 0:02"))
        << result->setup_sheet;
}

// Checks that the tool-table refusal comes before the one for a missing toolpath: the project has
// no toolpath either, yet the message is about loading tools.
TEST(ExportGcodeJob, ToolsInNoPocketRefuseFirst) {
    project::Machine machine = machine_named("Changer", GcodeDialect::Haas);
    // The table is created but no tool is loaded into it, so both tools used below are missing
    // from it.
    machine.tool_table = project::ToolTable::create(6).value();
    const auto p = project_with(machine, {});
    const auto flat = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "3 mm flat",
                                                tool::EndmillDims{3, 20, 50, 3, 2})
                          .value();
    const auto ball = tool::BallEndmill::create(lib_base::Uuid::new_v4(), "6 mm ball",
                                                tool::EndmillDims{6, 20, 50, 6, 2})
                          .value();
    p->add_tool(flat);
    p->add_tool(ball);
    // The flat end mill is used by the first and third operations, with the ball between them. The
    // message must therefore group by tool: Rough and Pocket share one entry instead of the flat
    // being listed twice.
    for (const auto& [name, t] : std::vector<std::pair<std::string, tool::SharedTool>>{
             {"Rough", flat}, {"Finish", ball}, {"Pocket", flat}}) {
        auto op = TestOperation::create(name);
        op->core().set_tool_preset_id(preset_for(*p, t, name)->id());
        ASSERT_TRUE(p->root_group()->add_child(op));
    }
    const auto result = export_of(*p, GcodeDialect::Haas);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(result.error().message(),
              "Load these tools into the tool table of Changer before exporting: 3 mm flat "
              "(Rough, Pocket); 6 mm ball (Finish)");
}

// A job with no move to make is refused with its reason, before the
// datum and Haas checks that a written program would meet; the tool-table
// check still comes first.
TEST(ExportGcodeJob, NothingToExportIsRefusedWithItsReason) {
    // Each call creates its own tool, even though the names are equal. The tool joins the project
    // before preset_for makes its preset. The lambda returns nothing because ASSERT macros need a
    // void function; a failure inside leaves the lambda, not the test.
    const auto add = [](project::Project& p, const std::string& name, bool enabled,
                        bool with_tool) {
        auto op = TestOperation::create(name);
        op->core().set_enabled(enabled);
        if (with_tool) {
            auto t = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "6 mm flat",
                                               tool::EndmillDims{6, 20, 50, 6, 2})
                         .value();
            p.add_tool(t);
            op->core().set_tool_preset_id(preset_for(p, t, name)->id());
        }
        ASSERT_TRUE(p.root_group()->add_child(op));
    };
    // Each case gives the extra project setup, the stored toolpath and the exact refusal. They go
    // from an empty project towards one that lacks nothing but a usable toolpath, so each shows
    // which reason wins.
    const struct {
        const char* name;
        std::function<void(project::Project&)> setup;
        std::vector<Toolpath> toolpath;
        std::string message;
    } cases[] = {
        {"no operations",
         [](project::Project&) {},
         {},
         "nothing to export: the project has no operations; create operations from imported "
         "parts"},
        {"only an empty group",
         [](project::Project& p) {
             // A group without children does not count as an operation, so the message is the same
             // as for an empty project.
             ASSERT_TRUE(p.root_group()->add_child(operation::OperationGroup::create("Empty")));
         },
         {},
         "nothing to export: the project has no operations; create operations from imported "
         "parts"},
        {"all disabled",
         [&](project::Project& p) {
             // Both operations have a tool, which leaves being disabled as the one reason to
             // refuse.
             add(p, "Rough", false, true);
             add(p, "Finish", false, true);
         },
         {},
         "nothing to export: every operation is disabled; enable an operation"},
        {"no tool anywhere",
         [&](project::Project& p) { add(p, "Rough", true, false); },
         {},
         "nothing to export: no enabled operation has a tool preset whose tool is in the "
         "project; give the operations a tool preset"},
        {"not generated",
         [&](project::Project& p) { add(p, "Rough", true, true); },
         {},
         "nothing to export: no toolpath has been generated; generate the toolpath first"},
        {"programs without moves",
         [&](project::Project& p) { add(p, "Rough", true, true); },
         {Toolpath{}},
         "nothing to export: no toolpath has been generated; generate the toolpath first"},
        {"failed generation",
         [&](project::Project& p) {
             add(p, "Rough", true, true);
             // The failure is recorded under the latest started run, after project_with has stored
             // an empty toolpath under the same id. The error's own text is then appended to the
             // refusal in place of the advice to generate.
             p.generation_state()->fail(p.generation_state()->highest_started_id(),
                                        CamError::invalid_state("Rough: no room"));
         },
         {},
         "nothing to export: the last generation failed: Rough: no room"},
    };
    for (const auto& c : cases) {
        // The project is also given zero stock thickness with a spoilboard datum, which by itself
        // is refused as InvalidArgument. Getting InvalidState with the expected text shows that
        // the check for something to export ran earlier.
        project::Machine machine = machine_named("Router", GcodeDialect::Haas);
        machine.program_number = 99999;
        const auto p = project_with(machine, c.toolpath, {300, 200, 0});
        p->set_z_datum(project::ZDatum::Spoilboard);
        // The setup runs last, so a case works on a project that already holds its toolpath and
        // datum.
        c.setup(*p);
        const auto result = export_of(*p, GcodeDialect::Haas);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), CamError::Kind::InvalidState) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

// Every program's header takes the export's time stamp, as the sheet does:
// the same toolpath exported again with the same stamp is the same bytes.
TEST(ExportGcodeJob, ReExportWithTheSameStampIsIdentical) {
    // Both exports use one project and the fixed stamp of export_of, so any difference would come
    // from the export itself.
    const auto p = project_with(machine_named("Router", GcodeDialect::LinuxCnc),
                                {spindle_program(0, std::nullopt, 1)});
    const auto first = export_of(*p, GcodeDialect::LinuxCnc);
    ASSERT_TRUE(first) << first.error().message();
    // The header is expected as the very first line. The literal also contains a version, so a
    // different one there fails this check.
    EXPECT_EQ(first->programs[0].gcode[0],
              "(Generated by Velloran [rid-uri 0.8.89] at 2026-03-14 09:05)");
    const auto again = export_of(*p, GcodeDialect::LinuxCnc);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->programs[0].gcode, first->programs[0].gcode);
    EXPECT_EQ(again->setup_sheet, first->setup_sheet);
}

// The sheet shows what the programs run: the dialect they were written in
// (not the machine's own) and each speed clamped to the machine's range,
// with the dial mark of the clamped speed.
TEST(ExportGcodeJob, SetupSheetShowsWhatTheProgramsRun) {
    // The machine is LinuxCNC while the export below asks for GRBL, so the sheet's machine line
    // reveals which of the two it used.
    project::Machine machine = machine_named("Router", GcodeDialect::LinuxCnc);
    machine.min_rpm = 10000;
    machine.max_rpm = 24000;
    // The speed is passed as `rpm` so that the step records it as well. The requested 30000 is
    // above the maximum and becomes 24000.
    const auto p = project_with(machine, {spindle_program(0, std::nullopt, 1, -1, 30000)});
    const auto result = export_of(*p, GcodeDialect::Grbl);
    ASSERT_TRUE(result) << result.error().message();
    const auto sheet = lines_of(result->setup_sheet);
    EXPECT_EQ(sheet[1], "Machine: Router (GRBL)   Material: Oak");
    EXPECT_TRUE(has(sheet, "  1. sign   T1   24000 RPM / dial 4\u2153   ~ 0:02"))
        << result->setup_sheet;
    // The pause in the program must name the same clamped speed and dial mark as the sheet. The
    // mark is only near that speed: about 23667 for a target of 24000.
    EXPECT_TRUE(has(result->programs[0].gcode,
                    "M0 ; Set spindle to 24000 RPM (Makita dial 4\u2153, ~23667 RPM) and press "
                    "cycle start"));
    // The requested speed must not show up anywhere on the sheet, since the program does not run
    // it.
    EXPECT_EQ(result->setup_sheet.find("30000"), std::string::npos) << result->setup_sheet;

    // A speed below the range is raised to it.
    const auto slow =
        export_of(*project_with(machine, {spindle_program(0, std::nullopt, 1, -1, 5000)}),
                  GcodeDialect::Grbl);
    ASSERT_TRUE(slow);
    EXPECT_TRUE(has(lines_of(slow->setup_sheet), "  1. sign   T1   10000 RPM / dial 1   ~ 0:02"))
        << slow->setup_sheet;
}

// Under a spoilboard datum, Z is measured from the bottom of the stock, so cutting heights rise by
// its thickness. The laser program keeps its heights, and a job without a thickness is refused.
TEST(ExportGcodeJob, SpoilboardDatumShiftsAllButLaserPrograms) {
    // The laser program comes first, so the unshifted result is at index 0 and the shifted ones at
    // 1 and 2.
    const std::vector<Toolpath> programs = {spindle_program(1, std::nullopt, 1),
                                            spindle_program(0, std::nullopt, 2),
                                            spindle_program(2, std::nullopt, 3)};
    const auto thin =
        project_with(machine_named("Router", GcodeDialect::Grbl), programs, {300, 200, 0});
    thin->set_z_datum(project::ZDatum::Spoilboard);
    // No datum is passed, so the project's spoilboard setting applies and meets a stock thickness
    // of 0.
    const auto refused = export_of(*thin, GcodeDialect::Grbl);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message(),
              "Zeroing Z on the spoilboard needs the stock thickness; set it, or zero on the "
              "stock top");
    // The same project exports once the option asks for the stock top: the option wins over the
    // stored datum, and the thickness is no longer needed.
    EXPECT_TRUE(export_of(*thin, GcodeDialect::Grbl, false, project::ZDatum::StockTop));

    const auto p =
        project_with(machine_named("Router", GcodeDialect::Grbl), programs, {300, 200, 12});
    // Here the option brings in the spoilboard datum, and the project's own setting is not
    // touched.
    const auto result = export_of(*p, GcodeDialect::Grbl, false, project::ZDatum::Spoilboard);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->programs.size(), 3u);
    EXPECT_EQ(result->programs[0].name, "sign-laser");
    // The cut goes to -1. With 12 thick stock the other programs report -1 + 12 = 11, and the
    // laser stays at -1.
    EXPECT_EQ(result->programs[0].summary.bounds->min_z, -1.0);
    EXPECT_EQ(result->programs[1].summary.bounds->min_z, 11.0);
    EXPECT_EQ(result->programs[2].summary.bounds->min_z, 11.0);
    EXPECT_TRUE(has(result->programs[1].gcode,
                    "; Stock top assumed at Z12 - zero Z on the spoilboard before cycle start"));
    EXPECT_EQ(result->setup_sheet.find("Z zero: SPOILBOARD"), result->setup_sheet.find("Z zero"));
}

// Covers the O numbers, which count up by one per file from the machine's program number, and the
// refusal of laser programs on this dialect.
TEST(ExportGcodeJob, HaasProgramNumbersAndTools) {
    std::vector<Toolpath> five;
    for (uint32_t t = 1; t <= 5; ++t) {
        five.push_back(spindle_program(0, std::nullopt, t));
    }
    // No program number is set yet, so numbering starts at 1000 and the five files get O1000 to
    // O1004.
    project::Machine haas = machine_named("Haas mill", GcodeDialect::Haas);
    const auto p = project_with(haas, five);
    const auto result = export_of(*p, GcodeDialect::Haas);
    ASSERT_TRUE(result) << result.error().message();
    // One program per tool type: the five share a name, made unique.
    ASSERT_EQ(result->programs.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(has(result->programs[i].gcode, "O" + std::to_string(1000 + i)))
            << result->programs[i].name;
    }

    // The first two files would get 99998 and 99999; the third would get 100000. The message
    // therefore names an offset of 2, the first that does not fit.
    haas.program_number = 99998;
    const auto high = export_of(*project_with(haas, five), GcodeDialect::Haas);
    ASSERT_FALSE(high);
    EXPECT_EQ(high.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(high.error().message(),
              "Program number O99998 plus 2 files is outside O1 to O99999; set Haas mill a lower "
              "program number");
    // Already the first file is out of range, so the offset is 0. The number is printed in full
    // and the addition must not wrap around to a value that looks valid.
    haas.program_number = std::numeric_limits<int32_t>::max();
    const auto overflow = export_of(*project_with(haas, five), GcodeDialect::Haas);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message(),
              "Program number O2147483647 plus 0 files is outside O1 to O99999; set Haas mill a "
              "lower program number");

    // The number is cleared so that the range check cannot be what decides the next two exports.
    haas.program_number.reset();
    const auto drag = export_of(*project_with(haas, {spindle_program(0, std::nullopt, 1),
                                                     spindle_program(2, std::nullopt, 2)}),
                                GcodeDialect::Haas);
    EXPECT_TRUE(drag) << drag.error().message();
    // One laser program is enough to refuse the whole job, even with a spindle program beside it.
    const auto laser = export_of(*project_with(haas, {spindle_program(0, std::nullopt, 1),
                                                      spindle_program(1, std::nullopt, 2)}),
                                 GcodeDialect::Haas);
    ASSERT_FALSE(laser);
    EXPECT_EQ(laser.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(laser.error().message(), "HAAS machines have no laser tool");
}

// Follows one job through splitting, naming, numbering, work offsets and warnings: three toolpaths
// become four files because the front one holds two tools.
TEST(ExportGcodeJob, TwoSidedPerToolJobOnHaas) {
    // Pins (tool 3), front (tools 1 and 2), back (tool 1).
    Toolpath front = spindle_program(0, 1, 1);
    const Toolpath second = spindle_program(0, 1, 2);
    // The second tool's spans are shifted by the front program's length and added before its moves
    // are inserted below. Inserting first would make size() too large and point the spans past
    // their moves.
    for (GroupSpan span : second.group_spans) {
        span.first_move += front.moves.size();
        span.end_move += front.moves.size();
        front.group_spans.push_back(span);
    }
    front.moves.insert(front.moves.end(), second.moves.begin(), second.moves.end());
    project::Machine haas = machine_named("Haas mill", GcodeDialect::Haas);
    haas.supports_tool_change = true;
    const auto p = project_with(haas, {spindle_program(0, 0, 3), front, spindle_program(0, 2, 1)});
    p->set_work_offset(project::WorkOffset::G54);
    p->set_back_work_offset(project::WorkOffset::G55);
    const auto result = export_of(*p, GcodeDialect::Haas, true);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->programs.size(), 4u);
    // File numbers run on across the sides instead of restarting, and each name carries its stage
    // and tool.
    const std::vector<std::string> names = {"sign-01-pins-T3", "sign-02-front-T1",
                                            "sign-03-front-T2", "sign-04-back-T1"};
    const std::vector<int32_t> tools = {3, 1, 2, 1};
    for (size_t i = 0; i < 4; ++i) {
        const GcodeProgram& program = result->programs[i];
        EXPECT_EQ(program.name, names[i]);
        EXPECT_EQ(program.tool_number, tools[i]);
        EXPECT_EQ(program.tool_name, "T" + std::to_string(tools[i]) + " bit");
        // The O number follows the file's position in the job, not its tool: both T1 files get
        // different numbers, O1001 and O1003.
        EXPECT_TRUE(has(program.gcode, "O" + std::to_string(1000 + i))) << program.name;
        // The back program selects the back work offset.
        const bool back = i == 3;
        // rfind with position 0 tests for a prefix, so a G55 later in a line, for instance inside
        // a comment, does not count.
        EXPECT_EQ(std::any_of(program.gcode.begin(), program.gcode.end(),
                              [](const std::string& l) { return l.rfind("G55", 0) == 0; }),
                  back)
            << program.name;
    }
    // Tool 1 runs in the second and fourth files. Tools 2 and 3 run in one file each and give no
    // warning.
    ASSERT_EQ(result->warnings.size(), 1u);
    // Cross-operation ordering is on unless the project turns it off: the
    // advice does not ask for it then.
    EXPECT_EQ(result->warnings[0],
              "Tool T1 (T1 bit) runs in 2 separate blocks (files 02 and 04). Reorder operations "
              "to put each tool in one file.");
    // The sheet repeats the warning as a list item, so the operator sees it too.
    EXPECT_NE(result->setup_sheet.find("  - Tool T1 (T1 bit) runs in 2 separate blocks"),
              std::string::npos);

    // The configuration is copied, changed in one field and set again, which keeps its other
    // values. The stored toolpath is then exported a second time, so only the advice in the
    // warning differs.
    project::OptimizationConfig off = p->optimization();
    off.cross_operation_ordering_enabled = false;
    p->set_optimization(off);
    const auto unordered = export_of(*p, GcodeDialect::Haas, true);
    ASSERT_TRUE(unordered) << unordered.error().message();
    EXPECT_EQ(unordered->warnings,
              std::vector<std::string>{
                  "Tool T1 (T1 bit) runs in 2 separate blocks (files 02 and 04). Enable "
                  "cross-operation ordering, or reorder operations, to put each tool in one "
                  "file."});
}

}  // namespace
}  // namespace rid_uri::gcode::gcode_export_job_test
