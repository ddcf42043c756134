/*
 * Serves the requests that list, create, move, edit, rename and delete operation groups, with an
 * undoable command behind each change. A handler finds the project and its group or node, checks
 * the body, compares the revision and then hands a command to the session. The commands keep
 * shared pointers to the groups and nodes they act on, so undo and redo work on the same objects
 * with the same ids. Commands that change which tool preset a group uses also bring that preset
 * into the project and release one no longer needed, holding what was released for the way back. A
 * command's apply and revert return the events that describe the change.
 */
#include "velloran_server/http/operations/group_routes.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/support/path_params.hpp"
#include "http/support/replace_value_command.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/group_overrides.hpp"
#include "velloran_server/http/operations/operation_tree_command.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::http::operations {

namespace {

namespace events = core::events;
namespace op = rid_uri::operation;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using core::session::UndoableCommand;
using lib_base::Uuid;
using rid_uri::project::Project;
using server::ApiRequest;
using server::ApiResponse;
using Json = nlohmann::ordered_json;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;
using SharedGroup = std::shared_ptr<op::OperationGroup>;

// Puts back what a release took out, leaving the holder empty.
void readopt(Project& project, ReleasedPreset& released) {
    // Both pointers are swapped for null as they are handed over, so the holder cannot give the
    // same tool or preset back twice.
    restore_tool_and_preset(project, std::exchange(released.tool, nullptr),
                            std::exchange(released.preset, nullptr));
}

std::string id_text(const op::OperationNode& node) {
    return node.id().to_string();
}

// Built with push_back because an initializer list would copy the event instead of moving it.
std::vector<ProjectEvent> one(ProjectEvent event) {
    std::vector<ProjectEvent> out;
    out.push_back(std::move(event));
    return out;
}

// A group a body names, with the id its events carry.
struct GroupRef {
    SharedGroup group;
    // Empty when the reference fell back to the root; a root named by its own UUID does carry its
    // id.
    std::optional<std::string> id;
};

// A group reference of a body: a UUID string naming a group (the root by
// its own id included), or absent or null for the default place, the Top
// side group when the project has one, else the root.
std::expected<GroupRef, std::string> resolve_group_ref(const Project& project, const Json* value,
                                                       std::string_view key) {
    // A missing member arrives as a null pointer and a JSON null as a value; both ask for the
    // default place.
    if (!value || value->is_null()) {
        if (auto top = rid_uri::project::side_group(project, op::Side::Top))
            return GroupRef{top, event_group_id(*top, project)};
        return GroupRef{project.root_group(), std::nullopt};
    }
    if (!value->is_string())
        return std::unexpected(std::string(key) + " must be a string or null");
    // Kept as sent for the refusal below, while the id returned on success is written out anew
    // from the parsed UUID.
    const auto& text = value->get_ref<const std::string&>();
    const auto id = Uuid::parse(text);
    if (!id)
        return std::unexpected(std::string(key) + " is not a valid UUID");
    auto group = find_group_in_tree(project.root_group(), *id);
    if (!group)
        return std::unexpected("unknown " + std::string(key) + ": " +
                               support::quote_client_text(text));
    return GroupRef{std::move(group), id->to_string()};
}

// A member that holds null gives a pointer to that null, not a null pointer, so callers that treat
// the two alike must test for both. The pointer is good for as long as the body is.
const Json* member(const Json& body, std::string_view key) {
    const auto found = body.find(key);
    return found == body.end() ? nullptr : &*found;
}

// Applies the command with the request's If-Match; a refusal its first
// apply gives (InvalidArgument, NotFound) is the 422 of the request, the
// command dropped and nothing changed.
ApiResponse apply_group_command(const ApiRequest& request, ProjectSession& session,
                                std::unique_ptr<UndoableCommand> command) {
    // Copied into a string of its own, because it is handed on to the session together with the
    // command.
    std::optional<std::string> if_match;
    if (const auto value = support::request_header(request.headers, "If-Match"))
        if_match = std::string(*value);
    auto applied =
        support::apply_undoable_command(session, std::move(command), std::move(if_match));
    if (applied)
        return support::ack_with_revision(*applied);
    // Looked at before the error's kind, since a conflict is answered with the current revision
    // and not with the error's text.
    if (applied.error().conflict_revision)
        return support::revision_conflict_response(*applied.error().conflict_revision);
    const ServerError& error = applied.error().error;
    // Only these two kinds become a validation refusal, so a command must choose its error by who
    // is at fault: MoveToGroupCommand uses invalid_argument for a target the tree refuses, while
    // engine errors go on to the internal error answer.
    if (error.kind() == ServerError::Kind::InvalidArgument ||
        error.kind() == ServerError::Kind::NotFound)
        return support::validation_refused(error.to_string());
    return support::internal_error_response(request, error);
}

// Resolves `id` and `groupId` (any group of the tree, the root included)
// and runs `body` with the session and the group; 404 "no such group: "
// with the text as sent.
template <typename Body>
ApiResponse with_group(const OperationRoutesState& state, const ApiRequest& request, Body&& body) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    const std::string text = support::path_param(request, "groupId");
    // Stays null both for text that is no UUID and for a UUID no group has, so the two get the
    // same 404.
    SharedGroup group;
    if (const auto id = Uuid::parse(text))
        group = find_group_in_tree(project->session->project()->root_group(), *id);
    if (!group)
        return support::no_such("group", text);
    // The project handle is a local of this function and so outlives the call; the body should not
    // keep the session reference beyond it.
    return body(*project->session, group);
}

