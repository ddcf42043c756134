#pragma once
// The last step of loading a project: a two-sided project gets its Top and
// Bottom side groups as Root's first two children, and every other top-level
// node is sorted under them by the faces it cuts (files from before the side
// groups only mark each operation's face). A group that cuts both faces is
// split: its front work stays under Top, its back work moves into a new
// group of the same name under Bottom. Moved nodes have their faces reset
// to the front. A one-sided project is left as loaded.

#include <optional>

#include "rid_uri/error.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"

namespace rid_uri::loader {

// Cannot fail; a Root holding two groups of one side keeps its order.
void load_operation_group_tree(const project::Project& project);

// The setup route's change of the two-sided setting, the tree following it.
// Turning one-sided is refused while Bottom holds anything (the project's
// check, nothing changed); otherwise the setting is stored, then the tree
// rebuilt: one-sided, each side group gives way to its children in its
// place under Root and leaves the project; two-sided, as
// load_operation_group_tree. "twoSided" fires with the old and new setting
// unless both are none or equal (a NaN equal to a NaN); generation is
// requested in any case.
[[nodiscard]] CamResult<void> change_two_sided(project::Project& project,
                                               std::optional<project::TwoSided> setting);

}  // namespace rid_uri::loader
