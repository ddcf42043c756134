// The routes that change a node's place, name, enabled flag or copy: the
// order of a group's children, rename, enable and duplicate.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/support/replace_value_command.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/operation_tree_command.hpp"
#include "velloran_server/http/operations/surface_blocks.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::http::operations {

namespace {

namespace events = core::events;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using core::session::UndoableCommand;
using lib_base::Uuid;
using rid_uri::operation::OperationGroup;
using rid_uri::operation::OperationNode;
using rid_uri::operation::SharedNode;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;

class ReorderOperationsCommand final : public UndoableCommand {
  public:
    // Both lists should hold the same nodes; reorder_operations takes order from the nodes of
    // previous. Only the group is kept by id.
    ReorderOperationsCommand(std::vector<SharedNode> previous, std::vector<SharedNode> order,
                             Uuid group_id)
        : previous_(std::move(previous)), order_(std::move(order)), group_id_(group_id) {}

    // Undo needs no diff, because the command carries two complete lists: apply installs the new
    // one and revert the old one, both through set_order.
    std::string description() const override { return "Reorder operations"; }
    Events apply(ProjectSession& session) override { return set_order(session, order_); }
    Events revert(ProjectSession& session) override { return set_order(session, previous_); }

  private:
    Events set_order(ProjectSession& session, const std::vector<SharedNode>& order) {
        const auto& project = *session.project();
        // Looked up again on every run, since the tree may have changed between building the
        // command and applying, undoing or redoing it. A group that is gone becomes an
        // invalid_state error instead of a null dereference.
        const auto group = find_group_in_tree(project.root_group(), group_id_);
        if (!group)
            return std::unexpected(ServerError::invalid_state("group vanished mid-mutation: " +
                                                              group_id_.to_string()));
        // The group decides whether the list fits its present children. When it refuses, no event
        // is produced, so clients are not told of an order that was not taken.
        if (!group->reorder_children(order))
            return std::unexpected(
                ServerError::invalid_state("the group rejected the permutation"));
        events::OperationOrderChanged event;
        event.group_id = event_group_id(*group, project);
        // The event lists the complete order and not the moves, so a client can replace its list
        // whatever it held before.
        for (const auto& node : order)
            event.order.push_back(node->id().to_string());
        return std::vector<ProjectEvent>{std::move(event)};
    }

    std::vector<SharedNode> previous_;
    std::vector<SharedNode> order_;
    Uuid group_id_;
};

// Gives the base class the two halves of a name change: read fetches the name the node has now,
// write stores a name and reports it. The new name goes to the base's constructor, so this class
// keeps only the node.
class RenameOperationCommand final : public support::ReplaceValueCommand<std::string> {
  public:
    RenameOperationCommand(std::string name, SharedNode node)
        : ReplaceValueCommand(std::move(name)), node_(std::move(node)) {}

    std::string description() const override { return "Rename operation"; }

  private:
    // The session is not needed because the node is held directly. This override has no failing
    // path; the expected type is there for the signature it overrides.
    std::expected<std::string, ServerError> read(ProjectSession&) const override {
        return node_->name();
    }
    // Works from the name passed in and holds no name of its own, so the same code serves for
    // whichever name is to be written, and the event reports exactly that one.
    Events write(ProjectSession&, const std::string& name) override {
        node_->core().set_name(name);
        return std::vector<ProjectEvent>{
            events::OperationRenamed{.operation_id = node_->id().to_string(), .name = name}};
    }

    // Shared ownership keeps the node alive for as long as the command exists, even if the tree
    // lets go of it.
    SharedNode node_;
};

// Built like the rename command, but its event reaches further: switching a group can alter the
// effective state of the nodes below it, so the event carries that state for the whole subtree.
class SetOperationEnabledCommand final : public support::ReplaceValueCommand<bool> {
  public:
    SetOperationEnabledCommand(SharedNode node, bool enabled)
        : ReplaceValueCommand(enabled), node_(std::move(node)) {}

    std::string description() const override { return "Toggle operation"; }

  private:
    std::expected<bool, ServerError> read(ProjectSession&) const override {
        return node_->enabled();
    }
    Events write(ProjectSession&, const bool& enabled) override {
        // Set before the event is built, because effective_enabled_map reads the state from the
        // nodes. The other way round the event would report the effective values from before the
        // change.
        node_->core().set_enabled(enabled);
        return std::vector<ProjectEvent>{
            events::OperationEnabledChanged{.operation_id = node_->id().to_string(),
                                            .enabled = enabled,
                                            .effective_enabled = effective_enabled_map(*node_)}};
    }

