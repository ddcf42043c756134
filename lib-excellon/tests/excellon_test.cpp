// Drill programs: tools, holes, slots, number formats and failures.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "lib_excellon/excellon.hpp"

namespace lib_excellon::excellon_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;

ExcellonProgram read_program(std::string_view text) {
    auto program = parse_excellon_program(text);
    EXPECT_TRUE(program.has_value()) << (program ? "" : program.error().message);
    return program ? std::move(*program) : ExcellonProgram{};
}

std::vector<DrillPath> read_ok(std::string_view text) {
    return read_program(text).paths;
}

std::string read_failure(std::string_view text) {
    auto paths = parse_excellon_program(text);
    EXPECT_FALSE(paths.has_value()) << text;
    return paths ? "" : paths.error().message;
}

TEST(Excellon, ToolsAndHoles) {
    const auto paths = read_ok("METRIC\nT1C0.8\nT01C1.0\nT1\nX1.0Y2.0\n");
    ASSERT_EQ(paths.size(), 1u);
    const DrillPath& hole = paths[0];
    EXPECT_EQ(hole.name, "drill-1mm-0");
    EXPECT_EQ(hole.vertices, (std::vector<Vec2>{{1.5, 2}, {0.5, 2}, {1.5, 2}}));
    EXPECT_EQ(hole.edge_arcs,
              (std::vector<EdgeArc>{EdgeArc::active({1, 2}, false), EdgeArc::active({1, 2}, false),
                                    EdgeArc::straight()}));
    EXPECT_TRUE(hole.closed);
    EXPECT_EQ(hole.attributes, (std::map<std::string, std::string>{
                                   {"diameter", "1"}, {"role", "drill"}, {"tool", "T1"}}));

    ExcellonState state;
    for (const char* s : {"M48", "INCH", "T2C0.04", "T3F200S30C0.5", "T3F200"}) {
        ASSERT_TRUE(parse_excellon(state, s).has_value()) << s;
    }
    ASSERT_EQ(state.tools.size(), 2u);
    EXPECT_EQ(state.tools[0].name, "T2");
    EXPECT_DOUBLE_EQ(state.tools[0].diameter, 1.016);
    EXPECT_EQ(diameter_text(state.tools[0].diameter), "1.016");
    EXPECT_DOUBLE_EQ(state.tools[1].diameter, 0.5 * 25.4);
    EXPECT_FALSE(state.current_tool.has_value());  // T3F200 neither defines nor selects
}

TEST(Excellon, ToolsDefinedInTheBodyAreSelected) {
    // After the header a definition is a tool change too: two 0.028 inch
    // holes, then a 0.8 mm one after a metric definition of T2.
    const ExcellonProgram program =
        read_program("M48\nINCH\nT1C0.035\n%\nT1C0.028\nX1.0Y1.0\nX2.0Y1.0\nT2C0.0315\nX3.0Y1.0\n");
    ASSERT_EQ(program.paths.size(), 3u);
    EXPECT_EQ(program.paths[0].name, "drill-0.711mm-0");
    EXPECT_EQ(program.paths[1].attributes.at("tool"), "T1");
    EXPECT_EQ(program.paths[2].name, "drill-0.8mm-2");
    EXPECT_EQ(program.paths[2].edge_arcs[0].center, (Vec2{3.0 * 25.4, 25.4}));
    EXPECT_TRUE(program.warnings.empty());
    // In the header a definition selects nothing.
    const ExcellonProgram header = read_program("M48\nT1C0.8\n%\nX1.0Y1.0\n");
    EXPECT_TRUE(header.paths.empty());
    EXPECT_EQ(header.warnings, (std::vector<std::string>{"1 hole skipped: no tool is selected"}));
}

TEST(Excellon, HitsWithoutAUsableToolAreCounted) {
    const ExcellonProgram program = read_program(
        "M48\nT1C0.8\nT9C0\n%\nX1.0Y1.0\nX2.0Y1.0\nX1.0Y1.0G85X5.0Y1.0\nT5\nX3.0Y3.0\n"
        "T9\nX4.0Y4.0\nM15\nX5.0Y5.0\nM16\nT1\nX6.0Y6.0\n");
    ASSERT_EQ(program.paths.size(), 1u);
    EXPECT_EQ(program.warnings, (std::vector<std::string>{
                                    "2 holes skipped: no tool is selected",
                                    "1 slot skipped: no tool is selected",
                                    "1 hole skipped: tool T5 is not defined",
                                    "1 hole of tool T9 skipped: its diameter is not above 0",
                                    "1 slot of tool T9 skipped: its diameter is not above 0",
                                }));
}

