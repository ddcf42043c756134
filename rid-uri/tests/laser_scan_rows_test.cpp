#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "rid_uri/operation/laser/scan_rows.hpp"

namespace rid_uri::operation::laser_scan_rows_test {
namespace {

using toolpath::plan::CutSegment;
using toolpath::plan::CuttingLine;

Row row(double y, std::vector<double> sweeps, std::vector<uint32_t> powers) {
    auto r = Row::create(y, std::move(sweeps), std::move(powers));
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
}

CuttingLine joined(const std::vector<Row>& rows, const ScanParams& params) {
    auto line = join_rows(rows, params);
    EXPECT_TRUE(line.has_value()) << line.error().message();
    EXPECT_TRUE(line->has_value());
    return **line;
}

// The turn radius whose nominal quarter turn reaches `lateral` mm across.
double radius_for_lateral(double lateral) {
    double low = 0.01;
    double high = 10.0;
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (low + high);
        (quarter_turn_lateral(1.0 / mid, 0.0, 0.0, 0.1) < lateral ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

// Every segment that burns lies on a row's burnt span, straight and at the
// row's offset; everything the joiner adds (ends, links, turns) is off.
void expect_beam_only_on_spans(const CuttingLine& line, const std::vector<Row>& rows,
                               double scan_offset) {
    double burnt = 0.0;
    double spans = 0.0;
    for (const Row& r : rows) {
        for (size_t i = 0; i < r.powers().size(); ++i) {
            if (r.powers()[i] > 0) {
                spans += r.sweeps()[i + 1] - r.sweeps()[i];
            }
        }
    }
    for (const CutSegment& s : line.segments()) {
        ASSERT_TRUE(s.power.has_value());
        if (*s.power == 0) {
            continue;
        }
        ASSERT_FALSE(s.is_arc());
        ASSERT_EQ(s.start.y, s.end.y);
        bool on_span = false;
        for (const Row& r : rows) {
            if (r.y() != s.start.y) {
                continue;
            }
            for (size_t i = 0; i < r.powers().size(); ++i) {
                const double lo = std::min(s.start.x, s.end.x);
                const double hi = std::max(s.start.x, s.end.x);
                on_span = on_span || (r.powers()[i] == *s.power &&
                                      std::abs(lo - r.sweeps()[i]) <= scan_offset + 1e-12 &&
                                      std::abs(hi - r.sweeps()[i + 1]) <= scan_offset + 1e-12);
            }
        }
        EXPECT_TRUE(on_span) << s.start.x << " " << s.end.x << " at " << s.start.y;
        burnt += std::abs(s.end.x - s.start.x);
    }
    EXPECT_NEAR(burnt, spans, 1e-9);
}

TEST(JoinRows, OneRowRunsFromOverscanToOverscan) {
    ScanParams p;
    p.overscan = 2.0;
    p.depth = -0.5;
    const std::vector<Row> rows{row(3.0, {10, 12, 15, 20}, {100, 0, 300})};
    const CuttingLine line = joined(rows, p);
    const auto s = line.segments();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s.front().start, (Point3D{8.0, 3.0, -0.5}));
    EXPECT_EQ(s.back().end, (Point3D{22.0, 3.0, -0.5}));
    const std::vector<uint32_t> powers{0, 100, 0, 300, 0};
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].power, powers[i]) << i;
    }
}

TEST(JoinRows, BidirectionalRowsTurnOnAHalfCircleAboutTheEndsMiddle) {
    ScanParams p;
    p.overscan = 1.0;
    const std::vector<Row> rows{row(0.0, {0, 10}, {500}), row(1.0, {2, 12}, {500})};
    const CuttingLine line = joined(rows, p);
    const auto s = line.segments();
    // 0 runs +x to max(10, 12) + 1; 1 starts there and runs −x.
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[2].end, (Point3D{13.0, 0.0, 0.0}));
    ASSERT_TRUE(s[3].is_arc());
    EXPECT_EQ(s[3].end, (Point3D{13.0, 1.0, 0.0}));
    EXPECT_EQ(s[3].center, (Point3D{13.0, 0.5, 0.0}));
    // Turning left from +x.
    EXPECT_FALSE(s[3].clockwise);
    EXPECT_EQ(s[4].end.x, 12.0);
    EXPECT_EQ(s[5].end.x, 2.0);
    EXPECT_EQ(s[6].end, (Point3D{1.0, 1.0, 0.0}));
    expect_beam_only_on_spans(line, rows, 0.0);
}

