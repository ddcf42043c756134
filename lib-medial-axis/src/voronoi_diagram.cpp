#include "voronoi_diagram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lib_medial_axis {

std::string MedialAxisError::debug_text() const {
    switch (kind) {
        case Kind::Decimal:
            return "Decimal(" + std::string(decimal::to_string(decimal)) + ")";
        case Kind::StaleNode:
            return "StaleNode";
        case Kind::MissingCell:
            return "MissingCell";
        case Kind::EmptyBeachLine:
            return "EmptyBeachLine";
        case Kind::MissingEdge:
            return "MissingEdge";
    }
    return "StaleNode";
}

uint32_t pair_flags(const Site& a, const Site& b) {
    const bool a_point = a.is_point();
    const bool b_point = b.is_point();
    bool primary = true;
    if (a_point != b_point) {
        const Site& p = a_point ? a : b;
        const Site& s = a_point ? b : a;
        primary = !same_point(p.x0, p.y0, s.x0, s.y0) && !same_point(p.x0, p.y0, s.x1, s.y1);
    }
    const bool linear = !primary || a_point == b_point;
    return (linear ? kLinearFlag : 0) | (primary ? kPrimaryFlag : 0);
}

bool vertices_coincide(double x1, double y1, double x2, double y2) {
    return std::fabs(x1 - x2) < relative_tolerance(x1, x2, 1e-12) &&
           std::fabs(y1 - y2) < relative_tolerance(y1, y2, 1e-12);
}

void VoronoiDiagram::reserve_for_sites(size_t sites) {
    cells.reserve(sites);
    vertices.reserve(2 * sites);
    vertex_order.reserve(2 * sites);
    edges.reserve(6 * sites);
    edge_order.reserve(6 * sites);
}

void VoronoiDiagram::add_cell(const Site& site) {
    cells.push_back({kNone, site.initial_index, site.category()});
}

std::expected<std::pair<uint32_t, uint32_t>, MedialAxisError> VoronoiDiagram::insert_new_edge(
    const Site& site1, const Site& site2) {
    if (site1.sorted_index >= cells.size() || site2.sorted_index >= cells.size()) {
        return std::unexpected(MedialAxisError::of(MedialAxisError::Kind::MissingCell));
    }
    const uint32_t flags = pair_flags(site1, site2);
    const auto h1 = static_cast<uint32_t>(edges.size());
    const uint32_t h2 = h1 + 1;
    edges.push_back({kNone, h2, kNone, kNone, static_cast<uint32_t>(site1.sorted_index), flags});
    edges.push_back({kNone, h1, kNone, kNone, static_cast<uint32_t>(site2.sorted_index), flags});
    edge_order.push_back(h1);
    edge_order.push_back(h2);
    return std::pair{h1, h2};
}

uint32_t VoronoiDiagram::scan_for_vertex(double x, double y) const {
    for (uint32_t v : vertex_order) {
        if (vertices_coincide(vertices[v].x, vertices[v].y, x, y)) {
            return v;
        }
    }
    return kNone;
}

namespace {

// Below this magnitude the coincidence tolerance is the absolute 1e-30.
constexpr double kSmallZone = 0x1p-60;
// The cell width there, above twice that tolerance; kSmallZone is a whole
// number of cells.
constexpr double kSmallCellsPerUnit = 0x1p98;
constexpr uint64_t kLargeZoneTag = uint64_t{1} << 62;

}  // namespace

uint64_t VertexCells::cell_of(double c) {
    if (std::fabs(c) < kSmallZone) {
        // |c| 2^98 < 2^38: offset to a positive number below 2^40.
        return static_cast<uint64_t>(static_cast<int64_t>(std::floor(c * kSmallCellsPerUnit)) +
                                     (int64_t{1} << 39));
    }
    return kLargeZoneTag | (std::bit_cast<uint64_t>(c) >> 30);
}

