#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "operation_test_support.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/laser/laser_stippling.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::project::laser_image_test {
namespace {

using lib_base::Uuid;
using operation::EngravingImage;
using operation::LaserHalftoneOperation;
using operation::LaserRasterOperation;
using operation::LaserStipplingOperation;
using property::PropertyValue;
using toolpath::plan::CutSegment;

EngravingImage picture(uint64_t w, uint64_t h, float grey) {
    return EngravingImage{w, h, std::vector<float>(w * h, grey), std::nullopt};
}

EngravingImage one_row(std::vector<float> pixels) {
    const uint64_t w = pixels.size();
    return EngravingImage{w, 1, std::move(pixels), std::nullopt};
}

std::vector<double> sweeps_of(const operation::Row& row) {
    return {row.sweeps().begin(), row.sweeps().end()};
}

std::vector<uint32_t> powers_of(const operation::Row& row) {
    return {row.powers().begin(), row.powers().end()};
}

// A project of 6 mm stock with a 0.2 mm laser and a preset, the operation
// in it at 6000 mm/min on a machine accelerating 1000 mm/s² on both axes.
template <typename Op>
struct ImageJob {
    std::shared_ptr<Project> project;
    tool::SharedTool laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                                     tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    std::shared_ptr<Op> op = Op::create(Uuid::new_v4(), "Picture");