TEST(JoinRows, UnidirectionalRowsAreJoinedStraightWithTheBeamOff) {
    ScanParams p;
    p.overscan = 1.0;
    p.bidirectional = false;
    const std::vector<Row> rows{row(0.0, {0, 10}, {500}), row(1.0, {2, 12}, {500})};
    const CuttingLine line = joined(rows, p);
    const auto s = line.segments();
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[2].end, (Point3D{11.0, 0.0, 0.0}));
    EXPECT_FALSE(s[3].is_arc());
    EXPECT_EQ(s[3].power, 0u);
    EXPECT_EQ(s[3].end, (Point3D{1.0, 1.0, 0.0}));
    EXPECT_EQ(s[4].end.x, 2.0);
    EXPECT_EQ(s[5].end.x, 12.0);
}

TEST(JoinRows, ScanOffsetMovesSweepsAlongTheTravelNotTheEnds) {
    ScanParams p;
    p.overscan = 1.0;
    p.scan_offset = 0.2;
    const std::vector<Row> rows{row(0.0, {0, 10}, {500}), row(1.0, {0, 10}, {500})};
    const CuttingLine line = joined(rows, p);
    const auto s = line.segments();
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0].start.x, -1.0);
    EXPECT_DOUBLE_EQ(s[0].end.x, 0.2);
    EXPECT_DOUBLE_EQ(s[1].end.x, 10.2);
    EXPECT_EQ(s[2].end.x, 11.0);
    EXPECT_DOUBLE_EQ(s[4].end.x, 9.8);
    EXPECT_DOUBLE_EQ(s[5].end.x, -0.2);
    EXPECT_EQ(s[6].end.x, -1.0);
}

TEST(JoinRows, RowsAtAnAngleMapIntoTheWorkFrame) {
    ScanParams p;
    p.direction = {0.0, 1.0};  // 90°
    p.overscan = 1.0;
    const CuttingLine line = joined(std::vector<Row>{row(2.0, {0, 5}, {9})}, p);
    const auto s = line.segments();
    EXPECT_EQ(s.front().start, (Point3D{-2.0, -1.0, 0.0}));
    EXPECT_EQ(s.back().end, (Point3D{-2.0, 6.0, 0.0}));
}

TEST(JoinRows, InterleavesRowsWhenTheTurnSpansSeveral) {
    ScanParams p;
    p.accel_aware = true;
    p.turn_radius = radius_for_lateral(0.25);
    ASSERT_NEAR(quarter_turn_lateral(1.0 / p.turn_radius, 0, 0, 0.1), 0.25, 1e-9);
    p.tight_turn_radius = 0.09 * p.turn_radius;
    std::vector<Row> rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back(row(0.1 * i, {0, 5}, {200}));
    }
    EXPECT_EQ(row_visiting_order(rows, p),
              (std::vector<size_t>{0, 5, 2, 7, 4, 9, 8, 3, 6, 1, 10, 11}));
    // Unidirectional scans, or turns spanning a single row, keep the order.
    ScanParams one = p;
    one.bidirectional = false;
    EXPECT_EQ(row_visiting_order(rows, one)[1], 1u);
    ScanParams wide = p;
    wide.turn_radius = radius_for_lateral(0.08);
    EXPECT_EQ(row_visiting_order(rows, wide)[1], 1u);

    // Turns into far rows scale the quarter turn up; into near ones they
    // swerve first. Either way the beam stays off outside the spans.
    p.wide_turn_extension = 0.5;
    p.tight_turn_extension = 0.7;
    p.overscan = 3.0;
    p.scan_offset = 0.05;
    for (const double tight : {0.09 * p.turn_radius, p.turn_radius}) {
        p.tight_turn_radius = tight;
        const CuttingLine line = joined(rows, p);
        expect_beam_only_on_spans(line, rows, 0.05);
        size_t arcs = 0;
        for (const CutSegment& seg : line.segments()) {
            EXPECT_TRUE(std::isfinite(seg.end.x) && std::isfinite(seg.end.y));
            if (!seg.is_arc()) {
                continue;
            }
            ++arcs;
            // Both ends of every turn arc lie on its circle.
            const double r0 = std::hypot(seg.start.x - seg.center.x, seg.start.y - seg.center.y);
            const double r1 = std::hypot(seg.end.x - seg.center.x, seg.end.y - seg.center.y);
            EXPECT_NEAR(r0, r1, 1e-9 * std::max(1.0, r0));
        }
        EXPECT_GT(arcs, 11u);
    }
}