VertexCells::Span VertexCells::span_of(double lo, double hi) {
    const uint64_t a = cell_of(lo);
    const uint64_t b = cell_of(hi);
    if (((a ^ b) & kLargeZoneTag) != 0) {
        return {a, b, true};
    }
    // Negative coordinates of the large zone number their cells downwards.
    return {std::min(a, b), std::max(a, b), false};
}

uint32_t VertexCells::head(uint64_t kx, uint64_t ky) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(kx, ky) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.head == kNoPoint) {
            return kNoPoint;
        }
        if (slot.kx == kx && slot.ky == ky) {
            return slot.head;
        }
    }
}

void VertexCells::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.head == kNoPoint) {
            continue;
        }
        size_t i = hash(slot.kx, slot.ky) & mask;
        while (slots_[i].head != kNoPoint) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }
}

void VertexCells::add(double x, double y, uint32_t v) {
    if (2 * (used_ + 1) > slots_.size()) {
        grow();
    }
    if (next_.size() <= v) {
        next_.resize(std::max<size_t>(v + 1, 2 * next_.size()), kNoPoint);
    }
    const uint64_t kx = cell_of(x);
    const uint64_t ky = cell_of(y);
    const size_t mask = slots_.size() - 1;
    size_t i = hash(kx, ky) & mask;
    while (slots_[i].head != kNoPoint && !(slots_[i].kx == kx && slots_[i].ky == ky)) {
        i = (i + 1) & mask;
    }
    if (slots_[i].head == kNoPoint) {
        slots_[i] = {kx, ky, kNoPoint};
        ++used_;
    }
    next_[v] = slots_[i].head;
    slots_[i].head = v;
}

uint32_t VoronoiDiagram::find_or_add_vertex(double x, double y) {
    // During the sweep the order list holds every vertex in creation order,
    // so the first coinciding vertex is the one with the smallest index.
    uint32_t found = kNone;
    if (std::isfinite(x) && std::isfinite(y)) {
        // Coinciding coordinates lie within a relative 1e-12 of the query's.
        const double wx = std::max(1e-30, 1e-12 * std::fabs(x) * 1.001) * 1.001;
        const double wy = std::max(1e-30, 1e-12 * std::fabs(y) * 1.001) * 1.001;
        cells_.for_each_near(x - wx, x + wx, y - wy, y + wy, [&](uint32_t i) {
            const VoronoiVertex& v = vertices[i];
            if (i < found && vertices_coincide(v.x, v.y, x, y)) {
                found = i;
            }
        });
    }
    if (verify_vertex_search && found != scan_for_vertex(x, y)) {
        vertex_search_mismatch = true;
    }
    if (found != kNone) {
        return found;
    }
    const auto v = static_cast<uint32_t>(vertices.size());
    vertices.push_back({kNone, x, y});
    vertex_order.push_back(v);
    if (std::isfinite(x) && std::isfinite(y)) {
        cells_.add(x, y, v);
    }
    return v;
}

std::expected<std::pair<uint32_t, uint32_t>, MedialAxisError>
VoronoiDiagram::insert_new_edge_at_vertex(const Site& site1, const Site& site3, double x, double y,
                                          uint32_t e12, uint32_t e23) {
    const uint32_t v = find_or_add_vertex(x, y);
    edges[e12].vertex0 = v;
    edges[e23].vertex0 = v;
    auto pair = insert_new_edge(site1, site3);
    if (!pair) {
        return pair;
    }
    const auto [p, q] = *pair;
    edges[q].vertex0 = v;
    edges[e12].prev = p;
    edges[p].next = e12;
    const uint32_t t12 = edges[e12].twin;
    const uint32_t t23 = edges[e23].twin;
    if (t12 != kNone) {
        edges[t12].next = e23;
        edges[e23].prev = t12;
    }
    if (t23 != kNone) {
        edges[t23].next = q;
        edges[q].prev = t23;
    }
    return pair;
}

