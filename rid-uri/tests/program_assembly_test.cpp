#include "rid_uri/gcode/move_assembly.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "gcode/group_chains.hpp"
#include "plate_fixture.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::gcode::program_assembly_test {
namespace {

using generation::GenerationProgress;
using generation::GenerationStatus;
using generation::MachineBatch;
using lib_base::Uuid;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;
using toolpath::plan::ToolShape;

const Uuid kMill = Uuid::new_v4();

// A straight cut through the given points at depth z with a 3 mm bit.
CuttingGroup cut(std::vector<Point3D> points, std::string name = "cut") {
    auto segments = CuttingLine::from_vertices(points, std::nullopt, std::nullopt).value();
    CuttingGroup group = CuttingGroup::create({CuttingLine::create(segments).value()}).value();
    group.comment = std::move(name);
    group.tool_shape = ToolShape{1.5, 0, 0};
    group.entry_strategy = property::EntryStrategy::plunge();
    group.h_feed_rate = 1000;
    group.v_feed_rate = 300;
    group.link_lift = 0.5;
    group.tool_id = kMill;
    group.tool_number = 1;
    group.tool_label = "3 mm flat";
    group.rpm = 18000;
    return group;
}

CuttingGroup line_at(double y, double z = -3) {
    return cut({{10, y, z}, {40, y, z}});
}

// A project on a 100 × 100 × 12 mm stock, its run's stock model at 0.5 mm,
// and a clock the test moves.
struct Job {
    std::shared_ptr<project::Project> project;
    std::shared_ptr<generation::GenerationState> state;
    PassRecord pass;
    uint64_t id = 0;
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds step{0};
    std::vector<GenerationProgress> reports;
    std::vector<std::shared_ptr<const Toolpath>> previews;
    std::vector<generation::SharedPreview> blocks;
    std::function<void(const GenerationProgress&)> on_report;

    explicit Job(project::Machine machine = project::Machine::create("M")) {
        project =
            project::Project::create("P", "Oak", project::Vec3{100, 100, 12}, std::move(machine));
        project->set_auto_generate_toolpaths(false);
        state = project->generation_state();
        auto stock = generation::create_stock_model(100, 100, 12, 0, 0, 0.5, 1.5);
        EXPECT_TRUE(stock.has_value());
        pass.stock = stock->grid;
        project->events()->add_listener(
            "generationProgress", [this](const property::PropertyChangeEvent& e) {
                reports.push_back(*e.new_value->get<GenerationProgress>());
                if (on_report) {
                    on_report(reports.back());
                }
            });
        project->events()->add_listener("toolpath", [this](const property::PropertyChangeEvent& e) {
            // Assembly publishes previews; a finished toolpath a test stores
            // afterwards is not one.
            const auto* preview = e.new_value->get<generation::SharedPreview>();
            if (preview == nullptr) {
                ASSERT_NE(e.new_value->get<generation::SharedToolpath>(), nullptr);
                return;
            }
            blocks.push_back(*preview);
            previews.push_back(std::make_shared<const Toolpath>((*preview)->flatten()));
        });
        renew();
    }

    // Takes the newest request's id for the run: project edits request
    // generations of their own.
    void renew() {
        id = state->request_counter().load() + 1;
        state->request_counter().store(id);
        state->cancel_flag().store(false);
    }

