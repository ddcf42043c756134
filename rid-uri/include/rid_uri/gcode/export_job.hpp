#pragma once
// The G-code export of a project's current toolpath: the programs as lines
// with their summaries, the warnings for the operator and the setup sheet.
// It writes no file and changes nothing in the project.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/gcode/program_summary.hpp"
#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::gcode {

// The first program number of a Haas export when the machine sets none,
// and the highest number a Haas control takes.
inline constexpr int32_t kDefaultHaasProgramNumber = 1000;
inline constexpr int32_t kMaxHaasProgramNumber = 99999;

struct GcodeExportOptions {
    // Each contiguous run of one tool becomes its own program.
    bool per_tool_files = false;
    // Where Z0 is set for this export; none takes the project's.
    std::optional<project::ZDatum> z_datum;
    GcodeDialect dialect = GcodeDialect::Grbl;
};

// One exported program.
struct GcodeProgram {
    std::string name;  // file name without extension
    tool::ToolClass tool_type = tool::ToolClass::Spindle;
    std::vector<std::string> gcode;  // the writer's lines
    // The section's tool number and label, for per-tool files.
    std::optional<int32_t> tool_number;
    std::optional<std::string> tool_name;
    GcodeProgramSummary summary;
};

struct GcodeExport {
    std::vector<GcodeProgram> programs;  // in run order
    // The tool split's, the operations', and those the job raised: the
    // operations it left out, the finishes it found cutting too deep and the
    // cuts it runs on a part already cut free.
    std::vector<std::string> warnings;
    std::string setup_sheet_name;  // base name + "-setup"
    std::string setup_sheet;
};

// Why a project as it stands gives no toolpath to export, with what to do
// about it; none when some enabled operation can be machined.
struct NothingToExport {
    std::string reason;      // "every operation is disabled"
    std::string suggestion;  // "Enable an operation"
};
// In this order: no operation anywhere in the tree; no enabled operation
// (groups' flags count); no enabled top-level node that generation keeps
// (each lacks a tool preset whose tool is in the project).
std::optional<NothingToExport> nothing_to_export(const project::Project& project);

// "{operation} was left out of the toolpath: {why}", for an operation the
// last job left out because it failed.
std::string left_out_warning(const generation::OperationFailure& failure);

// "{finish} cuts up to {depth} mm into the stock the earlier operations
// left, at X {x} Y {y}; ...", its figures in hundredths, for a finish the
// last job found engaging too deep.
std::string deep_engagement_warning(const generation::DeepEngagement& found);

// The export of the toolpath the project's generation state holds when the
// call takes it (a later generation does not change a running export): the
// tools the job needs loaded, the programs cut per stage (and per tool run
// with `per_tool_files`) and named after `base_name`, each written for the
// options' dialect and summarised, the warnings, and the setup sheet with
// `time_stamp`, which every program's header carries too, so that the same
// toolpath exported with the same stamp gives the same bytes. The first
// refusal ends the export and is all it returns: InvalidState for tools in
// no pocket of the tool table; InvalidState "nothing to export: " and the
// reason when no program has a move (nothing_to_export's reason, else the
// last generation's failure, else no generation yet); InvalidArgument for
// a spoilboard datum without stock thickness, a laser program on a Haas
// control, or a Haas program number outside O1 to O99999; the writer's own
// refusal of a program. Runs on the caller's thread; each project field is
// read under the project's lock for that read only.
[[nodiscard]] CamResult<GcodeExport> export_gcode_job(const project::Project& project,
                                                      const GcodeExportOptions& options,
                                                      std::string_view base_name,
                                                      std::string_view time_stamp);

}  // namespace rid_uri::gcode
