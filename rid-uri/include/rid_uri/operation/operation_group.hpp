#pragma once
// The nodes of a project's operation tree, and the group node: an ordered
// list of children whose every change (except "project") it relays upward as
// a "children" event of its own, so an edit anywhere reaches the root group.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rid_uri/operation/operation_core.hpp"

namespace rid_uri::operation {

// A node of the operation tree, held through std::shared_ptr.
class OperationNode {
  public:
    virtual ~OperationNode() = default;

    virtual std::string fmt() const = 0;
    virtual OperationCore& core() const = 0;
    virtual OperationGroup* as_group() { return nullptr; }
    virtual const OperationGroup* as_group() const { return nullptr; }
    // Groups pass the project on to their whole subtree.
    virtual void set_project(const std::shared_ptr<ProjectLink>& project) {
        core().set_project(project);
    }

    const Uuid& id() const { return core().id(); }
    std::string name() const { return core().name(); }
    std::shared_ptr<ProjectLink> project() const { return core().project(); }
    bool enabled() const { return core().enabled(); }
    // The name, or "Operation" when it is empty.
    std::string display_name() const;
};

using SharedNode = std::shared_ptr<OperationNode>;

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
    OperationGroup* as_group() override { return this; }
    const OperationGroup* as_group() const override { return this; }
    void set_project(const std::shared_ptr<ProjectLink>& project) override;

    // A snapshot of the children in order.
    std::vector<SharedNode> children() const;
    size_t child_count() const;
    // Appends the node unless a child has its id; a side group is only
    // accepted by a group without a parent; a node with another parent
    // leaves it first. Fires "children".
    void add_child(const SharedNode& node);
    // Removes every child with the node's id; fires "children" when one went.
    void remove_child(const SharedNode& node);
    // Applies a new order only when it names exactly the current children,
    // each once; fires "children" and answers true then.
    bool reorder_children(const std::vector<SharedNode>& order);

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
    mutable std::mutex listeners_mutex_;
    std::vector<std::pair<Uuid, property::ListenerId>> child_listeners_;
    mutable std::mutex flags_mutex_;
    GroupFlags flags_;
};

}  // namespace rid_uri::operation
