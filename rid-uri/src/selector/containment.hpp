#pragma once
// Which matched closed paths contain which: the search behind
// group_matched_paths, open to the benchmark that compares the box index
// with the plain all-pairs scan.

#include <cstddef>
#include <optional>
#include <vector>

#include "lib_polygon/polygon.hpp"
#include "rid_uri/selector/matched_regions.hpp"

namespace rid_uri::selector {

enum class ContainerSearch : uint8_t {
    // Only pairs whose boxes overlap are tested: a container holds at least
    // one of the contained polygon's vertices.
    BoxIndex,
    // Every ordered pair.
    AllPairs,
};

// For each polygon (none: a closed path without one), the indices of the
// other polygons containing it, ascending.
std::vector<std::vector<size_t>> containers_of(
    const std::vector<std::optional<lib_polygon::Polygon>>& polygons, ContainerSearch search);

std::vector<MatchedRegion> group_matched_paths_with(const std::vector<path::PathPtr>& paths,
                                                    ContainerSearch search);

}  // namespace rid_uri::selector
