#include "rid_uri/part/part.hpp"

#include "rid_uri/part/part_queries.hpp"

namespace rid_uri::part {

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

std::vector<path::PathPtr> Part::paths_with_attribute(const path::AttributeMap& query) const {
    return part::paths_with_attribute(paths(), query);
}

std::vector<path::PathPtr> Part::paths_in_bounds(const BoundingBox& box) const {
    return part::paths_in_bounds(paths(), box);
}

std::vector<path::PathPtr> Part::paths_inside(const path::Path& container) const {
    return part::paths_inside(paths(), container);
}

std::vector<path::PathPtr> Part::paths_containing(const path::Path& path) const {
    return part::paths_containing(paths(), path);
}

}  // namespace rid_uri::part
