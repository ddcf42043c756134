#include "velloran_server/ws/event_hub.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::ws {

using core::exceptions::ServerError;
using core::registry::ProjectRegistry;
using core::session::ProjectSession;

// ---- connections ----

HubConnection::HubConnection(std::shared_ptr<lib_service::Outbox> outbox,
                             lib_service::UtcTimestamp created)
    : outbox_(std::move(outbox)), outbox_capacity_(outbox_->capacity()), last_pong_(created) {}

bool HubConnection::is_subscribed(const std::string& project_id) const {
    std::lock_guard lock(set_mutex_);
    return projects_.contains(project_id);
}

bool HubConnection::add_project(const std::string& project_id) {
    std::lock_guard lock(set_mutex_);
    return projects_.insert(project_id).second;
}

bool HubConnection::remove_project(const std::string& project_id) {
    std::lock_guard lock(set_mutex_);
    return projects_.erase(project_id) > 0;
}

std::set<std::string> HubConnection::projects() const {
    std::lock_guard lock(set_mutex_);
    return projects_;
}

lib_service::UtcTimestamp HubConnection::last_pong() const {
    std::lock_guard lock(pong_mutex_);
    return last_pong_;
}

void HubConnection::set_last_pong(lib_service::UtcTimestamp time) {
    std::lock_guard lock(pong_mutex_);
    last_pong_ = time;
}

std::string_view to_string(Channel channel) {
    return channel == Channel::Library ? "library" : "projects";
}

// ---- the hub ----

namespace {

// Appends unless present; whether it was appended.
bool append_once(std::vector<SharedConnection>& list, const SharedConnection& connection) {
    if (std::find(list.begin(), list.end(), connection) != list.end())
        return false;
    list.push_back(connection);
    return true;
}

// Removes every occurrence; whether there was one.
bool remove_all(std::vector<SharedConnection>& list, const SharedConnection& connection) {
    return std::erase(list, connection) > 0;
}

}  // namespace

EventHub::EventHub(std::shared_ptr<ProjectRegistry> registry, lib_service::ServerClock clock)
    : registry_(std::move(registry)), clock_(std::move(clock)) {}

std::shared_ptr<EventHub> EventHub::create(std::shared_ptr<ProjectRegistry> registry,
                                           lib_service::ServerClock clock) {
    std::shared_ptr<EventHub> hub(new EventHub(std::move(registry), std::move(clock)));
    hub->self_ = hub;
    return hub;
}

void EventHub::insert_connection(uint64_t id, SharedConnection connection) {
    std::lock_guard lock(connections_mutex_);
    connections_[id] = std::move(connection);
}

SharedConnection EventHub::find_connection(uint64_t id) const {
    std::lock_guard lock(connections_mutex_);
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
}

SharedConnection EventHub::take_connection(uint64_t id) {
    std::lock_guard lock(connections_mutex_);
    const auto it = connections_.find(id);
    if (it == connections_.end())
        return nullptr;
    SharedConnection taken = std::move(it->second);
    connections_.erase(it);
    return taken;
}

bool EventHub::remove_connection(const SharedConnection& connection) {
    std::lock_guard lock(connections_mutex_);
    return std::erase_if(connections_,
                         [&](const auto& entry) { return entry.second == connection; }) > 0;
}

std::vector<SharedConnection> EventHub::connections() const {
    std::lock_guard lock(connections_mutex_);
    std::vector<SharedConnection> out;
    out.reserve(connections_.size());
    for (const auto& [id, connection] : connections_)
        out.push_back(connection);
    return out;
}

bool EventHub::join_channel(Channel channel, const SharedConnection& connection) {
    std::lock_guard lock(channels_mutex_);
    auto& list = channel == Channel::Library ? library_ : projects_;
    if (!append_once(list, connection))
        return false;
    (channel == Channel::Library ? connection->on_library : connection->on_projects).store(true);
    return true;
}

bool EventHub::leave_channel(Channel channel, const SharedConnection& connection) {
    std::lock_guard lock(channels_mutex_);
    auto& list = channel == Channel::Library ? library_ : projects_;
    if (!remove_all(list, connection))
        return false;
    (channel == Channel::Library ? connection->on_library : connection->on_projects).store(false);
    return true;
}

std::vector<SharedConnection> EventHub::channel_members(Channel channel) const {
    std::lock_guard lock(channels_mutex_);
    return channel == Channel::Library ? library_ : projects_;
}

void EventHub::leave_channels(const SharedConnection& connection) {
    std::lock_guard lock(channels_mutex_);
    remove_all(library_, connection);
    remove_all(projects_, connection);
}