// A fast head turns wide: between rows 0.1 mm apart its quarter turns would
// swing several millimetres past the row ends. Whatever the overscan, the
// head stays within it of the burnt spans (0 to 5): the turns that do not
// fit become half circles that do, or straight moves.
TEST(JoinRows, TurnsStayWithinTheOverscanOfTheSpans) {
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i) {
        rows.push_back(row(0.1 * i, {0, 5}, {200}));
    }
    for (const double overscan : {0.5, 1.0, 3.0}) {
        ScanParams p;
        p.accel_aware = true;
        p.turn_radius = 5.0;
        p.tight_turn_radius = 0.45;
        p.wide_turn_extension = 0.5;
        p.tight_turn_extension = 0.5;
        p.overscan = overscan;
        const CuttingLine line = joined(rows, p);
        expect_beam_only_on_spans(line, rows, 0.0);
        double low = 0.0;
        double high = 0.0;
        for (const CutSegment& s : line.segments()) {
            for (int k = 0; k <= 32; ++k) {
                double x = s.start.x + (s.end.x - s.start.x) * k / 32.0;
                if (s.is_arc()) {
                    const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
                    const double a0 = std::atan2(s.start.y - s.center.y, s.start.x - s.center.x);
                    double sweep = std::atan2(s.end.y - s.center.y, s.end.x - s.center.x) - a0;
                    if (s.clockwise && sweep > 0.0) {
                        sweep -= 2.0 * std::numbers::pi;
                    } else if (!s.clockwise && sweep < 0.0) {
                        sweep += 2.0 * std::numbers::pi;
                    }
                    x = s.center.x + r * std::cos(a0 + sweep * k / 32.0);
                }
                low = std::fmin(low, x);
                high = std::fmax(high, x);
            }
        }
        EXPECT_GE(low, -overscan - 1e-9) << overscan;
        EXPECT_LE(high, 5.0 + overscan + 1e-9) << overscan;
    }
}

TEST(JoinRows, RowEndsReachTheNeighboursAndExtendByTurnKind) {
    ScanParams p;
    p.overscan = 2.0;
    const Row a = row(0.0, {1, 4}, {1});
    const Row b = row(0.1, {0, 6}, {1});
    EXPECT_EQ(row_low_end(a, nullptr, p), -1.0);
    EXPECT_EQ(row_low_end(a, &b, p), -2.0);
    EXPECT_EQ(row_high_end(a, &b, p), 8.0);
    p.accel_aware = true;
    p.turn_radius = radius_for_lateral(0.25);
    p.tight_turn_extension = 0.7;
    p.wide_turn_extension = 0.3;
    EXPECT_DOUBLE_EQ(row_high_end(a, &b, p), 6.7);
    const Row far = row(1.0, {0, 6}, {1});
    EXPECT_DOUBLE_EQ(row_high_end(a, &far, p), 6.3);
    p.bidirectional = false;
    EXPECT_EQ(row_high_end(a, &far, p), 6.0);
}

