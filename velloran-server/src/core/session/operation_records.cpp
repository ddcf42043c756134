#include "velloran_server/core/session/operation_records.hpp"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::core::session {

namespace op = rid_uri::operation;

namespace {

// `paths` is taken at the first miss and serves every later one of the walk.
void cache_records_below(const op::OperationGroup* parent_group, const op::OperationGroup& group,
                         const rid_uri::project::Project& project, OperationRecordCache& cache,
                         std::optional<records::ProjectPaths>& paths,
                         std::vector<SharedOperationDto>& out) {
    for (const op::SharedNode& child : group.children()) {
        const std::string id = child->id().to_string();
        std::optional<SharedOperationDto> record = cache.record(id);
        if (!record) {
            if (!paths)
                paths.emplace(project);
            record = std::make_shared<const records::OperationDto>(records::build_operation_record(
                *child, records::operation_record_type(*child), parent_group, *paths));
            std::ignore = cache.insert(id, *record);
        }
        out.push_back(std::move(*record));
        if (const op::OperationGroup* sub = child->as_group())
            cache_records_below(sub, *sub, project, cache, paths, out);
    }
}

}  // namespace

void cache_operation_dtos(const op::OperationGroup* parent_group, const op::OperationGroup& group,
                          const rid_uri::project::Project& project, OperationRecordCache& cache,
                          std::vector<SharedOperationDto>& out) {
    std::optional<records::ProjectPaths> paths;
    cache_records_below(parent_group, group, project, cache, paths, out);
}

SharedOperationDto cached_operation_record(const op::OperationNode& node,
                                           const op::OperationNode& parent,
                                           const rid_uri::project::Project& project,
                                           OperationRecordCache& cache) {
    const std::string id = node.id().to_string();
    if (auto record = cache.record(id))
        return std::move(*record);
    auto built = std::make_shared<const records::OperationDto>(
        records::operation_record_for_node(node, parent, project));
    std::ignore = cache.insert(id, built);
    return built;
}

}  // namespace velloran_server::core::session
