// Base parts, modifier layers, their caches and the invalidation chain.

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace rid_uri::part::part_modifier_test {
namespace {

using path::testing::expect_point_near;
using path::testing::path_of;
using path::testing::polyline;
using path::testing::pt;

path::PathPtr square_path(double x0, double y0, double size, std::string name) {
    return std::make_shared<path::BasePath>(path_of(
        polyline({pt(x0, y0), pt(x0 + size, y0), pt(x0 + size, y0 + size), pt(x0, y0 + size)},
                 true),
        true, std::move(name)));
}

std::shared_ptr<BasePart> part_with(std::initializer_list<path::PathPtr> paths) {
    PathMap map;
    for (const path::PathPtr& p : paths) {
        map.emplace(p->id(), p);
    }
    return std::make_shared<BasePart>(Uuid::new_v4(), "plate", std::move(map));
}

std::shared_ptr<TransformPart> shift(SharedPart base, double dx, double dy = 0.0) {
    auto layer =
        TransformPart::create(std::move(base), "Transform", Pivot::custom(0, 0), dx, dy, 1.0, 0.0);
    EXPECT_TRUE(layer.has_value());
    return *layer;
}

const Point3D& first_start(const PathMap& map) {
    return (*map.begin()->second->segments())[0].start;
}

// A part that runs a hook once, the first time its paths are read.
class HookPart final : public Part {
  public:
    HookPart(std::shared_ptr<BasePart> inner, std::function<void()> hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    std::string fmt() const override { return inner_->fmt(); }
    Uuid id() const override { return inner_->id(); }
    std::string name() const override { return inner_->name(); }
    PathMap paths() const override {
        if (hook_) {
            std::exchange(hook_, nullptr)();
        }
        return inner_->paths();
    }
    std::vector<std::shared_ptr<PathGroup>> path_groups() const override { return {}; }
    void add_path_group(std::shared_ptr<PathGroup>) override {}
    void remove_path_group(const Uuid&) override {}
    std::optional<ModifierView> as_modifier() const override { return std::nullopt; }
    const BasePart* as_base() const override { return nullptr; }
    void set_dependent(PartDependent dependent) override {
        inner_->set_dependent(std::move(dependent));
    }

  private:
    std::shared_ptr<BasePart> inner_;
    mutable std::function<void()> hook_;
};

TEST(BasePartTest, HoldsPathsAndGroups) {
    const path::PathPtr a = square_path(0, 0, 1, "a");
    auto part = part_with({a});
    EXPECT_EQ(part->fmt(), "BasePart[id=" + part->id().to_string() + ", name=plate, paths=1]");
    EXPECT_EQ(part->path(a->id()), a);
    EXPECT_EQ(part->path(Uuid::new_v4()), nullptr);
    EXPECT_EQ(part->as_base(), part.get());
    EXPECT_FALSE(part->as_modifier().has_value());

    const Uuid shared_id = Uuid::new_v4();
    part->add_path_group(std::make_shared<PathGroup>(shared_id, "one"));
    part->add_path_group(std::make_shared<PathGroup>(Uuid::new_v4(), "keep"));
    part->add_path_group(std::make_shared<PathGroup>(shared_id, "two"));
    part->remove_path_group(Uuid::new_v4());
    EXPECT_EQ(part->path_groups().size(), 3u);
    part->remove_path_group(shared_id);
    ASSERT_EQ(part->path_groups().size(), 1u);
    EXPECT_EQ(part->path_groups()[0]->name(), "keep");

    auto empty = std::make_shared<BasePart>(Uuid::new_v4(), "none");
    EXPECT_TRUE(empty->fmt().ends_with("paths=0]"));
}

TEST(PathGroupTest, MembersAndChildrenHaveNoDuplicates) {
    PathGroup group(Uuid::new_v4(), "g");
    const Uuid p = Uuid::new_v4();
    group.add_member(p);
    group.add_member(p);
    EXPECT_EQ(group.members().size(), 1u);
    const Uuid child_id = Uuid::new_v4();
    group.add_child(std::make_shared<PathGroup>(child_id, "c"));
    group.add_child(std::make_shared<PathGroup>(child_id, "c again"));
    ASSERT_EQ(group.children().size(), 1u);
    EXPECT_EQ(group.children()[0]->name(), "c");
}

TEST(PartModifierTest, LayersReportTheBaseIdentityAndNestTheirText) {
    auto base = part_with({square_path(0, 0, 10, "a")});
    base->add_path_group(std::make_shared<PathGroup>(Uuid::new_v4(), "g"));
    auto transform = shift(base, 1);
    auto flip =
        FlipPart::create(transform, "Flip", Pivot::anchored(PivotAnchor::Center), FlipAxis::X);
    EXPECT_EQ(flip->id(), base->id());
    EXPECT_EQ(flip->name(), "plate");
    EXPECT_EQ(flip->path_groups(), base->path_groups());
    EXPECT_EQ(flip->fmt(), "FlipPart[label=Flip, base=TransformPart[label=Transform, base=" +
                               base->fmt() + "]]");
    ASSERT_TRUE(flip->as_modifier().has_value());
    EXPECT_EQ(flip->as_modifier()->flip, flip.get());
    EXPECT_EQ(transform->as_modifier()->transform, transform.get());
    EXPECT_EQ(flip->as_base(), nullptr);
    flip->add_path_group(std::make_shared<PathGroup>(Uuid::new_v4(), "added"));
    EXPECT_EQ(base->path_groups().size(), 2u);
}

TEST(PartModifierTest, CachedPathsStayUntilInvalidated) {
    auto base = part_with({square_path(0, 0, 10, "a")});
    auto layer = shift(base, 5);
    const PathMap first = layer->paths();
    expect_point_near(first_start(first), pt(5, 0));
    const PathMap second = layer->paths();
    EXPECT_EQ(first.begin()->second, second.begin()->second);
    layer->core()->invalidate();
    EXPECT_NE(layer->paths().begin()->second, first.begin()->second);

    auto empty = shift(std::make_shared<BasePart>(Uuid::new_v4(), "empty"), 1);
    EXPECT_TRUE(empty->paths().empty());
    EXPECT_TRUE(empty->paths().empty());
}

TEST(PartModifierTest, DisabledLayerPassesTheBasePathsThrough) {
    const path::PathPtr a = square_path(0, 0, 10, "a");
    auto base = part_with({a});
    auto layer = shift(base, 5);
    layer->core()->set_enabled(false);
    EXPECT_EQ(layer->paths().begin()->second, a);
    layer->core()->set_enabled(true);
    expect_point_near(first_start(layer->paths()), pt(5, 0));
}

TEST(PartModifierTest, RenamesBeneathAreCaughtWithoutAnInvalidation) {
    const path::PathPtr a = square_path(0, 0, 10, "a");
    auto layer = shift(part_with({a}), 5);
    EXPECT_EQ(layer->paths().begin()->second->name(), "a");
    a->set_name("renamed");
    EXPECT_EQ(layer->paths().begin()->second->name(), "renamed");
}

// A part that counts the reads of its whole path map; one path is found
// without one.
class CountingPart final : public Part {
  public:
    explicit CountingPart(std::shared_ptr<BasePart> inner) : inner_(std::move(inner)) {}
    std::string fmt() const override { return inner_->fmt(); }
    Uuid id() const override { return inner_->id(); }
    std::string name() const override { return inner_->name(); }
    PathMap paths() const override {
        ++reads;
        return inner_->paths();
    }
    path::PathPtr path(const Uuid& path_id) const override { return inner_->path(path_id); }
    std::vector<std::shared_ptr<PathGroup>> path_groups() const override { return {}; }
    void add_path_group(std::shared_ptr<PathGroup>) override {}
    void remove_path_group(const Uuid&) override {}
    std::optional<ModifierView> as_modifier() const override { return std::nullopt; }
    const BasePart* as_base() const override { return nullptr; }
    void set_dependent(PartDependent dependent) override {
        inner_->set_dependent(std::move(dependent));
    }

    mutable int reads = 0;

  private:
    std::shared_ptr<BasePart> inner_;
};

TEST(PartModifierTest, APathLookupReadsTheCacheNotTheWholeMapBeneath) {
    const path::PathPtr a = square_path(0, 0, 10, "a");
    const path::PathPtr b = square_path(20, 0, 10, "b");
    auto beneath = std::make_shared<CountingPart>(part_with({a, b}));
    auto lower = shift(beneath, 5);
    auto upper = shift(lower, 0, 1);
    // The first lookup builds both layers' caches.
    const path::PathPtr first = upper->path(a->id());
    ASSERT_NE(first, nullptr);
    expect_point_near((*first->segments())[0].start, pt(5, 1));
    const int built = beneath->reads;
    EXPECT_GT(built, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(upper->path(a->id()), first);
        EXPECT_NE(upper->path(b->id()), nullptr);
        EXPECT_EQ(upper->path(Uuid::new_v4()), nullptr);
    }
    EXPECT_EQ(beneath->reads, built);

    // A rename beneath is seen by a lookup of that path; the other path's
    // lookups keep reading the cache.
    b->set_name("renamed");
    EXPECT_EQ(upper->path(a->id()), first);
    EXPECT_EQ(beneath->reads, built);
    EXPECT_EQ(upper->path(b->id())->name(), "renamed");
    const int renamed = beneath->reads;
    EXPECT_GT(renamed, built);
    EXPECT_EQ(upper->path(b->id())->name(), "renamed");
    EXPECT_EQ(beneath->reads, renamed);

    // An invalidation beneath drops every layer's cache above it.
    lower->core()->invalidate();
    const path::PathPtr rebuilt = upper->path(a->id());
    EXPECT_NE(rebuilt, first);
    expect_point_near((*rebuilt->segments())[0].start, pt(5, 1));
    const int invalidated = beneath->reads;
    EXPECT_GT(invalidated, renamed);
    EXPECT_EQ(upper->path(a->id()), rebuilt);
    EXPECT_EQ(beneath->reads, invalidated);
}

TEST(PartModifierTest, InvalidationReachesThroughStackedLayers) {
    const path::PathPtr a = square_path(0, 0, 10, "a");
    auto base = part_with({a});
    auto lower = shift(base, 5);
    auto upper = shift(lower, 0, 1);
    expect_point_near(first_start(upper->paths()), pt(5, 1));

    TransformParams params = lower->params();
    params.translate_x = 7;
    ASSERT_TRUE(lower->set_params(params).has_value());
    expect_point_near(first_start(upper->paths()), pt(7, 1));

    lower->set_translate_z(-2);
    expect_point_near(first_start(upper->paths()), pt(7, 1, -2));

    // A replaced path of the base reaches the top too.
    auto moved = std::make_shared<path::BasePath>(
        path::BasePath(a->id(), "a", polyline({pt(1, 1), pt(2, 1), pt(2, 2)}, true), true));
    ASSERT_TRUE(base->replace_path(a->id(), moved));
    expect_point_near(first_start(upper->paths()), pt(8, 2, -2));
    const path::PathPtr stranger = square_path(0, 0, 1, "stranger");
    EXPECT_TRUE(base->replace_path(stranger->id(), stranger));  // not held: nothing changes
    EXPECT_EQ(base->path(stranger->id()), nullptr);
}

TEST(PartModifierTest, ACallbackOfAReleasedLayerDoesNothing) {
    const path::PathPtr a = square_path(0, 0, 10, "a");
    auto base = part_with({a});
    std::weak_ptr<PartModifier> core;
    {
        auto layer = shift(base, 5);
        core = layer->core();
        (void)layer->paths();
    }
    EXPECT_TRUE(core.expired());
    // The callback left on the base finds no layer and does nothing.
    EXPECT_TRUE(base->replace_path(a->id(), std::make_shared<path::BasePath>(path::BasePath(
                                                a->id(), "a", path::SegmentList{}, true))));
    EXPECT_EQ(base->path(a->id())->segments()->size(), 0u);
}

TEST(PartModifierTest, ScaleMustBePositiveAndNothingIsInstalled) {
    auto base = part_with({square_path(0, 0, 10, "a")});
    int calls = 0;
    base->set_dependent(std::make_shared<std::function<void()>>([&calls] { ++calls; }));
    for (const double scale : {0.0, -1.0, std::nan("")}) {
        auto r =
            TransformPart::create(base, "T", Pivot::anchored(PivotAnchor::Center), 0, 0, scale, 0);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), CamError::invalid_argument("Scale must be positive"));
    }
    const lib_base::Uuid first_id = base->path_list()[0]->id();
    ASSERT_TRUE(base->replace_path(first_id, std::make_shared<path::BasePath>(path::BasePath(
                                                 first_id, "a", path::SegmentList{}, true))));
    EXPECT_EQ(calls, 1);

    auto layer = shift(base, 1);
    TransformParams bad = layer->params();
    bad.scale = 0;
    EXPECT_FALSE(layer->set_params(bad).has_value());
    EXPECT_EQ(layer->params().scale, 1.0);
}

TEST(PartModifierTest, ARebuildOverlappingAnInvalidationIsNotCached) {
    auto inner = part_with({square_path(0, 0, 10, "a")});
    std::shared_ptr<TransformPart> layer;
    // The change lands while the layer is reading the part beneath it.
    auto hooked = std::make_shared<HookPart>(inner, [&layer] { layer->set_translate_z(3); });
    layer = shift(hooked, 0);
    const PathMap first = layer->paths();
    const PathMap second = layer->paths();
    EXPECT_NE(first.begin()->second, second.begin()->second);
    expect_point_near(first_start(second), pt(0, 0, 3));
    EXPECT_EQ(layer->paths().begin()->second, second.begin()->second);
}

TEST(PartModifierTest, ATransformKeepsTheDogboneCornerSelection) {
    auto dog = path::DogbonePath::create(square_path(0, 0, 10, "pocket"),
                                         path::DogboneStyle::Corner, 2, path::CutSide::Inside);
    ASSERT_TRUE(dog.has_value());
    (*dog)->set_corners({pt(10, 10)});
    auto base = part_with({*dog});
    auto rotated =
        TransformPart::create(base, "T", Pivot::anchored(PivotAnchor::Center), 3, 4, 1.0, 90);
    ASSERT_TRUE(rotated.has_value());
    const path::PathPtr out = (*rotated)->paths().begin()->second;
    ASSERT_NE(out->as_dogbone(), nullptr);
    // One relieved corner: four walls, two of them trimmed, and one relief.
    EXPECT_EQ(out->segments()->size(), 5u);
    auto flipped =
        FlipPart::create(*rotated, "F", Pivot::anchored(PivotAnchor::Center), FlipAxis::Y);
    EXPECT_EQ(flipped->paths().begin()->second->segments()->size(), 5u);
}

}  // namespace
}  // namespace rid_uri::part::part_modifier_test

