#pragma once
// The checks of a two-sided project: the pins fit in the stock, every
// operation sits in a side group, the pin holes are cut and cut from the
// front, no other cut comes near a pin, and nothing on the back cuts a part
// free before the last turn.

#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::check {

// The issues in the order the checks run; empty for a one-sided project.
// A cut near a pin is found by intersecting the operation's footprint with
// the pin zones (an area above 1e-6 mm²); a footprint that cannot be built
// is passed over.
std::vector<ValidationIssue> two_sided_issues(const project::Project& project);

}  // namespace rid_uri::check
