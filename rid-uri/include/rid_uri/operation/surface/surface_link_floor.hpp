#pragma once
// What a surface job's links keep above: where the job's cutter, dropped
// onto the model's triangles, rests, raised by what the operation leaves on
// the model. The planner asks it for every link of the operation's groups.

#include <memory>
#include <mutex>

#include "lib_mesh/drop_cutter.hpp"
#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/toolpath/plan/link_floor.hpp"

namespace rid_uri::operation {

// A straight travel is checked every 0.05 mm of its length (more sparsely
// past 4000 checks) and may dip under the floor by a micrometre.
class SurfaceLinkFloor final : public toolpath::plan::LinkFloor {
  public:
    SurfaceLinkFloor(std::shared_ptr<const lib_mesh::Heightfield> surface, double z_offset,
                     const lib_mesh::CutterShape& shape, double allowance);

    double highest_along(const Point3D& a, const Point3D& b) const override;
    bool clears(const Point3D& a, const Point3D& b) const override;

  private:
    // Visits the floor along a to b with the tip's height there; a false
    // from the visit stops the walk.
    template <typename Visit>
    void walk(const Point3D& a, const Point3D& b, Visit&& visit) const;

    mutable std::mutex mutex_;
    lib_mesh::MeshDropCutter cutter_;
    double lift_ = 0.0;
};

// The floor of a surface finish (the surface as its tool meets it) or a
// surface roughing (the surface and the allowance round it, as the tool's
// flat end meets it); none for another kind, or without a surface or a tool.
std::shared_ptr<const toolpath::plan::LinkFloor> surface_link_floor(const OperationNode& node);

}  // namespace rid_uri::operation
