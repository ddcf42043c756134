#pragma once
// What the job would refuse of a V-carve's shapes, told before it runs, so
// that a setup the checks pass is one that generates. It never computes a
// medial axis: it reads the operation's medial cache when that holds the
// shape's axis, and otherwise decides from unions and insets of the shape,
// the tests planning itself makes.

#include <vector>

#include "rid_uri/check/validation_issue.hpp"

namespace rid_uri::operation::vcarve {

class VCarveOperation;

// The findings about the shapes the operation carves (the edge and islands,
// or each region its path selector matches), each with the operation's
// display name as source and a suggestion, in this order:
// - a depth of cut that would carve in more levels than the limit (alone);
// - a selector that matches no path: a warning, the carve cuts nothing;
// - matched paths that are open (critical);
// - shapes whose outlines cannot be united, or enclose no area (critical);
// - shapes wider than the bit reaches where nothing takes the rest: flat
//   bottom off and the shape carved whole, as a selector's copies and bits
//   without a cutting height or a V angle are (critical);
// - shapes nowhere wider than the bit's tip, where the carve has no move
//   (critical);
// - the layers a shape too wide for the bit would be cut in, refused
//   (ridges as tall as the bit, too many layers; critical).
// Shapes that fail one way are named together, a few by name and the
// rest counted. Parameters that do not resolve, and a missing or open
// edge without a selector, add nothing: the operation's own checks and the
// shared ones report those.
std::vector<check::ValidationIssue> carve_issues(const VCarveOperation& op);

}  // namespace rid_uri::operation::vcarve
