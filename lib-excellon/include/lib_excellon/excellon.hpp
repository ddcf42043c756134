#pragma once
// Reading Excellon drill programs: a full circle for every drill hit and an
// open path for every routed or G85 slot, in millimetres in the file's own
// frame, each named after the diameter of the tool that makes it.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_excellon {

struct ExcellonError {
    std::string message;

    const std::string& to_string() const { return message; }
    friend bool operator==(const ExcellonError&, const ExcellonError&) = default;
};

// How numbers without a decimal point are read.
struct NumberFormat {
    uint64_t integer_digits = 3;
    uint64_t decimal_digits = 3;
    bool inch = false;
    // Numbers keep their leading zeros and drop trailing ones (LZ).
    bool leading_zeros = false;
};

struct ExcellonTool {
    // "T" and the tool number without leading zeros.
    std::string name;
    double diameter = 0.0;  // mm
};

// The "role" attribute of a hole and of a slot.
inline constexpr char kDrillRole[] = "drill";
inline constexpr char kSlotRole[] = "slot";

// A hole (closed: two counter-clockwise half circles) or a slot (open,
// straight edges). Slot i describes the edge from vertex i to vertex i + 1:
// Active for an arc, Straight otherwise; the last slot is Straight.
struct DrillPath {
    std::string name;
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<lib_polygon::EdgeArc> edge_arcs;
    // "diameter", "role" ("drill" or "slot") and "tool".
    std::map<std::string, std::string> attributes;
    bool closed = false;
};

// Hits of one kind that drew nothing for one reason: "3 holes skipped: no
// tool is selected".
struct SkippedHits {
    std::string singular;  // "hole"
    std::string plural;    // "holes"
    std::string reason;
    uint64_t count = 0;

    std::string to_string() const;
};

struct ExcellonState {
    std::vector<ExcellonTool> tools;
    std::vector<lib_polygon::Vec2> route_points;
    std::vector<DrillPath> paths;
    std::optional<std::string> current_tool;
    NumberFormat format;
    lib_polygon::Vec2 position;
    // Where the coordinates' zero lies (G93 zero set): holes and slots are
    // placed at their coordinates plus it.
    lib_polygon::Vec2 origin;
    // Whether any statement drills a hole or cuts a slot, drawn or skipped.
    bool drills = false;
    // Paths created so far; drills and slots are numbered together.
    uint64_t count = 0;
    bool in_header = false;
    bool routing = false;
    // Whether a units statement has set the digit counts; an M72 before any
    // takes the inch default of 2.4 digits.
    bool format_given = false;
    // Holes and slots without a usable tool, in order of first occurrence.
    std::vector<SkippedHits> skipped;
    // What the holes, slots and route points read so far cost against
    // kProgramBudgetBytes.
    uint64_t spent_bytes = 0;
};

// What a whole program gives: its paths, and one line per kind of hit that
// drew nothing with its count and reason.
struct ExcellonProgram {
    std::vector<DrillPath> paths;
    std::vector<std::string> warnings;
    // Whether any statement drills a hole or cuts a slot: a program without
    // one holds no drill data at all.
    bool drills = false;
    // Where a program that no M30 (nor M00) ends stops: the last line that
    // holds a statement. Such a program is cut short, and what it lost is
    // not known; none when the program is ended.
    std::optional<uint64_t> ends_early_at;
};

// The memory one program may take, in bytes: its holes and slots are held
// until its end and then become the imported part's paths, and each is
// counted against this budget before it is added, a hole at
// kBytesPerHole, a slot at kBytesPerSlotPoint for each point of its route
// (counted as the points are read) and one more. A program past it is
// refused, naming the line.
inline constexpr uint64_t kProgramBudgetBytes = uint64_t{1} << 30;
// What a hole, and a point of a slot, cost from their reading to the
// imported part's path, in bytes: the record with its name, vertices, arcs
// and attributes, then the path's segments, attributes and name. Measured
// as the peak allocation per hole (about 1,740) and per point of a long
// routed slot (about 830) of imports of many of them, rounded up.
inline constexpr uint64_t kBytesPerHole = 2048;
inline constexpr uint64_t kBytesPerSlotPoint = 1024;

// The warning of a program with neither a header (M48) nor a unit statement
// (METRIC, INCH, M71, M72): it is read in inches with 2.4 digits, the
// format's default, as other drill readers do.
inline constexpr char kNoUnitWarning[] =
    "the program has neither a header nor a unit statement: it is read in inches (2.4 digits), "
    "the Excellon default";

// Handles one statement (already cut at ";" and trimmed). Unknown statements
// succeed without effect. A tool definition after the header (T1C0.8 in the
// body) also selects the tool.
[[nodiscard]] std::expected<void, ExcellonError> parse_excellon(ExcellonState& state,
                                                                std::string_view statement);

// A whole program: lines cut before ";", trimmed, empty ones skipped, read up
// to "M30" or "M00", in inches (with kNoUnitWarning) when it has neither a
// header nor a unit statement; stops at the first failure and returns no path then,
// with a message naming the line and the statement ("line 12: tool
// definition T1C200000: coordinate out of range: 200000.0").
[[nodiscard]] std::expected<ExcellonProgram, ExcellonError> parse_excellon_program(
    std::string_view text);

// The diameter with three decimals, trailing zeros and point stripped,
// halfway values away from zero (0.8 → "0.8", 1.0 → "1", 0.0625 → "0.063").
std::string diameter_text(double diameter_mm);

// {"diameter", "role", "tool"}.
std::map<std::string, std::string> drill_attributes(std::string_view role,
                                                    std::string_view diameter,
                                                    std::string_view tool);

// The slot through the points with repeats merged; nothing without a usable
// current tool (counted in the state's skipped hits) or with fewer than two
// distinct points.
std::optional<DrillPath> finish_route(ExcellonState& state,
                                      const std::vector<lib_polygon::Vec2>& points);

// Units statements (given in upper case): METRIC or INCH, then LZ, TZ and a
// zeros-and-point format piece, separated by commas.
void read_units_statement(NumberFormat& format, std::string_view statement, bool* format_given);

// One number in millimetres: decimal when it has a point, else with the
// format's implied decimals; fails beyond ±100000 mm.
[[nodiscard]] std::expected<double, ExcellonError> parse_excellon_number(const NumberFormat& format,
                                                                         std::string_view text);

// Reads every upper-case X and Y word into the position; whether any was found.
[[nodiscard]] std::expected<bool, ExcellonError> read_coordinates(const NumberFormat& format,
                                                                  lib_polygon::Vec2& position,
                                                                  std::string_view text);

// Digits a format piece may set in all; a wider piece is ignored.
inline constexpr uint64_t kMaxFormatDigits = 32;

}  // namespace lib_excellon
