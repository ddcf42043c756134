#include "rid_uri/gcode/setup_sheet.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "lib_base/unicode.hpp"
#include "rid_uri/gcode/export_support.hpp"
#include "rid_uri/gcode/program.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"
#include "setup_sheet_parts.hpp"

namespace rid_uri::gcode {
namespace {

using project::Machine;
using project::Project;
using project::WorkOffset;
using toolpath::plan::GroupSpan;
using toolpath::plan::MoveType;

// Below this an X/Y zero offset is no offset at all (mm).
constexpr double kNoOffset = 2.220446049250313e-16;

// The texts that wrap a number converted to the machine's unit.
struct Units {
    const Machine& machine;
    std::string_view name() const { return length_unit(machine); }
    std::string fixed4(double mm) const { return format_fixed4(in_length_unit(machine, mm)); }
    std::string short_form(double mm) const { return short_number(in_length_unit(machine, mm)); }
};

void write_z_zero(std::string& out, const Units& u, project::ZDatum z_datum, double stock_z,
                  double safe_z) {
    if (z_datum == project::ZDatum::Spoilboard) {
        out += fmt::format(
            "Z zero: SPOILBOARD - stock top at Z{0} {1}   Safe Z: {2} {1} above "
            "stock (Z{3})\n",
            u.fixed4(stock_z), u.name(), u.fixed4(safe_z), u.fixed4(stock_z + safe_z));
        return;
    }
    out += fmt::format("Z zero: STOCK TOP   Safe Z: Z{} {}\n", u.fixed4(safe_z), u.name());
}

void write_xy_zero(std::string& out, const project::Xy& zero) {
    if (std::abs(zero.x) < kNoOffset && std::abs(zero.y) < kNoOffset) {
        out += "X/Y zero: front-left corner of the stock (X0 Y0)\n";
        return;
    }
    out += fmt::format("X/Y zero: X {} Y {} mm from the front-left corner of the stock\n",
                       format_fixed4(zero.x), format_fixed4(zero.y));
}

void write_work_offset(std::string& out, const Project& project, project::GcodeDialect dialect,
                       bool two_sided) {
    const std::optional<WorkOffset> front = project.work_offset();
    const std::optional<WorkOffset> back = project.back_work_offset();
    if (const std::optional<MachineFrame> frame = machine_frame_for_side(project, std::nullopt)) {
        std::string back_part;
        if (two_sided) {
            const std::optional<MachineFrame> back_frame =
                machine_frame_for_side(project, ProgramStage::Back);
            // A position that is not a number counts as a different one.
            if (back_frame && !(back_frame->work_zero_x == frame->work_zero_x &&
                                back_frame->work_zero_y == frame->work_zero_y)) {
                back_part = fmt::format(" (back: {} at X{} Y{})",
                                        to_string(back.value_or(front.value_or(WorkOffset::G54))),
                                        format_fixed4(back_frame->work_zero_x),
                                        format_fixed4(back_frame->work_zero_y));
            }
        }
        out += fmt::format(
            "Work offset: {} at machine X{} Y{} mm{} - the program sets it; home the machine, "
            "set no X/Y zero\n",
            to_string(front.value_or(WorkOffset::G54)), format_fixed4(frame->work_zero_x),
            format_fixed4(frame->work_zero_y), back_part);
        return;
    }
    // A Haas control always runs in a work offset; the others in the active one.
    std::optional<WorkOffset> f = front;
    if (!f && dialect == project::GcodeDialect::Haas) {
        f = WorkOffset::G54;
    }
    const std::optional<WorkOffset> b = two_sided ? back : std::nullopt;
    if (!b || (f && *b == *f)) {
        if (f) {
            out += fmt::format("Work offset: {} - set the zeros there\n", to_string(*f));
        }
        return;
    }
    out += fmt::format("Work offset: {} (back: {}) - set the zeros there\n",
                       f ? to_string(*f) : std::string_view("the active one"), to_string(*b));
}

void write_cutter_compensation(std::string& out, const Machine& machine,
                               project::GcodeDialect dialect) {
    if (dialect == project::GcodeDialect::Grbl || !machine.gcode_dialect ||
        *machine.gcode_dialect == project::GcodeDialect::Grbl) {
        return;
    }
    switch (machine.cutter_comp) {
        case project::CutterCompensation::Wear:
            out +=
                "Cutter compensation: wear - walls are programmed on the tool centre; set each "
                "tool's D (D = tool number) diameter to 0 and use the wear to trim a wall\n";
            break;
        case project::CutterCompensation::Control:
            out +=
                "Cutter compensation: control - walls are programmed on the part edge; set "
                "each tool's D (D = tool number) to its measured diameter, wear 0 (on a Haas, "
                "the radius if setting 40 says radius)\n";
            break;
        case project::CutterCompensation::Off:
            break;
    }
}

// Values in first-appearance order, each once.
template <typename T>
class FirstSeen {
  public:
    bool add(const T& value) { return seen_.insert(value).second; }

