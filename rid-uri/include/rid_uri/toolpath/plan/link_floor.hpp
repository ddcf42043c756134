#pragma once
// The lowest a tool's tip may pass between cuts where a model the group
// machines stands under it: the surface with what the operation leaves on
// it, as the group's own tool meets it. Links keep above it wherever they
// go. Read from the planning thread; an implementation guards its own
// scratch.

#include "rid_uri/point3d.hpp"

namespace rid_uri::toolpath::plan {

class LinkFloor {
  public:
    virtual ~LinkFloor() = default;
    // The highest the floor stands along the XY line from a to b (minus
    // infinity where nothing is under it).
    virtual double highest_along(const Point3D& a, const Point3D& b) const = 0;
    // Whether the straight move from a to b keeps the tip on or above it.
    virtual bool clears(const Point3D& a, const Point3D& b) const = 0;
};

}  // namespace rid_uri::toolpath::plan
