#pragma once
// The property panel's controller: bound to the active project's session
// and selection, it decides what the panel is for, takes a snapshot of
// everything the builders read, builds the rows and publishes them, telling
// its listeners only when a row really changed (a field being typed in is
// not disturbed by an unrelated refresh). Changes of the project's lists and
// of the selection are collapsed into one refresh on the GUI thread.
//
// Concurrency: the binding and the sources are guarded by the sources
// mutex, the subject, focus, snapshot and draft by the state mutex, the
// published rows by the rows mutex. Lock order: sources (the cells' and the
// library's own locks taken and released inside it), then, once released,
// state, then, once released, rows; listeners are called with no lock held.
// The cells' listeners run on whichever thread changed them and only post;
// every refresh runs on the GUI thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/effects.hpp"
#include "velloran_ui_app/properties/panel.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_app/tree/state.hpp"

namespace velloran_ui_app::properties {

using tree::state::TreeNodeKey;
using PanelRows = std::vector<FormField>;

// The library's material names that are not blank (untrimmed), sorted by
// byte order, each once; empty without a replica.
[[nodiscard]] std::vector<std::string> library_material_names(
    const velloran_client::library::LibraryReplica* replica);
[[nodiscard]] std::vector<std::string> library_material_names(
    const std::vector<records::MaterialDto>& materials);
// The machines the project panel offers: those switched on, and the
// project's own machine whether switched on or not, in library order.
[[nodiscard]] std::vector<records::MachineDto> panel_machines(
    const std::vector<records::MachineDto>& machines,
    const std::optional<std::string>& project_machine);

// What the panel is for, from the selection the snapshot holds and the
// tree node that has the focus; NoPanel without a snapshot.
[[nodiscard]] PanelSelection decide_panel_subject(const PanelSnapshot* inputs,
                                                  const std::optional<TreeNodeKey>& focus);

// The active project's lists and cells with its selection: the same ten
// the tree follows.
using PanelBinding = tree::controller::TreeBinding;

// Where the refresh reads what is not the project's: each may be empty.
struct PanelSources {
    std::function<std::shared_ptr<velloran_client::library::LibraryReplica>()> library;
    std::function<std::vector<records::OperationTypeDto>()> operation_types;
    std::function<prefs::Preferences()> preferences;
};

// One edit decided under the state lock, with the snapshot it was read
// against (shared, never changed).
struct DispatchedEdit {
    std::vector<PanelEffect> effects;
    std::shared_ptr<const PanelSnapshot> snapshot;
    // What the panel was for when the edit was decided.
    PanelSelection subject;
};

class PropertyPanel : public std::enable_shared_from_this<PropertyPanel> {
    struct Private {};

  public:
    // `ui_executor` runs a task on the GUI thread.
    static std::shared_ptr<PropertyPanel> create(lib_ui_kit::Executor ui_executor,
                                                 PanelSources sources);
    PropertyPanel(Private, lib_ui_kit::Executor ui_executor, PanelSources sources);
    ~PropertyPanel();
    PropertyPanel(const PropertyPanel&) = delete;
    PropertyPanel& operator=(const PropertyPanel&) = delete;

    // GUI thread. Takes the previous binding's listeners out, subscribes a
    // refresh request on the new one's ten cells (parts, operations, groups,
    // tool presets, tools, project; selected part, paths, operations,
    // group), clears the focus and refreshes once.
    void bind_session(std::optional<PanelBinding> binding);
    // Any thread: one refresh is posted to the GUI thread unless one is
    // already waiting, which will see this change too.
    void request_panel_refresh();
    // GUI thread: the tree's focused node; refreshes only when it changed.
    void set_panel_subject(std::optional<TreeNodeKey> focus);
    // GUI thread: snapshot, subject, rows, and the listeners told when the
    // rows differ from the published ones.
    void refresh_property_panel();
    // Any thread: a copy of everything the builders read, taken from the
    // bound project's cells and the sources; null while nothing is bound.
    // The refresh's first step.
    [[nodiscard]] std::shared_ptr<const PanelSnapshot> take_snapshot() const;

    // Any thread: decides one edit against the shown snapshot (the draft
    // may change); none while no project is bound.
    [[nodiscard]] std::optional<DispatchedEdit> dispatch_edit(std::string_view key,
                                                              std::string_view value);

    // Any thread: a write of the edit of `key`, decided while the panel was
    // for `subject`, was refused: unless the panel has moved on, the
    // message stands at that row, held holding-tab texts are dropped (the
    // rows show what is stored) and a refresh is posted.
    void show_refused_write(const PanelSelection& subject, std::string key, std::string message);

    PanelRows rows() const;
    // Called with the new rows, in registration order, with no lock held.
    lib_ui_kit::SubscriptionId subscribe_rows(std::function<void(const PanelRows&)> listener);
    void unsubscribe_rows(lib_ui_kit::SubscriptionId id);

    PanelSelection subject() const;
    PanelDraft draft() const;
    // The snapshot of the last refresh; null without a bound project.
    std::shared_ptr<const PanelSnapshot> inputs() const;

  private:
    struct Bound {
        PanelBinding binding;
        std::vector<std::function<void()>> unsubscribes;
    };

    void run_panel_refresh();
    static void release(Bound& bound);

    const lib_ui_kit::Executor ui_executor_;
    mutable std::mutex sources_mutex_;
    PanelSources sources_;
    std::optional<Bound> bound_;

    mutable std::mutex state_mutex_;
    PanelSelection subject_{PanelSelection::NoPanel{}};
    std::optional<TreeNodeKey> focus_;
    std::shared_ptr<const PanelSnapshot> inputs_;
    PanelDraft draft_;

    std::atomic<bool> refresh_pending_{false};

    mutable std::mutex rows_mutex_;
    PanelRows rows_;
    lib_ui_kit::ListenerRegistry<PanelRows> listeners_;
};

// Points the panel at the tree's last clicked node whenever the tree view
// is republished; the listener holds the panel weakly. Returns its id on the
// tree's view.
lib_ui_kit::SubscriptionId follow_tree_focus(
    const std::shared_ptr<PropertyPanel>& panel,
    const std::shared_ptr<tree::controller::TreeController>& tree);

}  // namespace velloran_ui_app::properties
