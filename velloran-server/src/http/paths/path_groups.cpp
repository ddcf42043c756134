/*
 * Answers the HTTP requests that create, delete and rename a part's path groups and change which
 * paths belong to them. The part is found first, then the group through with_path_group unless it
 * is being created, then the body is checked where one is used; only after that does an undoable
 * command go to apply_command_and_ack, so refused input leaves the part as it was. The commands
 * share the group object itself rather than a copy, so older steps in the undo history still act
 * on the listed group after a delete has been undone.
 */
#include "velloran_server/http/paths/path_groups.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/support/path_params.hpp"
#include "http/support/replace_value_command.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/part/path_group.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/paths/parts.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/part_builders.hpp"

namespace velloran_server::http::paths {

namespace events = core::events;
namespace part = rid_uri::part;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;
using SharedGroup = std::shared_ptr<part::PathGroup>;

namespace {

// A braced initializer list would copy the event, since its elements are const; pushing it back
// lets it be moved.
Events one(ProjectEvent event) {
    std::vector<ProjectEvent> out;
    out.push_back(std::move(event));
    return out;
}

// Attaches the group to the part's top-level list (`adds`) or detaches it.
// An attach after a detach puts the group back in its former place, so
// that undoing a delete keeps the order of the part's groups.
class PathGroupPresenceCommand final : public core::session::UndoableCommand {
  public:
    PathGroupPresenceCommand(part::SharedPart owner, SharedGroup group, bool adds)
        : part_(std::move(owner)), group_(std::move(group)), adds_(adds) {}

    std::string description() const override {
        return adds_ ? "Add path group" : "Delete path group";
    }
    // `adds_` fixes the direction for the life of the command: apply runs it, revert runs the
    // opposite. A delete is therefore detach on apply and redo, attach on undo.
    Events apply(ProjectSession&) override { return adds_ ? attach() : detach(); }
    Events revert(ProjectSession&) override { return adds_ ? detach() : attach(); }

  private:
    Events attach() {
        // The list has no insertion of its own: the groups from the former
        // place on are taken out and attached again after this one.
        std::vector<SharedGroup> after;
        // The exchange clears the stored place, so it serves one attach only. A group attached for
        // the first time has no place and simply goes to the end. Example: with groups A, B, C,
        // deleting B stores 1; on undo the list is A, C, so C is taken out, B is attached and C
        // follows, giving A, B, C again.
        if (const auto index = std::exchange(index_before_removal_, std::nullopt)) {
            const auto groups = part_->path_groups();
            if (*index < groups.size())
                after.assign(groups.begin() + static_cast<std::ptrdiff_t>(*index), groups.end());
        }
        for (const SharedGroup& later : after)
            part_->remove_path_group(later->id());
        part_->add_path_group(group_);
        for (const SharedGroup& later : after)
            part_->add_path_group(later);
        // Putting a deleted group back is announced in the same way as creating one. The groups
        // that were briefly taken out and attached again get no events of their own.
        return one(ProjectEvent(
            events::PathGroupCreated{part_->id().to_string(), records::path_group_dto(*group_)}));
    }
    // The place must be looked up before the removal, as afterwards the group can no longer be
    // found in the list.
    Events detach() {
        const auto groups = part_->path_groups();
        const auto found = std::ranges::find_if(
            groups, [&](const SharedGroup& g) { return g && g->id() == group_->id(); });
        // If the group is not in the list there is no place to keep, and a later attach puts it at
        // the end.
        index_before_removal_ =
            found == groups.end()
                ? std::nullopt
                : std::optional<size_t>(static_cast<size_t>(found - groups.begin()));
        part_->remove_path_group(group_->id());
        return one(ProjectEvent(
            events::PathGroupDeleted{part_->id().to_string(), group_->id().to_string()}));
    }

    part::SharedPart part_;
    SharedGroup group_;
    bool adds_;
    // The group's place among the part's groups before the last detach.
    std::optional<size_t> index_before_removal_;
};

// Changes the name on the shared group object. Only the part's id is kept beside it, because the
// part itself is not touched and the id is needed just for the event.
class RenamePathGroupCommand final : public support::ReplaceValueCommand<std::string> {
  public:
    RenamePathGroupCommand(std::string name, SharedGroup group, lib_base::Uuid part_id)
        : ReplaceValueCommand(std::move(name)), group_(std::move(group)), part_id_(part_id) {}

    std::string description() const override { return "Rename path group"; }