TEST(Excellon, ZeroSetMovesZeroAndDrillsNothing) {
    // A zero set before any tool is no hole without a tool.
    const ExcellonProgram zero =
        read_program("M48\nMETRIC\n%\nG93X000000Y000000\nT1C1\nX1.0Y1.0\n");
    ASSERT_EQ(zero.paths.size(), 1u);
    EXPECT_TRUE(zero.warnings.empty());
    EXPECT_EQ(zero.paths[0].edge_arcs[0].center, (Vec2{1.0, 1.0}));
    // Holes and slots after it lie at their coordinates plus the zero.
    const ExcellonProgram moved =
        read_program("METRIC\nT1C1\nG93X10.0Y20.0\nX1.0Y1.0\nX1.0Y1.0G85X5.0Y1.0\n");
    ASSERT_EQ(moved.paths.size(), 2u);
    EXPECT_EQ(moved.paths[0].edge_arcs[0].center, (Vec2{11.0, 21.0}));
    EXPECT_EQ(moved.paths[1].vertices.back(), (Vec2{15.0, 21.0}));
}

TEST(Excellon, WhetherAProgramDrillsAtAll) {
    const struct {
        const char* text;
        bool drills;
    } cases[] = {
        {"", false},
        {"M48\nMETRIC\nT1C0.8\n%\nM30\n", false},
        {"root:x:0:0:root:/root:/bin/bash\n", false},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\" height=\"1\"/></svg>\n",
         false},
        // A hole without a tool still says the file is a drill program.
        {"M48\n%\nX1.0Y1.0\n", true},
        {"METRIC\nT1C1\nX1.0Y1.0\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_program(c.text).drills, c.drills) << c.text;
    }
}

TEST(Excellon, HoleStatementsAndTheirTool) {
    // The T word of a coordinate statement is ignored; implied decimals apply.
    auto paths = read_ok("METRIC\nT1C0.5\nT2C1\nT1\nT2X1.0Y1.0\nX1Y1\n");
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].attributes.at("tool"), "T1");
    EXPECT_EQ(paths[1].vertices[1], (Vec2{0.001 - 0.25, 0.001}));
    // Y alone keeps x; holes in the header are ignored; lower case words are not read.
    paths = read_ok("M48\nT1C1\nX5.0Y5.0\n%\nT1\nX1.0Y2.0\nY3.0\nx4.0y4.0\nt1c2\n");
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].vertices[1], (Vec2{0.5, 3.0}));
    // Unusable tools make nothing, and say so.
    const ExcellonProgram unusable =
        read_program("METRIC\nT9C0\nT9\nX1.0Y1.0\nT0\nX2.0Y2.0\nM15\nX3.0Y3.0\nM16\n");
    EXPECT_TRUE(unusable.paths.empty());
    EXPECT_EQ(unusable.warnings.size(), 3u);
    EXPECT_TRUE(read_ok("X1.0Y1.0\n").empty());
}

