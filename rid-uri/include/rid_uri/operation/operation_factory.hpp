#pragma once
// The operation kinds by their type texts: what a project file's operation
// row and the server's create request name.

#include <string>
#include <string_view>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {

// A new operation of the kind the whole text names exactly (case-sensitive;
// "helical_contour" makes a contour, "facing" and "clear_outside" the pocket
// in that mode), with the id and name and the kind's initial settings, no
// edge and no islands; null for any other text ("group" included).
SharedNode create_operation(std::string_view type, lib_base::Uuid id, std::string name);

}  // namespace rid_uri::operation
