#pragma once
// The window's live copy of the server's library: subscribed to the
// "library" channel, seeded by fetch_library, then kept current by the
// channel's events on "velloran-lib-replica", which applies each to a copy
// of the snapshot, publishes the copy, counts the event and keeps it in a
// log of the last 256 for waiting writers; after a reconnection it fetches
// the whole library again. "velloran-lib-notify" alone calls the
// listeners, one notice at a time, with the snapshot of that notice.
//
// A writer reads library_event_count before it sends its write, then waits
// with wait_for_library_event for its own event after that count, so what
// it reads next shows its write.
//
// Locks: the state lock (snapshot, count, log), the listener list's lock
// and the notice queue's lock; no thread holds two at once, and none is held
// while a listener runs or a fetch is in flight.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/thread.hpp"
#include "velloran_client/library/snapshot.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/subscription/subscription.hpp"

namespace velloran_client::library {

// How many applied events the log keeps for waits.
inline constexpr int64_t kLibraryEventLogSize = 256;
// The stack of each of the replica's threads.
inline constexpr size_t kLibraryThreadStack = size_t{2} << 20;

// Called on "velloran-lib-notify" only, each notice first with the list of
// its kind, then with the whole snapshot; every call is guarded (a throw is
// logged and the next listener is called). An implementation overrides
// what it needs.
class LibraryListener {
  public:
    virtual ~LibraryListener() = default;
    virtual void on_library(const LibrarySnapshot& /*snapshot*/) {}
    virtual void on_machines_changed(const std::vector<MachineDto>& /*machines*/) {}
    virtual void on_tools_changed(const std::vector<ToolDto>& /*tools*/) {}
    virtual void on_materials_changed(const std::vector<MaterialDto>& /*materials*/) {}
    virtual void on_tool_presets_changed(const std::vector<ToolPresetDto>& /*presets*/) {}
};

struct LibraryReplicaCore;

struct LibraryReplicaOptions {
    subscription::SubscriptionSettings subscription;
    // None: the client's event stream.
    subscription::Connector connector;
};

class LibraryReplica {
  public:
    ~LibraryReplica();
    LibraryReplica(const LibraryReplica&) = delete;
    LibraryReplica& operator=(const LibraryReplica&) = delete;

    const std::shared_ptr<LibraryReplicaCore>& core() const { return core_; }
    const std::shared_ptr<subscription::EventSubscription>& subscription() const;

  private:
    friend rest::ClientResult<std::shared_ptr<LibraryReplica>> start_library_replica(
        std::shared_ptr<const rest::ApiClient> client, LibraryReplicaOptions options);
    friend void close_library_replica(LibraryReplica& replica);
    explicit LibraryReplica(std::shared_ptr<LibraryReplicaCore> core) : core_(std::move(core)) {}

    std::shared_ptr<LibraryReplicaCore> core_;
    lib_base::NamedThread notify_thread_;
    lib_base::NamedThread replica_thread_;
    std::atomic<bool> closed_{false};
};

// Subscribes to the library channel (so nothing sent during the fetch is
// lost), fetches the library (a failure closes the subscription and is the
// result), then starts the notify and the replica threads. No notice is
// sent for the seed: listeners read the snapshot themselves at first.
[[nodiscard]] rest::ClientResult<std::shared_ptr<LibraryReplica>> start_library_replica(
    std::shared_ptr<const rest::ApiClient> client,
    LibraryReplicaOptions options = LibraryReplicaOptions());

// Delivered from the next notice on.
void add_library_listener(LibraryReplicaCore& core, std::shared_ptr<LibraryListener> listener);
// Takes out every entry that is this listener object; a notice already being
// delivered may still reach it.
void remove_library_listener(LibraryReplicaCore& core, const LibraryListener* listener);

// The current snapshot, shared: read it without a lock.
SharedSnapshot library_snapshot(LibraryReplicaCore& core);
// How many events the replica has applied; never reset, not by a reseed.
int64_t library_event_count(LibraryReplicaCore& core);

// The first event of the log numbered above `after` of that kind and action
// (and id, when given), compared byte for byte: a copy of its entity, none
// for a deletion. Waits for it up to the client's replica sync time-out
// (without one, for ever), failing with ReplicaSyncTimeout "library
// <kind>.<action>[ <id>] not observed within <time-out>"; once the replica
// thread has ended (closed, or the stream closed for good) no event can come
// and the wait fails at once with InvalidState.
[[nodiscard]] rest::ClientResult<std::optional<LibraryEntity>> wait_for_library_event(
    LibraryReplicaCore& core, int64_t after, std::string_view kind, std::string_view action,
    const std::optional<std::string>& id);

// Once: closes the subscription (the replica thread applies what stood
// before it, then ends), queues the notify thread's stop after the notices
// before it, and joins both threads, bounded. Also on release of the
// handle.
void close_library_replica(LibraryReplica& replica);

}  // namespace velloran_client::library