TEST(Excellon, SlotsAndSharedNumbering) {
    const auto paths = read_ok(
        "METRIC\nT1C0.8\nT1\nX0.0Y0.0\nG00X1.0Y1.0\nM15\nG01X5.0Y1.0\nG01X5.0Y1.0\nG01X5.0Y5."
        "0\nM16\n"
        "X9.0Y9.0\nX1.0Y1.0G85X5.0Y1.0\nG85X5.0Y3.0\nm15\nX7.0Y7.0\nM15\nX8.0Y8.0\nm17\n");
    ASSERT_EQ(paths.size(), 6u);
    EXPECT_EQ(paths[0].name, "drill-0.8mm-0");
    EXPECT_EQ(paths[1].name, "slot-0.8mm-1");
    EXPECT_EQ(paths[1].vertices, (std::vector<Vec2>{{1, 1}, {5, 1}, {5, 5}}));
    EXPECT_EQ(paths[1].edge_arcs.size(), 3u);
    EXPECT_FALSE(paths[1].closed);
    EXPECT_EQ(paths[1].attributes.at("role"), "slot");
    EXPECT_EQ(paths[2].name, "drill-0.8mm-2");
    EXPECT_EQ(paths[3].vertices, (std::vector<Vec2>{{1, 1}, {5, 1}}));
    // G85 alone starts at the current position.
    EXPECT_EQ(paths[4].vertices, (std::vector<Vec2>{{1, 1}, {5, 3}}));
    // The second M15 dropped (7, 7).
    EXPECT_EQ(paths[5].vertices, (std::vector<Vec2>{{7, 7}, {8, 8}}));
    // A route of one repeated point is no slot; an open route at the end neither.
    EXPECT_TRUE(read_ok("METRIC\nT1C1\nT1\nX1.0Y1.0G85X1.0Y1.0\nM15\nX2.0Y2.0\n").empty());
}

TEST(Excellon, NumberFormats) {
    struct Case {
        const char* units;  // a units statement, or empty
        const char* number;
        double mm;
    };
    const Case cases[] = {
        {"", "12345", 12.345},
        {"", "-5", -0.005},
        {"", "1234567", 123.4567},
        {"", "1.5", 1.5},
        {"", "+-5", 0.005},
        {"METRIC,LZ,000.000", "12345", 123.45},
        {"METRIC,LZ,000.000", "5", 500.0},
        {"INCH", "15", 0.0015 * 25.4},
        {"INCH", "1.0", 25.4},
        {"METRIC,TZ,000.", "5", 5.0},
        {"METRIC,.000", "5", 0.005},
        {"METRIC,.000", "12345", 0.12345},
        {"metric,lz", "5", 500.0},
    };
    for (const Case& c : cases) {
        NumberFormat format;
        std::string units = c.units;
        for (char& ch : units) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        if (!units.empty()) {
            read_units_statement(format, units, nullptr);
        }
        auto value = parse_excellon_number(format, c.number);
        ASSERT_TRUE(value.has_value()) << c.units << " " << c.number;
        EXPECT_DOUBLE_EQ(*value, c.mm) << c.units << " " << c.number;
    }
    // X5. holds only the digit 5.
    Vec2 position;
    ASSERT_TRUE(read_coordinates(NumberFormat{}, position, "X5.").value());
    EXPECT_DOUBLE_EQ(position.x, 0.005);
    // A format piece wider than 32 digits is ignored.
    NumberFormat wide;
    read_units_statement(wide, "METRIC,00000000000000000000.00000000000000000000", nullptr);
    EXPECT_EQ(wide.integer_digits, 3u);
    read_units_statement(wide, "METRIC,0000000000000000.0000000000000000", nullptr);
    EXPECT_EQ(wide.integer_digits, 16u);
}

TEST(Excellon, InchModeWithoutFormatTakesTheInchDigits) {
    const auto paths = read_ok("M72\nT1C0.035\nT1\nX23268Y17868\n");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].name, "drill-0.889mm-0");
    EXPECT_NEAR(paths[0].vertices[1].x + 0.889 / 2, 59.10072, 1e-9);
    // After a units statement M72 keeps its digits.
    ExcellonState state;
    ASSERT_TRUE(parse_excellon(state, "METRIC,000.000").has_value());
    ASSERT_TRUE(parse_excellon(state, "M72").has_value());
    EXPECT_EQ(state.format.integer_digits, 3u);
    EXPECT_TRUE(state.format.inch);
    ASSERT_TRUE(parse_excellon(state, "m71").has_value());
    EXPECT_FALSE(state.format.inch);
}

