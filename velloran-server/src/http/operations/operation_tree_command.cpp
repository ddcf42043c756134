/*
 * Inserts or removes one operation node as an undoable command, and keeps the project's tool
 * presets and tools in step with the tree. Apply and revert share insert and remove, with edit_
 * choosing which runs first. A removal saves the child order and any released preset and tool in
 * the command, and the next insertion consumes them to rebuild the earlier state. Each direction
 * returns the events that describe its change.
 */
#include "velloran_server/http/operations/operation_tree_command.hpp"

#include <cassert>
#include <utility>

#include "rid_uri/library/rows.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/surface_blocks.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::http::operations {

namespace op = rid_uri::operation;
namespace ev = core::events;
using core::session::ServerError;
using lib_base::Uuid;
using rid_uri::project::Project;
using EventList = std::expected<std::vector<core::ProjectEvent>, ServerError>;

namespace {

// The library preset as the project should hold it. A preset read from the
// library carries its library tool; when the project already has a tool for
// the preset's tool id, that tool stands for it and the library's is not
// adopted (an adoption would match by definition and could add a copy).
rid_uri::tool::SharedToolPreset preset_to_adopt(const Project& project,
                                                rid_uri::tool::SharedToolPreset preset) {
    // The preset is returned unchanged if it names no tool, carries none, or names one the project
    // does not have.
    const auto& tool_id = preset->tool_id();
    if (!tool_id || !preset->tool() || !project.find_tool(*tool_id))
        return preset;
    // The copy keeps the id, name and tool id but carries no tool object, so the tool id alone
    // links it to the project's tool.
    auto copy = rid_uri::tool::ToolPreset::create(preset->id(), preset->name(), tool_id, nullptr,
                                                  std::nullopt);
    copy->set_fields(preset->fields());
    return copy;
}

}  // namespace

OperationNodeCommand::OperationNodeCommand(op::SharedNode node,
                                           std::shared_ptr<op::OperationGroup> parent,
                                           std::shared_ptr<library::LibraryService> library,
                                           NodeEdit edit)
    : node_(std::move(node)),
      parent_(std::move(parent)),
      library_(std::move(library)),
      edit_(edit) {
    // Both pointers are dereferenced without further checks, so a command needs a node and a
    // parent group from the start.
    assert(node_ && parent_);
}

std::string OperationNodeCommand::description() const {
    return edit_ == NodeEdit::Insert ? "Add operation" : "Delete operation";
}

EventList OperationNodeCommand::apply(core::session::ProjectSession& session) {
    return edit_ == NodeEdit::Insert ? insert(session) : remove(session);
}

EventList OperationNodeCommand::revert(core::session::ProjectSession& session) {
    return edit_ == NodeEdit::Insert ? remove(session) : insert(session);
}

void OperationNodeCommand::shared_blocks(core::session::SharedBlocks& out) const {
    add_node_surface_blocks(*node_, out);
}

EventList OperationNodeCommand::insert(core::session::ProjectSession& session) {
    Project& project = *session.project();
    // Only the first run of an Insert command looks for the parent, which may have been deleted
    // since the request was read. The comparison is by object, so another group with the same id
    // does not pass.
    if (edit_ == NodeEdit::Insert && !inserted_once_ &&
        find_group_in_tree(project.root_group(), parent_->id()) != parent_)
        return std::unexpected(ServerError::not_found("the group " + parent_->id().to_string() +
                                                      " is no longer in the project"));
    // The exchange empties the saved members, so each removal is restored once. For an Insert
    // command both are null and nothing happens.
    restore_tool_and_preset(project, std::exchange(removed_tool_, nullptr),
                            std::exchange(removed_preset_, nullptr));
    if (auto added = parent_->add_child(node_); !added)
        return std::unexpected(ServerError::engine(std::move(added.error())));
    // Undoing a removal skips this, because its released preset has just been put back from the
    // command.
    if (edit_ == NodeEdit::Insert)
        adopt_library_tool_preset(project, library_.get(), node_->tool_preset_id());
    inserted_once_ = true;
    std::vector<core::ProjectEvent> events;
    // The record is built once the node is attached and its preset adopted, so it describes the
    // finished state.
    events.emplace_back(ev::OperationCreated{
        node_->id().to_string(), records::operation_record_for_node(*node_, *parent_, project)});
    // Appended; back to the place it was removed from.
    if (auto placed =
            restore_child_order(*parent_, std::exchange(order_before_removal_, {}), project))
        events.push_back(std::move(*placed));
    return events;
}

EventList OperationNodeCommand::remove(core::session::ProjectSession& session) {
    Project& project = *session.project();
    // The order must be copied while the node is still in it. With children A, B, C, removing B
    // saves A, B, C; the next insertion appends to get A, C, B and then reorders to A, B, C.
    order_before_removal_ = parent_->children();
    parent_->remove_child(node_);
    // The release follows remove_child, since the node's own use would otherwise keep the preset
    // in the project. Undoing an insertion releases nothing.
    if (edit_ == NodeEdit::Remove) {
        ReleasedPreset released = release_unused_tool_preset(project, node_->tool_preset_id());
        removed_tool_ = std::move(released.tool);
        removed_preset_ = std::move(released.preset);
    }
    std::vector<core::ProjectEvent> events;
    events.emplace_back(ev::OperationDeleted{node_->id().to_string()});
    return events;
}