    SharedNode node_;
};

// The node's own tool preset, with the project's presets kept in step: a
// preset the project lacks is copied in from the library, the replaced one
// leaves with its tool when nothing names it any more, and what one
// direction took out the other puts back.
class SetOperationToolPresetCommand final : public UndoableCommand {
  public:
    // An empty preset_id clears the node's own preset. The id being replaced is not read here but
    // on the first apply, when the change really happens.
    SetOperationToolPresetCommand(SharedNode node, std::shared_ptr<library::LibraryService> library,
                                  std::optional<Uuid> preset_id)
        : node_(std::move(node)), library_(std::move(library)), preset_id_(preset_id) {}

    std::string description() const override { return "Set tool preset"; }
    Events apply(ProjectSession& session) override {
        auto& project = *session.project();
        // Read once, on the first apply, so that a redo keeps the value the first run replaced.
        // The separate flag is needed because an empty previous_id_ is a valid answer: the node
        // had no preset of its own.
        if (!previous_known_) {
            previous_id_ = node_->tool_preset_id();
            previous_known_ = true;
        }
        // On the first run there is nothing held to put back. On a redo this returns what the undo
        // took out, and it comes before the adoption below so that the same preset object is used
        // again and not a new copy from the library.
        restore(project, released_by_revert_);
        node_->core().set_tool_preset_id(preset_id_);
        adopt_library_tool_preset(project, library_.get(), preset_id_);
        // Has to follow the change on the node: while the node still named previous_id_, that
        // preset would count as used and stay in the project.
        released_by_apply_ = release_unused_tool_preset(project, previous_id_);
        return changed(preset_id_);
    }
    // Mirrors apply. Say the only node using preset A is set to B: apply keeps A in
    // released_by_apply_, revert puts A back and keeps B in released_by_revert_, and a redo puts B
    // back and takes A out again.
    Events revert(ProjectSession& session) override {
        auto& project = *session.project();
        node_->core().set_tool_preset_id(previous_id_);
        // If apply took the old preset out, that very object goes back. With nothing held, the
        // library is asked instead, which adds the preset only if the project lacks it.
        if (released_by_apply_.preset)
            restore(project, released_by_apply_);
        else
            adopt_library_tool_preset(project, library_.get(), previous_id_);
        released_by_revert_ = release_unused_tool_preset(project, preset_id_);
        return changed(previous_id_);
    }

  private:
    // The exchange empties the holder as it hands the pointers over, so a later run cannot put the
    // same tool and preset back a second time.
    static void restore(rid_uri::project::Project& project, ReleasedPreset& released) {
        restore_tool_and_preset(project, std::exchange(released.tool, nullptr),
                                std::exchange(released.preset, nullptr));
    }
    // Both directions call this last, because the resolved values are read from the node and must
    // reflect the preset just set. The event's tool_preset_id stays unset when the node has no
    // preset of its own.
    Events changed(const std::optional<Uuid>& id) const {
        events::OperationToolPresetChanged event;
        event.operation_id = node_->id().to_string();
        if (id)
            event.tool_preset_id = id->to_string();
        event.resolved = records::resolved_property_values(*node_);
        return std::vector<ProjectEvent>{std::move(event)};
    }

    SharedNode node_;
    std::shared_ptr<library::LibraryService> library_;
    // Each holder keeps alive what one direction took out of the project until the other direction
    // puts it back.
    ReleasedPreset released_by_apply_;
    ReleasedPreset released_by_revert_;
    std::optional<Uuid> preset_id_;
    std::optional<Uuid> previous_id_;
    bool previous_known_ = false;
};

// Adds a copy that was made beforehand, so apply, undo and redo all handle the same node, and the
// copy keeps its id through a redo.
class DuplicateOperationCommand final : public UndoableCommand {
  public:
    DuplicateOperationCommand(std::string source_id, SharedNode copy, SharedNode parent)
        : source_id_(std::move(source_id)), copy_(std::move(copy)), parent_(std::move(parent)) {}

