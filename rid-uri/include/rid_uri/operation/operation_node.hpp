#pragma once
// A node of a project's operation tree: a group, the pause or a machining
// operation. Every node is held through std::shared_ptr and reached through
// this interface; each answer below that has a body is the default a kind
// keeps unless it says otherwise.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/common_properties.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/effective_values.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/operation/tool_requirement.hpp"
#include "rid_uri/path/path_fwd.hpp"
#include "rid_uri/property/property_descriptor.hpp"

// The interface names these types only: the kinds that make or read them
// include their headers.
namespace lib_polygon {
class PolygonSet;
}

namespace lib_voxel {
class Volume;
class VoxelGrid;
}  // namespace lib_voxel

namespace rid_uri::toolpath::plan {
struct CuttingGroup;
}

namespace rid_uri::operation {

class ContourLike;
class ImageLaserOperation;
class LaserOperation;
class Operation;
class OperationNode;

using SharedNode = std::shared_ptr<OperationNode>;

// The first of the project's parts, in order, that holds a path with the id;
// null when none does (ProjectLink::find_path).
path::PathPtr find_path(const ProjectLink& project, const Uuid& id);

class OperationNode {
  public:
    virtual ~OperationNode() = default;

    virtual std::string fmt() const = 0;
    // The concrete kind, by which the common property operations find the
    // kind's own settings.
    std::type_index type_id() const { return typeid(*this); }
    virtual OperationCore& core() const = 0;
    // A detached copy under a fresh id, named after this node with " (Copy)".
    virtual SharedNode duplicate() const = 0;
    virtual Operation* as_operation() { return nullptr; }
    virtual const Operation* as_operation() const { return nullptr; }
    virtual OperationGroup* as_group() { return nullptr; }
    virtual const OperationGroup* as_group() const { return nullptr; }
    // The laser kinds' view; the picture kinds' view; the tab view of the
    // kinds that cut along a path with holding tabs.
    virtual const LaserOperation* as_laser() const { return nullptr; }
    virtual const ImageLaserOperation* as_image_laser() const { return nullptr; }
    virtual ContourLike* as_contour_like() const { return nullptr; }
    // The node's cutting groups: an operation's plan step, a group's
    // enabled children collected in its order.
    [[nodiscard]] virtual CamResult<std::vector<toolpath::plan::CuttingGroup>> plan() const = 0;
    // Groups planned beside the node's own; only the contour has any.
    [[nodiscard]] virtual CamResult<std::vector<toolpath::plan::CuttingGroup>> plan_additional()
        const;
    // The area the node covers; none when it covers nothing.
    [[nodiscard]] virtual CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const = 0;
    // The stock the node intends to remove from `grid`; null for none.
    [[nodiscard]] virtual CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const = 0;
    virtual ToolRequirement tool_requirement() const { return ToolRequirement::any_tool(); }
    // Whether generation looks up a tool preset for the node (not for the
    // pause).
    virtual bool uses_tool_preset() const { return true; }
    virtual std::vector<check::ValidationIssue> issues() const = 0;
    // True for kinds that cut a region: a selector then gives one copy per
    // region (an outer path with the paths inside it as islands) instead of
    // one per path.
    virtual bool works_on_regions() const { return false; }
    virtual OperationCapabilities capabilities() const = 0;
    virtual std::vector<property::PropertyDescriptor> property_descriptors() const = 0;
    virtual std::vector<property::PropertyDescriptor> extra_property_descriptors() const = 0;
    // Descriptors of the common keys the kind adds to its own.
    virtual std::vector<property::PropertyDescriptor> extra_common_descriptors() const = 0;
    // The kind's own settings; none for kinds whose every key is common
    // (groups, engrave).
    virtual OperationSettings* settings() const { return nullptr; }
    // Properties by key: the common ones of the core, the kind's own through
    // its settings.
    property::OptionalValue get_property(std::string_view key) const {
        return get_common_property(*this, core(), key);
    }
    [[nodiscard]] CamResult<void> set_property(std::string_view key,
                                               property::OptionalValue value) {
        return set_common_property(*this, core(), key, std::move(value));
    }
    // The value the node machines with for a key.
    property::OptionalValue resolved_property(std::string_view key) const {
        return resolved_common_property(*this, key);
    }
    // Kinds that cut walls (contour, pocket) resolve an unset spring pass
    // to on.
    virtual bool spring_pass_by_default() const { return false; }
    // Whether the key may be cleared.
    bool has_property(std::string_view key) const { return is_nullable_property(*this, key); }
    std::optional<std::vector<std::string>> property_values(std::string_view key) const {
        return common_property_values(*this, key);
    }
    // Groups pass the project on to their whole subtree.
    virtual void set_project(const std::shared_ptr<ProjectLink>& project) {
        core().set_project(project);
    }
    // A note the node adds to its issues about how it will cut.
    virtual std::optional<std::string> advisory() const { return std::nullopt; }

    const Uuid& id() const { return core().id(); }
    std::string name() const { return core().name(); }
    std::shared_ptr<ProjectLink> project() const { return core().project(); }
    // The name, or "Operation" when it is empty.
    std::string display_name() const;
    bool enabled() const { return core().enabled(); }
    bool effective_enabled() const { return core().effective_enabled(); }
    std::optional<Uuid> tool_preset_id() const { return core().tool_preset_id(); }
    std::optional<Uuid> effective_tool_preset_id() const {
        return core().effective_tool_preset_id();
    }
    tool::SharedToolPreset effective_tool_preset() const { return core().effective_tool_preset(); }

    // The edge path: the first of the project's parts, in order, that holds
    // a path with the edge id; none without an id, a project or a match.
    // Kinds that derive their edge (facing grows the stock) answer their own.
    virtual path::PathPtr edge() const;
    virtual void set_edge(const path::Path* edge);
    // Each island id, in order, looked up like the edge; ids without a path
    // are skipped.
    virtual std::vector<path::PathPtr> islands() const;
    // Kinds that keep what they computed from the shape drop it here. The
    // defaults sit in the source: every kind's virtual table would otherwise
    // emit a copy of each.
    virtual void add_island(const path::Path& island);
    virtual void remove_island(const path::Path& island);
    virtual void clear_islands();
};

}  // namespace rid_uri::operation
