// The tunable properties of machining operations edited through a property
// bag: one operation at a time, or several at once, all or nothing. Each
// command remembers the own values of the touched keys before and after, so
// that undo and redo replay them; a bag refused half-way restores what it
// had changed before the answer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rid_uri/operation/operation_core.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/operations/properties_object.hpp"
#include "velloran_server/http/operations/property_typing.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::http::operations {

namespace {

namespace events = core::events;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using core::session::UndoableCommand;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::operation::OperationGroup;
using rid_uri::operation::OperationNode;
using rid_uri::operation::OperationParams;
using rid_uri::operation::SharedNode;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;

// Property name to the node's own value as JSON (null when unset), in the
// order of the bag that named them.
using PropertySnapshot = Json;

// Looks only at the keys the bag names and leaves every other property of the node out of undo and
// redo. If a bag sets a property p to 3 while the node has no own value, the snapshot before is
// {p: null} and the one after is {p: 3}; replaying the first clears p again.
PropertySnapshot snapshot_own_values(const OperationNode& node, const Json& bag) {
    const auto index = collect_property_descriptors(node);
    PropertySnapshot snapshot = Json::object();
    for (const auto& [key, value] : bag.items()) {
        // Unknown keys are passed over here, since apply_properties_object is the one that refuses
        // them with a message.
        if (!index.contains(key))
            continue;
        // The entry strategy is read from the operation's parameters and kept in its JSON form,
        // because apply_property_snapshot hands it back to apply_op_entry_strategy and not to
        // set_property.
        if (key == kOpEntryStrategyKey) {
            const auto entry = node.core().read_param(&OperationParams::entry_strategy);
            snapshot[key] =
                entry ? records::entry_strategy_to_value(records::entry_strategy_dto(*entry))
                      : Json();
            continue;
        }
        const auto own = node.get_property(key);
        snapshot[key] = own ? records::property_value_to_json(*own) : Json();
    }
    return snapshot;
}

// These are the tags property_value_from_json can type. The two lists must stay in step: a tag
// added only there would be skipped without an error on undo and redo.
bool replayable_type(std::string_view type) {
    return type == "int" || type == "bool" || type == "double" || type == "string" ||
           type.starts_with("enum:");
}

// Writes remembered values back to the node, for undo, redo and the rollback of a refused bag.
// Errors come back as invalid_state or engine and not as invalid_argument, since the values are
// the server's own and the client is not to blame. It stops at the first failure and leaves the
// keys before it written.
std::expected<void, ServerError> apply_property_snapshot(OperationNode& node,
                                                         const PropertySnapshot& snapshot) {
    const auto index = collect_property_descriptors(node);
    for (const auto& [key, value] : snapshot.items()) {
        const auto found = index.find(key);
        if (found == index.end())
            continue;
        if (key == kOpEntryStrategyKey) {
            if (auto applied = apply_op_entry_strategy(node, value); !applied)
                return std::unexpected(ServerError::invalid_state(applied.error()));
            continue;
        }
        if (!replayable_type(found->second.type))
            continue;
        // Null stands for "had no own value", so the replay clears the property. Unlike a client's
        // null, it is not tested with has_property first.
        if (value.is_null()) {
            if (auto cleared = node.set_property(key, std::nullopt); !cleared)
                return std::unexpected(ServerError::engine(std::move(cleared.error())));
            continue;
        }
        auto typed = property_value_from_json(found->second, value);
        if (!typed)
            return std::unexpected(ServerError::invalid_state(typed.error()));
        if (auto set = node.set_property(key, std::move(*typed)); !set)
            return std::unexpected(ServerError::engine(std::move(set.error())));
    }
    return {};
}

// Takes just the keys from the snapshot; the values are read from the node at the time of the
// call. A key for which the node resolves nothing gives null.
Json resolved_values(const OperationNode& node, const PropertySnapshot& snapshot) {
    Json resolved = Json::object();
    for (const auto& [key, value] : snapshot.items()) {
        const auto effective = node.resolved_property(key);
        resolved[key] = effective ? records::property_value_to_json(*effective) : Json();
    }
    return resolved;
}

// Call it after the snapshot has been applied: properties repeats the snapshot, while resolved
// describes the node as it stands now, and the two belong together only then.
events::OperationPropertiesChanged properties_changed_event(const OperationNode& node,
                                                            const PropertySnapshot& snapshot) {
    return {.operation_id = node.id().to_string(),
            .properties = snapshot,
            .resolved = resolved_values(node, snapshot)};
}

// Edits one operation. The command has two phases: until its first apply it holds the client's
// bag, afterwards only the two snapshots, from which undo and redo work without the bag.
class EditOperationCommand final : public UndoableCommand {
  public:
    EditOperationCommand(Json bag, SharedNode node)
        : pending_bag_(std::move(bag)), node_(std::move(node)) {}

