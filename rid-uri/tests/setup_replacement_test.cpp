// The setup routes' engine side: whole keep-out and waste-area lists put in
// one entry at a time, and the two-sided setting changed with the operation
// tree following it.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/loader/operation_group_tree.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project::setup_replacement_test {
namespace {

using lib_base::Uuid;

// Builds three sides from (x0, y0) and adds the fourth only for a closed path. The open form
// therefore has a real gap, and its closed flag agrees with its segments.
path::PathPtr square(double x0, double y0, double size, std::string name, bool closed = true) {
    const double x1 = x0 + size;
    const double y1 = y0 + size;
    path::SegmentList segments{path::PathSegment::line({x0, y0, 0}, {x1, y0, 0}),
                               path::PathSegment::line({x1, y0, 0}, {x1, y1, 0}),
                               path::PathSegment::line({x1, y1, 0}, {x0, y1, 0})};
    if (closed) {
        segments.push_back(path::PathSegment::line({x0, y1, 0}, {x0, y0, 0}));
    }
    return std::make_shared<path::BasePath>(Uuid::new_v4(), std::move(name), std::move(segments),
                                            closed);
}

// The listener holds this, so a Board has to stay where it was built: in a copy, events would
// still go to the seen list of the first one.
struct Board {
    std::shared_ptr<Project> project =
        Project::create("Board", "Oak", Vec3{300, 200, 18}, Machine::create("M"));
    // An outline round two holes, and an open line inside it.
    path::PathPtr outline = square(10, 10, 100, "outline");
    path::PathPtr hole_a = square(20, 20, 10, "a");
    path::PathPtr hole_b = square(50, 20, 10, "b");
    path::PathPtr line = square(70, 70, 5, "line", false);
    std::vector<std::string> seen;

