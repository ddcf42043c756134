/*
 * Checks the helpers behind the export one by one: the machine frame, reading words from G-code
 * lines, number formats, tool-split warnings, the building and naming of program files, and the
 * program summary. Most tests are tables of inputs with exact results. The naming tests build
 * small toolpaths with program, split them with build_exported_programs and must then call
 * name_exported_programs before reading the names.
 */
#include "rid_uri/gcode/export_support.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "rid_uri/gcode/exported_programs.hpp"
#include "rid_uri/gcode/program_summary.hpp"

namespace rid_uri::gcode::gcode_export_support_test {
namespace {

using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// The dialect, the work area and the envelope are the inputs that decide whether the machine's
// travel is known, so each can be given or left out separately.
project::Machine machine_of(std::optional<GcodeDialect> dialect, project::Vec3 area,
                            std::optional<project::TravelEnvelope> envelope = std::nullopt) {
    project::Machine m = project::Machine::create("Router");
    m.gcode_dialect = dialect;
    m.work_area = area;
    m.envelope = envelope;
    return m;
}

// Sets only the general machine position and none for the back, so a frame made without a stage
// has its work zero at 120, -250.
std::shared_ptr<project::Project> project_on(project::Machine machine) {
    auto p = project::Project::create("Sign", "Oak", {300, 200, 18}, std::move(machine));
    p->set_machine_position(project::Xy{120, -250});
    return p;
}

// A valid envelope is used for any dialect shown. Without one, a work area serves for GRBL or for
// a machine with no dialect, with home at 0, 0, 0, and needs a Z travel above zero.
TEST(MachineFrameForSide, TravelFromTheEnvelopeOrAGrblWorkArea) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With an envelope, home is the lowest X, the highest Y and the highest Z: the corners {10,
    // -300, -80} and {500, -20, 5} give 10, -20 and 5. The reversed and NaN envelopes come with a
    // good work area, yet there is no frame: a bad envelope does not fall back to it. Comparisons
    // with NaN are false, so a check that looks only for min above max would let it through.
    struct Case {
        project::Machine machine;
        std::optional<MachineFrame> frame;
        const char* what;
    } cases[] = {
        {machine_of(GcodeDialect::Grbl, {800, 600, 100}), MachineFrame{120, -250, 0, 0, 0},
         "GRBL work area"},
        {machine_of(std::nullopt, {800, 600, 100}), MachineFrame{120, -250, 0, 0, 0}, "no dialect"},
        {machine_of(GcodeDialect::LinuxCnc, {800, 600, 100}), std::nullopt, "LinuxCNC"},
        {machine_of(GcodeDialect::Grbl, {800, 600, 0}), std::nullopt, "no Z travel"},
        {machine_of(GcodeDialect::LinuxCnc, {0, 0, 0},
                    project::TravelEnvelope{{10, -300, -80}, {500, -20, 5}}),
         MachineFrame{120, -250, 10, -20, 5}, "envelope"},
        {machine_of(GcodeDialect::Grbl, {800, 600, 100},
                    project::TravelEnvelope{{500, -300, -80}, {10, -20, 5}}),
         std::nullopt, "reversed envelope"},
        {machine_of(GcodeDialect::Grbl, {800, 600, 100},
                    project::TravelEnvelope{{nan, -300, -80}, {10, -20, 5}}),
         std::nullopt, "NaN envelope"},
    };
    for (const Case& c : cases) {
        const auto frame = machine_frame_for_side(*project_on(c.machine), std::nullopt);
        // This is an ASSERT because the expected frame is dereferenced below whenever a frame was
        // returned.
        ASSERT_EQ(frame.has_value(), c.frame.has_value()) << c.what;
        if (frame) {
            EXPECT_EQ(frame->work_zero_x, c.frame->work_zero_x) << c.what;
            EXPECT_EQ(frame->work_zero_y, c.frame->work_zero_y) << c.what;
            EXPECT_EQ(frame->home_x, c.frame->home_x) << c.what;
            EXPECT_EQ(frame->home_y, c.frame->home_y) << c.what;
            EXPECT_EQ(frame->top_z, c.frame->top_z) << c.what;
        }
    }
    // The machine is one that gives a frame above, so the missing position is the only reason for
    // getting none here.
    auto unknown = project::Project::create("Sign", "Oak", {300, 200, 18},
                                            machine_of(GcodeDialect::Grbl, {800, 600, 100}));
    EXPECT_FALSE(machine_frame_for_side(*unknown, std::nullopt).has_value());
    // A position for the back serves the back stage alone. The front still has no frame, as one
    // side's position is not borrowed for the other.
    unknown->set_back_machine_position(project::Xy{7, 8});
    const auto back = machine_frame_for_side(*unknown, ProgramStage::Back);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->work_zero_x, 7.0);
    EXPECT_FALSE(machine_frame_for_side(*unknown, ProgramStage::Front).has_value());
}

TEST(GcodeWordValues, WordsOutsideComments) {
    // Text in parentheses or after a semicolon is skipped, so F999 and F5 in the first row do not
    // count. Words need no blank between them, but a blank between letter and number voids the
    // word. Lines starting with a dollar sign give nothing, and lower case letters do not match.
    struct Case {
        char letter;
        const char* line;
        std::vector<double> values;
    } cases[] = {
        {'F', "G1 X10 F1200 (F999) ; F5", {1200}},
        {'F', "F100S2000", {100}},
        {'S', "F100S2000", {2000}},
        {'F', "F 100", {}},
        {'F', "%", {}},
        {'F', "$32=1 F5", {}},
        {'S', "S-", {}},
        {'F', "G1 F-250.5 X1 F+3", {-250.5, 3}},
        {'F', "f100", {}},
        {'X', "G1 X1-2 X.5", {0.5}},
    };
    for (const Case& c : cases) {
        // Values come back in line order, signs included. A malformed number drops its whole word:
        // X1-2 gives neither 1 nor -2, while X.5 after it is still read as 0.5.
        EXPECT_EQ(gcode_word_values(c.letter, c.line), c.values) << c.line;
    }
}

// Pins the text forms used on the sheet, where rounding and trimming can change what the operator
// reads.
TEST(SheetNumbers, Forms) {
    EXPECT_EQ(format_fixed4(18), "18.0000");
    // Infinity is spelled out as a word, unlike the "inf" that printf writes.
    EXPECT_EQ(format_fixed4(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(short_number(12.5), "12.5");
    EXPECT_EQ(short_number(10), "10");
    EXPECT_EQ(short_number(0.125), "0.125");
    // Three decimals are kept and trailing zeros dropped, so 0.0004 rounds to a plain 0.
    EXPECT_EQ(short_number(0.0004), "0");
    // 0.125 is exact in binary and therefore a true tie. It goes up to 0.13, where rounding half
    // to even would give 0.12.
    EXPECT_EQ(format_round2(0.125), "0.13");
    EXPECT_EQ(format_round2(2.345), "2.35");
    EXPECT_EQ(format_round2(6), "6.00");
    EXPECT_EQ(format_run_time(425), "7:05");
    // 3729 seconds are 3600 + 2 * 60 + 9. The hour part appears only when needed, and minutes are
    // then padded to two digits; 425 seconds stay 7:05.
    EXPECT_EQ(format_run_time(3729), "1:02:09");
    EXPECT_EQ(format_run_time(59.4), "0:59");
    project::Machine m = project::Machine::create("Router");
    EXPECT_EQ(length_unit(m), "mm");
    m.gcode_units = project::GcodeUnits::Inch;
    EXPECT_EQ(length_unit(m), "in");
}

// A tool is reported when its list of blocks has more than one entry, and the text takes the file
// labels at those indexes.
TEST(ToolSplitWarnings, OneWarningPerToolInSeveralFiles) {
    check::ToolSection flat;
    flat.tool_number = 3;
    flat.label = "6mm flat";
    check::ToolSection other;
    other.tool_number = 1;
    // The sections are pointers to the two locals above, which must outlive the calls. Positions
    // 0, 3 and 5 are the flat tool.
    std::vector<const check::ToolSection*> sections(6, &other);
    sections[0] = sections[3] = sections[5] = &flat;
    const std::vector<std::string> labels = {"01", "02", "03", "04", "05", "06"};
    // Tool 3 has blocks 0, 3 and 5, hence files 01, 04 and 06. Tool 1 lists one block and tool 9
    // none, so neither is reported, although several sections point to tool 1: the lists decide,
    // not the sections.
    const std::vector<ToolBlocks> tools = {{3, {0, 3, 5}}, {1, {1}}, {9, {}}};
    EXPECT_EQ(tool_split_warnings(tools, sections, labels, false),
              (std::vector<std::string>{
                  "Tool T3 (6mm flat) runs in 3 separate blocks (files 01, 04 and 06). Enable "
                  "cross-operation ordering, or reorder operations, to put each tool in one "
                  "file."}));
    // With the ordering on already, only the operations' order is left to
    // change.
    EXPECT_EQ(tool_split_warnings(tools, sections, labels, true),
              (std::vector<std::string>{
                  "Tool T3 (6mm flat) runs in 3 separate blocks (files 01, 04 and 06). Reorder "
                  "operations to put each tool in one file."}));
}

// The tool number and comment keep their defaults; program fills them in for tool changes.
ToolMove move(MoveType type, double x, double y, double z, double feed = 0) {
    ToolMove m;
    m.type = type;
    m.target = {x, y, z};
    m.feed_rate = feed;
    return m;
}

// Gives each listed tool a tool change followed by one cutting move, the least that makes a
// section of its own. An empty list gives a toolpath without moves.
Toolpath program(std::vector<std::pair<uint32_t, std::string>> tools, uint8_t kind = 0,
                 std::optional<uint8_t> pass = std::nullopt) {
    Toolpath p;
    p.kind = kind;
    p.pass = pass;
    for (const auto& [number, label] : tools) {
        ToolMove change = move(MoveType::ToolChange, 0, 0, 20);
        change.number = number;
        change.comment = label;
        p.moves.push_back(change);
        // X is the tool's number, so the cuts of different tools end at different points.
        p.moves.push_back(move(MoveType::Linear, number, 0, -1, 500));
    }
    return p;
}

std::vector<std::string> names(const std::vector<ExportedProgram>& programs) {
    std::vector<std::string> out;
    for (const ExportedProgram& p : programs) {
        out.push_back(p.name);
    }
    return out;
}

// A name gains only the parts that tell the files of one job apart: the tool type, the stage, a
// running number or the tool.
TEST(ExportedPrograms, NamesPerToolTypeStageAndSection) {
    std::vector<Toolpath> one_sided = {program({{1, "flat"}}), program({{7, "laser"}}, 1)};
    auto files = build_exported_programs(one_sided, false, false);
    name_exported_programs(files, "sign");
    // One file per toolpath on a single side needs no running number; the tool type is enough.
    EXPECT_EQ(names(files), (std::vector<std::string>{"sign-rotary", "sign-laser"}));
    EXPECT_TRUE(exported_tool_split_warnings(files, false).empty());

    std::vector<Toolpath> single = {program({{1, "flat"}, {2, "ball"}})};
    files = build_exported_programs(single, true, false);
    name_exported_programs(files, "sign");
    EXPECT_EQ(names(files), (std::vector<std::string>{"sign-01-T1", "sign-02-T2"}));
    // In per-tool mode a file carries the section it was cut from. The label comes from the
    // comment of that section's tool change, and file and section must refer to the same toolpath.
    ASSERT_TRUE(files[1].section.has_value());
    EXPECT_EQ(files[1].section->label, "ball");
    EXPECT_EQ(files[1].program, files[1].section->toolpath);

    // Passes 0, 1 and 2 are named pins, front and back in the files below.
    std::vector<Toolpath> two_sided = {program({{3, "drill"}}, 0, 0),
                                       program({{1, "flat"}, {2, "ball"}}, 0, 1),
                                       program({{1, "flat"}}, 0, 2)};
    files = build_exported_programs(two_sided, true, false);
    name_exported_programs(files, "sign");
    EXPECT_EQ(names(files), (std::vector<std::string>{"sign-01-pins-T3", "sign-02-front-T1",
                                                      "sign-03-front-T2", "sign-04-back-T1"}));
    // The blocks are counted over the whole job: tool 1 runs on the front as file 02 and on the
    // back as file 04. Turning the part over does not excuse the repeat.
    EXPECT_EQ(exported_tool_split_warnings(files, false),
              (std::vector<std::string>{
                  "Tool T1 (flat) runs in 2 separate blocks (files 02 and 04). Enable "
                  "cross-operation ordering, or reorder operations, to put each tool in one "
                  "file."}));

    // Without per-tool files the front keeps both of its tools in one file, so the names end in
    // the tool type. The running number stays, as it gives the order of the stages.
    files = build_exported_programs(two_sided, false, false);
    name_exported_programs(files, "sign");
    EXPECT_EQ(names(files), (std::vector<std::string>{"sign-01-pins-rotary", "sign-02-front-rotary",
                                                      "sign-03-back-rotary"}));
}

// Covers the edges of per-tool naming: a section without a tool, more files than two digits can
// number, and a job that yields a single file.
TEST(ExportedPrograms, SectionsWithoutAToolChangeAndLongRuns) {
    Toolpath plain;
    // With no tool change there is no tool number to take, and the file is named T0.
    plain.moves = {move(MoveType::Linear, 1, 0, -1, 500)};
    std::vector<Toolpath> programs = {plain, program({{1, "flat"}})};
    auto files = build_exported_programs(programs, true, false);
    name_exported_programs(files, "sign");
    EXPECT_EQ(names(files), (std::vector<std::string>{"sign-01-T0", "sign-02-T1"}));

    std::vector<std::pair<uint32_t, std::string>> tools;
    for (uint32_t t = 1; t <= 100; ++t) {
        tools.emplace_back(t, "");
    }
    std::vector<Toolpath> long_run = {program(tools)};
    files = build_exported_programs(long_run, true, false);
    name_exported_programs(files, "sign");
    // The count is asserted first because index 99 is read below.
    ASSERT_EQ(files.size(), 100u);
    // Numbers are padded to at least two digits and simply grow beyond that: 09 keeps its width
    // even when the run reaches 100.
    EXPECT_EQ(files[8].name, "sign-09-T9");
    EXPECT_EQ(files[99].name, "sign-100-T100");

    // One program per-tool: the base name alone.
    std::vector<Toolpath> one = {program({{1, "flat"}})};
    files = build_exported_programs(one, true, false);
    name_exported_programs(files, "sign");
    EXPECT_EQ(names(files), (std::vector<std::string>{"sign"}));
}

// The base name may hold path parts or control characters. A slash, backslash, colon or line break
// each becomes an underscore, so the result cannot name another folder.
TEST(ExportedPrograms, NamesStayInTheFolderAndNeverRepeat) {
    std::vector<Toolpath> lasers = {program({{7, "a"}}, 1), program({{7, "a"}}, 1),
                                    program({{7, "a"}}, 1)};
    auto files = build_exported_programs(lasers, false, false);
    name_exported_programs(files, "../jobs\\C:sign\n");
    // The dots stay, since without a separator they are ordinary characters. The three files would
    // share one name, so the second and third get -2 and -3.
    EXPECT_EQ(names(files),
              (std::vector<std::string>{".._jobs_C_sign_-laser", ".._jobs_C_sign_-laser-2",
                                        ".._jobs_C_sign_-laser-3"}));
}

// The summary draws on two sources: line count, feed and S range come from the written lines,
// bounds and time from the moves.
TEST(ProgramSummary, LinesMovesAndUnits) {
    const std::vector<ToolMove> moves = {move(MoveType::Rapid, 10, 20, 5),
                                         move(MoveType::Linear, 10, 20, -3, 300),
                                         move(MoveType::Linear, 50.8, 20, -3, 1200)};
    // The F5 and S9 sit in comments and must not widen the ranges. The count of 6 includes the
    // percent line.
    const std::vector<std::string> lines = {"%",           "G21 (F5)",    "S0 M3",
                                            "G1 Z-3 F300", "X50.8 F1200", "M5 ; S9"};
    GcodeSettings settings;
    settings.safe_z = 5;
    const project::Machine machine = project::Machine::create("Router");
    const GcodeProgramSummary mm = program_summary(lines, moves, settings, machine);
    EXPECT_EQ(mm.line_count, 6u);
    EXPECT_FALSE(mm.inches);
    ASSERT_TRUE(mm.bounds.has_value());
    // The lowest X and Y are 0 although the moves' smallest targets are 10 and 20, so the box
    // includes a start at the origin.
    EXPECT_EQ(*mm.bounds, (ProgramBox{0, 50.8, 0, 20, -3, 5}));
    EXPECT_EQ(mm.feed, (ValueRange{300, 1200}));
    EXPECT_FALSE(mm.s.has_value());  // S0 alone
    EXPECT_GT(mm.estimated_seconds, 0.0);

    // The settings get their own copy of the machine before its units are changed. The machine
    // passed as the last argument keeps its units, so the inch result comes from the settings.
    settings.machine = machine;
    settings.machine->gcode_units = project::GcodeUnits::Inch;
    settings.z_shift = 12;
    const GcodeProgramSummary inch = program_summary(lines, moves, settings, machine);
    EXPECT_TRUE(inch.inches);
    EXPECT_DOUBLE_EQ(inch.bounds->max_x, 2.0);
    // The shift is added before the conversion: (-3 + 12) / 25.4 and (5 + 12) / 25.4. X is not
    // shifted, so 50.8 becomes 2.
    EXPECT_DOUBLE_EQ(inch.bounds->min_z, 9.0 / 25.4);
    EXPECT_DOUBLE_EQ(inch.bounds->max_z, 17.0 / 25.4);
    // The feed is read from the same lines and reported as written, without conversion. Neither
    // units nor shift change the estimated time.
    EXPECT_EQ(inch.feed, mm.feed);
    EXPECT_EQ(inch.estimated_seconds, mm.estimated_seconds);

    // Without moves there is no box and no time, but the feed range is still found because it is
    // read from the lines.
    const GcodeProgramSummary none = program_summary(lines, {}, settings, machine);
    EXPECT_FALSE(none.bounds.has_value());
    EXPECT_EQ(none.estimated_seconds, 0.0);
    EXPECT_EQ(none.feed, mm.feed);
}

}  // namespace
}  // namespace rid_uri::gcode::gcode_export_support_test