    std::string description() const override { return "Edit operation"; }

    Events apply(ProjectSession&) override {
        // Emptying the pending bag marks the first apply as done, even if the bag is then refused.
        // A later apply is a redo and replays new_values_.
        auto bag = std::exchange(pending_bag_, std::nullopt);
        if (!bag) {
            if (auto replayed = apply_property_snapshot(*node_, new_values_); !replayed)
                return std::unexpected(std::move(replayed.error()));
            return changed(new_values_);
        }
        // Must come before the bag is applied, as it is the only record of the values to go back
        // to.
        old_values_ = snapshot_own_values(*node_, *bag);
        if (auto applied = apply_properties_object(*node_, *bag); !applied) {
            // Nothing of a refused bag stays applied.
            if (auto restored = apply_property_snapshot(*node_, old_values_); !restored)
                return std::unexpected(std::move(restored.error()));
            // invalid_argument is the kind that answer_applied turns into the client's 422.
            return std::unexpected(ServerError::invalid_argument(applied.error()));
        }
        // Read back from the node and not copied from the bag, so redo and the event carry the
        // values as the node holds them after typing.
        new_values_ = snapshot_own_values(*node_, *bag);
        return changed(new_values_);
    }

    Events revert(ProjectSession&) override {
        if (auto replayed = apply_property_snapshot(*node_, old_values_); !replayed)
            return std::unexpected(std::move(replayed.error()));
        return changed(old_values_);
    }

  private:
    // Reads the resolved values from the node, so it has to follow the change it reports.
    Events changed(const PropertySnapshot& snapshot) const {
        return std::vector<ProjectEvent>{properties_changed_event(*node_, snapshot)};
    }

    PropertySnapshot new_values_ = Json::object();
    PropertySnapshot old_values_ = Json::object();
    // Set from construction to the first apply; empty means that the snapshots are what counts.
    std::optional<Json> pending_bag_;
    // Shared ownership keeps the node alive for as long as the command can be undone or redone.
    SharedNode node_;
};

// One operation's share of a batch. first_apply fills old_values before the change and new_values
// after it.
struct BatchEntry {
    PropertySnapshot new_values = Json::object();
    PropertySnapshot old_values = Json::object();
    SharedNode node;
};

// The batch's bags arrive with the command and are applied by its first
// apply, under the write lock, so that their check and their change are one
// step no other change of the project comes between; a refused bag undoes
// every bag before it and the command is dropped.
class EditOperationsCommand final : public UndoableCommand {
  public:
    explicit EditOperationsCommand(std::vector<std::pair<SharedNode, Json>> bags)
        : bags_(std::move(bags)) {}

    std::string description() const override { return "Edit operations"; }

    Events apply(ProjectSession&) override {
        // Bags still present mean the first apply. A command built without bags would go straight
        // to the replay and report an event with no changes, so the route refuses an empty list.
        if (!bags_.empty())
            return first_apply();
        // A redo stops at the first entry that fails and does not roll back the entries replayed
        // before it.
        for (const auto& entry : entries_)
            if (auto replayed = apply_property_snapshot(*entry.node, entry.new_values); !replayed)
                return std::unexpected(std::move(replayed.error()));
        return changed(&BatchEntry::new_values);
    }

    Events revert(ProjectSession&) override {
        // Goes backwards, so the operation changed last is restored first.
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (auto replayed = apply_property_snapshot(*it->node, it->old_values); !replayed)
                return std::unexpected(std::move(replayed.error()));
        return changed(&BatchEntry::old_values);
    }

  private:
    // Applies the bags in order and adds an entry for each one that succeeds. With bags for A, B
    // and C where C is refused, C is restored from its local entry, then B and A from entries_,
    // and the answer names C's error.
    Events first_apply() {
        // The bags are moved out first, so bags_ is empty from here on and the next apply takes
        // the replay path.
        auto bags = std::exchange(bags_, {});
        for (auto& [node, bag] : bags) {
            BatchEntry entry{.old_values = snapshot_own_values(*node, bag), .node = node};
            if (auto applied = apply_properties_object(*node, bag); !applied) {
                // Failures of these replays are ignored: each restores what
                // it can, and the refusal is the answer.
                (void)apply_property_snapshot(*node, entry.old_values);
                // The refused operation is not in entries_ yet, which is why it was restored on
                // its own just above.
                for (auto kept = entries_.rbegin(); kept != entries_.rend(); ++kept)
                    (void)apply_property_snapshot(*kept->node, kept->old_values);
                entries_.clear();
                return std::unexpected(ServerError::invalid_argument(applied.error()));
            }
            entry.new_values = snapshot_own_values(*node, bag);
            entries_.push_back(std::move(entry));
        }
        return changed(&BatchEntry::new_values);
    }

