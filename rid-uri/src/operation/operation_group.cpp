/*
 * Keeps an ordered tree of operations, in which a group owns its children and the children refer
 * back to it as their parent. Questions such as footprint, volume and issues are answered by
 * asking the children and joining the answers. The child list, the id set and the side slots
 * change together under one mutex; listener ids and flags have mutexes of their own. Changes are
 * announced as a "children" event, which each group passes on to its parent, so a change deep down
 * reaches the root. Child methods are called and events fired with these locks released, since a
 * listener may read the group again.
 */
#include "rid_uri/operation/operation_group.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_voxel/union_volume.hpp"
#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/operation/operation_geometry.hpp"

namespace rid_uri::operation {

// Every group made this way has a new random id and no side, and starts collapsed and without
// automatic optimizing.
std::shared_ptr<OperationGroup> OperationGroup::create(std::string name) {
    return with_id(Uuid::new_v4(), std::move(name), false, false);
}

std::shared_ptr<OperationGroup> OperationGroup::with_id(Uuid id, std::string name, bool expanded,
                                                        bool auto_optimize) {
    return std::shared_ptr<OperationGroup>(
        new OperationGroup(id, std::move(name), GroupFlags{std::nullopt, expanded, auto_optimize}));
}

std::string OperationGroup::fmt() const {
    const GroupFlags f = flags();
    const char* side = !f.side ? "None" : (*f.side == Side::Top ? "Some(Top)" : "Some(Bottom)");
    return fmt::format(
        "OperationGroup {{ id: {}, name: {}, children: {}, flags: GroupFlags {{ side: {}, "
        "expanded: {}, auto_optimize: {} }} }}",
        id().to_string(), debug_quoted(name()), child_count(), side, f.expanded, f.auto_optimize);
}

// Deep copy: each child is duplicated in turn, so nested groups are copied with their contents.
// The copy gets its own id and no side, and it is returned without being added to the original's
// parent.
SharedNode OperationGroup::duplicate() const {
    auto copy = create(name() + " (Copy)");
    copy->core().copy_from(core_);
    copy->set_expanded(expanded());
    copy->set_auto_optimize(auto_optimize());
    for (const SharedNode& child : children()) {
        // A fresh copy is never an ancestor of the new group.
        const auto added = copy->add_child(child->duplicate());
        assert(added.has_value());
        (void)added;
    }
    return copy;
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> OperationGroup::plan() const {
    return collect_operations(*this);
}

// Disabled children take no part. When none of the others has a footprint, the result is a
// successful empty optional.
CamResult<std::optional<lib_polygon::PolygonSet>> OperationGroup::footprint() const {
    std::optional<lib_polygon::PolygonSet> united;
    for (const SharedNode& child : children()) {
        if (!child->enabled()) {
            continue;
        }
        auto added = add_footprint(united, child->footprint());
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return united;
}

// Null volumes are dropped, so a group with nothing to cut returns null and a group with one
// cutting child returns that child's volume without a union around it.
CamResult<std::unique_ptr<lib_voxel::Volume>> OperationGroup::volume(
    const lib_voxel::VoxelGrid& grid) const {
    std::vector<std::unique_ptr<lib_voxel::Volume>> volumes;
    for (const SharedNode& child : children()) {
        if (!child->enabled()) {
            continue;
        }
        auto volume = child->volume(grid);
        if (!volume) {
            return std::unexpected(volume.error());
        }
        if (*volume) {
            volumes.push_back(std::move(*volume));
        }
    }
    if (volumes.size() < 2) {
        return volumes.empty() ? nullptr : std::move(volumes.front());
    }
    auto united = lib_voxel::UnionVolume::create(std::move(volumes));
    // Only an empty list is refused, and this one holds at least two.
    assert(united.has_value());
    return std::move(*united);
}

// An empty group is itself a critical issue, and nested groups report theirs through the same
// call. Disabled children are asked too, unlike in footprint and volume.
std::vector<check::ValidationIssue> OperationGroup::issues() const {
    const std::vector<SharedNode> nodes = children();
    if (nodes.empty()) {
        const std::string group_name = name();
        return {check::ValidationIssue::create(
            check::Severity::Critical, group_name,
            "Operation group '" + group_name + "' has no operations")};
    }
    std::vector<check::ValidationIssue> found;
    for (const SharedNode& child : nodes) {
        std::vector<check::ValidationIssue> more = child->issues();
        found.insert(found.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return found;
}

// A nested group does the same for its own children, so the link reaches the whole subtree. The
// listeners set in add_child ignore the "project" event, which spares each parent one "children"
// event per child.
void OperationGroup::set_project(const std::shared_ptr<ProjectLink>& project) {
    core_.set_project(project);
    for (const SharedNode& child : children()) {
        child->set_project(project);
    }
}

// Returns a copy taken under the lock, so a caller can walk it while the group changes and can
// call into the children without holding the mutex.
std::vector<SharedNode> OperationGroup::children() const {
    std::lock_guard lock(children_mutex_);
    return children_;
}

// Slot 0 is the top and slot 1 the bottom. The pointer is null when the group has no child group
// recorded for that side.
std::shared_ptr<OperationGroup> OperationGroup::side_child(Side side) const {
    std::lock_guard lock(children_mutex_);
    return side_children_[side == Side::Top ? 0 : 1];
}

size_t OperationGroup::child_count() const {
    std::lock_guard lock(children_mutex_);
    return children_.size();
}

// Takes the node over from its former parent, if it has one. A null node, a child already present
// and a side group below the root level count as success without a change; the one error is a
// group placed into itself or into its own subtree.
CamResult<void> OperationGroup::add_child(const SharedNode& node) {
    if (!node) {
        return {};
    }
    const Uuid child_id = node->id();
    {
        std::lock_guard lock(children_mutex_);
        if (child_ids_.contains(child_id)) {
            return {};
        }
    }
    if (const OperationGroup* group = node->as_group();
        group != nullptr && group->side() && core_.parent() != nullptr) {
        return {};  // side groups live only directly under a root group
    }
    if (node->as_group() != nullptr) {
        // This group and its ancestors, one at a time.
        for (std::shared_ptr<OperationGroup> group = shared_from_this(); group;
             group = group->core().parent()) {
            if (group->id() == child_id) {
                return std::unexpected(CamError::invalid_argument(
                    "Group '" + node->display_name() +
                    "' cannot be moved into itself or into a group inside it"));
            }
        }
    }
    // Comes after the loop check, so a refused move leaves the node where it was. It must come
    // before the new parent is set, because remove_children clears the parent.
    if (auto old_parent = node->core().parent(); old_parent && old_parent.get() != this) {
        old_parent->remove_child(node);
    }
    {
        std::lock_guard lock(children_mutex_);
        // Another thread may have added it meanwhile.
        if (!child_ids_.insert(child_id).second) {
            return {};
        }
        children_.push_back(node);
        if (OperationGroup* group = node->as_group(); group != nullptr && group->side()) {
            auto& slot = side_children_[*group->side() == Side::Top ? 0 : 1];
            // The first group of a side takes the slot. A later one stays in the list and moves up
            // when the first is removed.
            if (!slot) {
                slot = std::static_pointer_cast<OperationGroup>(node);
            }
        }
    }
    // The project is passed on before the listener is attached, so changes the node announces
    // during this step do not come back through this group.
    if (auto project = core_.project()) {
        node->set_project(project);
    }
    node->core().set_parent(weak_from_this());
    // The listener is stored with the child, which this group owns. A strong pointer in it would
    // make the two keep each other alive.
    std::weak_ptr<OperationGroup> weak_self = weak_from_this();
    const property::ListenerId listener = node->core().events().add_listener(
        std::nullopt, [weak_self](const property::PropertyChangeEvent& event) {
            if (event.name == "project") {
                return;
            }
            if (auto self = weak_self.lock()) {
                self->core_.events().fire(property::PropertyChangeEvent{"children", {}, {}});
            }
        });
    {
        // The id is remembered per child because remove_children needs it to detach the listener.
        std::lock_guard lock(listeners_mutex_);
        child_listeners_.insert_or_assign(child_id, listener);
    }
    core_.events().fire(property::PropertyChangeEvent{"children", {}, {}});
    return {};
}

void OperationGroup::remove_child(const SharedNode& node) {
    if (!node) {
        return;
    }
    remove_children(std::span(&node, 1));
}

// Removes a batch with a single event at the end. Nodes that are null or not children are ignored,
// and if none is left the call returns without an event.
void OperationGroup::remove_children(std::span<const SharedNode> nodes) {
    std::unordered_set<Uuid> leaving;
    leaving.reserve(nodes.size());
    {
        std::lock_guard lock(children_mutex_);
        for (const SharedNode& node : nodes) {
            // Erasing the id doubles as the membership test, and a node listed twice counts once.
            if (node && child_ids_.erase(node->id()) != 0) {
                leaving.insert(node->id());
            }
        }
        if (leaving.empty()) {
            return;
        }
        // One pass over the list, however many leave.
        std::erase_if(children_, [&](const SharedNode& c) { return leaving.contains(c->id()); });
        // A side group that left gives its place to the next of its side.
        for (auto& slot : side_children_) {
            if (!slot || !leaving.contains(slot->id())) {
                continue;
            }
            // The side is read before the slot is cleared, as the search needs it. The list no
            // longer holds the leaving nodes, so the first match in list order is one that stays.
            const std::optional<Side> side = slot->side();
            slot = nullptr;
            for (const SharedNode& c : children_) {
                if (OperationGroup* group = c->as_group();
                    group != nullptr && group->side() == side) {
                    slot = std::static_pointer_cast<OperationGroup>(c);
                    break;
                }
            }
        }
    }
    // Parent and listener are undone after the list lock is released. A node listed twice is
    // harmless here: the second time its listener entry is already gone.
    for (const SharedNode& node : nodes) {
        if (!node || !leaving.contains(node->id())) {
            continue;
        }
        node->core().set_parent({});
        std::optional<property::ListenerId> listener;
        {
            std::lock_guard lock(listeners_mutex_);
            if (const auto it = child_listeners_.find(node->id()); it != child_listeners_.end()) {
                listener = it->second;
                child_listeners_.erase(it);
            }
        }
        if (listener) {
            node->core().events().remove_listener(*listener);
        }
    }
    core_.events().fire(property::PropertyChangeEvent{"children", {}, {}});
}

// Accepts only a permutation of the present children: same count, known ids, no repeats. For
// children A, B, C the order A, A, B fails at the second A. A refused order changes nothing and
// fires no event.
bool OperationGroup::reorder_children(const std::vector<SharedNode>& order) {
    {
        std::lock_guard lock(children_mutex_);
        if (order.size() != children_.size()) {
            return false;
        }
        std::unordered_set<Uuid> seen;
        seen.reserve(order.size());
        for (const SharedNode& node : order) {
            if (!node) {
                return false;
            }
            const Uuid id = node->id();
            if (!child_ids_.contains(id) || !seen.insert(id).second) {
                return false;
            }
        }
        children_ = order;
    }
    core_.events().fire(property::PropertyChangeEvent{"children", {}, {}});
    return true;
}

// Moves the back face nodes into a new group and leaves the rest here. If G holds a (front), b
// (back) and H with c (front) and d (back), G keeps a and H with c, and the result holds b and a
// second H with d. The new group has no parent yet.
std::shared_ptr<OperationGroup> OperationGroup::split_off_back() {
    auto copy = create(name());
    copy->core().copy_from(core_);
    copy->set_expanded(expanded());
    copy->set_auto_optimize(auto_optimize());
    std::vector<SharedNode> moved;
    std::vector<SharedNode> leaving;
    for (const SharedNode& child : children()) {
        const NodeFaces faces = node_faces(*child);
        if (!faces.back) {
            continue;
        }
        // A group with nodes on both faces stays in place and is split in turn; a group with back
        // nodes alone moves as a whole.
        if (OperationGroup* group = child->as_group(); group != nullptr && faces.front) {
            moved.push_back(group->split_off_back());
        } else {
            moved.push_back(child);
            leaving.push_back(child);
        }
    }
    // Taking them out together gives one "children" event here. Otherwise add_child would pull
    // each node out of this group separately.
    remove_children(leaving);
    for (const SharedNode& node : moved) {
        // A fresh group is never inside the node it receives.
        const auto added = copy->add_child(node);
        assert(added.has_value());
        (void)added;
    }
    return copy;
}

// A leaf has exactly one face, and a face other than Back counts as front. A group joins the faces
// of its whole subtree, disabled nodes included, so an empty group has neither and split_off_back
// leaves it in place.
NodeFaces node_faces(const OperationNode& node) {
    const OperationGroup* group = node.as_group();
    if (group == nullptr) {
        const bool back = node.core().face() == Face::Back;
        return NodeFaces{!back, back};
    }
    NodeFaces faces;
    for (const SharedNode& child : group->children()) {
        const NodeFaces below = node_faces(*child);
        faces.front = faces.front || below.front;
        faces.back = faces.back || below.back;
    }
    return faces;
}

// Sets the face on groups as well as on leaves, throughout the subtree.
void reset_faces(const OperationNode& node) {
    node.core().set_face(Face::Front);
    if (const OperationGroup* group = node.as_group()) {
        for (const SharedNode& child : group->children()) {
            reset_faces(*child);
        }
    }
}

// Copies the flags under one lock, so the three values belong to the same moment; separate getter
// calls could straddle a change.
GroupFlags OperationGroup::flags() const {
    std::lock_guard lock(flags_mutex_);
    return flags_;
}

std::optional<Side> OperationGroup::side() const {
    std::lock_guard lock(flags_mutex_);
    return flags_.side;
}

void OperationGroup::set_side(std::optional<Side> side) {
    std::lock_guard lock(flags_mutex_);
    flags_.side = side;
}

bool OperationGroup::expanded() const {
    std::lock_guard lock(flags_mutex_);
    return flags_.expanded;
}

void OperationGroup::set_expanded(bool expanded) {
    // The value is swapped under the lock, but the event goes out afterwards, so a listener can
    // call expanded() without meeting a held mutex.
    bool old = property::exchange_locked(flags_mutex_, flags_.expanded, expanded);
    core_.events().fire_bool_change("expanded", old, expanded);
}

bool OperationGroup::auto_optimize() const {
    std::lock_guard lock(flags_mutex_);
    return flags_.auto_optimize;
}

void OperationGroup::set_auto_optimize(bool on) {
    bool old = property::exchange_locked(flags_mutex_, flags_.auto_optimize, on);
    core_.events().fire_bool_change("autoOptimize", old, on);
}

}  // namespace rid_uri::operation