  private:
    std::set<T> seen_;
};

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) {
            out += ", ";
        }
        out += part;
    }
    return out;
}

void write_files(std::string& out, std::span<const ExportedProgram> programs,
                 std::span<const double> program_seconds, const Machine& machine) {
    out += "\nFiles (run in this order):\n";
    for (std::size_t i = 0; i < programs.size(); ++i) {
        out += fmt::format("  {}. {}", i + 1, sheet::one_line(programs[i].name));
        std::vector<std::string> tools;
        std::vector<std::string> dials;
        FirstSeen<uint32_t> tool_numbers;
        FirstSeen<uint32_t> speeds;
        for (const GroupSpan& step : programs[i].program.group_spans) {
            if (sheet::is_pause(step)) {
                continue;
            }
            if (tool_numbers.add(step.tool_number)) {
                tools.push_back(sheet::tool_label(step));
            }
            // The speed the program asks for, not the one the step requested.
            const std::optional<uint32_t> speed =
                sheet::run_rpm(step, programs[i].tool_type, machine);
            if (machine.spindle_control || !speed || *speed == 0 || !speeds.add(*speed)) {
                continue;
            }
            const int32_t rpm = static_cast<int32_t>(
                std::min<uint32_t>(*speed, std::numeric_limits<int32_t>::max()));
            if (const auto setting = router_dial_setting(rpm)) {
                dials.push_back(fmt::format("{} RPM / dial {}", *speed, setting->first));
            }
        }
        if (!tools.empty()) {
            out += "   " + joined(tools);
        }
        if (!dials.empty()) {
            out += "   " + joined(dials);
        }
        out += fmt::format("   ~ {}\n", format_run_time(program_seconds[i]));
    }
}

void write_fixtures(std::string& out, const Project& project, const Machine& machine,
                    const Units& u) {
    std::vector<project::Fixture> fixtures = project.fixtures();
    fixtures.insert(fixtures.end(), machine.fixtures.begin(), machine.fixtures.end());
    if (fixtures.empty()) {
        return;
    }
    const std::optional<project::Fixture> locating = project.locating_fixture();
    const double stock_y = project.stock().y;
    out += "\nFixtures:\n";
    for (const project::Fixture& f : fixtures) {
        out += fmt::format("  - {}: X{} Y{} {}", sheet::one_line(f.definition.name),
                           u.short_form(f.at.x), u.short_form(f.at.y),
                           f.frame == project::Frame::Machine ? "on the machine, from its zero"
                                                              : "from the work zero");
        if (f.quarter_turns != 0) {
            out += fmt::format(", turned {} degrees", 90 * static_cast<int>(f.quarter_turns));
        }
        if (f.definition.kind == project::FixtureKind::Vise) {
            const bool holds_stock = locating && locating->id == f.id;
            const double jaws =
                holds_stock ? stock_y : f.jaw_opening.value_or(f.definition.jaw_opening);
            out += fmt::format(", jaws {} {} apart{}", u.short_form(jaws), u.name(),
                               holds_stock ? ", holding the stock" : "");
        }
        out += '\n';
    }
}

std::string keep_out_shape(const project::KeepOutShape& shape, const Units& u) {
    if (const auto* r = std::get_if<project::KeepOutRectangle>(&shape)) {
        return fmt::format("X{} Y{} to X{} Y{}", u.short_form(r->x0), u.short_form(r->y0),
                           u.short_form(r->x1), u.short_form(r->y1));
    }
    if (const auto* c = std::get_if<project::KeepOutCircle>(&shape)) {
        return fmt::format("circle at X{} Y{}, radius {}", u.short_form(c->x0), u.short_form(c->y0),
                           u.short_form(c->radius));
    }
    return "inside its path";
}

