#include "rid_uri/operation/operation_core.hpp"

#include <algorithm>

#include "rid_uri/operation/operation_group.hpp"

namespace rid_uri::operation {

std::string OperationCore::name() const {
    std::lock_guard lock(mutex_);
    return state_.name;
}

std::shared_ptr<ProjectLink> OperationCore::project() const {
    std::lock_guard lock(mutex_);
    return state_.project.lock();
}

std::shared_ptr<OperationGroup> OperationCore::parent() const {
    std::lock_guard lock(mutex_);
    return state_.parent.lock();
}

bool OperationCore::enabled() const {
    std::lock_guard lock(mutex_);
    return state_.enabled;
}

std::optional<Uuid> OperationCore::tool_preset_id() const {
    std::lock_guard lock(mutex_);
    return state_.tool_preset_id;
}

std::optional<Uuid> OperationCore::edge_id() const {
    std::lock_guard lock(mutex_);
    return state_.edge_id;
}

std::vector<Uuid> OperationCore::island_ids() const {
    std::lock_guard lock(mutex_);
    return state_.island_ids;
}

OperationParams OperationCore::params() const {
    std::lock_guard lock(mutex_);
    return state_.params;
}

Face OperationCore::face() const {
    std::lock_guard lock(mutex_);
    return state_.face;
}

std::optional<rid_uri::Point3D> OperationCore::entry_point() const {
    std::lock_guard lock(mutex_);
    return state_.entry_point;
}

bool OperationCore::effective_enabled() const {
    if (!enabled()) {
        return false;
    }
    const auto parent_group = parent();
    return parent_group ? parent_group->core().effective_enabled() : true;
}

std::optional<Uuid> OperationCore::effective_tool_preset_id() const {
    if (auto own = tool_preset_id()) {
        return own;
    }
    const auto parent_group = parent();
    return parent_group ? parent_group->core().effective_tool_preset_id() : std::nullopt;
}

Side OperationCore::side() const {
    // The walk starts at the parent: a side group's own flag names the side
    // of its children, not its own.
    for (auto group = parent(); group; group = group->core().parent()) {
        if (auto side = group->side()) {
            return *side;
        }
    }
    return Side::Top;
}

void OperationCore::set_project(const std::shared_ptr<ProjectLink>& project) {
    std::weak_ptr<ProjectLink> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_.project, project);
    }
    std::optional<Uuid> old_id;
    if (auto alive = old.lock()) {
        old_id = alive->id();
    }
    std::optional<Uuid> new_id;
    if (project) {
        new_id = project->id();
    }
    events_.fire_uuid_change("project", old_id, new_id);
}

void OperationCore::set_parent(const std::weak_ptr<OperationGroup>& parent) {
    std::lock_guard lock(mutex_);
    state_.parent = parent;
}

void OperationCore::set_enabled(bool enabled) {
    bool old = false;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_.enabled, enabled);
    }
    events_.fire_bool_change("enabled", old, enabled);
}

void OperationCore::set_tool_preset_id(std::optional<Uuid> id) {
    std::optional<Uuid> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_.tool_preset_id, id);
    }
    events_.fire_uuid_change("toolPresetId", old, id);
}

void OperationCore::set_edge_id(std::optional<Uuid> id) {
    std::optional<Uuid> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_.edge_id, id);
    }
    events_.fire_uuid_change("edgeId", old, id);
}

void OperationCore::set_island_ids(std::vector<Uuid> ids) {
    std::vector<Uuid> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_.island_ids, ids);
    }
    events_.fire_island_ids_change(std::move(old), std::move(ids));
}

void OperationCore::add_island(const Uuid& id) {
    std::vector<Uuid> old;
    std::vector<Uuid> now;
    {
        std::lock_guard lock(mutex_);
        auto& ids = state_.island_ids;
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
            return;
        }
        old = ids;
        ids.push_back(id);
        now = ids;
    }
    events_.fire_island_ids_change(std::move(old), std::move(now));
}

void OperationCore::remove_island(const Uuid& id) {
    std::vector<Uuid> old;
    std::vector<Uuid> now;
    {
        std::lock_guard lock(mutex_);
        old = state_.island_ids;
        std::erase(state_.island_ids, id);
        now = state_.island_ids;
    }
    events_.fire_island_ids_change(std::move(old), std::move(now));
}

void OperationCore::set_entry_strategy(std::optional<property::EntryStrategy> entry) {
    std::optional<property::EntryStrategy> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_.params.entry_strategy, entry);
    }
    if (old == entry) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "entryStrategy";
    if (old) {
        event.old_value = property::SharedValue::make<property::EntryStrategy>(*old);
    }
    if (entry) {
        event.new_value = property::SharedValue::make<property::EntryStrategy>(*entry);
    }
    events_.fire(event);
}

void OperationCore::set_face(Face face) {
    std::lock_guard lock(mutex_);
    state_.face = face;
}

void OperationCore::copy_from(const OperationCore& source) {
    if (&source == this) {
        return;
    }
    {
        std::scoped_lock lock(source.mutex_, mutex_);
        state_.tool_preset_id = source.state_.tool_preset_id;
        state_.entry_point = source.state_.entry_point;
        state_.enabled = source.state_.enabled;
        state_.edge_id = source.state_.edge_id;
        for (const Uuid& id : source.state_.island_ids) {
            if (std::find(state_.island_ids.begin(), state_.island_ids.end(), id) ==
                state_.island_ids.end()) {
                state_.island_ids.push_back(id);
            }
        }
        state_.params = source.state_.params;
    }
}

}  // namespace rid_uri::operation