    std::string description() const override { return "Duplicate operation"; }
    Events apply(ProjectSession& session) override {
        // The parent is held as a general node and has to be turned back into a group here; a null
        // result is reported as invalid_state and the tree stays untouched.
        auto* group = parent_->as_group();
        if (!group)
            return not_a_group();
        // A refusal by the group is passed on as an engine error, and then no event goes out.
        if (auto added = group->add_child(copy_); !added)
            return std::unexpected(ServerError::engine(std::move(added.error())));
        // Built after the copy has joined its parent, so the record describes the node in its
        // place in the tree.
        return std::vector<ProjectEvent>{events::OperationDuplicated{
            .source_operation_id = source_id_,
            .operation = records::operation_record_for_node(*copy_, *parent_, *session.project())}};
    }
    Events revert(ProjectSession&) override {
        auto* group = parent_->as_group();
        if (!group)
            return not_a_group();
        // The command keeps its own reference to the copy, so the node outlives its removal and a
        // redo can add it again.
        group->remove_child(copy_);
        // Undo is announced as an ordinary deletion, under the id of the copy and not of the
        // source.
        return std::vector<ProjectEvent>{
            events::OperationDeleted{.operation_id = copy_->id().to_string()}};
    }
    // The copy shares its surface with the operation it copies.
    void shared_blocks(core::session::SharedBlocks& out) const override {
        add_node_surface_blocks(*copy_, out);
    }

  private:
    Events not_a_group() const {
        return std::unexpected(
            ServerError::invalid_state(parent_->id().to_string() + " is not a group"));
    }

    std::string source_id_;
    SharedNode copy_;
    SharedNode parent_;
};

// Walks depth first and writes a group before its children, so out follows the order of the tree.
// Each node is asked for its own effective state; the recursion ends at nodes that are no group or
// have no children.
void append_effective_enabled(const OperationNode& node,
                              std::vector<std::pair<std::string, bool>>& out) {
    out.emplace_back(node.id().to_string(), node.effective_enabled());
    if (const auto* group = node.as_group())
        for (const auto& child : group->children())
            append_effective_enabled(*child, out);
}

}  // namespace

// An empty result stands for the project's root group. The request side agrees: reorder_operations
// takes a missing or null group_id as the root.
std::optional<std::string> event_group_id(const OperationNode& group,
                                          const rid_uri::project::Project& project) {
    if (group.id() == project.root_group()->id())
        return std::nullopt;
    return group.id().to_string();
}

// Turns ids into nodes by taking each out of remaining, which the caller fills with the group's
// children. An id used twice is gone the second time, so repeats and strangers fail alike: with
// children A and B, the list A, A fails at its second entry. Ids left out are not noticed here, so
// the caller compares the counts first. After a failure remaining is partly used up.
std::expected<std::vector<SharedNode>, std::string> order_entries(
    const nlohmann::ordered_json& order, std::unordered_map<Uuid, SharedNode>& remaining) {
    std::vector<SharedNode> placed;
    for (const auto& entry : order) {
        if (!entry.is_string())
            return std::unexpected(std::string("order entries must be id strings"));
        const auto& text = entry.get_ref<const std::string&>();
        const auto id = Uuid::parse(text);
        if (!id)
            return std::unexpected("order entry is not a valid UUID: " +
                                   support::quote_client_text(text));
        const auto it = remaining.find(*id);
        if (it == remaining.end())
            return std::unexpected("order contains unknown or duplicate id: " +
                                   support::quote_client_text(text));
        // The move leaves an empty pointer in the map, so the entry has to be erased at once;
        // otherwise a repeated id would find it and place a null node.
        placed.push_back(std::move(it->second));
        remaining.erase(it);
    }
    return placed;
}

// The result is an ordered list of id and state pairs, with the node itself first and everything
// below it after that. A node without children gives one pair.
std::vector<std::pair<std::string, bool>> effective_enabled_map(const OperationNode& node) {
    std::vector<std::pair<std::string, bool>> out;
    append_effective_enabled(node, out);
    return out;
}

