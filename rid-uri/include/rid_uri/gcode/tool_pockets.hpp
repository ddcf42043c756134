#pragma once
// Tools a job cuts with that sit in no pocket of the machine's tool changer:
// programs number tools by pocket, so the export refuses them and the
// project checks report them.

#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::gcode {

struct PocketlessTool {
    std::string tool_name;
    // The operations using the tool, in tree order (a repeated name twice).
    std::vector<std::string> operation_names;
    lib_base::Uuid tool_id;
    friend bool operator==(const PocketlessTool&, const PocketlessTool&) = default;
};

// The tools of the enabled operations that no pocket of the machine's tool
// table holds (matched by their own and their origin ids), in order of first
// use; lasers never need one. Empty when the machine has no tool table.
std::vector<PocketlessTool> tools_in_no_pocket(const project::Project& project);

}  // namespace rid_uri::gcode
