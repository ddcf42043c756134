#pragma once
// What the operation tree needs of the project that holds it. The project
// record implements it; nodes keep a weak link to it, so the tree never owns
// its project and this folder never includes the project's.

#include <memory>

#include "lib_base/uuid.hpp"

namespace rid_uri::operation {

class ProjectLink {
  public:
    virtual ~ProjectLink() = default;

    virtual const lib_base::Uuid& id() const = 0;
};

using SharedProjectLink = std::shared_ptr<ProjectLink>;

}  // namespace rid_uri::operation
