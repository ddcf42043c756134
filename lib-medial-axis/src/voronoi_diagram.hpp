#pragma once
// The Voronoi diagram the sweep records: cells, vertices and twin pairs of
// half-edges, addressed by 32-bit indices; removed records stay as dead
// entries and only leave the order lists.

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "medial_axis_error.hpp"
#include "site.hpp"

namespace lib_medial_axis {

inline constexpr uint32_t kNone = UINT32_MAX;

inline constexpr uint32_t kLinearFlag = 1;
inline constexpr uint32_t kPrimaryFlag = 2;

struct VoronoiCell {
    uint32_t incident_edge = kNone;
    uint64_t source_index = 0;
    uint32_t source_category = 0;

    bool is_segment() const noexcept { return (source_category & kSegmentCategoryBit) != 0; }
};

struct VoronoiVertex {
    uint32_t incident_edge = kNone;
    double x = 0.0;
    double y = 0.0;
};

struct HalfEdge {
    uint32_t vertex0 = kNone;
    uint32_t twin = kNone;
    uint32_t next = kNone;
    uint32_t prev = kNone;
    uint32_t cell = 0;
    // Bit 0 linear, bit 1 primary, bits 5 and up the edge class.
    uint32_t flags = 0;

    bool is_linear() const noexcept { return (flags & kLinearFlag) != 0; }
    bool is_primary() const noexcept { return (flags & kPrimaryFlag) != 0; }
    uint32_t edge_class() const noexcept { return flags >> 5; }
    void set_edge_class(uint32_t c) noexcept { flags = (flags & 0x1F) | (c << 5); }
};

// Flags of the bisector of two sites.
uint32_t pair_flags(const Site& a, const Site& b);

// Finite points by the cell of a grid that is fine against every
// coincidence tolerance yet never narrower than one: the cell of a
// coordinate is its bit pattern less the low 30 bits (2^-23 of its
// magnitude wide), and below 2^-60 in magnitude, where the tolerance is the
// absolute 1e-30, a cell 2^-98 wide. The coordinates within a tolerance of
// a query lie in one or two cells per axis.
class VertexCells {
  public:
    void add(double x, double y, uint32_t v);
    // Calls f(v) for every point added whose x lies in [x_lo, x_hi] and y
    // in [y_lo, y_hi], and maybe for others near them.
    template <typename F>
    void for_each_near(double x_lo, double x_hi, double y_lo, double y_hi, F f) const {
        if (used_ == 0) {
            return;
        }
        const Span xs = span_of(x_lo, x_hi);
        const Span ys = span_of(y_lo, y_hi);
        for (uint64_t kx = xs.first;; kx = xs.next(kx)) {
            for (uint64_t ky = ys.first;; ky = ys.next(ky)) {
                for (uint32_t v = head(kx, ky); v != kNoPoint; v = next_[v]) {
                    f(v);
                }
                if (ky == ys.last) {
                    break;
                }
            }
            if (kx == xs.last) {
                break;
            }
        }
    }

  private:
    static constexpr uint32_t kNoPoint = UINT32_MAX;
    struct Slot {
        uint64_t kx = 0;
        uint64_t ky = 0;
        uint32_t head = kNoPoint;
    };
    // The cells of a range: every number from first to last within one
    // zone, first and last alone where it runs from one zone to the other
    // (their cells are not adjacent in number, and no cell lies between).
    struct Span {
        uint64_t first;
        uint64_t last;
        bool two_zones;
        uint64_t next(uint64_t k) const { return two_zones ? last : k + 1; }
    };

    static uint64_t cell_of(double c);
    static Span span_of(double lo, double hi);
    static size_t hash(uint64_t kx, uint64_t ky) {
        return static_cast<size_t>((kx * 0x9E3779B97F4A7C15ULL) ^ (ky * 0xC2B2AE3D27D4EB4FULL) ^
                                   (kx >> 29));
    }
    uint32_t head(uint64_t kx, uint64_t ky) const;
    void grow();

    std::vector<Slot> slots_;
    std::vector<uint32_t> next_;
    size_t used_ = 0;
};

class VoronoiDiagram {
  public:
    std::vector<VoronoiCell> cells;
    std::vector<VoronoiVertex> vertices;
    std::vector<uint32_t> vertex_order;
    std::vector<HalfEdge> edges;
    std::vector<uint32_t> edge_order;

    // Room for the diagram of `sites` sites at once: a cell each, and about
    // two vertices and six half-edges each (every site event adds a pair of
    // half-edges, every circle event a vertex and a pair), so that the
    // stores are not copied as they grow through the sweep.
    void reserve_for_sites(size_t sites);
    void add_cell(const Site& site);
    // A twin pair between the cells of two sites: (h1 in site1's, h2 in site2's).
    [[nodiscard]] std::expected<std::pair<uint32_t, uint32_t>, MedialAxisError> insert_new_edge(
        const Site& site1, const Site& site2);
    // The junction of a circle event at (x, y) where bisectors e12 and e23
    // meet; returns the new pair (p in site1's cell, q in site3's).
    [[nodiscard]] std::expected<std::pair<uint32_t, uint32_t>, MedialAxisError>
    insert_new_edge_at_vertex(const Site& site1, const Site& site3, double x, double y,
                              uint32_t e12, uint32_t e23);
    void clean_up();

    // The end vertex of a half-edge (its twin's start), or kNone.
    uint32_t vertex1(uint32_t h) const noexcept {
        const uint32_t t = edges[h].twin;
        return t == kNone ? kNone : edges[t].vertex0;
    }

    // Checks every vertex search against a scan of all vertices (tests).
    bool verify_vertex_search = false;
    bool vertex_search_mismatch = false;

  private:
    uint32_t find_or_add_vertex(double x, double y);
    uint32_t scan_for_vertex(double x, double y) const;

    // Finite vertices by grid cell, for the coincidence search.
    VertexCells cells_;
};

// Coincidence of two vertices within the relative tolerance 1e-12 per axis.
bool vertices_coincide(double x1, double y1, double x2, double y2);

}  // namespace lib_medial_axis