// A program with neither a header nor a unit statement is read in inches
// with 2.4 digits, and says so; a header or any unit statement keeps the
// metric reading.
TEST(Excellon, ProgramsWithoutHeaderOrUnitsAreInches) {
    const struct {
        const char* what;
        std::string text;
        Vec2 centre;
        std::string diameter;
        std::vector<std::string> warnings;
    } cases[] = {
        // A 0.028 inch hole one inch right and half an inch up, in decimal
        // and in 2.4 digits without leading zeros.
        {"decimal", "T1C0.028\nT1\nX1.0Y0.5\n", {25.4, 12.7}, "0.711", {kNoUnitWarning}},
        {"implied digits", "T1C0.028\nT1\nX10000Y5000\n", {25.4, 12.7}, "0.711", {kNoUnitWarning}},
        {"a header without units", "M48\nT1C0.8\n%\nT1\nX1.0Y0.5\n", {1.0, 0.5}, "0.8", {}},
        {"a unit statement without header",
         "METRIC\nT1C0.8\nT1\nX1.0Y0.5\n",
         {1.0, 0.5},
         "0.8",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ExcellonProgram program = read_program(c.text);
        ASSERT_EQ(program.paths.size(), 1u);
        const DrillPath& hole = program.paths[0];
        EXPECT_EQ(hole.attributes.at("diameter"), c.diameter);
        const Vec2 centre = hole.edge_arcs[0].center;
        EXPECT_NEAR(centre.x, c.centre.x, 1e-9);
        EXPECT_NEAR(centre.y, c.centre.y, 1e-9);
        EXPECT_EQ(program.warnings, c.warnings);
    }
}

TEST(Excellon, Failures) {
    EXPECT_EQ(read_failure("X150000.0\n"),
              "line 1: statement X150000.0: coordinate out of range: 150000.0");
    EXPECT_EQ(read_failure("INCH\n\n; comment\nX4000.0\n"),
              "line 4: statement X4000.0: coordinate out of range: 4000.0");
    EXPECT_EQ(read_failure("T99999999999\n"),
              "line 1: tool selection T99999999999: number too large to fit in target type");
    EXPECT_EQ(read_failure("M48\nT99999999999C1.0\n"),
              "line 2: tool definition T99999999999C1.0: number too large to fit in target type");
    EXPECT_EQ(read_failure("T1C200000\n"),
              "line 1: tool definition T1C200000: coordinate out of range: 200000.0");
    EXPECT_EQ(read_failure("X1.0Y1.0G85X150000.0\n"),
              "line 1: slot X1.0Y1.0G85X150000.0: coordinate out of range: 150000.0");
    EXPECT_EQ(read_failure("Y100000000000000000000.0\n"),
              "line 1: statement Y100000000000000000000.0: coordinate out of range: 1e20");
    EXPECT_EQ(read_failure("X" + std::string(400, '9') + ".0\n"),
              "line 1: statement X" + std::string(59, '9') + "…: coordinate out of range: inf");
    // Incremental coordinates, in the body or the header, are refused;
    // absolute ones are the default.
    const std::string incremental =
        ": incremental coordinates are not read; export the drill file with absolute "
        "coordinates";
    EXPECT_EQ(read_failure("M48\nMETRIC\nT1C1.0\n%\nG91\nT1\nX10.0Y10.0\nX5.0Y0\nM30\n"),
              "line 5: statement G91" + incremental);
    EXPECT_EQ(read_failure("M48\nMETRIC\nICI,ON\nT1C1.0\n%\nT1\nX10.0Y10.0\nM30\n"),
              "line 3: statement ICI,ON" + incremental);
    EXPECT_EQ(read_failure("M48\nMETRIC\nICI\n%\nM30\n"), "line 3: statement ICI" + incremental);
    EXPECT_EQ(read_ok("M48\nMETRIC\nICI,OFF\nT1C1.0\n%\nG90\nT1\nX10.0Y10.0\nM30\n").size(), 1u);
    // Exactly the limit passes; reading stops at M30.
    EXPECT_TRUE(read_ok("METRIC\nX100000.0\nM30\nX150000.0\n").empty());
    // Text after ";" is a comment.
    EXPECT_TRUE(read_ok("; X150000.0\nM48;X150000.0\n").empty());
}

// A program is ended by M30 (or M00); one that stops before it is cut
// short, and says at which line it stops.
TEST(Excellon, WhereAProgramEndsOrStops) {
    const std::string holes = "M48\nMETRIC\nT1C0.8\n%\nT1\nX1.0Y1.0\nX2.0Y1.0\n";
    const struct {
        std::string text;
        std::optional<uint64_t> ends_early_at;
    } cases[] = {
        {holes + "M30\n", std::nullopt},
        {holes + "M00\n", std::nullopt},
        {holes + "M30\nX9.0Y9.0\n", std::nullopt},
        {holes, 7},
        // Blank lines and comments after the last statement are not it.
        {holes + "\n; the end\n\n", 7},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_program(c.text).ends_early_at, c.ends_early_at) << c.text;
    }
}

