#include "lib_polygon/edge_grid.hpp"

#include <algorithm>

namespace lib_polygon {

EdgeGrid EdgeGrid::create(double origin_x, double origin_y, double scale_x, double scale_y,
                          uint32_t columns, uint32_t rows) {
    EdgeGrid g;
    g.origin_x = origin_x;
    g.origin_y = origin_y;
    g.scale_x = scale_x;
    g.scale_y = scale_y;
    g.columns = std::max<uint32_t>(columns, 1);
    g.rows = std::max<uint32_t>(rows, 1);
    g.heads.assign(static_cast<size_t>(g.columns) * g.rows, kNone);
    return g;
}

void EdgeGrid::insert(double x0, double y0, double x1, double y1, uint32_t id) {
    const uint32_t c0 = column_of(std::min(x0, x1));
    const uint32_t c1 = column_of(std::max(x0, x1));
    const uint32_t r0 = row_of(std::min(y0, y1));
    const uint32_t r1 = row_of(std::max(y0, y1));
    for (uint32_t r = r0; r <= r1; ++r) {
        for (uint32_t c = c0; c <= c1; ++c) {
            const size_t cell = static_cast<size_t>(r) * columns + c;
            if (cell >= heads.size()) {
                continue;
            }
            const size_t k = ids.size();
            ids.push_back(id);
            next.push_back(heads[cell]);
            heads[cell] = k >= kNone ? kNone : static_cast<uint32_t>(k);
        }
    }
}

}  // namespace lib_polygon
