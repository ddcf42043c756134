/*
 * Carries out the frames a client sends: channel and project subscriptions, resyncs and pongs.
 * handle_client_frame finds the connection, parses the text and dispatches on the frame type, and
 * the handlers answer by posting frames to that connection's outbox. A project subscription is
 * recorded in the connection, the hub and the registry, so subscribing and unsubscribing must
 * change all three together. A resync replays logged events when it can and falls back to a full
 * snapshot when it cannot.
 */
#include "velloran_server/ws/socket.hpp"

#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "lib_base/log.hpp"
#include "velloran_server/common/client_text.hpp"
#include "velloran_server/core/session/project_state.hpp"

namespace velloran_server::ws {

using common::quote_client_text;
using core::session::ProjectSession;

namespace {

void post(const HubConnection& connection, const ServerFrame& frame) {
    lib_service::outbox_post(*connection.outbox(), std::nullopt, encode_server_frame(frame));
}

// An empty result means that the target is a project, which sends the caller down the project
// path.
std::optional<Channel> channel_of(const SubscriptionTarget& target) {
    switch (target.kind) {
        case SubscriptionTarget::Kind::Library:
            return Channel::Library;
        case SubscriptionTarget::Kind::Projects:
            return Channel::Projects;
        case SubscriptionTarget::Kind::Project:
            break;
    }
    return std::nullopt;
}

// The flag is the outcome of the hub's join or leave; false means the connection was already in
// the requested state, which is answered with an error frame whose code depends on the request
// type.
void answer_channel_change(const HubConnection& connection, std::string_view type, Channel channel,
                           bool changed) {
    const std::string_view name = to_string(channel);
    if (changed) {
        post(connection, ack_frame(type, std::nullopt, name, std::nullopt));
        return;
    }
    const bool subscribing = type == "subscribe";
    post(connection, error_frame(type, subscribing ? "already_subscribed" : "not_subscribed",
                                 (subscribing ? "already subscribed to " : "not subscribed to ") +
                                     std::string(name),
                                 std::nullopt));
}

void subscribe_project(EventHub& hub, const SharedConnection& connection, const std::string& id) {
    // Checked before the session is acquired, so that a repeated subscribe takes no second hold
    // that the single release on unsubscribe would leave behind.
    if (connection->is_subscribed(id)) {
        const std::string shown = quote_client_text(id);
        post(*connection, error_frame("subscribe", "already_subscribed",
                                      "already subscribed to " + shown, shown));
        return;
    }
    const auto session = acquire_project_subscriber(hub.registry(), id);
    if (!session) {
        // The refusals carry the quoted form of the id in both the message and project_id, while
        // the acknowledgement below carries the id itself.
        const std::string shown = quote_client_text(id);
        post(*connection,
             error_frame("subscribe", "not_found", "no such project: " + shown, shown));
        return;
    }
    connection->add_project(id);
    // Joined and acknowledged with no event published meanwhile: every
    // event after the acknowledged revision reaches the connection, none
    // before it.
    session->with_revision_held([&](int64_t revision, lib_base::Held<std::mutex>) {
        hub.add_project_subscriber(id, connection);
        // Runs on every successful subscribe, not just the first one for the project.
        session->set_event_listener(std::make_shared<const core::session::EventListener>(
            fan_out_project_event(hub.weak_self(), id)));
        post(*connection, ack_frame("subscribe", id, std::nullopt, revision));
    });
}

void unsubscribe_project(EventHub& hub, const SharedConnection& connection, const std::string& id) {
    // Removal doubles as the membership test: when it returns false, the hub and the registry are
    // left untouched, so a second unsubscribe cannot release a hold twice.
    if (!connection->remove_project(id)) {
        const std::string shown = quote_client_text(id);
        post(*connection,
             error_frame("unsubscribe", "not_subscribed", "not subscribed to " + shown, shown));
        return;
    }
    hub.remove_project_subscriber(id, connection);
    // A failed release is only logged. The connection has already left the project by then, so the
    // client still gets its acknowledgement.
    if (auto released = release_project_subscriber(hub.registry(), id); !released) {
        lib_base::log::warn(kControlTarget, "Releasing {} on unsubscribe: {}", id,
                            released.error().to_string());
    }
    post(*connection, ack_frame("unsubscribe", id, std::nullopt, std::nullopt));
}

// Posts the missed events and the acknowledgement when the log still holds
// them all and they fit in half the outbox, with no event published
// meanwhile (so that the next live event follows the last replayed one);
// whether it did.
bool replay_missed_events(ProjectSession& session, const HubConnection& connection,
                          const std::string& id, int64_t since) {
    // The frame reader lets negative revisions through, so a client that sends -1 goes straight to
    // the snapshot.
    if (since < 0)
        return false;
    return session.with_revision_held([&](int64_t revision, lib_base::Held<std::mutex> held) {
        const auto missed = core::session::events_since_locked(session, since, held);
        // With a capacity of 256, 128 missed events are replayed and 129 are not. An empty list
        // passes too, and then the acknowledgement alone is posted.
        if (!missed || missed->size() > connection.outbox_capacity() / 2)
            return false;
        for (const auto& logged : *missed)
            post(connection, project_event_message(id, logged.revision, *logged.event));
        post(connection, ack_frame("resync", id, std::nullopt, revision));
        return true;
    });
}

// Posts the project's whole state as one project.snapshot event, stamped
// with the revision its record was built at (so that a replica applying
// later events skips none); the error text when it cannot be built.
std::optional<std::string> post_snapshot(ProjectSession& session, const HubConnection& connection,
                                         const std::string& id) {
    frames::ProjectEventFrame frame;
    // Nothing is posted until the state has been built and converted, so a failure leaves no
    // partial snapshot in the outbox.
    try {
        const auto state = core::session::build_project_state(id, session);
        frame.revision = state.project.summary.revision;
        frame.data = nlohmann::ordered_json::object();
        frame.data["project"] = records::project_state_to_value(state);
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
    frame.type = "project.snapshot";
    frame.project_id = id;
    frame.time = lib_service::utc_now();
    post(connection, frame);
    return std::nullopt;
}

// Tries the cheapest answer first: refuse without a subscription or an open session, then replay,
// then snapshot. Each path posts its own final answer, which is why a successful replay returns
// without a further acknowledgement.
void resync_project(EventHub& hub, const SharedConnection& connection, const std::string& id,
                    int64_t since) {
    if (!connection->is_subscribed(id)) {
        const std::string shown = quote_client_text(id);
        post(*connection, error_frame("resync", "not_subscribed",
                                      "subscribe to " + shown + " before resyncing", shown));
        return;
    }
    const auto session = hub.registry().lookup_open_project(id);
    if (!session) {
        const std::string shown = quote_client_text(id);
        post(*connection, error_frame("resync", "not_found", "no such project: " + shown, shown));
        return;
    }
    if (replay_missed_events(*session, *connection, id, since))
        return;
    // With neither replay nor snapshot the client has no way to catch up on this connection, so it
    // is told why and the outbox is then closed with a code of its own.
    if (const auto failure = post_snapshot(*session, *connection, id)) {
        post(*connection, error_frame("resync", "snapshot_failed",
                                      "snapshot generation failed: " + *failure, id));
        lib_service::outbox_close(*connection->outbox(), lib_service::kCloseSnapshotFallbackFailed,
                                  "snapshot fallback failed: " + *failure);
        return;
    }
    // Read after the snapshot was built, so this revision can be higher than the one stamped on
    // the snapshot.
    post(*connection, ack_frame("resync", id, std::nullopt, session->revision()));
}

// Holds one of the hub's resync permits for its lifetime.
class ResyncPermit {
  public:
    explicit ResyncPermit(EventHub& hub) : hub_(hub) { hub_.acquire_resync_permit(); }
    ~ResyncPermit() { hub_.release_resync_permit(); }
    ResyncPermit(const ResyncPermit&) = delete;
    ResyncPermit& operator=(const ResyncPermit&) = delete;

  private:
    EventHub& hub_;
};

}  // namespace

void handle_client_frame(EventHub& hub, uint64_t id, std::string_view text) {
    // This pointer keeps the connection alive for the whole call, even if a heartbeat pass removes
    // it from the hub meanwhile. An id no longer in the hub is ignored without parsing the text.
    const SharedConnection connection = hub.find_connection(id);
    if (!connection)
        return;
    auto frame = parse_client_frame(text);
    if (!frame) {
        // A frame that cannot be read is answered without a "for" field, and the connection stays
        // open.
        post(*connection, error_frame(std::nullopt, "invalid_frame", frame.error(), std::nullopt));
        return;
    }
    // The last branch takes whatever the others leave, which is Pong. A new ClientFrame
    // alternative needs its own branch above it, or it would compile and count as a pong.
    std::visit(
        [&](const auto& f) {
            using Frame = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<Frame, frames::Subscribe>) {
                if (const auto channel = channel_of(f.target)) {
                    // The join is an argument, so it has finished before the answer is posted.
                    answer_channel_change(*connection, "subscribe", *channel,
                                          hub.join_channel(*channel, connection));
                } else {
                    subscribe_project(hub, connection, f.target.project_id);
                }
            } else if constexpr (std::is_same_v<Frame, frames::Unsubscribe>) {
                if (const auto channel = channel_of(f.target)) {
                    answer_channel_change(*connection, "unsubscribe", *channel,
                                          hub.leave_channel(*channel, connection));
                } else {
                    unsubscribe_project(hub, connection, f.target.project_id);
                }
            } else if constexpr (std::is_same_v<Frame, frames::Resync>) {
                // Held until this branch ends, so it spans the replay or snapshot; other frame
                // types take no permit.
                ResyncPermit permit(hub);
                resync_project(hub, connection, f.project_id, f.since_revision);
            } else {
                // heartbeat_pass compares this time with its cutoff to decide whether the
                // connection stays.
                connection->set_last_pong(hub.now());
            }
        },
        *frame);
}

}  // namespace velloran_server::ws
