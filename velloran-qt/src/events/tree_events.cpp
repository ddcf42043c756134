#include "velloran_qt/tree_events.hpp"

#include <Qt>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velloran_qt/dialogs.hpp"
#include "velloran_ui_app/controllers/name_answers.hpp"
#include "velloran_ui_app/controllers/waste.hpp"
#include "velloran_ui_app/selection/tree_clicks.hpp"
#include "velloran_ui_app/tree/actions.hpp"
#include "velloran_ui_app/tree/commands.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_app/tree/reorder.hpp"

namespace velloran_qt::events {

namespace {

namespace tree = velloran_ui_app::tree;
namespace reorder = velloran_ui_app::tree::reorder;
namespace records = velloran_client::records;
namespace waste = velloran_ui_app::controllers::waste;
namespace names = velloran_ui_app::controllers::names;
using tree::state::NodeKind;
using tree::state::TreeRow;

std::vector<records::OperationDto> snapshot_operations(TreeController& controller) {
    return controller.with_tree_state([](const tree::state::TreeState& s) {
        return s.snapshot ? s.snapshot->operations : std::vector<records::OperationDto>{};
    });
}

bool names_group(const std::vector<records::OperationDto>& operations, std::string_view id) {
    for (const records::OperationDto& op : operations)
        if (op.id == id)
            return op.type == "group";
    return false;
}

// Deletes the selection: its operations, else its part.
bool delete_selected(TreeController& controller) {
    const std::shared_ptr<tree::TreeActions> actions = controller.actions;
    const auto selection = controller.bound_selection();
    if (!actions || !selection)
        return false;
    const std::vector<std::string> operations = selection->selected_operations->get();
    if (!operations.empty()) {
        velloran_ui_app::selection::deselect_all(*controller.selection_slot);
        for (const std::string& id : operations)
            actions->delete_operation(id);
        return true;
    }
    if (const std::optional<std::string> part = selection->selected_part->get()) {
        velloran_ui_app::selection::deselect_all(*controller.selection_slot);
        actions->delete_part(*part);
        return true;
    }
    return false;
}

// Shows a failed waste write while the dialog service lives.
velloran_ui_app::tree::WasteAreasFailed waste_failure(
    std::weak_ptr<dialogs::DialogService> dialogs) {
    return [dialogs = std::move(dialogs)](std::string text) {
        if (const auto shown = dialogs.lock())
            shown->show_error(std::string(waste::kNotMarkedPrefix) + text);
    };
}

// Asks for the depth and side, then writes the project's list with one new
// area over the paths the menu applies to. The list is the one the project
// held when the form opened.
void mark_waste(TreeController& controller, const std::shared_ptr<dialogs::DialogService>& dialogs,
                std::string_view path_id) {
    const std::shared_ptr<tree::TreeActions> actions = controller.actions;
    const std::optional<records::ProjectDto> project = controller.bound_project();
    if (!actions || !project)
        return;
    std::vector<std::string> targets = tree::controller::path_command_targets(controller, path_id);
    if (targets.empty())
        return;
    velloran_ui_app::services::dialogs::FormRequest form =
        waste::waste_form_request(targets.size(), waste::waste_form_values(*project));
    dialogs::FormRequest request{std::move(form.title), std::move(form.accept_text),
                                 std::move(form.rows), std::move(form.values), form.flags != 0};
    dialogs->open_form_dialog(
        std::move(request),
        [actions, weak = std::weak_ptr(dialogs), targets = std::move(targets),
         areas = project->waste_areas](std::optional<dialogs::FormValues> values) mutable {
            if (!values)
                return;
            std::optional<records::WasteAreaDto> area =
                waste::waste_area_from_answer(*values, targets);
            if (!area)
                return;
            actions->set_waste_areas(waste::waste_areas_with(areas, std::move(*area)),
                                     waste_failure(std::move(weak)));
        });
}

// Writes the project's list without the areas of the paths the menu
// applies to, at once, even when none held them.
void unmark_waste(TreeController& controller,
                  const std::shared_ptr<dialogs::DialogService>& dialogs,
                  std::string_view path_id) {
    const std::shared_ptr<tree::TreeActions> actions = controller.actions;
    const std::optional<records::ProjectDto> project = controller.bound_project();
    if (!actions || !project)
        return;
    const std::vector<std::string> targets =
        tree::controller::path_command_targets(controller, path_id);
    actions->set_waste_areas(waste::waste_areas_without(project->waste_areas, targets),
                             waste_failure(dialogs));
}

}  // namespace

bool tree_key(TreeController& controller, int key) {
    using velloran_ui_app::selection::CursorMove;
    using velloran_ui_app::selection::move_tree_cursor;
    switch (key) {
        case Qt::Key_Up:
            return move_tree_cursor(controller, CursorMove::Up);
        case Qt::Key_Down:
            return move_tree_cursor(controller, CursorMove::Down);
        case Qt::Key_Left:
            return move_tree_cursor(controller, CursorMove::Left);
        case Qt::Key_Right:
            return move_tree_cursor(controller, CursorMove::Right);
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            return delete_selected(controller);
        default:
            return false;
    }
}

void tree_checked(TreeController& controller, uint64_t row, bool checked) {
    const std::vector<records::OperationDto> operations = snapshot_operations(controller);
    const std::optional<TreeRow> node = controller.tree_node_at(row);
    if (!node)
        return;
    tree::state::HiddenIds& hidden = *controller.hidden_ids;
    const std::shared_ptr<tree::TreeActions> actions = controller.actions;
    const std::string& id = node->key.id;
    const auto check_group = [&] {
        if (actions)
            actions->set_operation_enabled(id, checked);
        for (const std::string& child : tree::state::group_child_ids(operations, id))
            tree::controller::set_item_visible(hidden, child, checked);
    };
    switch (node->key.kind) {
        case NodeKind::Part:
            tree::controller::set_item_visible(hidden, id, checked);
            return;
        case NodeKind::Group:
            check_group();
            return;
        case NodeKind::Operation:
            if (names_group(operations, id)) {
                check_group();
                return;
            }
            for (const std::string& target :
                 tree::controller::operation_command_targets(controller, id)) {
                if (actions)
                    actions->set_operation_enabled(target, checked);
                tree::controller::set_item_visible(hidden, target, checked);
            }
            return;
        default:
            return;
    }
}

bool tree_drag_start(TreeController& controller, uint64_t row) {
    return reorder::tree_drag_start(controller, row);
}

DropIndicator tree_drag_over(TreeController& controller, uint64_t row, bool lower_half) {
    // The codes are the widget's indicators, one for one.
    return static_cast<DropIndicator>(reorder::tree_drag_over(controller, row, lower_half));
}

void tree_drop(TreeController& controller, uint64_t row, bool lower_half) {
    reorder::tree_drop(controller, row, lower_half);
}

void tree_drag_end(TreeController& controller) {
    reorder::tree_drag_end(controller);
}

void tree_menu(TreeController& controller, const std::shared_ptr<dialogs::DialogService>& dialogs,
               uint64_t row, std::string_view action, std::string_view argument) {
    const std::optional<TreeRow> node = controller.tree_node_at(row);
    const std::shared_ptr<tree::TreeActions> actions = controller.actions;
    if (!node || !actions)
        return;
    const NodeKind kind = node->key.kind;
    const std::string& id = node->key.id;
    const auto targets = [&] {
        return tree::controller::operation_command_targets(controller, id);
    };
    if (action == "new-group") {
        tree::controller::ask_new_group_name(
            controller, [&dialogs](std::string_view title, std::string_view prompt,
                                   std::string_view initial, tree::controller::TextAnswer answer) {
                dialogs->prompt_text(title, prompt, initial, std::move(answer));
            });
    } else if (kind == NodeKind::Operation) {
        if (action == "move-to-group") {
            for (const std::string& target : targets())
                actions->move_operation_to_group(target, std::string(argument));
        } else if (action == "remove-from-group") {
            for (const std::string& target : targets())
                actions->move_operation_to_group(target, std::nullopt);
        } else if (action == "move-up" || action == "move-down") {
            reorder::move_operation_step(*actions, id, action == "move-down");
        } else if (action == "delete-operation") {
            const std::vector<std::string> doomed = targets();
            velloran_ui_app::selection::deselect_all(*controller.selection_slot);
            for (const std::string& target : doomed)
                actions->delete_operation(target);
        }
    } else if (kind == NodeKind::Group) {
        if (action == "rename-group") {
            const std::string current =
                tree::state::group_label(snapshot_operations(controller), id);
            dialogs->prompt_text("Rename Group", "Enter a new name for the group:", current,
                                 names::rename_group_answer(actions, id));
        } else if (action == "delete-group") {
            actions->delete_group(id);
        }
    } else if (kind == NodeKind::Part) {
        if (action == "delete-part") {
            velloran_ui_app::selection::deselect_all(*controller.selection_slot);
            actions->delete_part(id);
        }
    } else if (kind == NodeKind::Path) {
        if (action == "rename-path") {
            dialogs->prompt_text("Rename Path", "Enter a new name for the path:", "",
                                 names::rename_path_answer(actions, id, node->key.second));
        } else if (action == "mark-waste") {
            mark_waste(controller, dialogs, node->key.second);
        } else if (action == "unmark-waste") {
            unmark_waste(controller, dialogs, node->key.second);
        }
    }
}

}  // namespace velloran_qt::events
