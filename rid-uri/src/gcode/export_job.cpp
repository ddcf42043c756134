/*
 * Turns the project's generated toolpath into named G-code programs with summaries, warnings and a
 * setup sheet, or refuses with a reason the user can act on. export_gcode_job drives it: it checks
 * the tool table, takes a snapshot of the toolpath, splits and names the programs, writes each
 * with its own settings, and gathers the warnings before the sheet is written from them. The first
 * error ends the export, so a caller gets the whole job or none of it. nothing_to_export judges
 * from the project's operations, not from the toolpath, and the refusal of an empty export reuses
 * its text.
 */
#include "rid_uri/gcode/export_job.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

#include "rid_uri/gcode/cut_free_order.hpp"
#include "rid_uri/gcode/export_support.hpp"
#include "rid_uri/gcode/exported_programs.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/gcode/program.hpp"
#include "rid_uri/gcode/setup_sheet.hpp"
#include "rid_uri/gcode/tool_pockets.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"
#include "rid_uri/toolpath/plan/program_stage.hpp"

namespace rid_uri::gcode {
namespace {

using toolpath::plan::ProgramStage;

// Tools are joined by semicolons and the operations of one tool by commas, as in "Drill (Holes,
// Pins); Mill (Pocket)". Each separator goes in ahead of a later entry, so none trails at the end.
std::string missing_tools_message(const std::vector<PocketlessTool>& missing,
                                  const std::string& machine_name) {
    std::string entries;
    for (const PocketlessTool& tool : missing) {
        if (!entries.empty()) {
            entries += "; ";
        }
        entries += tool.tool_name + " (";
        for (std::size_t i = 0; i < tool.operation_names.size(); ++i) {
            entries += (i == 0 ? "" : ", ") + tool.operation_names[i];
        }
        entries += ")";
    }
    return fmt::format("Load these tools into the tool table of {} before exporting: {}",
                       machine_name, entries);
}

// The Haas program number of the file at `index`: the base number plus the
// index in signed 32 bits, refused outside O1 to O99999.
CamResult<uint32_t> haas_program_number(const project::Machine& machine, std::size_t index) {
    const int32_t base = machine.program_number.value_or(kDefaultHaasProgramNumber);
    // The sum is taken in 64 bits because adding in signed 32 bits could overflow, which is
    // undefined. With base 99998, index 1 gives 99999 and is accepted, while index 2 gives 100000
    // and is refused.
    const int64_t sum = static_cast<int64_t>(base) + static_cast<int64_t>(index);
    const bool fits = index <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) &&
                      sum <= std::numeric_limits<int32_t>::max();
    if (!fits || sum < 1 || sum > kMaxHaasProgramNumber) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Program number O{} plus {} files is outside O1 to O{}; set {} a lower program number",
            base, index, kMaxHaasProgramNumber, machine.name)));
    }
    return static_cast<uint32_t>(sum);
}

// The work offset a program of `stage` selects: the back one for the back
// stage when set, else the project's.
std::optional<project::WorkOffset> stage_work_offset(const project::Project& project,
                                                     std::optional<ProgramStage> stage) {
    if (stage == ProgramStage::Back) {
        if (const std::optional<project::WorkOffset> back = project.back_work_offset()) {
            return back;
        }
    }
    return project.work_offset();
}

// Groups are searched recursively and do not count by themselves: a tree of empty groups holds no
// operation, and neither does an empty list.
bool holds_an_operation(const std::vector<operation::SharedNode>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(), [](const operation::SharedNode& node) {
        const operation::OperationGroup* group = node->as_group();
        return group == nullptr || holds_an_operation(group->children());
    });
}

// One toolpath with a move is enough. An empty span and a list of toolpaths without moves both
// give false.
bool has_moves(std::span<const toolpath::plan::Toolpath> toolpaths) {
    return std::any_of(toolpaths.begin(), toolpaths.end(),
                       [](const toolpath::plan::Toolpath& t) { return !t.moves.empty(); });
}

// The refusal of an export whose toolpath holds no move.
CamError nothing_to_export_error(const project::Project& project) {
    // The causes are tried from the most basic on: operations that could not give a toolpath, then
    // a failed generation, then a generation that has left neither moves nor an error. An earlier
    // cause hides the later ones, since the user has to settle it first.
    std::string why;
    if (const std::optional<NothingToExport> nothing = nothing_to_export(project)) {
        // The suggestion starts with a capital because it can stand alone; here it follows a
        // semicolon, so its first letter is lowered. front() needs a non-empty string, which each
        // suggestion in nothing_to_export is.
        std::string advice = nothing->suggestion;
        advice.front() =
            static_cast<char>(std::tolower(static_cast<unsigned char>(advice.front())));
        why = nothing->reason + "; " + advice;
    } else if (const std::shared_ptr<const CamError> failed = project.generation_state()->error()) {
        why = "the last generation failed: " + failed->to_string();
    } else {
        why = "no toolpath has been generated; generate the toolpath first";
    }
    return CamError::invalid_state("nothing to export: " + why);
}

}  // namespace

