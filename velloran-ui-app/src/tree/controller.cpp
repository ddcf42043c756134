#include "velloran_ui_app/tree/controller.hpp"

#include <algorithm>

#include "lib_base/log.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::tree::controller {

TreeBinding TreeBinding::of_session(const velloran_ui_session::handle::SessionHandle& session,
                                    selection::Selection selection) {
    return TreeBinding{session.parts, session.operations, session.groups,      session.tool_presets,
                       session.tools, session.project,    std::move(selection)};
}

std::set<std::string> collect_waste_path_ids(const records::ProjectDto& project) {
    std::set<std::string> ids;
    for (const records::WasteAreaDto& area : project.waste_areas)
        ids.insert(area.path_ids.begin(), area.path_ids.end());
    return ids;
}

std::vector<records::ToolDto> collect_used_tools(
    const std::vector<records::OperationDto>& operations,
    const std::vector<records::ToolPresetDto>& tool_presets,
    const std::vector<records::ToolDto>& tools) {
    std::vector<records::ToolDto> used;
    for (const records::OperationDto& op : operations) {
        if (op.type == "group" || !op.tool_preset_id)
            continue;
        const auto preset = std::find_if(
            tool_presets.begin(), tool_presets.end(),
            [&](const records::ToolPresetDto& p) { return p.id == *op.tool_preset_id; });
        if (preset == tool_presets.end())
            continue;
        const auto tool = std::find_if(tools.begin(), tools.end(), [&](const records::ToolDto& t) {
            return t.id == preset->tool_id;
        });
        if (tool == tools.end() || std::find(used.begin(), used.end(), *tool) != used.end())
            continue;
        used.push_back(*tool);
    }
    return used;
}

std::shared_ptr<TreeController> TreeController::create(
    lib_ui_kit::Executor executor, std::shared_ptr<HiddenIds> hidden_ids,
    std::shared_ptr<selection::SelectionSlot> slot) {
    auto controller = std::make_shared<TreeController>(Private{}, std::move(executor),
                                                       std::move(hidden_ids), std::move(slot));
    controller->hidden_ids_subscription_ = controller->hidden_ids->subscribe(
        [weak = std::weak_ptr(controller)](const std::set<std::string>&) {
            if (auto self = weak.lock())
                self->refresh_project_tree(false);
        });
    controller->refresh_project_tree(false);
    return controller;
}

TreeController::TreeController(Private, lib_ui_kit::Executor executor,
                               std::shared_ptr<HiddenIds> hidden_ids,
                               std::shared_ptr<selection::SelectionSlot> slot)
    : tree_view(std::make_shared<lib_ui_kit::Observable<TreeView>>(TreeView{})),
      selection_slot(std::move(slot)),
      hidden_ids(std::move(hidden_ids)),
      executor(std::move(executor)),
      state_(TreeState::create(*this->hidden_ids)) {}

TreeController::~TreeController() {
    hidden_ids->unsubscribe(hidden_ids_subscription_);
    if (binding_)
        unsubscribe(*binding_);
}

std::optional<TreeBinding> TreeController::binding_copy() const {
    std::lock_guard lock(binding_mutex_);
    if (!binding_)
        return std::nullopt;
    return binding_->binding;
}

std::optional<selection::Selection> TreeController::bound_selection() const {
    std::lock_guard lock(binding_mutex_);
    if (!binding_)
        return std::nullopt;
    return binding_->binding.selection;
}

std::optional<records::ProjectDto> TreeController::bound_project() const {
    std::shared_ptr<lib_ui_kit::Observable<records::ProjectDto>> project;
    {
        std::lock_guard lock(binding_mutex_);
        if (!binding_ || !binding_->binding.project)
            return std::nullopt;
        project = binding_->binding.project;
    }
    return project->get();
}

void TreeController::refresh_project_tree(bool reveal) {
    const std::optional<TreeBinding> binding = binding_copy();
    TreeView view;
    {
        std::lock_guard lock(tree_mutex_);
        std::optional<state::TreeSnapshot> snapshot;
        if (binding) {
            state::TreeSnapshot s;
            s.operations = binding->operations->items();
            {
                const std::vector<records::ToolPresetDto> presets = binding->tool_presets->items();
                const std::vector<records::ToolDto> tools = binding->tools->items();
                s.tools = collect_used_tools(s.operations, presets, tools);
            }
            s.parts = binding->parts->items();
            s.groups = binding->groups->items();
            s.waste_path_ids = collect_waste_path_ids(binding->project->get());
            snapshot = std::move(s);
        }
        state_.snapshot = std::move(snapshot);
        if (state_.snapshot)
            lib_base::log::debug(state::kLogTarget,
                                 "project tree: {} parts, {} operations, {} tools",
                                 state_.snapshot->parts.size(), state_.snapshot->operations.size(),
                                 state_.snapshot->tools.size());
        state_.model = state::build_tree_model(state_.snapshot, *hidden_ids);
        state::TreeIndex index = state::index_tree_model(state_.model);
        state_.parent_map = std::move(index.parent_map);
        state_.tree_order_paths = std::move(index.tree_order_paths);
        const selection::Selection* selection = binding ? &binding->selection : nullptr;
        if (reveal)
            state::reveal_selection(state_, selection);
        view = state::compose_tree_view(state_, selection);
    }
    tree_view->set(std::move(view));
}