// Adds a group that was built before the command but belongs to no tree until apply. Undo takes
// the same object out and redo puts it back, so its id does not change between them.
class CreateGroupCommand final : public UndoableCommand {
  public:
    CreateGroupCommand(GroupOverrides overrides, SharedGroup group, SharedGroup parent,
                       std::shared_ptr<library::LibraryService> library)
        : overrides_(std::move(overrides)),
          group_(std::move(group)),
          parent_(std::move(parent)),
          library_(std::move(library)) {}

    std::string description() const override { return "Add group"; }
    Events apply(ProjectSession& session) override {
        // The sequence matters: the overrides are written first because they may set the preset
        // id, which adopt_library_tool_preset then reads from the group. The group joins its
        // parent last, once its settings are in place.
        Project& project = *session.project();
        // The parent was found before the write lock: it may have left
        // the tree since, and a group added there would be lost with it.
        if (!inserted_once_ && find_group_in_tree(project.root_group(), parent_->id()) != parent_)
            return std::unexpected(ServerError::not_found("the group " + id_text(*parent_) +
                                                          " is no longer in the project"));
        apply_group_overrides(*group_, overrides_);
        // Empty on the first apply; on a redo it holds what the undo released.
        readopt(project, released_);
        adopt_library_tool_preset(project, library_.get(), group_->tool_preset_id());
        if (auto added = parent_->add_child(group_); !added)
            return std::unexpected(ServerError::engine(std::move(added.error())));
        // Set once add_child has succeeded. From then on a redo skips the search for the parent
        // above.
        inserted_once_ = true;
        // Comes after add_child because the event's record is built from the parent the group has
        // by then.
        auto created = group_created_event(*group_, project);
        if (!created)
            return std::unexpected(std::move(created.error()));
        return one(std::move(*created));
    }
    // The group leaves the tree before its preset is offered for release, so it no longer stands
    // there as a user of it. The result is kept for the next apply.
    Events revert(ProjectSession& session) override {
        Project& project = *session.project();
        parent_->remove_child(group_);
        released_ = release_unused_tool_preset(project, group_->tool_preset_id());
        return one(
            events::GroupDeleted{.group_id = id_text(*group_), .detached_operation_ids = {}});
    }

  private:
    GroupOverrides overrides_;
    SharedGroup group_;
    SharedGroup parent_;
    std::shared_ptr<library::LibraryService> library_;
    // Filled by revert and emptied by the following apply.
    ReleasedPreset released_;
    bool inserted_once_ = false;
};