    CamResult<AssembledSegment> assemble(std::vector<CuttingGroup> groups,
                                         tool::ToolClass kind = tool::ToolClass::Spindle,
                                         std::vector<Toolpath> before = {}) {
        return assemble_operation_moves(state, id, project, pass,
                                        MachineBatch{std::move(groups), kind}, before, [this] {
                                            now += step;
                                            return now;
                                        });
    }
};

TEST(ProgramAssembly, AnEmptyBatchIsAnEmptySegment) {
    Job run;
    run.state->set_planned_groups(run.id, 4, 10);
    const auto segment = run.assemble({}, tool::ToolClass::Laser);
    ASSERT_TRUE(segment) << segment.error().message();
    EXPECT_TRUE(segment->toolpath.moves.empty());
    EXPECT_TRUE(segment->toolpath.group_spans.empty());
    EXPECT_EQ(segment->toolpath.kind, 1);
    EXPECT_EQ(segment->toolpath.pass, std::nullopt);
    EXPECT_EQ(run.state->planned_groups(), (std::pair<uint64_t, uint64_t>{4, 10}));
    EXPECT_TRUE(run.reports.empty());
    EXPECT_TRUE(run.previews.empty());
}

TEST(ProgramAssembly, GroupsContinueOneAnotherAndTheLastRetracts) {
    Job run;
    run.pass.start_x = 7;
    run.pass.start_y = 3;
    run.state->set_planned_groups(run.id, 4, 10);
    const auto segment = run.assemble({line_at(10), line_at(20), line_at(30)});
    ASSERT_TRUE(segment) << segment.error().message();
    const Toolpath& t = segment->toolpath;

    // Progress before each group, counted on from the groups done before.
    ASSERT_EQ(run.reports.size(), 3u);
    for (uint64_t n = 0; n < 3; ++n) {
        EXPECT_EQ(run.reports[n], (GenerationProgress{std::nullopt, 5 + n, 10,
                                                      GenerationStatus::PlanningToolpath}));
    }
    EXPECT_EQ(run.state->planned_groups(), (std::pair<uint64_t, uint64_t>{7, 10}));

    // One tool change and one spindle start: the tool and the spindle carry
    // over; the tool starts at the pass's origin at the safe Z.
    int tool_changes = 0;
    int spindle = 0;
    for (const ToolMove& m : t.moves) {
        tool_changes += m.type == MoveType::ToolChange ? 1 : 0;
        spindle += m.type == MoveType::SpindleSpeed ? 1 : 0;
    }
    EXPECT_EQ(tool_changes, 1);
    EXPECT_EQ(spindle, 1);
    ASSERT_EQ(t.moves.front().type, MoveType::ToolChange);
    EXPECT_EQ(t.moves.front().target, (Point3D{7, 3, 5}));
    // No retract between the groups: the links stay below the safe Z.
    ASSERT_EQ(t.group_spans.size(), 3u);
    for (size_t i = t.group_spans[1].first_move; i + 1 < t.moves.size(); ++i) {
        if (t.moves[i].type == MoveType::Rapid) {
            EXPECT_LT(t.moves[i].target.z, 5) << "move " << i;
        }
    }
    // The last group ends at Z −3: one rapid straight up to the safe Z.
    ASSERT_GE(t.moves.size(), 2u);
    const ToolMove& last = t.moves.back();
    EXPECT_EQ(last.type, MoveType::Rapid);
    EXPECT_EQ(last.target, (Point3D{t.moves[t.moves.size() - 2].target.x,
                                    t.moves[t.moves.size() - 2].target.y, 5}));
    ToolMove plain;
    plain.type = MoveType::Rapid;
    plain.target = last.target;
    EXPECT_EQ(last, plain);

    // The spans tile the moves; the last holds the final retract.
    ASSERT_EQ(t.group_spans.size(), 3u);
    EXPECT_EQ(t.group_spans[0].first_move, 0u);
    for (size_t i = 0; i + 1 < t.group_spans.size(); ++i) {
        EXPECT_EQ(t.group_spans[i].end_move, t.group_spans[i + 1].first_move);
        EXPECT_LT(t.group_spans[i].first_move, t.group_spans[i].end_move);
    }
    EXPECT_EQ(t.group_spans.back().end_move, t.moves.size());
    EXPECT_EQ(t.kind, 0);

    // A segment that already ends at the safe Z gets no retract: a pause
    // lifts before it stops.
    CuttingGroup stop;
    stop.pause_message = "Check the clamps";
    Job again;
    const auto paused = again.assemble({line_at(10), stop});
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->toolpath.moves.back().type, MoveType::Pause);
}

