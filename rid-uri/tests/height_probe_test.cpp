#include "rid_uri/toolpath/plan/height_probe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "planner_test_support.hpp"

namespace rid_uri::toolpath::plan::height_probe_test {
namespace {

using lib_polygon::PolygonSet;
using lib_polygon::Vec2;
using lib_voxel::VoxelGrid;

constexpr double kNone = -std::numeric_limits<double>::infinity();

std::shared_ptr<VoxelGrid> painted(double resolution, const testing::VoxelState& state) {
    return testing::painted_grid({0, 0, -10, 20, 20, 0}, resolution, state);
}

using testing::rectangle;

// 1 mm voxels; column (10, 10) is cut down to Z −3, the column east of it is
// full to the top, every other column is cut down to Z −6.
uint8_t stepped(int32_t x, int32_t y, int32_t z) {
    if (x == 10 && y == 10) {
        return z < -3 ? 1 : 0;
    }
    if (x == 11 && y == 10) {
        return 1;
    }
    return z < -6 ? 1 : 0;
}

TEST(StockTopUnderDisc, SamplesTheShrunkDiscAndNeverReadsAboveTheTop) {
    const auto grid = painted(1.0, stepped);
    struct Case {
        double radius;
        double top;
    };
    // A radius of one voxel or less looks at the centre column alone; a
    // wider disc reaches the full column beside it, whose top is the stock
    // top, never above it.
    for (const Case c : {Case{0.0, -3.0}, Case{0.5, -3.0}, Case{1.0, -3.0}, Case{2.5, 0.0}}) {
        EXPECT_EQ(stock_top_under_disc(*grid, 1, 10.5, 10.5, c.radius), c.top) << c.radius;
    }
    // The mask picks the bits that count.
    EXPECT_EQ(stock_top_under_disc(*grid, 2, 10.5, 10.5, 3.0), kNone);
    const auto empty = painted(1.0, [](int32_t, int32_t, int32_t) { return uint8_t{0}; });
    EXPECT_EQ(stock_top_under_disc(*empty, 1, 10.5, 10.5, 4.0), kNone);
    // Outside the model the fill value holds: nothing.
    EXPECT_EQ(stock_top_under_disc(*grid, 1, 50.0, 50.0, 2.0), kNone);
}

TEST(StockTopUnderDisc, ColumnsThroughManyChunksMatchAVoxelWalk) {
    // 0.1 mm voxels, 100 layers deep: columns whose top lies in every chunk
    // layer, so that uniform and absent chunks above the material are skipped.
    auto grid =
        testing::painted_grid({0, 0, -10, 8, 8, 0}, 0.1, [](int32_t x, int32_t y, int32_t z) {
            const int32_t top = -1 - (x * 7 + y * 13) % 100;
            return static_cast<uint8_t>(z <= top && (x + y) % 5 != 0 ? 1 : 0);
        });
    int checked = 0;
    for (double x = 0.05; x < 8.0; x += 0.7) {
        for (double y = 0.05; y < 8.0; y += 0.3) {
            double expected = kNone;
            for (int n = 0; n < 100; ++n) {
                const double z = -(n + 0.5) * 0.1;
                if ((grid->material_at_point(x, y, z) & 1) != 0) {
                    expected = std::min(z + 0.05, 0.0);
                    break;
                }
            }
            EXPECT_DOUBLE_EQ(stock_top_under_disc(*grid, 1, x, y, 0.0), expected) << x << "," << y;
            checked += expected != kNone ? 1 : 0;
        }
    }
    EXPECT_GT(checked, 200);
}

// The probes over a planning stock keep their column scans from one move to
// the next: after every move they read the stock as it now stands, as a new
// record over the same model does, whether the move cut stock or only went
// again where it was cut.
TEST(StockTopUnderDisc, ThroughAPlanningStockFollowsEveryMove) {
    const auto grid = testing::painted_grid({0, 0, -10, 30, 20, 0}, 0.5,
                                            [](int32_t, int32_t, int32_t) { return uint8_t{1}; });
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    const ToolShape tool{1.5, 0, 0};
    struct Move {
        Point3D from;
        Point3D to;
    };
    const Move moves[] = {
        {{5, 10, -2}, {25, 10, -2}},  {{5, 10, -4}, {25, 10, -4}}, {{25, 10, -4}, {5, 10, -4}},
        {{15, 10, -6}, {15, 16, -6}}, {{15, 16, -6}, {8, 16, -1}},
    };
    int below_top = 0;
    for (const Move& m : moves) {
        stock.apply_move(m.from, m.to, std::nullopt, tool, false, 0);
        const PlanningStock fresh = PlanningStock::create(grid, 0, 5.0);
        for (double x = 3.25; x < 28.0; x += 1.5) {
            for (const double y : {4.25, 10.25, 15.75, 16.25}) {
                for (const double r : {0.0, 1.0, 2.0}) {
                    const double top = stock_top_under_disc(stock, x, y, r);
                    EXPECT_EQ(top, stock_top_under_disc(fresh, x, y, r)) << x << " " << y;
                    below_top += top < 0.0 ? 1 : 0;
                }
                const Vec2 a{x, y};
                const Vec2 b{x + 3.0, 10.0};
                EXPECT_EQ(highest_obstacle_along(stock, a, b, 1.5, 0.0, false),
                          highest_obstacle_along(fresh, a, b, 1.5, 0.0, false))
                    << x << " " << y;
            }
        }
    }
    EXPECT_GT(below_top, 40);
}

TEST(HighestObstacleAlong, TakesTheStadiumOfTheToolLessOneVoxel) {
    const auto grid = painted(1.0, stepped);
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    // Along y = 12.5 the stadium of radius 1.5 − 1 never reaches row y = 10.
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 1.5, 0.0, false), -6.0);
    // A radius of 3.5 (or a corner radius of 3.5) reaches the full column.
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 3.5, 0.0, false), 0.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 1.0, 3.5, false), 0.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 1.0, std::nan(""), false),
              -6.0);
    // Past the end of a zero-length move the disc still counts.
    EXPECT_EQ(highest_obstacle_along(stock, {11.5, 12.5}, {11.5, 12.5}, 3.5, 0.0, false), 0.0);
}