void EventHub::add_project_subscriber(const std::string& project_id,
                                      const SharedConnection& connection) {
    std::lock_guard lock(channels_mutex_);
    append_once(by_project_[project_id], connection);
}

void EventHub::remove_project_subscriber(const std::string& project_id,
                                         const SharedConnection& connection) {
    std::lock_guard lock(channels_mutex_);
    const auto it = by_project_.find(project_id);
    if (it == by_project_.end())
        return;
    remove_all(it->second, connection);
    if (it->second.empty())
        by_project_.erase(it);
}

std::vector<SharedConnection> EventHub::project_subscribers(const std::string& project_id) const {
    std::lock_guard lock(channels_mutex_);
    const auto it = by_project_.find(project_id);
    return it == by_project_.end() ? std::vector<SharedConnection>{} : it->second;
}

void EventHub::acquire_resync_permit() {
    std::unique_lock lock(permits_mutex_);
    permit_returned_.wait(lock, [&] { return resync_permits_ > 0; });
    --resync_permits_;
}

void EventHub::release_resync_permit() {
    {
        std::lock_guard lock(permits_mutex_);
        ++resync_permits_;
    }
    permit_returned_.notify_one();
}

// ---- messages and delivery ----

frames::ProjectEventFrame project_event_message(const std::string& project_id, int64_t revision,
                                                const core::ProjectEvent& event) {
    frames::ProjectEventFrame frame;
    frame.type = core::event_type_name(event);
    frame.project_id = project_id;
    frame.revision = revision;
    frame.time = lib_service::utc_now();
    frame.data = core::event_data(event);
    return frame;
}

void post_to_each(const std::vector<SharedConnection>& connections,
                  const lib_service::SharedText& text, std::optional<std::string_view> key) {
    for (const auto& connection : connections)
        lib_service::outbox_post(*connection->outbox(), key, text);
}

core::session::EventListener fan_out_project_event(std::weak_ptr<EventHub> weak_hub,
                                                   std::string project_id) {
    return [weak_hub = std::move(weak_hub), project_id = std::move(project_id)](
               const core::session::SharedEvent& event, int64_t revision) {
        const auto hub = weak_hub.lock();
        if (!hub)
            return;
        const lib_service::SharedText text(
            encode_server_frame(project_event_message(project_id, revision, *event)));
        post_to_each(hub->project_subscribers(project_id), text);
    };
}

void send_event_to_subscribers(EventHub& hub, const std::string& project_id,
                               const core::ProjectEvent& event) {
    int64_t revision = 0;
    std::optional<std::string> key;
    if (const auto* job = std::get_if<core::events::ToolpathJob>(&event.value)) {
        revision = job->job.revision_at_start;
        // A newer progress report of a job replaces one still queued; no
        // other job event is ever replaced.
        if (job->phase == core::JobPhase::Progress)
            key = job->job.id;
    } else if (const auto session = hub.registry().lookup_open_project(project_id)) {
        revision = session->revision();
    }
    const lib_service::SharedText text(
        encode_server_frame(project_event_message(project_id, revision, event)));
    post_to_each(hub.project_subscribers(project_id), text, key);
}

namespace {

void broadcast_to(EventHub& hub, Channel channel, frames::ChannelEventFrame frame) {
    const lib_service::SharedText text(encode_server_frame(frame));
    post_to_each(hub.channel_members(channel), text);
}

}  // namespace

void broadcast_on_channel(EventHub& hub, std::string_view type, std::string_view key,
                          nlohmann::ordered_json value) {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data[std::string(key)] = std::move(value);
    broadcast_to(
        hub, Channel::Projects,
        frames::ChannelEventFrame{std::string(type), lib_service::utc_now(), std::move(data)});
}

void broadcast_library_event(EventHub& hub, const core::ProjectEvent& event) {
    frames::ChannelEventFrame frame;
    frame.type = core::event_type_name(event);
    frame.time = lib_service::utc_now();
    frame.data = core::event_data(event);
    broadcast_to(hub, Channel::Library, std::move(frame));
}

namespace {

void announce_project(EventHub* hub, std::string_view type, const std::string& project_id,
                      core::session::ProjectSession& session) {
    if (hub == nullptr)
        return;
    broadcast_on_channel(
        *hub, type, "project",
        records::project_summary_to_value(core::session::project_summary(project_id, session)));
}

}  // namespace

void announce_project_created(EventHub* hub, const std::string& project_id,
                              core::session::ProjectSession& session) {
    announce_project(hub, "project.created", project_id, session);
}

void announce_project_renamed(EventHub* hub, const std::string& project_id,
                              core::session::ProjectSession& session) {
    announce_project(hub, "project.renamed", project_id, session);
}