// Moves an operation or a group under another group. Neither direction calls remove_child:
// add_child is relied on to take the node from its present parent.
class MoveToGroupCommand final : public UndoableCommand {
  public:
    MoveToGroupCommand(std::optional<std::string> target_id, op::SharedNode node,
                       SharedGroup target, SharedGroup previous_parent)
        : target_id_(std::move(target_id)),
          node_(std::move(node)),
          target_(std::move(target)),
          previous_parent_(std::move(previous_parent)) {}

    std::string description() const override { return "Move to group"; }
    Events apply(ProjectSession& session) override {
        // Worked out before the node moves, and sent as the group it left.
        const auto left = event_group_id(*previous_parent_, *session.project());
        // The tree refuses a group put into itself or below itself before
        // anything moves; the request answers that refusal.
        if (auto added = target_->add_child(node_); !added)
            return std::unexpected(ServerError::invalid_argument(added.error().message()));
        return moved(target_id_, left);
    }
    // The mirror of apply, with the two ids swapped in the event. A failure here is an engine
    // error, as no request value is to blame for it.
    Events revert(ProjectSession& session) override {
        if (auto added = previous_parent_->add_child(node_); !added)
            return std::unexpected(ServerError::engine(std::move(added.error())));
        return moved(event_group_id(*previous_parent_, *session.project()), target_id_);
    }

  private:
    // Called after the node has its new parent, so the resolved values sent are those that hold in
    // the new place. For a group they cover the operations below it.
    Events moved(std::optional<std::string> now, std::optional<std::string> left) const {
        return one(events::OperationGroupChanged{.operation_id = id_text(*node_),
                                                 .parent_group_id = std::move(now),
                                                 .resolved = collect_resolved_values(*node_),
                                                 .previous_group_id = std::move(left)});
    }

    // The target's id as events carry it, empty when the move fell back to the root.
    std::optional<std::string> target_id_;
    op::SharedNode node_;
    SharedGroup target_;
    SharedGroup previous_parent_;
};

// Applies a set of overrides and remembers the values they replaced. Changing from preset A to B
// goes like this: apply brings in B and may release A, undo puts A back and may release B, and
// redo starts by putting B back. The two directions therefore have a holder each.
class UpdateGroupPropertiesCommand final : public UndoableCommand {
  public:
    UpdateGroupPropertiesCommand(GroupOverrides overrides, SharedGroup group,
                                 std::shared_ptr<library::LibraryService> library)
        : overrides_(std::move(overrides)),
          group_(std::move(group)),
          library_(std::move(library)) {}

    std::string description() const override { return "Edit group"; }
    Events apply(ProjectSession& session) override {
        // Captured before the first write and then kept: by a redo the group is back at these
        // values, so there is nothing new to record.
        if (!previous_)
            previous_ = capture_group_overrides(*group_, overrides_);
        apply_group_overrides(*group_, overrides_);
        // Entered when the overrides name the preset, even to clear it; other edits leave the
        // project's tools alone.
        if (const auto preset = group_tool_preset_entry(overrides_)) {
            Project& project = *session.project();
            readopt(project, released_on_revert_);
            adopt_library_tool_preset(project, library_.get(), *preset);
            // Runs after the group has taken its new preset, so the group itself no longer holds
            // on to the old one. An edit from no preset passes an empty id.
            released_on_apply_ = release_unused_tool_preset(
                project, group_tool_preset_entry(*previous_).value_or(std::nullopt));
        }
        return one(group_properties_changed_event(*group_, overrides_));
    }
    Events revert(ProjectSession& session) override {
        // Holds the same keys as overrides_, so the settings that the edit did not name stay
        // untouched by the undo.
        const GroupOverrides previous = previous_.value_or(GroupOverrides{});
        apply_group_overrides(*group_, previous);
        if (const auto preset = group_tool_preset_entry(overrides_)) {
            Project& project = *session.project();
            // What apply released is put back as it was. If it released nothing, the former preset
            // is looked up by its id through the library service instead.
            if (released_on_apply_.tool || released_on_apply_.preset)
                readopt(project, released_on_apply_);
            else
                adopt_library_tool_preset(project, library_.get(),
                                          group_tool_preset_entry(previous).value_or(std::nullopt));
            // The group has already gone back to its former preset, so the one set by the edit can
            // be offered for release; a redo takes it from this holder.
            released_on_revert_ = release_unused_tool_preset(project, *preset);
        }
        return one(group_properties_changed_event(*group_, previous));
    }

