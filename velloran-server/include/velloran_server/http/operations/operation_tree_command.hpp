#pragma once
// The undoable command that puts a node of the operation tree (an operation
// or a group) into its parent group or takes it out, keeping the project's
// tool presets and tools in step: adding a node whose preset the project
// lacks copies the preset (and its tool) in from the library; deleting the
// last node that names a preset removes the preset, and its tool when no
// other preset resolves to it, and undoing the delete puts both back.
//
// The command runs under the session's write lock (apply_undoable_command,
// undo and redo). Inside it the project's preset list, its tool list and a
// group's child list are each locked for one scan or edit, never two at a
// time; the library's connection is locked for one read.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::operations {

// Whether the node is added (createOperation, the batch) or deleted
// (deleteOperation) when the command is applied.
enum class NodeEdit : uint8_t { Insert, Remove };

class OperationNodeCommand final : public core::session::UndoableCommand {
  public:
    // `library` may be null (no preset is copied in then).
    OperationNodeCommand(rid_uri::operation::SharedNode node,
                         std::shared_ptr<rid_uri::operation::OperationGroup> parent,
                         std::shared_ptr<library::LibraryService> library, NodeEdit edit);

    // "Add operation" or "Delete operation" (a group too).
    std::string description() const override;
    // The insertion for Insert, the removal for Remove; one event each. The
    // first insertion of the add form fails NotFound, changing nothing,
    // when the parent has left the project's tree since the request found
    // it.
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> apply(
        core::session::ProjectSession& session) override;
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> revert(
        core::session::ProjectSession& session) override;
    // The surfaces of the node and its subtree: a deleted surface operation
    // keeps its mesh alive in the history.
    void shared_blocks(core::session::SharedBlocks& out) const override;

  private:
    // The node appended to the parent, what the last removal released put
    // back first; operation.created with the node's record.
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> insert(
        core::session::ProjectSession& session);
    // The node (with its subtree) taken out of the parent; the delete form
    // releases the node's own preset when nothing else names it.
    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> remove(
        core::session::ProjectSession& session);

    rid_uri::operation::SharedNode node_;
    std::shared_ptr<rid_uri::operation::OperationGroup> parent_;
    std::shared_ptr<library::LibraryService> library_;
    NodeEdit edit_;
    // What the last removal of the delete form took out of the project,
    // emptied by the next insertion.
    rid_uri::tool::SharedTool removed_tool_;
    rid_uri::tool::SharedToolPreset removed_preset_;
    // The parent's children before the last removal: the next insertion
    // puts the node back in its place, so undoing a delete keeps the
    // cutting order.
    std::vector<rid_uri::operation::SharedNode> order_before_removal_;
    bool inserted_once_ = false;
};

// Puts the group's children back in `order` (the children as they stood
// before an edit that an undo is taking back): when it names the same
// children in another order, reorders them and gives the
// operation_order.changed event; none when the order stands or the
// children differ.
std::optional<core::ProjectEvent> restore_child_order(
    rid_uri::operation::OperationGroup& group,
    const std::vector<rid_uri::operation::SharedNode>& order,
    const rid_uri::project::Project& project);

// The group below `start` or `start` itself whose id is `id`, depth first
// in child order; operations are never matched.
std::shared_ptr<rid_uri::operation::OperationGroup> find_group_in_tree(
    const std::shared_ptr<rid_uri::operation::OperationGroup>& start, const lib_base::Uuid& id);

// 422 "validation_failed" "<name> cannot be <verb>: it holds one side of the
// stock" for a side group of a project with two-sided settings; nothing
// otherwise. `verb` is a past participle ("deleted", "moved", "renamed").
std::optional<server::ApiResponse> ensure_not_side_group(
    const rid_uri::project::Project& project, const rid_uri::operation::OperationNode& node,
    std::string_view verb);

// Copies the library's preset of that id into the project when the project
// holds none of that id: its tool first when the project has no tool for
// the preset's tool id. No library, no id, an id the library lacks or a
// failed read: nothing (the node keeps naming the id).
void adopt_library_tool_preset(rid_uri::project::Project& project, library::LibraryService* library,
                               const std::optional<lib_base::Uuid>& preset_id);

// What a release took out of the project.
struct ReleasedPreset {
    rid_uri::tool::SharedTool tool;
    rid_uri::tool::SharedToolPreset preset;
};

// Removes the preset of that id when no node of the tree (the root group
// included) names it as its own, then its tool when no remaining preset's tool resolves to the
// same project tool.
ReleasedPreset release_unused_tool_preset(rid_uri::project::Project& project,
                                          const std::optional<lib_base::Uuid>& preset_id);

// Adopts the tool, then the preset (either may be null); what the project
// already holds by id stays as it is.
void restore_tool_and_preset(rid_uri::project::Project& project, rid_uri::tool::SharedTool tool,
                             rid_uri::tool::SharedToolPreset preset);

// Whether any node below `group` (never `group` itself) names the preset as
// its own.
bool tree_uses_tool_preset(const rid_uri::operation::OperationGroup& group,
                           const lib_base::Uuid& preset_id);

// The id of the project tool that the tool id resolves to (its own id or a
// library id it was copied from), else the id itself.
lib_base::Uuid canonical_tool_id(const rid_uri::project::Project& project,
                                 const lib_base::Uuid& tool_id);

}  // namespace velloran_server::http::operations
