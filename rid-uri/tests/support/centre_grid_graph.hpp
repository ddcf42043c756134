#pragma once
// The island-centre search's grid as a Boost.Graph: the oracle whose
// Dijkstra sums the tests hold the search against and the benchmark times
// it against. A vertex per cell; an edge from each cell inside to each
// neighbour inside across, up and on both upward diagonals, weighted by
// the distance between their centres.

#include <cmath>
#include <cstddef>

#include <boost/graph/adjacency_list.hpp>

#include "operation/pocket/clearing/hsm/centre_grid.hpp"

namespace rid_uri::test_support {

using CentreGridGraph =
    boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                          boost::property<boost::edge_weight_t, double>>;

inline CentreGridGraph centre_grid_graph(const operation::pocket::clearing::hsm::CentreGrid& g) {
    CentreGridGraph graph(g.nx * g.ny);
    for (const size_t i : g.cells) {
        const size_t ix = i % g.nx;
        const size_t iy = i / g.nx;
        auto link = [&](size_t jx, size_t jy, double w) {
            const size_t j = jy * g.nx + jx;
            if (g.inside[j]) {
                boost::add_edge(i, j, w, graph);
            }
        };
        if (ix + 1 < g.nx) {
            link(ix + 1, iy, g.cell);
        }
        if (iy + 1 < g.ny) {
            link(ix, iy + 1, g.cell);
            if (ix + 1 < g.nx) {
                link(ix + 1, iy + 1, g.cell * std::sqrt(2.0));
            }
            if (ix > 0) {
                link(ix - 1, iy + 1, g.cell * std::sqrt(2.0));
            }
        }
    }
    return graph;
}

}  // namespace rid_uri::test_support