    ImageJob() {
        Machine machine = Machine::create("M");
        machine.x_acceleration = 1000;
        machine.y_acceleration = 1000;
        project = Project::create("P", "Oak", Vec3{300, 200, 6}, std::move(machine));
        project->add_tool(laser);
        const auto preset = test_support::preset_for(*project, laser, "burn");
        EXPECT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(preset->id());
        op->core().set_h_feed_rate(6000);
    }
    void set(std::string_view key, PropertyValue value) {
        const auto done = op->set_property(key, value);
        ASSERT_TRUE(done) << done.error().message();
    }
    std::vector<std::string> issues() const {
        std::vector<std::string> out;
        for (const auto& issue : op->issues()) {
            out.push_back(issue.message);
        }
        return out;
    }
};

TEST(EngravingImage, ReadsWhiteOutsideAndSamplesBilinearInside) {
    EngravingImage image{3, 2, {0.0f, 0.5f, 1.0f, 0.25f, 0.75f}, std::nullopt};
    EXPECT_EQ(image.value(1, 0), 0.5f);
    // The list is one pixel short: the missing one reads white.
    EXPECT_EQ(image.value(2, 1), 1.0f);
    EXPECT_EQ(image.value(3, 0), 1.0f);
    // On the last column the nearest pixel; half a pixel before it bilinear.
    EXPECT_EQ(image.sample(2.0, 0.0), 1.0f);
    EXPECT_FLOAT_EQ(image.sample(0.5, 0.0), 0.25f);
    EXPECT_FLOAT_EQ(image.sample(0.5, 0.5), 0.375f);
    // Outside: the nearest pixel, clamped; a NaN reads as 0.
    EXPECT_EQ(image.sample(-3.0, 0.2), 0.0f);
    EXPECT_EQ(image.sample(std::nan(""), 0.0), 0.0f);
    EXPECT_EQ(EngravingImage{}.sample(0.3, 0.3), 1.0f);
}

TEST(ImageLaser, FootprintPictureChecksAndImageEvents) {
    const auto loose = LaserRasterOperation::create(Uuid::new_v4(), "Loose");
    EXPECT_FALSE(*loose->footprint());
    EngravingImage dot = picture(10, 10, 1.0f);
    dot.pixels[5 * 10 + 3] = 0.0f;
    loose->set_image(dot);
    ASSERT_TRUE(loose->set_property("dpmm", PropertyValue::of_double(2.0)));
    const auto footprint = loose->footprint();
    ASSERT_TRUE(footprint && *footprint);
    EXPECT_EQ((*footprint)->polygons()[0].vertices(),
              // Row 5 of 10 lies four rows above the bottom edge: the top row
              // burns at the top.
              (std::vector<lib_polygon::Vec2>{{1.5, 2.0}, {2.0, 2.0}, {2.0, 2.5}, {1.5, 2.5}}));
    // Whoever asks gets a copy.
    auto copy = loose->image();
    ASSERT_TRUE(copy);
    copy->pixels[0] = 0.0f;
    EXPECT_EQ(loose->image()->pixels[0], 1.0f);

    int events = 0;
    loose->core().events().add_listener("image", [&](const auto&) { ++events; });
    loose->set_image(dot);
    EXPECT_EQ(events, 0);
    loose->set_image(std::nullopt);
    loose->set_image(std::nullopt);
    EXPECT_EQ(events, 2);

    ImageJob<LaserHalftoneOperation> job;
    EXPECT_EQ(job.issues(), (std::vector<std::string>{"Image must be set"}));
    job.op->set_image(dot);
    job.set("dpmm", PropertyValue::of_double(0.0));
    EXPECT_EQ(job.issues(), (std::vector<std::string>{"Dots per mm must be greater than 0"}));
    const auto refused = job.op->generate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(operation::operation_type_name(*job.op), "laser_halftone");
}

TEST(LaserRaster, RowsFromTheFirstToTheLastDarkPixel) {
    auto rows = operation::raster_rows(one_row({1, 1, 0, 1, 1, 1, 1, 0, 1, 1}), 1.0, 0, 255);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(sweeps_of((*rows)[0]), (std::vector<double>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(powers_of((*rows)[0]), (std::vector<uint32_t>{255, 0, 0, 0, 0, 255}));
    rows = operation::raster_rows(one_row({0.995f, 0.0f, 0.5f, 0.995f, 0.0f, 0.99f}), 0.5, 0, 255);
    ASSERT_TRUE(rows);
    EXPECT_EQ(sweeps_of((*rows)[0]), (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5}));
    EXPECT_EQ(powers_of((*rows)[0]), (std::vector<uint32_t>{255, 128, 1, 255}));
    // A minimum above the maximum inverts the mapping, clamped to it.
    rows = operation::raster_rows(one_row({0.0f, 1.0f, 0.0f}), 1.0, 300, 200);
    ASSERT_TRUE(rows);
    EXPECT_EQ(powers_of((*rows)[0]), (std::vector<uint32_t>{200, 200, 200}));
    rows = operation::raster_rows(picture(4, 4, 0.99f), 1.0, 0, 255);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
}

TEST(LaserRaster, ScanParametersFromFeedAndMachine) {
    const operation::ScanParams p =
        operation::image_scan_parameters(100.0, 1000, 1000, 0.1, 0.0, true);
    EXPECT_EQ(p.overscan, 5.0);
    EXPECT_TRUE(p.accel_aware);
    EXPECT_EQ(p.turn_radius, 10.0);
    EXPECT_EQ(p.wide_turn_extension, 0.5);
    EXPECT_DOUBLE_EQ(p.tight_turn_radius, 0.9);
    EXPECT_DOUBLE_EQ(p.tight_turn_extension, 5.05);
    const operation::ScanParams still =
        operation::image_scan_parameters(100.0, 0, 0, 3.0, 0.0, false);
    EXPECT_FALSE(still.accel_aware);
    EXPECT_EQ(still.overscan, 3.0);
}

TEST(LaserRaster, Generate) {
    ImageJob<LaserRasterOperation> job;
    job.op->core().set_h_feed_rate(std::nullopt);
    EXPECT_EQ(job.op->generate().error().message(), "Image must be set for raster operation");
    job.op->set_image(picture(8, 4, 1.0f));
    EXPECT_EQ(job.op->generate().error().message(), "Horizontal feed rate must be specified");
    job.op->core().set_h_feed_rate(6000);
    auto groups = job.op->generate();
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->empty());

    job.op->set_image(picture(8, 4, 0.5f));
    groups = job.op->generate();
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_FALSE((*groups)[0].keep_order);
    ASSERT_EQ((*groups)[0].paths.size(), 1u);
    size_t burning = 0;
    for (const CutSegment& s : (*groups)[0].paths[0].segments()) {
        if (s.power && *s.power > 0) {
            EXPECT_EQ(*s.power, 128u);
            ++burning;
        }
    }
    EXPECT_EQ(burning, 32u);
    EXPECT_FALSE(job.op->laser_power());
    EXPECT_EQ(job.op->power(), 255);
    job.set("maxPower", PropertyValue::of_int(-1));
    const auto negative = job.op->generate();
    ASSERT_FALSE(negative);
    EXPECT_NE(negative.error().message().find("maxPower"), std::string::npos);
}

TEST(LaserHalftone, RunsAndDithering) {
    auto rows = operation::halftone_rows(one_row({1, 0, 0, 1, 0, 1}), 0.1, 700);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const auto sweeps = sweeps_of((*rows)[0]);
    ASSERT_EQ(sweeps.size(), 4u);
    EXPECT_DOUBLE_EQ(sweeps[0], 0.1);
    EXPECT_DOUBLE_EQ(sweeps[1], 0.3);
    EXPECT_DOUBLE_EQ(sweeps[2], 0.4);
    EXPECT_DOUBLE_EQ(sweeps[3], 0.5);
    EXPECT_EQ(powers_of((*rows)[0]), (std::vector<uint32_t>{700, 0, 700}));
    rows = operation::halftone_rows(one_row({0, 0, 0}), 0.5, 1);
    EXPECT_EQ(sweeps_of((*rows)[0]), (std::vector<double>{0.0, 1.5}));

    // Floyd–Steinberg on a flat 0.5: white first, then 0.5 − 7/32 = 0.28125
    // turns black.
    const EngravingImage fs =
        operation::error_diffusion(picture(4, 1, 0.5f), operation::floyd_steinberg_kernel());
    EXPECT_EQ(fs.pixels[0], 1.0f);
    EXPECT_EQ(fs.pixels[1], 0.0f);
    EXPECT_FALSE(fs.image_data);
    // Ordered: half of each 4 × 4 block.
    const EngravingImage ordered = operation::ordered_dither(picture(4, 4, 0.5f));
    EXPECT_EQ(std::count(ordered.pixels.begin(), ordered.pixels.end(), 0.0f), 8);
    // Atkinson hands on six eighths of an error; black stays black.
    float share = 0.0f;
    for (const auto& k : operation::atkinson_kernel()) {
        share += k.weight;
    }
    EXPECT_EQ(share, 0.75f);
    const EngravingImage black =
        operation::error_diffusion(one_row({1, 0, 1, 1}), operation::atkinson_kernel());
    EXPECT_EQ(black.pixels, (std::vector<float>{1, 0, 1, 1}));
    // No dithering is a plain threshold below 0.5.
    const EngravingImage none =
        operation::dither(one_row({0.5f, 0.49f}), operation::DitherMethod::None);
    rows = operation::halftone_rows(none, 1.0, 9);
    EXPECT_EQ(sweeps_of((*rows)[0]), (std::vector<double>{1.0, 2.0}));
}

TEST(LaserHalftone, GenerateKeepsTheBlockOrder) {
    ImageJob<LaserHalftoneOperation> job;
    job.op->set_image(picture(20, 20, 0.3f));
    const auto groups = job.op->generate();
    ASSERT_TRUE(groups) << groups.error().message();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_TRUE((*groups)[0].keep_order);
    EXPECT_EQ(job.op->laser_power(), 255);
    job.set("power", PropertyValue::of_int(-2));
    EXPECT_FALSE(job.op->generate());
}

TEST(LaserStippling, Drand48Sequence) {
    operation::Drand48 zero(0);
    EXPECT_EQ(zero.next_double(), 0.730967787376657);
    EXPECT_EQ(zero.next_double(), 0.24053641567148587);
    operation::Drand48 one(1);
    EXPECT_EQ(one.next_double(), 0.7308781907032909);
    EXPECT_EQ(one.next_double(), 0.41008081149220166);
}

TEST(LaserStippling, Generate) {
    ImageJob<LaserStipplingOperation> job;
    EXPECT_EQ(job.op->generate().error().message(), "Image must be set for stippling operation");
    // One black pixel at 1 dot per mm: the first two doubles place the dot,
    // the second down from the picture's top edge.
    job.op->set_image(picture(1, 1, 0.0f));
    job.set("dpmm", PropertyValue::of_double(1.0));
    job.set("relaxationIterations", PropertyValue::of_int(0));
    job.op->set_seed(0);
    auto groups = job.op->generate();
    ASSERT_TRUE(groups) << groups.error().message();
    ASSERT_EQ(groups->size(), 1u);
    ASSERT_TRUE((*groups)[0].pulses);
    EXPECT_TRUE((*groups)[0].keep_order);
    EXPECT_EQ((*groups)[0].pulses->points,
              (std::vector<Point3D>{{0.730967787376657, 1.0 - 0.24053641567148587, 0.0}}));
    EXPECT_EQ((*groups)[0].pulses->times, (std::vector<int64_t>{40}));

    // A flat grey half: 50 dots in the millimetre square of 22.5 ms each,
    // rounded up; those nearer one another than the 0.2 mm spot fall
    // together into one dot, which burns for one dot's time, not theirs
    // added.
    job.op->set_image(picture(10, 10, 0.5f));
    job.set("dpmm", PropertyValue::of_double(10.0));
    job.set("relaxationIterations", PropertyValue::of_int(30));
    groups = job.op->generate();
    ASSERT_TRUE(groups);
    const auto& pulses = *(*groups)[0].pulses;
    ASSERT_LT(pulses.points.size(), 50u);
    ASSERT_GT(pulses.points.size(), 0u);
    for (size_t i = 0; i < pulses.points.size(); ++i) {
        EXPECT_EQ(pulses.times[i], 23);
        EXPECT_GE(pulses.points[i].x, 0.0);
        EXPECT_LE(pulses.points[i].x, 1.0);
        EXPECT_GE(pulses.points[i].y, 0.0);
        EXPECT_LE(pulses.points[i].y, 1.0);
    }
    // The same seed gives the same group; another seed other dots.
    const auto again = job.op->generate();
    EXPECT_EQ(again->front().pulses, (*groups)[0].pulses);
    job.op->set_seed(7);
    const auto other = job.op->generate();
    EXPECT_NE(other->front().pulses->points, pulses.points);
    // Outside a project there is no spot to merge within: all 50 dots.
    auto alone = LaserStipplingOperation::create(Uuid::new_v4(), "Alone");
    alone->set_image(picture(10, 10, 0.5f));
    ASSERT_TRUE(alone->set_property("dpmm", PropertyValue::of_double(10.0)));
    const auto all = alone->generate();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->front().pulses->points.size(), 50u);

