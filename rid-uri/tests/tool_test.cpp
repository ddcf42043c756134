/*
 * Pins down how cutting tools are checked, measured, compared, copied and printed. Small helpers
 * supply fixed ids and unchecked dimensions; the factories then give back either an error, whose
 * exact message is compared, or a shared tool that later assertions read. Two geometry tests build
 * the same set of tools: one asks for the width at a height, the other for the height at a width,
 * so their tables mirror each other. The rest change a tool's bookkeeping and presets and read
 * them back, at the end from several threads at once. The tests share no state and can run in any
 * order.
 */
#include "rid_uri/tool/tool.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::tool::tool_test {
namespace {

// NaN makes ordered comparisons false, so a check written as "not above 0" refuses it while one
// written as "below 0" lets it through. The tables below rely on both outcomes: a NaN diameter or
// drill angle is refused, a NaN drag angle is accepted.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Builds an id whose first 15 bytes are zero, so two ids differ in the last byte alone and order
// by `last` when compared byte by byte. The same argument gives an equal id again, which the
// replacement and ordering tests need.
Uuid id_of(uint8_t last) {
    std::array<uint8_t, 16> bytes{};
    bytes[15] = last;
    return Uuid(bytes);
}

// Fills the struct directly and so skips the checks of EndmillDims::create. That lets a test hand
// a factory a zero height or a placeholder diameter and see what the factory itself does with it.
EndmillDims dims(double diameter, double height = 20.0, double overall = 50.0, double shank = 6.0,
                 int32_t flutes = 2) {
    return EndmillDims{diameter, height, overall, shank, flutes};
}

// Draws a new random id on each call, so a test that needs a known or shared id calls
// FlatEndmill::create itself.
std::shared_ptr<FlatEndmill> flat(double diameter = 6.0, const char* name = "Flat") {
    return FlatEndmill::create(Uuid::new_v4(), name, dims(diameter)).value();
}

// The first failing check decides the message, in the order diameter, height, shank width, flutes.
// The row with -2.5 and zeros everywhere else must still complain about the diameter.
TEST(EndmillDims, ChecksInOrderWithDiagnosticNumbers) {
    struct Case {
        double diameter, height, overall, shank;
        int32_t flutes;
        const char* message;
    };
    // The messages also fix how numbers are written: whole doubles keep ".0", NaN is spelled "NaN"
    // and -1e20 stays in exponent form. In the last row the diameter of 1e-5 is tiny but positive,
    // so checking moves on to the height.
    const Case cases[] = {
        {0.0, 10, 20, 6, 2, "Diameter must be positive, got: 0.0"},
        {-2.5, 0, 0, 0, 0, "Diameter must be positive, got: -2.5"},
        {6.0, 0, 20, 0, 2, "Height must be positive, got: 0.0"},
        {6.0, 10, 20, 0, 2, "Shank width must be positive, got: 0.0"},
        {6.0, 10, 20, 6, 0, "Flute count must be at least 1, got: 0"},
        {kNan, 10, 20, 6, 2, "Diameter must be positive, got: NaN"},
        {1e-5, -1e20, 20, 6, 2, "Height must be positive, got: -1e20"},
    };
    for (const Case& c : cases) {
        auto result = EndmillDims::create(c.diameter, c.height, c.overall, c.shank, c.flutes);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(result.error().message(), c.message);
    }
    // The overall height has no check of its own: -5.0 is accepted and kept unchanged. One flute
    // is the lowest count that passes.
    auto ok = EndmillDims::create(6.0, 10.0, -5.0, 6.0, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->overall_height, -5.0);
}

// A NULL column reads as 0 and then meets the ordinary checks. For height, shank width and flutes
// that means a refusal, while the unchecked overall height lets the first row through.
TEST(EndmillDims, FromStoredRow) {
    auto db = persistence::Database::open_in_memory().value();
    // The flute count 4294967298 is 2^32 + 2. Cutting it to 32 bits would give a plausible 2, but
    // the expected message says 0, so a count outside the 32-bit range must not wrap into a valid
    // one.
    ASSERT_TRUE(
        db.execute("CREATE TABLE tool (diameter REAL, height REAL, overall_height REAL, "
                   "shank_width REAL, flutes INTEGER);"
                   "INSERT INTO tool VALUES (6, 20, NULL, 6, 3);"
                   "INSERT INTO tool VALUES (6, NULL, 40, 6, 3);"
                   "INSERT INTO tool VALUES (6, 20, 40, NULL, 3);"
                   "INSERT INTO tool VALUES (6, 20, 40, 6, NULL);"
                   "INSERT INTO tool VALUES (6, 20, 40, 6, 4294967298);"
                   "INSERT INTO tool VALUES (6, 12, 45, 8, 4);"));
    // Ordering by rowid ties the rows to the expected list by insertion order; without it SQL
    // promises no order.
    auto stmt = db.prepare("SELECT * FROM tool ORDER BY rowid").value();
    const std::vector<std::string> expected = {
        "ok 20 0 6 3",  // a NULL overall height reads as 0, not as the cutting height
        "Height must be positive, got: 0.0",
        "Shank width must be positive, got: 0.0",
        "Flute count must be at least 1, got: 0",
        "Flute count must be at least 1, got: 0",
        "ok 12 45 8 4",
    };
    // One step is taken per expected entry, so the statement and the list advance together. An
    // added row needs an entry at the same position.
    for (const std::string& want : expected) {
        ASSERT_TRUE(stmt.step().value());
        // from_row takes the diameter as an argument instead of reading it, so the caller fetches
        // that column first.
        const double diameter = stmt.real("diameter").value().value();
        auto result = EndmillDims::from_row(stmt, diameter);
        if (want.starts_with("ok")) {
            ASSERT_TRUE(result) << result.error().message();
            // Here fmt writes whole doubles without a decimal part, giving "ok 20 0 6 3", unlike
            // the "0.0" in the error messages. The diameter is left out because it was passed in.
            EXPECT_EQ(want, fmt::format("ok {} {} {} {}", result->height, result->overall_height,
                                        result->shank_width, result->flutes));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), want);
        }
    }
    // A further step must find nothing, which shows that no inserted row was left untested.
    EXPECT_FALSE(stmt.step().value());
}

