// The step table and the laser-pass lines of the setup sheet.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "lib_base/unicode.hpp"
#include "rid_uri/gcode/export_support.hpp"
#include "rid_uri/gcode/program.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "setup_sheet_parts.hpp"

namespace rid_uri::gcode::sheet {
namespace {

using toolpath::plan::GroupSpan;

// The Operation column is at least this wide, and at most this wide before
// a text is cut.
constexpr std::size_t kMinOperationWidth = 9;
constexpr std::size_t kMaxOperationWidth = 40;
constexpr std::string_view kEllipsis = "\u2026";

// Bitwise, so feeds that are NaN with the same bits match, where == would split the row. In turn,
// 0.0 and -0.0 differ.
bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Whether a step continues the row before it: the same operation and the
// same settings. The label and the tool name do not count.
bool same_settings(const GroupSpan& a, const GroupSpan& b) {
    // The pause message is compared too, so a stop does not merge with a cutting step. rpm is the
    // speed before clamping: two speeds that clamp to one value keep separate rows.
    return a.operation_id == b.operation_id && a.operation_name == b.operation_name &&
           a.tool_number == b.tool_number && a.rpm == b.rpm &&
           same_bits(a.h_feed_rate, b.h_feed_rate) && same_bits(a.v_feed_rate, b.v_feed_rate) &&
           a.coolant == b.coolant && a.power == b.power && a.pause_message == b.pause_message;
}

double step_seconds(const GroupSpan& step, std::span<const double> move_seconds) {
    // end_move is exclusive: 4 to 7 adds entries 4, 5 and 6. The cap keeps the loop inside the
    // time list; moves beyond it add nothing.
    const uint64_t end = std::min<uint64_t>(step.end_move, move_seconds.size());
    double sum = 0.0;
    for (uint64_t i = step.first_move; i < end; ++i) {
        sum += move_seconds[i];
    }
    return sum;
}

// Takes the first text present: stop message, operation name, comment, then a dash. The stop
// message leads, so a step that also names an operation still reads as a stop.
std::string step_operation_text(const GroupSpan& step) {
    if (step.pause_message) {
        return "STOP: " + one_line(*step.pause_message);
    }
    if (step.operation_name) {
        return one_line(*step.operation_name);
    }
    if (step.comment) {
        return one_line(*step.comment);
    }
    return "-";
}

// The first `width` - 1 characters and an ellipsis when the text is longer
// than `width` characters.
std::string cut_to_width(std::string text, std::size_t width) {
    // Text that just fits is returned whole: with a width of 40, 40 characters stay as they are
    // and 41 become the first 39 and the ellipsis.
    if (char_count(text) <= width) {
        return text;
    }
    std::size_t pos = 0;
    // Steps by whole characters, so the cut cannot fall inside a UTF-8 sequence.
    for (std::size_t kept = 0; kept + 1 < width && pos < text.size(); ++kept) {
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        pos += decoded ? decoded->length : 1;
    }
    text.resize(pos);
    text += kEllipsis;
    return text;
}

std::string_view coolant_text(std::optional<property::Coolant> coolant) {
    if (!coolant) {
        return "-";
    }
    switch (*coolant) {
        case property::Coolant::Off:
            return "off";
        case property::Coolant::Stream:
            return "flood";
        case property::Coolant::Mist:
            return "mist";
        case property::Coolant::Air:
            return "air";
    }
    return "-";
}

// Capping first keeps a large unsigned value from turning negative in the cast: 3000000000 becomes
// 2147483647.
int32_t dial_rpm(uint32_t rpm) {
    return static_cast<int32_t>(std::min<uint32_t>(rpm, std::numeric_limits<int32_t>::max()));
}

// The columns in header order: #, File, Operation, Tool, RPM, Dial, Feed,
// Plunge, Coolant, Power, Time.
using StepColumns = std::array<std::string, 11>;

// Header and data rows both go through here, which keeps them lined up. Text longer than its
// column is not cut and pushes the rest of its line right.
void write_step_row(std::string& out, std::size_t operation_width, bool dial,
                    const StepColumns& c) {
    out += "  ";
    append_left(out, c[0], 3);
    out += ' ';
    append_left(out, c[1], 4);
    out += ' ';
    append_left(out, c[2], operation_width);
    out += "  ";
    append_left(out, c[3], 5);
    out += ' ';
    append_right(out, c[4], 6);
    out += ' ';
    if (dial) {
        append_right(out, c[5], 4);
        out += ' ';
    }
    append_right(out, c[6], 6);
    out += ' ';
    append_right(out, c[7], 7);
    out += ' ';
    append_left(out, c[8], 8);
    out += ' ';
    append_right(out, c[9], 5);
    out += ' ';
    append_right(out, c[10], 8);
    out += '\n';
}

// operation_width must match the width given to write_step_row, since the text is cut to it here
// and padded to it there.
StepColumns step_columns(std::size_t n, const StepRow& row, std::size_t operation_width, bool dial,
                         const project::Machine& machine) {
    const GroupSpan& step = *row.step;
    StepColumns c;
    c[0] = std::to_string(n);
    c[1] = fmt::format("{:02}", row.program + 1);
    c[2] = cut_to_width(step_operation_text(step), operation_width);
    // A stop shows dashes from Tool to Power, and its summed seconds are not printed.
    if (is_pause(step)) {
        for (std::size_t i = 3; i < 10; ++i) {
            c[i] = "-";
        }
        c[10] = "stop";
        return c;
    }
    c[3] = fmt::format("T{}", step.tool_number);
    // Clamped before the dial lookup, so the Dial column matches the RPM shown.
    const std::optional<uint32_t> rpm = run_rpm(step, row.tool_type, machine);
    c[4] = rpm ? std::to_string(*rpm) : "-";
    c[5] = "-";
    if (dial && rpm) {
        if (const auto setting = router_dial_setting(dial_rpm(*rpm))) {
            c[5] = setting->first;
        }
    }
    // Feeds in whole mm/min, or inches/min to a tenth.
    const int decimals = machine.gcode_units == project::GcodeUnits::Inch ? 1 : 0;
    c[6] = format_fixed_away(in_length_unit(machine, step.h_feed_rate), decimals);
    c[7] = format_fixed_away(in_length_unit(machine, step.v_feed_rate), decimals);
    c[8] = std::string(coolant_text(step.coolant));
    c[9] = step.power ? std::to_string(*step.power) : "-";
    c[10] = format_run_time(row.seconds);
    return c;
}

// The node of that id among the nodes and, depth first, their groups'
// children.
operation::SharedNode find_operation_by_id(std::span<const operation::SharedNode> nodes,
                                           const lib_base::Uuid& id) {
    // A node is tested before its children and the first match ends the search. Null means no node
    // has the id.
    for (const operation::SharedNode& node : nodes) {
        if (node->id() == id) {
            return node;
        }
        if (const operation::OperationGroup* group = node->as_group()) {
            if (operation::SharedNode found = find_operation_by_id(group->children(), id)) {
                return found;
            }
        }
    }
    return nullptr;
}

// The line of a laser contour operation, or none for any other node and
// when its passes cannot be worked out.
std::optional<std::string> laser_pass_line(const operation::OperationNode& node,
                                           const project::Project& project) {
    const auto* contour = dynamic_cast<const operation::LaserContourOperation*>(&node);
    if (contour == nullptr) {
        return std::nullopt;
    }
    const CamResult<std::vector<double>> depths = contour->contour_pass_depths();
    if (!depths) {
        return std::nullopt;
    }
    const std::size_t passes = depths->size();
    std::string lens = "-";
    tool::SharedToolPreset preset = contour->core().tool_preset();
    // The operation's own preset wins over the inherited one. The lens stays a dash when there is
    // no preset, the preset has no tool id, or the project has no such tool.
    if (!preset) {
        preset = contour->core().inherited_tool_preset();
    }
    if (preset && preset->tool_id()) {
        if (const tool::SharedTool tool = project.find_tool(*preset->tool_id())) {
            lens = one_line(tool->name());
        }
    }
    // The resolved Z step of a laser contour is its depth per pass.
    double step = std::numeric_limits<double>::quiet_NaN();
    // The step stays NaN unless the settings hold a zStep that is a double, so a missing value is
    // not passed off as a step of 0.
    if (const operation::OperationSettings* settings = contour->settings()) {
        if (const property::OptionalValue z = settings->resolved("zStep")) {
            if (const double* value = z->if_double()) {
                step = *value;
            }
        }
    }
    return fmt::format("{}: {} {}, lens {}, Z step {} mm", one_line(contour->core().name()), passes,
                       passes == 1 ? "pass" : "passes", lens, format_fixed4(step));
}

}  // namespace

std::string tool_label(const GroupSpan& step) {
    if (!step.tool_label) {
        return fmt::format("T{}", step.tool_number);
    }
    return fmt::format("T{} {}", step.tool_number, one_line(*step.tool_label));
}

std::optional<uint32_t> run_rpm(const GroupSpan& step, tool::ToolClass tool_type,
                                const project::Machine& machine) {
    // A missing or zero speed passes through unclamped, so zero is not raised into the machine's
    // range.
    if (!step.rpm || *step.rpm == 0 || tool_type != tool::ToolClass::Spindle) {
        return step.rpm;
    }
    const int32_t clamped = clamped_spindle_rpm(machine, dial_rpm(*step.rpm));
    // At least 1, so a result below zero cannot wrap to a huge unsigned speed.
    return static_cast<uint32_t>(std::max(clamped, 1));
}

// The rows point into the programs' group_spans, so programs must outlive them unchanged.
// move_seconds needs an entry for every program, in the same order, as it is indexed by the
// program number.
std::vector<StepRow> build_step_rows(std::span<const ExportedProgram> programs,
                                     std::span<const std::vector<double>> move_seconds) {
    std::vector<StepRow> rows;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        for (const GroupSpan& step : programs[p].program.group_spans) {
            const double seconds = step_seconds(step, move_seconds[p]);
            // Merging stops at a file boundary even when the settings match, so a row belongs to
            // one file. Two matching steps of 10 s and 5 s in one file become one row of 15 s;
            // with a different step between them they stay two rows.
            if (!rows.empty() && rows.back().program == p &&
                same_settings(*rows.back().step, step)) {
                rows.back().seconds += seconds;
            } else {
                rows.push_back(StepRow{&step, p, seconds, programs[p].tool_type});
            }
        }
    }
    return rows;
}

