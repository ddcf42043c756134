/*
 * Holds the helpers that the export shares: where the machine can park, warnings about tools
 * spread over several files, a small reader of G-code words, and number, unit and time formatting.
 * They keep no state and work from their arguments alone. The machine frame is built from the
 * project's work zero and the machine's travel, and is left out when either is unknown. The word
 * reader takes one line at a time, so a comment left open does not carry over to the next line.
 */
#include "rid_uri/gcode/export_support.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "lib_base/saturate.hpp"
#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/units.hpp"

namespace rid_uri::gcode {
namespace {

// The reachable XY range and the highest Z, in machine coordinates.
struct Travel {
    double min_x, min_y, max_x, max_y, top;
};

// An envelope takes precedence, and a bad one gives no travel rather than falling back to the work
// area. Without one, the work area is used for Grbl, GrblHal or an unset dialect, with the travel
// lying below machine zero: an area of 300 x 200 x 80 gives X -300 to 0, Y -200 to 0 and top 0.
std::optional<Travel> machine_travel(const project::Machine& machine) {
    if (machine.envelope) {
        const project::TravelEnvelope& e = *machine.envelope;
        // A reversed or unknown range has no point to park in.
        if (!(e.min.x <= e.max.x && e.min.y <= e.max.y)) {
            return std::nullopt;
        }
        return Travel{e.min.x, e.min.y, e.max.x, e.max.y, e.max.z};
    }
    const std::optional<GcodeDialect> dialect = machine.gcode_dialect;
    const bool grbl_like =
        !dialect || *dialect == GcodeDialect::Grbl || *dialect == GcodeDialect::GrblHal;
    const project::Vec3& area = machine.work_area;
    if (!grbl_like || !(area.x > 0.0 && area.y > 0.0 && area.z > 0.0)) {
        return std::nullopt;
    }
    return Travel{-area.x, -area.y, 0.0, 0.0, 0.0};
}

// "a", "a and b", "a, b and c".
std::string file_list(std::span<const std::string> labels) {
    if (labels.empty()) {
        return {};
    }
    std::string out = labels.front();
    for (std::size_t i = 1; i < labels.size(); ++i) {
        out += i + 1 == labels.size() ? " and " : ", ";
        out += labels[i];
    }
    return out;
}

// Selects characters that may belong to a number without checking their order; parse_number
// rejects a run such as "1-2". An exponent letter is not included, so it ends the number.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The plus sign is removed first because from_chars does not accept one. The whole text has to be
// used up: "+1.5" gives 1.5, while "1-2" stops at the second sign and gives nothing.
std::optional<double> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<MachineFrame> machine_frame_for_side(const project::Project& project,
                                                   std::optional<ProgramStage> stage) {
    // Only the back stage asks for a particular side; a front program and one without a stage both
    // ask with none.
    const std::optional<operation::Side> side =
        stage == ProgramStage::Back ? std::optional(operation::Side::Bottom) : std::nullopt;
    const std::optional<project::Xy> zero = project.work_zero_machine_position(side);
    if (!zero) {
        return std::nullopt;
    }
    const project::SharedMachine machine = project.machine();
    if (machine == nullptr) {
        return std::nullopt;
    }
    const std::optional<Travel> travel = machine_travel(*machine);
    if (!travel) {
        return std::nullopt;
    }
    // The park point is machine zero clamped into the travel on each axis. A range of -300 to 0
    // gives 0, 10 to 400 gives 10, and -300 to -5 gives -5.
    return MachineFrame{zero->x, zero->y, std::fmin(travel->max_x, std::fmax(travel->min_x, 0.0)),
                        std::fmin(travel->max_y, std::fmax(travel->min_y, 0.0)), travel->top};
}

// Positions index both `sections` and `file_labels`. The tool's number and label come from its
// first block, and a position without a file label is left out of the file list but still counted
// as a block.
std::vector<std::string> tool_split_warnings(std::span<const ToolBlocks> tools,
                                             std::span<const check::ToolSection* const> sections,
                                             std::span<const std::string> file_labels,
                                             bool cross_operation_ordering) {
    const std::string_view advice =
        cross_operation_ordering
            ? "Reorder operations to put each tool in one file."
            : "Enable cross-operation ordering, or reorder operations, to put each tool in one "
              "file.";
    std::vector<std::string> out;
    for (const ToolBlocks& tool : tools) {
        // The size test has to come first: front() on an empty list is undefined.
        if (tool.positions.size() <= 1 || tool.positions.front() >= sections.size() ||
            sections[tool.positions.front()] == nullptr) {
            continue;
        }
        const check::ToolSection& first = *sections[tool.positions.front()];
        std::vector<std::string> labels;
        for (const std::size_t position : tool.positions) {
            if (position < file_labels.size()) {
                labels.push_back(file_labels[position]);
            }
        }
        const std::string label_part = first.label ? " (" + *first.label + ")" : std::string();
        out.push_back(fmt::format("Tool T{}{} runs in {} separate blocks (files {}). {}",
                                  first.tool_number, label_part, tool.positions.size(),
                                  file_list(labels), advice));
    }
    return out;
}

std::vector<double> gcode_word_values(char letter, std::string_view line) {
    std::vector<double> values;
    for_each_gcode_word_value(letter, line, [&](double v) { values.push_back(v); });
    return values;
}

// Calls `visit` for each number directly after `letter`, in line order and matching case. For X,
// the line "G1 X10 (X5) X-2.5 ; X7" visits 10 and -2.5. Lines starting with $ or % are skipped
// whole.
void for_each_gcode_word_value(char letter, std::string_view line,
                               const std::function<void(double)>& visit) {
    line = line.substr(0, line.find(';'));
    if (!line.empty() && (line.front() == '$' || line.front() == '%')) {
        return;
    }
    bool in_comment = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Parentheses do not nest: the first closing one ends the comment, and an unclosed comment
        // runs to the end of the line.
        if (in_comment) {
            in_comment = c != ')';
            ++i;
            continue;
        }
        if (c == '(') {
            in_comment = true;
            ++i;
            continue;
        }
        if (c != letter) {
            ++i;
            continue;
        }
        // `end` starts past the letter, so the scan moves on even when no number follows. In "XX5"
        // the first X yields nothing and the second yields 5.
        std::size_t end = i + 1;
        while (end < line.size() && is_number_char(line[end])) {
            ++end;
        }
        if (const std::optional<double> value = parse_number(line.substr(i + 1, end - i - 1))) {
            visit(*value);
        }
        // The character that ended the number is read like any other.
        i = end;
    }
}

std::string format_fixed4(double value) {
    return format_decimal(value, 4);
}

std::string short_number(double value) {
    std::string text = format_decimal(value, 3);
    // Zeros are trimmed only behind a decimal point; without this test "100" would shrink to "1".
    // "12.500" becomes "12.5", and "3.000" loses its zeros and then its point.
    if (text.find('.') == std::string::npos) {
        return text;
    }
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

std::string format_round2(double value) {
    return format_fixed_away(value, 2);
}

std::string_view length_unit(const project::Machine& machine) {
    return machine.gcode_units == project::GcodeUnits::Inch ? "in" : "mm";
}

double in_length_unit(const project::Machine& machine, double mm) {
    return machine.gcode_units == project::GcodeUnits::Inch ? mm / kMmPerInch : mm;
}

std::string format_fixed_away(double value, int decimals) {
    // Infinities and NaN have no digits to round, so they go to format_decimal instead.
    if (!std::isfinite(value)) {
        return format_decimal(value, decimals);
    }
    return check::format_fixed(value, decimals);
}

std::string format_run_time(double seconds) {
    // Rounding to whole seconds comes before the split, so the seconds field cannot show 60: 59.5
    // becomes 60 and prints "1:00", and 3599.5 prints "1:00:00". A plain cast of a double outside
    // the integer's range would be undefined.
    const int64_t total = lib_base::saturating_cast<int64_t>(std::floor(seconds + 0.5));
    const int64_t h = total / 3600;
    const int64_t m = (total % 3600) / 60;
    const int64_t s = total % 60;
    if (total < 3600) {
        return fmt::format("{}:{:02}", m, s);
    }
    return fmt::format("{}:{:02}:{:02}", h, m, s);
}

}  // namespace rid_uri::gcode