  private:
    GroupOverrides overrides_;
    // Empty until the first apply.
    std::optional<GroupOverrides> previous_;
    SharedGroup group_;
    std::shared_ptr<library::LibraryService> library_;
    ReleasedPreset released_on_apply_;
    ReleasedPreset released_on_revert_;
};

// Removes a group but keeps its children, which move up to the parent. For a parent [a, group, b]
// and a group [c, d], apply leaves [a, b, c, d]; undo gathers c and d again and returns the group
// to its place between a and b.
class DeleteGroupCommand final : public UndoableCommand {
  public:
    DeleteGroupCommand(std::vector<op::SharedNode> children, SharedGroup group, SharedGroup parent)
        : children_(std::move(children)), group_(std::move(group)), parent_(std::move(parent)) {}

    std::string description() const override { return "Delete group"; }
    Events apply(ProjectSession& session) override {
        // Recorded before the children arrive, so it still lists the group among its siblings and
        // none of its children. Undo needs exactly this order.
        order_before_ = parent_->children();
        // The children land after the parent's own, in their order.
        for (const auto& child : children_) {
            if (auto added = parent_->add_child(child); !added)
                return std::unexpected(ServerError::engine(std::move(added.error())));
        }
        // Taken out after its children have moved, so they are attached to the tree throughout.
        parent_->remove_child(group_);
        released_ = release_unused_tool_preset(*session.project(), group_->tool_preset_id());
        events::GroupDeleted event{.group_id = id_text(*group_), .detached_operation_ids = {}};
        // Lists the direct children, groups as well as operations; nodes deeper down stay attached
        // to theirs.
        for (const auto& child : children_)
            event.detached_operation_ids.push_back(id_text(*child));
        return one(std::move(event));
    }
    // Goes backwards through the delete: tool and preset first, then the group, then its children.
    // The group has to have its parent again before the created event is built.
    Events revert(ProjectSession& session) override {
        Project& project = *session.project();
        readopt(project, released_);
        // Lands wherever add_child puts it; the order is set right at the end.
        if (auto added = parent_->add_child(group_); !added)
            return std::unexpected(ServerError::engine(std::move(added.error())));
        // Uses the list taken when the command was made, so the children return in their old
        // sequence.
        for (const auto& child : children_) {
            if (auto added = group_->add_child(child); !added)
                return std::unexpected(ServerError::engine(std::move(added.error())));
        }
        auto created = group_created_event(*group_, project);
        if (!created)
            return std::unexpected(std::move(created.error()));
        // The created event goes ahead of the one about order, so a reader of the events knows the
        // group before it is told its place.
        std::vector<ProjectEvent> out;
        out.push_back(std::move(*created));
        // Back in its place among its siblings.
        if (auto placed = restore_child_order(*parent_, order_before_, project))
            out.push_back(std::move(*placed));
        return out;
    }

  private:
    std::vector<op::SharedNode> children_;
    SharedGroup group_;
    SharedGroup parent_;
    ReleasedPreset released_;
    // Taken afresh by each apply, a redo included.
    std::vector<op::SharedNode> order_before_;
};

// Replaces the group's name through the same read and write pair as the entry commands; the former
// name comes from read.
class RenameGroupCommand final : public support::ReplaceValueCommand<std::string> {
  public:
    RenameGroupCommand(std::string name, SharedGroup group)
        : ReplaceValueCommand(std::move(name)), group_(std::move(group)) {}

