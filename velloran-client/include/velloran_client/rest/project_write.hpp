#pragma once
// Where every typed write to one open project ends: the server's
// acknowledgement turned into the revision the write reached, and, with the
// project's replica, the wait until the replica shows that revision, so that
// whatever the caller reads next already holds its own write. A write whose
// 2xx answer carries no acknowledgement leaves nothing to wait for and fails
// with "the server answered with an empty body". A write stands on the
// server whether or not the wait succeeds.

#include <cstdint>
#include <optional>
#include <string_view>

#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client::project {
class ReplicaCore;
struct ProjectReplica;
}  // namespace velloran_client::project

namespace velloran_client::rest {

// The open project a write goes to, the client it goes through, and the
// replica it waits for.
struct ProjectScope {
    const ApiClient& client;
    std::string_view project_id;
    // None: the acknowledged revision is returned at once (a caller that
    // keeps no replica reads its writes from the server). The wait is bounded
    // by the replica's sync time-out (none: it waits as long as it takes) and
    // fails at once when the replica was closed before the revision came.
    project::ReplicaCore* replica = nullptr;

    // The scope of the project a replica follows, waiting on that replica.
    static ProjectScope of(const project::ProjectReplica& replica);
};

// A revision acknowledged by the server as the replica counts revisions.
int64_t replica_revision_of(uint64_t acknowledged);

// send_write_for_ack of the body at `path`, ended by finish_project_write.
[[nodiscard]] ClientResult<uint64_t> send_project_write(
    const ProjectScope& scope, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body,
    std::optional<int64_t> expected_revision = std::nullopt);

// send_project_write with the whole acknowledgement: the revision and the
// answer's warnings.
[[nodiscard]] ClientResult<RevisionAck> send_project_write_for_ack(
    const ProjectScope& scope, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body,
    std::optional<int64_t> expected_revision = std::nullopt);

// The revision a project write reached, once the scope's replica shows it.
[[nodiscard]] ClientResult<uint64_t> finish_project_write(
    const ProjectScope& scope, ClientResult<std::optional<RevisionAck>> ack);
// The same with the whole acknowledgement.
[[nodiscard]] ClientResult<RevisionAck> finish_project_write_ack(
    const ProjectScope& scope, ClientResult<std::optional<RevisionAck>> ack);
[[nodiscard]] ClientResult<uint64_t> finish_project_write(const ProjectScope& scope,
                                                          ClientResult<uint64_t> revision);

// A write that creates an entity the caller needs: the replica's revision
// noted before the write is sent (an event that reaches the replica before
// the answer reaches the caller is still found), and a scope that does not
// wait, since the lookup of the created entity waits for the replica's
// events itself.
struct CreatingWrite {
    ProjectScope scope;
    project::ReplicaCore& replica;
    int64_t revision_before;
};
CreatingWrite begin_creating_write(const project::ProjectReplica& replica);

}  // namespace velloran_client::rest