// A column that does not exist is a storage error, unlike a NULL one, which reads as 0. The table
// lacks shank_width and flutes as well, so the message also shows that overall_height is looked up
// before those two.
TEST(EndmillDims, FromRowReportsStorageErrors) {
    auto db = persistence::Database::open_in_memory().value();
    ASSERT_TRUE(
        db.execute("CREATE TABLE t (diameter REAL, height REAL); INSERT INTO t VALUES (6, 9);"));
    auto stmt = db.prepare("SELECT * FROM t").value();
    ASSERT_TRUE(stmt.step().value());
    auto result = EndmillDims::from_row(stmt, 6.0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(result.error().message(), "no such column: overall_height");
}

// The diameter is worked out from tip, angle and height, and the 99.0 passed in is dropped. With a
// 1 mm tip the ball takes the lowest 0.5 mm, leaving 9.5 mm of cone that widens by tan 5° on both
// sides: 1 + 19 × 0.08749 ≈ 2.6623.
TEST(ToolConstruction, TaperedBallEndmillDerivesItsDiameter) {
    auto t = TaperedBallEndmill::create(Uuid::new_v4(), "TB", 1.0, 10.0, dims(99.0, 10.0)).value();
    EXPECT_NEAR(t->dims().diameter, 1.0 + 2.0 * 9.5 * std::tan(5.0 * M_PI / 180.0), 1e-12);
    EXPECT_NEAR(t->dims().diameter, 2.6623, 1e-4);
    EXPECT_EQ(t->ball_radius(), 0.5);
    // A height of 0.4 ends inside the ball of radius 0.5, so there is no cone. The diameter stays
    // at the 1.0 tip and must not shrink through a negative cone height.
    auto low = TaperedBallEndmill::create(Uuid::new_v4(), "TB", 1.0, 10.0, dims(99.0, 0.4)).value();
    EXPECT_EQ(low->dims().diameter, 1.0);
    // With no height the derived diameter is still the positive tip, so the height check is the
    // one that reports.
    auto bad = TaperedBallEndmill::create(Uuid::new_v4(), "TB", 1.0, 10.0, dims(99.0, 0.0));
    EXPECT_EQ(bad.error().message(), "Height must be positive, got: 0.0");
}

// The diameter is the tip width plus twice the height times the tangent of half the angle: 0 + 2 ×
// 5 × tan 45° = 10.
TEST(ToolConstruction, VBitDerivesItsDiameter) {
    auto v = VBit::create(Uuid::new_v4(), "V90", dims(0.0, 5.0), 90.0, 0.0).value();
    EXPECT_NEAR(v->dims().diameter, 10.0, 1e-12);
    // Without a tip width and without an angle the same sum is 0, and the ordinary diameter check
    // refuses it.
    auto pointed = VBit::create(Uuid::new_v4(), "V0", dims(0.0, 5.0), 0.0, 0.0);
    EXPECT_EQ(pointed.error().message(), "Diameter must be positive, got: 0.0");
}

// Both ends of the range are allowed, so 60 and 180 pass and 59.9 fails. The angle is printed
// without a trailing ".0" ("45°"), unlike the numbers in the dimension messages.
TEST(ToolConstruction, DrillPointAngleRange) {
    // A null message marks an angle that must be accepted.
    const struct {
        double angle;
        const char* message;
    } cases[] = {
        {60.0, nullptr},
        {180.0, nullptr},
        {118.0, nullptr},
        {59.9, "A drill's point angle must be 60\u00b0 to 180\u00b0, not 59.9\u00b0"},
        {45.0, "A drill's point angle must be 60\u00b0 to 180\u00b0, not 45\u00b0"},
        {200.5, "A drill's point angle must be 60\u00b0 to 180\u00b0, not 200.5\u00b0"},
        {kNan, "A drill's point angle must be 60\u00b0 to 180\u00b0, not NaN\u00b0"},
    };
    for (const auto& c : cases) {
        auto drill = TwistDrill::create(Uuid::new_v4(), "D", dims(3.0), c.angle);
        if (c.message == nullptr) {
            EXPECT_TRUE(drill) << c.angle;
        } else {
            ASSERT_FALSE(drill);
            EXPECT_EQ(drill.error().message(), c.message);
        }
    }
}

// The checks run in the order cutting height, shank width, scribe width, angle. The scribe width
// is checked for spring-loaded tools alone: with the same zero width and -1 angle, the sprung tool
// reports the width and the rigid one the angle.
TEST(ToolConstruction, DragEngraverChecks) {
    // The tip width is fixed at 0.0 and causes no refusal: the rigid tools at the end of this test
    // are built with it.
    const auto spec = [](bool spring, double scribe, double angle, double cutting, double overall,
                         double shank) {
        return DragSpec{spring, scribe, angle, 0.0, cutting, overall, shank};
    };
    const struct {
        DragSpec spec;
        const char* message;
    } cases[] = {
        {spec(false, 0, -1, 0, 0, 0), "Cutting height must be positive, got: 0.0"},
        {spec(false, 0, -1, 2, 0, 0), "Shank width must be positive, got: 0.0"},
        {spec(true, 0, -1, 2, 0, 3),
         "Spring-loaded drag engraver needs a positive nominalScribeWidth, got: 0.0"},
        {spec(false, 0, -1, 2, 0, 3), "Angle must be non-negative, got: -1.0"},
        {spec(true, 0.2, -1, 2, 0, 3), "Angle must be non-negative, got: -1.0"},
    };
    for (const auto& c : cases) {
        auto tool = DragEngraver::create(std::nullopt, "Drag", c.spec);
        ASSERT_FALSE(tool);
        EXPECT_EQ(tool.error().message(), c.message);
    }
    // An overall height of 0 is replaced by the cutting height, here 2. With no id given, the
    // factory draws a random version 4 one.
    auto rigid = DragEngraver::create(std::nullopt, "Drag", spec(false, 0, 90, 2, 0, 3)).value();
    EXPECT_EQ(rigid->overall_height(), 2.0);
    EXPECT_EQ(rigid->id().version(), 4);
    // A given id is kept as it is, and a positive overall height of 7 is not replaced by the
    // cutting height.
    const Uuid given = Uuid::new_v4();
    auto kept = DragEngraver::create(given, "Drag", spec(false, 0, 90, 2, 7, 3)).value();
    EXPECT_EQ(kept->overall_height(), 7.0);
    EXPECT_EQ(kept->id(), given);
}

// A tool of each kind whose profile the tests below read: a 6 mm flat and
// ball end mill, a 90° V-bit 5 mm tall whose tip is `vbit_tip` wide, a
// tapered ball of tip diameter 1 and 10° included angle, a 4 mm twist drill,
// a laser of beam 0.1, and a rigid and a spring-loaded drag engraver.
struct EveryKind {
    // The V-bit's tip is the one part that differs between users: 0.0 gives a sharp point whose
    // width starts at zero, 0.5 a flat tip that sets a smallest reachable width.
    explicit EveryKind(double vbit_tip)
        : vbit(VBit::create(Uuid::new_v4(), "V90", dims(0.0, 5.0), 90.0, vbit_tip).value()) {}

    // The tests unpack this struct by position, so a member added, removed or moved here must be
    // changed in both binding lists too. Several members share similar types, and a swap could
    // compile unnoticed.
    std::shared_ptr<FlatEndmill> f = flat(6.0);
    std::shared_ptr<BallEndmill> ball =
        BallEndmill::create(Uuid::new_v4(), "B6", dims(6.0)).value();
    std::shared_ptr<VBit> vbit;
    // The 0 passed as diameter is a placeholder, since this factory derives the diameter itself.
    std::shared_ptr<TaperedBallEndmill> tapered =
        TaperedBallEndmill::create(Uuid::new_v4(), "TB", 1.0, 10.0, dims(0, 10)).value();
    std::shared_ptr<TwistDrill> drill =
        TwistDrill::create(Uuid::new_v4(), "D", dims(4.0), 90.0).value();
    // LaserTool::create hands back the tool directly, so there is no result to unwrap as with the
    // other kinds. The two spot sizes differ (0.1 and 0.2) to show which of them counts as the
    // width.
    std::shared_ptr<LaserTool> laser =
        LaserTool::create(Uuid::new_v4(), "L", LaserSpec{"m", 0.1, 0.2, 1000, 2, 5});
    // The overall height of 0 falls back to the cutting height of 1. The tip is 0.2 wide and each
    // side opens at 45°, so the width grows by 2 mm per millimetre of height.
    std::shared_ptr<DragEngraver> rigid =
        DragEngraver::create(std::nullopt, "R", DragSpec{false, 0, 90, 0.2, 1, 0, 3}).value();
    std::shared_ptr<DragEngraver> spring =
        DragEngraver::create(std::nullopt, "S", DragSpec{true, 0.3, 90, 0.2, 1, 0, 3}).value();
    // How much the tapered ball widens per millimetre of height, each side.
    double tb_slope = std::tan(5.0 * 0.017453292519943295);
};

// A negative height lies below the tip and gives width 0. Above the shaped part the width stays at
// the full diameter, even past the cutting height: the 20 mm tall flat mill still reports 6 at
// height 100.
TEST(ToolGeometry, DiameterAtHeight) {
    const EveryKind k(0.0);
    const auto& [f, ball, vbit, tapered, drill, laser, rigid, spring, tb_slope] = k;
    // The ball of radius 3 gives the chord 2√(3² − 2²) = 2√5 at height 1. The tapered tool follows
    // its ball at 0.25 and its cone at 2.5, which is 2 mm above the ball's centre. The rigid
    // engraver has 0.2 + 2 × 0.5 = 1.2 at height 0.5 and stops at 2.2 from height 1 on, while the
    // sprung one keeps its 0.3 scribe width throughout.
    const struct {
        const Tool* tool;
        double h;
        double want;
    } cases[] = {
        {f.get(), -0.1, 0.0},
        {f.get(), 0.0, 6.0},
        {f.get(), 100.0, 6.0},
        {ball.get(), 0.0, 0.0},
        {ball.get(), 1.0, 2.0 * std::sqrt(5.0)},
        {ball.get(), 3.0, 6.0},
        {ball.get(), 30.0, 6.0},
        {vbit.get(), 0.0, 0.0},
        {vbit.get(), 2.0, 4.0},
        {vbit.get(), 5.0, 10.0},
        {vbit.get(), 6.0, vbit->dims().diameter},
        {tapered.get(), 0.0, 0.0},
        {tapered.get(), 0.25, 2.0 * std::sqrt(0.25 - 0.0625)},
        {tapered.get(), 2.5, 1.0 + 2.0 * 2.0 * tb_slope},
        {tapered.get(), 11.0, tapered->dims().diameter},
        {drill.get(), -1.0, 0.0},
        {drill.get(), 1.0, 2.0},  // 90 degree point: L = 2
        {drill.get(), 2.0, 4.0},
        {laser.get(), 99.0, 0.1},
        {rigid.get(), 0.0, 0.2},
        {rigid.get(), 0.5, 1.2},
        {rigid.get(), 5.0, 2.2},  // limited to the cutting height
        {spring.get(), 0.0, 0.3},
        {spring.get(), 5.0, 0.3},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.tool->diameter_at(c.h), c.want, 1e-12) << c.tool->kind_name() << " " << c.h;
    }
    // Compares the ball's width with a plain number too, so the table's formula is not the sole
    // evidence.
    EXPECT_NEAR(ball->diameter_at(1.0), 4.472, 1e-3);
}

