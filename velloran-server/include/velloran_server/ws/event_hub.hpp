#pragma once
// The event hub: every live event-stream connection and what each follows
// (single projects by id, the `library` channel, the `projects` channel),
// the fan-out of a project's events to its subscribers and the broadcasts on
// the two channels.
//
// Locks: the connections mutex (the table of live connections), the
// channels mutex (both channel lists and the per-project lists together),
// each connection's set mutex and pong mutex, and the resync permits. None
// of them is held while another is taken or while an outbox is posted to;
// lists are copied under their mutex and used after.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_service/clock.hpp"
#include "lib_service/outbox.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/ws/frames.hpp"

namespace velloran_server::ws {

inline constexpr std::string_view kSocketTarget = "velloran_server::ws::socket";
inline constexpr std::string_view kControlTarget = "velloran_server::ws::socket::control";
// Resyncs that may run at once in the whole server.
inline constexpr uint32_t kResyncPermits = 4;

// One live event-stream connection.
class HubConnection {
  public:
    HubConnection(std::shared_ptr<lib_service::Outbox> outbox, lib_service::UtcTimestamp created);

    const std::shared_ptr<lib_service::Outbox>& outbox() const { return outbox_; }
    // The capacity the outbox was made with; a resync replays at most half.
    uint64_t outbox_capacity() const { return outbox_capacity_; }

    bool is_subscribed(const std::string& project_id) const;
    // Whether the id was added (removed): false when it was there (absent).
    bool add_project(const std::string& project_id);
    bool remove_project(const std::string& project_id);
    // The followed project ids in byte order.
    std::set<std::string> projects() const;

    lib_service::UtcTimestamp last_pong() const;
    void set_last_pong(lib_service::UtcTimestamp time);

    std::atomic<bool> on_library{false};
    std::atomic<bool> on_projects{false};

  private:
    const std::shared_ptr<lib_service::Outbox> outbox_;
    const uint64_t outbox_capacity_;
    mutable std::mutex set_mutex_;
    std::set<std::string> projects_;
    mutable std::mutex pong_mutex_;
    lib_service::UtcTimestamp last_pong_;
};

using SharedConnection = std::shared_ptr<HubConnection>;

enum class Channel : uint8_t { Library, Projects };
// "library", "projects".
std::string_view to_string(Channel channel);

class EventHub {
  public:
    // A hub over the registry, with the clock that stamps pongs.
    static std::shared_ptr<EventHub> create(
        std::shared_ptr<core::registry::ProjectRegistry> registry,
        lib_service::ServerClock clock = lib_service::utc_now);
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    core::registry::ProjectRegistry& registry() const { return *registry_; }
    const std::weak_ptr<EventHub>& weak_self() const { return self_; }
    lib_service::UtcTimestamp now() const { return clock_(); }

    // The table of live connections.
    void insert_connection(uint64_t id, SharedConnection connection);
    SharedConnection find_connection(uint64_t id) const;
    // Takes the entry of that id out; null when there is none.
    SharedConnection take_connection(uint64_t id);
    // Removes every entry that refers to the connection; whether one went.
    bool remove_connection(const SharedConnection& connection);
    std::vector<SharedConnection> connections() const;

    // Appends the connection to the channel's list unless it is there, and
    // sets its flag; whether it was appended.
    bool join_channel(Channel channel, const SharedConnection& connection);
    // Removes it from the list and clears its flag; whether it was there.
    bool leave_channel(Channel channel, const SharedConnection& connection);
    std::vector<SharedConnection> channel_members(Channel channel) const;
    // Takes the connection out of both channel lists (flags left as they are).
    void leave_channels(const SharedConnection& connection);

    // Appends the connection to the project's list unless it is there.
    void add_project_subscriber(const std::string& project_id, const SharedConnection& connection);
    // Removes it; the project's entry goes with its last subscriber.
    void remove_project_subscriber(const std::string& project_id,
                                   const SharedConnection& connection);
    // A copy of the project's list, in subscription order.
    std::vector<SharedConnection> project_subscribers(const std::string& project_id) const;

    // Blocks while every permit is taken.
    void acquire_resync_permit();
    void release_resync_permit();

