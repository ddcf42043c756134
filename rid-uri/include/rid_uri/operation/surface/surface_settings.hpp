#pragma once
// The settings by property key of the two surface kinds (finish and
// roughing): the Z shift of the imported surface, which sits with the
// surface under its own lock, and the sampling steps, with range checks.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"
#include "rid_uri/operation/surface_slice.hpp"
#include "rid_uri/property/property_change.hpp"

namespace rid_uri::operation {

// The imported surface and the file it came from. The height field and the
// source never change once built and are shared by every snapshot, so a
// generation keeps the surface it started with while a new one is attached.
// `surface`, `bounds` and `mesh_warnings` are set and cleared together; a
// source may stand without a surface (its file gave no triangles).
struct SurfaceState {
    std::shared_ptr<const lib_mesh::Heightfield> surface;
    std::shared_ptr<const SurfaceSource> source;
    // The box of every triangle corner in file coordinates (translate_z not
    // applied).
    std::optional<SurfaceBounds> bounds;
    // Shift of the surface from the Z its file gives it (mm), Z 0 at the
    // stock top.
    double translate_z = 0.0;
    // What the reader met in making the mesh ("line 296: face #239 … has
    // no area and is skipped"), which the operation's checks repeat; null
    // when there was nothing to say.
    std::shared_ptr<const std::vector<std::string>> mesh_warnings;
};

// The surface and its Z shift behind one lock, which generation also takes
// to read the surface.
class SurfaceRecord {
  public:
    // A copy (the mesh shared, not copied).
    SurfaceState snapshot() const;
    void replace(SurfaceState state);
    double set_translate_z(double value);  // answers the old value
    void set_surface(std::shared_ptr<const lib_mesh::Heightfield> surface,
                     const SurfaceBounds& bounds,
                     std::shared_ptr<const std::vector<std::string>> warnings = nullptr);
    void clear_surface();
    void set_source(std::shared_ptr<const SurfaceSource> source);

  private:
    mutable std::mutex mutex_;
    SurfaceState state_;
};

struct FinishState {
    double sample_step = 0.5;  // mm
    bool scan_along_x = true;
    double steep_angle_threshold = 45.0;  // degrees
    double scallop_height = 0.0;          // mm
};

struct RoughingState {
    double finish_allowance = 0.5;  // mm
    double slice_step = 0.5;        // mm
};

// Writes fire the key's event like every other kind's, so that a change
// reaches the project and its generation is scheduled again.
class SurfaceFinishSettings final : public OperationSettings {
  public:
    explicit SurfaceFinishSettings(const property::PropertyChangeSupport& events)
        : events_(events) {}

    SurfaceRecord& surface() { return surface_; }
    const SurfaceRecord& surface() const { return surface_; }
    FinishState state() const;
    void copy_from(const SurfaceFinishSettings& source);

    std::vector<std::string_view> keys() const override {
        return {"translateZ", "sampleStep", "scanAlongX", "steepAngleThreshold", "scallopHeight"};
    }
    property::OptionalValue get(std::string_view key) const override;
    // sampleStep above 0, steepAngleThreshold in (0, 90], scallopHeight at
    // least 0; any translateZ.
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    SurfaceRecord surface_;
    mutable std::mutex mutex_;
    FinishState state_;
};

class SurfaceRoughingSettings final : public OperationSettings {
  public:
    explicit SurfaceRoughingSettings(const property::PropertyChangeSupport& events)
        : events_(events) {}

    SurfaceRecord& surface() { return surface_; }
    const SurfaceRecord& surface() const { return surface_; }
    RoughingState state() const;
    void copy_from(const SurfaceRoughingSettings& source);

    std::vector<std::string_view> keys() const override {
        return {"translateZ", "finishAllowance", "sliceStep"};
    }
    property::OptionalValue get(std::string_view key) const override;
    // finishAllowance at least 0, sliceStep above 0; any translateZ.
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    SurfaceRecord surface_;
    mutable std::mutex mutex_;
    RoughingState state_;
};

}  // namespace rid_uri::operation