// This is the inverse of the width lookup: the height at which a tool cuts a given width, or
// nothing if it cannot. A flat mill can make its own width alone, so 5.0 on a 6 mm tool has no
// answer, and neither has a width below a V-bit's tip.
TEST(ToolGeometry, HeightForWidth) {
    const EveryKind k(0.5);
    const auto& [f, ball, vbit, tapered, drill, laser, rigid, spring, tb_slope] = k;
    // An answer of 0.0 differs from no answer: it means the width is reached at the very tip.
    // Widths 1e-10 above the full diameter still count, so rounding noise does not turn a fit into
    // a refusal. For the V-bit with its 0.5 tip, width 4.5 gives (4.5 − 0.5) / 2 = 2.
    const struct {
        const Tool* tool;
        double w;
        std::optional<double> want;
    } cases[] = {
        {f.get(), 6.0 + 1e-10, 0.0},
        {f.get(), 5.0, std::nullopt},
        {ball.get(), 0.0, std::nullopt},
        {ball.get(), 7.0, std::nullopt},
        {ball.get(), 6.0, 3.0},
        {ball.get(), 2.0 * std::sqrt(5.0), 1.0},
        {vbit.get(), 0.5, 0.0},
        {vbit.get(), 0.4, std::nullopt},
        {vbit.get(), 4.5, 2.0},
        {vbit.get(), 100.0, 49.75},  // not limited to the cutting height
        {tapered.get(), 0.0, std::nullopt},
        {tapered.get(), 1.0, 0.5},
        {tapered.get(), 1.0 + 2.0 * 2.0 * tb_slope, 2.5},
        {drill.get(), -0.1, std::nullopt},
        {drill.get(), 4.1, std::nullopt},
        {drill.get(), 2.0, 1.0},
        {drill.get(), 4.0 + 1e-10, 2.0},
        {laser.get(), 0.1, 0.0},
        {laser.get(), 0.2, std::nullopt},
        {spring.get(), 0.3, 0.0},
        {spring.get(), 0.2, std::nullopt},
        {rigid.get(), 1.2, 0.5},
        {rigid.get(), 0.1, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = c.tool->height_for_width(c.w);
        // Presence is compared first and stops the test on a mismatch; otherwise the line below
        // could read an empty optional.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.tool->kind_name() << " " << c.w;
        if (c.want) {
            EXPECT_NEAR(*got, *c.want, 1e-9) << c.tool->kind_name() << " " << c.w;
        }
    }
    // The sides are vertical here, so the width is 1.0 at any height and 2.0 is never reached. The
    // result must be empty and not the outcome of a division by a zero slope.
    auto flat_vbit = VBit::create(Uuid::new_v4(), "V", dims(0.0, 5.0), 0.0, 1.0);
    ASSERT_TRUE(flat_vbit);  // a zero angle with a tip is a valid, cylindrical V-bit
    EXPECT_EQ((*flat_vbit)->height_for_width(2.0), std::nullopt);
}

// A tip profile holds a radius at the tip, the sideways growth per unit of height and a ball
// radius. The drill is described as a plain cylinder of radius 2 although its tip does not count
// as flat, and the spring engraver's profile uses its 0.2 tip, not the 0.3 scribe width.
TEST(ToolGeometry, KindTableAndTipProfiles) {
    auto ball = BallEndmill::create(Uuid::new_v4(), "B", dims(6.0)).value();
    auto burr = FlatEndmill::create_burr(Uuid::new_v4(), "Bu", dims(3.0)).value();
    auto vbit = VBit::create(Uuid::new_v4(), "V", dims(0.0, 5.0), 60.0, 0.2).value();
    auto tapered = TaperedBallEndmill::create(Uuid::new_v4(), "T", 1.0, 10.0, dims(0, 10)).value();
    auto drill = TwistDrill::create(Uuid::new_v4(), "D", dims(4.0), 118.0).value();
    auto laser = LaserTool::create(Uuid::new_v4(), "L", LaserSpec{"m", 0.1, 0.2, 1000, 2, 5});
    auto spring =
        DragEngraver::create(std::nullopt, "S", DragSpec{true, 0.3, 90, 0.2, 1, 0, 3}).value();
    // The angle is 0 here, yet the table expects variable width, so for a rigid engraver that flag
    // does not depend on the angle.
    auto rigid =
        DragEngraver::create(std::nullopt, "R", DragSpec{false, 0, 0, 0.2, 1, 0, 3}).value();
    auto f = flat(6.0);
    // These slopes are compared by equality and not within a tolerance. The order of the
    // multiplications therefore matters, because another order could round to a different last
    // bit.
    const double t30 = std::tan(60.0 * 0.017453292519943295 * 0.5);
    const double t5 = std::tan(10.0 * 0.017453292519943295 * 0.5);
    const double t45 = std::tan(90.0 * 0.017453292519943295 * 0.5);
    const struct {
        const Tool* tool;
        TipProfile profile;
        ToolClass cls;
        bool flat_tip, variable, dynamic;
        double tip_diameter, angle;
        int32_t flutes;
    } cases[] = {
        {f.get(), {3.0, 0, 0}, ToolClass::Spindle, true, false, false, 6.0, 0.0, 2},
        {burr.get(), {1.5, 0, 0}, ToolClass::Spindle, true, false, false, 3.0, 0.0, 2},
        {ball.get(), {0, 0, 3.0}, ToolClass::Spindle, false, true, false, 0.0, 0.0, 2},
        {vbit.get(), {0.1, t30, 0}, ToolClass::Spindle, true, true, false, 0.2, 60.0, 2},
        {tapered.get(), {0.5, t5, 0.5}, ToolClass::Spindle, false, true, false, 1.0, 10.0, 2},
        {drill.get(), {2.0, 0, 0}, ToolClass::Spindle, false, false, false, 0.0, 118.0, 2},
        {laser.get(), {0.05, 0, 0}, ToolClass::Laser, true, false, true, 0.1, 0.0, 0},
        {spring.get(), {0.1, t45, 0}, ToolClass::Drag, true, false, false, 0.2, 90.0, 0},
        {rigid.get(), {0.1, 0, 0}, ToolClass::Drag, true, true, false, 0.2, 0.0, 0},
    };
    for (const auto& c : cases) {
        // Adds the kind's name to a failure message, since the loop checks eight properties for
        // nine tools.
        SCOPED_TRACE(std::string(c.tool->kind_name()));
        EXPECT_EQ(c.tool->tip_profile(), c.profile);
        EXPECT_EQ(c.tool->tool_class(), c.cls);
        EXPECT_EQ(c.tool->flat_tip(), c.flat_tip);
        EXPECT_EQ(c.tool->variable_width(), c.variable);
        EXPECT_EQ(c.tool->dynamic_power(), c.dynamic);
        EXPECT_EQ(c.tool->tip_diameter(), c.tip_diameter);
        EXPECT_EQ(c.tool->angle(), c.angle);
        EXPECT_EQ(c.tool->flutes(), c.flutes);
    }
    // A laser has no shank and reports 0, while its heights come straight from the spec.
    EXPECT_EQ(laser->shank_width(), 0.0);
    EXPECT_EQ(laser->cutting_height(), 2.0);
    EXPECT_EQ(laser->overall_height(), 5.0);
    EXPECT_EQ(drill->overall_height(), 50.0);
    // The stored word for a twist drill is the short "drill", whereas the tapered ball end mill
    // uses its full name. The two directions are checked on different kinds.
    EXPECT_EQ(stored_kind_word(ToolKind::TwistDrill), "drill");
    EXPECT_EQ(parse_stored_kind_word("tapered_ball_endmill"), ToolKind::TaperedBallEndmill);
    EXPECT_EQ(machine_kind_word(ToolClass::Drag), "drag");
    // The typed view gives null when the tool is of another kind, so callers can test and cast in
    // one step.
    EXPECT_NE(drill->as<TwistDrill>(), nullptr);
    EXPECT_EQ(drill->as<VBit>(), nullptr);
}

// Geometry leaves out the id and the name, but includes the kind: a burr with the dimensions of a
// flat mill is still different.
TEST(ToolIdentity, SameGeometryComparesBitPatterns) {
    const Uuid a = Uuid::new_v4();
    auto base = FlatEndmill::create(a, "A", dims(6.0)).value();
    auto renamed = FlatEndmill::create(Uuid::new_v4(), "Other", dims(6.0)).value();
    // The overall height alone differs, 51 against 50, and that is enough to make the geometry
    // unequal.
    auto taller = FlatEndmill::create(Uuid::new_v4(), "A", dims(6.0, 20.0, 51.0)).value();
    auto burr = FlatEndmill::create_burr(Uuid::new_v4(), "A", dims(6.0)).value();
    auto laser1 = LaserTool::create(Uuid::new_v4(), "L", LaserSpec{"x", 0.1, 0.2, 1000, 2, 5});
    // Model name, second spot size and maximum power all differ from the first laser, yet the two
    // count as the same geometry. The third laser differs in overall height alone and does not.
    auto laser2 = LaserTool::create(Uuid::new_v4(), "M", LaserSpec{"y", 0.1, 0.9, 255, 2, 5});
    auto laser3 = LaserTool::create(Uuid::new_v4(), "L", LaserSpec{"x", 0.1, 0.2, 1000, 2, 6});
    auto spring1 =
        DragEngraver::create(std::nullopt, "S", DragSpec{true, 0.3, 90, 0.2, 1, 0, 3}).value();
    auto spring2 =
        DragEngraver::create(std::nullopt, "S", DragSpec{true, 0.4, 90, 0.2, 1, 0, 3}).value();
    auto zero = VBit::create(Uuid::new_v4(), "V", dims(0, 5), 90.0, 0.0).value();
    // 0.0 and -0.0 are equal as numbers but differ in the sign bit, so these two V-bits must
    // compare as different.
    auto minus_zero = VBit::create(Uuid::new_v4(), "V", dims(0, 5), 90.0, -0.0).value();
    EXPECT_TRUE(base->same_geometry(*renamed));
    EXPECT_FALSE(base->same_geometry(*taller));
    EXPECT_FALSE(base->same_geometry(*burr));
    EXPECT_TRUE(laser1->same_geometry(*laser2));
    EXPECT_FALSE(laser1->same_geometry(*laser3));
    EXPECT_FALSE(spring1->same_geometry(*spring2));
    EXPECT_FALSE(zero->same_geometry(*minus_zero));
    // NaN is not equal to itself as a number, yet both tools carry the same bits. Comparing bits
    // makes them equal; a numeric comparison would make such a tool differ even from its own copy.
    auto nan_drag1 = DragEngraver::create(std::nullopt, "N", DragSpec{false, 0, kNan, 0, 1, 0, 3});
    auto nan_drag2 = DragEngraver::create(std::nullopt, "N", DragSpec{false, 0, kNan, 0, 1, 0, 3});
    ASSERT_TRUE(nan_drag1 && nan_drag2);  // a NaN angle is not below 0
    EXPECT_TRUE((*nan_drag1)->same_geometry(**nan_drag2));
}

// The name decides first and the id only breaks ties. "B" with id 9 comes before "a" with id 1,
// which also shows that upper and lower case are not folded together. A name that is a prefix of
// another comes first.
TEST(ToolIdentity, CompareByUtf16NameThenIdBytes) {
    auto make = [](const char* name, uint8_t id) {
        return FlatEndmill::create(id_of(id), name, dims(6.0)).value();
    };
    EXPECT_TRUE(make("B", 9)->compare(*make("a", 1)) < 0);
    EXPECT_TRUE(make("a", 2)->compare(*make("a", 3)) < 0);
    EXPECT_TRUE(make("a", 2)->compare(*make("a", 2)) == 0);
    EXPECT_TRUE(make("ab", 9)->compare(*make("abc", 1)) < 0);
    // U+FF5E comes before U+1F600 by code point but after its surrogates in UTF-16.
    EXPECT_TRUE(make("\xEF\xBD\x9E", 1)->compare(*make("\xF0\x9F\x98\x80", 1)) > 0);
    // In UTF-16 the second character starts with the unit D83D, which is below FF5E. Comparing the
    // UTF-8 bytes would give the opposite answer, since EF is below F0.
    EXPECT_EQ(compare_utf16("\xEF\xBD\x9E", "\xF0\x9F\x98\x80"), std::strong_ordering::greater);
}

// Presets stay sorted by name and then by id, and adding one with the same name and id replaces
// the old entry. Five adds therefore leave four presets, in the order "B", "a" (id 1), "a" (id 6),
// "b".
TEST(ToolPresetsOfATool, AddKeepsTheOrderAndReplacesEqualEntries) {
    auto tool = flat();
    const Uuid id = id_of(1);
    tool->add_preset(ToolPreset::create(id_of(5), "b", std::nullopt, nullptr, std::nullopt));
    tool->add_preset(ToolPreset::create(id_of(6), "a", std::nullopt, nullptr, std::nullopt));
    tool->add_preset(ToolPreset::create(id_of(7), "B", std::nullopt, nullptr, std::nullopt));
    tool->add_preset(ToolPreset::create(id, "a", std::nullopt, nullptr, std::nullopt));
    // Shares name and id with the preset added just before and differs by "Oak", so it takes that
    // entry's place.
    auto replacement = ToolPreset::create(id, "a", std::nullopt, nullptr, std::string("Oak"));
    tool->add_preset(replacement);
    const auto presets = tool->presets();
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[0]->name(), "B");
    EXPECT_EQ(presets[1]->id(), id);
    // Compares the pointers, so the list must hold the very object that was added.
    EXPECT_EQ(presets[1], replacement);
    EXPECT_EQ(presets[2]->id(), id_of(6));
    EXPECT_EQ(presets[3]->name(), "b");
}