// Every hole, slot and route point is counted against the program's budget
// before it is added; past it the program is refused, naming the budget.
TEST(Excellon, HolesAndRoutesPastTheBudgetAreRefused) {
    ExcellonState state;
    ASSERT_TRUE(parse_excellon(state, "METRIC"));
    ASSERT_TRUE(parse_excellon(state, "T1C0.8"));
    ASSERT_TRUE(parse_excellon(state, "X1.0Y1.0"));
    EXPECT_EQ(state.spent_bytes, kBytesPerHole);
    ASSERT_TRUE(parse_excellon(state, "M15"));
    ASSERT_TRUE(parse_excellon(state, "X5.0Y1.0"));
    ASSERT_TRUE(parse_excellon(state, "M16"));
    // The route: its two points and the slot.
    EXPECT_EQ(state.spent_bytes, kBytesPerHole + 3 * kBytesPerSlotPoint);
    EXPECT_EQ(state.paths.size(), 2u);

    const std::string refusal =
        "the program would need more than its memory budget of 1 GiB (" +
        std::to_string(kBytesPerHole) + " bytes for each hole and " +
        std::to_string(kBytesPerSlotPoint) +
        " for each point of a slot; 2 holes and slots read by then); split the program into "
        "smaller files";
    for (const char* statement : {"X2.0Y2.0", "X1.0Y1.0G85X5.0Y1.0"}) {
        ExcellonState full = state;
        full.spent_bytes = kProgramBudgetBytes - kBytesPerSlotPoint;
        const auto refused = parse_excellon(full, statement);
        ASSERT_FALSE(refused) << statement;
        EXPECT_EQ(refused.error().message, refusal) << statement;
        EXPECT_EQ(full.paths.size(), 2u) << statement;
    }
    // A route's points are counted as they come.
    ExcellonState routing = state;
    ASSERT_TRUE(parse_excellon(routing, "M15"));
    routing.spent_bytes = kProgramBudgetBytes;
    EXPECT_FALSE(parse_excellon(routing, "X9.0Y9.0"));
}

TEST(Excellon, DiameterText) {
    const std::pair<double, const char*> cases[] = {
        {0.8, "0.8"},        {1.0, "1"},    {0.35, "0.35"}, {1.016, "1.016"},  {0.0625, "0.063"},
        {-0.0625, "-0.063"}, {0.0004, "0"}, {2.5, "2.5"},   {0.0015, "0.002"}, {12.7, "12.7"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(diameter_text(value), text) << value;
    }
}

std::string read_data_file(const std::string& name) {
    std::ifstream in(std::string(VELLORAN_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(Excellon, RealDrillFiles) {
    for (const char* name : {"drill0.exc", "drill1.exc", "drill20.exc", "drill30.exc"}) {
        SCOPED_TRACE(name);
        const std::string text = read_data_file(std::string("gerbv/") + name);
        ASSERT_FALSE(text.empty());
        size_t hits = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            hits += !line.empty() && (line[0] == 'X' || line[0] == 'Y');
        }
        const ExcellonProgram program = read_program(text);
        EXPECT_EQ(program.paths.size(), hits);
        for (const DrillPath& path : program.paths) {
            EXPECT_TRUE(path.closed);
        }
        EXPECT_TRUE(program.warnings.empty());
    }
    const auto paths = read_ok(read_data_file("gerbv/drill1.exc"));
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0].name, "drill-0.889mm-0");
    const Vec2 center = paths[0].edge_arcs[0].center;
    EXPECT_NEAR(center.x, 59.10072, 1e-9);
    EXPECT_NEAR(center.y, 45.38472, 1e-9);
}

}  // namespace
}  // namespace lib_excellon::excellon_test
