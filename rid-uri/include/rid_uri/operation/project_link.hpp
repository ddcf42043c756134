#pragma once
// What the operation tree needs of the project that holds it. The project
// record implements it; nodes keep a weak link to it, so the tree never owns
// its project and this folder never includes the project's.

#include <memory>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::operation {

class ProjectLink {
  public:
    virtual ~ProjectLink() = default;

    virtual const lib_base::Uuid& id() const = 0;
    // The first preset of the project's list with that id, or null.
    virtual tool::SharedToolPreset find_tool_preset(const lib_base::Uuid& id) const = 0;
    // The project's tool with that id (its own id first, then the ids it
    // was copied from), or null.
    virtual tool::SharedTool find_tool(const lib_base::Uuid& id) const = 0;
    // The stock's Z size in mm.
    virtual double stock_thickness() const = 0;
    virtual double safe_z() const = 0;
    // A snapshot of the parts in project order.
    virtual std::vector<part::SharedPart> parts() const = 0;
};

using SharedProjectLink = std::shared_ptr<ProjectLink>;

}  // namespace rid_uri::operation
