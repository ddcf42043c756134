#pragma once
// The last step of loading a project: a two-sided project gets its Top and
// Bottom side groups as Root's first two children, and every other top-level
// node is sorted under them by the faces it cuts (files from before the side
// groups only mark each operation's face). A group that cuts both faces is
// split: its front work stays under Top, its back work moves into a new
// group of the same name under Bottom. Moved nodes have their faces reset
// to the front. A one-sided project is left as loaded.

#include "rid_uri/project/project.hpp"

namespace rid_uri::loader {

// Cannot fail; a Root holding two groups of one side keeps its order.
void load_operation_group_tree(const project::Project& project);

}  // namespace rid_uri::loader