TEST(QuarterTurn, ArcsTurnAQuarterWithinTheTolerance) {
    for (const double swerve : {0.0, 0.3}) {
        const double kappa = 2.0;
        const double m = (std::numbers::pi / 2) / kappa;
        const auto pieces = quarter_turn_pieces(kappa, swerve, kappa / m);
        const auto arcs = quarter_turn_arcs(pieces, 0.01);
        ASSERT_FALSE(arcs.empty());
        EXPECT_LE(arcs.size(), 4u * 8u);
        // The heading at the end is the angle of the last arc's radius less
        // a quarter turn: +π/2 overall.
        const CurveArc& last = arcs.back();
        const double radial = std::atan2(last.end.y - last.center.y, last.end.x - last.center.x);
        EXPECT_NEAR(std::remainder(radial + std::numbers::pi / 2 - std::numbers::pi / 2,
                                   2 * std::numbers::pi),
                    0.0, 1e-9);
        // The swerve pulls the end back across.
        if (swerve > 0.0) {
            EXPECT_LT(last.end.y, quarter_turn_lateral(kappa, 0.0, 0.0, 0.01));
        }
    }
    // Pieces shorter than the tolerance merge into the next.
    const std::vector<CurvePiece> short_pieces{{0.01, 0, 0}, {0.01, 1, 1}, {1.0, 1, 1}};
    const auto merged = quarter_turn_arcs(short_pieces, 0.1);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(merged[0].curvature, (0.01 * 1 + 1.0) / 1.02, 1e-12);
}

TEST(BuildRowBlocks, ShapesSideBySideStayApart) {
    ScanParams p;
    p.overscan = 1.0;
    std::vector<Row> rows;
    for (int i = 0; i < 4; ++i) {
        // Two shapes 20 mm apart on every row: the gap is far over 3 × overscan.
        rows.push_back(row(0.5 * i, {0, 5, 25, 30}, {100, 0, 100}));
    }
    auto lines = build_row_blocks(rows, 0.5, p);
    ASSERT_TRUE(lines) << lines.error().message();
    ASSERT_EQ(lines->size(), 2u);
    // The block nearer the origin first, entered at its first row.
    EXPECT_EQ((*lines)[0].segments().front().start, (Point3D{-1.0, 0.0, 0.0}));
    // The second is entered from its last row, nearer where the first ended
    // (the first ends on row 3 after an even count of rows, at x = −1).
    EXPECT_EQ((*lines)[1].segments().front().start.y, 1.5);
    for (const auto& line : *lines) {
        double lo = 1e9;
        double hi = -1e9;
        for (const CutSegment& s : line.segments()) {
            lo = std::min({lo, s.start.x, s.end.x});
            hi = std::max({hi, s.start.x, s.end.x});
        }
        EXPECT_TRUE(hi < 10.0 || lo > 20.0);
    }
}

TEST(BuildRowBlocks, SplitsWhereRowsStopOverlapping) {
    ScanParams p;
    p.overscan = 0.5;
    // Two legs that join into one bar: the bar's row overlaps both blocks,
    // which close, and starts a block of its own.
    const std::vector<Row> legs{row(0.0, {0, 2, 8, 10}, {1, 0, 1}),
                                row(0.5, {0, 2, 8, 10}, {1, 0, 1}), row(1.0, {0, 10}, {1}),
                                row(1.5, {0, 10}, {1})};
    auto lines = build_row_blocks(legs, 0.5, p);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 3u);
    // A jump of more than 1.5 spacings closes every block.
    const std::vector<Row> gap{row(0.0, {0, 10}, {1}), row(0.5, {0, 10}, {1}),
                               row(1.3, {0, 10}, {1})};
    lines = build_row_blocks(gap, 0.5, p);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 2u);
    // A long leading span without power is dropped; a short one is kept.
    lines = build_row_blocks(std::vector<Row>{row(0.0, {0, 4, 10}, {0, 1})}, 0.5, p);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].segments().front().start.x, 3.5);
    lines = build_row_blocks(std::vector<Row>{row(0.0, {0, 1, 10}, {0, 1})}, 0.5, p);
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].segments().front().start.x, -0.5);
    // Nothing to join, nothing made.
    lines = build_row_blocks(std::vector<Row>{}, 0.5, p);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->empty());
}

TEST(MachineScanOffset, ZeroWithoutAProject) {
    EXPECT_EQ(machine_scan_offset(nullptr), 0.0);
}

}  // namespace
}  // namespace rid_uri::operation::laser_scan_rows_test
