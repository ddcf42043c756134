/*
 * Drives the generation run from collecting operations to the finished statistics and checks what
 * it stores and reports on the way. Most tests call the run directly on the test's thread through
 * the Job fixture, which raises the request counter and clears the recorded events first; one goes
 * through the scheduler and its workers. Failures reach the caller in two ways: some are recorded
 * on the state while the run itself returns success, others are returned as an error and leave the
 * state's status where it was. The last tests export the planned toolpath and measure how near the
 * written moves come to a clamp.
 */
#include "rid_uri/gcode/generation_run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generation_run_support.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/cancellation.hpp"
#include "rid_uri/gcode/export_job.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/stock_stage.hpp"

namespace rid_uri::gcode::generation_run_test {
namespace {

using namespace test_support;

// Once collecting finds no enabled operation the run goes straight to Complete, without creating a
// stock volume. The results tell two things apart: the merged toolpath is null, while the segment
// list exists and is empty.
TEST(GenerationRun, NothingToDoCompletesEmpty) {
    Job job;
    auto disabled = job.add("Disabled", job.mill_preset, {line(10, 40, 10, -1)});
    disabled->core().set_enabled(false);

    ASSERT_TRUE(job.run().has_value());
    EXPECT_EQ(job.seen->status_list(),
              (std::vector{GenerationStatus::CollectingOperations, GenerationStatus::Complete}));
    EXPECT_EQ(job.state->toolpath(), nullptr);
    ASSERT_NE(job.state->toolpath_segments(), nullptr);
    EXPECT_TRUE(job.state->toolpath_segments()->empty());
    EXPECT_EQ(job.state->stats(), std::nullopt);
    EXPECT_EQ(job.state->error(), nullptr);
}

// Operations that all lack their preset or its tool make no toolpath: the
// run fails saying so, naming the first and why, rather than completing.
TEST(GenerationRun, EveryOperationLeftOutFailsTheRun) {
    Job job;
    job.add("No preset", nullptr, {line(10, 40, 20, -1)});
    // The preset itself is in the project, but the tool id it names is a fresh one that no tool
    // there has. The operation is therefore left out for its tool and not for its preset.
    auto gone =
        tool::ToolPreset::create(Uuid::new_v4(), "Gone", Uuid::new_v4(), nullptr, std::nullopt);
    job.project->add_tool_preset(gone);
    job.add("Missing tool", gone, {line(10, 40, 30, -1)});

    // The run returns success although it failed: this kind of failure is recorded on the state,
    // so the status and the error have to be read there.
    ASSERT_TRUE(job.run().has_value());
    EXPECT_EQ(job.state->status(), GenerationStatus::Failed);
    ASSERT_NE(job.state->error(), nullptr);
    // Two operations were left out; the first in the tree is named with its reason and the
    // remaining one is counted, hence "1 more".
    EXPECT_EQ(job.state->error()->message(),
              "No operation produced a toolpath: No preset: Operation must have a tool preset "
              "(and 1 more operation)");
    EXPECT_EQ(job.state->stats(), std::nullopt);

    // One usable operation beside them: the run completes with its toolpath.
    job.add("Usable", job.mill_preset, {line(10, 40, 10, -1)});
    // The same project is run again, so this also checks that the error stored by the failed run
    // is cleared. The two unusable operations are still in the tree and do not stop the third.
    ASSERT_TRUE(job.run().has_value());
    EXPECT_EQ(job.state->status(), GenerationStatus::Complete);
    EXPECT_EQ(job.state->error(), nullptr);
}

// A pause needs no tool, so it is kept where another operation without a preset would be left out.
TEST(GenerationRun, ARootPauseTakesPartWithoutAPreset) {
    Job job;
    auto pause = operation::PauseOperation::create(Uuid::new_v4(), "Stop");
    ASSERT_TRUE(job.project->root_group()->add_child(pause));
    const auto kept = kept_root_nodes(*job.project);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], pause);

    ASSERT_TRUE(job.run().has_value());
    const auto statuses = job.seen->status_list();
    ASSERT_GE(statuses.size(), 3u);
    // Reaching the stock stage shows that the pause counted as something to do; with an empty list
    // the run would have gone from collecting to Complete.
    EXPECT_EQ(statuses[1], GenerationStatus::CreatingStockVolume);
    EXPECT_EQ(statuses.back(), GenerationStatus::Complete);
    EXPECT_NE(job.state->stats(), std::nullopt);
}

