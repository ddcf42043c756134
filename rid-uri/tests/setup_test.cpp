#include "rid_uri/project/setup.hpp"
#include "rid_uri/project/keep_out.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace rid_uri::project::setup_test {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(TwoSidedSetup, ChecksInOrder) {
    const struct {
        Turn turn;
        Xy p1, p2;
        double hole, pitch;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {Turn::SideOverSide, {10, 20}, {10.0000005, 120}, 6, 0, nullptr},
        {Turn::SideOverSide,
         {10, 20},
         {11, 120},
         6,
         0,
         "Pins turned SIDE_OVER_SIDE must lie on one line across the turn"},
        {Turn::EndForEnd,
         {10, 20},
         {16, 20},
         6,
         0,
         "Pins must be further apart than a hole diameter"},
        {Turn::EndForEnd, {10, 20}, {16.5, 20}, 6, 0, nullptr},
        {Turn::EndForEnd, {16.5, 20}, {10, 20}, 6, 0, nullptr},
        {Turn::EndForEnd, {10, 20}, {10, 90}, 0, 0, "Pin hole diameter must be positive, got 0"},
        {Turn::EndForEnd, {10, 20}, {100, 20}, -6, 0, "Pin hole diameter must be positive, got -6"},
        {Turn::EndForEnd,
         {10, 20},
         {100, 20},
         kNan,
         0,
         "Pin hole diameter must be positive, got NaN"},
        {Turn::EndForEnd, {10, 20}, {100, 20}, 6, -0.0, nullptr},
        {Turn::EndForEnd, {10, 20}, {100, 20}, 6, -1, "Pin row pitch must not be negative, got -1"},
        {Turn::EndForEnd,
         {10, 20},
         {100, 21},
         6,
         0,
         "Pins turned END_FOR_END must lie on one line across the turn"},
    };
    for (const auto& c : cases) {
        auto r = TwoSided::create(c.turn, c.p1, c.p2, c.hole, c.pitch);
        if (c.error == nullptr) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->pins[0].z, 0.0);
            EXPECT_EQ(r->pins[1].x, c.p2.x);
            EXPECT_EQ(r->turn, c.turn);
        } else {
            ASSERT_FALSE(r) << c.error;
            EXPECT_EQ(r.error().kind(), CamError::Kind::InvalidArgument);
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
}

TEST(SetupValues, WorkOffsetsAndNames) {
    EXPECT_EQ(parse_work_offset("G59"), WorkOffset::G59);
    EXPECT_EQ(parse_work_offset("G54"), WorkOffset::G54);
    EXPECT_EQ(parse_work_offset("g54"), std::nullopt);
    EXPECT_EQ(parse_work_offset("G5"), std::nullopt);
    EXPECT_EQ(parse_work_offset("G60"), std::nullopt);
    EXPECT_EQ(to_string(WorkOffset::G57), "G57");
    EXPECT_EQ(parse_z_datum("SPOILBOARD"), ZDatum::Spoilboard);
    EXPECT_EQ(parse_turn("END_FOR_END"), Turn::EndForEnd);
    EXPECT_EQ(parse_turn("end_for_end"), std::nullopt);
}

TEST(SetupValues, EntryStrategiesWithAnAngle) {
    using property::EntryStrategy;
    EXPECT_EQ(entry_ramp(std::nullopt).value(), property::EntryStrategy::ramp(3.0));
    EXPECT_EQ(entry_slot(7.5).value(), property::EntryStrategy::slot(7.5));
    EXPECT_EQ(entry_helix(std::nullopt).value(), property::EntryStrategy::helix(3.0));
    const struct {
        double angle;
        const char* message;
    } bad[] = {{0.0, "Ramp angle must be positive, got: 0.0"},
               {-5.0, "Ramp angle must be positive, got: -5.0"},
               {kNan, "Ramp angle must be positive, got: NaN"}};
    for (const auto& b : bad) {
        for (auto make : {entry_ramp, entry_slot, entry_helix}) {
            auto r = make(b.angle);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), b.message);
        }
    }
}

TEST(SetupValues, TravelEnvelope) {
    EXPECT_TRUE(check_travel_envelope({0, 0, 0}, {300, 300, 0}));
    const auto message = [](const Point3D& lo, const Point3D& hi) {
        auto r = check_travel_envelope(lo, hi);
        return r ? std::string("ok") : r.error().message();
    };
    EXPECT_EQ(message({10, 10, 0}, {0, 0, 5}),
              "The machine's X travel needs a maximum at or above its minimum");
    EXPECT_EQ(message({0, 0, 0}, {10, kNan, 5}),
              "The machine's Y travel needs a maximum at or above its minimum");
    EXPECT_EQ(message({0, 0, -std::numeric_limits<double>::infinity()}, {10, 10, 5}),
              "The machine's Z travel needs a maximum at or above its minimum");
}

TEST(KeepOuts, ValidationOrderAndMessages) {
    const lib_base::Uuid id = lib_base::Uuid::new_v4();
    const KeepOutShape rect = KeepOutRectangle{0, 0, 10, 5};
    const struct {
        KeepOutShape shape;
        double bottom, top, margin;
        const char* error;
    } cases[] = {
        {rect, 0, 10, 1, nullptr},
        {rect, 10, 10, 1, "A keep-out's top must be above its bottom, got 10 to 10"},
        {rect, 2.5, kNan, 1, "A keep-out's top must be above its bottom, got 2.5 to NaN"},
        {rect, -1, 10, -1, "A keep-out stands on or above the spoilboard, got a bottom of -1"},
        {rect, 0, 10, -0.5, "A keep-out's margin cannot be negative, got -0.5"},
        {rect, 0, 10, std::numeric_limits<double>::infinity(),
         "A keep-out's margin cannot be negative, got inf"},
        {rect, 0, 10, -0.0, nullptr},
        {KeepOutRectangle{0, 0, 0, 5}, 0, 10, 0, "A keep-out rectangle needs a width and a depth"},
        {KeepOutCircle{1, 1, 0}, 0, 10, 0, "A keep-out circle needs a radius"},
        {KeepOutPath{id}, 0, 10, 0, nullptr},
    };
    for (const auto& c : cases) {
        auto r = validate_keep_out(id, "Clamp", c.shape, c.bottom, c.top, c.margin, Frame::Work);
        if (c.error == nullptr) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->name, "Clamp");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
}

}  // namespace
}  // namespace rid_uri::project::setup_test
