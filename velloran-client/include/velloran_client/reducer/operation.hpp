#pragma once
// The reducers of the operation tree's events on a working copy of the
// replica state: the sixteen operation events, the bulk property change and
// the four group events. Each answers NotMine for a type that is not its
// own, so the applier offers an event to each in turn.

#include <string_view>

#include "velloran_client/reducer/state_ops.hpp"

namespace velloran_client::reducer {

// "operation.created", "operation.duplicated", "operation.deleted",
// "operation.group.changed", "operation_order.changed" and the eleven
// field changes of one operation.
ReduceOutcome apply_operation_event(ReplicaState& state, std::string_view type,
                                    const JsonValue& payload);

// "operations.properties.changed": each entry of "changes" applied to the
// first operation with its id, unknown ids skipped.
ReduceOutcome apply_operations_properties_changed(OperationList& operations, std::string_view type,
                                                  const JsonValue& payload);

// "group.created", "group.renamed", "group.deleted" and
// "group.properties.changed": a group lives twice, as its override record
// in the group list and as its node in the operation list.
ReduceOutcome apply_group_event(ReplicaState& state, std::string_view type,
                                const JsonValue& payload);

}  // namespace velloran_client::reducer