TEST(GenerationRun, StockSizeMustBePositive) {
    // One case for each way a size can be bad: zero, negative and not a number. NaN needs its own
    // case because every ordered comparison with it is false, so a test for "less than or equal to
    // zero" would let it through. The last case shows that a fractional size is accepted.
    const struct {
        project::Vec3 stock;
        const char* message;  // null: the run goes on
    } cases[] = {
        {{100, 0, 20}, "Stock size must be greater than zero in X, Y and Z; it is 100 × 0 × 20 mm"},
        {{100, 50, -0.25},
         "Stock size must be greater than zero in X, Y and Z; it is 100 × 50 × -0.25 mm"},
        {{std::nan(""), 50, 12},
         "Stock size must be greater than zero in X, Y and Z; it is NaN × 50 × 12 mm"},
        {{100, 50, 12.5}, nullptr},
    };
    for (const auto& c : cases) {
        Job job(c.stock);
        job.add("Cut", job.mill_preset, {line(10, 40, 10, -1)});
        ASSERT_TRUE(job.run().has_value());
        if (c.message == nullptr) {
            EXPECT_EQ(job.state->status(), GenerationStatus::Complete);
            continue;
        }
        EXPECT_EQ(job.state->status(), GenerationStatus::Failed);
        ASSERT_NE(job.state->error(), nullptr);
        EXPECT_EQ(job.state->error()->kind(), CamError::Kind::InvalidState);
        EXPECT_EQ(job.state->error()->message(), c.message);
        // The size is rejected while operations are being collected, before a stock volume is
        // created from it.
        EXPECT_EQ(job.seen->status_list(),
                  (std::vector{GenerationStatus::CollectingOperations, GenerationStatus::Failed}));
    }
}

TEST(GenerationRun, MarkingReportsEachOperation) {
    Job job;
    job.add("First", job.mill_preset, {line(10, 40, 10, -1)});
    // The nested group checks that operations are counted across the whole tree: the group adds
    // nothing to the total of 3, and numbering carries on inside it.
    auto group = operation::OperationGroup::with_id(Uuid::new_v4(), "Group", true, false);
    ASSERT_TRUE(job.project->root_group()->add_child(group));
    job.add("Second", job.mill_preset, {line(10, 40, 20, -1)}, group);
    job.add("Third", job.mill_preset, {line(10, 40, 30, -1)}, group);

    ASSERT_TRUE(job.run().has_value());
    std::vector<GenerationProgress> marking;
    for (const auto& p : job.seen->progress_list()) {
        // Reports of this stage that carry no operation name are skipped, leaving those made for
        // single operations.
        if (p.status == GenerationStatus::MarkingVolumes && p.operation_name) {
            marking.push_back(p);
        }
    }
    EXPECT_EQ(marking, (std::vector<GenerationProgress>{
                           {"First", 1, 3, GenerationStatus::MarkingVolumes},
                           {"Second", 2, 3, GenerationStatus::MarkingVolumes},
                           {"Third", 3, 3, GenerationStatus::MarkingVolumes},
                       }));
    EXPECT_EQ(job.state->status(), GenerationStatus::Complete);
}

// Calls the classification directly, without a run, so the operations need no cuts to plan. The
// job's stock is 12 mm thick, which is the thickness passed to two_sided_pass below.
TEST(GenerationRun, PassOfAnOperationOnATwoSidedJob) {
    Job job;
    job.two_sided(project::Turn::EndForEnd, {10, 25}, {90, 25});
    auto bottom = project::ensure_side_group(*job.project, operation::Side::Bottom);
    auto pin_holes = operation::PinHolesOperation::create(Uuid::new_v4(), "Holes");
    auto laser_check = operation::PinCheckOperation::create(Uuid::new_v4(), "Check");
    auto mill_check = operation::PinCheckOperation::create(Uuid::new_v4(), "Check by mill");
    for (const auto& node :
         std::vector<operation::SharedNode>{pin_holes, laser_check, mill_check}) {
        ASSERT_TRUE(job.project->root_group()->add_child(node));
    }
    laser_check->core().set_tool_preset_id(job.laser_preset->id());
    mill_check->core().set_tool_preset_id(job.mill_preset->id());
    // A pin check gets a pass of its own when it is cut by laser; by mill it is an ordinary Front
    // operation, here ending well above the bottom of the stock.
    mill_check->core().set_end_depth(-1.0);
    // Being below the Bottom group is what puts this one in the Back pass; its depth is not set.
    auto back = job.add("Back", job.mill_preset, {}, bottom);
    auto through = job.add("Through", job.mill_preset);
    // A millionth of a millimetre past the 12 mm bottom is already enough to count as cutting
    // through, while the -11.99 of the last operation is not.
    through->core().set_end_depth(-12.000001);
    auto burn = job.add("Burn", job.laser_preset);
    // The same depth as the milled one above, but a laser: it stays in the Front pass.
    burn->core().set_end_depth(-12.000001);
    auto shallow = job.add("Shallow", job.mill_preset);
    shallow->core().set_end_depth(-11.99);

    const struct {
        operation::SharedNode node;
        TwoSidedPass pass;
    } cases[] = {
        {pin_holes, TwoSidedPass::PinHoles},      {laser_check, TwoSidedPass::LaserPinCheck},
        {mill_check, TwoSidedPass::Front},        {back, TwoSidedPass::Back},
        {through, TwoSidedPass::FrontCutThrough}, {burn, TwoSidedPass::Front},
        {shallow, TwoSidedPass::Front},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(two_sided_pass(*c.node, 12.0), c.pass) << c.node->name();
    }
}

