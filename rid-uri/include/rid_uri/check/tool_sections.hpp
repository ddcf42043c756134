#pragma once
// A program cut at its tool changes into sections that each run on their
// own: every section after the first opens by restoring the tool, the
// position and the coolant the sections before it left behind.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::check {

struct ToolSection {
    // The section's moves and group spans; no collision events or keep-out
    // intrusions; the source program's kind and pass.
    toolpath::plan::Toolpath toolpath;
    // The label of the tool change that opens the section; none when the
    // section does not open with one.
    std::optional<std::string> label;
    // That tool change's tool number; 0 without one.
    int32_t tool_number = 0;

    friend bool operator==(const ToolSection&, const ToolSection&) = default;
};

// The program's sections in program order, at least one: cut before every
// tool change but a first move's. A later section opens with a header in
// place of its tool change: the tool change (copied when the machine changes
// tools itself, `keep_tool_change`, else a silent one with the same target,
// number and label), the rapids the program planned from home for that tool
// change (SectionTravel), a rapid to its target, and the coolant mode the
// earlier sections left on, when not OFF. A section before a tool change ends
// with the rapids planned from there towards home. Group spans that start in a section follow
// it, shifted past the header and cut at the section's end.
std::vector<ToolSection> split_program_by_tool(const toolpath::plan::Toolpath& program,
                                               bool keep_tool_change);

}  // namespace rid_uri::check
