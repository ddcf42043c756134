/*
 * Groups matched paths into regions with islands by counting how many other closed paths contain
 * each one. An even count makes a path a region, an odd count makes it an island of its deepest
 * container, and open paths follow as regions without islands. The containers come from a test of
 * every pair or from a grid of bounding boxes that narrows the pairs down. Either way
 * contains_by_majority has the last word, so the grid may offer too many candidates but must not
 * miss one.
 */
#include "rid_uri/selector/matched_regions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lib_base/saturate.hpp"
#include "rid_uri/path/path_polygon.hpp"
#include "selector/containment.hpp"

namespace rid_uri::selector {

namespace {

using lib_polygon::BoundingBox;
using lib_polygon::Polygon;

// More of `inner`'s vertices inside `outer` than outside, under the
// even-odd rule; vertices on the boundary are not counted.
bool contains_by_majority(const Polygon& outer, const Polygon& inner) {
    const auto& vertices = inner.vertices();
    size_t inside = 0;
    size_t outside = 0;
    // Vertices not yet looked at. With four vertices, three inside settle it as true (3 > 0 + 1),
    // and two outside settle it as false (2 >= 0 + 2), since a tie is not containment.
    size_t left = vertices.size();
    for (const auto& v : vertices) {
        switch (outer.locate_point(v.x, v.y, true)) {
            case lib_polygon::PointLocation::Inside:
                ++inside;
                break;
            case lib_polygon::PointLocation::Outside:
                ++outside;
                break;
            case lib_polygon::PointLocation::OnBoundary:
                break;
        }
        --left;
        // Stop once the rest of the vertices cannot change the answer.
        if (inside > outside + left) {
            return true;
        }
        if (outside >= inside + left) {
            return false;
        }
    }
    // Reached only when `inner` has no vertices, as the last vertex always triggers one of the
    // returns above. The answer is then false.
    return inside > outside;
}

// Bounds the vertices only, not the bulge of arcs, because contains_by_majority looks at nothing
// but the vertices of the inner polygon.
BoundingBox vertex_box(const Polygon& polygon) {
    BoundingBox box = BoundingBox::inverted();
    for (const auto& v : polygon.vertices()) {
        box.include(v);
    }
    return box;
}

bool finite_box(const BoundingBox& b) {
    return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
           std::isfinite(b.max_y);
}

// Edges that touch count as overlap. A NaN coordinate makes a comparison false, so such a box
// overlaps nothing.
bool boxes_overlap(const BoundingBox& a, const BoundingBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// A uniform grid over the containers' boxes (exact arc bounds). A box that
// would cover more than a few rows of cells is kept in a list every query
// scans, so that a board outline around thousands of pads costs one entry.
class BoxGrid {
  public:
    // Works in two passes, since the cell size depends on the extent of all boxes. Non-finite
    // boxes stay out of that extent, or they would spoil the size of every cell.
    BoxGrid(const std::vector<std::optional<Polygon>>& polygons) {
        BoundingBox all = BoundingBox::inverted();
        boxes_.resize(polygons.size());
        for (size_t i = 0; i < polygons.size(); ++i) {
            if (polygons[i] && !polygons[i]->vertices().empty()) {
                boxes_[i] = polygons[i]->bounds();
                if (finite_box(*boxes_[i])) {
                    all.merge(*boxes_[i]);
                }
            }
        }
        // The smallest side whose square reaches the polygon count: 10 polygons give 4, so 16
        // cells. It is at least 1, which keeps the divisions below valid for empty input.
        size_t side = 1;
        while (side * side < polygons.size()) {
            ++side;
        }
        side_ = side;
        origin_x_ = all.min_x;
        origin_y_ = all.min_y;
        cell_w_ = all.width() / static_cast<double>(side_);
        cell_h_ = all.height() / static_cast<double>(side_);
        cells_.resize(side_ * side_);
        for (size_t i = 0; i < boxes_.size(); ++i) {
            if (!boxes_[i]) {
                continue;
            }
            if (!finite_box(*boxes_[i])) {
                wide_.push_back(i);
                continue;
            }
            const auto [x0, y0, x1, y1] = cell_range(*boxes_[i]);
            // With side 10 the limit is 40 cells: a box over 5 full rows covers 50 and goes to the
            // wide list.
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4 * side_) {
                wide_.push_back(i);
                continue;
            }
            for (size_t y = y0; y <= y1; ++y) {
                for (size_t x = x0; x <= x1; ++x) {
                    cells_[y * side_ + x].push_back(i);
                }
            }
        }
        // SIZE_MAX is no polygon's index, so nothing counts as taken before the first query.
        stamp_.assign(polygons.size(), SIZE_MAX);
    }

    // The indices, ascending, of every other box overlapping `box`.
    std::vector<size_t> candidates(size_t query, const BoundingBox& box) {
        std::vector<size_t> out;
        const auto take = [&](size_t i) {
            // The stamp keeps a box that lies in several visited cells from being reported twice.
            // It also means each query index may be used only once per grid: a repeated query
            // would skip everything it took before.
            if (i != query && stamp_[i] != query && boxes_overlap(*boxes_[i], box)) {
                stamp_[i] = query;
                out.push_back(i);
            }
        };
        for (size_t i : wide_) {
            take(i);
        }
        // A non-finite box cannot be mapped to cells, so every stored box is checked instead.
        if (finite_box(box)) {
            const auto [x0, y0, x1, y1] = cell_range(box);
            for (size_t y = y0; y <= y1; ++y) {
                for (size_t x = x0; x <= x1; ++x) {
                    for (size_t i : cells_[y * side_ + x]) {
                        take(i);
                    }
                }
            }
        } else {
            for (size_t i = 0; i < boxes_.size(); ++i) {
                if (boxes_[i]) {
                    take(i);
                }
            }
        }
        // Wide boxes and cells are visited out of index order, and the grouping relies on
        // ascending order to settle ties.
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    struct Range {
        size_t x0, y0, x1, y1;
    };

    size_t cell_of(double v, double origin, double size) const {
        // The size is zero when all boxes share one coordinate; everything then falls into cell 0
        // and nothing is divided by zero.
        if (!(size > 0.0)) {
            return 0;
        }
        const double cell = std::floor((v - origin) / size);
        const auto last = static_cast<double>(side_ - 1);
        // Clamping puts the far edge into the last cell: origin 0, size 10 and side 4 turn 40 into
        // cell 4, then 3. Positions outside the extent land in a border cell, and boxes_overlap
        // sorts out the false candidates.
        return lib_base::to_usize(std::clamp(cell, 0.0, last));
    }

    Range cell_range(const BoundingBox& b) const {
        return {cell_of(b.min_x, origin_x_, cell_w_), cell_of(b.min_y, origin_y_, cell_h_),
                cell_of(b.max_x, origin_x_, cell_w_), cell_of(b.max_y, origin_y_, cell_h_)};
    }

    // Empty for a polygon that is missing or has no vertices; such an index appears in neither
    // cells_ nor wide_.
    std::vector<std::optional<BoundingBox>> boxes_;
    size_t side_ = 1;
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    double cell_w_ = 0.0;
    double cell_h_ = 0.0;
    // Row by row, the cell at (x, y) being y * side_ + x.
    std::vector<std::vector<size_t>> cells_;
    std::vector<size_t> wide_;
    std::vector<size_t> stamp_;  // the last query that took each index
};

}  // namespace

std::vector<std::vector<size_t>> containers_of(const std::vector<std::optional<Polygon>>& polygons,
                                               ContainerSearch search) {
    std::vector<std::vector<size_t>> containers(polygons.size());
    // A polygon failing this keeps an empty container list, so its path later counts as
    // uncontained and becomes a region.
    const auto usable = [&](size_t i) {
        return polygons[i].has_value() && !polygons[i]->vertices().empty();
    };
    if (search == ContainerSearch::AllPairs) {
        for (size_t c = 0; c < polygons.size(); ++c) {
            for (size_t t = 0; usable(c) && t < polygons.size(); ++t) {
                if (t != c && polygons[t] && contains_by_majority(*polygons[t], *polygons[c])) {
                    containers[c].push_back(t);
                }
            }
        }
        return containers;
    }
    BoxGrid grid(polygons);
    for (size_t c = 0; c < polygons.size(); ++c) {
        if (!usable(c)) {
            continue;
        }
        for (size_t t : grid.candidates(c, vertex_box(*polygons[c]))) {
            if (contains_by_majority(*polygons[t], *polygons[c])) {
                containers[c].push_back(t);
            }
        }
    }
    return containers;
}

std::vector<MatchedRegion> group_matched_paths_with(const std::vector<path::PathPtr>& paths,
                                                    ContainerSearch search) {
    std::vector<path::PathPtr> closed;
    std::vector<path::PathPtr> open;
    for (const path::PathPtr& p : paths) {
        (p->closed() ? closed : open).push_back(p);
    }
    std::vector<std::optional<Polygon>> polygons;
    polygons.reserve(closed.size());
    for (const path::PathPtr& p : closed) {
        const path::SharedSegments segments = p->segments();
        // A path without a polygon still gets an entry, because index i must mean the same path in
        // closed, polygons and containers.
        polygons.push_back(segments ? path::polygon_from_segments(*segments) : std::nullopt);
    }
    const std::vector<std::vector<size_t>> containers = containers_of(polygons, search);

    std::vector<MatchedRegion> regions;
    std::vector<std::optional<size_t>> region_of(closed.size());
    for (size_t i = 0; i < closed.size(); ++i) {
        // For an outline, a hole in it and a pad in the hole the counts are 0, 1 and 2: the
        // outline and the pad become regions, the hole an island of the outline.
        if (containers[i].size() % 2 == 0) {
            region_of[i] = regions.size();
            regions.push_back({closed[i], {}});
        }
    }
    // Needs its own pass, since a container may come later in the input than its island. The odd
    // count also guarantees that front() exists.
    for (size_t i = 0; i < closed.size(); ++i) {
        if (containers[i].size() % 2 == 0) {
            continue;
        }
        // The deepest container is the nearest one; the first of equals wins.
        size_t parent = containers[i].front();
        for (size_t t : containers[i]) {
            if (containers[t].size() > containers[parent].size()) {
                parent = t;
            }
        }
        // A parent that is itself an island has no region, and the path is then not added to the
        // result.
        if (region_of[parent]) {
            regions[*region_of[parent]].islands.push_back(closed[i]);
        }
    }
    for (const path::PathPtr& p : open) {
        regions.push_back({p, {}});
    }
    return regions;
}

std::vector<MatchedRegion> group_matched_paths(const std::vector<path::PathPtr>& paths) {
    return group_matched_paths_with(paths, ContainerSearch::BoxIndex);
}

}  // namespace rid_uri::selector
