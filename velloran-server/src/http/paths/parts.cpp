/*
 * Lists, reads and deletes the parts of a project, and holds the undoable commands that add or
 * remove them. Besides the project's own list, a session keeps a map from part id to import source
 * under its own mutex, and the commands change the two together. A removal notes the part's place
 * in the list so that the opposite step can restore it. Handlers for a single part go through
 * part_for_write, which finds the part and checks the request against the session's revision.
 */
#include "velloran_server/http/paths/parts.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "rid_uri/project/project.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/records/part_builders.hpp"
#include "velloran_server/records/part_record.hpp"

namespace velloran_server::http::paths {

namespace events = core::events;
using core::ProjectEvent;
using core::session::ServerError;
using server::ApiRequest;
using server::ApiResponse;

namespace {

std::optional<records::PartSourceDto> source_dto(const std::optional<PartSource>& source) {
    if (!source)
        return std::nullopt;
    return records::PartSourceDto{source->kind, source->origin_path};
}

// Moves the part of that id to `index` of the project's list (the end when
// the list is shorter): the parts from there on are taken out and added
// again after it, the list having no insertion of its own.
void place_part(rid_uri::project::Project& project, const lib_base::Uuid& id, size_t index) {
    // The copy holds the parts alive while they are out of the project and keeps the indexes
    // steady while the list changes.
    const auto parts = project.parts();
    // Relies on the part having just been added at the end: if index is the last place or beyond
    // it, nothing has to move.
    if (index + 1 >= parts.size())
        return;
    // With the list [A, C, B], B wanted at index 1, C is taken out, leaving [A, B], and then added
    // again, giving [A, B, C]. Parts before the index are not touched.
    for (size_t i = index; i < parts.size(); ++i) {
        if (parts[i]->id() != id)
            project.remove_part(*parts[i]);
    }
    for (size_t i = index; i < parts.size(); ++i) {
        if (parts[i]->id() != id)
            project.add_part(parts[i]);
    }
}

// The place of the part of that id in the project's list.
std::optional<size_t> part_index(const rid_uri::project::Project& project,
                                 const lib_base::Uuid& id) {
    const auto parts = project.parts();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i]->id() == id)
            return i;
    }
    // A part that is not in the list has no place to restore, so adding it later leaves it at the
    // end.
    return std::nullopt;
}

}  // namespace

// The source is held by value because a removal erases the session's entry and undo has to write
// it back. The session is held weakly, so a command does not keep it alive.
PartPresenceCommand::PartPresenceCommand(std::optional<PartSource> source, std::string description,
                                         std::shared_ptr<rid_uri::part::Part> part,
                                         std::weak_ptr<ProjectSession> session, bool adds)
    : source_(std::move(source)),
      description_(std::move(description)),
      part_(std::move(part)),
      session_(std::move(session)),
      adds_(adds) {}

ProjectEvent PartPresenceCommand::add_part() {
    // Project::add_part keeps the list as it is when the id is there.
    if (const auto owner = session_.lock()) {
        owner->project()->add_part(part_);
        // The exchange uses up the noted place. On a first import there is none, and the part
        // stays at the end of the list.
        if (const auto index = std::exchange(index_before_removal_, std::nullopt))
            place_part(*owner->project(), part_->id(), *index);
        if (source_) {
            std::lock_guard lock(owner->part_sources_mutex);
            owner->part_sources.insert_or_assign(part_->id(), *source_);
        }
    }
    return ProjectEvent(events::PartImported{part_->id().to_string(),
                                             records::part_record(*part_, source_dto(source_)),
                                             records::path_dtos(part_->paths())});
}

ProjectEvent PartPresenceCommand::remove_part() {
    if (const auto owner = session_.lock()) {
        // Has to run before the removal, after which the place could no longer be found.
        index_before_removal_ = part_index(*owner->project(), part_->id());
        owner->project()->remove_part(*part_);
        std::lock_guard lock(owner->part_sources_mutex);
        owner->part_sources.erase(part_->id());
    }
    return ProjectEvent(events::PartDeleted{part_->id().to_string()});
}

std::expected<std::vector<ProjectEvent>, ServerError> PartPresenceCommand::apply(
    ProjectSession& /*session*/) {
    std::vector<ProjectEvent> out;
    // For a deletion adds_ is false, so apply removes the part and revert adds it back; for an
    // import the two are swapped.
    out.push_back(adds_ ? add_part() : remove_part());
    return out;
}

