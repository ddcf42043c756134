/*
 * Lets a test stand in for the planner's real machining kinds by filling in plain public fields.
 * The overrides of the stub operation hand those fields back when a group, a property call or a
 * planner asks, so a test sets them first and then calls through the tree. Two callback fields run
 * inside those calls, which lets a test act in the middle of a measurement or a plan. The box
 * volume and the one-key settings are what the stub returns for its geometry and its own
 * properties, and the two free functions build the project and the tool presets around it.
 */
#pragma once
// A machining kind whose answers a test sets, and the project fixtures the
// operation tests share.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/plan_step.hpp"
#include "rid_uri/project/project.hpp"
#include "stub_operation.hpp"

namespace rid_uri::project::test_support {

using lib_base::Uuid;
using operation::SharedNode;

// A box of voxels, enough to tell volumes apart.
class BoxVolume final : public lib_voxel::Volume {
  public:
    explicit BoxVolume(lib_voxel::VoxelBox box) : box_(box) {}
    lib_voxel::VoxelBox bounds() const override { return box_; }
    bool contains(int32_t x, int32_t y, int32_t z) const override {
        // Both ends are inclusive: the box {0, 0, 0, 1, 1, 1} holds eight voxels, (1, 1, 1) among
        // them, while (2, 0, 0) is outside.
        return x >= box_.min_x && x <= box_.max_x && y >= box_.min_y && y <= box_.max_y &&
               z >= box_.min_z && z <= box_.max_z;
    }
    int classify(const lib_voxel::VoxelBox&) const override { return lib_voxel::kPartial; }
    lib_voxel::RowSpan row_span(int32_t, int32_t, int32_t, int32_t) const override { return {}; }

  private:
    lib_voxel::VoxelBox box_;
};

// One key of a kind's own.
class PeckSettings final : public operation::OperationSettings {
  public:
    std::vector<std::string_view> keys() const override { return {"peckDepth"}; }
    std::vector<std::string_view> nullable_keys() const override { return {"peckDepth"}; }
    // The key is not looked at; that works because keys() lists a single one.
    property::OptionalValue get(std::string_view) const override { return stored; }
    CamResult<void> set(std::string_view key, property::OptionalValue value) override {
        // Parsing comes before the store, so a value that is not a number returns the error and
        // leaves the earlier one in place.
        auto v = property::parse_optional_number(key, value);
        if (!v) {
            return std::unexpected(v.error());
        }
        // Two layers are unwrapped: the result, already known to be good, and the optional number
        // inside it. An empty optional clears the setting.
        stored =
            *v ? property::OptionalValue(property::PropertyValue::of_double(**v)) : std::nullopt;
        return {};
    }
    property::OptionalValue stored;
};

// A machining kind whose answers the tests set.
class TestOperation final : public StubOperation {
  public:
    static std::shared_ptr<TestOperation> create(std::string name, bool explicit_end = false) {
        // The constructor is private, which std::make_shared cannot reach, so the object is built
        // with new and handed to the shared_ptr at once.
        return std::shared_ptr<TestOperation>(
            new TestOperation(Uuid::new_v4(), std::move(name), explicit_end));
    }

    std::optional<lib_polygon::PolygonSet> region;
    std::optional<lib_voxel::VoxelBox> box;
    // While set, this wins over region and box in footprint() and volume(); generate() and
    // issues() do not look at it.
    std::optional<CamError> failure;
    std::vector<check::ValidationIssue> found;
    bool drag_ok = false;
    std::optional<operation::ToolRequirement> requirement;
    std::vector<toolpath::plan::CuttingGroup> generated;
    // Groups planned on the other face of a two-sided job, finished like
    // the plan's; a call made whenever the volume is asked for.
    std::vector<toolpath::plan::CuttingGroup> other_face;
    std::function<void()> while_measuring;
    // A call made whenever the operation is planned.
    std::function<void()> while_generating;

    // Empty means the kind has no keys of its own. It is mutable because settings() is const yet
    // gives out a pointer for writing, and that pointer dies when the optional is reset or filled
    // again.
    mutable std::optional<PeckSettings> own_settings;

    std::string fmt() const override { return "TestOperation"; }
    operation::OperationSettings* settings() const override {
        return own_settings ? &*own_settings : nullptr;
    }
    operation::OperationCore& core() const override { return core_; }
    SharedNode duplicate() const override {
        // create() draws a new id, so the copy never shares one with its source. Fields not
        // assigned below start at their defaults, the callbacks among them.
        auto copy = create(name() + " (Copy)");
        copy->drag_ok = drag_ok;
        copy->requirement = requirement;
        copy->generated = generated;
        copy->core().copy_from(core_);
        copy->region = region;
        copy->box = box;
        return copy;
    }
    CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override {
        if (failure) {
            return std::unexpected(*failure);
        }
        return region;
    }
    CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid&) const override {
        // Runs before failure and box are read, so a change the callback makes to them already
        // counts in this same call.
        if (while_measuring) {
            while_measuring();
        }
        if (failure) {
            return std::unexpected(*failure);
        }
        if (!box) {
            // A null pointer inside a good result means there is nothing to cut, which callers
            // must tell apart from an error.
            return nullptr;
        }
        return std::make_unique<BoxVolume>(*box);
    }
    std::vector<check::ValidationIssue> issues() const override { return found; }
    // A pocket's, but the stub plans what it is given without an edge.
    operation::OperationCapabilities capabilities() const override {
        operation::OperationCapabilities caps =
            operation::capabilities_of(operation::OperationKind::Pocket);
        caps.requires_edge = false;
        return caps;
    }
    CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override {
        if (while_generating) {
            while_generating();
        }
        return generated;
    }
    CamResult<std::vector<toolpath::plan::CuttingGroup>> plan_additional() const override {
        if (other_face.empty()) {
            return std::vector<toolpath::plan::CuttingGroup>{};
        }
        return operation::finish_cutting_groups(*this, other_face);
    }
    operation::ToolRequirement tool_requirement() const override {
        return requirement ? *requirement : operation::ToolRequirement::any_tool();
    }
    bool accepts_drag_tool() const override { return drag_ok; }

  private:
    TestOperation(Uuid id, std::string name, bool explicit_end) : core_(id, name, explicit_end) {}

    mutable operation::OperationCore core_;
};

// The thickness becomes the z size of the stock, so the default gives derived end depths of -12.
// The caller must keep the returned pointer, since the nodes do not keep the project alive.
inline std::shared_ptr<Project> new_project(double thickness = 12) {
    return Project::create("P", "Oak", Vec3{300, 200, thickness}, Machine::create("M"));
}

// The project receives the same object that is returned, so later set_fields() calls on it show up
// in the values operations resolve.
inline tool::SharedToolPreset preset_for(Project& project, const tool::SharedTool& t,
                                         const std::string& name) {
    auto preset = tool::ToolPreset::create(Uuid::new_v4(), name, t->id(), t, std::nullopt);
    project.add_tool_preset(preset);
    return preset;
}

}  // namespace rid_uri::project::test_support
