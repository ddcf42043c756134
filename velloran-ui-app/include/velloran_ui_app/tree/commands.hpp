#pragma once
// The tree's small commands: which items a command on a row applies to, the
// New Group question, and the check boxes' set of switched-off items.
// GUI thread; locks are held only to copy.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/tree/state.hpp"

namespace velloran_ui_app::tree::controller {

class TreeController;

// The answer of a text question: none when cancelled.
using TextAnswer = std::move_only_function<void(std::optional<std::string> text)>;
// Asks for a text (title, prompt, initial text) and calls the answer once.
using AskText = std::function<void(std::string_view title, std::string_view prompt,
                                   std::string_view initial, TextAnswer answer)>;

// The whole operation selection, in its order, when it holds two or more
// ids and the clicked one among them; else the clicked id alone.
std::vector<std::string> operation_command_targets(const TreeController& controller,
                                                   std::string_view id);
// The selected paths when the clicked path is one of them; else the clicked
// id alone.
std::vector<std::string> path_command_targets(const TreeController& controller,
                                              std::string_view id);

// Asks "Create Group" and creates a group with the answer trimmed of white
// space; a cancelled or blank answer does nothing.
void ask_new_group_name(const TreeController& controller, const AskText& ask);

// Removes the id from the set (visible) or adds it; the set notifies only
// when that changed it.
void set_item_visible(state::HiddenIds& hidden_ids, std::string_view id, bool visible);

}  // namespace velloran_ui_app::tree::controller
