/*
 * Turns planned toolpaths into the list of programs to export, either one per toolpath or one per
 * tool section, and gives each a file name unique within the job. build_exported_programs leaves
 * the names empty, and name_exported_programs fills them in once the list is complete. List order
 * is run order, and the two-digit labels in file names and in the split-tool warnings both come
 * from it.
 */
#include "rid_uri/gcode/exported_programs.hpp"

#include <set>

#include <fmt/format.h>

#include "rid_uri/gcode/export_support.hpp"
#include "rid_uri/toolpath/plan/program_stage.hpp"

namespace rid_uri::gcode {
namespace {

using toolpath::plan::Toolpath;

// The 1-based run-order number with at least two digits.
std::string sequence_label(std::size_t index) {
    return fmt::format("{:02}", index + 1);
}

std::string_view tool_type_word(tool::ToolClass type) {
    switch (type) {
        case tool::ToolClass::Laser:
            return "laser";
        case tool::ToolClass::Drag:
            return "drag";
        case tool::ToolClass::Spindle:
            break;
    }
    return "rotary";
}

// The base name with path separators, drive colons and control characters
// replaced, so that a file name made from it stays in the caller's folder.
std::string safe_base_name(std::string_view base_name) {
    std::string out(base_name);
    for (char& c : out) {
        // Compared as unsigned: where char is signed, the bytes of a non-ASCII UTF-8 letter are
        // negative and would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    return out;
}

}  // namespace

tool::ToolClass program_tool_type(const Toolpath& program) {
    // A kind other than 1 and 2 counts as a spindle program, so an unknown value does not fail
    // here.
    switch (program.kind) {
        case 1:
            return tool::ToolClass::Laser;
        case 2:
            return tool::ToolClass::Drag;
        default:
            return tool::ToolClass::Spindle;
    }
}

// The tool class is taken from the whole toolpath, so the sections split from it share one class.
// An empty input gives an empty list.
std::vector<ExportedProgram> build_exported_programs(std::span<const Toolpath> programs,
                                                     bool per_tool_files,
                                                     bool supports_tool_change) {
    std::vector<ExportedProgram> out;
    for (const Toolpath& program : programs) {
        const tool::ToolClass type = program_tool_type(program);
        if (!per_tool_files) {
            out.push_back(ExportedProgram{program, {}, std::nullopt, type});
            continue;
        }
        for (check::ToolSection& section :
             check::split_program_by_tool(program, supports_tool_change)) {
            // Copied before `section` is moved into the same program, which needs the toolpath
            // both on its own and inside its section.
            Toolpath copy = section.toolpath;
            out.push_back(ExportedProgram{std::move(copy), {}, std::move(section), type});
        }
    }
    return out;
}

// A lone program gets the bare base name. Among several, with base "sign", the second program for
// tool 3 without a stage is "sign-02-T3", a stage goes between number and tool, and an unsplit
// program without a stage is "sign-laser" or the like, with no number.
void name_exported_programs(std::vector<ExportedProgram>& programs, std::string_view base_name) {
    const std::string base = safe_base_name(base_name);
    std::set<std::string> taken;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        ExportedProgram& p = programs[i];
        std::string name = base;
        if (programs.size() > 1) {
            const std::optional<toolpath::plan::ProgramStage> stage =
                toolpath::plan::program_stage(p.program.pass);
            const std::string kind = p.section ? fmt::format("T{}", p.section->tool_number)
                                               : std::string(tool_type_word(p.tool_type));
            if (stage) {
                name = fmt::format("{}-{}-{}-{}", base, sequence_label(i),
                                   toolpath::plan::to_string(*stage), kind);
            } else if (p.section) {
                name = fmt::format("{}-{}-{}", base, sequence_label(i), kind);
            } else {
                name = fmt::format("{}-{}", base, kind);
            }
        }
        // A repeated name would make one file overwrite another.
        std::string unique = name;
        // Two unsplit spindle programs without a stage become "sign-rotary" and "sign-rotary-2".
        // The suffixed name is tested too, since it may already be taken.
        for (int repeat = 2; taken.count(unique) != 0; ++repeat) {
            unique = fmt::format("{}-{}", name, repeat);
        }
        taken.insert(unique);
        p.name = std::move(unique);
    }
}

// Groups the files by tool number in order of first use. For files with T1, T2 and T1, T1 gets
// positions 0 and 2 and is warned about as "files 01 and 03", while T2 has one block and is not. A
// program without a section means the job was not split by tool, so there is nothing to report.
std::vector<std::string> exported_tool_split_warnings(std::span<const ExportedProgram> programs,
                                                      bool cross_operation_ordering) {
    std::vector<const check::ToolSection*> sections;
    std::vector<std::string> labels;
    std::vector<ToolBlocks> tools;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (!programs[i].section) {
            return {};
        }
        const check::ToolSection& section = *programs[i].section;
        sections.push_back(&section);
        labels.push_back(sequence_label(i));
        auto it = std::find_if(tools.begin(), tools.end(), [&](const ToolBlocks& t) {
            return t.tool_number == section.tool_number;
        });
        if (it == tools.end()) {
            tools.push_back(ToolBlocks{section.tool_number, {}});
            // push_back may move the vector's storage and invalidate `it`, so it is set again to
            // the new last entry.
            it = tools.end() - 1;
        }
        it->positions.push_back(i);
    }
    return tool_split_warnings(tools, sections, labels, cross_operation_ordering);
}

// Asks only the root's direct children, and skips those not effectively enabled; operations inside
// a group are not visited here.
std::vector<std::string> operation_export_warnings(const operation::OperationGroup& root) {
    std::vector<std::string> out;
    for (const operation::SharedNode& child : root.children()) {
        if (!child->effective_enabled()) {
            continue;
        }
        if (std::optional<std::string> warning = child->advisory()) {
            out.push_back(std::move(*warning));
        }
    }
    return out;
}

}  // namespace rid_uri::gcode