TEST(GenerationRun, TheBackStockIsTheFrontTurnedOverThePins) {
    // The stock is mirrored about the middle of the two pins. In the first row the middle is X 20,
    // so x becomes 40 - x and the stock from 0 to 100 lands on -60 to 40. In the second the zero
    // puts the stock at -5 to 95 while the pins keep their work coordinates, giving -55 to 45. In
    // the third Y is mirrored instead: 0 to 50 becomes -10 to 40.
    const struct {
        project::Turn turn;
        project::Xy pin1, pin2;
        project::Xy xy_zero;
        project::Xy front, back;  // the stocks' front-left corners
    } cases[] = {
        {project::Turn::EndForEnd, {10, 25}, {30, 25}, {0, 0}, {0, 0}, {-60, 0}},
        {project::Turn::EndForEnd, {10, 25}, {30, 25}, {5, 0}, {-5, 0}, {-55, 0}},
        {project::Turn::SideOverSide, {50, 10}, {50, 30}, {0, 0}, {0, 0}, {0, -10}},
    };
    for (const auto& c : cases) {
        Job job;
        job.two_sided(c.turn, c.pin1, c.pin2);
        job.project->set_xy_zero(c.xy_zero.x, c.xy_zero.y);
        auto bottom = project::ensure_side_group(*job.project, operation::Side::Bottom);
        auto back = job.add("Back", job.mill_preset, {line(10, 40, 10, -1)}, bottom);
        // Voxels of 0.5 mm, X 5 to 30 mm, Y 10 to 30 mm: inside both stocks.
        back->box = lib_voxel::VoxelBox{10, 20, -8, 60, 60, -2};
        auto front = job.add("Front", job.mill_preset, {line(10, 40, 10, -1)});
        // Keeps this operation above the 12 mm bottom, so that it belongs to the Front pass and
        // not to the one for cutting through.
        front->core().set_end_depth(-1.0);

        ASSERT_TRUE(job.run().has_value());
        ASSERT_EQ(job.state->status(), GenerationStatus::Complete);
        const double r = project::effective_voxel_resolution(*job.project);
        const double radius = generation::largest_tool_radius(job.project->tools());
        // The expected bounds come from the stock model itself, built with the same resolution and
        // largest tool radius as the job's, so the comparison does not depend on how the model
        // turns millimetres into voxels. Turning the stock over changes its corner and not its
        // size.
        const auto stock_at = [&](project::Xy corner) {
            return generation::create_stock_model(100, 50, 12, corner.x, corner.y, r, radius)
                .value()
                .grid->bounds();
        };
        ASSERT_NE(job.state->front_stock(), nullptr);
        ASSERT_NE(job.state->back_stock(), nullptr);
        EXPECT_EQ(job.state->front_stock()->bounds(), stock_at(c.front));
        EXPECT_EQ(job.state->back_stock()->bounds(), stock_at(c.back));

        // The Bottom operation claims its voxels in the back stock only.
        const auto marked = [](const lib_voxel::VoxelGrid& grid) {
            // Voxel (20, 40, -4) lies inside the box given to the Bottom operation, at about X 10,
            // Y 20 and 2 mm deep. Masking one bit keeps the rest of the voxel's value out of the
            // check.
            return (grid.material_at_voxel(20, 40, -4) & lib_voxel::kMarkedBit) != 0;
        };
        EXPECT_TRUE(marked(*job.state->back_stock()));
        EXPECT_FALSE(marked(*job.state->front_stock()));

        // Each segment carries its pass, the merged toolpath none; no pin
        // holes: no segment of theirs, and none counted.
        const auto segments = job.state->toolpath_segments();
        ASSERT_EQ(segments->size(), 2u);
        EXPECT_EQ((*segments)[0].pass, uint8_t(TwoSidedPass::Front));
        EXPECT_EQ((*segments)[1].pass, uint8_t(TwoSidedPass::Back));
        EXPECT_EQ(job.state->toolpath()->pass, std::nullopt);
        EXPECT_EQ(job.state->planned_groups(), (std::pair<uint64_t, uint64_t>{2, 2}));
    }
}

