/*
 * Buckets segments by bounding box into a uniform grid, where each cell heads a singly linked list
 * threaded through the parallel arrays ids and next. The grid's size is fixed when it is created,
 * and an insert prepends to the lists of the cells it touches.
 */
#include "lib_polygon/edge_grid.hpp"

#include <algorithm>
#include <cmath>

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

EdgeGrid EdgeGrid::sized(const BoundingBox& box, size_t count) {
    const auto clamp_count = [](double value) {
        return static_cast<uint32_t>(std::clamp(lib_base::to_i32(value), 1, 2048));
    };
    const double e = static_cast<double>(std::clamp<size_t>(count, 1, kNone));
    const double w = box.width();
    const double h = box.height();
    uint32_t columns = 1;
    if (w > 0) {
        // Aims at about one squarish cell per item: a 200 by 50 box with 100 items gives sqrt(200
        // * 100 / 50) = 20 columns, then 100 / 20 = 5 rows, so cells of 10 by 10.
        columns = clamp_count(h > 0 ? std::ceil(std::sqrt(w * e / h)) : e);
    }
    uint32_t rows = 1;
    double scale_y = 0.0;
    if (h > 0) {
        rows = clamp_count(std::ceil(e / columns));
        scale_y = rows / h;
    }
    // A box without width keeps one column and a zero scale, which avoids a division by zero.
    const double scale_x = w > 0 ? columns / w : 0.0;
    return create(box.min_x, box.min_y, scale_x, scale_y, columns, rows);
}

void EdgeGrid::insert(double x0, double y0, double x1, double y1, uint32_t id) {
    const uint32_t c0 = column_of(std::min(x0, x1));
    const uint32_t c1 = column_of(std::max(x0, x1));
    const uint32_t r0 = row_of(std::min(y0, y1));
    const uint32_t r1 = row_of(std::max(y0, y1));
    // Cells of the bounding box that the segment itself misses get the id too, so one id can stand
    // in several lists.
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