core::registry::ProjectRegistry::ClosedHook project_closed_broadcaster(
    std::weak_ptr<EventHub> weak_hub) {
    return [weak_hub = std::move(weak_hub)](const std::string& id) {
        if (const auto hub = weak_hub.lock())
            broadcast_on_channel(*hub, "project.closed", "project_id", id);
    };
}

core::exceptions::ExceptionSink captured_exception_broadcaster(std::weak_ptr<EventHub> weak_hub) {
    return [weak_hub = std::move(weak_hub)](const core::exceptions::CapturedException& record) {
        if (const auto hub = weak_hub.lock())
            broadcast_on_channel(*hub, "server.exception", "exception",
                                 core::exceptions::to_json_value(record));
    };
}

// ---- subscriber counts ----

namespace {

constexpr std::string_view kRegistryTarget = core::registry::kRegistryTarget;

// One subscriber less, never below zero.
[[nodiscard]] std::expected<void, ServerError> count_down_subscriber(ProjectSession& session) {
    int32_t count = session.subscribers.load();
    do {
        if (count <= 0) {
            return std::unexpected(
                ServerError::invalid_state("release() called below zero for subscriber refs"));
        }
    } while (!session.subscribers.compare_exchange_weak(count, count - 1));
    return {};
}

int64_t remaining_references(const ProjectSession& session) {
    return static_cast<int64_t>(session.clients.load()) + session.subscribers.load();
}

int64_t grace_deadline(const ProjectRegistry& registry) {
    const int64_t now = registry.now_ms();
    const int64_t grace = registry.disconnect_grace_ms();
    if (grace > 0 && now > std::numeric_limits<int64_t>::max() - grace)
        return std::numeric_limits<int64_t>::max();
    return now + grace;
}

}  // namespace

std::shared_ptr<ProjectSession> acquire_project_subscriber(ProjectRegistry& registry,
                                                           const std::string& project_id) {
    return registry.with_open_close_lock([&](core::registry::PathIndex&) {
        auto session = registry.find_open_project(project_id);
        if (session) {
            session->subscribers.fetch_add(1);
            session->grace_deadline_ms.store(0);
        }
        return session;
    });
}

std::expected<int64_t, ServerError> release_project_subscriber(ProjectRegistry& registry,
                                                               const std::string& project_id) {
    bool closed = false;
    bool held = false;
    auto result = registry.with_open_close_lock(
        [&](core::registry::PathIndex& index) -> std::expected<int64_t, ServerError> {
            const auto session = registry.find_open_project(project_id);
            if (!session)
                return 0;
            if (auto counted = count_down_subscriber(*session); !counted)
                return std::unexpected(counted.error());
            const int64_t remaining = remaining_references(*session);
            if (remaining == 0) {
                // Closing drops the unsaved changes of a dirty project: it
                // waits out the grace like an orphan of a disconnect instead.
                if (session->dirty.load()) {
                    session->grace_deadline_ms.store(grace_deadline(registry));
                    held = true;
                } else {
                    registry.remove_project(index, project_id, *session);
                    closed = true;
                }
            }
            return remaining;
        });
    if (closed) {
        lib_base::log::info(kRegistryTarget, "Closed project {}, last reference released ({})",
                            project_id, "WebSocket unsubscribe");
        registry.notify_project_closed(project_id);
    } else if (held) {
        lib_base::log::info(kRegistryTarget,
                            "Project {} has unsaved changes and lost its last subscriber, "
                            "holding {}ms before it may be closed",
                            project_id, registry.disconnect_grace_ms());
    }
    return result;
}

void release_subscriber(EventHub& hub, const SharedConnection& connection) {
    ProjectRegistry& registry = hub.registry();
    for (const std::string& id : connection->projects()) {
        hub.remove_project_subscriber(id, connection);
        auto released = registry.with_open_close_lock(
            [&](core::registry::PathIndex&) -> std::expected<void, core::exceptions::ServerError> {
                const auto session = registry.find_open_project(id);
                if (!session)
                    return {};
                if (auto counted = count_down_subscriber(*session); !counted)
                    return counted;
                if (remaining_references(*session) == 0) {
                    session->grace_deadline_ms.store(grace_deadline(registry));
                    lib_base::log::info(core::registry::kRegistryTarget,
                                        "Project {} lost its last subscriber to a disconnect, "
                                        "holding {}ms for reconnect",
                                        id, registry.disconnect_grace_ms());
                }
                return {};
            });
        if (!released) {
            lib_base::log::warn(kSocketTarget, "Releasing {} on disconnect: {}", id,
                                released.error().to_string());
        }
    }
    hub.leave_channels(connection);
}

}  // namespace velloran_server::ws