TEST(ProgramAssembly, ThePreviewIsThrottled) {
    Toolpath earlier;
    earlier.moves.resize(2);
    earlier.kind = 1;
    const struct {
        std::chrono::milliseconds step;
        size_t previews;
    } cases[] = {{std::chrono::milliseconds(10), 1},
                 {std::chrono::milliseconds(150), 2},
                 {std::chrono::milliseconds(100), 2},
                 {std::chrono::milliseconds(-50), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step.count());
        Job run;
        run.step = c.step;
        const auto segment =
            run.assemble({line_at(10), line_at(20)}, tool::ToolClass::Spindle, {earlier, earlier});
        ASSERT_TRUE(segment) << segment.error().message();
        ASSERT_EQ(run.previews.size(), c.previews);
        // The first group's preview: the earlier segments, then the moves so far.
        const Toolpath& first = *run.previews.front();
        EXPECT_EQ(first.kind, 1);
        EXPECT_EQ(first.moves.size() - 4, segment->toolpath.group_spans[1].first_move);
        EXPECT_TRUE(first.group_spans.empty());
        if (c.previews == 2) {
            // Without the final retract, which comes after the last preview.
            EXPECT_EQ(run.previews.back()->moves.size(), 4 + segment->toolpath.moves.size() - 1);
        }
    }
    // Without earlier segments the preview is the segment alone, with its kind.
    Job alone;
    ASSERT_TRUE(alone.assemble({line_at(10)}, tool::ToolClass::Drag));
    ASSERT_EQ(alone.previews.size(), 1u);
    EXPECT_EQ(alone.previews[0]->kind, 2);
}

// Each preview holds exactly the moves planned so far, shares the blocks of
// the one before (the earlier moves are not copied again), and is what the
// state answers for the toolpath while it stands.
TEST(ProgramAssembly, EachPreviewAddsTheMovesSinceTheLast) {
    Job run;
    run.step = std::chrono::milliseconds(150);
    std::vector<std::shared_ptr<const Toolpath>> answered;
    run.project->events()->add_listener("toolpath", [&](const property::PropertyChangeEvent&) {
        answered.push_back(run.state->toolpath());
    });
    std::vector<CuttingGroup> groups;
    for (int i = 0; i < 6; ++i) {
        groups.push_back(line_at(10.0 + 10.0 * i, -1.0 - i));
    }
    const auto segment = run.assemble(groups);
    ASSERT_TRUE(segment) << segment.error().message();
    ASSERT_EQ(run.previews.size(), groups.size());
    ASSERT_EQ(answered.size(), groups.size());
    const std::vector<ToolMove>& all = segment->toolpath.moves;
    for (size_t i = 0; i < run.previews.size(); ++i) {
        SCOPED_TRACE(i);
        const Toolpath& preview = *run.previews[i];
        ASSERT_LE(preview.moves.size(), all.size());
        EXPECT_EQ(preview.moves,
                  std::vector<ToolMove>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                                                       preview.moves.size())));
        // Up to the next group's first move; the last without the final
        // retract, which comes after it.
        EXPECT_EQ(preview.moves.size(), i + 1 < run.previews.size()
                                            ? segment->toolpath.group_spans[i + 1].first_move
                                            : all.size() - 1);
        EXPECT_TRUE(preview.group_spans.empty());
        EXPECT_EQ(preview.kind, 0);
        EXPECT_EQ(*answered[i], preview);
        if (i > 0) {
            const auto& before = run.blocks[i - 1]->blocks;
            const auto& now = run.blocks[i]->blocks;
            ASSERT_GE(now.size(), before.size());
            EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin()));
            EXPECT_LE(now.size(), before.size() + 1);
        }
    }
    // The finished segment replaces the last preview.
    run.state->set_toolpath(run.id, {segment->toolpath});
    EXPECT_EQ(run.state->toolpath()->moves, all);
}

TEST(ProgramAssembly, CancellingDropsTheSegment) {
    {
        // Cancelled while the second of three groups is planned.
        Job run;
        run.state->set_planned_groups(run.id, 0, 3);
        run.on_report = [&](const GenerationProgress& p) {
            if (p.current == 2) {
                run.state->cancel_flag().store(true);
            }
        };
        const auto segment = run.assemble({line_at(10), line_at(20), line_at(30)});
        ASSERT_FALSE(segment);
        EXPECT_EQ(segment.error().kind(), CamError::Kind::Cancelled);
        EXPECT_EQ(run.reports.size(), 2u);
        EXPECT_EQ(run.state->planned_groups(), (std::pair<uint64_t, uint64_t>{0, 3}));
    }
    {
        // A newer request before the first group: nothing is reported.
        Job run;
        run.state->request_counter().store(run.id + 1);
        const auto segment = run.assemble({line_at(10)});
        ASSERT_FALSE(segment);
        EXPECT_EQ(segment.error().kind(), CamError::Kind::Cancelled);
        EXPECT_TRUE(run.reports.empty());
    }
    {
        // A planner error ends the segment with it.
        Job run;
        CuttingGroup unset = line_at(10);
        unset.v_feed_rate = 0;
        const auto segment = run.assemble({line_at(20), unset});
        ASSERT_FALSE(segment);
        EXPECT_EQ(segment.error().message(), "Group must have settings populated");
        EXPECT_EQ(run.state->planned_groups(), (std::pair<uint64_t, uint64_t>{0, 0}));
    }
}

