#pragma once
// How the window follows an open project: the listener interface it
// implements, the hub that holds a project's listeners and its notify queue,
// and the notify thread ("velloran-notify-<id>") that alone takes the queue's
// messages and calls the listeners, outside every lock.
//
// Producers: the replica thread queues Event and Job messages, the reconcile
// adoption queues Snapshot, closing queues Stop. A producer may hold the
// replica's state lock while it appends (state lock, then queue lock);
// nothing takes them in the other order. Delivery copies the listener list
// under its read lock and calls each listener without any lock, each call
// guarded: a listener that throws is logged and the next one is called.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velloran_client/project/replica_state.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_client/records/undo_state.hpp"
#include "velloran_client/subscription/subscription.hpp"

namespace velloran_client::project {

// Called on the project's notify thread only, one call at a time. The
// argument is borrowed for the call: it belongs to a published state (or to
// the event) and stays valid while the call runs. Every call does nothing
// unless overridden, so a listener shows only what it handles.
class ProjectListener {
  public:
    virtual ~ProjectListener() = default;
    // The whole published state, after a run of state changes.
    virtual void on_snapshot(const ReplicaState& /*state*/) {}
    virtual void on_setup_changed(const records::ProjectDto& /*project*/) {}
    virtual void on_persistence_changed(const records::ProjectDto& /*project*/) {}
    virtual void on_project_opened_or_closed(const records::ProjectDto& /*project*/) {}
    // Read from the event's payload; neither changes the state.
    virtual void on_undo_state_changed(const records::UndoStateDto& /*state*/) {}
    virtual void on_tool_preset_changed(const records::ToolPresetDto& /*preset*/) {}
    virtual void on_part_imported(const records::PartStateDto& /*part*/) {}
    virtual void on_part_changed(const records::PartStateDto& /*part*/) {}
    virtual void on_part_deleted(const std::string& /*part_id*/) {}
    virtual void on_operation_created(const records::OperationDto& /*operation*/) {}
    virtual void on_operation_changed(const records::OperationDto& /*operation*/) {}
    virtual void on_operation_deleted(const std::string& /*operation_id*/) {}
    // The whole operation list of the state, in list order.
    virtual void on_operation_order_changed(std::span<const OperationHandle> /*operations*/) {}
    virtual void on_group_created(const records::GroupDto& /*group*/) {}
    virtual void on_group_changed(const records::GroupDto& /*group*/) {}
    virtual void on_group_deleted(const std::string& /*group_id*/) {}
    virtual void on_job_started(const records::JobDto& /*job*/) {}
    virtual void on_job_progress(const records::JobDto& /*job*/) {}
    virtual void on_job_completed(const records::JobDto& /*job*/) {}
    virtual void on_job_cancelled(const records::JobDto& /*job*/) {}
    virtual void on_job_failed(const records::JobDto& /*job*/) {}
};

// The kinds of message on a project's notify queue.
namespace notify {
// An applied project event with the state published right after it.
struct Event {
    SharedState state;
    subscription::Event event;
};
// A state installed wholesale (the reconcile adopted a fetched state).
struct Snapshot {
    SharedState state;
};
// A toolpath job event, which never touches the state.
struct Job {
    subscription::JobEvent event;
};
// The end: the notify thread handles nothing after it.
struct Stop {};
}  // namespace notify

using NotifyMessage = std::variant<notify::Event, notify::Snapshot, notify::Job, notify::Stop>;

struct ListenerHub {
    explicit ListenerHub(std::string id) : project_id(std::move(id)) {}

    // The only thing the listener side's log lines say about the project.
    const std::string project_id;
    std::shared_mutex listeners_mutex;
    std::vector<std::shared_ptr<ProjectListener>> listeners;
    std::mutex queue_mutex;
    std::condition_variable wakeup;
    std::deque<NotifyMessage> queue;
};

// Appends at the back (the queue grows as needed) and wakes the notify
// thread.
void push_notify_message(ListenerHub& hub, NotifyMessage message);

// Appends under the write lock; an object registered twice is called twice.
void add_project_listener(ListenerHub& hub, std::shared_ptr<ProjectListener> listener);
// Removes every registration of that object (by identity), keeping the
// order of the others.
void remove_project_listener(ListenerHub& hub, const ProjectListener* listener);

// Calls `call` on each listener of a copy of the list taken under its read
// lock, in list order, each call guarded: a failure is logged as the warning
// "project listener panicked on <project id>" and delivery goes on.
void deliver_to_listeners(ListenerHub& hub, const std::function<void(ProjectListener&)>& call);

// The fine-grained calls of one applied event, with the records as they
// stand in `state`; whether an on_snapshot is owed after them.
bool dispatch_project_event(ListenerHub& hub, const ReplicaState& state,
                            const subscription::Event& event);

// The body of the notify thread: takes the messages in order until Stop.
// Event: its fine-grained calls; a run of Event and Snapshot messages ends
// in one on_snapshot with the newest state, delivered before a Job or a
// Stop that follows the run. Job: the job call of its type with the
// payload's "job" (a payload that does not read is logged and dropped).
void listener_thread(ListenerHub& hub);

}  // namespace velloran_client::project
