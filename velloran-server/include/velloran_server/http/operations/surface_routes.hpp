#pragma once
// What an operation machines or burns that is not a path: the 3-D surface
// of the two surface kinds (attached from a STEP or STL source, previewed
// as a top-down raster of heights) and the picture of the laser image kinds.
// Both attachments read a file on the server's machine or content sent
// inline, outside every project lock, and apply one undoable command that
// keeps what it replaced, so that undo and redo never read or mesh again.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::operations {

// A surface kind's surface as one consistent copy: bounds, mesh and Z
// shift taken together under the surface lock, and the chord the kind's
// tolerance asks of a STEP mesh. The view holds its own share of the mesh.
struct SurfaceView {
    std::optional<rid_uri::operation::SurfaceBounds> bounds;
    rid_uri::operation::SurfaceOperation* operation = nullptr;
    std::shared_ptr<const lib_mesh::Heightfield> heightfield;
    double translate_z = 0.0;
    // The chord a STEP model is meshed within when the request names none:
    // what the operation's own tolerance needs.
    double chord = 0.0;
};

// The view of a surface_roughing or surface_finish node; none for any
// other node.
std::optional<SurfaceView> surface_view(rid_uri::operation::OperationNode& node);

// The finest spacing of a surface raster (mm), and the cells along the
// larger extent past which the spacing grows instead.
inline constexpr double kSurfaceRasterMinStep = 0.2;
inline constexpr double kSurfaceRasterSpans = 160.0;

// The heights of a mesh over its bounds, row by row from min.y, each row
// from min.x, NaN where no triangle lies over the point.
struct SurfaceRaster {
    double step = 0.0;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<double> heights;
};

// Spacing max(width, depth) / 160, at least 0.2 mm, so at most 161 × 161
// samples; each read through the mesh's own grid index. Bounds whose max
// lies more than a step below their min fail with "region extent E at step
// S gives N samples" (the width tested first).
[[nodiscard]] std::expected<SurfaceRaster, std::string> sample_surface_raster(
    const lib_mesh::Heightfield& mesh, const rid_uri::operation::SurfaceBounds& bounds);

using Registry = core::registry::ProjectRegistry;

// POST /projects/{id}/operations/{opId}/surface {"path" | "content",
// "format", "chord"}: a STEP or STL source for a surface kind.
server::ApiResponse attach_surface(Registry& registry, const server::ApiRequest& request);
// GET /projects/{id}/operations/{opId}/surface/geometry: the attached
// surface as a raster of heights; 204 without one.
server::ApiResponse get_surface_geometry(Registry& registry, const server::ApiRequest& request);
// POST /projects/{id}/operations/{opId}/image {"path" | "content"}: the PNG
// picture of a laser image kind.
server::ApiResponse attach_image(Registry& registry, const server::ApiRequest& request);

}  // namespace velloran_server::http::operations
