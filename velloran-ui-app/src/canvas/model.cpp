#include "velloran_ui_app/canvas/model.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "velloran_ui_app/canvas/generated.hpp"

namespace velloran_ui_app::canvas::model {

namespace {

namespace project = velloran_client::project;

std::shared_ptr<const CanvasViewHooks> hooks_of(const CanvasBinding& binding) {
    std::lock_guard lock(binding.state->hooks_lock);
    return binding.state->view_hooks;
}

void scene_changed(const CanvasBinding& binding) {
    if (auto hooks = hooks_of(binding); hooks && hooks->scene_changed)
        hooks->scene_changed();
}

void highlights_changed(const CanvasBinding& binding) {
    if (auto hooks = hooks_of(binding); hooks && hooks->highlights_changed)
        hooks->highlights_changed();
}

// The binding as the session's project listener: only the end of a
// generation job matters here. It holds the binding without its
// subscriptions cell, which holds the listener in turn.
class CanvasProjectListener final : public project::ProjectListener {
  public:
    explicit CanvasProjectListener(CanvasBinding binding) : binding_(std::move(binding)) {
        binding_.subscriptions.reset();
    }

    void on_job_completed(const records::JobDto&) override { force_canvas_refresh(binding_); }
    void on_job_cancelled(const records::JobDto&) override { force_canvas_refresh(binding_); }
    void on_job_failed(const records::JobDto&) override { force_canvas_refresh(binding_); }

