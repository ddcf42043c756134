#pragma once
// What the tree's one-line name questions do with their answer ("Rename
// Path", "Rename Group", "Create Group"): the text trimmed of white space,
// a cancelled or blank answer dropped, the name handed to the tree's edit
// operation. Each answer owns what its question captured and is called
// once, on the GUI thread; the name is sent even when it equals the current
// one.

#include <memory>
#include <optional>
#include <string>

#include "velloran_ui_app/tree/actions.hpp"
#include "velloran_ui_app/tree/commands.hpp"

namespace velloran_ui_app::controllers::names {

using tree::controller::TextAnswer;

// The answer trimmed at both ends; none when cancelled or blank.
[[nodiscard]] std::optional<std::string> clean_name_answer(
    const std::optional<std::string>& answer);

// Renames the path (its part and its own id, as the tree menu gave them).
[[nodiscard]] TextAnswer rename_path_answer(std::shared_ptr<tree::TreeActions> actions,
                                            std::string part_id, std::string path_id);
[[nodiscard]] TextAnswer rename_group_answer(std::shared_ptr<tree::TreeActions> actions,
                                             std::string group_id);
[[nodiscard]] TextAnswer create_group_answer(std::shared_ptr<tree::TreeActions> actions);

}  // namespace velloran_ui_app::controllers::names