  private:
    // Supplies the name that the group has now, which is the value the base class needs for
    // putting the old name back.
    std::expected<std::string, ServerError> read(ProjectSession&) const override {
        return group_->name();
    }
    // The one place where the name is set. The event carries the name just written, so it is right
    // for the new name and for a restored one alike.
    Events write(ProjectSession&, const std::string& name) override {
        group_->set_name(name);
        return one(ProjectEvent(
            events::PathGroupRenamed{part_id_.to_string(), group_->id().to_string(), name}));
    }

    SharedGroup group_;
    lib_base::Uuid part_id_;
};

// Adds one path to a group or takes it out. The handlers create it only when membership really
// changes; otherwise the revert of an add would remove a path that had been a member before the
// command.
class PathGroupMemberCommand final : public core::session::UndoableCommand {
  public:
    PathGroupMemberCommand(SharedGroup group, lib_base::Uuid part_id, lib_base::Uuid path_id,
                           bool adds)
        : group_(std::move(group)), part_id_(part_id), path_id_(path_id), adds_(adds) {}

    std::string description() const override {
        return adds_ ? "Add path to group" : "Remove path from group";
    }
    Events apply(ProjectSession&) override { return change(adds_); }
    Events revert(ProjectSession&) override { return change(!adds_); }

  private:
    // Both directions end in the same event, so undoing an add looks to a listener just like a
    // removal.
    Events change(bool add) {
        if (add)
            add_member();
        else
            remove_member();
        // Read after the change, so the event lists the full membership in its new order. That is
        // how a path restored to the middle of the list shows up in its proper place.
        std::vector<std::string> members;
        for (const auto& member : group_->members())
            members.push_back(member.to_string());
        return one(ProjectEvent(events::PathGroupChanged{
            part_id_.to_string(), group_->id().to_string(), std::move(members)}));
    }

    // Back in the place the last removal took it from: the members from
    // there on are taken out and added again after it.
    void add_member() {
        // Works as the attach of a group does. Example: members P, Q, R with P removed store 0; on
        // undo both Q and R are taken out, P is added, then Q and R follow. A path removed from
        // the end has an index equal to the remaining size, so nothing needs to be moved.
        std::vector<lib_base::Uuid> after;
        if (const auto index = std::exchange(index_before_removal_, std::nullopt)) {
            const auto members = group_->members();
            if (*index < members.size())
                after.assign(members.begin() + static_cast<std::ptrdiff_t>(*index), members.end());
        }
        for (const auto& later : after)
            group_->remove_member(later);
        group_->add_member(path_id_);
        for (const auto& later : after)
            group_->add_member(later);
    }
    void remove_member() {
        // The index is taken from the list as it stands before the removal; a path that is not a
        // member leaves no index behind.
        const auto members = group_->members();
        const auto found = std::ranges::find(members, path_id_);
        index_before_removal_ =
            found == members.end()
                ? std::nullopt
                : std::optional<size_t>(static_cast<size_t>(found - members.begin()));
        group_->remove_member(path_id_);
    }

