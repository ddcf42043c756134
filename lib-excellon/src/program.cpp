/*
 * Reads a drill program statement by statement into holes and slots. A first pass over the text
 * settles whether a unit must be assumed; a second hands each statement to parse_excellon, which
 * updates one ExcellonState holding the tools, number format, position, zero point and open route.
 * Hits become paths there, are charged to the memory budget and take their number from the shared
 * count, while hits without a usable tool are tallied as skipped. The first failure ends the
 * reading, and otherwise the state's paths and tallies become the program's result.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "lib_base/pattern.hpp"
#include "lib_base/unicode.hpp"
#include "lib_excellon/excellon.hpp"
#include "numbers.hpp"

namespace lib_excellon {

using lib_base::Captures;
using lib_base::Pattern;

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;

namespace {

// Points closer than this are one point of a route.
constexpr double kRepeatDistance = 1e-9;

const Pattern& tool_definition_pattern() {
    // Other words may stand between the number and the diameter or after it: T1F200S65C0.8 gives 1
    // and 0.8.
    static const Pattern pattern(R"(^T(\d+)(?:.*?C(\d*\.?\d+))(?:.*)?$)");
    return pattern;
}

const Pattern& tool_selection_pattern() {
    static const Pattern pattern(R"(^T(\d+)\s*$)");
    return pattern;
}

// Works byte by byte, so the result is as long as the input and an offset found in it is valid in
// the original statement too. The cast to unsigned char is needed because toupper is undefined for
// negative values other than EOF.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// The pointer leads into state.tools, so it holds only until a tool is added to that vector.
const ExcellonTool* find_tool(const ExcellonState& state, const std::string& name) {
    for (const ExcellonTool& tool : state.tools) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

void skip(ExcellonState& state, std::string singular, std::string plural, std::string reason) {
    for (SkippedHits& entry : state.skipped) {
        // Hits are grouped by wording and reason. As the tool's name is part of one or the other,
        // two undefined tools get an entry each, and entries stay in the order in which they first
        // occurred.
        if (entry.singular == singular && entry.reason == reason) {
            ++entry.count;
            return;
        }
    }
    state.skipped.push_back({std::move(singular), std::move(plural), std::move(reason), 1});
}

// The current tool when it is defined with a diameter above 0; otherwise
// the hit (a "hole" or a "slot") is counted as skipped.
const ExcellonTool* usable_tool(ExcellonState& state, std::string_view hit) {
    const std::string singular(hit);
    const std::string plural = singular + "s";
    if (!state.current_tool) {
        skip(state, singular, plural, "no tool is selected");
        return nullptr;
    }
    const ExcellonTool* tool = find_tool(state, *state.current_tool);
    if (tool == nullptr) {
        skip(state, singular, plural, "tool " + *state.current_tool + " is not defined");
        return nullptr;
    }
    // T1C0 is a valid definition with diameter 0; its hits are counted here instead of becoming
    // paths of no size.
    if (!(tool->diameter > 0.0)) {
        skip(state, singular + " of tool " + tool->name, plural + " of tool " + tool->name,
             "its diameter is not above 0");
        return nullptr;
    }
    return tool;
}

[[nodiscard]] std::expected<void, ExcellonError> define_tool(ExcellonState& state,
                                                             const Captures& match) {
    // Going through a number makes T01 and T1 the same tool.
    auto number = read_tool_number(*match.group(1));
    if (!number) {
        return std::unexpected(number.error());
    }
    auto written = read_float(*match.group(2));
    if (!written) {
        return std::unexpected(written.error());
    }
    // The diameter is a plain decimal and takes no implied digits: C3 is 3 mm, or 76.2 mm when the
    // unit is inches. It is converted with the unit in force at the definition, so a later unit
    // change leaves it alone.
    auto diameter = checked_length(state.format.inch ? *written * kInch : *written, *written);
    if (!diameter) {
        return std::unexpected(diameter.error());
    }
    const std::string name = "T" + std::to_string(*number);
    // In the body a definition is a tool change as well.
    if (!state.in_header) {
        state.current_tool = name;
    }
    for (ExcellonTool& tool : state.tools) {
        if (tool.name == name) {
            // A redefinition affects later hits only, since a finished path carries its own
            // diameter text and geometry.
            tool.diameter = *diameter;
            return {};
        }
    }
    state.tools.push_back({name, *diameter});
    return {};
}

// The program's budget as a user reads it: "1 GiB".
std::string budget_text() {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    if (kProgramBudgetBytes % (1024 * kMiB) == 0) {
        return std::to_string(kProgramBudgetBytes / (1024 * kMiB)) + " GiB";
    }
    return std::to_string(kProgramBudgetBytes / kMiB) + " MiB";
}

// Counts `bytes` more against the program's budget, or refuses them.
[[nodiscard]] std::expected<void, ExcellonError> spend(ExcellonState& state, uint64_t bytes) {
    // Comparing with what is left, instead of adding first, cannot overflow, and the min keeps the
    // subtraction from wrapping below zero. Spending exactly the whole budget passes: 524288 holes
    // of 2048 bytes fit, and one more is refused.
    if (bytes > kProgramBudgetBytes - std::min(kProgramBudgetBytes, state.spent_bytes)) {
        return std::unexpected(
            ExcellonError{"the program would need more than its memory budget of " + budget_text() +
                          " (" + std::to_string(kBytesPerHole) + " bytes for each hole and " +
                          std::to_string(kBytesPerSlotPoint) + " for each point of a slot; " +
                          std::to_string(state.paths.size()) +
                          " holes and slots read by then); split the program into smaller files"});
    }
    state.spent_bytes += bytes;
    return {};
}

[[nodiscard]] std::expected<void, ExcellonError> add_path(ExcellonState& state,
                                                          std::optional<DrillPath> path) {
    // No path is no error: a route that was skipped or had no length simply adds nothing.
    if (path) {
        // The slot's points were counted as they came.
        if (auto spent = spend(state, kBytesPerSlotPoint); !spent) {
            return spent;
        }
        state.paths.push_back(std::move(*path));
        // finish_route has already put the present count into the slot's name, so the count may
        // move on only after the path is stored.
        ++state.count;
    }
    return {};
}

[[nodiscard]] std::expected<void, ExcellonError> add_hole(ExcellonState& state) {
    // Set before the tool is looked up, so a program whose holes are all skipped still counts as
    // one with drill data.
    state.drills = true;
    const ExcellonTool* tool = usable_tool(state, "hole");
    if (tool == nullptr) {
        return {};
    }
    // Charged before the hole is built, so a refusal comes before the memory is taken. Skipped
    // holes cost nothing.
    if (auto spent = spend(state, kBytesPerHole); !spent) {
        return spent;
    }
    const double d = tool->diameter;
    const Vec2 c = state.position + state.origin;
    const std::string diameter = diameter_text(d);
    DrillPath hole;
    hole.name = "drill-" + diameter + "mm-" + std::to_string(state.count);
    // Right, left and right again: a 1 mm hole at 10, 5 has vertices at x 10.5, 9.5 and 10.5. The
    // third uses the same expression as the first and so equals it exactly, which the fuzz check
    // demands.
    hole.vertices = {{c.x + d / 2, c.y}, {c.x - d / 2, c.y}, {c.x + d / 2, c.y}};
    hole.edge_arcs = {EdgeArc::active(c, false), EdgeArc::active(c, false), EdgeArc::straight()};
    hole.attributes = drill_attributes(kDrillRole, diameter, tool->name);
    hole.closed = true;
    state.paths.push_back(std::move(hole));
    ++state.count;
    return {};
}

bool equals_ignoring_case(std::string_view statement, std::string_view upper) {
    return ascii_upper(statement) == upper;
}

// The statement named for a message: "tool definition T1C200000".
std::string describe_statement(std::string_view statement) {
    // Long statements are cut, never inside a UTF-8 character.
    constexpr size_t kShown = 60;
    std::string shown(statement.substr(0, kShown));
    if (statement.size() > kShown) {
        // A continuation byte at the cut means that a character straddles it. With a two-byte
        // character at offsets 59 and 60, byte 60 is a continuation, so one byte is dropped; byte
        // 59 then starts a character and the loop ends with 59 bytes.
        while (!shown.empty() &&
               (static_cast<unsigned char>(statement[shown.size()]) & 0xC0) == 0x80) {
            shown.pop_back();
        }
        shown += "…";
    }
    const std::string upper = ascii_upper(statement);
    if (statement.starts_with('T')) {
        return (tool_definition_pattern().search(statement) ? "tool definition "
                                                            : "tool selection ") +
               shown;
    }
    if (upper.find("G85") != std::string::npos) {
        return "slot " + shown;
    }
    return "statement " + shown;
}

}  // namespace

std::map<std::string, std::string> drill_attributes(std::string_view role,
                                                    std::string_view diameter,
                                                    std::string_view tool) {
    return {{"diameter", std::string(diameter)},
            {"role", std::string(role)},
            {"tool", std::string(tool)}};
}

std::optional<DrillPath> finish_route(ExcellonState& state, const std::vector<Vec2>& points) {
    // M15 followed directly by M16 leaves just the starting point: that cuts nothing and is not
    // counted as skipped.
    if (points.size() < 2) {
        return std::nullopt;
    }
    state.drills = true;
    const ExcellonTool* tool = usable_tool(state, "slot");
    if (tool == nullptr) {
        return std::nullopt;
    }
    std::vector<Vec2> kept;
    for (size_t i = 1; i < points.size(); ++i) {
        if (!(lib_polygon::length(points[i] - points[i - 1]) >= kRepeatDistance)) {
            continue;
        }
        // The starting point is added with the first real move. For 0,0 then 0,0 then 5,0 the
        // first step is dropped and the second adds both ends, so the kept list is either empty or
        // has at least two points.
        if (kept.empty()) {
            kept.push_back(points[i - 1] + state.origin);
        }
        kept.push_back(points[i] + state.origin);
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    const std::string diameter = diameter_text(tool->diameter);
    DrillPath slot;
    slot.name = "slot-" + diameter + "mm-" + std::to_string(state.count);
    // Must come before the move below, which takes the points out of kept.
    slot.edge_arcs.assign(kept.size(), EdgeArc::straight());
    slot.vertices = std::move(kept);
    slot.attributes = drill_attributes(kSlotRole, diameter, tool->name);
    slot.closed = false;
    return slot;
}

// The order of the tests matters. Units, tools, routing commands, G85, G93 and G00 are handled in
// the header as well as in the body; just the bare coordinates at the end depend on having left
// the header. Whatever matches no test falls through and succeeds.
std::expected<void, ExcellonError> parse_excellon(ExcellonState& state,
                                                  std::string_view statement) {
    if (statement == "%" || statement == "M95") {
        state.in_header = false;
        return {};
    }
    if (statement == "M48") {
        state.in_header = true;
        return {};
    }
    const std::string upper = ascii_upper(statement);
    if (upper.starts_with("METRIC") || upper.starts_with("INCH")) {
        read_units_statement(state.format, upper, &state.format_given);
        return {};
    }
    // Coordinates read as absolute would put every hole of an incremental
    // program in the wrong place: such a program is refused.
    if (upper.starts_with("G91") || upper == "ICI" || upper.starts_with("ICI,ON")) {
        return std::unexpected(ExcellonError{
            "incremental coordinates are not read; export the drill file with absolute "
            "coordinates"});
    }
    // Only the unit changes and the digit counts stay. Positions and diameters read earlier are
    // already in millimetres, so they keep their meaning.
    if (upper == "M71") {
        state.format.inch = false;
        return {};
    }
    if (upper == "M72") {
        state.format.inch = true;
        // Without a units statement the digits are the inch default, not
        // the metric one.
        if (!state.format_given) {
            state.format.integer_digits = 2;
            state.format.decimal_digits = 4;
        }
        return {};
    }
    // Both tool patterns begin with "T": other statements skip them.
    const bool tool_word = statement.starts_with('T');
    if (auto match = tool_word ? tool_definition_pattern().search(statement) : std::nullopt) {
        return define_tool(state, *match);
    }
    if (auto match = tool_word ? tool_selection_pattern().search(statement) : std::nullopt) {
        auto number = read_tool_number(*match->group(1));
        if (!number) {
            return std::unexpected(number.error());
        }
        // The tool need not be defined yet: usable_tool looks it up at each hit, so a definition
        // that comes before the first hit is early enough.
        state.current_tool = "T" + std::to_string(*number);
        return {};
    }
    if (statement.size() == 3) {
        if (equals_ignoring_case(statement, "M15")) {
            state.routing = true;
            // The route begins where the tool stands, so this point is charged like those that
            // follow.
            state.route_points = {state.position};
            return spend(state, kBytesPerSlotPoint);
        }
        if (equals_ignoring_case(statement, "M16") || equals_ignoring_case(statement, "M17")) {
            state.routing = false;
            std::vector<Vec2> points = std::move(state.route_points);
            // A moved-from vector is valid but its content is unspecified; clearing it makes the
            // route surely empty. An M16 without a route finds no points and adds nothing.
            state.route_points.clear();
            return add_path(state, finish_route(state, points));
        }
    }
    if (const size_t g85 = upper.find("G85"); g85 != std::string::npos) {
        auto before = read_coordinates(state.format, state.position, statement.substr(0, g85));
        if (!before) {
            return std::unexpected(before.error());
        }
        const Vec2 start = state.position;
        // The end starts as a copy of the start, so a coordinate left out is inherited:
        // X10Y10G85X20 cuts from 10,10 to 20,10.
        Vec2 end = start;
        auto after = read_coordinates(state.format, end, statement.substr(g85 + 3));
        if (!after) {
            return std::unexpected(after.error());
        }
        // Pays for the two points; add_path charges the one more, which makes 3072 bytes for a G85
        // slot.
        if (auto spent = spend(state, 2 * kBytesPerSlotPoint); !spent) {
            return spent;
        }
        return add_path(state, finish_route(state, {start, end}));
    }
    // After G93X10Y5 a hit at X1Y1 lands at 11, 6. The position itself stays in the file's
    // coordinates, as the origin is added when a hole or slot is made. This test has to precede
    // the one for X and Y, which would drill here.
    if (upper.starts_with("G93")) {
        // Zero set: the coordinates given are where zero lies from now on;
        // nothing is drilled.
        auto read = read_coordinates(state.format, state.origin, statement);
        if (!read) {
            return std::unexpected(read.error());
        }
        return {};
    }
    // A rapid move changes the position only: it drills nothing and adds no point to a route.
    if (upper.starts_with("G00")) {
        auto read = read_coordinates(state.format, state.position, statement);
        if (!read) {
            return std::unexpected(read.error());
        }
        return {};
    }
    // Coordinates inside the header neither move the position nor drill.
    if (state.in_header) {
        return {};
    }
    if (statement.find_first_of("XY") != std::string_view::npos) {
        auto found = read_coordinates(state.format, state.position, statement);
        if (!found) {
            return std::unexpected(found.error());
        }
        // An X or Y without digits is no coordinate; without this test such a statement would
        // drill a second hole at the old position.
        if (!*found) {
            return {};
        }
        if (state.routing) {
            // Charged point by point, because a route stays in memory until it ends and a very
            // long one must be refused while it grows.
            if (auto spent = spend(state, kBytesPerSlotPoint); !spent) {
                return spent;
            }
            state.route_points.push_back(state.position);
        } else {
            return add_hole(state);
        }
    }
    return {};
}

std::string SkippedHits::to_string() const {
    return std::to_string(count) + " " + (count == 1 ? singular : plural) + " skipped: " + reason;
}

namespace {

// The program's statements up to "M30" or "M00": lines cut before ";",
// trimmed, empty ones skipped; `emit` gets each with its line number and
// returns false to stop. Returns where the text ends when no end of program
// stops it first: the last line that holds a statement.
template <class Emit>
std::optional<uint64_t> for_each_statement(std::string_view text, Emit&& emit) {
    // Stays 0 when the text holds no statement, and that 0 is then returned as the line.
    uint64_t last_statement_line = 0;
    size_t start = 0;
    uint64_t line_number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Without a semicolon find gives npos and substr takes the whole line; a line that starts
        // with one becomes empty and is skipped, though it still counts in the line numbers.
        const std::string_view statement =
            lib_base::unicode::trim_white_space(line.substr(0, line.find(';')));
        if (statement.empty()) {
            continue;
        }
        if (statement == "M30" || statement == "M00") {
            return std::nullopt;
        }
        last_statement_line = line_number;
        if (!emit(statement, line_number)) {
            // A stop by the callback returns the same as a proper end of program, so a caller that
            // stops must record the reason itself.
            return std::nullopt;
        }
    }
    return last_statement_line;
}

// Whether the program has a header (M48) or states its units (METRIC,
// INCH, M71, M72) anywhere.
bool states_units(std::string_view text) {
    bool found = false;
    // Using the same walk as the real reading means that unit words in comments or after the end
    // of the program do not count.
    for_each_statement(text, [&](std::string_view statement, uint64_t) {
        const std::string upper = ascii_upper(statement);
        found = upper == "M48" || upper == "M71" || upper == "M72" || upper.starts_with("METRIC") ||
                upper.starts_with("INCH");
        return !found;
    });
    return found;
}

}  // namespace

std::expected<ExcellonProgram, ExcellonError> parse_excellon_program(std::string_view text) {
    ExcellonState state;
    // Decided over the whole program before anything is read, so a unit statement that comes late
    // still prevents the assumption; the numbers before it are then read with NumberFormat's
    // defaults, metric with 3.3 digits.
    const bool unit_assumed = !states_units(text);
    if (unit_assumed) {
        // Neither a header nor a unit: the format's historic default,
        // inches with 2.4 digits.
        state.format.inch = true;
        state.format.integer_digits = 2;
        state.format.decimal_digits = 4;
    }
    // Starts out as success, and the callback replaces it at the first failure.
    std::expected<void, ExcellonError> status;
    const std::optional<uint64_t> ends_early_at =
        for_each_statement(text, [&](std::string_view statement, uint64_t line_number) {
            auto handled = parse_excellon(state, statement);
            if (!handled) {
                status = std::unexpected(ExcellonError{"line " + std::to_string(line_number) +
                                                       ": " + describe_statement(statement) + ": " +
                                                       handled.error().message});
            }
            return handled.has_value();
        });
    // Tested before ends_early_at is used, since a failed reading leaves that empty just as a
    // proper end does.
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    ExcellonProgram program;
    program.paths = std::move(state.paths);
    program.drills = state.drills;
    program.ends_early_at = ends_early_at;
    program.warnings.reserve(state.skipped.size() + 1);
    if (unit_assumed) {
        // Goes in ahead of the skipped hits: the fuzz check accepts this warning in first place
        // only.
        program.warnings.push_back(kNoUnitWarning);
    }
    for (const SkippedHits& skipped : state.skipped) {
        program.warnings.push_back(skipped.to_string());
    }
    return program;
}

}  // namespace lib_excellon