  private:
    EventHub(std::shared_ptr<core::registry::ProjectRegistry> registry,
             lib_service::ServerClock clock);

    const std::shared_ptr<core::registry::ProjectRegistry> registry_;
    const lib_service::ServerClock clock_;
    std::weak_ptr<EventHub> self_;

    mutable std::mutex connections_mutex_;
    std::unordered_map<uint64_t, SharedConnection> connections_;

    mutable std::mutex channels_mutex_;
    std::vector<SharedConnection> library_;
    std::vector<SharedConnection> projects_;
    std::map<std::string, std::vector<SharedConnection>> by_project_;

    std::mutex permits_mutex_;
    std::condition_variable permit_returned_;
    uint32_t resync_permits_ = kResyncPermits;
};

// The message of a project event: its type name, the project id, the
// revision, the wall-clock time (taken before the data is built) and its
// data.
frames::ProjectEventFrame project_event_message(const std::string& project_id, int64_t revision,
                                                const core::ProjectEvent& event);

// Posts one text to each connection of the list, in order: the same bytes
// to all, never a copy each.
void post_to_each(const std::vector<SharedConnection>& connections,
                  const lib_service::SharedText& text,
                  std::optional<std::string_view> key = std::nullopt);

// The listener a project subscribe installs on the session: each event the
// session publishes is encoded once and the same bytes posted to the
// project's subscribers at the time. It holds the hub weakly and does nothing once it is gone.
core::session::EventListener fan_out_project_event(std::weak_ptr<EventHub> hub,
                                                   std::string project_id);

// Delivers an event to the project's subscribers from outside a command: a
// toolpath job event with its job's revision at start (a progress event
// coalesced by the job's id), any other event with the project's current
// revision (0 when it is not open).
void send_event_to_subscribers(EventHub& hub, const std::string& project_id,
                               const core::ProjectEvent& event);

// A channel event {type, ts, data: {key: value}} to every connection on
// the projects channel.
void broadcast_on_channel(EventHub& hub, std::string_view type, std::string_view key,
                          nlohmann::ordered_json value);
// A library event, as a channel event, to every connection on the library
// channel.
void broadcast_library_event(EventHub& hub, const core::ProjectEvent& event);

// project.created {project: the session's summary} on the projects
// channel; nothing without a hub.
void announce_project_created(EventHub* hub, const std::string& project_id,
                              core::session::ProjectSession& session);
// Its twin after a save under a new path: project.renamed.
void announce_project_renamed(EventHub* hub, const std::string& project_id,
                              core::session::ProjectSession& session);

// The project-closed hook of the registry: project.closed {project_id} on
// the projects channel while the hub exists.
core::registry::ProjectRegistry::ClosedHook project_closed_broadcaster(std::weak_ptr<EventHub> hub);
// The sink of the captured-exception facility: server.exception
// {exception} on the projects channel while the hub exists.
core::exceptions::ExceptionSink captured_exception_broadcaster(std::weak_ptr<EventHub> hub);

// Counts one more subscriber of an open project and clears its disconnect
// deadline, under the registry's open/close lock; none when it is not open.
std::shared_ptr<core::session::ProjectSession> acquire_project_subscriber(
    core::registry::ProjectRegistry& registry, const std::string& project_id);

// Counts one subscriber less after an explicit unsubscribe; gives the
// references left (clients and subscribers), 0 for a project that is not
// open. With none left a clean project is closed at once; one with unsaved
// changes gets the disconnect grace instead, so that a later reader can
// still save it. InvalidState "release() called below zero for subscriber
// refs" when no subscriber was counted.
[[nodiscard]] std::expected<int64_t, core::exceptions::ServerError> release_project_subscriber(
    core::registry::ProjectRegistry& registry, const std::string& project_id);

// Releases every subscription of a connection that has gone away (after it
// was taken out of the hub's table): each followed project counts one
// subscriber less, and one left with neither clients nor subscribers gets
// its disconnect-grace deadline; then both channel lists drop it.
void release_subscriber(EventHub& hub, const SharedConnection& connection);

}  // namespace velloran_server::ws