void write_keep_outs(std::string& out, const Project& project, const Units& u) {
    const std::vector<project::KeepOut> keep_outs = project.keep_outs();
    if (keep_outs.empty()) {
        return;
    }
    out += "\nKeep-outs (place clamps here; no move goes in them):\n";
    for (const project::KeepOut& k : keep_outs) {
        out += fmt::format("  - {}: {}{}, {} to {} {} above the spoilboard",
                           sheet::one_line(k.name), keep_out_shape(k.shape, u),
                           k.frame == project::Frame::Machine ? " from the machine's zero" : "",
                           u.short_form(k.bottom), u.short_form(k.top), u.name());
        if (k.margin > 0.0) {
            out += fmt::format(", kept {} {} clear", u.short_form(k.margin), u.name());
        }
        out += '\n';
    }
}

std::string tool_description(const tool::Tool& tool) {
    const std::string_view kind = tool.kind_name();
    if (tool.tool_class() == tool::ToolClass::Laser) {
        return std::string(kind);
    }
    const double diameter = tool.diameter_at(tool.cutting_height());
    if (tool.kind_id() == tool::ToolKind::TwistDrill) {
        return fmt::format("{}, Ø{}, {}° point", kind, format_fixed4(diameter),
                           format_fixed4(tool.angle()));
    }
    if (tool.angle() > 0.0) {
        std::string text = fmt::format("{}, {}°", kind, format_fixed4(tool.angle()));
        if (tool.tip_diameter() > 0.0) {
            text += fmt::format(", tip Ø{}", format_fixed4(tool.tip_diameter()));
        }
        return text;
    }
    return fmt::format("{}, Ø{}", kind, format_fixed4(diameter));
}

// The lowest cutting Z of each tool number over every program: a tool
// change picks the tool (0 at the start of each program), and only feed
// moves count.
std::map<uint32_t, double> deepest_cuts(std::span<const ExportedProgram> programs) {
    std::map<uint32_t, double> deepest;
    for (const ExportedProgram& program : programs) {
        uint32_t tool = 0;
        for (const toolpath::plan::ToolMove& move : program.program.moves) {
            switch (move.type) {
                case MoveType::ToolChange:
                    tool = move.number;
                    break;
                case MoveType::Linear:
                case MoveType::ArcCw:
                case MoveType::ArcCcw: {
                    const auto [it, created] = deepest.try_emplace(tool, move.target.z);
                    if (!created) {
                        // A Z that is not a number does not lower the entry.
                        it->second = std::fmin(it->second, move.target.z);
                    }
                    break;
                }
                default:
                    break;
            }
        }
    }
    return deepest;
}

void write_tools(std::string& out, const Project& project, const Machine& machine,
                 std::span<const ExportedProgram> programs, std::span<const sheet::StepRow> rows,
                 const Units& u) {
    std::vector<const GroupSpan*> firsts;
    FirstSeen<uint32_t> seen;
    for (const sheet::StepRow& row : rows) {
        if (!sheet::is_pause(*row.step) && seen.add(row.step->tool_number)) {
            firsts.push_back(row.step);
        }
    }
    if (firsts.empty()) {
        return;
    }
    std::vector<std::pair<int32_t, tool::SharedTool>> numbered;
    for (tool::SharedTool& tool : project.tools()) {
        numbered.emplace_back(project.tool_number(*tool), std::move(tool));
    }
    std::map<uint32_t, double> deepest;
    if (machine.tool_table) {
        deepest = deepest_cuts(programs);
    }
    out += "\nTools:\n";
    for (const GroupSpan* step : firsts) {
        out += "  " + sheet::tool_label(*step);
        for (const auto& [number, tool] : numbered) {
            if (static_cast<int64_t>(number) == static_cast<int64_t>(step->tool_number)) {
                out += fmt::format("  ({})", tool_description(*tool));
                break;
            }
        }
        const auto it = deepest.find(step->tool_number);
        if (it != deepest.end() && it->second < 0.0) {
            out += fmt::format("  cuts {} {} below the stock top", u.fixed4(-it->second), u.name());
        }
        out += '\n';
    }
}

}  // namespace