// The cutting moves of one cut whose middle point lies `kink` mm off the
// line of its ends (twice that off the line of its first half).
std::vector<ToolMove> cut_with_kink(Job& run, double kink) {
    const auto segment = run.assemble({cut({{10, 10, -3}, {25, 10 + kink, -3}, {40, 10, -3}})});
    EXPECT_TRUE(segment) << segment.error().message();
    std::vector<ToolMove> linear;
    for (const ToolMove& m : segment->toolpath.moves) {
        if (m.type == MoveType::Linear && m.feed_rate == 1000) {
            linear.push_back(m);
        }
    }
    return linear;
}

TEST(ProgramAssembly, CollinearMovesMergeWithinTheProjectsTolerance) {
    Job plain;
    ASSERT_FALSE(plain.project->has_optimization());
    EXPECT_EQ(cut_with_kink(plain, 0.0003).size(), 1u);  // 0.001 by default
    Job strict;
    project::OptimizationConfig config;
    config.collinear_tolerance = 0.0001;
    strict.project->set_optimization(config);
    strict.renew();
    EXPECT_EQ(cut_with_kink(strict, 0.0003).size(), 2u);
}

TEST(ProgramAssembly, LaserBatchesHaveNoClearanceAndTheirPowerIsLimited) {
    // On a spindle batch the tool drops fast to the project's clearance (3)
    // above the stock before it feeds in; a laser batch has no clearance.
    auto lowest_rapid = [](const Toolpath& t) {
        double z = 1e9;
        for (const ToolMove& m : t.moves) {
            if (m.type == MoveType::Rapid) {
                z = std::min(z, m.target.z);
            }
        }
        return z;
    };
    Job spindle;
    const auto milled = spindle.assemble({line_at(10)});
    ASSERT_TRUE(milled);
    EXPECT_EQ(lowest_rapid(milled->toolpath), 3.0);

    project::Machine machine = project::Machine::create("Diode");
    machine.supports_laser = true;
    auto beam = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                        tool::LaserSpec{"m", 0.2, 0.2, 1000, 0, 0});
    auto burn = [&] {
        CuttingGroup g = cut({{10, 10, 0}, {90, 10, 0}, {90, 90, 0}, {10, 90, 0}, {10, 10.5, 0}});
        g.tool_shape = ToolShape{0.1, 0, 0};
        g.entry_strategy = property::EntryStrategy::laser();
        g.tool_id = beam->id();
        g.rpm.reset();
        g.power = 1000;
        g.h_feed_rate = 60;
        g.v_feed_rate = 60;
        g.link_lift = 0;
        return g;
    };
    for (const bool limit : {true, false}) {
        SCOPED_TRACE(limit);
        machine.laser_power_limit = limit;
        Job laser(machine);
        laser.project->add_tool(beam);
        laser.project->set_skim_lifts(true);
        laser.renew();
        const auto burnt = laser.assemble({burn()}, tool::ToolClass::Laser);
        ASSERT_TRUE(burnt) << burnt.error().message();
        EXPECT_EQ(burnt->toolpath.kind, 1);
        uint32_t lowest_power = 1000;
        for (const ToolMove& m : burnt->toolpath.moves) {
            if (m.type == MoveType::Linear && m.power) {
                lowest_power = std::min(lowest_power, *m.power);
            }
            // No clearance stop above the work, no skim over it.
            if (m.type == MoveType::Rapid) {
                EXPECT_TRUE(m.target.z == 0 || m.target.z == 5) << m.target.z;
            }
        }
        // 320 mm at 60 mm/min at full power: well past the 12 s of headroom.
        if (limit) {
            EXPECT_LT(lowest_power, 1000u);
        } else {
            EXPECT_EQ(lowest_power, 1000u);
        }
    }
}