    // The part goes in before the listener is added, so events from setting up the paths do not
    // appear in seen.
    Board() {
        part::PathMap paths;
        for (const auto& p : {outline, hole_a, hole_b, line}) {
            paths.emplace(p->id(), p);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", paths));
        project->events()->add_listener(
            std::nullopt,
            [this](const property::PropertyChangeEvent& e) { seen.push_back(e.name); });
    }
    // The tests compare two readings of this id, so its starting value does not matter.
    uint64_t requests() const { return project->generation_state()->requested_id(); }
};

// Passing an id lets two keep-outs share one, which the replacement test needs; otherwise a new id
// is made on each call.
KeepOut rectangle(std::string name, std::optional<Uuid> id = std::nullopt) {
    return validate_keep_out(id.value_or(Uuid::new_v4()), std::move(name),
                             KeepOutRectangle{0, 0, 10, 10}, 0, 20, 0, Frame::Work)
        .value();
}

// The path id is not looked up here. An unknown or open path gets through this helper and is
// refused later, by replace_keep_outs.
KeepOut on_path(const Uuid& path_id) {
    return validate_keep_out(Uuid::new_v4(), "Path", KeepOutPath{path_id}, 0, 20, 0, Frame::Work)
        .value();
}

TEST(ReplaceKeepOuts, OneChangeAtATimeAndTheLaterOfOneIdInTheEarliersPlace) {
    Board b;
    const KeepOut a = rectangle("A");
    const KeepOut c = rectangle("C");
    b.project->set_keep_outs({a, c});
    // Read after set_keep_outs, so the difference of five below counts the steps of the
    // replacement alone.
    const uint64_t before = b.requests();

    const Uuid shared = Uuid::new_v4();
    KeepOut first = rectangle("first", shared);
    KeepOut second = rectangle("second", shared);
    const KeepOut third = on_path(b.outline->id());
    // first and second share an id with third between them. second takes over the place of first,
    // so the result is second, third and not third, second. It still counts as an addition of its
    // own.
    ASSERT_TRUE(b.project->replace_keep_outs({first, third, second}));
    EXPECT_EQ(b.project->keep_outs(), (std::vector<KeepOut>{second, third}));
    // Two removals, three additions: each announced and scheduled alone.
    EXPECT_EQ(b.seen, std::vector<std::string>(5, "keepOuts"));
    EXPECT_EQ(b.requests(), before + 5);

    // The same list again changes nothing that a listener sees, but each
    // step still asks for generation.
    b.seen.clear();
    ASSERT_TRUE(b.project->replace_keep_outs({second, third}));
    EXPECT_EQ(b.seen.size(), 4u);  // two removals and two additions
}

TEST(ReplaceKeepOuts, AnOutlineThatCannotBeBuiltStopsTheRun) {
    Board b;
    const KeepOut kept = rectangle("kept");
    const Uuid missing = Uuid::new_v4();
    // The entries are taken in order: kept goes in, the unknown path is refused, and the rectangle
    // called never is not reached.
    auto refused = b.project->replace_keep_outs({kept, on_path(missing), rectangle("never")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "No path " + missing.to_string() + " in the project");
    // What came before the refusal stays; the caller puts its list back.
    EXPECT_EQ(b.project->keep_outs(), std::vector<KeepOut>{kept});

    // The old list is removed before the first entry is tried. With that entry refused, kept is
    // gone too and the list ends up empty.
    refused = b.project->replace_keep_outs({on_path(b.line->id())});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Path line is open; a keep-out is the area of a closed path");
    EXPECT_TRUE(b.project->keep_outs().empty());
}

TEST(ReplaceWasteAreas, AreasAreCheckedAsTheyAreAppended) {
    Board b;
    // One waste area may name several paths; both holes are closed, as an area requires.
    const WasteArea holes =
        WasteArea::create({b.hole_a->id(), b.hole_b->id()}, -0.5, WasteSide::Inside).value();
    const WasteArea round = WasteArea::create({b.outline->id()}, -3, WasteSide::Outside).value();
    ASSERT_TRUE(b.project->replace_waste_areas({holes, round}));
    EXPECT_EQ(b.project->waste_areas(), (std::vector<WasteArea>{holes, round}));
    EXPECT_EQ(b.seen, std::vector<std::string>(2, "wasteAreas"));

    // OUTSIDE round a hole: the outline and the other paths lie outside it.
    b.seen.clear();
    // hole_a spans 20 to 30 on both axes, while the outline spans 10 to 110 and hole_b starts at x
    // = 50, so both reach outside it.
    const WasteArea around_hole =
        WasteArea::create({b.hole_a->id()}, -3, WasteSide::Outside).value();
    auto refused = b.project->replace_waste_areas({holes, around_hole});
    ASSERT_FALSE(refused);
    // Every other path has points outside the hole: the first in map order is named.
    std::string first_other;
    // The path ids are made anew on each run, so the map order changes between runs. The expected
    // name is looked up in the same map instead of being written down.
    for (const auto& [id, path] : b.project->parts().front()->paths()) {
        if (id != b.hole_a->id()) {
            first_other = *path->name();
            break;
        }
    }
    EXPECT_EQ(
        refused.error().message(),
        "Path " + first_other + " lies outside the selected path, so its outside cannot be waste");
    // holes was appended before around_hole was refused, and it stays.
    EXPECT_EQ(b.project->waste_areas(), std::vector<WasteArea>{holes});
    // Two removals, then one addition before the refusal.
    EXPECT_EQ(b.seen, std::vector<std::string>(3, "wasteAreas"));

    const Uuid missing = Uuid::new_v4();
    // WasteArea::create accepts an id without knowing the project, so value() succeeds here and
    // the refusal comes from replace_waste_areas.
    refused = b.project->replace_waste_areas(
        {WasteArea::create({missing}, -1, WasteSide::Inside).value()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "No path " + missing.to_string() + " in the project");
    // The open line is found in the project this time, so the message gives its name instead of
    // its id.
    refused = b.project->replace_waste_areas(
        {WasteArea::create({b.line->id()}, -1, WasteSide::Inside).value()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Path line is open; waste is the area of a closed path");
}

// Lists direct children in tree order and does not descend, so a comparison checks both membership
// and order at one level.
std::vector<std::string> child_names(const operation::OperationGroup& group) {
    std::vector<std::string> names;
    for (const auto& child : group.children()) {
        names.push_back(child->name());
    }
    return names;
}

// The last argument follows from the pins: pins(82.5, 517.5) passes 435. Equal arguments give
// equal settings, which the test relies on when it stores the same one twice.
TwoSided pins(double x1, double x2) {
    return TwoSided::create(Turn::EndForEnd, Xy{x1, 20}, Xy{x2, 20}, 6.1, x2 - x1).value();
}

TEST(ChangeTwoSided, TheTreeFollowsTheSetting) {
    Board b;
    Project& p = *b.project;
    const auto& root = p.root_group();
    // A and B are added while the project is still one-sided, so they start directly under Root
    // and have to be moved when the sides appear.
    for (const char* name : {"A", "B"}) {
        ASSERT_TRUE(p.add_operation(operation::OperationGroup::create(name)));
    }
    const uint64_t before = b.requests();
    ASSERT_TRUE(loader::change_two_sided(p, pins(82.5, 517.5)));
    EXPECT_EQ(child_names(*root), (std::vector<std::string>{"Top", "Bottom"}));
    // The handle is kept to the end of the test, so the group can still be asked for its project
    // after it has left the tree.
    const auto top = side_group(p, operation::Side::Top);
    ASSERT_TRUE(top);
    EXPECT_EQ(child_names(*top), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(std::count(b.seen.begin(), b.seen.end(), "twoSided"), 1);
    // The number of requests is not pinned down, since the tree changes may ask for generation as
    // well as the setting itself.
    EXPECT_GT(b.requests(), before);

    // The same setting again: stored, scheduled, not announced.
    b.seen.clear();
    const uint64_t again = b.requests();
    ASSERT_TRUE(loader::change_two_sided(p, pins(82.5, 517.5)));
    EXPECT_EQ(std::count(b.seen.begin(), b.seen.end(), "twoSided"), 0);
    EXPECT_GT(b.requests(), again);

    // One-sided while Bottom holds something: refused, nothing changed.
    const auto bottom = side_group(p, operation::Side::Bottom);
    ASSERT_TRUE(bottom);
    // One operation group in Bottom is enough to block the change. The handle is kept so that the
    // same node can be taken out again.
    auto back = operation::OperationGroup::create("Back");
    ASSERT_TRUE(bottom->add_child(back));
    auto refused = loader::change_two_sided(p, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Move or delete the operations in Bottom before making the project one-sided");
    // The setting is compared in full, to show that the refusal came before anything was stored.
    EXPECT_EQ(p.two_sided(), pins(82.5, 517.5));

    // Emptied, Bottom lets go: Top's nodes take its place under Root, and
    // both side groups leave the project.
    bottom->remove_child(back);
    // After stands behind the two side groups. The order A, B, After below shows that the nodes of
    // Top are put in where Top was; appending them at the end would give After, A, B.
    ASSERT_TRUE(root->add_child(operation::OperationGroup::create("After")));
    b.seen.clear();
    ASSERT_TRUE(loader::change_two_sided(p, std::nullopt));
    EXPECT_EQ(p.two_sided(), std::nullopt);
    EXPECT_EQ(child_names(*root), (std::vector<std::string>{"A", "B", "After"}));
    EXPECT_EQ(top->project(), nullptr);
    // The parent link has to follow the move as well as the child list, or A would still point at
    // the detached Top.
    EXPECT_EQ(root->children().front()->core().parent(), root);
    EXPECT_EQ(std::count(b.seen.begin(), b.seen.end(), "twoSided"), 1);
}

}  // namespace
}  // namespace rid_uri::project::setup_replacement_test