std::string write_setup_sheet(const project::Project& project, std::string_view time_stamp,
                              project::GcodeDialect dialect, project::ZDatum z_datum,
                              std::span<const ExportedProgram> programs,
                              std::span<const std::string> warnings,
                              std::span<const std::vector<double>> known_seconds) {
    const project::SharedMachine shared_machine = project.machine();
    const Machine no_machine;
    const Machine& machine = shared_machine ? *shared_machine : no_machine;
    const Units u{machine};

    // Times first: the files list, the step rows and the total use them.
    const toolpath::plan::MotionLimits limits = project::motion_limits(machine);
    bool known = known_seconds.size() == programs.size();
    for (std::size_t i = 0; known && i < programs.size(); ++i) {
        known = known_seconds[i].size() == programs[i].program.moves.size();
    }
    std::vector<std::vector<double>> estimated;
    if (!known) {
        estimated.resize(programs.size());
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const std::vector<toolpath::plan::ToolMove>& moves = programs[i].program.moves;
            estimated[i].assign(moves.size(), 0.0);
            toolpath::plan::estimate_move_times(moves, limits, estimated[i]);
        }
    }
    const std::span<const std::vector<double>> move_seconds =
        known ? known_seconds : std::span<const std::vector<double>>(estimated);
    std::vector<double> program_seconds(programs.size(), 0.0);
    double total_seconds = 0.0;
    double rapid_seconds = 0.0;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::vector<toolpath::plan::ToolMove>& moves = programs[i].program.moves;
        for (std::size_t m = 0; m < move_seconds[i].size(); ++m) {
            const double t = move_seconds[i][m];
            program_seconds[i] += t;
            if (m < moves.size() && moves[m].type == toolpath::plan::MoveType::Rapid) {
                rapid_seconds += t;
            }
        }
        total_seconds += program_seconds[i];
    }
    const std::vector<sheet::StepRow> rows = sheet::build_step_rows(programs, move_seconds);

    const project::Vec3 stock = project.stock();
    const std::optional<project::TwoSided> two_sided = project.two_sided();

    std::string out;
    out += fmt::format("Velloran setup sheet - {} - {}\n", sheet::one_line(project.name()),
                       sheet::one_line(time_stamp));
    // The dialect the programs were written in, which the caller may have
    // chosen over the machine's own.
    out += "Machine: " + sheet::one_line(machine.name);
    out += fmt::format(" ({})", to_string(dialect));
    // A project without a material says so rather than leaving a blank.
    const std::string material = sheet::one_line(project.material());
    out += "   Material: " +
           (lib_base::unicode::trim_white_space(material).empty() ? std::string("not set")
                                                                  : material) +
           "\n";
    out += fmt::format("Stock: {} x {} x {} mm\n", format_fixed4(stock.x), format_fixed4(stock.y),
                       format_fixed4(stock.z));
    write_z_zero(out, u, z_datum, stock.z, project.safe_z());
    if (z_datum == project::ZDatum::Spoilboard) {
        for (const ExportedProgram& program : programs) {
            if (program.tool_type == tool::ToolClass::Laser) {
                out += "Laser files zero Z on the stock top\n";
                break;
            }
        }
    }
    write_xy_zero(out, project.xy_zero());
    write_work_offset(out, project, dialect, two_sided.has_value());
    write_cutter_compensation(out, machine, dialect);
    write_files(out, programs, program_seconds, machine);
    write_fixtures(out, project, machine, u);
    write_keep_outs(out, project, u);
    if (two_sided) {
        sheet::write_turn_steps(out, *two_sided, stock.z, programs);
    }
    write_tools(out, project, machine, programs, rows, u);
    sheet::write_step_table(out, rows, machine);
    sheet::write_laser_passes(out, rows, project);
    out += fmt::format("\nTotal estimated time: {}\n", format_run_time(total_seconds));
    // Where the time goes, so that a job whose travel outweighs its cutting
    // shows it before it runs.
    if (rapid_seconds > 0.0) {
        out += fmt::format("  of which rapid moves: {}; cutting, burning and dwells: {}\n",
                           format_run_time(rapid_seconds),
                           format_run_time(std::max(total_seconds - rapid_seconds, 0.0)));
    }
    if (!warnings.empty()) {
        out += "\nWarnings:\n";
        for (const std::string& warning : warnings) {
            out += "  - " + sheet::one_line(warning) + "\n";
        }
    }
    return out;
}

}  // namespace rid_uri::gcode
