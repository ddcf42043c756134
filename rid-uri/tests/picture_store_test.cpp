// A project's pictures: the same picture attached to many operations (or
// kept by their undo steps) held once and counted once, a new picture that
// does not fit beside the held ones refused whole, and a project file whose
// operations store the same PNG loaded with one picture between them.

#include "rid_uri/operation/laser/picture_store.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_meter.hpp"
#include "project_save_support.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/operation/laser/image_encode.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/project/project_save.hpp"
#include "temp_dir.hpp"

namespace rid_uri::operation::picture_store_test {
namespace {

using project::test_support::SmallProject;
using project::test_support::uuid;

// A grey ramp of `width` × `height` pixels with its PNG bytes, as an attach
// decodes it.
EngravingImage ramp(uint64_t width, uint64_t height, float shift) {
    EngravingImage picture;
    picture.width = width;
    picture.height = height;
    for (uint64_t i = 0; i < width * height; ++i) {
        picture.pixels.push_back(static_cast<float>(i % 251) / 251.0f * shift);
    }
    auto png = encode_operation_image(picture);
    EXPECT_TRUE(png);
    picture.image_data = png.value_or(std::vector<uint8_t>{});
    return picture;
}

TEST(PictureStore, APictureKeptTwiceIsHeldOnceAndCountedOnce) {
    PictureStore store;
    const EngravingImage picture = ramp(40, 30, 1.0f);
    auto first = store.keep(picture).value();
    auto again = store.keep(picture).value();
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(store.find(*picture.image_data).get(), first.get());
    EXPECT_EQ(store.held_count(), 1u);
    EXPECT_EQ(store.held_bytes(), picture_bytes(*first));

    // Other bytes are another picture; a picture without bytes is found by
    // its pixels.
    const auto other = store.keep(ramp(40, 30, 0.5f)).value();
    EXPECT_NE(other.get(), first.get());
    EngravingImage bare = picture;
    bare.image_data.reset();
    const auto bare_kept = store.keep(bare).value();
    EXPECT_EQ(store.keep(bare).value().get(), bare_kept.get());
    EXPECT_EQ(store.held_count(), 3u);
    EXPECT_FALSE(store.find(std::vector<uint8_t>{1, 2, 3}));

    // What nobody holds any more is not counted.
    const uint64_t first_bytes = picture_bytes(*first);
    const uint64_t before = store.held_bytes();
    const std::weak_ptr<const EngravingImage> gone = first;
    first.reset();
    again.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(store.held_bytes(), before - first_bytes);
    EXPECT_EQ(store.held_count(), 2u);
}

TEST(PictureStore, ANewPictureThatDoesNotFitIsRefusedWhole) {
    const EngravingImage a = ramp(64, 64, 1.0f);
    const EngravingImage b = ramp(64, 64, 0.9f);
    const EngravingImage c = ramp(64, 64, 0.8f);
    const uint64_t one = picture_bytes(a);
    PictureStore store(one * 5 / 2);
    const auto kept_a = store.keep(a).value();
    const auto kept_b = store.keep(b).value();
    const auto refused = store.keep(c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message(),
              picture_budget_refusal(picture_bytes(c), 2 * one, one * 5 / 2));
    EXPECT_TRUE(refused.error().message().starts_with("the picture would take 1 MiB beside the "))
        << refused.error().message();
    EXPECT_EQ(store.held_count(), 2u);
    // The same picture again takes nothing new, even when the store is full.
    EXPECT_EQ(store.keep(a).value().get(), kept_a.get());
}

// Twenty raster operations burning one picture, saved and opened again:
// the file stores the PNG for each, the open decodes it once and every
// operation shares that one picture.
TEST(PictureStore, AProjectOpenedSharesThePictureItsOperationsStore) {
    rid_uri::test_support::TempDir dir{"picture-store"};
    const std::filesystem::path path = dir.file("pictures.vlrn");
    const EngravingImage picture = ramp(600, 400, 1.0f);
    {
        SmallProject fixture;
        for (int i = 0; i < 20; ++i) {
            auto raster = LaserRasterOperation::create(uuid(100 + i), "Picture");
            raster->set_image(picture);
            ASSERT_TRUE(fixture.project->add_operation(raster));
        }
        ASSERT_TRUE(project::save_project_file(fixture.project, path));
    }
    std::shared_ptr<project::Project> opened;
    const auto allocation = lib_base::test::measure_allocation([&] {
        auto loaded = loader::open_project_file(path);
        ASSERT_TRUE(loaded) << loaded.error().message();
        opened = *loaded;
    });
    ASSERT_TRUE(opened);
    std::vector<const EngravingImage*> held;
    for (const auto& node : opened->root_group()->children()) {
        if (const auto* raster = dynamic_cast<const LaserRasterOperation*>(node.get())) {
            held.push_back(raster->picture().get());
        }
    }
    ASSERT_EQ(held.size(), 20u);
    for (const EngravingImage* p : held) {
        EXPECT_EQ(p, held.front());
    }
    EXPECT_EQ(opened->pictures().held_count(), 1u);
    // Found by the bytes the operations were saved with.
    EXPECT_EQ(opened->pictures().find(*picture.image_data).get(), held.front());
    // One picture's plane and bytes, not twenty.
    EXPECT_LT(allocation.held, static_cast<int64_t>(3 * picture_bytes(picture)));
}

}  // namespace
}  // namespace rid_uri::operation::picture_store_test
