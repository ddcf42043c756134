#include "velloran_ui_app/controllers/action_states.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::controllers::action_states {

std::shared_ptr<ActionStateController> ActionStateController::create(
    std::shared_ptr<view::ViewSlot> view,
    std::shared_ptr<services::machine::MachineState> machines) {
    return std::make_shared<ActionStateController>(Private{}, std::move(view), std::move(machines));
}

ActionStateController::ActionStateController(
    Private, std::shared_ptr<view::ViewSlot> view,
    std::shared_ptr<services::machine::MachineState> machines)
    : view_(std::move(view)), machines_(std::move(machines)) {}

ActionStateController::~ActionStateController() {
    if (bound_)
        unsubscribe(*bound_);
}

void ActionStateController::unsubscribe(const Bound& bound) {
    bound.selection.current_path->unsubscribe(bound.ids[0]);
    bound.selection.selected_paths->unsubscribe(bound.ids[1]);
    bound.selection.selected_part->unsubscribe(bound.ids[2]);
    bound.project->unsubscribe(bound.ids[3]);
}

void ActionStateController::bind_action_states(std::optional<Binding> binding) {
    std::optional<Bound> next;
    if (binding) {
        // Weak: the cells outlive a rebind only until the listeners are
        // taken off, and must not keep the controller alive.
        const auto refresh = [weak = weak_from_this()](const auto&) {
            if (auto strong = weak.lock())
                strong->refresh_action_states();
        };
        Bound bound{binding->selection, binding->session->project, {}};
        bound.ids[0] = bound.selection.current_path->subscribe(refresh);
        bound.ids[1] = bound.selection.selected_paths->subscribe(refresh);
        bound.ids[2] = bound.selection.selected_part->subscribe(refresh);
        bound.ids[3] = bound.project->subscribe(refresh);
        next = std::move(bound);
    }
    std::optional<Bound> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(bound_, std::move(next));
    }
    if (previous)
        unsubscribe(*previous);
    refresh_action_states();
}

ActionStates ActionStateController::compute_locked() {
    ActionStates states;
    const std::optional<velloran_client::records::MachineDto> machine =
        machines_->current_machine();
    if (bound_) {
        states.project_open = 1;
        const std::set<std::string> waste =
            tree::controller::collect_waste_path_ids(bound_->project->get());
        const selection::IdList selected = bound_->selection.selected_paths->get();
        states.waste_selected =
            std::any_of(selected.begin(), selected.end(),
                        [&](const std::string& id) { return waste.contains(id); });
        states.path_current = bound_->selection.current_path->get().has_value();
        states.part_selected = bound_->selection.selected_part->get().has_value();
    }
    if (machine) {
        states.machine_spindle = machine->supports_spindle;
        states.machine_laser = machine->supports_laser;
    }
    return states;
}

ActionStates ActionStateController::compute_action_states() {
    std::lock_guard lock(mutex_);
    return compute_locked();
}

void ActionStateController::refresh_action_states() {
    const ActionStates states = compute_action_states();
    if (const std::shared_ptr<view::UiView> view = view_->get())
        view->show_action_states(states);
}

}  // namespace velloran_ui_app::controllers::action_states
