#pragma once
// What the generate step of the pocket family shares with other callers of
// the clearing entry (PocketOperation::generate itself is the operation's).

#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/operation/pocket/clearing_strategy.hpp"

namespace rid_uri::operation::pocket {

// The strategy running with the execution of the operation's project
// (Serial without one), every other field kept: the execution stored with
// an operation never runs.
ClearingStrategy with_project_execution(ClearingStrategy strategy, const OperationNode& op);

}  // namespace rid_uri::operation::pocket