void TreeController::subscribe(Bound& bound) {
    const std::weak_ptr<TreeController> weak = weak_from_this();
    const auto schedule = [weak](const auto&) {
        if (auto self = weak.lock())
            self->schedule_tree_refresh();
    };
    const auto recompose = [weak](const auto&) {
        if (auto self = weak.lock())
            self->refresh_tree_view();
    };
    TreeBinding& b = bound.binding;
    bound.ids = {
        b.parts->subscribe(schedule),
        b.operations->subscribe(schedule),
        b.groups->subscribe(schedule),
        b.tool_presets->subscribe(schedule),
        b.tools->subscribe(schedule),
        b.project->subscribe(schedule),
        b.selection.selected_paths->subscribe(recompose),
        b.selection.selected_part->subscribe(recompose),
        b.selection.selected_operations->subscribe(recompose),
        b.selection.selected_group->subscribe(recompose),
    };
}

void TreeController::unsubscribe(const Bound& bound) {
    const TreeBinding& b = bound.binding;
    b.parts->unsubscribe(bound.ids[0]);
    b.operations->unsubscribe(bound.ids[1]);
    b.groups->unsubscribe(bound.ids[2]);
    b.tool_presets->unsubscribe(bound.ids[3]);
    b.tools->unsubscribe(bound.ids[4]);
    b.project->unsubscribe(bound.ids[5]);
    b.selection.selected_paths->unsubscribe(bound.ids[6]);
    b.selection.selected_part->unsubscribe(bound.ids[7]);
    b.selection.selected_operations->unsubscribe(bound.ids[8]);
    b.selection.selected_group->unsubscribe(bound.ids[9]);
}

void TreeController::bind_tree_session(std::optional<TreeBinding> binding) {
    std::optional<Bound> old;
    {
        std::lock_guard lock(binding_mutex_);
        old.swap(binding_);
    }
    if (old) {
        unsubscribe(*old);
        old.reset();
    }
    selection_slot->set(binding ? std::optional(binding->selection) : std::nullopt);
    if (binding) {
        Bound bound{std::move(*binding), {}};
        subscribe(bound);
        {
            std::lock_guard lock(binding_mutex_);
            binding_ = std::move(bound);
        }
        std::lock_guard lock(tree_mutex_);
        state_.last_clicked_node.reset();
    } else {
        std::lock_guard lock(tree_mutex_);
        state_ = TreeState::create(*hidden_ids);
    }
    refresh_project_tree(true);
}

void TreeController::schedule_tree_refresh() {
    if (refresh_pending_.exchange(true))
        return;
    executor([self = shared_from_this()] { self->run_scheduled_refresh(); });
}

void TreeController::run_scheduled_refresh() {
    refresh_pending_.store(false);
    refresh_project_tree(true);
}

void TreeController::refresh_tree_view() {
    const std::optional<selection::Selection> selection = bound_selection();
    const selection::Selection* bound = selection ? &*selection : nullptr;
    TreeView view;
    {
        std::lock_guard lock(tree_mutex_);
        state::reveal_selection(state_, bound);
        view = state::compose_tree_view(state_, bound);
    }
    tree_view->set(std::move(view));
}

void TreeController::set_node_expanded(const TreeNodeKey& key, bool expanded) {
    TreeView view;
    {
        std::lock_guard lock(tree_mutex_);
        state_.expanded[key] = expanded;
        const std::optional<selection::Selection> selection = bound_selection();
        view = state::compose_tree_view(state_, selection ? &*selection : nullptr);
    }
    tree_view->set(std::move(view));
}

std::optional<TreeRow> TreeController::tree_node_at(size_t row) const {
    TreeView view = tree_view->get();
    if (row >= view.rows.size())
        return std::nullopt;
    return std::move(view.rows[row]);
}

}  // namespace velloran_ui_app::tree::controller
