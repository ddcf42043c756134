#pragma once
// The parts of an open project: the routes that list, read and delete
// them, and the undoable commands that add or remove whole parts (a
// delete, an import, an import of several parts as one step).
//
// The commands keep the part object itself, so that an undo brings back
// the same part with the same path ids, and the import source the session
// shows for it while it is in the project.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/part/part.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

using core::session::PartSource;
using core::session::ProjectSession;

// Adds (`adds`) or removes one whole part. The add step appends the part
// to the project's list (nothing when a part of its id is there), or puts
// it back where the last remove step took it from, so that undoing a
// delete keeps the order of the parts; it records the source in the
// session's import-source map and gives part.imported with the part's
// record and its paths. The remove step removes every entry of the part's
// id, forgets its source and gives part.deleted. Neither step fails.
class PartPresenceCommand final : public core::session::UndoableCommand {
  public:
    PartPresenceCommand(std::optional<PartSource> source, std::string description,
                        std::shared_ptr<rid_uri::part::Part> part,
                        std::weak_ptr<ProjectSession> session, bool adds);

    std::string description() const override { return description_; }
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> apply(
        ProjectSession& session) override;
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> revert(
        ProjectSession& session) override;

    core::ProjectEvent add_part();
    core::ProjectEvent remove_part();

  private:
    std::optional<PartSource> source_;
    std::string description_;
    std::shared_ptr<rid_uri::part::Part> part_;
    std::weak_ptr<ProjectSession> session_;
    bool adds_;
    // The part's place in the list before the last remove step, taken by
    // the next add step.
    std::optional<size_t> index_before_removal_;
};

// Several parts added as one undo step: each added in order, removed in
// reverse order.
class ImportPartsCommand final : public core::session::UndoableCommand {
  public:
    ImportPartsCommand(std::string description, std::vector<PartPresenceCommand> parts);

    std::string description() const override { return description_; }
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> apply(
        ProjectSession& session) override;
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> revert(
        ProjectSession& session) override;

  private:
    std::string description_;
    std::vector<PartPresenceCommand> parts_;
};

struct PartForWrite {
    std::shared_ptr<ProjectSession> session;
    std::shared_ptr<rid_uri::part::Part> part;
};

// part_from_path, then the request's If-Match tested against the revision
// (409 "revision_conflict"). No lock is held on return.
[[nodiscard]] std::expected<PartForWrite, server::ApiResponse> part_for_write(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request);

// The session's import source of the part, a copy read under its mutex.
std::optional<PartSource> part_source(ProjectSession& session, const lib_base::Uuid& part_id);

// GET /projects/{id}/parts: the records of every part in the project's
// order, under the shared side of the write lock.
server::ApiResponse list_parts(core::registry::ProjectRegistry& registry,
                               const server::ApiRequest& request);
// GET /projects/{id}/parts/{partId}.
server::ApiResponse get_part(core::registry::ProjectRegistry& registry,
                             const server::ApiRequest& request);
// DELETE /projects/{id}/parts/{partId}: one "Delete part" step.
server::ApiResponse delete_part(core::registry::ProjectRegistry& registry,
                                const server::ApiRequest& request);

}  // namespace velloran_server::http::paths
