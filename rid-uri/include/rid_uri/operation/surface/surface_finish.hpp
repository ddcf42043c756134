#pragma once
// The surface finish operation: an imported surface finished by a raster
// over its gentle areas and waterline passes round its steep walls.

#include <memory>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/surface/surface_kind.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"

namespace rid_uri::operation {

class SurfaceFinishOperation final : public SurfaceKind<SurfaceFinishSettings> {
  public:
    // Finish settings at their defaults (0.5, true, 45.0, 0.0), every common
    // parameter unset.
    static std::shared_ptr<SurfaceFinishOperation> create(lib_base::Uuid id, std::string name,
                                                          SurfaceState surface = {});

    std::string fmt() const override;
    // "<name> (Copy)" under a new id: the core's settings, the same surface
    // (the height field shared) and the finish settings.
    SharedNode duplicate() const override;
    bool group_flag() const override { return true; }
    OperationCapabilities capabilities() const override {
        return capabilities_of(OperationKind::SurfaceFinish);
    }
    // The raster group (when it has a line), then the waterline groups,
    // levels top down; none without a surface.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;

    FinishState finish_state() const { return settings_.state(); }
    // The model's lowest point, or the end depth where that lies above it.
    double deepest_cut(const SurfaceState& state) const override;
    double mesh_chord() const override { return kFinishMeshChord; }
    // How deep into the model it may cut: the chord and what the finish
    // itself may stray from the mesh.
    std::string coarse_mesh_effect(double chord) const override;

  private:
    SurfaceFinishOperation(lib_base::Uuid id, std::string name)
        : SurfaceKind(id, std::move(name)) {}
};

}  // namespace rid_uri::operation