void VoronoiDiagram::clean_up() {
    auto twin_of = [&](uint32_t h) { return h == kNone ? kNone : edges[h].twin; };
    auto prev_of = [&](uint32_t h) { return h == kNone ? kNone : edges[h].prev; };
    auto next_of = [&](uint32_t h) { return h == kNone ? kNone : edges[h].next; };
    auto rn = [&](uint32_t h) { return twin_of(prev_of(h)); };
    auto rp = [&](uint32_t h) { return next_of(twin_of(h)); };

    // 1. Zero-length pairs.
    std::vector<uint32_t> kept;
    kept.reserve(edge_order.size());
    for (size_t k = 0; k < edge_order.size(); k += 2) {
        const uint32_t e = edge_order[k];
        const uint32_t t = edges[e].twin;
        const bool degenerate =
            t != kNone && edges[e].vertex0 != kNone && edges[t].vertex0 != kNone &&
            vertices_coincide(vertices[edges[e].vertex0].x, vertices[edges[e].vertex0].y,
                              vertices[edges[t].vertex0].x, vertices[edges[t].vertex0].y);
        if (!degenerate) {
            kept.push_back(e);
            if (k + 1 < edge_order.size()) {
                kept.push_back(edge_order[k + 1]);
            }
            continue;
        }
        const uint32_t v = edges[e].vertex0;
        // The half-edges around t's vertex move to e's vertex.
        // Broken links of degenerate input must not loop for ever.
        size_t steps = 0;
        for (uint32_t h = rn(t); h != kNone && h != t && steps <= edges.size();
             h = rn(h), ++steps) {
            edges[h].vertex0 = v;
        }
        const uint32_t a = rn(e);
        const uint32_t b = rp(t);
        const uint32_t c = rp(e);
        const uint32_t d = rn(t);
        const uint32_t ta = twin_of(a);
        const uint32_t td = twin_of(d);
        if (ta != kNone) {
            edges[ta].next = b;
        }
        if (b != kNone) {
            edges[b].prev = ta;
        }
        if (c != kNone) {
            edges[c].prev = td;
        }
        if (td != kNone) {
            edges[td].next = c;
        }
    }
    edge_order.swap(kept);

    // 2. Incident edges (the last in order wins).
    for (uint32_t h : edge_order) {
        cells[edges[h].cell].incident_edge = h;
        if (edges[h].vertex0 != kNone) {
            vertices[edges[h].vertex0].incident_edge = h;
        }
    }

    // 3. Vertices without edges.
    std::erase_if(vertex_order, [&](uint32_t v) { return vertices[v].incident_edge == kNone; });

    // 4. Unbounded edges.
    if (vertex_order.empty()) {
        const size_t n = edge_order.size();
        if (n == 0) {
            return;
        }
        const uint32_t first = edge_order[0];
        edges[first].next = first;
        edges[first].prev = first;
        size_t cur = 1;
        while (cur + 1 < n) {
            const uint32_t a = edge_order[cur];
            const uint32_t b = edge_order[cur + 1];
            edges[a].next = b;
            edges[a].prev = b;
            edges[b].next = a;
            edges[b].prev = a;
            cur += 2;
        }
        if (cur < n) {
            const uint32_t last = edge_order[cur];
            edges[last].next = last;
            edges[last].prev = last;
        }
        return;
    }
    for (const VoronoiCell& cell : cells) {
        const uint32_t start = cell.incident_edge;
        if (start == kNone) {
            continue;
        }
        uint32_t first = start;
        bool closed = false;
        for (size_t steps = 0; edges[first].prev != kNone && steps <= edges.size(); ++steps) {
            first = edges[first].prev;
            if (first == start) {
                closed = true;
                break;
            }
        }
        if (closed) {
            continue;
        }
        uint32_t last = start;
        for (size_t steps = 0; edges[last].next != kNone && steps <= edges.size(); ++steps) {
            last = edges[last].next;
            if (last == start) {
                break;
            }
        }
        edges[first].prev = last;
        edges[last].next = first;
    }
}

}  // namespace lib_medial_axis