TEST(GenerationRun, MachineKindsMakeOneSegmentEach) {
    Job job;
    project::OptimizationConfig in_tree_order;
    // The whole configuration is replaced, so the coarse resolution the Job had set must be given
    // again.
    in_tree_order.voxel_resolution = 0.5;
    // With reordering off, the tree order of mill, laser, mill is what the run works from, and the
    // grouping seen below comes from the split by kind of machine alone.
    in_tree_order.cross_operation_ordering_enabled = false;
    job.project->set_optimization(in_tree_order);
    job.add("Mill 1", job.mill_preset, {line(10, 40, 10, -1)});
    job.add("Burn", job.laser_preset, {line(10, 40, 20, 0)});
    job.add("Mill 2", job.mill_preset, {line(10, 40, 30, -1)});

    ASSERT_TRUE(job.run().has_value());
    ASSERT_EQ(job.state->status(), GenerationStatus::Complete);
    const auto segments = job.state->toolpath_segments();
    // Two segments and not three: the laser operation sits between the milled ones in the tree,
    // yet both milled ones share the first segment.
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ((*segments)[0].kind, 0);
    EXPECT_EQ(span_names((*segments)[0]), (std::vector<std::string>{"Mill 1", "Mill 2"}));
    EXPECT_EQ((*segments)[1].kind, 1);
    EXPECT_EQ(span_names((*segments)[1]), (std::vector<std::string>{"Burn"}));
    // A job that is not two-sided leaves the pass unset.
    EXPECT_EQ((*segments)[0].pass, std::nullopt);
    EXPECT_EQ(job.state->planned_groups(), (std::pair<uint64_t, uint64_t>{3, 3}));
}

TEST(GenerationRun, OtherFaceGroupsJoinTheBackPass) {
    Job job;
    job.two_sided(project::Turn::EndForEnd, {10, 25}, {90, 25});
    auto tabs = job.add("Tabbed", job.mill_preset, {line(10, 40, 10, -1)});
    tabs->core().set_end_depth(-1.0);
    // The groups for the other face come from an operation that is itself in the Front pass, so
    // one operation ends up in two segments.
    tabs->other_face = {line(10, 40, 10, -2)};

    ASSERT_TRUE(job.run().has_value());
    ASSERT_EQ(job.state->status(), GenerationStatus::Complete);
    const auto segments = job.state->toolpath_segments();
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ((*segments)[0].pass, uint8_t(TwoSidedPass::Front));
    EXPECT_EQ((*segments)[1].pass, uint8_t(TwoSidedPass::Back));
    EXPECT_EQ(span_names((*segments)[1]), (std::vector<std::string>{"Tabbed"}));
    // Planned against the back stock from the mirrored origin (100, 0) and
    // turned back: the cut from X 10 to 40 ends up at X 60 to 90.
    double min_x = 1e9;
    // Starts far above any real coordinate, so if no cutting move were found the comparison with
    // 60 would fail. Rapids and moves at or above Z 0 are left out because they may pass anywhere.
    for (const auto& move : (*segments)[1].moves) {
        if (move.type == toolpath::plan::MoveType::Linear && move.target.z < 0) {
            min_x = std::min(min_x, move.target.x);
        }
    }
    // The pins at X 10 and 90 have their middle at 50, so x becomes 100 - x: the end of the cut at
    // X 40 becomes the smallest X, 60.
    EXPECT_NEAR(min_x, 60.0, 1e-9);
}

