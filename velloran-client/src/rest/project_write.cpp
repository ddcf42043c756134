/*
 * Sends project writes and holds their result back until the local replica has caught up with the
 * revision the server acknowledged. An acknowledgement is first checked for an error or an empty
 * body, then reduced to its revision, which is waited on. A scope without a replica skips the wait
 * and returns the revision at once.
 */
#include "velloran_client/rest/project_write.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "velloran_client/project/replica.hpp"

namespace velloran_client::rest {

// The scope takes the core as a raw pointer, which keeps nothing alive, so the core must outlive
// each wait made through the scope.
ProjectScope ProjectScope::of(const project::ProjectReplica& replica) {
    return ProjectScope{*replica.client, replica.project_id, replica.core.get()};
}

int64_t replica_revision_of(uint64_t acknowledged) {
    // No project reaches 2^63 revisions; a larger acknowledgement is waited
    // for as the largest the replica can hold, so the wait can still end.
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The clamp has to come before the cast: 2^63 becomes 2^63 - 1, where a bare cast would give a
    // negative revision.
    return static_cast<int64_t>(std::min(acknowledged, kMax));
}

ClientResult<uint64_t> send_project_write(const ProjectScope& scope, std::string_view method,
                                          std::string_view path,
                                          const std::optional<nlohmann::ordered_json>& body,
                                          std::optional<int64_t> expected_revision) {
    return finish_project_write(
        scope, send_write_for_ack(scope.client, method, path, body, expected_revision));
}

ClientResult<RevisionAck> send_project_write_for_ack(
    const ProjectScope& scope, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body, std::optional<int64_t> expected_revision) {
    return finish_project_write_ack(
        scope, send_write_for_ack(scope.client, method, path, body, expected_revision));
}

ClientResult<uint64_t> finish_project_write(const ProjectScope& scope,
                                            ClientResult<std::optional<RevisionAck>> ack) {
    auto finished = finish_project_write_ack(scope, std::move(ack));
    if (!finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return finished->revision;
}

ClientResult<RevisionAck> finish_project_write_ack(const ProjectScope& scope,
                                                   ClientResult<std::optional<RevisionAck>> ack) {
    if (!ack) {
        return std::unexpected(std::move(ack.error()));
    }
    if (!*ack) {
        return std::unexpected(empty_body_error());
    }
    // The explicit result type selects the overload that only waits, not the one that calls back
    // into this function.
    if (auto waited = finish_project_write(scope, ClientResult<uint64_t>((*ack)->revision));
        !waited) {
        return std::unexpected(std::move(waited.error()));
    }
    return std::move(**ack);
}

ClientResult<uint64_t> finish_project_write(const ProjectScope& scope,
                                            ClientResult<uint64_t> revision) {
    if (!revision || scope.replica == nullptr) {
        return revision;
    }
    // The server has already acknowledged the write here, so an error from the wait does not mean
    // that nothing was written.
    if (auto waited =
            project::wait_for_replica_revision(*scope.replica, replica_revision_of(*revision));
        !waited) {
        return std::unexpected(std::move(waited.error()));
    }
    return revision;
}

// Call this before sending the write: it captures the revision the replica holds now, and a later
// call could capture one that already includes the write. The core travels beside the scope, not
// inside it.
CreatingWrite begin_creating_write(const project::ProjectReplica& replica) {
    return CreatingWrite{ProjectScope{*replica.client, replica.project_id}, *replica.core,
                         replica.core->current_state()->revision()};
}

}  // namespace velloran_client::rest