// The tests narrow step by step, and each message is accurate only because the earlier tests
// passed: an empty tree would also have no enabled operation, but "disabled" would mislead. No
// value means that an operation is there to generate, not that a toolpath exists.
std::optional<NothingToExport> nothing_to_export(const project::Project& project) {
    const std::vector<operation::SharedNode> roots = project.root_group()->children();
    if (!holds_an_operation(roots)) {
        return NothingToExport{"the project has no operations",
                               "Create operations from imported parts"};
    }
    std::vector<operation::SharedNode> enabled;
    operation::flatten_enabled_operations(roots, enabled);
    if (enabled.empty()) {
        return NothingToExport{"every operation is disabled", "Enable an operation"};
    }
    // This is the same selection run_generation starts from, so both agree on what can take part.
    // It keeps enabled root groups and nodes that use no preset without looking for a tool.
    if (kept_root_nodes(project).empty()) {
        return NothingToExport{
            "no enabled operation has a tool preset whose tool is in the project",
            "Give the operations a tool preset"};
    }
    return std::nullopt;
}

std::string left_out_warning(const generation::OperationFailure& failure) {
    return fmt::format("{} was left out of the toolpath: {}", failure.operation_name,
                       failure.message);
}

std::string deep_engagement_warning(const generation::DeepEngagement& found) {
    // Rounds to hundredths before formatting, so that the message does not show a long fraction:
    // 1.236 becomes 124 / 100 = 1.24.
    const auto hundredths = [](double mm) {
        return lib_base::format_plain(std::round(mm * 100.0) / 100.0);
    };
    return fmt::format(
        "{} cuts up to {} mm into the stock the earlier operations left, at X {} "
        "Y {}; it is meant to take no more than the allowance and a depth of cut "
        "({} mm)",
        found.operation_name, hundredths(found.depth), hundredths(found.x), hundredths(found.y),
        hundredths(found.limit));
}