    job.set("minPulseMs", PropertyValue::of_int(0));
    job.set("maxPulseMs", PropertyValue::of_int(0));
    EXPECT_EQ(job.issues(),
              (std::vector<std::string>{"The lightest dot's pulse must be at least 1 ms"}));
    // Every dot lasts 1 ms, those that fell together too.
    const auto shortest = job.op->generate();
    ASSERT_TRUE(shortest);
    const std::vector<int64_t>& times = shortest->front().pulses->times;
    EXPECT_EQ(times, std::vector<int64_t>(times.size(), 1));
    // A white picture burns nothing; a negative density is refused.
    job.op->set_image(picture(10, 10, 1.0f));
    EXPECT_TRUE(job.op->generate()->empty());
    job.set("dpmm", PropertyValue::of_double(-1.0));
    EXPECT_FALSE(job.op->generate());
}

TEST(LaserStippling, DotsStayOnThePicture) {
    ImageJob<LaserStipplingOperation> job;
    EngravingImage gradient = picture(30, 20, 1.0f);
    for (uint64_t r = 0; r < 20; ++r) {
        for (uint64_t c = 0; c < 30; ++c) {
            gradient.pixels[r * 30 + c] = static_cast<float>(c) / 30.0f;
        }
    }
    job.op->set_image(gradient);
    job.set("dpmm", PropertyValue::of_double(5.0));
    job.set("relaxationIterations", PropertyValue::of_int(50));
    const auto groups = job.op->generate();
    ASSERT_TRUE(groups);
    size_t left = 0;
    for (const Point3D& p : groups->front().pulses->points) {
        EXPECT_GE(p.x, 0.0);
        EXPECT_LE(p.x, 6.0);
        EXPECT_GE(p.y, 0.0);
        EXPECT_LE(p.y, 4.0);
        left += p.x < 3.0 ? 1 : 0;
    }
    // Darker on the left, so more dots there.
    EXPECT_GT(left, groups->front().pulses->points.size() / 2);
}