// An empty machine list means the tool is usable everywhere; once it names a machine, the others
// are shut out.
TEST(ToolBookkeeping, SettersAndMachineFilter) {
    auto tool = flat();
    const Uuid m1 = Uuid::new_v4();
    const Uuid m2 = Uuid::new_v4();
    EXPECT_TRUE(tool->usable_on_machine(m1));
    tool->set_machine_ids({m1});
    EXPECT_TRUE(tool->usable_on_machine(m1));
    EXPECT_FALSE(tool->usable_on_machine(m2));
    tool->set_machine_ids({m2, m2});
    EXPECT_EQ(tool->machine_ids().size(), 2u);  // set keeps repeats
    // Adding skips an id that is already listed, unlike setting, so the size stays at 2.
    tool->add_machine_id(m2);
    EXPECT_EQ(tool->machine_ids().size(), 2u);
    tool->add_origin_id(m1);
    tool->add_origin_id(m1);
    EXPECT_EQ(tool->origin_ids(), std::vector<Uuid>{m1});
    tool->set_manufacturer("Onsrud");
    tool->set_part_number(std::nullopt);
    // Negative tool numbers are stored as given.
    tool->set_tool_number(-3);
    tool->set_manual_tool_change(true);
    EXPECT_EQ(tool->manufacturer(), "Onsrud");
    EXPECT_EQ(tool->part_number(), std::nullopt);
    EXPECT_EQ(tool->tool_number(), -3);
    EXPECT_TRUE(tool->manual_tool_change());
}