CamResult<GcodeExport> export_gcode_job(const project::Project& project,
                                        const GcodeExportOptions& options,
                                        std::string_view base_name, std::string_view time_stamp) {
    // A project is made with its machine; the default record stands in
    // should one ever lack it.
    const project::SharedMachine shared_machine = project.machine();
    const project::Machine machine = shared_machine ? *shared_machine : project::Machine{};
    // Checked before the toolpath is looked at, so a missing tool is reported even when there is
    // nothing to cut yet.
    if (const std::vector<PocketlessTool> missing = tools_in_no_pocket(project); !missing.empty()) {
        return std::unexpected(
            CamError::invalid_state(missing_tools_message(missing, machine.name)));
    }
    // A datum given in the options overrides the project's for this export. The setup sheet below
    // gets this same value, so that it describes the zero the programs were written for.
    const project::ZDatum z_datum = options.z_datum.value_or(project.z_datum());
    const bool spoilboard = z_datum == project::ZDatum::Spoilboard;

    // The toolpath as it is now; a generation that finishes meanwhile
    // replaces the state's list, not this one.
    const std::shared_ptr<const std::vector<toolpath::plan::Toolpath>> snapshot =
        project.generation_state()->toolpath_segments();
    // The span does not own its toolpaths; `snapshot` has to outlive each use of it, down to the
    // cut-free check near the end. A missing list is treated as an empty one.
    const std::span<const toolpath::plan::Toolpath> toolpaths =
        snapshot ? std::span<const toolpath::plan::Toolpath>(*snapshot)
                 : std::span<const toolpath::plan::Toolpath>();
    // A job with nothing to cut is refused, not answered with a setup sheet
    // alone that reads as a finished export.
    if (!has_moves(toolpaths)) {
        return std::unexpected(nothing_to_export_error(project));
    }
    std::vector<ExportedProgram> exported =
        build_exported_programs(toolpaths, options.per_tool_files, machine.supports_tool_change);
    // Naming needs the complete list, because the names depend on the number of programs and on
    // each one's position. It has to come before the loop, which copies program.name into the
    // result.
    name_exported_programs(exported, base_name);

    GcodeExport result;
    // Each program's move times, estimated once for its summary and the sheet.
    std::vector<std::vector<double>> move_seconds;
    const toolpath::plan::MotionLimits limits = project::motion_limits(machine);
    // The position matters beyond the loop: it offsets the Haas program number, and move_seconds
    // gains one entry per pass, so that entry i belongs to exported[i] when the sheet is written.
    for (std::size_t i = 0; i < exported.size(); ++i) {
        const ExportedProgram& program = exported[i];
        const double thickness = project.stock().z;
        // Written as a negated comparison so that a NaN thickness is refused as well as zero and
        // negative ones.
        if (spoilboard && !(thickness > 0.0)) {
            return std::unexpected(CamError::invalid_argument(
                "Zeroing Z on the spoilboard needs the stock thickness; set it, or zero on the "
                "stock top"));
        }
        const bool laser = program.tool_type == tool::ToolClass::Laser;
        GcodeSettings settings;
        // With Z zero on the spoilboard, the stock top lies one thickness above it: 18 mm stock
        // gives a shift of 18. Laser programs and jobs zeroed on the stock top keep 0.
        settings.z_shift = spoilboard && !laser ? thickness : 0.0;
        settings.spoilboard_datum = spoilboard;
        settings.safe_z = project.safe_z();
        settings.machine = machine;
        settings.time_stamp = std::string(time_stamp);
        settings.tool_type = program.tool_type;
        settings.dialect = options.dialect;
        if (options.dialect == GcodeDialect::Haas && laser) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("{} machines have no {} tool", "HAAS", "laser")));
        }
        // The stage decides both the work offset and the machine frame, so a back program gets the
        // back side's values for both.
        const std::optional<ProgramStage> stage =
            toolpath::plan::program_stage(program.program.pass);
        settings.work_offset = stage_work_offset(project, stage);
        settings.machine_frame = machine_frame_for_side(project, stage);
        if (options.dialect == GcodeDialect::Haas) {
            // Files are numbered in run order: from a base of 100, the third file (i = 2) becomes
            // O102. A number out of range ends the export, even if earlier files were fine.
            CamResult<uint32_t> number = haas_program_number(*settings.machine, i);
            if (!number) {
                return std::unexpected(std::move(number.error()));
            }
            settings.program_number = *number;
        }
        CamResult<std::vector<std::string>> lines =
            write_gcode_program(settings, program.program.moves);
        if (!lines) {
            return std::unexpected(std::move(lines.error()));
        }
        // One slot per move, filled in place by the estimate. The reference points into
        // move_seconds and is valid until the next emplace_back, so it must not be kept past this
        // pass.
        std::vector<double>& seconds = move_seconds.emplace_back(program.program.moves.size(), 0.0);
        toolpath::plan::estimate_move_times(program.program.moves, limits, seconds);
        GcodeProgram out;
        // The summary reads the written lines, so it has to be made before they are moved into
        // out.gcode below.
        out.summary =
            program_summary(*lines, program.program.moves, settings, *settings.machine, seconds);
        out.name = program.name;
        out.tool_type = program.tool_type;
        out.gcode = std::move(*lines);
        // Only a program split off by tool has a section; a program that was not split is left
        // without a tool number and name here.
        if (program.section) {
            out.tool_number = program.section->tool_number;
            out.tool_name = program.section->label;
        }
        result.programs.push_back(std::move(out));
    }

    // The warnings keep a fixed order: tools split over files, operation advisories, operations
    // left out, deep engagements, then cut-free findings.
    result.warnings = exported_tool_split_warnings(
        exported, project.optimization().cross_operation_ordering_enabled);
    for (std::string& warning : operation_export_warnings(*project.root_group())) {
        result.warnings.push_back(std::move(warning));
    }
    // What the job found wrong with its own programs, beside them.
    for (const generation::OperationFailure& failure :
         project.generation_state()->operation_failures()) {
        result.warnings.push_back(left_out_warning(failure));
    }
    for (const generation::DeepEngagement& found : project.generation_state()->deep_engagements()) {
        result.warnings.push_back(deep_engagement_warning(found));
    }
    // Works on the snapshot the programs were written from, so the findings concern the exported
    // moves even if a new generation has finished since.
    for (const CutFreeFinding& found : cut_free_findings(project, toolpaths)) {
        result.warnings.push_back(cut_free_message(found));
    }
    // Written last because it takes the complete warning list; a warning added after this call
    // would be in the result but not on the sheet.
    result.setup_sheet = write_setup_sheet(project, time_stamp, options.dialect, z_datum, exported,
                                           result.warnings, move_seconds);
    result.setup_sheet_name = std::string(base_name) + "-setup";
    return result;
}

}  // namespace rid_uri::gcode
