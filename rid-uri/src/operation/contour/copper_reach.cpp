#include "rid_uri/operation/contour/copper_reach.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "operation/contour/contour_edge.hpp"
#include "rid_uri/operation/contour/contour_generation.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/path/copper_roles.hpp"

namespace rid_uri::operation {

namespace {

using lib_polygon::BoundingBox;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;

// Less reached copper than this (mm²) is rounding where the tool's band and
// the copper only touch.
constexpr double kReachedArea = 1e-6;

// Copper of one net: the same net when both have one, else the same name
// (a board's voids carry the name of the copper they lie in).
bool same_copper(const path::Path& a, const path::Path& b) {
    const auto net_a = path::path_tag(a, "net");
    const auto net_b = path::path_tag(b, "net");
    if (net_a && net_b) {
        return *net_a == *net_b;
    }
    return a.name() == b.name();
}

bool overlap(const BoundingBox& a, const BoundingBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

double area_of(const PolygonSet& set) {
    double area = 0.0;
    for (const Polygon& p : set.polygons()) {
        area += p.signed_area();
    }
    return area;
}

// One copper shape of a board: its outline less the voids that carry its
// name, on its layer, kept in the pieces cut_into_pieces makes of it, so
// that a tool's band round one pad meets the few pieces of a board-wide pour
// near it instead of the whole pour.
struct CopperShape {
    path::PathPtr path;
    std::optional<std::string> layer;
    std::vector<PolygonSet> pieces;
};

// A piece of a copper shape holds about this many vertices at most before
// it is cut in four, and is cut no more than this many times.
constexpr size_t kPieceVertices = 256;
constexpr int kMaxPieceDepth = 8;

size_t vertex_count(const PolygonSet& set) {
    size_t n = 0;
    for (const Polygon& ring : set.polygons()) {
        n += ring.vertices().size();
    }
    return n;
}

// The region cut into quarters, and each quarter again while it holds many
// vertices: every level reads each vertex once, where a fixed grid would
// read the whole region once a tile.
void cut_into_pieces(PolygonSet region, int depth, std::vector<PolygonSet>& pieces) {
    if (region.empty()) {
        return;
    }
    if (depth >= kMaxPieceDepth || vertex_count(region) <= kPieceVertices) {
        pieces.push_back(std::move(region));
        return;
    }
    const BoundingBox box = region.bounds();
    const double xs[3] = {box.min_x, (box.min_x + box.max_x) / 2.0, box.max_x};
    const double ys[3] = {box.min_y, (box.min_y + box.max_y) / 2.0, box.max_y};
    // Quarters overlap a little, so no sliver between two is lost.
    constexpr double kOverlap = 1e-6;
    std::vector<PolygonSet> quarters;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const double x0 = xs[i] - kOverlap;
            const double x1 = xs[i + 1] + kOverlap;
            const double y0 = ys[j] - kOverlap;
            const double y1 = ys[j + 1] + kOverlap;
            const auto quarter = Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
            auto piece = quarter ? region.intersection_checked(std::span(&*quarter, 1))
                                 : std::unexpected(quarter.error());
            if (!piece) {
                // Kept whole: slower to test against, never wrong.
                pieces.push_back(std::move(region));
                return;
            }
            quarters.push_back(std::move(*piece));
        }
    }
    for (PolygonSet& quarter : quarters) {
        cut_into_pieces(std::move(quarter), depth + 1, pieces);
    }
}

std::vector<PolygonSet> tiled(PolygonSet region) {
    std::vector<PolygonSet> pieces;
    cut_into_pieces(std::move(region), 0, pieces);
    return pieces;
}

std::vector<CopperShape> copper_shapes(const std::vector<part::SharedPart>& parts) {
    std::vector<CopperShape> shapes;
    std::map<std::pair<std::optional<std::string>, std::optional<std::string>>,
             std::vector<Polygon>>
        voids;
    for (const part::SharedPart& part : parts) {
        for (const auto& [id, p] : part->paths()) {
            if (!p->closed()) {
                continue;
            }
            const auto outline = contour_edge_outline(*p);
            if (!outline) {
                continue;
            }
            if (path::is_void_ring(*p)) {
                auto& rings = voids[{path::path_tag(*p, "layer"), p->name()}];
                rings.insert(rings.end(), outline->polygons().begin(), outline->polygons().end());
            } else if (path::is_copper_outline(*p)) {
                shapes.push_back({p, path::path_tag(*p, "layer"), {*outline}});
            }
        }
    }
    for (CopperShape& shape : shapes) {
        PolygonSet region = std::move(shape.pieces.front());
        const auto holes = voids.find({shape.layer, shape.path->name()});
        if (holes != voids.end()) {
            if (auto cut = region.difference_checked(holes->second)) {
                region = std::move(*cut);
            }
        }
        shape.pieces = tiled(std::move(region));
    }
    return shapes;
}

// The band a tool of radius `r` covers while its centre runs round the
// outline `centre` from it (outward positive): a radius either side of the
// centre's path, which stays out of corners too narrow for the tool.
std::optional<PolygonSet> tool_band(const PolygonSet& outline, double centre, double r) {
    const lib_polygon::OffsetOptions options;
    auto path = lib_polygon::polygon_offset(outline, centre, options);
    if (!path) {
        return std::nullopt;
    }
    auto outer = lib_polygon::polygon_offset(*path, r, options);
    auto inner = lib_polygon::polygon_offset(*path, -r, options);
    if (!outer || !inner) {
        return std::nullopt;
    }
    auto band = outer->difference_checked(inner->polygons());
    if (!band) {
        return std::nullopt;
    }
    return std::move(*band);
}

}  // namespace

