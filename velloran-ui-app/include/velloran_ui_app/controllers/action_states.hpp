#pragma once
// Which project actions make sense now: recomputed whenever the active
// tab's selection, its project state or the current machine changes, and
// handed to the view as one ActionStates record.
//
// Concurrency: the binding lock serialises refreshes and is held only
// while the record is computed (each cell's own lock is taken inside it,
// one at a time); the view is called after it was released, on whichever
// thread made the change.

#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "lib_ui_kit/observable.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/view.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::action_states {

using view::ActionStates;

class ActionStateController : public std::enable_shared_from_this<ActionStateController> {
    struct Private {};

  public:
    static std::shared_ptr<ActionStateController> create(
        std::shared_ptr<view::ViewSlot> view,
        std::shared_ptr<services::machine::MachineState> machines);
    ActionStateController(Private, std::shared_ptr<view::ViewSlot> view,
                          std::shared_ptr<services::machine::MachineState> machines);
    ~ActionStateController();
    ActionStateController(const ActionStateController&) = delete;
    ActionStateController& operator=(const ActionStateController&) = delete;

    struct Binding {
        selection::Selection selection;
        std::shared_ptr<velloran_ui_session::handle::SessionHandle> session;
    };
    // Moves the refresh listeners to the tab's cells (none: no tab), then
    // refreshes.
    void bind_action_states(std::optional<Binding> binding);
    // Computes the record and hands it to the view, when one is bound.
    void refresh_action_states();
    // The record as it stands now.
    ActionStates compute_action_states();

  private:
    struct Bound {
        selection::Selection selection;
        std::shared_ptr<lib_ui_kit::Observable<velloran_client::records::ProjectDto>> project;
        // current_path, selected_paths, selected_part, the project cell.
        std::array<lib_ui_kit::SubscriptionId, 4> ids{};
    };
    static void unsubscribe(const Bound& bound);
    ActionStates compute_locked();

    const std::shared_ptr<view::ViewSlot> view_;
    const std::shared_ptr<services::machine::MachineState> machines_;
    std::mutex mutex_;
    std::optional<Bound> bound_;
};

}  // namespace velloran_ui_app::controllers::action_states