TEST(GenerationRun, MarkingStopsAtTheNextOperationOnceCancelled) {
    Job job;
    job.add("First", job.mill_preset, {line(10, 40, 10, -1)});
    auto second = job.add("Second", job.mill_preset, {line(10, 40, 20, -1)});
    auto third = job.add("Third", job.mill_preset, {line(10, 40, 30, -1)});
    // Held weakly because the project owns the operation through its tree and the operation owns
    // this callback; a shared pointer would close a cycle and keep the project alive.
    const std::weak_ptr<Project> project = job.project;
    second->while_measuring = [project] {
        if (const auto alive = project.lock()) {
            alive->request_generation();  // an edit: a newer request
        }
    };
    auto measured = std::make_shared<int>(0);
    third->while_measuring = [measured] { ++*measured; };

    const auto ran = job.run();
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().kind(), CamError::Kind::Cancelled);
    // The third operation is not measured at all: the newer request made while the second was
    // being measured is noticed before the next one starts.
    EXPECT_EQ(*measured, 0);
    const auto progress = job.seen->progress_list();
    ASSERT_FALSE(progress.empty());
    // Nothing is reported after the second operation, so the last progress stays in the marking
    // stage and no Cancelled status is seen here.
    EXPECT_EQ(progress.back(),
              (GenerationProgress{"Second", 2, 3, GenerationStatus::MarkingVolumes}));

    // A stage's error ends the run unrecorded, for the worker to store.
    second->while_measuring = nullptr;
    second->failure = CamError::invalid_state("End depth must be specified");
    const auto failed = job.run();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), *second->failure);
    EXPECT_EQ(job.state->status(), GenerationStatus::MarkingVolumes);
}

// The run's check reaches inside an operation's own work, in marking and
// in path preparation: asked there once the project's cancel is raised, it
// says stop, and the run ends Cancelled.
TEST(GenerationRun, AnOperationsOwnWorkAsksTheRunsCheck) {
    // Each round uses a new Job, since the cancel flag raised in the first would otherwise still
    // belong to the state under test.
    for (const bool while_marking : {true, false}) {
        SCOPED_TRACE(while_marking ? "marking" : "preparing paths");
        Job job;
        auto op = job.add("Long", job.mill_preset, {line(10, 40, 10, -1)});
        std::vector<bool> go_on;
        // Capturing by reference works because the run calls the hook on this thread while the job
        // and the list are both in scope.
        const auto work = [&] {
            go_on.push_back(check_cancelled().has_value());
            job.state->cancel_flag().store(true);
            go_on.push_back(check_cancelled().has_value());
        };
        (while_marking ? op->while_measuring : op->while_generating) = work;
        const auto ran = job.run();
        ASSERT_FALSE(ran.has_value());
        EXPECT_EQ(ran.error().kind(), CamError::Kind::Cancelled);
        // The exact pair also shows that the hook ran once, as a second call would have added two
        // more entries.
        EXPECT_EQ(go_on, (std::vector<bool>{true, false}));
        EXPECT_EQ(job.state->toolpath(), nullptr);
        // Outside the run's work nothing is installed.
        EXPECT_EQ(CancellationContext::current(), nullptr);
    }
}

// On several threads the operations are marked and prepared each on its
// own: the run cuts the stock as on one thread and ends the same, the
// reports of a stage counted 1, 2, ... as its operations start, and a
// stage's error is that of the first failing operation in tree order.
TEST(GenerationRun, OnThreadsMarkingAndPreparationEndAsOnOne) {
    // Twelve operations, cutting from Y 4 to Y 42.5, which stays within the 50 mm stock. The
    // failing variant differs in its two errors alone.
    const auto build = [](Job& job, bool failing) {
        for (int i = 0; i < 12; ++i) {
            const double y = 4.0 + 3.5 * i;
            auto op = job.add("Cut " + std::to_string(i), job.mill_preset, {line(10, 90, y, -1)});
            // Each box overlaps its neighbours': their marks meet in chunks.
            op->box = lib_voxel::VoxelBox{20, 5 * i, -4 - i, 170, 5 * i + 12, -1};
            // With two failures the later operation may be the first to fail in time when threads
            // are used; the error returned must still be the one of operation 4.
            if (failing && (i == 4 || i == 9)) {
                op->failure = CamError::invalid_state("Cut " + std::to_string(i) + " failed");
            }
        }
    };
    std::vector<std::pair<std::vector<uint64_t>, std::optional<generation::ToolpathStats>>> runs;
    for (const auto& execution :
         {lib_polygon::Execution::serial(), lib_polygon::Execution::with_threads(4)}) {
        SCOPED_TRACE(std::string(execution.name()));
        Job job;
        build(job, false);
        job.project->set_execution(execution);
        ASSERT_TRUE(job.run().has_value());
        ASSERT_EQ(job.state->status(), GenerationStatus::Complete);
        std::vector<uint64_t> counts;
        for (const auto& p : job.seen->progress_list()) {
            if (p.status == GenerationStatus::MarkingVolumes && p.operation_name) {
                // The counts are kept without the names, because on several threads the operations
                // may start in a different order from the tree's.
                counts.push_back(p.current);
            }
        }
        runs.emplace_back(counts, job.state->stats());

        Job broken;
        build(broken, true);
        broken.project->set_execution(execution);
        const auto failed = broken.run();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), "Cut 4 failed");
    }
    EXPECT_EQ(runs[0].first, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(runs[1].first, runs[0].first);
    ASSERT_TRUE(runs[0].second);
    EXPECT_GT(runs[0].second->operation_volume_mm3, 0.0);
    // The statistics are compared exactly, without a tolerance: the thread count must not change
    // even the last digit.
    EXPECT_EQ(runs[1].second, runs[0].second);
}

