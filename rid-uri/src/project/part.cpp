/*
 * Answers size and path queries for a part by passing its current paths() to the shared query
 * functions. Width and height come from the bounds, so a box from x 10 to x 35 is 25 wide.
 */
#include "rid_uri/project/part.hpp"

#include "rid_uri/project/part_queries.hpp"

namespace rid_uri::project {

BoundingBox Part::bounds() const {
    return part_bounds(paths());
}

double Part::width() const {
    const BoundingBox box = bounds();
    return box.max_x - box.min_x;
}

double Part::height() const {
    const BoundingBox box = bounds();
    return box.max_y - box.min_y;
}

// The project:: prefix is needed because the member of the same name would otherwise hide the free
// function.
std::vector<PathPtr> Part::paths_with_attribute(const AttributeMap& query) const {
    return project::paths_with_attribute(paths(), query);
}

std::vector<PathPtr> Part::paths_in_bounds(const BoundingBox& box) const {
    return project::paths_in_bounds(paths(), box);
}

std::vector<PathPtr> Part::paths_inside(const Path& container) const {
    return project::paths_inside(paths(), container);
}

std::vector<PathPtr> Part::paths_containing(const Path& path) const {
    return project::paths_containing(paths(), path);
}

}  // namespace rid_uri::project