TEST(HighestObstacleAlong, KeepOutsAndMarkedMaterialAtTheTop) {
    // Every column full and marked for removal down to Z −2, plain material
    // below.
    const auto grid = painted(
        1.0, [](int32_t, int32_t, int32_t z) { return static_cast<uint8_t>(z >= -2 ? 3 : 1); });
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    // Marked material in the top voxel is no obstacle unless asked for.
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, false), kNone);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, true), 0.0);
    // A keep-out taller than the stock wins where the stadium enters it; one
    // beside the move does not count.
    stock.obstacle_regions.push_back({rectangle(9, 0, 11, 5), 7.0});
    stock.obstacle_regions.push_back({rectangle(9, 12, 11, 14), 20.0});
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, true), 7.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, false), 7.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 8.5}, {18.5, 8.5}, 2.0, 0.0, false), kNone);
}

// A terrain over several chunks in every direction: column tops at every
// depth, empty columns, marked material and waste in the top voxel, and
// columns of one state over whole chunks.
uint8_t terrain(int32_t x, int32_t y, int32_t z) {
    if ((x / 7 + y / 5) % 9 == 0) {
        return 0;
    }
    const int32_t top = x < 40 && y < 40 ? -1 : -1 - (x * 7 + y * 13) % 31 - (x / 16) % 4 * 4;
    if (z > top) {
        return 0;
    }
    if (z == -1 && (x + 2 * y) % 11 == 0) {
        return 3;  // marked material in the top voxel
    }
    return static_cast<uint8_t>(z == top && (x * y) % 7 == 3 ? 9 : 1);
}

// The first voxel holding material down the column of (x, y), read voxel by
// voxel (each column once): its top and state.
class WalkedColumns {
  public:
    // With `past_is_stock`, a column past the grid holds stock to the top,
    // as a planning stock's probes take it.
    explicit WalkedColumns(const VoxelGrid& grid, bool past_is_stock = false)
        : grid_(grid), past_is_stock_(past_is_stock) {}

