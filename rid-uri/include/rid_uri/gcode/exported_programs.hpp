#pragma once
// The files of a G-code export: the generated programs as they are, or cut
// at every tool change into one file per run of one tool, each named after
// the export's base name, and the warnings the export reports with them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/check/tool_sections.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode {

struct ExportedProgram {
    // What is written: a copy of the program, or of the section's toolpath.
    toolpath::plan::Toolpath program;
    // The file name without extension; empty until named.
    std::string name;
    // The section this file holds, with per-tool files.
    std::optional<check::ToolSection> section;
    // The source program's tool type.
    tool::ToolClass tool_type = tool::ToolClass::Spindle;
};

// The tool type of a program's kind (0 spindle, 1 laser, 2 drag).
tool::ToolClass program_tool_type(const toolpath::plan::Toolpath& program);

// One file per program in run order, or with `per_tool_files` one per
// section of each program (split_program_by_tool, keeping the tool changes
// when the machine changes tools itself). Deep copies, unnamed.
std::vector<ExportedProgram> build_exported_programs(
    std::span<const toolpath::plan::Toolpath> programs, bool per_tool_files,
    bool supports_tool_change);

// Names every file: `base_name` alone for a single file; else the base
// name, the two-digit run-order number where a stage or a section needs it,
// the stage word and the tool type word or "T" and the section's tool
// number ("sign-rotary", "sign-01-T1", "sign-02-front-rotary",
// "sign-03-back-T1"). Path separators, ":" and control characters in the
// base name become "_", so no name reaches outside the caller's folder; a
// name met again gets "-2", "-3", ... so no file overwrites another.
void name_exported_programs(std::vector<ExportedProgram>& programs, std::string_view base_name);

// The warnings about tools whose sections lie in more than one file; none
// unless every file holds a section. Tools are told apart by number; the
// advice follows whether cross-operation ordering is on.
std::vector<std::string> exported_tool_split_warnings(std::span<const ExportedProgram> programs,
                                                      bool cross_operation_ordering);

// The export warnings of the enabled operations directly under the root,
// in tree order.
std::vector<std::string> operation_export_warnings(const operation::OperationGroup& root);

}  // namespace rid_uri::gcode
