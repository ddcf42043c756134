#include "velloran_server/http/operations/surface_blocks.hpp"

#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"

namespace velloran_server::http::operations {

namespace op = rid_uri::operation;

void add_surface_blocks(const std::shared_ptr<const op::SurfaceSource>& source,
                        const std::shared_ptr<const lib_mesh::Heightfield>& surface,
                        core::session::SharedBlocks& out) {
    if (source)
        out.push_back({source.get(), sizeof(op::SurfaceSource) + source->data.capacity()});
    if (surface)
        out.push_back({surface.get(), surface->bytes()});
}

void add_node_surface_blocks(const op::OperationNode& node, core::session::SharedBlocks& out) {
    if (const op::SurfaceOperation* surface = op::as_surface_operation(node)) {
        const op::SurfaceState state = surface->surface_record().snapshot();
        add_surface_blocks(state.source, state.surface, out);
    }
    if (const op::OperationGroup* group = node.as_group()) {
        for (const auto& child : group->children())
            add_node_surface_blocks(*child, out);
    }
}

}  // namespace velloran_server::http::operations
