#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "internal/circle_gap.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"

namespace lib_voxel::sweep_volume_test {
namespace {

constexpr double kPi = std::numbers::pi;
using lib_polygon::CircularArc;

struct Band {
    std::string name;
    SweepProfile profile;
};

// A move in voxel units (one voxel per mm): a line, or an arc when `arc`.
struct Move {
    std::string name;
    double x0, y0, x1, y1, z0, z1;
    std::optional<CircularArc> arc;
};

ToolSweep sweep_of(const Move& m, const Band& b) {
    if (m.arc) {
        return ToolSweep::arc(1.0, *m.arc, m.z0, m.z1, b.profile);
    }
    return ToolSweep::line(1.0, m.x0, m.y0, m.x1, m.y1, m.z0, m.z1, b.profile);
}

// The band's radius at height c above its bottom, from the profile in
// millimetres; none outside the band.
std::optional<double> radius_at(const SweepProfile& p, double c) {
    const double h = p.h1 - p.h0;
    if (c < 0 || c > h) {
        return std::nullopt;
    }
    const double lin = h > 0 ? p.r0 + (p.r1 - p.r0) * c / h : p.r0;
    const double k = p.corner_radius;
    if (k > 0 && c < k) {
        const double r = lin - k + std::sqrt(k * k - (k - c) * (k - c));
        if (r < 0) {
            return std::nullopt;
        }
        return r;
    }
    return lin;
}

// Dense sampling of the move: +1 clearly inside (some sample reaches the
// voxel by more than eps), −1 clearly outside (none comes within eps), 0 too
// close to the surface to say.
int oracle(const ToolSweep& sw, const Band& b, double x, double y, double z) {
    constexpr double kEps = 0.12;
    // Samples 0.05 voxel apart along the path, and 300 at least for the
    // change of height.
    const double length = sw.is_line() ? std::sqrt(sw.as_line().length2)
                                       : sw.as_arc().radius * std::fabs(sw.as_arc().sweep);
    const int kSamples = std::max(300, static_cast<int>(length * 20));
    const double h = b.profile.h1 - b.profile.h0;
    bool inside = false;
    bool near = false;
    for (int i = 0; i <= kSamples; ++i) {
        const double s = static_cast<double>(i) / kSamples;
        double ax = 0, ay = 0, tip = 0;
        if (sw.is_line()) {
            const LineSweep& l = sw.as_line();
            ax = l.start_x + s * l.dx;
            ay = l.start_y + s * l.dy;
            tip = l.z_start + s * (l.z_end - l.z_start);
        } else {
            const ArcSweep& a = sw.as_arc();
            const double ang = a.start_angle + s * a.sweep;
            ax = a.center_x + a.radius * std::cos(ang);
            ay = a.center_y + a.radius * std::sin(ang);
            tip = a.z_start + s * (a.z_end - a.z_start);
        }
        const double c = z - tip - b.profile.h0;
        const double d = std::hypot(x - ax, y - ay);
        if (h == 0) {
            if (c == 0) {
                const double r = b.profile.r0;
                inside = inside || d < r - kEps;
                near = near || d <= r + kEps;
            }
            continue;
        }
        if (c >= kEps && c <= h - kEps) {
            const auto r = radius_at(b.profile, c);
            if (r && d < *r - kEps) {
                inside = true;
            }
        }
        if (c >= -kEps && c <= h + kEps) {
            const auto r = radius_at(b.profile, std::clamp(c, 0.0, h));
            if (d <= r.value_or(0.0) + kEps) {
                near = true;
            }
        }
    }
    return inside ? 1 : (near ? 0 : -1);
}

CircularArc arc_of(double cx, double cy, double r, double a0, double sweep) {
    CircularArc a;
    a.center = {cx, cy};
    a.radius = r;
    a.start_angle = a0;
    a.sweep = sweep;
    return a;
}

std::vector<Band> bands() {
    return {{"plain", {0, 8, 3, 3, 0}},
            {"ball", {0, 8, 3, 3, 3}},
            {"tapered", {0, 6, 0.5, 4, 0}},
            {"corner", {0, 8, 4, 4, 1.5}},
            {"tapered-corner", {0, 7, 2, 4.5, 1.5}},
            // One layer; taken on level moves only.
            {"flat", {0, 0, 3, 3, 0}}};
}

std::vector<Move> moves() {
    return {{"level", 2, 3, 19, 9, 0, 0, std::nullopt},
            {"sloped", 2, 3, 17, 11, 0, -7, std::nullopt},
            {"plunge", 10, 10, 10, 10, 1, -6, std::nullopt},
            {"steep", 5, 5, 8, 6, 2, -9, std::nullopt},
            {"short arc", 0, 0, 0, 0, -1, -1, arc_of(10, 10, 8, 0.3, 2.0)},
            {"long arc", 0, 0, 0, 0, 0, 0, arc_of(10, 10, 7, 1.0, -4.5)},
            {"circle", 0, 0, 0, 0, -2, -2, arc_of(12, 12, 6, 0.0, 2 * kPi)},
            {"helix", 0, 0, 0, 0, 0, -6, arc_of(11, 11, 6, 0.5, 5.5)}};
}

// Every voxel of the bounds: contains agrees with the oracle wherever the
// oracle is sure; classify never claims what contains denies; row spans
// give exactly the contained cells of their rows.
TEST(SweepVolume, MatchesADenseSamplingOracle) {
    for (const Band& band : bands()) {
        for (const Move& move : moves()) {
            if (band.profile.h0 == band.profile.h1 && move.z0 != move.z1) {
                continue;
            }
            const ToolSweep sw = sweep_of(move, band);
            const auto volume = sweep_volume(sw);
            const VoxelBox b = volume->bounds();
            const std::string what = band.name + " / " + move.name;
            int checked = 0;
            int inside = 0;
            for (int32_t z = b.min_z - 1; z <= b.max_z + 1; ++z) {
                for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
                    const RowSpan span = volume->row_span(y, z, b.min_x - 1, b.max_x + 1);
                    const RowSpan reach = volume->row_reach(y, z, b.min_x - 1, b.max_x + 1);
                    for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                        const bool got = volume->contains(x, y, z);
                        const int want = oracle(sw, band, x, y, z);
                        ASSERT_TRUE(!got || (reach.kind == RowSpan::Span && x >= reach.start &&
                                             x <= reach.end))
                            << what << " beyond the row's reach at " << x << "," << y << "," << z;
                        if (want != 0) {
                            ASSERT_EQ(got, want > 0) << what << " at " << x << "," << y << "," << z;
                            ++checked;
                            inside += want > 0 ? 1 : 0;
                        }
                        if (span.kind == RowSpan::Empty) {
                            ASSERT_FALSE(got && want > 0) << what << " empty row " << y << "," << z;
                        } else if (span.kind == RowSpan::Span) {
                            const bool in_span = x >= span.start && x <= span.end;
                            if (want != 0) {
                                ASSERT_EQ(in_span, want > 0)
                                    << what << " span at " << x << "," << y << "," << z;
                            }
                        }
                    }
                }
            }
            EXPECT_GT(inside, 20) << what;
            EXPECT_GT(checked, 500) << what;
        }
    }
}