std::vector<CopperReach> copper_reaches(const std::vector<path::PathPtr>& cut,
                                        const std::vector<part::SharedPart>& parts,
                                        ContourSide side, double offset, double diameter) {
    std::vector<CopperReach> out;
    if (!(diameter > 0.0) || !std::isfinite(offset)) {
        return out;
    }
    std::vector<CopperShape> shapes;
    bool shapes_made = false;
    const double r = diameter / 2.0;
    for (const path::PathPtr& p : cut) {
        if (!p->closed() || !(path::is_copper_outline(*p) || path::is_void_ring(*p))) {
            continue;
        }
        if (!shapes_made) {
            shapes = copper_shapes(parts);
            shapes_made = true;
        }
        const auto outline = contour_edge_outline(*p);
        if (!outline) {
            continue;
        }
        const double centre = tool_centre_distance(contour_side_of(side, *p), offset, r);
        auto band = tool_band(*outline, centre, r);
        if (!band || band->empty()) {
            continue;
        }
        // The band round a pour is as long as the pour: in pieces too.
        const BoundingBox band_box = band->bounds();
        const std::vector<PolygonSet> band_pieces = tiled(std::move(*band));
        const std::optional<std::string> layer = path::path_tag(*p, "layer");
        for (const CopperShape& shape : shapes) {
            if (shape.path == p || shape.layer != layer || same_copper(*shape.path, *p)) {
                continue;
            }
            // The piece of most reached area, at its first corner.
            std::optional<Polygon> largest;
            for (const PolygonSet& piece : shape.pieces) {
                if (!overlap(band_box, piece.bounds())) {
                    continue;
                }
                for (const PolygonSet& swept : band_pieces) {
                    if (!overlap(swept.bounds(), piece.bounds())) {
                        continue;
                    }
                    const auto reached = swept.intersection_checked(piece.polygons());
                    if (!reached || !(area_of(*reached) > kReachedArea)) {
                        continue;
                    }
                    for (const Polygon& part : reached->polygons()) {
                        if (!part.vertices().empty() &&
                            (!largest || part.signed_area() > largest->signed_area())) {
                            largest = part;
                        }
                    }
                }
            }
            if (largest) {
                out.push_back({p, shape.path, largest->vertices().front()});
            }
        }
    }
    return out;
}

}  // namespace rid_uri::operation