// A pocket beside a clamp, generated by the workers as an explicit request
// would start it.
struct PocketJob : Job {
    PocketJob() {
        path::SegmentList edge;
        const std::vector<std::pair<double, double>> corners = {
            {10, 10}, {40, 10}, {40, 40}, {10, 40}};
        // The modulo joins the last corner back to the first, so the four segments form a closed
        // ring and the outline can be created as closed.
        for (size_t i = 0; i < corners.size(); ++i) {
            const auto [ax, ay] = corners[i];
            const auto [bx, by] = corners[(i + 1) % corners.size()];
            edge.push_back(path::PathSegment::line({ax, ay, 0}, {bx, by, 0}));
        }
        auto outline = std::make_shared<path::BasePath>(path::BasePath::create("Edge", edge, true));
        project->add_part(std::make_shared<part::BasePart>(
            Uuid::new_v4(), "Part", part::PathMap{{outline->id(), outline}}));
        auto pocket = operation::pocket::PocketOperation::create(
            operation::pocket::PocketKind::Pocket, Uuid::new_v4(), "Pocket", outline, {});
        EXPECT_TRUE(project->root_group()->add_child(pocket));
        pocket->core().set_tool_preset_id(mill_preset->id());
        pocket->core().set_end_depth(-2.0);
        pocket->core().set_depth_of_cut(2.0);
        pocket->core().set_h_feed_rate(1000.0);
        pocket->core().set_v_feed_rate(300.0);
        // The clamp starts at X 50, 10 mm beyond the pocket's edge at X 40, so the pocket itself
        // is clear of it and the toolpath can be expected to have no intrusions.
        project->set_keep_outs(
            {project::validate_keep_out(Uuid::new_v4(), "Clamp",
                                        project::KeepOutRectangle{50, 10, 70, 40}, 0, 30, 1,
                                        project::Frame::Work)
                 .value()});
        // Without a debounce the scheduled run does not have to wait for further edits.
        state->set_debounce(0ms);
    }
};

TEST(GenerationRun, AScheduledPocketBesideAClampCompletes) {
    // The workers run the engine's generation once a program installs it,
    // as the server and the executable do when they start.
    install_generation_run();
    PocketJob job;
    std::optional<Toolpath> first;
    std::optional<generation::ToolpathStats> first_stats;
    for (int round = 0; round < 2; ++round) {
        // Must come before scheduling: the final progress of the previous round would otherwise
        // still be in the list, and wait_for_end would return at once with the old result.
        job.seen->clear();
        const uint64_t id = generation::schedule_generation(job.state, false);
        ASSERT_TRUE(job.seen->wait_for_end());
        EXPECT_EQ(job.state->highest_started_id(), id);
        ASSERT_EQ(job.state->status(), GenerationStatus::Complete) << job.state->error()->message();
        EXPECT_EQ(job.seen->status_list(), (std::vector{
                                               GenerationStatus::CollectingOperations,
                                               GenerationStatus::CreatingStockVolume,
                                               GenerationStatus::MarkingVolumes,
                                               GenerationStatus::PreparingPaths,
                                               GenerationStatus::PlanningToolpath,
                                               GenerationStatus::ComputingStats,
                                               GenerationStatus::Complete,
                                           }));
        // Each stage counts its own operations from the start, so the reports are turned into one
        // overall percentage, which may stand still but not fall from one report to the next.
        uint32_t percent = 0;
        for (const auto& p : job.seen->progress_list()) {
            const uint32_t now = generation::overall_percent(p);
            EXPECT_GE(now, percent) << generation::to_string(p.status) << " " << p.current;
            percent = now;
        }
        EXPECT_EQ(percent, 100u);
        {
            // The toolpath is stored before the statistics stage starts.
            std::lock_guard lock(job.seen->mutex);
            const auto& names = job.seen->events;
            const auto stats_stage =
                std::find(names.begin(), names.end(), "generationStatus:COMPUTING_STATS") -
                names.begin();
            // Turns a reverse search into a forward index: with five events and the last
            // "toolpath" at index 3, the distance to rend() is 4, and taking off 1 gives 3.
            const auto last_toolpath =
                names.rend() - std::find(names.rbegin(), names.rend(), "toolpath") - 1;
            EXPECT_LT(last_toolpath, stats_stage);
        }

        const auto toolpath = job.state->toolpath();
        ASSERT_NE(toolpath, nullptr);
        EXPECT_FALSE(toolpath->moves.empty());
        EXPECT_TRUE(toolpath->keep_out_intrusions.empty());
        const auto stats = job.state->stats();
        ASSERT_TRUE(stats.has_value());
        EXPECT_GT(stats->cutting_moves, 0u);
        EXPECT_GT(stats->estimated_duration_seconds, 0.0);
        // Most of the 30 × 30 × 2 mm pocket is claimed and cut.
        EXPECT_GT(stats->operation_volume_mm3, 1500.0);
        // The full pocket holds 1800 mm³, so the bound of 1500 above leaves room for corners the
        // round tool cannot reach and for the coarse voxels. This one compares the cut with what
        // was claimed and so does not depend on that loss.
        EXPECT_GT(stats->cut_volume_mm3, 0.9 * stats->operation_volume_mm3);
        // The first round keeps copies, and the second must reproduce them exactly: the same
        // project gives the same toolpath and statistics however often it is generated.
        if (round == 0) {
            first = *toolpath;
            first_stats = stats;
        } else {
            EXPECT_EQ(*toolpath, *first);
            EXPECT_EQ(stats, first_stats);
        }
    }
}

