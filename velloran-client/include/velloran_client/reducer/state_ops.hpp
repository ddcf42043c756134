#pragma once
// What the project event reducers share: their answer, the messages of a
// missing key and of an unreadable record, and the edits of the operation
// list that more than one event makes (placing a record after its parent's
// subtree, replacing resolved values, the path groups of a part).
//
// Every reducer works on the replica thread's working copy only; a failure
// leaves whatever it changed on that copy, which the applier then drops.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velloran_client/project/replica_state.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/path.hpp"

namespace velloran_client::reducer {

using project::OperationHandle;
using project::ReplicaState;
using records::JsonValue;
using OperationList = project::SharedList<records::OperationDto>;
using PartList = project::SharedList<records::PartStateDto>;

enum class ReduceErrorKind : uint8_t {
    // A step met a type it has no handler for.
    Unhandled = 1,
    // A required payload key is missing or a value does not read as its
    // record.
    Malformed = 2,
};

struct ReduceError {
    ReduceErrorKind kind = ReduceErrorKind::Malformed;
    std::string message;
    friend bool operator==(const ReduceError&, const ReduceError&) = default;
};

// The type is not this reducer's: nothing was read or changed.
struct NotMine {};
struct Applied {};
struct Failed {
    ReduceError error;
};
using ReduceOutcome = std::variant<NotMine, Applied, Failed>;

template <class T = void>
using Reduced = std::expected<T, ReduceError>;

// "event payload has no <key>".
ReduceError missing_key(std::string_view key);
// "malformed event payload for <record>: <fault>".
ReduceError malformed(std::string_view record, std::string_view fault);

// The member `key` of the payload through value_as_text; missing_key when
// the payload has no such member (a null member is present: "null").
Reduced<std::string> required_text(const JsonValue& payload, std::string_view key);
// Whether the payload has the member `key` (null counts).
bool has_member(const JsonValue& payload, std::string_view key);

// An operation record from a payload value (null when absent): the object
// or the field-order array; anything else fails naming "OperationDto".
Reduced<records::OperationDto> read_operation_value(const JsonValue& value);
// An entry strategy from a payload value; fails naming "EntryStrategyDto".
Reduced<records::EntryStrategyDto> read_entry_strategy_value(const JsonValue& value);

// Id to record over the list, for the tree walks; where ids repeat the later
// record wins. Valid while the list is unchanged.
std::unordered_map<std::string_view, const records::OperationDto*> index_operations_by_id(
    std::span<const OperationHandle> operations);

// Places a new record: at the end without a parent or when the parent is
// not in the list, else right after the run of the parent's descendants
// that follows the parent.
void insert_operation(std::vector<OperationHandle>& operations, OperationHandle record);

// The first record with `id`, given a record of its own to change (the
// shared one is replaced by a copy); null when there is none.
records::OperationDto* edit_first_operation(OperationList& operations, std::string_view id);
// Changes every record with `id` the same way (each a copy of its own).
void edit_each_operation(OperationList& operations, std::string_view id,
                         const std::function<void(records::OperationDto&)>& edit);

// The payload's "resolved" (`value`, null when absent): each member names an
// operation id and carries the operation's new resolved values, which
// replace the `resolved` of every record with that id. Absent or not an
// object: nothing. A member that is not an object fails naming "resolved";
// members before it stay applied.
Reduced<> apply_resolved_values(OperationList& operations, const JsonValue& value);

// Runs `change` on the path-group list of every part whose id is `part_id`.
void apply_to_part_path_groups(
    PartList& parts, std::string_view part_id,
    const std::function<void(std::vector<records::PathGroupDto>&)>& change);

}  // namespace velloran_client::reducer