// A dark picture at a density far finer than the spot: most dots fall
// together, and none burns longer than the darkest dot's pulse. Two jobs
// made alike, each with a new operation, burn the same dots.
TEST(LaserStippling, FallenTogetherDotsBurnOnceAndJobsRepeat) {
    const auto dots_of = [] {
        ImageJob<LaserStipplingOperation> job;
        EngravingImage dark = picture(40, 40, 0.1f);
        for (uint64_t c = 0; c < 40; ++c) {
            dark.pixels[c] = 0.0f;
        }
        job.op->set_image(dark);
        job.set("dpmm", PropertyValue::of_double(20.0));
        job.set("maxPulseMs", PropertyValue::of_int(40));
        const auto groups = job.op->generate();
        EXPECT_TRUE(groups) << groups.error().message();
        return groups ? *groups->front().pulses : toolpath::plan::PulseSet{};
    };
    const toolpath::plan::PulseSet first = dots_of();
    // 40 × 40 pixels at 20 dpmm, nine tenths dark: 1,444 dots drawn on
    // 2 × 2 mm, where the 0.2 mm spot leaves room for a few dozen.
    ASSERT_GT(first.points.size(), 20u);
    EXPECT_LT(first.points.size(), 1444u / 10);
    for (const int64_t ms : first.times) {
        ASSERT_GE(ms, 5);
        ASSERT_LE(ms, 40);
    }
    EXPECT_EQ(dots_of(), first);
}