// Where the tool stands after each written move of a program: the X, Y and Z
// words of its G0 and G1 lines, each axis holding until a line sets it.
std::vector<Point3D> written_positions(const std::vector<std::string>& lines) {
    std::vector<Point3D> out;
    std::optional<Point3D> at;
    for (const std::string& text : lines) {
        // Drops the comment first, so that letters in it are not read as axis words. Without a
        // semicolon find gives npos and the whole line is kept.
        const std::string code = text.substr(0, text.find(';'));
        // The space after the number matters: it keeps codes such as G17 from passing as G1.
        if (code.rfind("G0 ", 0) != 0 && code.rfind("G1 ", 0) != 0) {
            continue;
        }
        // Begins with the previous position, so "G0 Z5" followed by "G0 X10 Y20" gives (0, 0, 5)
        // and then (10, 20, 5). Before the first move the axes count as 0.
        Point3D p = at.value_or(Point3D{0, 0, 0});
        for (size_t i = 0; i < code.size(); ++i) {
            const char axis = code[i];
            // An axis letter counts when a space comes before it; stod then reads the number and
            // stops at the next space.
            if ((axis == 'X' || axis == 'Y' || axis == 'Z') && i > 0 && code[i - 1] == ' ') {
                const double value = std::stod(code.substr(i + 1));
                (axis == 'X' ? p.x : axis == 'Y' ? p.y : p.z) = value;
            }
        }
        at = p;
        out.push_back(p);
    }
    return out;
}

// The closest the tool's centre comes to the rectangle on every written move
// below `top`, sampled every 0.05 mm.
double closest_below(const std::vector<Point3D>& at, double x0, double y0, double x1, double y1,
                     double top) {
    // Stays infinite if no sample lies below the top, which means that the tool did not go beneath
    // that height on the listed moves.
    double closest = std::numeric_limits<double>::infinity();
    for (size_t m = 1; m < at.size(); ++m) {
        const Point3D a = at[m - 1];
        const Point3D b = at[m];
        // The added 1 keeps the spacing within 0.05 mm and avoids dividing by zero when a move
        // goes nowhere: a 1 mm move gets about 21 steps, one of no length gets 1.
        const int steps = 1 + static_cast<int>(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z) / 0.05);
        for (int k = 0; k <= steps; ++k) {
            const double f = static_cast<double>(k) / steps;
            const Point3D p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
            // At or above the top the tool may pass over the rectangle, so such samples do not
            // count.
            if (p.z >= top) {
                continue;
            }
            // The distance outside the rectangle along X, and 0 between its edges: for X 20 to 35
            // a point at X 40 gives 5. With both axes at 0 the point is inside and the result is
            // 0.
            const double dx = std::fmax(std::fmax(x0 - p.x, p.x - x1), 0.0);
            const double dy = std::fmax(std::fmax(y0 - p.y, p.y - y1), 0.0);
            closest = std::fmin(closest, std::hypot(dx, dy));
        }
    }
    return closest;
}