std::optional<core::ProjectEvent> restore_child_order(op::OperationGroup& group,
                                                      const std::vector<op::SharedNode>& order,
                                                      const Project& project) {
    // No event is made if no order was saved, the children already stand in it, or the group
    // refuses it. Putting back a last child is the second case.
    if (order.empty() || group.children() == order || !group.reorder_children(order))
        return std::nullopt;
    ev::OperationOrderChanged changed;
    changed.group_id = event_group_id(group, project);
    for (const op::SharedNode& child : order)
        changed.order.push_back(child->id().to_string());
    return core::ProjectEvent(std::move(changed));
}

// Searches depth first and tests start itself, which must not be null. The result is null when no
// group has the id.
std::shared_ptr<op::OperationGroup> find_group_in_tree(
    const std::shared_ptr<op::OperationGroup>& start, const Uuid& id) {
    if (start->id() == id)
        return start;
    for (const op::SharedNode& child : start->children()) {
        if (!child->as_group())
            continue;
        if (auto found =
                find_group_in_tree(std::static_pointer_cast<op::OperationGroup>(child), id))
            return found;
    }
    return nullptr;
}

std::optional<server::ApiResponse> ensure_not_side_group(const Project& project,
                                                         const op::OperationNode& node,
                                                         std::string_view verb) {
    // A project that is not two-sided lets any node pass, even a group that has a side.
    if (!project.two_sided())
        return std::nullopt;
    const op::OperationGroup* group = node.as_group();
    if (!group || !group->side())
        return std::nullopt;
    return support::error_response(
        422, support::ErrorCode::ValidationFailed,
        node.name() + " cannot be " + std::string(verb) + ": it holds one side of the stock");
}

void adopt_library_tool_preset(Project& project, library::LibraryService* library,
                               const std::optional<Uuid>& preset_id) {
    if (!library || !preset_id)
        return;
    // A preset the project already holds is kept as it is, so its values are not replaced by the
    // library's.
    if (project.find_tool_preset(*preset_id))
        return;
    auto read = library->with_connection([&](rid_uri::persistence::Database& db) {
        return rid_uri::library::library_preset_by_id(db, *preset_id);
    });
    // A failed read or an unknown id leaves the node naming the id.
    if (!read || !*read)
        return;
    auto adopted =
        Project::adopt_tool_preset(project.downgrade(), preset_to_adopt(project, std::move(*read)));
    assert(adopted.has_value());  // refused only for a null preset
    static_cast<void>(adopted);
}

// Looks at the members below the group but not at the group's own preset, so a caller that cares
// about that one must test it separately.
bool tree_uses_tool_preset(const op::OperationGroup& group, const Uuid& preset_id) {
    for (const op::SharedNode& child : group.children()) {
        if (child->tool_preset_id() == preset_id)
            return true;
        if (const op::OperationGroup* inner = child->as_group();
            inner && tree_uses_tool_preset(*inner, preset_id))
            return true;
    }
    return false;
}

// A lookup may lead to a tool whose own id differs from the one asked for. Two ids that reach the
// same tool thus compare equal, and an unknown id stands for itself.
Uuid canonical_tool_id(const Project& project, const Uuid& tool_id) {
    if (const auto found = project.find_tool(tool_id))
        return found->id();
    return tool_id;
}

// The result holds nothing if the preset is still used or not found, the preset alone if its tool
// is shared or absent, and otherwise both.
ReleasedPreset release_unused_tool_preset(Project& project, const std::optional<Uuid>& preset_id) {
    if (!preset_id)
        return {};
    // The root group can hold a preset of its own too.
    const auto& root = project.root_group();
    if (root->tool_preset_id() == preset_id || tree_uses_tool_preset(*root, *preset_id))
        return {};
    ReleasedPreset released;
    released.preset = project.remove_tool_preset(*preset_id);
    if (!released.preset)
        return {};
    const std::optional<Uuid>& tool_id = released.preset->tool_id();
    if (!tool_id)
        return released;
    const Uuid canonical = canonical_tool_id(project, *tool_id);
    // The released preset has already left the project, so it does not count as a user of its own
    // tool here.
    for (const auto& other : project.tool_preset_snapshot()) {
        if (other->tool_id() && canonical_tool_id(project, *other->tool_id()) == canonical)
            return released;
    }
    released.tool = project.find_tool(*tool_id);
    if (released.tool)
        project.remove_tool(released.tool->id());
    return released;
}

void restore_tool_and_preset(Project& project, rid_uri::tool::SharedTool tool,
                             rid_uri::tool::SharedToolPreset preset) {
    // The tool goes first, so that the project already holds it when the preset naming it is
    // adopted.
    if (tool) {
        auto adopted = Project::adopt_tool(project.downgrade(), std::move(tool));
        assert(adopted.has_value());  // refused only for a null tool
        static_cast<void>(adopted);
    }
    if (preset) {
        auto adopted = Project::adopt_tool_preset(project.downgrade(), std::move(preset));
        assert(adopted.has_value());
        static_cast<void>(adopted);
    }
}

}  // namespace velloran_server::http::operations