    std::pair<double, uint8_t> at(double x, double y) {
        const double vpm = grid_.voxels_per_mm();
        const int64_t i = lib_voxel::voxel_index(x, vpm);
        const int64_t j = lib_voxel::voxel_index(y, vpm);
        const uint64_t key = lib_voxel::pack_key(i, j, 0);
        const auto known = walked_.find(key);
        if (known != walked_.end()) {
            return known->second;
        }
        std::pair<double, uint8_t> found{kNone, 0};
        const bool past =
            i < grid_.min()[0] || i > grid_.max()[0] || j < grid_.min()[1] || j > grid_.max()[1];
        if (past && past_is_stock_) {
            found = {0.0, 1};
            walked_.emplace(key, found);
            return found;
        }
        const double c = grid_.resolution();
        for (int n = 0; - (n + 0.5) * c >= grid_.box_mm()[2]; ++n) {
            const double z = -(n + 0.5) * c;
            const uint8_t state = grid_.material_at_point(x, y, z);
            if ((state & 1) != 0) {
                found = {std::min(z + c / 2, 0.0), state};
                break;
            }
        }
        walked_.emplace(key, found);
        return found;
    }

  private:
    const VoxelGrid& grid_;
    bool past_is_stock_ = false;
    std::unordered_map<uint64_t, std::pair<double, uint8_t>> walked_;
};

// The highest of the stadium's samples (as the probe lays them out) read
// voxel by voxel, with the regions that hold one.
double sampled_along(WalkedColumns& walked, const PlanningStock& stock, double c, Vec2 p0, Vec2 p1,
                     double radius, bool marked_counts) {
    const double a = std::max(radius - c, 0.0);
    const double w = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const double s = c / 2;
    const auto n_along = static_cast<int64_t>(std::max(std::ceil((2 * a + w) / s), 1.0));
    const auto n_across = static_cast<int64_t>(std::max(std::ceil(2 * a / s), 1.0));
    const Vec2 u = w < 1e-9 ? Vec2{1, 0} : Vec2{(p1.x - p0.x) / w, (p1.y - p0.y) / w};
    double expected = kNone;
    for (int64_t i = 0; i <= n_along; ++i) {
        const double along =
            static_cast<double>(i) * (2 * a + w) / static_cast<double>(n_along) - a;
        const double beyond = along < 0 ? -along : std::max(along - w, 0.0);
        for (int64_t j = 0; j <= n_across; ++j) {
            const double across =
                2 * a * static_cast<double>(j) / static_cast<double>(n_across) - a;
            if (!(std::hypot(beyond, across) <= a + 1e-9)) {
                continue;
            }
            const double x = p0.x + along * u.x + across * -u.y;
            const double y = p0.y + along * u.y + across * u.x;
            auto [top, state] = walked.at(x, y);
            if (top >= -1e-9) {
                top = (state & 2) != 0 && !marked_counts ? kNone : 0.0;
            }
            for (const ObstacleRegion& region : stock.obstacle_regions) {
                if (region.region.winding_number(x, y) != 0) {
                    top = std::fmax(top, region.z_top);
                }
            }
            expected = std::fmax(expected, top);
        }
    }
    return expected;
}

// The highest of the disc's samples (its centre and its rings) read voxel
// by voxel.
double sampled_disc(WalkedColumns& walked, double c, Vec2 p, double radius) {
    const double g = std::max(radius - c, 0.0);
    const double s = c / 2;
    const auto circles = static_cast<int64_t>(std::ceil(g / s));
    double disc = walked.at(p.x, p.y).first;
    for (int64_t i = 1; i <= circles; ++i) {
        const double r = static_cast<double>(i) * g / static_cast<double>(circles);
        const auto n = static_cast<int64_t>(std::ceil(2 * std::numbers::pi * r / s));
        for (int64_t j = 0; j < n; ++j) {
            const double t = 2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
            disc = std::fmax(disc, walked.at(p.x + r * std::cos(t), p.y + r * std::sin(t)).first);
        }
    }
    return disc;
}