// Which groups are planned apart: a group joins the chain before when their
// reaches meet (the cutter, a helix beside the cut) or the holder changes
// for it; a chain waits for the earlier chains it meets; a group whose reach
// is not known keeps the batch in one chain.
TEST(ProgramAssembly, GroupsArePlannedApartWhereTheirReachesMeetNothingBefore) {
    const auto helix = [](CuttingGroup g) {
        g.entry_strategy = property::EntryStrategy::helix(3.0);
        return g;
    };
    const Uuid drill = Uuid::new_v4();
    const auto other_tool = [&](CuttingGroup g) {
        g.tool_id = drill;
        return g;
    };
    CuttingGroup stop;
    stop.pause_message = "Check the clamps";
    struct Chain {
        size_t first;
        size_t end;
        uint32_t level;
        std::vector<size_t> after;
    };
    const struct {
        const char* name;
        std::vector<CuttingGroup> groups;
        std::vector<Chain> chains;
    } cases[] = {
        // 3 mm bits, 0.5 mm cells: each line reaches 1.5 + 1.5 + 0.5 mm.
        {"lines 10 mm apart",
         {line_at(10), line_at(20), line_at(30)},
         {{0, 1, 0, {}}, {1, 2, 0, {}}, {2, 3, 0, {}}}},
        {"lines 6 mm apart",
         {line_at(10), line_at(16), line_at(40)},
         {{0, 2, 0, {}}, {2, 3, 0, {}}}},
        // A helix may stand a radius off the cut: 4.5 mm more each side.
        {"helix entries",
         {helix(line_at(10)), helix(line_at(20)), helix(line_at(40))},
         {{0, 2, 0, {}}, {2, 3, 0, {}}}},
        // The third meets the first, not the second: it waits for the first.
        {"back over the first",
         {line_at(10), line_at(50), line_at(12)},
         {{0, 1, 0, {}}, {1, 2, 0, {}}, {2, 3, 1, {0}}}},
        // The fourth meets the second alone: it waits for that one only, on
        // the level of the third.
        {"back over the second",
         {line_at(10), line_at(50), line_at(12), line_at(51)},
         {{0, 1, 0, {}}, {1, 2, 0, {}}, {2, 3, 1, {0}}, {3, 4, 1, {1}}}},
        // The holder changes for the second: it follows the first.
        {"a tool change",
         {line_at(10), other_tool(line_at(50)), other_tool(line_at(90))},
         {{0, 2, 0, {}}, {2, 3, 0, {}}}},
        {"a pause", {line_at(10), stop, line_at(90)}, {{0, 3, 0, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<HolderState> holders = holder_states(c.groups);
        const std::vector<GroupChain> chains =
            group_chains(c.groups, holders, std::nullopt, 0.5, true);
        ASSERT_EQ(chains.size(), c.chains.size());
        for (size_t i = 0; i < chains.size(); ++i) {
            EXPECT_EQ(chains[i].first, c.chains[i].first) << i;
            EXPECT_EQ(chains[i].end, c.chains[i].end) << i;
            EXPECT_EQ(chains[i].level, c.chains[i].level) << i;
            EXPECT_EQ(chains[i].after, c.chains[i].after) << i;
        }
        EXPECT_EQ(group_chains(c.groups, holders, std::nullopt, 0.5, false).size(), 1u);
    }
}

// Groups planned apart come out the same on any number of threads, run
// after run, and keep their order, spans and progress: pairs of lines apart
// from one another across the stock, and a last line that meets three.
TEST(ProgramAssembly, GroupsPlannedApartComeOutAsOnOneThread) {
    std::vector<CuttingGroup> groups;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double x = 5.0 + 30.0 * column;
            const double y = 10.0 + 20.0 * row + (column == 1 ? 3.0 : 0.0);
            groups.push_back(cut({{x, y, -2}, {x + 20, y, -2}}));
            groups.push_back(cut({{x + 20, y + 4, -4}, {x, y + 4, -4}}));
        }
    }
    // Between the first row's lines, across all three: it waits for them.
    groups.push_back(cut({{5, 12, -1}, {85, 12, -1}}));
    const std::vector<GroupChain> chains =
        group_chains(groups, holder_states(groups), std::nullopt, 0.5, true);
    ASSERT_GT(chains.size(), 6u);
    const auto levels = std::count_if(chains.begin(), chains.end(),
                                      [](const GroupChain& c) { return c.level > 0; });
    EXPECT_GT(levels, 0);

    std::optional<Toolpath> serial;
    const lib_polygon::Execution executions[] = {
        lib_polygon::Execution::serial(), lib_polygon::Execution::with_threads(3),
        lib_polygon::Execution::with_threads(8), lib_polygon::Execution::with_threads(8)};
    for (size_t i = 0; i < std::size(executions); ++i) {
        SCOPED_TRACE(i);
        Job run;
        run.project->set_execution(executions[i]);
        run.renew();
        const auto segment = run.assemble(groups);
        ASSERT_TRUE(segment) << segment.error().message();
        ASSERT_EQ(run.reports.size(), groups.size());
        for (size_t n = 0; n < groups.size(); ++n) {
            EXPECT_EQ(run.reports[n].current, n + 1);
        }
        const Toolpath& t = segment->toolpath;
        ASSERT_EQ(t.group_spans.size(), groups.size());
        for (size_t n = 0; n + 1 < t.group_spans.size(); ++n) {
            EXPECT_EQ(t.group_spans[n].end_move, t.group_spans[n + 1].first_move);
        }
        if (!serial) {
            serial = t;
        } else {
            EXPECT_EQ(t, *serial);
        }
    }
}

// Plates nested on a sheet, each planned apart from the one before, come out
// of a whole run on threads as out of a run on one.
TEST(ProgramAssembly, ANestedSheetComesOutAsOnOneThread) {
    const auto sheet = [] {
        auto project = project::Project::create("Sheet", "Aluminium",
                                                project::Vec3{460, 190, bench::kPlateThickness},
                                                project::Machine::create("Router"));
        project->set_auto_generate_toolpaths(false);
        const auto mill = bench::preset_of(*project, 6.35, 1, "Quarter inch");
        const auto drill = bench::preset_of(*project, 3.0, 2, "Three mm");
        for (int column = 0; column < 2; ++column) {
            const part::PathMap paths = bench::add_plate(
                *project, 1.0, operation::pocket::OffsetClearingStrategy{}, mill, drill);
            auto drawn = std::make_shared<part::BasePart>(Uuid::new_v4(), "Plate", paths);
            project->add_part(part::TransformPart::create(drawn, "Place", part::Pivot::custom(0, 0),
                                                          10.0 + 220.0 * column, 10.0, 1.0, 0.0)
                                  .value());
        }
        return project;
    };
    // One project, run again on each thread count (its operations' ids are
    // in the program's spans).
    const auto project = sheet();
    std::optional<Toolpath> serial;
    const lib_polygon::Execution executions[] = {
        lib_polygon::Execution::serial(), lib_polygon::Execution::with_threads(3),
        lib_polygon::Execution::with_threads(8), lib_polygon::Execution::with_threads(8)};
    for (const lib_polygon::Execution& execution : executions) {
        SCOPED_TRACE(std::string(execution.name()) + " " + std::to_string(execution.threads));
        project->set_execution(execution);
        const auto state = project->generation_state();
        const uint64_t id = state->request_counter().load() + 1;
        state->request_counter().store(id);
        (void)state->start_run(id);
        const auto ran = run_generation(state, project, id);
        ASSERT_TRUE(ran) << ran.error().message();
        ASSERT_EQ(state->status(), GenerationStatus::Complete);
        const auto toolpath = state->toolpath();
        ASSERT_NE(toolpath, nullptr);
        ASSERT_FALSE(toolpath->moves.empty());
        if (!serial) {
            serial = *toolpath;
        } else {
            EXPECT_EQ(*toolpath, *serial);
        }
    }
}

}  // namespace
}  // namespace rid_uri::gcode::program_assembly_test
