#pragma once
// Choosing the Voronoi edges that form the medial axis inside the region.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "lib_medial_axis/input.hpp"
#include "voronoi_diagram.hpp"

namespace lib_medial_axis {

enum EdgeClass : uint32_t { Secondary = 1, Excluded = 2, Inside = 3, Candidate = 11 };

inline constexpr double kCornerAngleThreshold = 2.356194490192345;

// Keeps a half-edge unless its twin was kept before it.
std::vector<uint32_t> one_per_twin(const VoronoiDiagram& d, std::span<const uint32_t> edges);

// Sets every half-edge's class; the inside tests may run in parallel.
void classify_edges(VoronoiDiagram& d, const MedialAxisInput& input);

class RegionIndex;
// The same, with the region test through an index of the rings.
void classify_edges(VoronoiDiagram& d, const MedialAxisInput& input, const RegionIndex& region);

using CornerAngles = std::unordered_map<lib_polygon::Vec2, double, PointBitsHash, PointBitsEqual>;

// The angle at every convex corner of the outer ring that is not an arc
// joint.
CornerAngles corner_angles(const MedialAxisInput& input);

std::vector<uint32_t> filter_by_corner_angle(const VoronoiDiagram& d,
                                             std::span<const uint32_t> edges,
                                             std::span<const InputSegment> segments,
                                             const CornerAngles& angles, double threshold);
std::vector<uint32_t> filter_same_arc(const VoronoiDiagram& d, std::span<const uint32_t> edges,
                                      const MedialAxisInput& input);
// Adds back the shortest dropped inside edges until the selection is one
// connected piece.
void repair_connectivity(const VoronoiDiagram& d, std::span<const uint32_t> inside,
                         std::vector<uint32_t>& selected);

class VertexUnionFind {
  public:
    void make_set(uint32_t v) {
        if (parent_.try_emplace(v, v).second) {
            ++components_;
        }
    }
    uint32_t find(uint32_t v);
    // Joins the sets of two distinct roots.
    void unite(uint32_t a, uint32_t b) {
        parent_[a] = b;
        --components_;
    }
    // Kept as sets are made and joined: the repair asks after every join.
    size_t component_count() const { return components_; }

  private:
    std::unordered_map<uint32_t, uint32_t> parent_;
    size_t components_ = 0;
};

}  // namespace lib_medial_axis
