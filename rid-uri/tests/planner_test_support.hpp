#pragma once
// Stock models and regions for the planner's tests.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "stock_paint_support.hpp"

namespace rid_uri::testing {

// A shared grid over the millimetre box with every voxel written by `state`.
inline std::shared_ptr<lib_voxel::VoxelGrid> painted_grid(const std::array<double, 6>& box,
                                                          double resolution,
                                                          const VoxelState& state) {
    auto grid = lib_voxel::VoxelGrid::create(box, resolution);
    EXPECT_TRUE(grid.has_value());
    auto shared = std::make_shared<lib_voxel::VoxelGrid>(std::move(*grid));
    paint_grid(*shared, state);
    return shared;
}

// The axis-aligned rectangle as a counter-clockwise region.
inline lib_polygon::PolygonSet rectangle(double x0, double y0, double x1, double y1) {
    auto ring = lib_polygon::Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    EXPECT_TRUE(ring.has_value());
    return lib_polygon::PolygonSet({*ring});
}

}  // namespace rid_uri::testing
