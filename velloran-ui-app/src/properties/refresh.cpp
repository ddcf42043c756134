/*
 * Keeps a property panel's rows in step with the bound session. A change in a subscribed cell
 * posts a refresh through the UI executor; the refresh copies the session into a snapshot, decides
 * which subject the panel shows, builds the rows and notifies listeners if they differ from the
 * last ones. sources_mutex_ guards the binding, state_mutex_ the focus, subject, draft and inputs,
 * and rows_mutex_ the published rows. A refresh takes these locks one after another, not nested,
 * and notifies with none of them held.
 */
#include "velloran_ui_app/properties/refresh.hpp"

#include <algorithm>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/properties/dispatch.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/writes.hpp"

namespace velloran_ui_app::properties {

namespace {

namespace library = velloran_client::library;
using tree::state::NodeKind;

bool nothing_selected(const PanelSnapshot& inputs) {
    return inputs.selected_operations.empty() && inputs.selected_paths.empty() &&
           !inputs.selected_group && !inputs.selected_part;
}

// Subscribes `request` on one cell and returns how to take it out again.
template <typename Cell>
std::function<void()> subscribe_cell(const std::shared_ptr<Cell>& cell,
                                     const std::weak_ptr<PropertyPanel>& panel) {
    // Captures the panel weakly, so a subscription does not keep it alive and a call that arrives
    // after its destruction does nothing.
    const lib_ui_kit::SubscriptionId id = cell->subscribe([panel](const auto&) {
        if (auto strong = panel.lock()) {
            strong->request_panel_refresh();
        }
    });
    // The returned function owns a reference to the cell, so the cell still exists when the
    // subscription is taken out.
    return [cell, id] { cell->unsubscribe(id); };
}

// Held holding-tab texts go once the record they made is what is stored.
void forget_stored_tabs(PanelDraft& draft, const PanelSnapshot* inputs) {
    // Texts not yet sent are kept whatever the snapshot says, because the stored record cannot
    // reflect them yet.
    if (!draft.held_tabs || !draft.held_tabs->sent || inputs == nullptr) {
        return;
    }
    const records::OperationDto* operation =
        find_operation(inputs->operations, draft.held_tabs->operation_id);
    // A deleted operation also ends the hold, as its record can no longer come to match the texts.
    if (operation == nullptr || tabs_stored_as_held(*operation, draft.held_tabs->texts)) {
        draft.held_tabs.reset();
    }
}

}  // namespace

std::vector<std::string> library_material_names(
    const std::vector<records::MaterialDto>& materials) {
    std::vector<std::string> names;
    for (const records::MaterialDto& material : materials) {
        // Trimming serves only to skip blank names; the others are listed exactly as stored.
        if (!lib_base::unicode::trim_white_space(material.name).empty()) {
            names.push_back(material.name);
        }
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first: Steel,
    // Brass, Steel becomes Brass, Steel, Steel and then Brass, Steel.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> library_material_names(const library::LibraryReplica* replica) {
    if (replica == nullptr) {
        return {};
    }
    const library::SharedSnapshot snapshot = library::library_snapshot(*replica->core());
    if (!snapshot) {
        return {};
    }
    return library_material_names(snapshot->materials);
}

std::vector<records::MachineDto> panel_machines(const std::vector<records::MachineDto>& machines,
                                                const std::optional<std::string>& project_machine) {
    std::vector<records::MachineDto> offered;
    for (const records::MachineDto& machine : machines) {
        // A disabled machine is still offered when the project uses it, so the project's current
        // choice does not vanish from the list.
        if (machine.enabled || (project_machine && machine.id == *project_machine)) {
            offered.push_back(machine);
        }
    }
    return offered;
}

// Picks the subject by precedence: tool or section focus when nothing is selected, then
// operations, group, path, part and finally the project. Without a snapshot there is no panel.
PanelSelection decide_panel_subject(const PanelSnapshot* inputs,
                                    const std::optional<TreeNodeKey>& focus) {
    using S = PanelSelection;
    if (inputs == nullptr) {
        return {S::NoPanel{}};
    }
    // Tree focus on a section or tool counts only while the selection is empty; any selected
    // operation, path, group or part overrides it.
    if (nothing_selected(*inputs) && focus) {
        if (focus->kind == NodeKind::Section) {
            return {S::NoPanel{}};
        }
        if (focus->kind == NodeKind::Tool) {
            return {S::Tool{focus->id}};
        }
    }
    const std::vector<std::string>& ops = inputs->selected_operations;
    // The joint panel needs every selected id to be a known operation that is not a group.
    // Otherwise the first id decides alone: selecting an operation and then a group shows that
    // operation.
    if (ops.size() >= 2 && std::ranges::all_of(ops, [&](const std::string& id) {
            const records::OperationDto* found = find_operation(inputs->operations, id);
            return found != nullptr && found->type != "group";
        })) {
        return {S::Operations{ops}};
    }
    if (!ops.empty()) {
        const records::OperationDto* first = find_operation(inputs->operations, ops.front());
        // A group can also arrive through the operation selection, where its type tells it apart.
        // An id that is not found is still shown as an operation.
        if (first != nullptr && first->type == "group") {
            return {S::Group{ops.front()}};
        }
        return {S::Operation{ops.front()}};
    }
    if (inputs->selected_group) {
        return {S::Group{*inputs->selected_group}};
    }
    const std::vector<std::string>& paths = inputs->selected_paths;
    // A selected part outranks a selected path unless the tree focus is on that same path. Without
    // a selected part, a single path is enough.
    if (paths.size() == 1 && (!inputs->selected_part || (focus && focus->kind == NodeKind::Path &&
                                                         focus->second == paths.front()))) {
        // The selection holds only the path's id, so its part is found by searching. A path that
        // no part contains falls through to the selected part or the project.
        for (const records::PartStateDto& part : inputs->parts) {
            for (const records::PathDto& path : part.paths) {
                if (path.id == paths.front()) {
                    return {S::Path{part.part.id, path.id}};
                }
            }
        }
    }
    if (inputs->selected_part) {
        return {S::Part{*inputs->selected_part}};
    }
    return {S::Project{}};
}

// The panel must be owned by a shared_ptr, because binding uses weak_from_this and posting a
// refresh uses shared_from_this.
std::shared_ptr<PropertyPanel> PropertyPanel::create(lib_ui_kit::Executor ui_executor,
                                                     PanelSources sources) {
    return std::make_shared<PropertyPanel>(Private{}, std::move(ui_executor), std::move(sources));
}

PropertyPanel::PropertyPanel(Private, lib_ui_kit::Executor ui_executor, PanelSources sources)
    : ui_executor_(std::move(ui_executor)),
      sources_(std::move(sources)),
      draft_(initial_panel_draft()) {}

// Takes the binding out under the lock but unsubscribes after releasing it, the same order
// bind_session keeps.
PropertyPanel::~PropertyPanel() {
    std::optional<Bound> bound;
    {
        std::lock_guard lock(sources_mutex_);
        bound = std::move(bound_);
        bound_.reset();
    }
    if (bound) {
        release(*bound);
    }
}

void PropertyPanel::release(Bound& bound) {
    for (const auto& unsubscribe : bound.unsubscribes) {
        unsubscribe();
    }
}

// Replaces the bound session, or leaves the panel unbound when given none. The old subscriptions
// go first, then the new ones are made, and a direct refresh shows the result.
void PropertyPanel::bind_session(std::optional<PanelBinding> binding) {
    std::optional<Bound> previous;
    {
        std::lock_guard lock(sources_mutex_);
        previous = std::move(bound_);
        // Moving from an optional leaves it engaged with a moved-from value, so the reset is what
        // marks the panel as unbound.
        bound_.reset();
    }
    // The cells' unsubscribes take the cells' listener locks: never under
    // ours, where a listener could be waiting to post.
    if (previous) {
        release(*previous);
    }
    if (binding) {
        Bound next{std::move(*binding), {}};
        const std::weak_ptr<PropertyPanel> weak = weak_from_this();
        const PanelBinding& cells = next.binding;
        const selection::Selection& selection = cells.selection;
        next.unsubscribes = {
            subscribe_cell(cells.parts, weak),
            subscribe_cell(cells.operations, weak),
            subscribe_cell(cells.groups, weak),
            subscribe_cell(cells.tool_presets, weak),
            subscribe_cell(cells.tools, weak),
            subscribe_cell(cells.project, weak),
            subscribe_cell(selection.selected_part, weak),
            subscribe_cell(selection.selected_paths, weak),
            subscribe_cell(selection.selected_operations, weak),
            subscribe_cell(selection.selected_group, weak),
        };
        // The lock was free while subscribing, so another call may have bound a session meanwhile.
        // The later exchange wins, and the binding it displaces must be unsubscribed here or its
        // cells would go on posting refreshes.
        std::optional<Bound> raced;
        {
            std::lock_guard lock(sources_mutex_);
            raced = std::exchange(bound_, std::move(next));
        }
        if (raced) {
            release(*raced);
        }
    }
    {
        std::lock_guard lock(state_mutex_);
        // The focused node came from the tree as it was before this binding, so it must not choose
        // the subject for the new one.
        focus_.reset();
    }
    refresh_property_panel();
}

void PropertyPanel::request_panel_refresh() {
    // Merges bursts: the first change sets the flag and posts, and the following ones return until
    // the task clears it. Ten changes before the task runs cost one refresh.
    if (refresh_pending_.exchange(true)) {
        return;
    }
    // The task holds a strong reference, so the panel lives at least until the posted refresh has
    // run.
    ui_executor_([self = shared_from_this()] { self->run_panel_refresh(); });
}

void PropertyPanel::run_panel_refresh() {
    // Cleared first: a change that arrives during this refresh posts another.
    refresh_pending_.store(false);
    refresh_property_panel();
}

void PropertyPanel::set_panel_subject(std::optional<TreeNodeKey> focus) {
    {
        std::lock_guard lock(state_mutex_);
        if (focus_ == focus) {
            return;
        }
        focus_ = std::move(focus);
    }
    refresh_property_panel();
}

// Returns null while unbound. The lock is held throughout so that the binding cannot be swapped
// halfway and mix two sessions in one snapshot.
std::shared_ptr<const PanelSnapshot> PropertyPanel::take_snapshot() const {
    std::lock_guard lock(sources_mutex_);
    if (!bound_) {
        return nullptr;
    }
    const PanelBinding& session = bound_->binding;
    const selection::Selection& selection = bound_->binding.selection;
    auto inputs = std::make_shared<PanelSnapshot>();
    // Read before the library, since panel_machines needs the project's machine id.
    inputs->project = session.project->get();
    std::shared_ptr<library::LibraryReplica> replica;
    if (sources_.library) {
        replica = sources_.library();
    }
    if (replica) {
        if (const library::SharedSnapshot snapshot = library::library_snapshot(*replica->core())) {
            inputs->machines = panel_machines(snapshot->machines, inputs->project.machine_id);
            inputs->material_names = library_material_names(snapshot->materials);
        }
    }
    inputs->parts = session.parts->items();
    inputs->operations = session.operations->items();
    inputs->groups = session.groups->items();
    inputs->tools = session.tools->items();
    inputs->tool_presets = session.tool_presets->items();
    if (sources_.operation_types) {
        inputs->operation_types = sources_.operation_types();
    }
    if (sources_.preferences) {
        inputs->preferences = sources_.preferences();
    }
    inputs->selected_operations = selection.selected_operations->get();
    inputs->selected_paths = selection.selected_paths->get();
    inputs->selected_group = selection.selected_group->get();
    inputs->selected_part = selection.selected_part->get();
    return inputs;
}

void PropertyPanel::refresh_property_panel() {
    const std::shared_ptr<const PanelSnapshot> inputs = take_snapshot();
    PanelRows rows;
    {
        std::lock_guard lock(state_mutex_);
        PanelSelection subject = decide_panel_subject(inputs.get(), focus_);
        if (subject != subject_) {
            // The draft belongs to the subject it was typed for, so it is discarded when the
            // subject changes and kept across refreshes of the same one.
            draft_ = initial_panel_draft();
            subject_ = std::move(subject);
        }
        inputs_ = inputs;
        // Runs before the rows are built, so that they already show the stored tabs once these
        // match the held texts.
        forget_stored_tabs(draft_, inputs_.get());
        rows = build_property_panel(subject_, inputs_.get(), draft_);
    }
    {
        std::lock_guard lock(rows_mutex_);
        // Unchanged rows end the refresh here, so listeners are not called for changes that do not
        // show.
        if (rows == rows_) {
            return;
        }
        rows_ = rows;
    }
    listeners_.notify(rows);
}

// Works on the inputs of the last refresh, the ones the visible rows were built from, not on a new
// snapshot. Inputs and subject are returned with the effects, and show_refused_write can later be
// given that subject. There is no result while no session is bound.
std::optional<DispatchedEdit> PropertyPanel::dispatch_edit(std::string_view key,
                                                           std::string_view value) {
    std::lock_guard lock(state_mutex_);
    if (!inputs_) {
        return std::nullopt;
    }
    return DispatchedEdit{dispatch_property_edit(subject_, *inputs_, draft_, key, value), inputs_,
                          subject_};
}

void PropertyPanel::show_refused_write(const PanelSelection& subject, std::string key,
                                       std::string message) {
    {
        std::lock_guard lock(state_mutex_);
        // A refusal may arrive after the panel has moved on; it is dropped then, so that it does
        // not appear under another subject.
        if (subject != subject_) {
            return;
        }
        // Refused tab texts will not become the stored record, so the hold that waits for a match
        // is ended here.
        if (key.starts_with("tabs.")) {
            draft_.held_tabs.reset();
        }
        draft_.refused = RefusedWrite{std::move(key), std::move(message)};
    }
    request_panel_refresh();
}

PanelRows PropertyPanel::rows() const {
    std::lock_guard lock(rows_mutex_);
    return rows_;
}

lib_ui_kit::SubscriptionId PropertyPanel::subscribe_rows(
    std::function<void(const PanelRows&)> listener) {
    return listeners_.subscribe(std::move(listener));
}

void PropertyPanel::unsubscribe_rows(lib_ui_kit::SubscriptionId id) {
    listeners_.unsubscribe(id);
}

PanelSelection PropertyPanel::subject() const {
    std::lock_guard lock(state_mutex_);
    return subject_;
}

PanelDraft PropertyPanel::draft() const {
    std::lock_guard lock(state_mutex_);
    return draft_;
}

std::shared_ptr<const PanelSnapshot> PropertyPanel::inputs() const {
    std::lock_guard lock(state_mutex_);
    return inputs_;
}

// Both captures are weak, so the subscription keeps neither the panel nor the tree alive. The
// returned id belongs to the tree's tree_view, which is where it has to be unsubscribed.
lib_ui_kit::SubscriptionId follow_tree_focus(
    const std::shared_ptr<PropertyPanel>& panel,
    const std::shared_ptr<tree::controller::TreeController>& tree) {
    return tree->tree_view->subscribe(
        [weak_panel = std::weak_ptr(panel), weak_tree = std::weak_ptr(tree)](const auto&) {
            auto strong_panel = weak_panel.lock();
            auto strong_tree = weak_tree.lock();
            if (!strong_panel || !strong_tree) {
                return;
            }
            // Copies the node out first, so the panel refresh runs after with_tree_state has
            // returned and not inside its callback.
            std::optional<TreeNodeKey> clicked = strong_tree->with_tree_state(
                [](const tree::state::TreeState& state) { return state.last_clicked_node; });
            strong_panel->set_panel_subject(std::move(clicked));
        });
}

}  // namespace velloran_ui_app::properties