namespace rid_uri::part::part_modifier_test {
namespace {

TEST(PartInterfaceQueries, ModifierLayersAnswerOverTheirOwnPaths) {
    auto base = part_with({square_path(0, 0, 10, "outer"), square_path(2, 2, 2, "inner")});
    auto layer = shift(base, 100, 0);
    EXPECT_EQ(base->bounds(), (BoundingBox{0, 0, 10, 10}));
    EXPECT_EQ(layer->bounds(), (BoundingBox{100, 0, 110, 10}));
    EXPECT_EQ(layer->width(), 10.0);
    EXPECT_EQ(layer->height(), 10.0);
    EXPECT_EQ(layer->paths_in_bounds(BoundingBox{0, 0, 50, 50}).size(), 0u);
    EXPECT_EQ(layer->paths_in_bounds(BoundingBox{101, 1, 103, 3}).size(), 2u);
    path::PathPtr outer;
    path::PathPtr inner;
    for (const path::PathPtr& p : layer->path_list()) {
        (p->name() == "outer" ? outer : inner) = p;
    }
    ASSERT_TRUE(outer && inner);
    ASSERT_EQ(layer->paths_inside(*outer).size(), 1u);
    EXPECT_EQ(layer->paths_inside(*outer)[0], inner);
    ASSERT_EQ(layer->paths_containing(*inner).size(), 1u);
    EXPECT_EQ(layer->paths_containing(*inner)[0], outer);
    EXPECT_EQ(layer->paths_with_attribute({}).size(), 2u);
    EXPECT_EQ(layer->path(outer->id()), outer);
}

TEST(PartInterfaceQueries, ConcurrentReadersNeverKeepAStaleLayer) {
    const path::PathPtr a = square_path(0, 0, 10, "a");
    auto base = part_with({a});
    auto lower = shift(base, 0);
    auto upper = shift(lower, 0, 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    // One reader of the whole map, one of the path alone.
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                if (t == 0) {
                    (void)upper->paths();
                } else {
                    (void)upper->path(a->id());
                }
            }
        });
    }
    for (int i = 1; i <= 500; ++i) {
        TransformParams params = lower->params();
        params.translate_x = i;
        ASSERT_TRUE(lower->set_params(params).has_value());
    }
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    expect_point_near(first_start(upper->paths()), pt(500, 1));
    expect_point_near((*upper->path(a->id())->segments())[0].start, pt(500, 1));
}

}  // namespace
}  // namespace rid_uri::part::part_modifier_test