// Checks the shape of the body, then the group, the ids and the revision, and builds the command
// only after all of them, so a request refused on the way leaves the order as it was.
ApiResponse reorder_operations(Registry& registry, const ApiRequest& request) {
    auto project = support::project_from_path(registry, request);
    if (!project)
        return std::move(project.error());
    ProjectSession& session = *project->session;
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const auto order = body->find("order");
    if (order == body->end() || !order->is_array())
        return support::validation_refused("order must be an array of operation ids");

    const auto& engine_project = *session.project();
    std::shared_ptr<OperationGroup> group = engine_project.root_group();
    // A null group_id counts the same as a missing one: both leave the root group chosen above.
    if (const auto named = body->find("group_id"); named != body->end() && !named->is_null()) {
        if (!named->is_string())
            return support::validation_refused("group_id must be an id string");
        const auto& text = named->get_ref<const std::string&>();
        const auto id = Uuid::parse(text);
        if (!id)
            return support::validation_refused("group_id is not a valid UUID: " +
                                               support::quote_client_text(text));
        group = find_group_in_tree(engine_project.root_group(), *id);
        if (!group)
            return support::validation_refused("unknown group_id: " + id->to_string());
    }
    if (!group->as_group())
        return support::validation_refused("group_id names no group");

    // Held by value because this list becomes the order that undo restores; it must not change
    // when the group's own list is rearranged.
    const std::vector<SharedNode> children = group->children();
    // Together with order_entries this proves a full permutation. For children A, B, C the list A,
    // B stops here, while A, B, B has the right length and stops there at the repeat.
    if (order->size() != children.size())
        return support::validation_refused(
            "order must be a full permutation of top-level operation ids");
    std::unordered_map<Uuid, SharedNode> remaining;
    for (const auto& child : children)
        remaining.emplace(child->id(), child);
    auto placed = order_entries(*order, remaining);
    if (!placed)
        return support::validation_refused(placed.error());

    // Comes after the checks on the body, so a malformed request is reported as such even when the
    // client's revision is stale as well.
    if (auto conflict = support::check_if_match(request.headers, session))
        return std::move(*conflict);
    return support::apply_command_and_ack(
        request, session,
        std::make_unique<ReorderOperationsCommand>(children, std::move(*placed), group->id()));
}

// The name is trimmed only to test whether it is blank and is stored as sent, so spaces around a
// name survive. The length check also sees the untrimmed text.
ApiResponse rename_operation(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            const auto name = body->find("name");
            if (name == body->end() || !name->is_string() ||
                lib_base::unicode::trim_white_space(name->get_ref<const std::string&>()).empty())
                return support::validation_refused("name must be a non-blank string");
            if (auto long_name =
                    support::name_too_long("name", name->get_ref<const std::string&>()))
                return support::validation_refused(*long_name);
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<RenameOperationCommand>(name->get<std::string>(), node));
        });
}

// Only a JSON boolean is taken; 1 or the string "true" is refused and not converted.
ApiResponse set_operation_enabled(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            const auto enabled = body->find("enabled");
            if (enabled == body->end() || !enabled->is_boolean())
                return support::validation_refused("enabled must be a boolean");
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<SetOperationEnabledCommand>(node, enabled->get<bool>()));
        });
}

// The body is optional here, unlike in the other edits: if it does not parse, or its name is not a
// string, the copy gets the default name. A source called Pocket then gives "Pocket (copy)".
ApiResponse duplicate_operation(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>& parent,
            const SharedNode& node) -> ApiResponse {
            // The body only ever names the copy; anything else is ignored.
            std::optional<std::string> name;
            if (const auto body = support::parse_json_object_body(request.body)) {
                const auto given = body->find("name");
                if (given != body->end() && given->is_string())
                    name = given->get<std::string>();
            }
            if (name)
                if (auto long_name = support::name_too_long("name", *name))
                    return support::validation_refused(*long_name);
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            // Copied only after the checks have passed, and named before the command is built, so
            // the new name is part of the node being added and not a second step to undo.
            SharedNode copy = node->duplicate();
            // The copy has no listeners yet, so the name event reaches no one.
            copy->core().set_name(name.value_or(node->name() + " (copy)"));
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<DuplicateOperationCommand>(node->id().to_string(), std::move(copy),
                                                            parent));
        });
}

// Takes the whole routes state and not just the registry, because the command also needs the
// library to copy in a preset the project lacks.
ApiResponse set_operation_tool_preset(const OperationRoutesState& state,
                                      const ApiRequest& request) {
    return support::with_operation(
        *state.registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            // Stays empty when the member is missing or null, and both then clear the node's own
            // preset.
            std::optional<Uuid> preset_id;
            if (const auto given = body->find("tool_preset_id");
                given != body->end() && !given->is_null()) {
                if (!given->is_string())
                    return support::validation_refused("tool_preset_id must be a string or null");
                const auto parsed = Uuid::parse(given->get_ref<const std::string&>());
                if (!parsed)
                    return support::validation_refused("tool_preset_id is not a valid UUID");
                preset_id = *parsed;
            }
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<SetOperationToolPresetCommand>(node, state.library, preset_id));
        });
}

}  // namespace velloran_server::http::operations