// A duplicate gets new ids for itself and its presets but keeps geometry, name and bookkeeping.
TEST(ToolDuplicate, FreshIdsSameGeometryBookkeepingAndPresets) {
    auto source = VBit::create(Uuid::new_v4(), "V60", dims(0, 5), 60.0, 0.1).value();
    const Uuid origin = Uuid::new_v4();
    const Uuid machine = Uuid::new_v4();
    source->add_origin_id(origin);
    // The same machine is listed twice on purpose, to show below that copying drops the repeat.
    source->set_machine_ids({machine, machine});
    source->set_manufacturer("Maker");
    source->set_part_number("P-1");
    source->set_tool_number(4);
    source->set_manual_tool_change(true);
    // Built with the tool's id rather than the tool itself: a preset that holds
    // its own tool and sits in that tool's list would keep both alive.
    auto preset = ToolPreset::create(Uuid::new_v4(), "Oak finish", source->id(), nullptr, "Oak");
    // Gives the preset a value beyond its name and material, so the comparison of fields at the
    // end has something to lose.
    ASSERT_TRUE(preset->set_property("hFeedRate", property::PropertyValue::of_double(1500.0)));
    source->add_preset(preset);

    std::shared_ptr<Tool> copy = source->duplicate();
    EXPECT_NE(copy->id(), source->id());
    EXPECT_EQ(copy->id().version(), 4);
    EXPECT_EQ(copy->name(), "V60");
    EXPECT_EQ(copy->kind_id(), ToolKind::VBit);
    EXPECT_TRUE(copy->same_geometry(*source));
    EXPECT_EQ(copy->origin_ids(), std::vector<Uuid>{origin});    // the source id is not added
    EXPECT_EQ(copy->machine_ids(), std::vector<Uuid>{machine});  // repeats dropped
    EXPECT_EQ(copy->manufacturer(), "Maker");
    EXPECT_EQ(copy->part_number(), "P-1");
    EXPECT_EQ(copy->tool_number(), 4);
    EXPECT_TRUE(copy->manual_tool_change());
    const auto presets = copy->presets();
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_NE(presets[0]->id(), preset->id());
    EXPECT_EQ(presets[0]->name(), "Oak finish");
    // The copied preset still names the source tool, not the copy. Code that looks up a preset's
    // tool by this id reaches the original.
    EXPECT_EQ(presets[0]->tool_id(), source->id());
    EXPECT_EQ(presets[0]->tool(), nullptr);
    EXPECT_EQ(presets[0]->fields(), preset->fields());
}

