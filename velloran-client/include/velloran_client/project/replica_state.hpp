#pragma once
// The state a project replica publishes: the project record with its parts,
// groups and operations at one revision. A published state is never changed;
// every change builds a new one. Parts and operations are held through
// shared handles, so a new state copies only the handles of the lists an
// event did not touch and shares their records with the state before it:
// applying one event costs the records it changes, not the whole project.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloran_client/records/project.hpp"

namespace velloran_client::project {

// A list of records behind shared handles whose list itself is shared too:
// copying it copies one handle. The first edit of a copy gives it a list of
// its own (copy-on-write); the records stay shared until replaced.
template <class T>
class SharedList {
  public:
    using Handle = std::shared_ptr<const T>;

    SharedList() : items_(std::make_shared<std::vector<Handle>>()) {}
    explicit SharedList(std::vector<Handle> items)
        : items_(std::make_shared<std::vector<Handle>>(std::move(items))) {}

    size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    const Handle& operator[](size_t i) const { return (*items_)[i]; }
    const Handle& at(size_t i) const { return items_->at(i); }
    auto begin() const { return items_->cbegin(); }
    auto end() const { return items_->cend(); }
    std::span<const Handle> handles() const { return *items_; }

    // The list to change in place, copied first while another list shares
    // it. A list no one else holds cannot be taken by another thread in the
    // meantime: only this object reaches it.
    std::vector<Handle>& edit() {
        if (items_.use_count() != 1) {
            items_ = std::make_shared<std::vector<Handle>>(*items_);
        }
        return *items_;
    }

  private:
    std::shared_ptr<std::vector<Handle>> items_;
};

using PartHandle = std::shared_ptr<const records::PartStateDto>;
using OperationHandle = std::shared_ptr<const records::OperationDto>;

// Where deleted parts and path groups stood in their lists. Undoing a
// delete brings the same id back in its former place, and the event that
// brings it carries no place: the reducers put it where its delete took it
// from. The newest places are kept, at most kRemembered.
class RemovedPlaces {
  public:
    static constexpr size_t kRemembered = 64;

    // The part's key is its id; a path group's its part's id, "/" and its
    // id.
    void remember(std::string key, size_t index);
    // The place remembered for the key, forgotten as it is taken.
    std::optional<size_t> take(std::string_view key);

  private:
    std::vector<std::pair<std::string, size_t>> places_;  // oldest first
};

struct ReplicaState {
    records::ProjectDto project;
    SharedList<records::PartStateDto> parts;
    std::vector<records::GroupDto> groups;
    // Every node of the operation tree, groups included, in server order.
    SharedList<records::OperationDto> operations;
    // Kept across full reads of the state: a read between a delete and its
    // undo must not lose the place.
    RemovedPlaces removed;

    // The project record's revision.
    int64_t revision() const { return project.revision; }

    // Takes the records over, each part and operation behind its own handle.
    static ReplicaState from_dto(records::ProjectStateDto state);
    // A deep copy as the plain record.
    records::ProjectStateDto to_dto() const;

    // The first record, in list order, whose id equals `id` byte for byte.
    const records::PartStateDto* find_part(std::string_view id) const;
    const records::OperationDto* find_operation(std::string_view id) const;
    const records::GroupDto* find_group(std::string_view id) const;
};

using SharedState = std::shared_ptr<const ReplicaState>;

// Every group's `child_ids` recomputed: the ids of the operations whose
// `parent_group_id` is the group's id, in operation-list order (empty for
// a group no operation names).
void rebuild_group_children(ReplicaState& state);

}  // namespace velloran_client::project