    SharedGroup group_;
    lib_base::Uuid part_id_;
    lib_base::Uuid path_id_;
    bool adds_;
    // The path's place among the members before the last removal.
    std::optional<size_t> index_before_removal_;
};

// The untrimmed name of a body whose `name` is a string with more than
// white space; 422 otherwise.
std::expected<std::string, ApiResponse> read_group_name(const Json& body) {
    // The order of the tests matters: the text may be read by reference only once the value is
    // known to be a string.
    const auto name = body.find("name");
    if (name == body.end() || !name->is_string() ||
        lib_base::unicode::trim_white_space(name->get_ref<const std::string&>()).empty())
        return std::unexpected(support::validation_refused("name must be a non-blank string"));
    // The length is checked on the name as sent, with any outer white space included, since that
    // is the form that gets stored.
    if (auto long_name = support::name_too_long("name", name->get_ref<const std::string&>()))
        return std::unexpected(support::validation_refused(*long_name));
    return name->get<std::string>();
}

// Reads the body of the two membership requests. A body that is no JSON object gets the
// invalid-body answer, while a missing, non-string or malformed `path_id` gets one shared refusal.
// Whether the path exists is left to the callers.
std::expected<lib_base::Uuid, ApiResponse> read_path_id_body(std::string_view text) {
    const auto body = support::parse_json_object_body(text);
    if (!body)
        return std::unexpected(support::invalid_body_response());
    const auto id = body->find("path_id");
    if (id != body->end() && id->is_string()) {
        if (const auto parsed = lib_base::Uuid::parse(id->get_ref<const std::string&>()))
            return *parsed;
    }
    return std::unexpected(support::validation_refused("path_id must be a UUID string"));
}

// Runs `body` with the session, the part and the group named in the request path, or answers with
// an error without calling it. The part is resolved first, so an unknown part is reported ahead of
// an unknown group.
template <typename Body>
ApiResponse with_path_group(core::registry::ProjectRegistry& registry, const ApiRequest& request,
                            Body&& body) {
    auto found = part_for_write(registry, request);
    if (!found)
        return std::move(found.error());
    const std::string text = support::path_param(request, "groupId");
    SharedGroup group;
    // Text that is no UUID leaves `group` empty and so ends in the same answer as an id that no
    // group of this part has.
    if (const auto id = lib_base::Uuid::parse(text)) {
        for (auto& each : found->part->path_groups()) {
            if (each->id() == *id) {
                group = std::move(each);
                break;
            }
        }
    }
    if (!group)
        return support::no_such("path group", text);
    return body(*found->session, found->part, group);
}

}  // namespace

ApiResponse create_path_group(core::registry::ProjectRegistry& registry,
                              const ApiRequest& request) {
    auto found = part_for_write(registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    auto name = read_group_name(*body);
    if (!name)
        return std::move(name.error());
    // The group is built and filled while still detached from the part. Any refusal below just
    // drops it, with nothing to roll back.
    auto group = std::make_shared<part::PathGroup>(lib_base::Uuid::new_v4(), std::move(*name));
    // Members are optional: a missing or null `path_ids` creates an empty group, while any other
    // value that is not an array is refused.
    if (const auto ids = body->find("path_ids"); ids != body->end() && !ids->is_null()) {
        if (!ids->is_array())
            return support::validation_refused("path_ids must be an array of strings");
        for (const Json& entry : *ids) {
            std::optional<lib_base::Uuid> id;
            if (entry.is_string()) {
                if (auto parsed = lib_base::Uuid::parse(entry.get_ref<const std::string&>()))
                    id = *parsed;
            }
            if (!id)
                return support::validation_refused("path_ids entries must be UUID strings");
            // A group may only name paths of its own part, so one foreign id refuses the whole
            // request instead of being skipped.
            if (!found->part->path(*id))
                return support::validation_refused(
                    "path_ids contains an id that does not belong to this part: " +
                    id->to_string());
            group->add_member(*id);
        }
    }
    return support::apply_command_and_ack(
        request, *found->session,
        std::make_unique<PathGroupPresenceCommand>(found->part, std::move(group), true));
}

ApiResponse delete_path_group(core::registry::ProjectRegistry& registry,
                              const ApiRequest& request) {
    // The body of the request is not looked at. The command keeps the group alive after it leaves
    // the part, which is what makes the undo possible.
    return with_path_group(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner, const SharedGroup& group) {
            return support::apply_command_and_ack(
                request, session, std::make_unique<PathGroupPresenceCommand>(owner, group, false));
        });
}

ApiResponse rename_path_group(core::registry::ProjectRegistry& registry,
                              const ApiRequest& request) {
    return with_path_group(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner,
            const SharedGroup& group) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            auto name = read_group_name(*body);
            if (!name)
                return std::move(name.error());
            // The name goes in untrimmed, exactly as the client sent it.
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<RenamePathGroupCommand>(std::move(*name), group, owner->id()));
        });
}

ApiResponse add_path_to_path_group(core::registry::ProjectRegistry& registry,
                                   const ApiRequest& request) {
    return with_path_group(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner,
            const SharedGroup& group) -> ApiResponse {
            const auto path_id = read_path_id_body(request.body);
            if (!path_id)
                return std::move(path_id.error());
            if (!owner->path(*path_id))
                return support::validation_refused("path_id does not belong to this part: " +
                                                   path_id->to_string());
            // The path is already in the group, so the request counts as done: it is acknowledged
            // without a command and leaves no step in the undo history.
            if (group->has_member(*path_id))
                return support::ack_with_revision(session);
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<PathGroupMemberCommand>(group, owner->id(), *path_id, true));
        });
}

ApiResponse remove_path_from_path_group(core::registry::ProjectRegistry& registry,
                                        const ApiRequest& request) {
    return with_path_group(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner,
            const SharedGroup& group) -> ApiResponse {
            const auto path_id = read_path_id_body(request.body);
            if (!path_id)
                return std::move(path_id.error());
            // Removing a path that is no member is acknowledged without a command; an undo of such
            // a step would add a path that was never there. Unlike the add request, there is no
            // test that the part has the path, so an id the part no longer knows can still be
            // cleared from a group.
            if (!group->has_member(*path_id))
                return support::ack_with_revision(session);
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<PathGroupMemberCommand>(group, owner->id(), *path_id, false));
        });
}

}  // namespace velloran_server::http::paths
