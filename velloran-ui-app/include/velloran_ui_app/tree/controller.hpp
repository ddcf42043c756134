#pragma once
// The project tree's controller: follows the active project's session,
// rebuilds the whole model on every change of its lists (one coalesced
// rebuild per burst, on the GUI thread), recomposes the rows on every
// selection change, and publishes the rows the widget shows.
//
// Concurrency: the tree lock guards the TreeState and is held for a whole
// rebuild; while it is held, the locks of the session's observables and of
// the hidden ids are taken one at a time, briefly, and the binding lock may
// be taken (never the reverse order). The binding lock is otherwise held
// only to copy or swap handles. The published view is stored after the tree
// lock is released, because the widget's listener may call back in.
// Listeners registered on the session hold the controller weakly.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/tree/state.hpp"
#include "velloran_ui_app/tree/view.hpp"

namespace velloran_ui_session::handle {
class SessionHandle;
}

namespace velloran_ui_app::tree {

// The tree's project commands, filled by the window's wiring.
class TreeActions;

}  // namespace velloran_ui_app::tree

namespace velloran_ui_app::tree::controller {

namespace records = velloran_client::records;
using state::HiddenIds;
using state::TreeNodeKey;
using state::TreeRow;
using state::TreeState;
using state::TreeView;

inline constexpr std::string_view kLogTarget = "velloran_ui_app::tree::controller";

template <typename T>
using ListHandle = std::shared_ptr<lib_ui_kit::ObservableList<T>>;

// The handles of the bound project that the tree reads.
struct TreeBinding {
    ListHandle<records::PartStateDto> parts;
    // Groups included.
    ListHandle<records::OperationDto> operations;
    ListHandle<records::GroupDto> groups;
    ListHandle<records::ToolPresetDto> tool_presets;
    ListHandle<records::ToolDto> tools;
    // The project record, whose waste areas the tree reads.
    std::shared_ptr<lib_ui_kit::Observable<records::ProjectDto>> project;
    selection::Selection selection;

    // The session's lists and project cell with the tab's selection.
    static TreeBinding of_session(const velloran_ui_session::handle::SessionHandle& session,
                                  selection::Selection selection);
};

class TreeController : public std::enable_shared_from_this<TreeController> {
    struct Private {};

  public:
    // Builds the "No Project" tree and publishes it, and follows
    // `hidden_ids`: a change rebuilds the tree without revealing.
    static std::shared_ptr<TreeController> create(lib_ui_kit::Executor executor,
                                                  std::shared_ptr<HiddenIds> hidden_ids,
                                                  std::shared_ptr<selection::SelectionSlot> slot);
    TreeController(Private, lib_ui_kit::Executor executor, std::shared_ptr<HiddenIds> hidden_ids,
                   std::shared_ptr<selection::SelectionSlot> slot);
    ~TreeController();
    TreeController(const TreeController&) = delete;
    TreeController& operator=(const TreeController&) = delete;

    // What the widget shows; notified only when it changed.
    const std::shared_ptr<lib_ui_kit::Observable<TreeView>> tree_view;
    // Set once by the wiring, before the first command.
    std::shared_ptr<TreeActions> actions;
    const std::shared_ptr<selection::SelectionSlot> selection_slot;
    const std::shared_ptr<HiddenIds> hidden_ids;
    const lib_ui_kit::Executor executor;

    // Copies the bound lists, rebuilds the model, and publishes the rows;
    // with `reveal`, brings the selection into view.
    void refresh_project_tree(bool reveal);
    // Binds the tree to the active project, or unbinds it (which resets
    // the whole tree state), then rebuilds.
    void bind_tree_session(std::optional<TreeBinding> binding);
    // Queues one rebuild on the executor unless one is queued already.
    void schedule_tree_refresh();
    // After a selection change: reveal, compose and publish, no rebuild.
    void refresh_tree_view();
    // Expands or collapses one node and republishes, without scrolling.
    void set_node_expanded(const TreeNodeKey& key, bool expanded);
    // The row of the published view at that index.
    std::optional<TreeRow> tree_node_at(size_t row) const;
    // The bound project's selection, or none.
    std::optional<selection::Selection> bound_selection() const;
    // A copy of the bound project's record, or none.
    std::optional<records::ProjectDto> bound_project() const;

    // Runs `f` on the tree state under the tree lock. `f` may read the
    // session's observables and the hidden ids but must not set any.
    template <typename F>
    decltype(auto) with_tree_state(F&& f) {
        std::lock_guard lock(tree_mutex_);
        return std::forward<F>(f)(state_);
    }

  private:
    struct Bound {
        TreeBinding binding;
        // Six data lists and cells, then four selection cells.
        std::array<lib_ui_kit::SubscriptionId, 10> ids{};
    };

    void run_scheduled_refresh();
    std::optional<TreeBinding> binding_copy() const;
    void subscribe(Bound& bound);
    static void unsubscribe(const Bound& bound);

    mutable std::mutex tree_mutex_;
    TreeState state_;
    mutable std::mutex binding_mutex_;
    std::optional<Bound> binding_;
    std::atomic<bool> refresh_pending_{false};
    lib_ui_kit::SubscriptionId hidden_ids_subscription_ = 0;
};

// Every path id of the setup's waste areas.
std::set<std::string> collect_waste_path_ids(const records::ProjectDto& project);
// The tools the operations use through their presets, each once, in order
// of first use.
std::vector<records::ToolDto> collect_used_tools(
    const std::vector<records::OperationDto>& operations,
    const std::vector<records::ToolPresetDto>& tool_presets,
    const std::vector<records::ToolDto>& tools);

}  // namespace velloran_ui_app::tree::controller