// A random move for a probe test: its ends, of every length and direction,
// some leaving the model.
struct RandomMoves {
    uint64_t seed = 7;
    double next(double lo, double hi) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
    }
    std::pair<Vec2, Vec2> move(double width, double depth, double longest, bool still) {
        const Vec2 p0{next(-1, width + 1), next(-1, depth + 1)};
        const double length = still ? 0.0 : next(0, longest);
        const double angle = next(0, 6.3);
        return {p0, {p0.x + length * std::cos(angle), p0.y + length * std::sin(angle)}};
    }
};

// The probes against their samples read voxel by voxel, over moves of every
// length and direction (some leaving the model) and tools narrower and
// wider than a chunk, with and without a keep-out on the way.
TEST(HighestObstacleAlong, MatchesItsSamplesReadVoxelByVoxel) {
    const auto grid = testing::painted_grid({0, 0, -4, 13, 10, 0}, 0.1, terrain);
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    WalkedColumns walked(*grid);
    WalkedColumns walked_stock(*grid, true);
    // Moves that reach past the model meet the stock top there: enough
    // trials that as many again meet the terrain below it.
    RandomMoves random;
    int finite = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const auto [p0, p1] = random.move(13, 10, 9, trial % 5 == 0);
        const double radius = std::array{0.05, 0.15, 0.8, 2.1, 3.7}[trial % 5];
        const bool marked_counts = trial % 2 == 0;
        stock.obstacle_regions.clear();
        if (trial % 7 == 3) {
            stock.obstacle_regions.push_back({rectangle(4, 3, 6, 5), -0.35});
        }
        const double expected =
            sampled_along(walked_stock, stock, 0.1, p0, p1, radius, marked_counts);
        EXPECT_EQ(highest_obstacle_along(stock, p0, p1, radius, 0.0, marked_counts), expected)
            << "trial " << trial;
        finite += std::isfinite(expected) && expected < 0 ? 1 : 0;
        // The disc at the move's end, likewise: on the grid alone past it
        // lies its background, through the planning stock (whose scans the
        // earlier probes have partly made) uncut stock.
        EXPECT_EQ(stock_top_under_disc(*grid, 1, p1.x, p1.y, radius),
                  sampled_disc(walked, 0.1, p1, radius))
            << "trial " << trial;
        EXPECT_EQ(stock_top_under_disc(stock, p1.x, p1.y, radius),
                  sampled_disc(walked_stock, 0.1, p1, radius))
            << "trial " << trial;
    }
    EXPECT_GT(finite, 10);
}

// The same on a stock cut as a job cuts it, at the plate's 0.2 mm: pockets
// stepped down in passes, whose floors end between the columns a probe
// reads surely and those it may read, and a few columns standing up from
// the floors, so that the answer often comes from the columns at the edge of
// the tool's reach. The probes run through a planning stock that moves cut
// between them, as a job's probes do.
TEST(HighestObstacleAlong, MatchesItsSamplesOnStepsAndSpikesAtTheEdgeOfReach) {
    const auto grid = testing::painted_grid(
        {0, 0, -6, 40, 30, 0}, 0.2, [](int32_t x, int32_t y, int32_t z) -> uint8_t {
            // Terraces a few voxels wide, each lower than the last, below
            // the stock top; here and there a spike left standing, some to
            // the top (marked there or not).
            const int32_t terrace = ((x / 9) * 3 + (y / 7) * 5) % 11;
            int32_t top = -3 - terrace * 2;
            if ((x * 31 + y * 17) % 89 == 0) {
                top = (x + y) % 3 == 0 ? -1 : -2;
            }
            if (z > top) {
                return 0;
            }
            return static_cast<uint8_t>(z == -1 && (x + y) % 2 == 0 ? 3 : 1);
        });
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    const ToolShape tool{3.175, 0, 0};
    RandomMoves random{164};
    int finite = 0;
    int below = 0;
    auto walked = std::make_unique<WalkedColumns>(*grid, true);
    for (int trial = 0; trial < 520; ++trial) {
        if (trial % 50 == 49) {
            // A cut between probes: the scans are made again.
            const auto [a, b] = random.move(40, 30, 12, false);
            stock.apply_move({a.x, a.y, -random.next(0.2, 5)}, {b.x, b.y, -random.next(0.2, 5)},
                             std::nullopt, tool, false, 0);
            walked = std::make_unique<WalkedColumns>(*grid, true);
        }
        auto [p0, p1] = random.move(40, 30, 10, trial % 4 == 0);
        // Zigzag's passes run along the axes.
        if (trial % 7 == 1) {
            p1.y = p0.y;
        } else if (trial % 7 == 2) {
            p1.x = p0.x;
        }
        const double radius = std::array{3.175, 0.45, 1.3, 3.175, 2.05}[trial % 5];
        const bool marked_counts = trial % 3 != 0;
        const double expected = sampled_along(*walked, stock, 0.2, p0, p1, radius, marked_counts);
        EXPECT_EQ(highest_obstacle_along(stock, p0, p1, radius, 0.0, marked_counts), expected)
            << "trial " << trial;
        finite += std::isfinite(expected) && expected < 0 ? 1 : 0;
        const double disc = sampled_disc(*walked, 0.2, p1, radius);
        EXPECT_EQ(stock_top_under_disc(stock, p1.x, p1.y, radius), disc) << "trial " << trial;
        below += std::isfinite(disc) && disc < 0 ? 1 : 0;
    }
    EXPECT_GT(finite, 100);
    EXPECT_GT(below, 100);
}

