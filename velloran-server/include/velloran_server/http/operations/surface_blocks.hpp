#pragma once
// The surface meshes and source bytes an undo command holds, as the blocks
// the history counts once however many commands share them.

#include <memory>

#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"
#include "velloran_server/core/session/project_session.hpp"

namespace velloran_server::http::operations {

// The source's bytes and the mesh, each where present.
void add_surface_blocks(const std::shared_ptr<const rid_uri::operation::SurfaceSource>& source,
                        const std::shared_ptr<const lib_mesh::Heightfield>& surface,
                        core::session::SharedBlocks& out);

// The surface of the node when it is a surface kind, and of every surface
// operation below it when it is a group.
void add_node_surface_blocks(const rid_uri::operation::OperationNode& node,
                             core::session::SharedBlocks& out);

}  // namespace velloran_server::http::operations