    // The member pointer picks which side of the entries to report: new_values after an apply,
    // old_values after a revert. The whole batch gives one event with one change for each
    // operation.
    Events changed(PropertySnapshot BatchEntry::*side) const {
        events::OperationsPropertiesChanged event;
        for (const auto& entry : entries_) {
            auto one = properties_changed_event(*entry.node, entry.*side);
            event.changes.push_back({.operation_id = std::move(one.operation_id),
                                     .properties = std::move(one.properties),
                                     .resolved = std::move(one.resolved)});
        }
        return std::vector<ProjectEvent>{std::move(event)};
    }

    // Filled until the first apply, empty afterwards; entries_ then takes over.
    std::vector<std::pair<SharedNode, Json>> bags_;
    std::vector<BatchEntry> entries_;
};

// The answer of a property command: a refused bag is the client's 422,
// anything else a failure of the server.
ApiResponse answer_applied(const ApiRequest& request, ProjectSession& session,
                           std::unique_ptr<UndoableCommand> command) {
    // The header travels with the command, so a revision conflict can still be reported here
    // although the route's own check passed.
    std::optional<std::string> if_match;
    if (const auto value = support::request_header(request.headers, "If-Match"))
        if_match = std::string(*value);
    auto applied = support::apply_undoable_command(session, std::move(command), if_match);
    if (applied)
        return support::ack_with_revision(*applied);
    // Tested before the error kind, so that a stale revision is answered as a conflict and not as
    // a refusal or a server failure.
    if (applied.error().conflict_revision)
        return support::revision_conflict_response(*applied.error().conflict_revision);
    if (applied.error().error.kind() == ServerError::Kind::InvalidArgument)
        return support::validation_refused(applied.error().error.to_string());
    return support::internal_error_response(request, applied.error().error);
}

}  // namespace

// Checks the body, the kind of node and the revision in that order, and changes nothing itself.
// The property names and values are checked only when the command is applied.
ApiResponse update_operation_properties(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            if (node->as_group())
                return support::validation_refused("groups have no tunable properties");
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return answer_applied(request, session,
                                  std::make_unique<EditOperationCommand>(std::move(*body), node));
        });
}

// Resolves and checks the whole list before a command exists, so a malformed item anywhere is
// refused with no operation touched. What the bags contain is left to the command's first apply.
ApiResponse set_operations_properties(Registry& registry, const ApiRequest& request) {
    auto project = support::project_from_path(registry, request);
    if (!project)
        return std::move(project.error());
    ProjectSession& session = *project->session;
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const auto operations = body->find("operations");
    if (operations == body->end() || !operations->is_array())
        return support::validation_refused("operations must be an array");
    // Each accepted item adds one bag, so a list with items gives the command the non-empty bags
    // it needs to recognise its first apply.
    if (operations->empty())
        return support::validation_refused("operations must not be empty");

    const auto& root = session.project()->root_group();
    std::vector<std::pair<SharedNode, Json>> bags;
    std::unordered_set<Uuid> seen;
    for (const auto& item : *operations) {
        if (!item.is_object())
            return support::validation_refused("each operations[] item must be an object");
        // A missing or non-text id is treated as empty text, so it needs no error message of its
        // own.
        const auto id_member = item.find("id");
        const std::string text = id_member != item.end() && id_member->is_string()
                                     ? id_member->get<std::string>()
                                     : std::string();
        const auto id = Uuid::parse(text);
        // Text that does not parse and an id absent from the tree get the same answer, with the
        // client's text quoted.
        const auto found = id ? support::find_operation_in_tree(root, *id) : std::nullopt;
        if (!found)
            return support::validation_refused("unknown operation: " +
                                               support::quote_client_text(text));
        if (found->node->as_group())
            return support::validation_refused("groups have no tunable properties");
        // Compares parsed ids and not their text, so two spellings of one id still count as a
        // duplicate. Each entry of the command thus has an operation to itself, with one old and
        // one new snapshot.
        if (!seen.insert(*id).second)
            return support::validation_refused("operation " + support::quote_client_text(text) +
                                               " is listed more than once");
        const auto properties = item.find("properties");
        if (properties == item.end() || !properties->is_object())
            return support::validation_refused("each operations[] item needs a properties object");
        bags.emplace_back(found->node, *properties);
    }
    // Comes after the checks of the list, so a request that is both malformed and stale is told
    // about the malformed part.
    if (auto conflict = support::check_if_match(request.headers, session))
        return std::move(*conflict);
    return answer_applied(request, session,
                          std::make_unique<EditOperationsCommand>(std::move(bags)));
}

}  // namespace velloran_server::http::operations