// The whole text is compared, so renaming, adding or moving a field changes this expectation.
// Optional values print as Some or None, and quotes inside a name are escaped.
TEST(ToolText, DiagnosticTextListsEveryField) {
    // The id is parsed from fixed text because a random one would make the full string
    // unpredictable.
    auto tool = FlatEndmill::create(Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8").value(),
                                    "Flat \"6\"", dims(6.0, 20.0, 50.0, 6.0, 2))
                    .value();
    tool->set_manufacturer("M");
    EXPECT_EQ(tool->fmt(),
              "FlatEndmill { meta: ToolMeta { id: 67e55044-10b1-426f-9247-bb680e5fe0c8, name: "
              "\"Flat \\\"6\\\"\", presets: [], bookkeeping: Bookkeeping { origin_ids: [], "
              "machine_ids: [], manufacturer: Some(\"M\"), part_number: None, tool_number: 0, "
              "manual_tool_change: false } }, dims: EndmillDims { diameter: 6.0, height: 20.0, "
              "overall_height: 50.0, shank_width: 6.0, flutes: 2 } }");
    auto laser = LaserTool::create(id_of(1), "L", LaserSpec{"K40", 0.1, 0.2, 1000, 2, 5});
    // Searches for the spec part alone. The integer maximum power prints as 1000, while the height
    // passed as 2 prints as 2.0 because it is held as a floating-point value.
    EXPECT_NE(laser->fmt().find("spec: LaserSpec { model_name: \"K40\", spot_size_x: 0.1, "
                                "spot_size_y: 0.2, max_power: 1000, cutting_height: 2.0, "
                                "overall_height: 5.0 }"),
              std::string::npos);
}

