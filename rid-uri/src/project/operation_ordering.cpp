/*
 * Reorders cutting groups across operations when the project's optimization settings ask for it.
 * The enabled operations under the root group are flattened, those that count as cut-outs for the
 * stock thickness are picked, and both lists go to the generation step with the collet and the
 * start position at safe height.
 */
#include "rid_uri/project/operation_ordering.hpp"

#include <optional>

#include "rid_uri/generation/cross_operation_ordering.hpp"
#include "rid_uri/operation/aggregator.hpp"

namespace rid_uri::project {

std::vector<toolpath::plan::CuttingGroup> order_across_operations(
    const Project& project, std::vector<toolpath::plan::CuttingGroup> groups,
    const PlanOffsets& offsets) {
    // With the setting off, the groups come back in the order they were given and no operation is
    // examined.
    if (!project.optimization().cross_operation_ordering_enabled) {
        return groups;
    }
    const double thickness = project.stock_thickness();
    std::vector<operation::SharedNode> operations;
    operation::flatten_enabled_operations(project.root_group()->children(), operations);
    const generation::CutOutSet cut_outs = generation::cut_out_operations(operations, thickness);
    const std::optional<toolpath::plan::Collet> collet = project.collet();
    Point3D position{offsets.start_x, offsets.start_y, offsets.safe_z};
    return generation::cross_operation_ordering(
        groups, cut_outs, collet, position, generation::enclosing_cut_outs(operations, cut_outs));
}

}  // namespace rid_uri::project
