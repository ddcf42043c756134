#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/project/listener.hpp"
#include "velloran_client/reducer/payload.hpp"

namespace velloran_client::project {

namespace {

constexpr std::string_view kLogTarget = "velloran_client::project::callbacks";

using reducer::payload_member;
using reducer::value_as_text;

// An id from the payload: the empty text when the member is absent or the
// payload is not an object.
std::string id_text(const records::JsonValue& data, std::string_view key) {
    if (!data.is_object() || !data.contains(key)) {
        return {};
    }
    return value_as_text(data.at(std::string(key)));
}

void notify_part_changed(ListenerHub& hub, const ReplicaState& state, std::string_view part_id) {
    if (const records::PartStateDto* part = state.find_part(part_id)) {
        deliver_to_listeners(hub, [part](ProjectListener& l) { l.on_part_changed(*part); });
    }
}

// The record of the payload's `member` to the listeners: nothing when the
// member is absent or null, a warning when it does not read. The event
// moved the project's revision all the same, so an on_snapshot is owed:
// without it the window's copy of the project stays one revision behind.
template <class Record>
bool deliver_payload_record(ListenerHub& hub, const records::JsonValue& data,
                            std::string_view member, std::string_view record_name,
                            records::ReadResult<Record> (*read)(const records::JsonValue&),
                            void (ProjectListener::*call)(const Record&)) {
    const records::JsonValue& value = payload_member(data, member);
    if (value.is_null()) {
        return true;
    }
    auto record = read(value);
    if (!record) {
        lib_base::log::warn(kLogTarget, "dropping unparsable {} on project {}: {}", record_name,
                            hub.project_id, record.error().message);
        return true;
    }
    deliver_to_listeners(hub, [&](ProjectListener& l) { (l.*call)(*record); });
    return true;
}

void notify_snapshot(ListenerHub& hub, const SharedState& state) {
    if (state) {
        deliver_to_listeners(hub, [&state](ProjectListener& l) { l.on_snapshot(*state); });
    }
}

void handle_job(ListenerHub& hub, const subscription::JobEvent& event) {
    // The payload is read whatever the type, so an unreadable one is always
    // reported.
    auto job = records::read_job_value(payload_member(event.data, "job"));
    if (!job) {
        lib_base::log::warn(kLogTarget, "dropping unparsable job event {} on project {}: {}",
                            event.type, hub.project_id, job.error().message);
        return;
    }
    void (ProjectListener::*call)(const records::JobDto&) = nullptr;
    if (event.type == "toolpath.job.started") {
        call = &ProjectListener::on_job_started;
    } else if (event.type == "toolpath.job.progress") {
        call = &ProjectListener::on_job_progress;
    } else if (event.type == "toolpath.job.completed") {
        call = &ProjectListener::on_job_completed;
    } else if (event.type == "toolpath.job.cancelled") {
        call = &ProjectListener::on_job_cancelled;
    } else if (event.type == "toolpath.job.failed") {
        call = &ProjectListener::on_job_failed;
    } else {
        return;
    }
    deliver_to_listeners(hub, [&](ProjectListener& l) { (l.*call)(*job); });
}

// Whether the front of the queue continues a run of state messages.
bool state_message_next(ListenerHub& hub) {
    std::lock_guard lock(hub.queue_mutex);
    return !hub.queue.empty() && (std::holds_alternative<notify::Event>(hub.queue.front()) ||
                                  std::holds_alternative<notify::Snapshot>(hub.queue.front()));
}

}  // namespace

void push_notify_message(ListenerHub& hub, NotifyMessage message) {
    {
        std::lock_guard lock(hub.queue_mutex);
        hub.queue.push_back(std::move(message));
    }
    hub.wakeup.notify_all();
}

void add_project_listener(ListenerHub& hub, std::shared_ptr<ProjectListener> listener) {
    std::unique_lock lock(hub.listeners_mutex);
    hub.listeners.push_back(std::move(listener));
}

void remove_project_listener(ListenerHub& hub, const ProjectListener* listener) {
    std::vector<std::shared_ptr<ProjectListener>> removed;
    {
        std::unique_lock lock(hub.listeners_mutex);
        auto keep = std::stable_partition(
            hub.listeners.begin(), hub.listeners.end(),
            [listener](const std::shared_ptr<ProjectListener>& l) { return l.get() != listener; });
        removed.assign(std::make_move_iterator(keep), std::make_move_iterator(hub.listeners.end()));
        hub.listeners.erase(keep, hub.listeners.end());
    }
    // `removed` lets the references go outside the lock: a listener's
    // destructor may register or remove listeners itself.
}

void deliver_to_listeners(ListenerHub& hub, const std::function<void(ProjectListener&)>& call) {
    std::vector<std::shared_ptr<ProjectListener>> copy;
    {
        std::shared_lock lock(hub.listeners_mutex);
        copy = hub.listeners;
    }
    for (std::shared_ptr<ProjectListener>& listener : copy) {
        try {
            call(*listener);
        } catch (...) {
            lib_base::log::warn(kLogTarget, "project listener panicked on {}", hub.project_id);
        }
        listener.reset();
    }
}

bool dispatch_project_event(ListenerHub& hub, const ReplicaState& state,
                            const subscription::Event& event) {
    const std::string_view type = event.type;
    const records::JsonValue& data = event.data;
    const auto id_of = [&data](std::string_view key) { return id_text(data, key); };
    if (type == "project.opened" || type == "project.closed") {
        deliver_to_listeners(
            hub, [&](ProjectListener& l) { l.on_project_opened_or_closed(state.project); });
    } else if (type == "project.setup.changed") {
        deliver_to_listeners(hub, [&](ProjectListener& l) { l.on_setup_changed(state.project); });
    } else if (type == "project.persistence.changed") {
        deliver_to_listeners(hub,
                             [&](ProjectListener& l) { l.on_persistence_changed(state.project); });
    } else if (type == "project.undo.state.changed") {
        return deliver_payload_record(hub, data, "state", "UndoStateDto",
                                      &records::read_undo_state_value,
                                      &ProjectListener::on_undo_state_changed);
    } else if (type == "project.tool_preset.changed") {
        return deliver_payload_record(hub, data, "preset", "ToolPresetDto",
                                      &records::read_tool_preset_value,
                                      &ProjectListener::on_tool_preset_changed);
    } else if (type == "operation_order.changed") {
        deliver_to_listeners(hub, [&](ProjectListener& l) {
            l.on_operation_order_changed(state.operations.handles());
        });
    } else if (type == "part.imported") {
        if (const records::PartStateDto* part = state.find_part(id_of("part_id"))) {
            deliver_to_listeners(hub, [part](ProjectListener& l) { l.on_part_imported(*part); });
        }
    } else if (type == "part.modifiers.changed" || type == "path.renamed" ||
               type == "path.modifier.changed" || type == "path_group.created" ||
               type == "path_group.renamed" || type == "path_group.deleted" ||
               type == "path_group.changed") {
        notify_part_changed(hub, state, id_of("part_id"));
    } else if (type == "paths.modifiers.changed") {
        const records::JsonValue& changes = payload_member(data, "changes");
        if (changes.is_array()) {
            std::set<std::string> seen;
            for (const records::JsonValue& change : changes) {
                std::string part_id = id_text(change, "part_id");
                if (seen.insert(part_id).second) {
                    notify_part_changed(hub, state, part_id);
                }
            }
        }
    } else if (type == "part.deleted") {
        const std::string id = id_of("part_id");
        deliver_to_listeners(hub, [&id](ProjectListener& l) { l.on_part_deleted(id); });
    } else if (type == "group.created") {
        const std::string id = id_text(payload_member(data, "group"), "id");
        if (const records::GroupDto* group = state.find_group(id)) {
            deliver_to_listeners(hub, [group](ProjectListener& l) { l.on_group_created(*group); });
        }
    } else if (type == "group.renamed" || type == "group.properties.changed") {
        if (const records::GroupDto* group = state.find_group(id_of("group_id"))) {
            deliver_to_listeners(hub, [group](ProjectListener& l) { l.on_group_changed(*group); });
        }
    } else if (type == "group.deleted") {
        const std::string id = id_of("group_id");
        deliver_to_listeners(hub, [&id](ProjectListener& l) { l.on_group_deleted(id); });
    } else if (type == "operation.created" || type == "operation.duplicated") {
        const std::string id = id_text(payload_member(data, "operation"), "id");
        if (const records::OperationDto* operation = state.find_operation(id)) {
            deliver_to_listeners(
                hub, [operation](ProjectListener& l) { l.on_operation_created(*operation); });
        }
    } else if (type == "operation.renamed" || type == "operation.enabled.changed" ||
               type == "operation.properties.changed" || type == "operation.entry_point.changed" ||
               type == "operation.entry_strategy.changed" ||
               type == "operation.tool_preset.changed" || type == "operation.target.changed" ||
               type == "operation.tabs.changed" || type == "operation.selector.changed" ||
               type == "operation.group.changed") {
        if (const records::OperationDto* operation = state.find_operation(id_of("operation_id"))) {
            deliver_to_listeners(
                hub, [operation](ProjectListener& l) { l.on_operation_changed(*operation); });
        }
    } else if (type == "operations.properties.changed") {
        const records::JsonValue& changes = payload_member(data, "changes");
        if (changes.is_array()) {
            for (const records::JsonValue& change : changes) {
                const std::string id = id_text(change, "operation_id");
                if (const records::OperationDto* operation = state.find_operation(id)) {
                    deliver_to_listeners(hub, [operation](ProjectListener& l) {
                        l.on_operation_changed(*operation);
                    });
                }
            }
        }
    } else if (type == "operation.deleted") {
        const std::string id = id_of("operation_id");
        deliver_to_listeners(hub, [&id](ProjectListener& l) { l.on_operation_deleted(id); });
    }
    return true;
}

void listener_thread(ListenerHub& hub) {
    SharedState latest;
    bool snapshot_pending = false;
    for (;;) {
        NotifyMessage message;
        {
            std::unique_lock lock(hub.queue_mutex);
            hub.wakeup.wait(lock, [&hub] { return !hub.queue.empty(); });
            message = std::move(hub.queue.front());
            hub.queue.pop_front();
        }
        bool coalesce = false;
        if (auto* event = std::get_if<notify::Event>(&message)) {
            const bool wants_snapshot = dispatch_project_event(hub, *event->state, event->event);
            latest = std::move(event->state);
            coalesce = snapshot_pending || wants_snapshot;
        } else if (auto* snapshot = std::get_if<notify::Snapshot>(&message)) {
            latest = std::move(snapshot->state);
            coalesce = true;
        } else if (auto* job = std::get_if<notify::Job>(&message)) {
            handle_job(hub, job->event);
            coalesce = snapshot_pending;
        } else {
            if (snapshot_pending) {
                notify_snapshot(hub, latest);
            }
            return;
        }
        if (!coalesce) {
            continue;
        }
        if (state_message_next(hub)) {
            snapshot_pending = true;
        } else {
            notify_snapshot(hub, latest);
            snapshot_pending = false;
        }
    }
}

}  // namespace velloran_client::project