// Runs the job with a clamp 40 mm tall over the rectangle, far above the
// safe Z; the toolpath it plans enters no keep-out.
void run_beside_clamp(Job& job, double x0, double y0, double x1, double y1) {
    // A failed ASSERT leaves this function but not the test that called it, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    const auto clamp = project::validate_keep_out(Uuid::new_v4(), "Clamp",
                                                  project::KeepOutRectangle{x0, y0, x1, y1}, 0, 40,
                                                  0, project::Frame::Work);
    ASSERT_TRUE(clamp.has_value()) << clamp.error().message();
    job.project->set_keep_outs({*clamp});
    ASSERT_TRUE(job.run().has_value());
    const auto toolpath = job.state->toolpath();
    ASSERT_NE(toolpath, nullptr);
    EXPECT_TRUE(toolpath->keep_out_intrusions.empty());
}

TEST(GenerationRun, FilesForEachToolGoHomeAndComeBackRoundAClamp) {
    // The first tool ends its cut at (90, 30), where the second takes over;
    // with a file for each tool the machine goes from there to X0 Y0 and
    // back, across a clamp 40 mm tall, far above the safe Z.
    Job job;
    job.add("First", job.mill_preset, {line(60, 90, 30, -1)});
    const tool::SharedToolPreset wide = job.preset_of(
        tool::FlatEndmill::create(Uuid::new_v4(), "Wide", tool::EndmillDims{6, 12, 40, 6, 2})
            .value(),
        "Wide preset");
    job.add("Second", wide, {line(60, 90, 40, -1)});
    // The straight way from (90, 30) to the origin follows y = x / 3, so between X 20 and 35 it
    // runs from Y 6.7 to 11.7, right through this rectangle.
    const double x0 = 20, y0 = 5, x1 = 35, y1 = 20;
    ASSERT_NO_FATAL_FAILURE(run_beside_clamp(job, x0, y0, x1, y1));

    GcodeExportOptions options;
    options.per_tool_files = true;
    const auto exported = export_gcode_job(*job.project, options, "job", "T");
    ASSERT_TRUE(exported.has_value()) << exported.error().message();
    ASSERT_EQ(exported->programs.size(), 2u);
    // Each file's moves keep its own tool's radius from the clamp: the first
    // on its way home, the second on its way back to (90, 30).
    const double radius[] = {1.5, 3.0};
    for (size_t f = 0; f < 2; ++f) {
        const std::vector<Point3D> at = written_positions(exported->programs[f].gcode);
        ASSERT_GE(at.size(), 2u) << f;
        // Each file leaves the machine at X0 Y0 at the safe height of 5 mm, far below the clamp's
        // top, so the way home cannot simply pass over it.
        EXPECT_EQ(at.back(), (Point3D{0, 0, 5})) << f;
        EXPECT_GT(closest_below(at, x0, y0, x1, y1, 40), radius[f]) << "file " << f;
    }
}

TEST(GenerationRun, TheReturnToTheOriginGoesRoundAClampInItsWay) {
    // The cut ends at (90, 30); the straight way back to X0 Y0 crosses a
    // clamp 40 mm tall, far above the safe Z.
    Job job;
    job.add("Cut", job.mill_preset, {line(60, 90, 30, -1)});
    const double x0 = 20, y0 = 5, x1 = 35, y1 = 20;
    ASSERT_NO_FATAL_FAILURE(run_beside_clamp(job, x0, y0, x1, y1));

    // The default options put everything in one program, so the return to the origin comes once,
    // at its end.
    const auto exported = export_gcode_job(*job.project, GcodeExportOptions{}, "job", "T");
    ASSERT_TRUE(exported.has_value()) << exported.error().message();
    ASSERT_EQ(exported->programs.size(), 1u);
    const std::vector<std::string>& lines = exported->programs[0].gcode;
    // The size is unsigned, so it is checked before 2 is taken from it.
    ASSERT_GE(lines.size(), 3u);
    // This line fixes just the last leg of the way home. The detour shows in the positions before
    // it, which the clearance check below covers.
    EXPECT_EQ(lines[lines.size() - 2], "G0 X0 Y0 ; return to origin");
    const std::vector<Point3D> at = written_positions(lines);
    ASSERT_GE(at.size(), 2u);
    EXPECT_EQ(at.back(), (Point3D{0, 0, 5}));
    // The closest the bit's centre comes to the clamp on every written move
    // below its top: more than the bit's radius.
    EXPECT_GT(closest_below(at, x0, y0, x1, y1, 40), 1.5);
}

}  // namespace
}  // namespace rid_uri::gcode::generation_run_test