    std::string description() const override { return "Rename group"; }

  private:
    std::expected<std::string, ServerError> read(ProjectSession&) const override {
        return group_->name();
    }
    // The event repeats the name passed in, which on an undo is the former one.
    Events write(ProjectSession&, const std::string& name) override {
        group_->core().set_name(name);
        return one(events::GroupRenamed{.group_id = id_text(*group_), .name = name});
    }

    SharedGroup group_;
};

}  // namespace

// Accepts a node of either sort and refuses one that is no group with an invalid_state error, so
// callers must handle a failure even after a successful insert.
std::expected<events::GroupCreated, ServerError> group_created_event(const op::OperationNode& node,
                                                                     const Project& project) {
    const op::OperationGroup* group = node.as_group();
    if (!group)
        return std::unexpected(ServerError::invalid_state(id_text(node) + " is not a group"));
    // Null for a node without a parent. The record is then built with a null parent instead of
    // going through operation_record_for_node.
    const auto parent = node.core().parent();
    records::OperationDto record =
        parent ? records::operation_record_for_node(node, *parent, project)
               : records::build_operation_record(node, records::operation_record_type(node),
                                                 nullptr, project);
    // Carries the group twice, as a node of the operation tree and as a group with its settings.
    return events::GroupCreated{.node = std::move(record),
                                .group = records::build_group_dto(*group)};
}

ApiResponse list_groups(const OperationRoutesState& state, const ApiRequest& request) {
    auto found = support::project_from_path(*state.registry, request);
    if (!found)
        return std::move(found.error());
    ProjectSession& session = *found->session;
    std::vector<records::GroupDto> groups;
    {
        // The shared lock keeps writers out while the tree is walked. It ends with this block, and
        // the JSON is written afterwards from the collected records, so a slow answer does not
        // hold up an edit.
        std::shared_lock read(session.write_lock);
        records::collect_groups(*session.project()->root_group(), groups);
    }
    std::string body;
    records::group_dtos_to_json(body, groups);
    return support::json_response(200, std::move(body));
}

// Reads the name, the parent and the optional overrides before building anything. The overrides
// travel in the command and reach the group in its apply.
ApiResponse create_group(const OperationRoutesState& state, const ApiRequest& request) {
    auto found = support::project_from_path(*state.registry, request);
    if (!found)
        return std::move(found.error());
    ProjectSession& session = *found->session;
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const Json* name = member(*body, "name");
    // A missing name, one that is no string and one of blanks get the same refusal. Trimming
    // serves this test alone: " Pocket " is accepted and stored with its spaces.
    if (!name || !name->is_string() ||
        lib_base::unicode::trim_white_space(name->get_ref<const std::string&>()).empty())
        return support::validation_refused("name is required");
    if (auto long_name = support::name_too_long("name", name->get_ref<const std::string&>()))
        return support::validation_refused(*long_name);
    // Kept until the end of the handler, where it decides how a late refusal is worded.
    const Json* parent_value = member(*body, "parent_group_id");
    auto parent = resolve_group_ref(*session.project(), parent_value, "parent_group_id");
    if (!parent)
        return support::validation_refused(parent.error());
    GroupOverrides overrides;
    // An absent or null "properties" leaves the overrides empty, and the group starts with the
    // settings create gives it.
    if (const Json* properties = member(*body, "properties");
        properties && !properties->is_null()) {
        if (!properties->is_object())
            return support::validation_refused(
                "properties must be a JSON object of group overrides");
        auto read = parse_group_overrides(*properties);
        if (!read)
            return support::validation_refused(read.error());
        overrides = std::move(*read);
    }
    if (auto conflict = support::check_if_match(request.headers, session))
        return std::move(*conflict);
    auto group = op::OperationGroup::create(name->get<std::string>());
    // The group's parent is checked again inside the command, so this may still come back as a 422
    // although the body was found valid.
    auto answer = apply_group_command(
        request, session,
        std::make_unique<CreateGroupCommand>(std::move(overrides), std::move(group),
                                             std::move(parent->group), state.library));
    // The named parent left the tree after the body was read.
    if (answer.status == 422 && parent_value && parent_value->is_string())
        return support::validation_refused(
            "unknown parent_group_id: " +
            support::quote_client_text(parent_value->get_ref<const std::string&>()));
    // Reached with the answer unchanged on success, on other errors, and when no parent was named
    // by a string.
    return answer;
}