void write_step_table(std::string& out, std::span<const StepRow> rows,
                      const project::Machine& machine) {
    if (rows.empty()) {
        return;
    }
    std::vector<std::string> operations;
    operations.reserve(rows.size());
    std::size_t width = kMinOperationWidth;
    // The width is settled over all rows before any line is written, since the header needs it. A
    // longest text of 12 characters gives 12, 4 gives 9 and 55 gives 40.
    for (const StepRow& row : rows) {
        operations.push_back(step_operation_text(*row.step));
        width = std::max(width, std::min(kMaxOperationWidth, char_count(operations.back())));
    }
    const bool dial = !machine.spindle_control;
    out += fmt::format("\nSteps (feed and plunge in {}/min):\n", length_unit(machine));
    write_step_row(out, width, dial,
                   StepColumns{"#", "File", "Operation", "Tool", "RPM", "Dial", "Feed", "Plunge",
                               "Coolant", "Power", "Time"});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        write_step_row(out, width, dial, step_columns(i + 1, rows[i], width, dial, machine));
    }
}

void write_laser_passes(std::string& out, std::span<const StepRow> rows,
                        const project::Project& project) {
    std::set<std::array<uint8_t, 16>> seen;
    std::vector<std::string> lines;
    std::vector<operation::SharedNode> roots;
    bool roots_read = false;
    for (const StepRow& row : rows) {
        const std::optional<std::array<uint8_t, 16>>& id = row.step->operation_id;
        // The id is marked as seen before the lookup, so an operation spread over several rows is
        // looked up once, and one that gives no line is not tried again.
        if (!id || !seen.insert(*id).second) {
            continue;
        }
        if (!roots_read) {
            roots = project.root_group()->children();
            roots_read = true;
        }
        const operation::SharedNode node = find_operation_by_id(roots, lib_base::Uuid(*id));
        if (!node) {
            continue;
        }
        // Lines are gathered first, so the heading is written only if at least one operation
        // yields one.
        if (std::optional<std::string> line = laser_pass_line(*node, project)) {
            lines.push_back(std::move(*line));
        }
    }
    if (lines.empty()) {
        return;
    }
    out += "\nLaser passes:\n";
    for (const std::string& line : lines) {
        out += "  ";
        out += line;
        out += '\n';
    }
}

}  // namespace rid_uri::gcode::sheet