// A grey ramp burnt as dots: none nearer another than the spot, and the
// travel between them, from the origin on, no longer than twice a nearest
// neighbour walk over the same dots (measured here by brute force).
TEST(LaserStippling, DotsApartAndTravelShort) {
    ImageJob<LaserStipplingOperation> job;
    EngravingImage ramp = picture(40, 40, 1.0f);
    for (uint64_t r = 0; r < 40; ++r) {
        for (uint64_t c = 0; c < 40; ++c) {
            ramp.pixels[r * 40 + c] = static_cast<float>(c) / 40.0f;
        }
    }
    job.op->set_image(ramp);
    job.set("dpmm", PropertyValue::of_double(10.0));
    job.op->set_seed(3);
    const auto groups = job.op->generate();
    ASSERT_TRUE(groups) << groups.error().message();
    const std::vector<Point3D>& dots = groups->front().pulses->points;
    ASSERT_GT(dots.size(), 30u);
    const double spot = job.laser->diameter_at(0.0);
    for (size_t i = 0; i < dots.size(); ++i) {
        for (size_t j = i + 1; j < dots.size(); ++j) {
            ASSERT_GE(std::hypot(dots[i].x - dots[j].x, dots[i].y - dots[j].y), spot)
                << "dots " << i << " and " << j;
        }
    }
    double travel = 0.0;
    Point3D at{};
    for (const Point3D& p : dots) {
        travel += std::hypot(p.x - at.x, p.y - at.y);
        at = p;
    }
    double walk = 0.0;
    std::vector<bool> done(dots.size(), false);
    at = Point3D{};
    for (size_t step = 0; step < dots.size(); ++step) {
        size_t best = 0;
        double best_d = std::numeric_limits<double>::infinity();
        for (size_t j = 0; j < dots.size(); ++j) {
            const double d = std::hypot(dots[j].x - at.x, dots[j].y - at.y);
            if (!done[j] && d < best_d) {
                best = j;
                best_d = d;
            }
        }
        done[best] = true;
        walk += best_d;
        at = dots[best];
    }
    EXPECT_LE(travel, 2.0 * walk) << "travel " << travel << " mm, nearest walk " << walk << " mm";
}

}  // namespace
}  // namespace rid_uri::project::laser_image_test
