#pragma once
// The nodes of a project's operation tree, and the group node: an ordered
// list of children whose every change (except "project") it relays upward as
// a "children" event of its own, so an edit anywhere reaches the root group.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {

struct GroupFlags {
    std::optional<Side> side;  // set only on the two side groups
    bool expanded = false;
    bool auto_optimize = false;
};

class OperationGroup final : public OperationNode,
                             public std::enable_shared_from_this<OperationGroup> {
  public:
    // A fresh random id, flags off.
    static std::shared_ptr<OperationGroup> create(std::string name);
    // A given id and flags (loading).
    static std::shared_ptr<OperationGroup> with_id(Uuid id, std::string name, bool expanded,
                                                   bool auto_optimize);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // A detached copy named with " (Copy)": the core's settings, the flags
    // but the side, and a duplicate of every child.
    SharedNode duplicate() const override;
    OperationGroup* as_group() override { return this; }
    const OperationGroup* as_group() const override { return this; }
    // collect_operations without a cancellation check.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan() const override;
    // The union (non-zero) of the footprints of the enabled children; the
    // first child's failure is the group's.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The volumes of the enabled children, one union when there are several;
    // the first child's failure is the group's.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    // The children's issues in order; a group without children reports that
    // it has no operations.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override { return group_capabilities(); }
    std::vector<property::PropertyDescriptor> property_descriptors() const override { return {}; }
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override {
        return {};
    }
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    void set_project(const std::shared_ptr<ProjectLink>& project) override;

    // A snapshot of the children in order.
    std::vector<SharedNode> children() const;
    // The first child group of that side still here, found without a walk
    // (a two-sided project asks it for every operation it adds).
    std::shared_ptr<OperationGroup> side_child(Side side) const;
    size_t child_count() const;
    // Appends the node unless a child has its id; a side group is only
    // accepted by a group without a parent; a node with another parent
    // leaves it first. Fires "children". A group cannot be put into itself
    // or into a group below it (the tree would lose its root and every walk
    // over it would never end): InvalidArgument, and nothing changes.
    [[nodiscard]] CamResult<void> add_child(const SharedNode& node);
    // Removes every child with the node's id; fires "children" when one went.
    void remove_child(const SharedNode& node);
    // Removes the children with the nodes' ids in one pass over the list
    // (moving many nodes one remove_child at a time would walk it once
    // each); fires "children" once when any went.
    void remove_children(std::span<const SharedNode> nodes);
    // Applies a new order only when it names exactly the current children,
    // each once; fires "children" and answers true then.
    bool reorder_children(const std::vector<SharedNode>& order);
    // The back-face work of the group moved into a new group under a fresh
    // id with the group's name, settings and flags: children that cut only
    // the back move over, groups that cut both faces leave their own back
    // part there, the front work stays.
    std::shared_ptr<OperationGroup> split_off_back();

    // What the group hands down for each common setting: its own settings,
    // then its own preset, then its parent's answer; none when no group up
    // the chain holds a value (no defaults here).
    std::optional<double> effective_h_feed_rate() const;
    std::optional<double> effective_v_feed_rate() const;
    std::optional<double> effective_depth_of_cut() const;
    std::optional<double> effective_stepover() const;
    std::optional<double> effective_chipload() const;         // presets only
    std::optional<bool> effective_use_chipload_feed() const;  // presets only
    std::optional<int32_t> effective_rpm() const;
    std::optional<property::EntryStrategy> effective_entry_strategy() const;
    std::optional<property::CutDirection> effective_direction() const;
    std::optional<double> effective_finish_pass() const;
    std::optional<bool> effective_spring_pass() const;
    std::optional<bool> effective_clear_shoulders() const;
    std::optional<property::Coolant> effective_coolant() const;
    std::optional<property::LeadType> effective_lead_type() const;
    std::optional<double> effective_lead_radius() const;
    std::optional<double> effective_lead_length() const;
    std::optional<double> effective_lead_overlap() const;
    // The group's settings as a transient preset named "group-overrides"
    // under a fresh id, without a tool: the fifteen values a group hands
    // down (never its start depth, end depth or entries-in-waste).
    tool::SharedToolPreset settings_as_preset() const;

    GroupFlags flags() const;
    std::optional<Side> side() const;
    // Marks a side group; no event (the side is written once, when made).
    void set_side(std::optional<Side> side);
    bool expanded() const;
    void set_expanded(bool expanded);  // "expanded"
    bool auto_optimize() const;
    void set_auto_optimize(bool on);  // "autoOptimize"

  private:
    OperationGroup(Uuid id, std::string name, GroupFlags flags)
        : core_(id, std::move(name)), flags_(flags) {}

    mutable OperationCore core_;
    mutable std::mutex children_mutex_;
    std::vector<SharedNode> children_;
    // The ids of `children_`, so that the duplicate test of add_child does
    // not walk the list (a loaded project adds its nodes one by one).
    std::unordered_set<Uuid> child_ids_;
    // The side groups among `children_`, the first of each side (Top, then
    // Bottom), by the order they were added.
    std::shared_ptr<OperationGroup> side_children_[2];
    mutable std::mutex listeners_mutex_;
    // One registration on each child's events, by the child's id.
    std::unordered_map<Uuid, property::ListenerId> child_listeners_;
    mutable std::mutex flags_mutex_;
    GroupFlags flags_;
};

// Whether a node cuts the front and whether it cuts the back of the stock:
// an operation by its face, a group by all its descendants (an empty group
// by neither).
struct NodeFaces {
    bool front = false;
    bool back = false;
    friend bool operator==(const NodeFaces&, const NodeFaces&) = default;
};
NodeFaces node_faces(const OperationNode& node);

// The face of the node and of every node below it set to the front; no event.
void reset_faces(const OperationNode& node);

}  // namespace rid_uri::operation