// Takes a group as well as an operation as the node to move, except for side groups. A move of a
// group into itself or below itself is not tested here; the tree refuses it within the command and
// apply_group_command turns that into a 422.
ApiResponse move_operation_to_group(const OperationRoutesState& state, const ApiRequest& request) {
    auto found = support::project_from_path(*state.registry, request);
    if (!found)
        return std::move(found.error());
    ProjectSession& session = *found->session;
    const auto node = support::operation_from_path(session, request);
    if (!node)
        return support::no_such_operation(request);
    const Project& project = *session.project();
    if (auto refused = ensure_not_side_group(project, *node->node, "moved"))
        return std::move(*refused);
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // An absent group_id is no error: {} sends the node to the default place, the Top side group
    // if there is one and the root otherwise.
    auto target = resolve_group_ref(project, member(*body, "group_id"), "group_id");
    if (!target)
        return support::validation_refused(target.error());
    if (auto conflict = support::check_if_match(request.headers, session))
        return std::move(*conflict);
    // The node's parent as found above goes along as the place an undo returns it to.
    return apply_group_command(
        request, session,
        std::make_unique<MoveToGroupCommand>(std::move(target->id), node->node,
                                             std::move(target->group), node->parent));
}

// Here the body itself is the set of overrides, with no "properties" around it as in create_group.
// A key that is no override is refused, a "name" among them; renaming has its own handler.
ApiResponse update_group_properties(const OperationRoutesState& state, const ApiRequest& request) {
    return with_group(
        state, request, [&](ProjectSession& session, const SharedGroup& group) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            // One bad entry refuses the body as a whole, so no part of an edit is applied.
            auto overrides = parse_group_overrides(*body);
            if (!overrides)
                return support::validation_refused(overrides.error());
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(request, session,
                                                  std::make_unique<UpdateGroupPropertiesCommand>(
                                                      std::move(*overrides), group, state.library));
        });
}

// Accepts groups that still have children; DeleteGroupCommand moves them to the parent.
ApiResponse delete_group(const OperationRoutesState& state, const ApiRequest& request) {
    return with_group(
        state, request, [&](ProjectSession& session, const SharedGroup& group) -> ApiResponse {
            const Project& project = *session.project();
            if (auto refused = ensure_not_side_group(project, *group, "deleted"))
                return std::move(*refused);
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            // Needed for the parent that takes over the children. The root gets through with_group
            // but has no place below itself, so it is refused here.
            const auto placed = support::find_operation_in_tree(project.root_group(), group->id());
            if (!placed)
                return support::validation_refused("cannot delete the root group");
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<DeleteGroupCommand>(group->children(), group, placed->parent));
        });
}

// The name is checked before the side group test, so a blank name for a side group is answered
// with the complaint about the name.
ApiResponse rename_group(const OperationRoutesState& state, const ApiRequest& request) {
    return with_group(
        state, request, [&](ProjectSession& session, const SharedGroup& group) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            const Json* name = member(*body, "name");
            if (!name || !name->is_string() ||
                lib_base::unicode::trim_white_space(name->get_ref<const std::string&>()).empty())
                return support::validation_refused("name must be a non-blank string");
            if (auto long_name =
                    support::name_too_long("name", name->get_ref<const std::string&>()))
                return support::validation_refused(*long_name);
            if (auto refused = ensure_not_side_group(*session.project(), *group, "renamed"))
                return std::move(*refused);
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            // Passes on the name as sent, with blanks at its ends kept, just as create_group does.
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<RenameGroupCommand>(name->get<std::string>(), group));
        });
}

}  // namespace velloran_server::http::operations
