#pragma once
// A uniform grid of 32-bit ids registered by box, and the grid of a polygon
// list used by point location.

#include <cmath>
#include <cstdint>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_polygon/bounding_box.hpp"

namespace lib_polygon {

struct EdgeGrid {
    static constexpr uint32_t kNone = 0xFFFF'FFFFu;

    // Per cell: the newest entry of the cell, or kNone.
    std::vector<uint32_t> heads;
    // Per entry: the next older entry of the same cell, or kNone.
    std::vector<uint32_t> next;
    // Per entry: the registered id.
    std::vector<uint32_t> ids;
    double origin_x = 0.0;
    double origin_y = 0.0;
    // Cells per millimetre; 0 along an axis of zero extent.
    double scale_x = 0.0;
    double scale_y = 0.0;
    uint32_t columns = 1;
    uint32_t rows = 1;

    // An empty grid of columns·rows cells (each count at least 1).
    static EdgeGrid create(double origin_x, double origin_y, double scale_x, double scale_y,
                           uint32_t columns, uint32_t rows);
    // An empty grid over `box` for about `count` items: about one item per
    // cell, cells roughly square, at most 2048 cells along either axis, one
    // cell across an axis of zero extent.
    static EdgeGrid sized(const BoundingBox& box, size_t count);

    uint32_t column_of(double x) const { return clamp_cell((x - origin_x) * scale_x, columns); }
    uint32_t row_of(double y) const { return clamp_cell((y - origin_y) * scale_y, rows); }
    size_t cell_of(double x, double y) const {
        return static_cast<size_t>(row_of(y)) * columns + column_of(x);
    }

    // Registers `id` in every cell the box spanned by the two corners touches
    // (corners in any order; boxes reaching outside clamp to the border).
    void insert(double x0, double y0, double x1, double y1, uint32_t id);

    // Calls visit(id) for every entry of the cell holding (x, y), newest first.
    template <class Visit>
    void for_each_at(double x, double y, Visit&& visit) const {
        const size_t cell = cell_of(x, y);
        if (cell >= heads.size()) {
            return;
        }
        for (uint32_t e = heads[cell]; e != kNone && e < ids.size(); e = next[e]) {
            visit(ids[e]);
        }
    }

  private:
    static uint32_t clamp_cell(double position, uint32_t count) {
        const int32_t cell = lib_base::to_i32(std::floor(position));
        if (cell < 0) {
            return 0;
        }
        const auto c = static_cast<uint32_t>(cell);
        return c >= count ? (count == 0 ? 0 : count - 1) : c;
    }
};

// The grid of a polygon list: each polygon's bounds widened by its boundary
// tolerance, and the grid of those boxes with polygon indices as ids.
struct PolygonGrid {
    std::vector<BoundingBox> boxes;
    EdgeGrid grid;
};

}  // namespace lib_polygon