TEST(SegmentInsideRegion, CentreLineBandAndStartAlone) {
    const std::optional<PolygonSet> region = rectangle(0, 0, 10, 4);
    struct Case {
        Vec2 a;
        Vec2 b;
        double half_width;
        bool inside;
    };
    for (const Case c : {
             Case{{1, 2}, {9, 2}, 0.0, true},
             Case{{2, 2}, {8, 2}, 2.0, true},      // the band's edges on the boundary
             Case{{1, 2}, {9, 2}, 2.5, false},     // the band leaves the region
             Case{{1, 3.9}, {9, 3.9}, 0.0, true},  // half width 0: only the centre line
             Case{{1, 2}, {12, 2}, 0.0, false},
             Case{{5, 2}, {5, 2}, 9.0, true},  // zero length: the start alone
             Case{{11, 2}, {11, 2}, 0.0, false},
             Case{{-3, -3}, {13, 7}, -1.0, false},
         }) {
        EXPECT_EQ(segment_inside_region(c.a, c.b, c.half_width, region), c.inside)
            << c.a.x << "," << c.a.y << " → " << c.b.x << "," << c.b.y << " w " << c.half_width;
    }
    EXPECT_TRUE(segment_inside_region({-100, 0}, {100, 0}, 5.0, std::nullopt));
}

TEST(SegmentInsideRegion, MeasuresTheWholeBandAgainstLinesAndArcs) {
    // A disc of radius 10 and an L whose inner corner stands at (4, 4).
    const std::optional<PolygonSet> disc =
        PolygonSet({lib_polygon::Polygon::circle(0, 0, 10).value()});
    const std::optional<PolygonSet> ell = PolygonSet(
        {lib_polygon::Polygon::create({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}})
             .value()});
    const struct {
        const char* what;
        const std::optional<PolygonSet>& region;
        Vec2 p0;
        Vec2 p1;
        double half_width;
        bool inside;
    } cases[] = {
        {"well inside the disc", disc, {0, 0}, {7, 0}, 2.5, true},
        // The band's round end reaches past the arc though its sides do not.
        {"end past the arc", disc, {0, 0}, {8, 0}, 2.5, false},
        {"ends near the arc", disc, {-5, 7.5}, {5, 7.5}, 2.5, false},
        // Along the L's foot (4 wide), its round ends included.
        {"within the foot", ell, {2, 2}, {8, 2}, 1.9, true},
        {"wider than the foot", ell, {2, 2}, {8, 2}, 2.1, false},
        {"end into the wall", ell, {2, 2}, {9, 2}, 1.9, false},
        {"no region", std::nullopt, {0, 0}, {100, 0}, 50, true},
        {"starts outside", disc, {11, 0}, {0, 0}, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segment_inside_region(c.p0, c.p1, c.half_width, c.region), c.inside) << c.what;
    }
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::height_probe_test
