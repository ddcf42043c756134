#include "rid_uri/generation/voxel_census.hpp"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "stock_paint_support.hpp"

namespace rid_uri::generation::voxel_census_test {
namespace {

using lib_voxel::VoxelBox;
using lib_voxel::VoxelGrid;

constexpr uint8_t kStock = lib_voxel::kMaterialBit;
constexpr uint8_t kUncut = lib_voxel::kMaterialBit | lib_voxel::kMarkedBit;
constexpr uint8_t kCut = lib_voxel::kMarkedBit;

// A grid of 1 mm voxels over [0, nx) × [0, ny) × [−nz, 0): voxel x runs 0 ..
// nx − 1, z −nz .. −1; chunks of 32 voxels.
VoxelGrid grid_of(int nx, int ny, int nz) {
    return VoxelGrid::create({0, 0, static_cast<double>(-nz), static_cast<double>(nx),
                              static_cast<double>(ny), 0},
                             1.0)
        .value();
}

using Counts = CensusCounts;

bool cut_state(uint8_t s) {
    return (s & 3) == kCut;
}

// Every voxel of the grid's bounds and one layer round them, read once one
// by one; the background beyond the bounds.
class Snapshot {
  public:
    explicit Snapshot(const VoxelGrid& grid) : b_(grid.bounds()), background_(grid.background()) {
        nx_ = b_.max_x - b_.min_x + 3;
        ny_ = b_.max_y - b_.min_y + 3;
        nz_ = b_.max_z - b_.min_z + 3;
        states_.resize(static_cast<size_t>(nx_) * ny_ * nz_);
        for (int32_t z = b_.min_z - 1; z <= b_.max_z + 1; ++z) {
            for (int32_t y = b_.min_y - 1; y <= b_.max_y + 1; ++y) {
                for (int32_t x = b_.min_x - 1; x <= b_.max_x + 1; ++x) {
                    states_[index(x, y, z)] = grid.material_at_voxel(x, y, z);
                }
            }
        }
    }

    uint8_t at(int32_t x, int32_t y, int32_t z) const {
        const bool in = x >= b_.min_x - 1 && x <= b_.max_x + 1 && y >= b_.min_y - 1 &&
                        y <= b_.max_y + 1 && z >= b_.min_z - 1 && z <= b_.max_z + 1;
        return in ? states_[index(x, y, z)] : background_;
    }

  private:
    size_t index(int32_t x, int32_t y, int32_t z) const {
        return (static_cast<size_t>(z - b_.min_z + 1) * ny_ +
                static_cast<size_t>(y - b_.min_y + 1)) *
                   nx_ +
               static_cast<size_t>(x - b_.min_x + 1);
    }

