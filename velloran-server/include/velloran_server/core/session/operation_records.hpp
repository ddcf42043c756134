#pragma once
// Reading operation records through the session's operation-record cache:
// a warm read costs one lookup per node; a miss builds the record outside
// the cache's mutex and inserts it (of two readers that miss on one id, the
// later insert wins). Callers hold the session's write lock, shared, so
// the tree does not change while they read.

#include <vector>

#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/records/project_record.hpp"

namespace velloran_server::core::session {

using records::SharedOperationDto;

// Appends the record of every node below `group` in pre-order: each child
// in child order, a group's own descendants right after it. `parent_group`
// is none when `group` is the project's root group (its children carry no
// `parent_group_id`), else `group` itself.
void cache_operation_dtos(const rid_uri::operation::OperationGroup* parent_group,
                          const rid_uri::operation::OperationGroup& group,
                          const rid_uri::project::Project& project, OperationRecordCache& cache,
                          std::vector<SharedOperationDto>& out);

// The record of one node whose child list `parent` holds.
SharedOperationDto cached_operation_record(const rid_uri::operation::OperationNode& node,
                                           const rid_uri::operation::OperationNode& parent,
                                           const rid_uri::project::Project& project,
                                           OperationRecordCache& cache);

}  // namespace velloran_server::core::session