  private:
    CanvasBinding binding_;
};

}  // namespace

std::set<std::string> collect_back_side_ids(const std::vector<records::OperationDto>& operations,
                                            std::string_view bottom_group_id) {
    std::map<std::string_view, const records::OperationDto*> index;
    for (const records::OperationDto& operation : operations)
        index.insert_or_assign(operation.id, &operation);
    std::set<std::string> ids;
    for (const records::OperationDto& operation : operations) {
        std::set<std::string_view> visited;
        const records::OperationDto* cur = &operation;
        while (cur->parent_group_id) {
            const std::string_view parent = *cur->parent_group_id;
            if (!visited.insert(parent).second)
                break;
            if (parent == bottom_group_id) {
                ids.insert(operation.id);
                break;
            }
            const auto found = index.find(parent);
            if (found == index.end())
                break;
            cur = found->second;
        }
    }
    return ids;
}

void refresh_canvas_model(const CanvasBinding& binding) {
    const SessionHandle& session = *binding.session;
    const records::ProjectDto project_record = session.project->get();
    std::vector<records::OperationDto> operations = session.operations->items();
    const std::vector<records::GroupDto> groups = session.groups->items();
    std::vector<records::PartStateDto> parts = session.parts->items();
    std::vector<records::ToolPresetDto> presets = session.tool_presets->items();

    std::set<std::string> back_side_ids;
    const auto bottom = std::find_if(groups.begin(), groups.end(),
                                     [](const records::GroupDto& g) { return g.side == "BOTTOM"; });
    if (bottom != groups.end())
        back_side_ids = collect_back_side_ids(operations, bottom->id);

    GeneratedLayerJob job;
    job.project_id = project_record.id;
    job.operations = std::move(operations);
    job.parts = std::move(parts);
    job.tool_presets = std::move(presets);
    job.revision = static_cast<uint64_t>(std::max<int64_t>(project_record.revision, 0));
    job.back_side_ids = std::move(back_side_ids);
    job.two_sided = project_record.two_sided.has_value();
    job.binding = binding;
    binding.state->fetch(
        [job = std::move(job)]() mutable { generated::run_generated_layer_job(std::move(job)); });
}

void schedule_canvas_refresh(const CanvasBinding& binding) {
    binding.state->refresh_counter.request(binding.state->scheduler, [binding] {
        binding.session->ui_executor([binding] { refresh_canvas_model(binding); });
    });
}

void force_canvas_refresh(const CanvasBinding& binding) {
    {
        std::lock_guard lock(binding.state->layer_lock);
        binding.state->force_refresh = true;
    }
    refresh_canvas_model(binding);
}

void canvas_on_parts_changed(const CanvasBinding& binding) {
    scene_changed(binding);
    highlights_changed(binding);
    schedule_canvas_refresh(binding);
}

void canvas_on_operations_changed(const CanvasBinding& binding) {
    highlights_changed(binding);
    schedule_canvas_refresh(binding);
}

void canvas_on_project_changed(const CanvasBinding& binding) {
    scene_changed(binding);
}

void canvas_on_selection_changed(const CanvasBinding& binding) {
    highlights_changed(binding);
}

void canvas_on_hidden_changed(const CanvasBinding& binding) {
    scene_changed(binding);
    highlights_changed(binding);
}

void unbind_canvas(const CanvasBinding& binding) {
    std::optional<CanvasSubscriptions> taken;
    {
        std::lock_guard lock(binding.subscriptions->mutex);
        taken.swap(binding.subscriptions->value);
    }
    {
        std::lock_guard lock(binding.state->hooks_lock);
        binding.state->view_hooks.reset();
    }
    if (!taken)
        return;
    SessionHandle& session = *binding.session;
    session.parts->unsubscribe(taken->parts);
    session.operations->unsubscribe(taken->operations);
    session.project->unsubscribe(taken->project);
    binding.selection.selected_paths->unsubscribe(taken->selection);
    binding.selection.selected_operations->unsubscribe(taken->selection_2);
    binding.hidden_ids->unsubscribe(taken->hidden);
    session.remove_listener(taken->listener);
}

void bind_canvas(const std::optional<CanvasBinding>& previous, const CanvasBinding& binding,
                 std::shared_ptr<const CanvasViewHooks> hooks) {
    if (previous)
        unbind_canvas(*previous);
    unbind_canvas(binding);
    {
        std::lock_guard lock(binding.state->hooks_lock);
        binding.state->view_hooks = std::move(hooks);
    }
    SessionHandle& session = *binding.session;
    CanvasSubscriptions subscriptions;
    subscriptions.listener = std::make_shared<CanvasProjectListener>(binding);
    session.add_listener(subscriptions.listener);
    // The listeners hold the binding without its subscriptions cell, which
    // holds their ids.
    CanvasBinding held = binding;
    held.subscriptions.reset();
    subscriptions.parts =
        session.parts->subscribe([held](const auto&) { canvas_on_parts_changed(held); });
    subscriptions.operations =
        session.operations->subscribe([held](const auto&) { canvas_on_operations_changed(held); });
    subscriptions.project =
        session.project->subscribe([held](const auto&) { canvas_on_project_changed(held); });
    subscriptions.selection = binding.selection.selected_paths->subscribe(
        [held](const auto&) { canvas_on_selection_changed(held); });
    subscriptions.selection_2 = binding.selection.selected_operations->subscribe(
        [held](const auto&) { canvas_on_selection_changed(held); });
    subscriptions.hidden =
        binding.hidden_ids->subscribe([held](const auto&) { canvas_on_hidden_changed(held); });
    {
        std::lock_guard lock(binding.subscriptions->mutex);
        binding.subscriptions->value = std::move(subscriptions);
    }
    refresh_canvas_model(binding);
    highlights_changed(binding);
}

void BoundCanvas::bind_session(std::optional<CanvasBinding> binding,
                               std::shared_ptr<const CanvasViewHooks> hooks) {
    std::optional<CanvasBinding> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(bound_, binding);
    }
    if (binding)
        bind_canvas(previous, *binding, std::move(hooks));
    else if (previous)
        unbind_canvas(*previous);
}

std::optional<CanvasBinding> BoundCanvas::current() const {
    std::lock_guard lock(mutex_);
    return bound_;
}

}  // namespace velloran_ui_app::canvas::model