    VoxelBox b_;
    uint8_t background_;
    int32_t nx_ = 0;
    int32_t ny_ = 0;
    int32_t nz_ = 0;
    std::vector<uint8_t> states_;
};

// Every voxel of the region looked at one by one, with its 26 neighbours.
Counts brute_force(const Snapshot& grid, const VoxelRegion& region) {
    VoxelBox b = region.box;
    if (region.has_clip) {
        b.min_x = std::max(b.min_x, region.clip.min_x);
        b.min_y = std::max(b.min_y, region.clip.min_y);
        b.min_z = std::max(b.min_z, region.clip.min_z);
        b.max_x = std::min(b.max_x, region.clip.max_x);
        b.max_y = std::min(b.max_y, region.clip.max_y);
        b.max_z = std::min(b.max_z, region.clip.max_z);
    }
    Counts c;
    for (int32_t z = b.min_z; z <= b.max_z; ++z) {
        for (int32_t y = b.min_y; y <= b.max_y; ++y) {
            for (int32_t x = b.min_x; x <= b.max_x; ++x) {
                const uint8_t s = grid.at(x, y, z);
                if (cut_state(s)) {
                    ++c.cut;
                }
                if ((s & 3) != kUncut) {
                    continue;
                }
                ++c.uncut;
                bool touches = false;
                for (int dz = -1; dz <= 1 && !touches; ++dz) {
                    for (int dy = -1; dy <= 1 && !touches; ++dy) {
                        for (int dx = -1; dx <= 1 && !touches; ++dx) {
                            touches = cut_state(grid.at(x + dx, y + dy, z + dz));
                        }
                    }
                }
                c.isolated += touches ? 0 : 1;
            }
        }
    }
    return c;
}

Counts brute_force(const VoxelGrid& grid, const VoxelRegion& region) {
    return brute_force(Snapshot(grid), region);
}

// The three counts as the separate functions give them, checked against the
// census of one walk, on one thread and with its reads spread over three.
Counts census(const VoxelGrid& grid, const VoxelRegion& region) {
    const Counts separate{count_voxels_in_region(grid, region, CensusState::Uncut),
                          count_voxels_in_region(grid, region, CensusState::Cut),
                          count_isolated_uncut(grid, region)};
    EXPECT_EQ(take_census(grid, region), separate);
    EXPECT_EQ(take_census(grid, region, lib_polygon::Execution::with_threads(3)), separate);
    return separate;
}

// Random grids of blocks: most 8³ blocks hold one state (so octrees keep
// uniform nodes), some are noisy voxel by voxel, and the states carry waste
// and collision bits now and then.
TEST(VoxelCensus, EqualsBruteForceOnRandomGrids) {
    std::mt19937 rng(61);
    const std::array<uint8_t, 8> states{0, kStock, kUncut, kCut, kUncut | 8, kCut | 4, 9, kUncut};
    uint64_t isolated = 0;
    uint64_t touching = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int nx = std::uniform_int_distribution<int>(20, 80)(rng);
        const int ny = std::uniform_int_distribution<int>(20, 70)(rng);
        const int nz = std::uniform_int_distribution<int>(5, 40)(rng);
        VoxelGrid grid = grid_of(nx, ny, nz);
        const uint32_t seed = rng();
        const bool sparse_cut = trial % 3 == 0;
        testing::paint_grid(grid, [&](int32_t x, int32_t y, int32_t z) -> uint8_t {
            std::minstd_rand block(seed ^ static_cast<uint32_t>((x >> 3) * 73856093) ^
                                   static_cast<uint32_t>((y >> 3) * 19349663) ^
                                   static_cast<uint32_t>((z >> 3) * 83492791));
            const uint32_t kind = block() % 8;
            uint8_t s = states[block() % states.size()];
            if (kind < 2) {
                std::minstd_rand voxel(seed +
                                       static_cast<uint32_t>(x * 7919 + y * 104729 + z * 31));
                s = states[voxel() % states.size()];
            }
            if (sparse_cut && cut_state(s) && (x + y + z) % 5 != 0) {
                s = kUncut;
            }
            return s;
        });
        std::uniform_real_distribution<double> ax(-6.0, nx + 6.0);
        std::uniform_real_distribution<double> ay(-6.0, ny + 6.0);
        std::uniform_real_distribution<double> az(-nz - 6.0, 6.0);
        const double x1 = nx;
        const double y1 = ny;
        const double z0 = -nz;
        const Snapshot snapshot(grid);
        for (int r = 0; r < 3; ++r) {
            const VoxelRegion region =
                r == 0 ? voxel_region_from_box(grid, {0, 0, z0}, {x1, y1, 0})
                       : voxel_region_from_box(grid, {ax(rng), ay(rng), az(rng)},
                                               {ax(rng), ay(rng), az(rng)});
            const Counts want = brute_force(snapshot, region);
            EXPECT_EQ(census(grid, region), want) << "trial " << trial << " region " << r;
            isolated += want.isolated;
            touching += want.uncut - want.isolated;
        }
    }
    EXPECT_GT(isolated, 1000u);
    EXPECT_GT(touching, 1000u);
}

// Stocks wide enough for chunks of 64 or 128 voxels, anchored as the stock
// model anchors them (the top layer ends a leaf), with what a job leaves in
// them: pockets cut down to floors and walls that cross leaves, uncut ridges
// left standing in them, and here and there blocks of noise whose leaves
// hold more states than a palette does.
TEST(VoxelCensus, EqualsBruteForceOnDeepChunksWithPockets) {
    std::mt19937 rng(164);
    uint64_t isolated = 0;
    uint64_t touching = 0;
    for (int trial = 0; trial < 8; ++trial) {
        const int nx = std::uniform_int_distribution<int>(260, 300)(rng);
        const int ny = std::uniform_int_distribution<int>(20, 48)(rng);
        const int nz = std::uniform_int_distribution<int>(9, 40)(rng);
        const bool coarse = trial % 2 == 1;
        // 0.5 mm voxels on odd trials: 520 .. 600 voxels wide, chunks of 128.
        const double c = coarse ? 0.5 : 1.0;
        VoxelGrid grid = VoxelGrid::create({0, 0, -nz * c, nx * c, ny * c, 0}, c,
                                           lib_voxel::ChunkAnchor::LeafTop)
                             .value();
        struct Pocket {
            VoxelBox claimed;
            int32_t floor = 0;
            int32_t ridge_x = 0;
        };
        std::vector<Pocket> pockets;
        const lib_voxel::VoxelBox b = grid.bounds();
        for (int k = 0; k < 4; ++k) {
            std::uniform_int_distribution<int32_t> x(b.min_x, b.max_x);
            std::uniform_int_distribution<int32_t> y(b.min_y, b.max_y);
            std::uniform_int_distribution<int32_t> z(b.min_z, b.max_z);
            const int32_t x0 = x(rng);
            const int32_t y0 = y(rng);
            const int32_t x1 =
                std::min(b.max_x, x0 + std::uniform_int_distribution<int32_t>(3, 120)(rng));
            const int32_t y1 =
                std::min(b.max_y, y0 + std::uniform_int_distribution<int32_t>(3, 40)(rng));
            pockets.push_back({{x0, y0, z(rng), x1, y1, b.max_z}, z(rng), x(rng)});
        }
        const uint32_t seed = rng();
        testing::paint_grid(grid, [&](int32_t x, int32_t y, int32_t z) -> uint8_t {
            uint8_t s = kStock;
            for (const Pocket& p : pockets) {
                const VoxelBox& q = p.claimed;
                if (x < q.min_x || x > q.max_x || y < q.min_y || y > q.max_y || z < q.min_z ||
                    z > q.max_z) {
                    continue;
                }
                // Cut above the floor and inside the walls, but for a ridge
                // a voxel wide and the claim's outer layer.
                const bool inner = x > q.min_x && x < q.max_x && y > q.min_y && y < q.max_y;
                s = inner && z > p.floor && x != p.ridge_x ? kCut : kUncut;
            }
            std::minstd_rand block(seed ^ static_cast<uint32_t>((x >> 4) * 73856093) ^
                                   static_cast<uint32_t>((y >> 4) * 19349663) ^
                                   static_cast<uint32_t>((z >> 4) * 83492791));
            if (block() % 23 == 0) {
                std::minstd_rand voxel(seed +
                                       static_cast<uint32_t>(x * 7919 + y * 104729 + z * 31));
                const uint32_t v = voxel();
                s = static_cast<uint8_t>((v % 4) | ((v >> 8) & 0xF0));
            }
            return s;
        });
        const Snapshot snapshot(grid);
        std::uniform_int_distribution<int32_t> rx(b.min_x - 20, b.max_x + 20);
        std::uniform_int_distribution<int32_t> ry(b.min_y - 20, b.max_y + 20);
        std::uniform_int_distribution<int32_t> rz(b.min_z - 20, b.max_z + 20);
        for (int r = 0; r < 4; ++r) {
            VoxelRegion region(b);
            if (r == 1) {
                region =
                    voxel_region_from_box(grid, {-3, -3, -nz * c - 3}, {nx * c + 3, ny * c + 3, 3});
            } else if (r > 1) {
                const int32_t x0 = rx(rng);
                const int32_t y0 = ry(rng);
                const int32_t z0 = rz(rng);
                const VoxelBox box{x0,
                                   y0,
                                   z0,
                                   std::max(x0, rx(rng)),
                                   std::max(y0, ry(rng)),
                                   std::max(z0, rz(rng))};
                // A box of voxels reaching past the bounds, with and
                // without the bounds as its clip.
                region = r == 2 ? VoxelRegion(box, b) : VoxelRegion(box);
            }
            const Counts want = brute_force(snapshot, region);
            EXPECT_EQ(census(grid, region), want) << "trial " << trial << " region " << r;
            isolated += want.isolated;
            touching += want.uncut - want.isolated;
        }
    }
    EXPECT_GT(isolated, 10000u);
    EXPECT_GT(touching, 10000u);
}

// A stock of material with one uncut voxel at (31, 10, -5), the last x of
// the first chunk, and cut voxels at the given places.
struct Neighbour {
    const char* what;
    std::vector<std::array<int32_t, 3>> cut;
    bool isolated;
};

TEST(VoxelCensus, CutNeighboursEndIsolation) {
    const std::array<int32_t, 3> p{31, 10, -5};
    const std::vector<Neighbour> cases = {
        {"no cut voxel", {}, true},
        {"diagonal (1, 1, 1), in the next chunk", {{32, 11, -4}}, false},
        {"diagonal (-1, -1, -1)", {{30, 9, -6}}, false},
        {"two voxels away", {{33, 10, -5}}, true},
        {"beside it across the chunk face", {{32, 10, -5}}, false},
        {"far away in another chunk", {{60, 40, -5}}, true},
    };
    for (const Neighbour& c : cases) {
        VoxelGrid grid = grid_of(64, 64, 10);
        testing::paint_grid(grid, [&](int32_t x, int32_t y, int32_t z) -> uint8_t {
            const std::array<int32_t, 3> v{x, y, z};
            if (v == p) {
                return kUncut;
            }
            return std::find(c.cut.begin(), c.cut.end(), v) != c.cut.end() ? kCut : kStock;
        });
        // The region holds the uncut voxel alone: the cut one lies outside it.
        const VoxelRegion only_p(VoxelBox{p[0], p[1], p[2], p[0], p[1], p[2]});
        EXPECT_EQ(count_voxels_in_region(grid, only_p, CensusState::Uncut), 1u) << c.what;
        EXPECT_EQ(count_isolated_uncut(grid, only_p), c.isolated ? 1u : 0u) << c.what;
        EXPECT_EQ(count_isolated_uncut(grid, VoxelRegion(grid.bounds())), c.isolated ? 1u : 0u)
            << c.what;
    }
}

TEST(VoxelCensus, RegionsFromMillimetreBoxes) {
    const VoxelGrid grid = VoxelGrid::create({0, 0, -10, 20, 20, 0}, 0.5).value();
    struct Case {
        const char* what;
        std::array<double, 3> a;
        std::array<double, 3> b;
        VoxelBox box;
        bool clipped;
    };
    const std::vector<Case> cases = {
        {"the whole grid", {0, 0, -10}, {20, 20, 0}, {0, 0, -20, 39, 39, -1}, false},
        {"corners swapped", {20, 20, 0}, {0, 0, -10}, {0, 0, -20, 39, 39, -1}, false},
        {"centres decide", {1.2, 1.3, -1.3}, {2.2, 2.3, -0.2}, {2, 3, -3, 3, 4, -1}, false},
        {"a box 0.1 voxel thick takes one layer",
         {1, 1, -2.05},
         {3, 3, -2.0},
         {2, 2, -5, 5, 5, -5},
         false},
        {"NaN corner yields the other", {NAN, 0, -10}, {5, 20, 0}, {10, 0, -20, 10, 39, -1}, false},
        {"beyond the grid is clipped", {-5, 0, -10}, {5, 25, 0}, {-10, 0, -20, 9, 49, -1}, true},
    };
    for (const Case& c : cases) {
        const VoxelRegion r = voxel_region_from_box(grid, c.a, c.b);
        EXPECT_EQ(r.box, c.box) << c.what;
        EXPECT_EQ(r.has_clip, c.clipped) << c.what;
        if (c.clipped) {
            EXPECT_EQ(r.clip, grid.bounds()) << c.what;
        }
    }
}

TEST(VoxelCensus, RegionOutsideTheGridCountsNothing) {
    VoxelGrid grid = grid_of(40, 40, 8);
    testing::paint_grid(grid, [](int32_t x, int32_t, int32_t) { return x < 20 ? kUncut : kCut; });
    const VoxelRegion outside = voxel_region_from_box(grid, {100, 100, -8}, {120, 120, 0});
    EXPECT_TRUE(chunk_positions_in_region(grid, outside).empty());
    EXPECT_EQ(census(grid, outside), Counts{});
}

TEST(VoxelCensus, UniformChunksAndIgnoredBits) {
    // 64 × 32 × 32 voxels: chunk 0 wholly uncut (with the waste bit), chunk
    // 1 wholly cut (with the collision bit); each chunk one uniform value.
    VoxelGrid grid = grid_of(64, 32, 32);
    testing::paint_grid(grid, [](int32_t x, int32_t, int32_t) -> uint8_t {
        return x < 32 ? kUncut | lib_voxel::kWasteBit : kCut | lib_voxel::kCollisionBit;
    });
    // Half of chunk 0 in x and y, all of z.
    const VoxelRegion half(VoxelBox{16, 0, -32, 31, 15, -1});
    EXPECT_EQ(count_voxels_in_region(grid, half, CensusState::Uncut), 16u * 16 * 32);
    EXPECT_EQ(count_voxels_in_region(grid, half, CensusState::Cut), 0u);
    // Isolated: every voxel but the layer at x = 31, beside the cut chunk.
    EXPECT_EQ(count_isolated_uncut(grid, half), 15u * 16 * 32);
    const VoxelRegion across(VoxelBox{20, 4, -20, 40, 9, -11});
    EXPECT_EQ(census(grid, across), (Counts{12u * 6 * 10, 9u * 6 * 10, 11u * 6 * 10}));
}

TEST(VoxelCensus, WithoutCutVoxelsEveryUncutVoxelIsIsolated) {
    VoxelGrid grid = grid_of(70, 40, 12);
    testing::paint_grid(grid, [](int32_t x, int32_t y, int32_t z) -> uint8_t {
        return (x / 5 + y / 3 + z) % 3 == 0 ? kUncut : kStock;
    });
    const VoxelRegion all(grid.bounds());
    const uint64_t uncut = count_voxels_in_region(grid, all, CensusState::Uncut);
    EXPECT_GT(uncut, 0u);
    EXPECT_EQ(count_isolated_uncut(grid, all), uncut);
    EXPECT_EQ(brute_force(grid, all).uncut, uncut);
}

}  // namespace
}  // namespace rid_uri::generation::voxel_census_test