std::expected<std::vector<ProjectEvent>, ServerError> PartPresenceCommand::revert(
    ProjectSession& /*session*/) {
    std::vector<ProjectEvent> out;
    out.push_back(adds_ ? remove_part() : add_part());
    return out;
}

ImportPartsCommand::ImportPartsCommand(std::string description,
                                       std::vector<PartPresenceCommand> parts)
    : description_(std::move(description)), parts_(std::move(parts)) {}

std::expected<std::vector<ProjectEvent>, ServerError> ImportPartsCommand::apply(
    ProjectSession& /*session*/) {
    std::vector<ProjectEvent> out;
    out.reserve(parts_.size());
    // Calls add_part directly, so the adds_ flag of the single commands plays no role in a group.
    for (PartPresenceCommand& part : parts_)
        out.push_back(part.add_part());
    return out;
}

std::expected<std::vector<ProjectEvent>, ServerError> ImportPartsCommand::revert(
    ProjectSession& /*session*/) {
    std::vector<ProjectEvent> out;
    out.reserve(parts_.size());
    // Going backwards keeps the noted places right. With A at 3 and B at 4, B notes 4 and then A
    // notes 3, so a redo restores A, B. Removing A first would make B note 3 as well, and the redo
    // would put B before A.
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it)
        out.push_back(it->remove_part());
    return out;
}

std::expected<PartForWrite, ApiResponse> part_for_write(core::registry::ProjectRegistry& registry,
                                                        const ApiRequest& request) {
    auto found = support::part_from_path(registry, request);
    if (!found)
        return std::unexpected(std::move(found.error()));
    // The part is looked up first, so an unknown part is reported as such even if the revision
    // would conflict too.
    if (auto conflict = support::check_if_match(request.headers, *found->session))
        return std::unexpected(std::move(*conflict));
    return PartForWrite{std::move(found->session), std::move(found->part)};
}

std::optional<PartSource> part_source(ProjectSession& session, const lib_base::Uuid& part_id) {
    std::lock_guard lock(session.part_sources_mutex);
    const auto it = session.part_sources.find(part_id);
    if (it == session.part_sources.end())
        return std::nullopt;
    // Returns a copy, which stays usable once the lock is released.
    return it->second;
}

ApiResponse list_parts(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    auto found = support::project_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    ProjectSession& session = *found->session;
    // Records are gathered under the session lock, but the JSON text is written after it is
    // released, so commands wait no longer than needed.
    std::vector<records::PartDto> dtos;
    {
        // One consistent picture: no command runs while the list is read.
        std::shared_lock read(session.write_lock);
        std::map<lib_base::Uuid, PartSource> sources;
        {
            // The map is copied whole, so its mutex is not held while the records are built.
            std::lock_guard lock(session.part_sources_mutex);
            sources = session.part_sources;
        }
        for (const auto& part : session.project()->parts()) {
            std::optional<PartSource> source;
            if (const auto it = sources.find(part->id()); it != sources.end())
                source = it->second;
            dtos.push_back(records::part_record(*part, source_dto(source)));
        }
    }
    std::string body = "[";
    for (size_t i = 0; i < dtos.size(); ++i) {
        // The comma goes before every element but the first, so an empty project gives "[]".
        if (i > 0)
            body += ',';
        records::part_to_json(body, dtos[i]);
    }
    body += ']';
    return support::json_response(200, std::move(body));
}

ApiResponse get_part(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    // Using the write lookup means that a read honours the If-Match check as well.
    auto found = part_for_write(registry, request);
    if (!found)
        return std::move(found.error());
    const auto source = part_source(*found->session, found->part->id());
    std::string body;
    records::part_to_json(body, records::part_record(*found->part, source_dto(source)));
    return support::json_response(200, std::move(body));
}

ApiResponse delete_part(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    auto found = part_for_write(registry, request);
    if (!found)
        return std::move(found.error());
    ProjectSession& session = *found->session;
    // The source is fetched now, before the command erases it from the session, so that an undo
    // can restore it with the part.
    auto command = std::make_unique<PartPresenceCommand>(part_source(session, found->part->id()),
                                                         "Delete part", found->part, found->session,
                                                         /*adds=*/false);
    auto applied = support::apply_undoable_command(session, std::move(command));
    if (!applied)
        return support::internal_error_response(request, applied.error().error);
    return support::ack_with_revision(*applied);
}

}  // namespace velloran_server::http::paths
