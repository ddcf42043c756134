#pragma once
// What the pocket family's checks report and its generate step refuses alike:
// a path that cannot bound an area, and a shape the tool's centre cannot
// enter. The check names the tool under the operation's name; the generate
// step's error carries the operation's name itself, as a failed generation
// reaches the user without one.

#include <optional>
#include <string>

#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation::pocket {

// A path the operation's region is made from that is not closed, with the
// part it plays ("edge", "island", "kept shape").
struct OpenPath {
    std::string role;
    path::PathPtr path;
};

// The first open path among the shapes the user chose: a pocket's edge, a
// facing's own edge (not the stock rectangle), then the islands (for clear
// outside the kept outline first). None when all are closed or there is no
// project to find them in.
std::optional<OpenPath> first_open_path(const PocketOperation& op);

// "The edge Outline must be a closed path" ("The island must be a closed
// path" for an unnamed one).
std::string open_path_text(const OpenPath& open);

// "Shape is too small for the selected tool 6 mm flat (6.00 mm)": the tool's
// name and its width at the radius the region was shrunk by.
std::string too_small_text(const PocketOperation& op, double radius);

}  // namespace rid_uri::operation::pocket