TEST(SweepVolume, ClassifySettlesOnlyWhatContainsAgreesWith) {
    int decided = 0;
    for (const Band& band : bands()) {
        for (const Move& move : moves()) {
            const auto volume = sweep_volume(sweep_of(move, band));
            const VoxelBox b = volume->bounds();
            for (int32_t z0 = b.min_z - 2; z0 <= b.max_z; z0 += 3) {
                for (int32_t y0 = b.min_y - 4; y0 <= b.max_y; y0 += 3) {
                    for (int32_t x0 = b.min_x - 4; x0 <= b.max_x; x0 += 3) {
                        const VoxelBox box{x0, y0, z0, x0 + 3, y0 + 3, z0 + 1};
                        const int c = volume->classify(box);
                        if (c == kPartial) {
                            continue;
                        }
                        ++decided;
                        for (int32_t z = box.min_z; z <= box.max_z; ++z) {
                            for (int32_t y = box.min_y; y <= box.max_y; ++y) {
                                for (int32_t x = box.min_x; x <= box.max_x; ++x) {
                                    ASSERT_EQ(volume->contains(x, y, z), c == kInside)
                                        << band.name << " / " << move.name << " box at " << x0
                                        << "," << y0 << "," << z0;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(decided, 1000);
}

// The answers decide: boxes well inside or far outside are settled, and rows
// through level moves come back as whole runs.
TEST(SweepVolume, DecidesTheClearCases) {
    const SweepProfile plain{0, 8, 3, 3, 0};
    // From voxel (0, 0) to voxel (20, 0).
    const auto line = sweep_volume(ToolSweep::line(1.0, 0.5, 0.5, 20.5, 0.5, 0, 0, plain));
    EXPECT_EQ(line->classify({5, -1, 1, 15, 1, 6}), kInside);
    EXPECT_EQ(line->classify({40, 40, 1, 45, 45, 6}), kOutside);
    EXPECT_EQ(line->classify({5, -1, 20, 15, 1, 22}), kOutside);
    const RowSpan row = line->row_span(0, 3, -100, 100);
    EXPECT_EQ(row.kind, RowSpan::Span);
    EXPECT_EQ(row.start, -3);
    EXPECT_EQ(row.end, 23);
    EXPECT_EQ(line->row_span(10, 3, -100, 100).kind, RowSpan::Empty);

    const auto arc = sweep_volume(ToolSweep::arc(1.0, arc_of(0, 0, 10, 0, kPi / 2), 0, 0, plain));
    EXPECT_EQ(arc->classify({7, 6, 1, 8, 7, 5}), kInside);
    EXPECT_EQ(arc->classify({-20, -20, 1, -15, -15, 5}), kOutside);
    const RowSpan through = arc->row_span(3, 3, -100, 100);
    EXPECT_EQ(through.kind, RowSpan::Span);

    // A ball never classifies a box inside; a plain cylinder's ends and top
    // rows are inclusive.
    const SweepProfile ball{0, 8, 3, 3, 3};
    const auto rounded = sweep_volume(ToolSweep::line(1.0, 0, 0, 20, 0, 0, 0, ball));
    EXPECT_NE(rounded->classify({9, 0, 4, 10, 0, 5}), kInside);
    EXPECT_TRUE(line->contains(23, 0, 1));
    EXPECT_FALSE(line->contains(24, 0, 1));
    // A helix answers rows only as to test or empty.
    const auto helix = sweep_volume(ToolSweep::arc(1.0, arc_of(0, 0, 10, 0, 3.0), 0, -5, plain));
    for (int32_t z = -10; z < 12; ++z) {
        EXPECT_NE(helix->row_span(0, z, -30, 30).kind, RowSpan::Span);
    }
    // Two pieces of a long arc on one row: test each voxel.
    const auto wide = sweep_volume(ToolSweep::arc(1.0, arc_of(0, 0, 10, 0.2, 4.0), 0, 0, plain));
    EXPECT_EQ(wide->row_span(5, 3, -30, 30).kind, RowSpan::Test);
}

// Every row (y, z) within the bounds of each band's level arcs, each arc
// also scaled by 1.37 and moved off the voxel grid's half steps so that
// marks fall near cells: `visit(band, move, volume, bounds, y, z)`. Stops at
// the first fatal failure, as an assertion in the loops would.
template <typename Visit>
void for_each_level_arc_row(Visit&& visit) {
    for (const Band& band : bands()) {
        for (const Move& move : moves()) {
            if (!move.arc || move.z0 != move.z1) {
                continue;
            }
            for (const double scale : {1.0, 1.37}) {
                CircularArc arc = *move.arc;
                arc.radius *= scale;
                arc.center = {arc.center.x * scale + 0.25, arc.center.y * scale};
                const auto volume =
                    sweep_volume(ToolSweep::arc(1.0, arc, move.z0, move.z1, band.profile));
                const VoxelBox b = volume->bounds();
                for (int32_t z = b.min_z; z <= b.max_z; ++z) {
                    for (int32_t y = b.min_y; y <= b.max_y; ++y) {
                        visit(band, move, *volume, b, y, z);
                        if (::testing::Test::HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// A level arc's row asked over part of it, as a walk asks it leaf by leaf:
// a span or an empty answer names exactly the cells contains takes, the
// rows that cross the band twice among them, and most such parts are
// answered without a test of each cell.
TEST(SweepVolume, LevelArcRowsOverPartsAgreeWithContains) {
    int answered = 0;
    int twice = 0;
    for_each_level_arc_row([&](const Band& band, const Move& move, const auto& volume,
                               const VoxelBox& b, int32_t y, int32_t z) {
        const RowSpan whole = volume.row_span(y, z, b.min_x - 1, b.max_x + 1);
        for (int32_t from = b.min_x - 1; from <= b.max_x; from += 5) {
            for (const int32_t width : {3, 8, 16}) {
                const int32_t to = from + width - 1;
                const RowSpan part = volume.row_span(y, z, from, to);
                if (part.kind == RowSpan::Test) {
                    continue;
                }
                ++answered;
                twice += whole.kind == RowSpan::Test ? 1 : 0;
                for (int32_t x = from; x <= to; ++x) {
                    const bool in_span =
                        part.kind == RowSpan::Span && x >= part.start && x <= part.end;
                    ASSERT_EQ(volume.contains(x, y, z), in_span)
                        << band.name << " / " << move.name << " at " << x << "," << y << "," << z
                        << " over " << from << ".." << to;
                }
            }
        }
    });
    EXPECT_GT(answered, 10000);
    EXPECT_GT(twice, 1000);
}

// A level arc's row as runs, over the whole row and over parts of it: the
// runs of a decided row are exactly the cells contains takes, two of them
// where the band crosses the row twice, and most such rows are decided.
TEST(SweepVolume, LevelArcRowRunsAgreeWithContains) {
    int decided = 0;
    int two_runs = 0;
    int undecided = 0;
    for_each_level_arc_row([&](const Band& band, const Move& move, const auto& volume,
                               const VoxelBox& b, int32_t y, int32_t z) {
        for (const auto& [from, to] :
             {std::pair{b.min_x - 1, b.max_x + 1}, std::pair{b.min_x + 3, b.max_x},
              std::pair{b.min_x - 2, (b.min_x + b.max_x) / 2}}) {
            const RowRuns row = volume.row_runs(y, z, from, to);
            if (!row.decided) {
                ++undecided;
                continue;
            }
            ++decided;
            two_runs += row.count >= 2 ? 1 : 0;
            ASSERT_LE(row.count, RowRuns::kMostRuns);
            for (size_t i = 1; i < row.count; ++i) {
                ASSERT_GT(row.runs[i].first, row.runs[i - 1].last);
            }
            for (int32_t x = from; x <= to; ++x) {
                bool in_runs = false;
                for (size_t i = 0; i < row.count; ++i) {
                    in_runs = in_runs || (x >= row.runs[i].first && x <= row.runs[i].last);
                }
                ASSERT_EQ(volume.contains(x, y, z), in_runs)
                    << band.name << " / " << move.name << " at " << x << "," << y << "," << z
                    << " over " << from << ".." << to;
            }
        }
    });
    EXPECT_GT(decided, 10 * undecided);
    EXPECT_GT(two_runs, 300);
}

// The band test of a level arc's rows answers as the squared gap through
// hypot does, where the plain root and hypot round apart among them: at the
// gap itself and a few units in the last place either side of it, at a few
// parts in 10¹³ of it, and far from it, from 10⁻⁴ to 10⁴ and past the range
// where the plain sum of squares overflows or falls below the normal doubles.
TEST(SweepVolume, CircleBandTestAnswersAsTheGapThroughHypot) {
    const auto plain = [](double dx, double dy, double radius, double r2) {
        const double gap = std::hypot(dx, dy) - radius;
        return gap * gap <= r2;
    };
    std::mt19937_64 random(20270101);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int compared = 0;
    int apart = 0;
    for (const double scale : {1e-4, 1e-2, 1.0, 37.0, 1e2, 1e4, 1e-150, 1e150, 1e200}) {
        for (int i = 0; i < 4000; ++i) {
            const double radius = scale * (unit(random) * 100.0);
            const double rho = scale * (0.5 + unit(random) * 20.0);
            const double angle = unit(random) * 2.0 * std::numbers::pi;
            const double at = radius + rho * (unit(random) * 3.0 - 1.5);
            const double dx = at * std::cos(angle);
            const double dy = at * std::sin(angle);
            const double gap = std::hypot(dx, dy) - radius;
            const double d2 = gap * gap;
            std::vector<double> limits{d2, d2 * (1 + 3e-13), d2 * (1 - 3e-13), rho * rho, 0.0};
            double up = d2;
            double down = d2;
            for (int k = 0; k < 4; ++k) {
                up = std::nextafter(up, std::numeric_limits<double>::infinity());
                down = std::nextafter(down, 0.0);
                limits.push_back(up);
                limits.push_back(down);
            }
            // Where the plain root rounds apart from hypot, the gaps differ.
            const double q = std::sqrt(dx * dx + dy * dy);
            apart += (q - radius) * (q - radius) != d2 ? 1 : 0;
            for (const double r2 : limits) {
                ASSERT_EQ(circle_gap_within(dx, dy, radius, r2), plain(dx, dy, radius, r2))
                    << dx << ", " << dy << " radius " << radius << " r2 " << r2;
                ++compared;
            }
        }
    }
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const auto& [dx, dy, radius, r2] :
         {std::array{kNan, 1.0, 2.0, 4.0}, std::array{1.0, 1.0, kNan, 4.0},
          std::array{1.0, 1.0, 2.0, kNan}, std::array{1.0, 1.0, 2.0, kInf},
          std::array{kInf, 1.0, 2.0, 4.0}, std::array{0.0, 0.0, 2.0, 4.0},
          std::array{0.0, 0.0, 2.0, 3.9999999999999996}, std::array{1e-300, 0.0, 0.0, 0.0}}) {
        EXPECT_EQ(circle_gap_within(dx, dy, radius, r2), plain(dx, dy, radius, r2))
            << dx << ", " << dy << " radius " << radius << " r2 " << r2;
    }
    EXPECT_GT(compared, 300000);
    EXPECT_GT(apart, 1000);
}

// The rows of a layer asked together answer as each asked alone: the runs of
// every row in order, or false with nothing added where some row is
// undecided; lines and arcs, level and sloped, over the whole rows and parts.
TEST(SweepVolume, RowsOfALayerAskedTogetherAnswerAsEachAlone) {
    int runs_compared = 0;
    int refused = 0;
    for (const Band& band : bands()) {
        for (const Move& move : moves()) {
            if (band.profile.h0 == band.profile.h1 && move.z0 != move.z1) {
                continue;
            }
            const auto volume = sweep_volume(sweep_of(move, band));
            const VoxelBox b = volume->bounds();
            for (int32_t z = b.min_z - 1; z <= b.max_z + 1; ++z) {
                for (const auto& [from, to] :
                     {std::pair{b.min_x - 1, b.max_x + 1}, std::pair{b.min_x + 3, b.max_x},
                      std::pair{b.min_x - 2, (b.min_x + b.max_x) / 2}}) {
                    std::vector<std::array<int32_t, 3>> each{{-1, -1, -1}};
                    bool decided = true;
                    for (int32_t y = b.min_y - 1; y <= b.max_y + 1 && decided; ++y) {
                        const RowRuns row = volume->row_runs(y, z, from, to);
                        decided = row.decided;
                        for (size_t i = 0; i < row.count; ++i) {
                            const int32_t first = std::max(row.runs[i].first, from);
                            const int32_t last = std::min(row.runs[i].last, to);
                            if (first <= last) {
                                each.push_back({y, first, last});
                            }
                        }
                    }
                    std::vector<std::array<int32_t, 3>> together{{-1, -1, -1}};
                    ASSERT_EQ(volume->rows_runs(b.min_y - 1, b.max_y + 1, z, from, to, together),
                              decided)
                        << band.name << " / " << move.name << " z " << z;
                    if (!decided) {
                        ++refused;
                        EXPECT_EQ(together.size(), 1u);
                        continue;
                    }
                    ASSERT_EQ(together, each) << band.name << " / " << move.name << " z " << z;
                    runs_compared += static_cast<int>(each.size()) - 1;
                }
            }
        }
    }
    EXPECT_GT(runs_compared, 5000);
    EXPECT_GT(refused, 10);
}

// Layers a volume calls alike answer as the first of them does: contains,
// row spans and the classification of layer boxes. Level moves of a plain
// cylinder call their whole band alike, plunges every layer the band
// reaches, other sloped moves the layers that the band covers from the
// move's start to its end (none where the move falls farther than the band
// is high); other bands call none.
TEST(SweepVolume, AlikeLayersAnswerAlike) {
    int compared = 0;
    // A band taller than the moves fall: many alike layers above a sloped
    // move.
    std::vector<Band> all = bands();
    all.push_back({"tall", {0, 20, 3, 3, 0}});
    for (const Band& band : all) {
        for (const Move& move : moves()) {
            if (band.profile.h0 == band.profile.h1 && move.z0 != move.z1) {
                continue;
            }
            const auto volume = sweep_volume(sweep_of(move, band));
            const VoxelBox b = volume->bounds();
            const std::string what = band.name + " / " + move.name;
            const std::optional<LayerRange> alike = volume->alike_layers();
            const bool cylinder =
                band.profile.r0 == band.profile.r1 && band.profile.corner_radius == 0;
            // A sloped move's heights in voxels are its millimetres less half
            // a voxel; the band covers a layer for the whole move from the
            // higher end's bottom to the lower end's top.
            const auto first = static_cast<int32_t>(
                std::ceil(std::fmax(move.z0, move.z1) - 0.5 + band.profile.h0));
            const auto last = static_cast<int32_t>(
                std::floor(std::fmin(move.z0, move.z1) - 0.5 + band.profile.h1));
            const bool level = move.z0 == move.z1;
            // A plunge holds the same disc in every layer some part of it
            // reaches: from the lower end's bottom to the higher end's top.
            const bool plunge = !level && move.x0 == move.x1 && move.y0 == move.y1 && !move.arc;
            const auto reached_from =
                std::max(b.min_z, static_cast<int32_t>(std::ceil(std::fmin(move.z0, move.z1) - 0.5 +
                                                                 band.profile.h0)));
            const auto reached_to =
                std::min(b.max_z, static_cast<int32_t>(std::floor(std::fmax(move.z0, move.z1) -
                                                                  0.5 + band.profile.h1)));
            ASSERT_EQ(alike.has_value(), cylinder && (level || plunge || first <= last)) << what;
            if (!alike) {
                continue;
            }
            const LayerRange expected = level    ? LayerRange{b.min_z, b.max_z}
                                        : plunge ? LayerRange{reached_from, reached_to}
                                                 : LayerRange{first, last};
            EXPECT_EQ(*alike, expected) << what;
            const int32_t z0 = alike->from;
            for (int32_t z = z0 + 1; z <= alike->to; ++z) {
                for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
                    ASSERT_EQ(volume->row_span(y, z, b.min_x - 1, b.max_x + 1),
                              volume->row_span(y, z0, b.min_x - 1, b.max_x + 1))
                        << what << " row " << y << "," << z;
                    for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                        ASSERT_EQ(volume->contains(x, y, z), volume->contains(x, y, z0))
                            << what << " at " << x << "," << y << "," << z;
                        ++compared;
                        if ((x - b.min_x) % 3 == 0 && (y - b.min_y) % 3 == 0) {
                            ASSERT_EQ(volume->classify({x, y, z, x + 3, y + 3, z}),
                                      volume->classify({x, y, z0, x + 3, y + 3, z0}))
                                << what << " box at " << x << "," << y << "," << z;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 5000);
}

TEST(SweepVolume, NotANumberAnswersOutside) {
    const SweepProfile tapered{0, 6, 0.5, 4, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto bad_line = sweep_volume(ToolSweep::line(1.0, 0, 0, nan, 0, 0, -3, tapered));
    const auto bad_radius =
        sweep_volume(ToolSweep::line(1.0, 0, 0, 10, 0, 0, -3, SweepProfile{0, 6, nan, 4, 1}));
    const auto bad_arc = sweep_volume(ToolSweep::arc(1.0, arc_of(0, 0, nan, 0, 2), 0, -3, tapered));
    for (int32_t x = -5; x <= 5; ++x) {
        EXPECT_FALSE(bad_line->contains(x, 1, -2));
        EXPECT_FALSE(bad_radius->contains(x, 3, 0));
        EXPECT_FALSE(bad_arc->contains(x, 1, -2));
    }
    // A flat band's layer at an enormous depth clamps to the 32-bit range.
    const SweepProfile flat{0, 0, 2, 2, 0};
    const ToolSweep deep = ToolSweep::line(1.0, 0, 0, 1, 0, -1e300, -1e300, flat);
    EXPECT_EQ(deep.as_line().z_start, static_cast<double>(std::numeric_limits<int32_t>::min()));
}

// The cell test of a sloped arc with a plain cylinder, written out directly:
// the path point nearest the cell's own angle (taken within the first turn
// from the start) clamped into the layer's parameter window, or a window end
// if nearer, against the band's radius there.
bool direct_sloped_arc_rule(const ArcSweep& s, int32_t xi, int32_t yi, int32_t zi) {
    const SweepProfileFields& f = s.profile;
    const double x = xi;
    const double y = yi;
    const double z = zi;
    const double dz = s.z_end - s.z_start;
    const double t1 = (z - f.bottom - s.z_start) / dz;
    const double t2 = (z - f.top - s.z_start) / dz;
    const double lo = std::fmax(0.0, std::fmin(t1, t2));
    const double hi = std::fmin(1.0, std::fmax(t1, t2));
    if (!(lo <= hi)) {
        return false;
    }
    const auto clamp = [](double v, double a, double b) { return !(v >= a) ? a : (v > b ? b : v); };
    const auto wrap = [](double a) {
        const double r = std::fmod(a, 2 * kPi);
        return r < 0 ? r + 2 * kPi : r;
    };
    const auto d2 = [&](double u) {
        const double a = s.start_angle + u * s.sweep;
        const double px = s.center_x + s.radius * std::cos(a);
        const double py = s.center_y + s.radius * std::sin(a);
        return (x - px) * (x - px) + (y - py) * (y - py);
    };
    const double phi = std::atan2(y - s.center_y, x - s.center_x);
    const double t = s.sweep;
    const double own = t >= 0 ? wrap(phi - s.start_angle) / t : wrap(s.start_angle - phi) / -t;
    double best = clamp(own, lo, hi);
    double best_d2 = d2(best);
    for (const double u : {lo, hi}) {
        const double e = d2(u);
        if (!std::isnan(e) && (std::isnan(best_d2) || e < best_d2)) {
            best = u;
            best_d2 = e;
        }
    }
    const double c = clamp(z - (s.z_start + best * dz) - f.bottom, 0.0, f.height);
    double r2 = -1.0;
    if (f.height == 0.0) {
        r2 = c == 0.0 ? f.lower_radius2 : -1.0;
    } else if (const double u = c * f.inverse_height; u >= 0.0 && u <= 1.0) {
        const double lin = f.lower_radius + u * (f.upper_radius - f.lower_radius);
        r2 = lin * lin;
    }
    return r2 - best_d2 >= 0.0;
}

// Random helices and partial sloped arcs of plain cylinders at several grid
// scales, many with the centre on a voxel and the bounding rays along the
// axes or diagonals so that cells lie exactly on a ray or on the band's
// edge: contains answers every cell of the bounds as the direct rule does.
TEST(SweepVolume, SlopedArcCellsMatchTheDirectRule) {
    std::mt19937 rng(1471);
    const auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng);
    };
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int64_t cells = 0;
    int64_t inside = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const double scale = std::array{1.0, 3.7, 10.0, 0.5}[static_cast<size_t>(pick(4))];
        const bool aligned = trial % 2 == 0;
        // Sizes in voxels, turned into millimetres by the scale.
        const double radius = aligned ? pick(12) + 1 : uniform(0.3, 20.0);
        const double tool = aligned ? pick(8) + 1 : uniform(0.5, 10.0);
        const double height = std::array{0.0, 1.0, 3.0, 12.0, 40.0}[static_cast<size_t>(pick(5))] +
                              (aligned ? 0.0 : uniform(0.0, 1.0));
        const double depth = aligned ? pick(20) + 1 : uniform(0.5, 25.0);
        const double cx = aligned ? pick(41) - 20 : uniform(-20.0, 20.0);
        const double cy = aligned ? pick(41) - 20 : uniform(-20.0, 20.0);
        const double start = aligned ? (pick(8) - 4) * kPi / 4 : uniform(-kPi, kPi);
        double sweep = aligned ? (pick(16) + 1) * kPi / 4 : uniform(0.05, 4.5 * kPi);
        if (pick(2) == 0) {
            sweep = -sweep;
        }
        const double z0 = aligned ? pick(5) : uniform(-3.0, 3.0);
        const SweepProfile profile{0, height / scale, tool / scale, tool / scale, 0};
        const ToolSweep sw =
            ToolSweep::arc(scale, arc_of(cx / scale, cy / scale, radius / scale, start, sweep),
                           z0 / scale, (z0 - depth) / scale, profile);
        const ArcSweep& a = sw.as_arc();
        ASSERT_TRUE(a.flat);
        const auto v = sweep_volume(sw);
        const VoxelBox b = v->bounds();
        for (int32_t z = b.min_z - 1; z <= b.max_z + 1; ++z) {
            for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
                const RowSpan reach = v->row_reach(y, z, b.min_x - 1, b.max_x + 1);
                for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                    const bool want = direct_sloped_arc_rule(a, x, y, z);
                    ASSERT_EQ(v->contains(x, y, z), want)
                        << "trial " << trial << " cell " << x << ", " << y << ", " << z;
                    ASSERT_TRUE(!want ||
                                (reach.kind == RowSpan::Span && x >= reach.start && x <= reach.end))
                        << "trial " << trial << " beyond the row's reach at " << x << ", " << y
                        << ", " << z;
                    ++cells;
                    inside += want ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(cells - inside, 0);
}

// Sloped and plunging moves of a plain cylinder, random and on the grid's
// axes at several scales: each row's span is exactly the run of cells
// contains accepts, and boxes (single layers and taller ones) settled by
// classify hold only cells contains answers alike, boxes inside the band
// among them.
TEST(SweepVolume, SlopedCylinderRowsAndBoxesMatchTheCellTest) {
    std::mt19937 rng(1472);
    const auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng);
    };
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int64_t spans = 0;
    int64_t inside_boxes = 0;
    int64_t outside_boxes = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const double scale = std::array{1.0, 3.7, 10.0, 0.5}[static_cast<size_t>(pick(4))];
        const bool aligned = trial % 2 == 0;
        const double tool = aligned ? pick(8) + 1 : uniform(0.5, 10.0);
        const double height = std::array{1.0, 3.0, 12.0, 40.0}[static_cast<size_t>(pick(4))] +
                              (aligned ? 0.0 : uniform(0.0, 1.0));
        const double x0 = aligned ? pick(41) - 20 : uniform(-20.0, 20.0);
        const double y0 = aligned ? pick(41) - 20 : uniform(-20.0, 20.0);
        // A third of the moves plunge straight down.
        const bool plunge = trial % 3 == 0;
        const double x1 = plunge ? x0 : (aligned ? pick(41) - 20 : uniform(-20.0, 20.0));
        const double y1 = plunge ? y0 : (aligned ? pick(41) - 20 : uniform(-20.0, 20.0));
        const double z0 = aligned ? pick(5) : uniform(-3.0, 3.0);
        const double z1 = z0 - (aligned ? pick(20) + 1 : uniform(0.5, 25.0));
        const SweepProfile profile{0, height / scale, tool / scale, tool / scale, 0};
        const ToolSweep sw = ToolSweep::line(scale, x0 / scale, y0 / scale, x1 / scale, y1 / scale,
                                             z0 / scale, z1 / scale, profile);
        ASSERT_TRUE(sw.as_line().flat);
        const auto v = sweep_volume(sw);
        const VoxelBox b = v->bounds();
        const std::string at = "trial " + std::to_string(trial);
        for (int32_t z = b.min_z - 1; z <= b.max_z + 1; ++z) {
            for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
                const RowSpan span = v->row_span(y, z, b.min_x - 1, b.max_x + 1);
                if (span.kind == RowSpan::Test) {
                    continue;
                }
                ++spans;
                for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                    const bool in_span =
                        span.kind == RowSpan::Span && x >= span.start && x <= span.end;
                    ASSERT_EQ(v->contains(x, y, z), in_span)
                        << at << " row " << y << ", " << z << " cell " << x;
                }
            }
        }
        for (const int32_t tall : {0, 2, 7}) {
            for (const int32_t edge : {1, 3, 8}) {
                for (int32_t z0b = b.min_z - 1; z0b <= b.max_z; z0b += tall + 1) {
                    for (int32_t y0b = b.min_y - 1; y0b <= b.max_y; y0b += edge + 1) {
                        for (int32_t x0b = b.min_x - 1; x0b <= b.max_x; x0b += edge + 1) {
                            const VoxelBox box{x0b, y0b, z0b, x0b + edge, y0b + edge, z0b + tall};
                            const int c = v->classify(box);
                            if (c == kPartial) {
                                continue;
                            }
                            (c == kInside ? inside_boxes : outside_boxes) += 1;
                            for (int32_t z = box.min_z; z <= box.max_z; ++z) {
                                for (int32_t y = box.min_y; y <= box.max_y; ++y) {
                                    for (int32_t x = box.min_x; x <= box.max_x; ++x) {
                                        ASSERT_EQ(v->contains(x, y, z), c == kInside)
                                            << at << " box at " << x0b << ", " << y0b << ", " << z0b
                                            << " edge " << edge << " tall " << tall;
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(spans, 1000);
    EXPECT_GT(inside_boxes, 1000);
    EXPECT_GT(outside_boxes, 1000);
}

}  // namespace
}  // namespace lib_voxel::sweep_volume_test
