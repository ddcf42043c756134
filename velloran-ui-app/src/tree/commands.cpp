#include "velloran_ui_app/tree/commands.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "velloran_ui_app/controllers/name_answers.hpp"
#include "velloran_ui_app/tree/actions.hpp"
#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::tree::controller {

namespace {

bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<std::string> operation_command_targets(const TreeController& controller,
                                                   std::string_view id) {
    if (const std::optional<selection::Selection> bound = controller.bound_selection()) {
        std::vector<std::string> selected = bound->selected_operations->get();
        if (selected.size() >= 2 && contains(selected, id))
            return selected;
    }
    return {std::string(id)};
}

std::vector<std::string> path_command_targets(const TreeController& controller,
                                              std::string_view id) {
    if (const std::optional<selection::Selection> bound = controller.bound_selection()) {
        std::vector<std::string> selected = bound->selected_paths->get();
        if (contains(selected, id))
            return selected;
    }
    return {std::string(id)};
}

void ask_new_group_name(const TreeController& controller, const AskText& ask) {
    ask("Create Group", "Enter a name for the new group:", "New Group",
        controllers::names::create_group_answer(controller.actions));
}

void set_item_visible(state::HiddenIds& hidden_ids, std::string_view id, bool visible) {
    std::set<std::string> ids = hidden_ids.get();
    const bool changed = visible ? ids.erase(std::string(id)) > 0 : ids.emplace(id).second;
    if (changed)
        hidden_ids.set(std::move(ids));
}

}  // namespace velloran_ui_app::tree::controller
