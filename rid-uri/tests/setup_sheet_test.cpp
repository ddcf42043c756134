#include "rid_uri/gcode/setup_sheet.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "rid_uri/tool/tool.hpp"
#include "setup_sheet_support.hpp"

namespace rid_uri::gcode::setup_sheet_test {
namespace {

using namespace sheet_test;
using project::GcodeDialect;
using project::WorkOffset;
using project::ZDatum;

project::TwoSided end_for_end(double pitch = 0.0) {
    auto two = project::TwoSided::create(project::Turn::EndForEnd, {20, 100}, {280, 100}, 6, pitch);
    EXPECT_TRUE(two.has_value());
    return *two;
}

TEST(SetupSheet, OpeningLinesOfAnEmptyExport) {
    const auto project = project_on(machine_named("Router", GcodeDialect::Grbl));
    const std::string sheet = sheet_of(*project, {});
    EXPECT_EQ(sheet,
              "Velloran setup sheet - Sign - 2026-03-14 09:05\n"
              "Machine: Router (GRBL)   Material: Oak\n"
              "Stock: 300.0000 x 200.0000 x 18.0000 mm\n"
              "Z zero: STOCK TOP   Safe Z: Z5.0000 mm\n"
              "X/Y zero: front-left corner of the stock (X0 Y0)\n"
              "\n"
              "Files (run in this order):\n"
              "\n"
              "Total estimated time: 0:00\n");

    const auto plain =
        project::Project::create("", "", {1, 2, 3}, machine_named("M", std::nullopt));
    EXPECT_EQ(lines_of(sheet_of(*plain, {}))[0], "Velloran setup sheet -  - 2026-03-14 09:05");
    // The sheet names the dialect the programs were written in, also when
    // the machine names none or another one.
    EXPECT_EQ(lines_of(sheet_of(*plain, {}))[1], "Machine: M (GRBL)   Material: not set");
    EXPECT_EQ(lines_of(sheet_of(*project, {}, GcodeDialect::Haas))[1],
              "Machine: Router (HAAS)   Material: Oak");
}

TEST(SetupSheet, ZLineFollowsTheExportDatumAndUnit) {
    project::Machine inch = machine_named("Router", GcodeDialect::Grbl);
    inch.gcode_units = project::GcodeUnits::Inch;
    const auto mm = project::Project::create("Sign", "Oak", {300, 200, 25.4},
                                             machine_named("Router", GcodeDialect::Grbl));
    const auto in = project::Project::create("Sign", "Oak", {300, 200, 25.4}, inch);
    for (const auto& p : {mm, in}) {
        p->set_safe_z(12.7);
        p->set_z_datum(ZDatum::Spoilboard);
    }
    const std::vector<ExportedProgram> laser = {
        exported(ProgramBuilder(1).cut(step_of("Mark", 1), 0).done(), "laser")};

    // The project's datum is SPOILBOARD; the export's decides.
    EXPECT_EQ(line_starting(sheet_of(*mm, {}, GcodeDialect::Grbl, ZDatum::StockTop), "Z zero"),
              "Z zero: STOCK TOP   Safe Z: Z12.7000 mm");
    const std::string spoilboard = sheet_of(*mm, laser, GcodeDialect::Grbl, ZDatum::Spoilboard);
    EXPECT_EQ(line_starting(spoilboard, "Z zero"),
              "Z zero: SPOILBOARD - stock top at Z25.4000 mm   Safe Z: 12.7000 mm above stock "
              "(Z38.1000)");
    EXPECT_TRUE(has_line(spoilboard, "Laser files zero Z on the stock top"));
    EXPECT_FALSE(has_line(sheet_of(*mm, laser, GcodeDialect::Grbl, ZDatum::StockTop),
                          "Laser files zero Z on the stock top"));

    // Only the Z line's lengths go to inches; stock and X/Y zero stay in mm.
    in->set_xy_zero(25.4, 0);
    const std::string inches = sheet_of(*in, {}, GcodeDialect::Grbl, ZDatum::Spoilboard);
    EXPECT_EQ(line_starting(inches, "Z zero"),
              "Z zero: SPOILBOARD - stock top at Z1.0000 in   Safe Z: 0.5000 in above stock "
              "(Z1.5000)");
    EXPECT_EQ(line_starting(inches, "Stock"), "Stock: 300.0000 x 200.0000 x 25.4000 mm");
    EXPECT_EQ(line_starting(inches, "X/Y zero"),
              "X/Y zero: X 25.4000 Y 0.0000 mm from the front-left corner of the stock");
    EXPECT_FALSE(has_line(inches, "Laser files zero Z on the stock top"));
}

TEST(SetupSheet, XyZeroLine) {
    const auto project = project_on(machine_named("Router", GcodeDialect::Grbl));
    project->set_xy_zero(0.0000001, 0);
    EXPECT_EQ(line_starting(sheet_of(*project, {}), "X/Y zero"),
              "X/Y zero: X 0.0000 Y 0.0000 mm from the front-left corner of the stock");
    project->set_xy_zero(-0.0, 0);
    EXPECT_EQ(line_starting(sheet_of(*project, {}), "X/Y zero"),
              "X/Y zero: front-left corner of the stock (X0 Y0)");
}

TEST(SetupSheet, WorkOffsetLine) {
    struct Case {
        GcodeDialect dialect;
        bool two_sided;
        std::optional<WorkOffset> front;
        std::optional<WorkOffset> back;
        std::optional<std::string> line;
    } cases[] = {
        {GcodeDialect::Grbl, false, std::nullopt, std::nullopt, std::nullopt},
        {GcodeDialect::Haas, false, std::nullopt, std::nullopt,
         "Work offset: G54 - set the zeros there"},
        {GcodeDialect::Grbl, true, std::nullopt, WorkOffset::G55,
         "Work offset: the active one (back: G55) - set the zeros there"},
        {GcodeDialect::Haas, true, std::nullopt, WorkOffset::G55,
         "Work offset: G54 (back: G55) - set the zeros there"},
        {GcodeDialect::Grbl, true, WorkOffset::G55, WorkOffset::G55,
         "Work offset: G55 - set the zeros there"},
        {GcodeDialect::Haas, true, std::nullopt, WorkOffset::G54,
         "Work offset: G54 - set the zeros there"},
        // A one-sided job has no back offset to name.
        {GcodeDialect::LinuxCnc, false, WorkOffset::G56, WorkOffset::G57,
         "Work offset: G56 - set the zeros there"},
    };
    for (const Case& c : cases) {
        // A LinuxCNC machine has no frame without an envelope.
        const auto project = project_on(machine_named("Router", GcodeDialect::LinuxCnc));
        if (c.two_sided) {
            project->set_two_sided(end_for_end());
        }
        project->set_work_offset(c.front);
        project->set_back_work_offset(c.back);
        EXPECT_EQ(line_starting(sheet_of(*project, {}, c.dialect), "Work offset"), c.line)
            << c.line.value_or("none");
    }
}

TEST(SetupSheet, WorkOffsetFromTheMachineFrame) {
    project::Machine grbl = machine_named("Router", GcodeDialect::Grbl);
    grbl.work_area = {800, 600, 100};
    const auto project = project_on(grbl);
    project->set_machine_position(project::Xy{120, -250});
    EXPECT_EQ(line_starting(sheet_of(*project, {}), "Work offset"),
              "Work offset: G54 at machine X120.0000 Y-250.0000 mm - the program sets it; home "
              "the machine, set no X/Y zero");

    // The back part shows only for a two-sided job whose back zero moved.
    project->set_two_sided(end_for_end());
    project->set_work_offset(WorkOffset::G56);
    project->set_back_machine_position(project::Xy{120, -250});
    EXPECT_EQ(line_starting(sheet_of(*project, {}), "Work offset"),
              "Work offset: G56 at machine X120.0000 Y-250.0000 mm - the program sets it; home "
              "the machine, set no X/Y zero");
    project->set_back_machine_position(project::Xy{130.5, -250});
    EXPECT_EQ(line_starting(sheet_of(*project, {}), "Work offset"),
              "Work offset: G56 at machine X120.0000 Y-250.0000 mm (back: G56 at X130.5000 "
              "Y-250.0000) - the program sets it; home the machine, set no X/Y zero");
    project->set_back_work_offset(WorkOffset::G57);
    EXPECT_EQ(line_starting(sheet_of(*project, {}), "Work offset"),
              "Work offset: G56 at machine X120.0000 Y-250.0000 mm (back: G57 at X130.5000 "
              "Y-250.0000) - the program sets it; home the machine, set no X/Y zero");
}

TEST(SetupSheet, CutterCompensationLine) {
    const std::string control =
        "Cutter compensation: control - walls are programmed on the part edge; set each tool's D "
        "(D = tool number) to its measured diameter, wear 0 (on a Haas, the radius if setting 40 "
        "says radius)";
    const std::string wear =
        "Cutter compensation: wear - walls are programmed on the tool centre; set each tool's D "
        "(D = tool number) diameter to 0 and use the wear to trim a wall";
    struct Case {
        GcodeDialect export_dialect;
        std::optional<GcodeDialect> machine_dialect;
        project::CutterCompensation comp;
        std::optional<std::string> line;
    } cases[] = {
        {GcodeDialect::Grbl, GcodeDialect::LinuxCnc, project::CutterCompensation::Control,
         std::nullopt},
        {GcodeDialect::LinuxCnc, GcodeDialect::Grbl, project::CutterCompensation::Control,
         std::nullopt},
        {GcodeDialect::LinuxCnc, std::nullopt, project::CutterCompensation::Control, std::nullopt},
        {GcodeDialect::LinuxCnc, GcodeDialect::LinuxCnc, project::CutterCompensation::Control,
         control},
        {GcodeDialect::GrblHal, GcodeDialect::GrblHal, project::CutterCompensation::Wear, wear},
        {GcodeDialect::Haas, GcodeDialect::Haas, project::CutterCompensation::Off, std::nullopt},
    };
    for (const Case& c : cases) {
        project::Machine m = machine_named("Router", c.machine_dialect);
        m.cutter_comp = c.comp;
        EXPECT_EQ(line_starting(sheet_of(*project_on(m), {}, c.export_dialect), "Cutter"), c.line);
    }
}

TEST(SetupSheet, FilesWithToolsDialsAndTimes) {
    GroupSpan wait = step_of("Wait", 1, "6mm flat");
    wait.rpm = 18000;
    GroupSpan second = step_of("Wait", 2);
    second.rpm = 18000;
    GroupSpan fast = step_of("Wait", 1, "other name");
    fast.rpm = 30000;
    const std::vector<ExportedProgram> programs = {
        exported(ProgramBuilder().dwell(wait, 3'599'400).done(), "job-01"),
        exported(ProgramBuilder().dwell(second, 3'599'500).dwell(fast, 0).done(), "job-02"),
        exported(ProgramBuilder().pause("Flip").done(), "job-03"),
    };
    const auto router = project_on(machine_named("Router", GcodeDialect::Grbl));
    const std::string sheet = sheet_of(*router, programs);
    EXPECT_EQ(
        section(sheet, "Files (run in this order):"),
        (std::vector<std::string>{
            "  1. job-01   T1 6mm flat   18000 RPM / dial 3\u2153   ~ 59:59",
            "  2. job-02   T2, T1 other name   18000 RPM / dial 3\u2153, 30000 RPM / dial 6   "
            "~ 1:00:00",
            "  3. job-03   ~ 0:00",
        }));
    EXPECT_EQ(lines_of(sheet).back(), "Total estimated time: 1:59:59");

    project::Machine spindle = machine_named("Mill", GcodeDialect::Grbl);
    spindle.spindle_control = true;
    EXPECT_EQ(section(sheet_of(*project_on(spindle), programs), "Files (run in this order):")[0],
              "  1. job-01   T1 6mm flat   ~ 59:59");
}

TEST(SetupSheet, FixturesAndKeepOutsInTheMachineUnit) {
    project::FixtureDefinition vise_def{
        lib_base::Uuid::new_v4(), "Vise", project::FixtureKind::Vise, 2, 150, {}};
    project::FixtureDefinition clamp_def{
        lib_base::Uuid::new_v4(), "Clamp", project::FixtureKind::Clamp, 0, 0, {}};
    const project::Fixture locating{
        lib_base::Uuid::new_v4(), project::Frame::Machine, {-400, -300}, 0, std::nullopt, vise_def};
    project::Machine machine = machine_named("Router", GcodeDialect::Grbl);
    machine.fixtures = {locating};
    const auto project = project_on(machine);
    project->set_located_by(locating.id);
    project->set_fixtures({
        project::Fixture{lib_base::Uuid::new_v4(),
                         project::Frame::Work,
                         {12.5, 0.0004},
                         1,
                         std::nullopt,
                         vise_def},
        project::Fixture{
            lib_base::Uuid::new_v4(), project::Frame::Work, {25.4, 50.8}, 3, 101.6, vise_def},
        project::Fixture{
            lib_base::Uuid::new_v4(), project::Frame::Work, {-10, 20}, 0, 80, clamp_def},
    });
    auto rect = project::validate_keep_out(lib_base::Uuid::new_v4(), "Clamp A",
                                           project::KeepOutRectangle{-10, -10, 25.4, 12.7}, 0, 25.4,
                                           0, project::Frame::Work);
    auto circle = project::validate_keep_out(lib_base::Uuid::new_v4(), "Setter",
                                             project::KeepOutCircle{50.8, 0, 12.7}, 0, 50.8, 2.54,
                                             project::Frame::Machine);
    auto path = project::validate_keep_out(lib_base::Uuid::new_v4(), "Hold-down",
                                           project::KeepOutPath{lib_base::Uuid::new_v4()}, 0, 10, 0,
                                           project::Frame::Work);
    ASSERT_TRUE(rect && circle && path);
    project->set_keep_outs({*rect, *circle, *path});

    const std::string mm = sheet_of(*project, {});
    EXPECT_EQ(section(mm, "Fixtures:"),
              (std::vector<std::string>{
                  "  - Vise: X12.5 Y0 from the work zero, turned 90 degrees, jaws 150 mm apart",
                  "  - Vise: X25.4 Y50.8 from the work zero, turned 270 degrees, jaws 101.6 mm "
                  "apart",
                  "  - Clamp: X-10 Y20 from the work zero",
                  "  - Vise: X-400 Y-300 on the machine, from its zero, jaws 200 mm apart, "
                  "holding the stock",
              }));
    EXPECT_EQ(section(mm, "Keep-outs (place clamps here; no move goes in them):"),
              (std::vector<std::string>{
                  "  - Clamp A: X-10 Y-10 to X25.4 Y12.7, 0 to 25.4 mm above the spoilboard",
                  "  - Setter: circle at X50.8 Y0, radius 12.7 from the machine's zero, 0 to 50.8 "
                  "mm above the spoilboard, kept 2.54 mm clear",
                  "  - Hold-down: inside its path, 0 to 10 mm above the spoilboard",
              }));

    machine.gcode_units = project::GcodeUnits::Inch;
    const auto inch = project_on(machine);
    inch->set_located_by(locating.id);
    inch->set_fixtures(project->fixtures());
    inch->set_keep_outs(project->keep_outs());
    const std::string in = sheet_of(*inch, {});
    EXPECT_EQ(section(in, "Fixtures:")[1],
              "  - Vise: X1 Y2 from the work zero, turned 270 degrees, jaws 4 in apart");
    EXPECT_EQ(section(in, "Fixtures:")[3],
              "  - Vise: X-15.748 Y-11.811 on the machine, from its zero, jaws 7.874 in apart, "
              "holding the stock");
    EXPECT_EQ(section(in, "Keep-outs (place clamps here; no move goes in them):")[1],
              "  - Setter: circle at X2 Y0, radius 0.5 from the machine's zero, 0 to 2 in above "
              "the spoilboard, kept 0.1 in clear");
}

TEST(SetupSheet, ToolDescriptionsAndDepths) {
    using lib_base::Uuid;
    const auto dims = tool::EndmillDims::create(6, 20, 50, 6, 2);
    ASSERT_TRUE(dims);
    auto ball = tool::BallEndmill::create(Uuid::new_v4(), "6mm ball", *dims);
    auto vbit = tool::VBit::create(Uuid::new_v4(), "V 60", *dims, 60, 0.2);
    auto pointed = tool::VBit::create(Uuid::new_v4(), "V 60 sharp", *dims, 60, 0);
    auto drill = tool::TwistDrill::create(Uuid::new_v4(), "Drill", *dims, 118);
    ASSERT_TRUE(ball && vbit && pointed && drill);
    const tool::SharedTool laser = tool::LaserTool::create(
        Uuid::new_v4(), "Diode", tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    const std::vector<tool::SharedTool> tools = {*ball, *vbit, *pointed, *drill, laser};

    for (const bool table : {false, true}) {
        project::Machine machine = machine_named("Router", GcodeDialect::Grbl);
        if (table) {
            auto t = project::ToolTable::create(8);
            ASSERT_TRUE(t);
            for (size_t i = 0; i < 4; ++i) {
                ASSERT_TRUE(t->assign(static_cast<int32_t>(i + 1), tools[i]->id()));
            }
            machine.tool_table = *t;
        }
        const auto project = project_on(machine);
        for (size_t i = 0; i < tools.size(); ++i) {
            tools[i]->set_tool_number(static_cast<int32_t>(i + 1));
            project->add_tool(tools[i]);
        }
        ProgramBuilder b;
        b.tool_change(1).cut(step_of("A", 1, "ball"), -3.5);
        b.tool_change(2).cut(step_of("B", 2), -0.25);
        b.add(MoveType::Rapid, {0, 0, -40}, 0);  // rapids do not cut
        b.tool_change(3).cut(step_of("C", 3), 0);
        b.tool_change(4).cut(step_of("D", 4), -12);
        b.tool_change(5).cut(step_of("E", 5), -1);
        b.tool_change(6).cut(step_of("F", 6), -1);
        const std::vector<ExportedProgram> programs = {exported(b.done(), "p")};
        const auto depth = [&](const std::string& d) {
            return table ? "  cuts " + d + " mm below the stock top" : std::string();
        };
        EXPECT_EQ(section(sheet_of(*project, programs), "Tools:"),
                  (std::vector<std::string>{
                      "  T1 ball  (BallEndmill, Ø6.0000)" + depth("3.5000"),
                      "  T2  (VBit, 60.0000°, tip Ø0.2000)" + depth("0.2500"),
                      "  T3  (VBit, 60.0000°)",
                      "  T4  (TwistDrill, Ø6.0000, 118.0000° point)" + depth("12.0000"),
                      "  T5  (LaserTool)" + depth("1.0000"),
                      "  T6" + depth("1.0000"),
                  }))
            << "tool table " << table;
    }
}

TEST(SetupSheet, TurnProcedure) {
    const auto project = project_on(machine_named("Router", GcodeDialect::Grbl));
    const std::vector<ExportedProgram> one_sided = {
        exported(ProgramBuilder().cut(step_of("A", 1), -1).done(), "a")};
    EXPECT_FALSE(line_starting(sheet_of(*project, one_sided), "Two-sided").has_value());

    const auto stage = [](uint8_t pass, uint8_t kind, double z) {
        return ProgramBuilder(kind, pass).cut(step_of("Op", 1), z).done();
    };
    const std::string seat =
        "Seat the board: put dowels in the two spoilboard holes the pins match and seat the "
        "board front up on them, the same way round as when its holes were cut, and clamp it.";
    const std::string zero =
        "Zero X/Y on the board's bottom-left corner, and Z as the Z datum asks. The corner need "
        "only be found the same way each time: the pin holes were cut from it too.";
    const auto turn = [](const std::string& how) {
        return "Turn the board " + how +
               " onto the same pins and clamp it. Do not re-zero X or Y; re-zero Z only if the Z "
               "datum asks. If the zero was lost, seat the board front up again, zero the corner, "
               "then turn it.";
    };
    const std::string ring =
        "At the stop, check each ring sits evenly round its pin hole. If one is off, re-zero the "
        "laser and restart the program: nothing but the rings has been burned.";
    const auto budget = [](const std::string& axis) {
        return "Error budget: a tool zeroed d off the router's zero in " + axis +
               " lands the front d off the cut and the back 2d off the front across the turn. The "
               "rings show d before it doubles.";
    };

    // No pitch, no pin holes, front and back.
    project->set_two_sided(end_for_end());
    const std::vector<ExportedProgram> plain = {exported(stage(1, 0, -5), "s-01-front-rotary"),
                                                exported(stage(2, 0, -5), "s-02-back-rotary")};
    EXPECT_EQ(section(sheet_of(*project, plain), "Turn steps:"),
              (std::vector<std::string>{
                  "  1. " + seat,
                  "  2. " + zero,
                  "  3. Front: run s-01-front-rotary.",
                  "  4. " + turn("end for end"),
                  "  5. Back: run s-02-back-rotary.",
                  budget("X"),
              }));
    EXPECT_EQ(line_starting(sheet_of(*project, plain), "Two-sided"),
              "Two-sided: turned end for end on pins at X20.00 Y100.00 and X280.00 Y100.00, holes "
              "Ø6.00 mm");

    // Pitch, shallow pin holes, a laser in the front stage, a cut stage.
    auto side = project::TwoSided::create(project::Turn::SideOverSide, {12.345, 2.5}, {12.345, 150},
                                          6.35, 50);
    ASSERT_TRUE(side);
    project->set_two_sided(*side);
    ProgramBuilder pins(0, 0);
    pins.cut(step_of("Pins", 3), -10);
    // Pauses, dwells and the like have no target; NaN is passed over.
    pins.add(MoveType::Linear, {0, 0, std::numeric_limits<double>::quiet_NaN()}, 100);
    const std::vector<ExportedProgram> full = {
        exported(pins.done(), "s-01-pins"),     exported(stage(1, 0, -5), "s-02-front"),
        exported(stage(1, 1, 0), "s-03-front"), exported(stage(2, 0, -5), "s-04-back"),
        exported(stage(3, 0, -18), "s-05-cut"), exported(stage(1, 1, 0), "s-06-front"),
    };
    const std::string sheet = sheet_of(*project, full);
    EXPECT_EQ(line_starting(sheet, "Two-sided"),
              "Two-sided: turned side over side on pins at X12.35 Y2.50 and X12.35 Y150.00, holes "
              "Ø6.35 mm");
    EXPECT_EQ(section(sheet, "Turn steps:"),
              (std::vector<std::string>{
                  "  1. Once per machine: drill the spoilboard row of Ø6.35 mm holes 50.00 mm "
                  "apart. Never drill into it again.",
                  "  2. Pin holes: lay the board front up anywhere on the bed, zero X/Y on its "
                  "bottom-left corner and Z on its top, and run s-01-pins.",
                  "  3. The holes go 10.00 mm deep, short of the 18.00 mm board: drill them "
                  "through by hand.",
                  "  4. " + seat,
                  "  5. " + zero,
                  "  6. Front: run s-02-front, then s-03-front, then s-06-front.",
                  "  7. " + ring,
                  "  8. " + turn("side over side"),
                  "  9. Back: run s-04-back.",
                  "  10. Turn the board back front up onto the pins and clamp it. Keep X and Y.",
                  "  11. Cut: run s-05-cut.",
                  budget("Y"),
              }));

    // Holes through the board need no hand drilling.
    const std::vector<ExportedProgram> through = {exported(stage(0, 0, -18), "s-01-pins")};
    EXPECT_EQ(sheet_of(*project, through).find("The holes go"), std::string::npos);
}

TEST(SetupSheet, UserTextCannotAddLines) {
    const auto project = project::Project::create("Sign\nForged line", "Oak\r\n", {300, 200, 18},
                                                  machine_named("Router\x1b", GcodeDialect::Grbl));
    const std::vector<std::string> warnings = {"Check\nthis"};
    const auto program = [](std::string label) {
        ProgramBuilder b;
        b.tool_change(1).cut(step_of("Profile", 1, std::move(label)), -1);
        return std::vector<ExportedProgram>{exported(b.done(), "file")};
    };
    const std::string plain =
        sheet_of(*project, program("6mm flat"), GcodeDialect::Grbl, ZDatum::StockTop, warnings);
    const std::string fed =
        sheet_of(*project, program("6mm\nflat"), GcodeDialect::Grbl, ZDatum::StockTop, warnings);
    EXPECT_EQ(lines_of(plain).size(), lines_of(fed).size());
    EXPECT_TRUE(has_line(fed, "  T1 6mm flat"));
    EXPECT_EQ(lines_of(fed)[0], "Velloran setup sheet - Sign Forged line - 2026-03-14 09:05");
    EXPECT_EQ(lines_of(fed)[1], "Machine: Router  (GRBL)   Material: Oak  ");
    EXPECT_EQ(lines_of(fed).back(), "  - Check this");
}

}  // namespace
}  // namespace rid_uri::gcode::setup_sheet_test