// Four threads write to and print one tool at the same time. The final counts can be predicted
// even though the order of the writes cannot.
TEST(ToolConcurrency, BookkeepingAndPresetsFromManyThreads) {
    auto tool = flat();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads run.
        // The tool is captured by reference, which holds because the threads are joined before it
        // goes out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Fresh ids mean that no add replaces another, although just seven names are used.
                // That gives 4 × 50 = 200 presets.
                tool->add_preset(ToolPreset::create(Uuid::new_v4(), fmt::format("p{}", i % 7),
                                                    std::nullopt, nullptr, std::nullopt));
                tool->set_tool_number(t);
                // The last byte runs from 0 to 4, so 200 adds must leave exactly five origin ids.
                // A check and an insert that were not done as one step could let a duplicate in.
                tool->add_origin_id(id_of(static_cast<uint8_t>(i % 5)));
                (void)tool->fmt();
            }
        });
    }
    // Joining comes before the reads below, so these see finished writes; destroying a std::thread
    // that is still joinable would also end the program.
    for (auto& th : threads) {
        th.join();
    }
    const auto presets = tool->presets();
    EXPECT_EQ(presets.size(), 200u);
    // Compares neighbours by name, which shows that the order held up under concurrent inserts.
    // Equal names are allowed, since each of the seven occurs many times.
    for (size_t i = 1; i < presets.size(); ++i) {
        EXPECT_TRUE(compare_utf16(presets[i - 1]->name(), presets[i]->name()) <= 0);
    }
    EXPECT_EQ(tool->origin_ids().size(), 5u);
}

}  // namespace
}  // namespace rid_uri::tool::tool_test
