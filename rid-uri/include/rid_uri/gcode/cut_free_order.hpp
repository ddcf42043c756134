#pragma once
// Cuts on a part after the cut that frees it. A mill contour cut through the
// stock with no tabs holding it frees what its edge encloses: an operation
// cutting inside that edge afterwards cuts a part that may have moved. The
// order is known before a job (the tree's, when cross-operation ordering is
// off, or across a pause, which the ordering never moves a group over) and
// after it (the programs' groups).

#include <span>
#include <string>
#include <vector>

#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode {

struct CutFreeFinding {
    std::string later;  // the operation that runs after the part is free
    std::string first;  // the through cut that frees it
    friend bool operator==(const CutFreeFinding&, const CutFreeFinding&) = default;
};

// Each pair once, the programs' first (in the order their groups run), then
// the tree's (of a one-sided project only); empty when no enabled operation
// frees a part.
std::vector<CutFreeFinding> cut_free_findings(const project::Project& project,
                                              std::span<const toolpath::plan::Toolpath> programs);

// "{later} runs after {first}, which cuts the part free: the part may have
// moved".
std::string cut_free_message(const CutFreeFinding& finding);

}  // namespace rid_uri::gcode
