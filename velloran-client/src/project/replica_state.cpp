/*
 * Moves a project's state between plain transfer records and a replica that holds its parts and
 * operations behind shared handles to const objects. from_dto wraps each part and operation once,
 * the find functions hand out raw pointers into the replica, and to_dto copies everything back
 * out. Groups stay plain mutable values, because rebuild_group_children rewrites their child lists
 * from the operations. RemovedPlaces separately keeps a short, bounded memory of keys and the
 * index each one had.
 */
#include "velloran_client/project/replica_state.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

namespace velloran_client::project {

// The old entry for the key is erased before the new one is appended, so a key occurs once and
// moves to the newest end. The front is therefore the oldest entry and the one dropped when the
// limit is passed.
void RemovedPlaces::remember(std::string key, size_t index) {
    std::erase_if(places_, [&](const auto& place) { return place.first == key; });
    places_.emplace_back(std::move(key), index);
    if (places_.size() > kRemembered) {
        places_.erase(places_.begin());
    }
}

std::optional<size_t> RemovedPlaces::take(std::string_view key) {
    const auto found = std::find_if(places_.begin(), places_.end(),
                                    [&](const auto& place) { return place.first == key; });
    if (found == places_.end()) {
        return std::nullopt;
    }
    const size_t index = found->second;
    // Taking an entry also forgets it, so a second take of the same key returns nullopt.
    places_.erase(found);
    return index;
}

ReplicaState ReplicaState::from_dto(records::ProjectStateDto state) {
    ReplicaState out;
    out.project = std::move(state.project);
    std::vector<PartHandle> parts;
    parts.reserve(state.parts.size());
    for (records::PartStateDto& part : state.parts) {
        parts.push_back(std::make_shared<const records::PartStateDto>(std::move(part)));
    }
    out.parts = SharedList<records::PartStateDto>(std::move(parts));
    out.groups = std::move(state.groups);
    std::vector<OperationHandle> operations;
    operations.reserve(state.operations.size());
    for (records::OperationDto& operation : state.operations) {
        operations.push_back(std::make_shared<const records::OperationDto>(std::move(operation)));
    }
    out.operations = SharedList<records::OperationDto>(std::move(operations));
    return out;
}

records::ProjectStateDto ReplicaState::to_dto() const {
    records::ProjectStateDto out;
    out.project = project;
    out.parts.reserve(parts.size());
    for (const PartHandle& part : parts) {
        out.parts.push_back(*part);
    }
    out.groups = groups;
    out.operations.reserve(operations.size());
    for (const OperationHandle& operation : operations) {
        out.operations.push_back(*operation);
    }
    return out;
}

const records::PartStateDto* ReplicaState::find_part(std::string_view id) const {
    for (const PartHandle& part : parts) {
        if (part->part.id == id) {
            return part.get();
        }
    }
    return nullptr;
}

const records::OperationDto* ReplicaState::find_operation(std::string_view id) const {
    for (const OperationHandle& operation : operations) {
        if (operation->id == id) {
            return operation.get();
        }
    }
    return nullptr;
}

const records::GroupDto* ReplicaState::find_group(std::string_view id) const {
    for (const records::GroupDto& group : groups) {
        if (group.id == id) {
            return &group;
        }
    }
    return nullptr;
}

void rebuild_group_children(ReplicaState& state) {
    if (state.groups.empty()) {
        return;
    }
    // The map's keys view strings inside the operations, so the operations must stay alive and
    // unchanged until the loop over the groups ends.
    std::unordered_map<std::string_view, std::vector<std::string>> children;
    for (const OperationHandle& operation : state.operations) {
        if (operation->parent_group_id) {
            children[*operation->parent_group_id].push_back(operation->id);
        }
    }
    // Children follow the order of the operations: with a and c under group g and b under none, g
    // gets [a, c]. A group nobody names is emptied.
    for (records::GroupDto& group : state.groups) {
        auto found = children.find(group.id);
        if (found == children.end()) {
            group.child_ids.clear();
        } else {
            group.child_ids = found->second;
        }
    }
}

}  // namespace velloran_client::project
