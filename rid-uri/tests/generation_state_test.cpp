/*
 * Drives GenerationState with run ids and checks both what it answers and which property events it
 * fires, in what order and with what old and new values. Each test builds a Fixture whose listener
 * records the events; those that need a run then start one. Updates carry the id of their run, and
 * one with an id below the highest started run must leave state and events untouched. Toolpaths
 * are built so that every move shows which segment it came from, which lets the merge and preview
 * tests check order by coordinates alone.
 */
#include "rid_uri/generation/generation_state.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::generation::generation_state_test {
namespace {

using property::PropertyChangeEvent;
using property::PropertyChangeSupport;

// The member order matters: state is created from events, so events must be declared first. The
// listener keeps a raw this, so a Fixture has to stay where it was built and must not be copied or
// moved.
struct Fixture {
    std::shared_ptr<property::PropertyChangeSupport> events =
        std::make_shared<property::PropertyChangeSupport>();
    std::shared_ptr<GenerationState> state = GenerationState::create(events, {});
    std::vector<property::PropertyChangeEvent> seen;
    Fixture() {
        // With nullopt in place of a property name the listener hears every property, which the
        // tests on event order rely on.
        events->add_listener(std::nullopt,
                             [this](const property::PropertyChangeEvent& e) { seen.push_back(e); });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : seen) {
            out.push_back(e.name);
        }
        return out;
    }
    // Starts run `id` as a worker does.
    void start(uint64_t id) {
        // The counter has to hold the id before start_run, which refuses an id that is not the
        // newest request. Starting a run fires no event by itself.
        state->request_counter().store(id);
        // A failed ASSERT leaves only this helper; the calling test still runs on.
        ASSERT_TRUE(state->start_run(id));
    }
};

toolpath::plan::Toolpath segment(int moves, uint8_t kind) {
    toolpath::plan::Toolpath t;
    for (int i = 0; i < moves; ++i) {
        toolpath::plan::ToolMove m;
        m.type = toolpath::plan::MoveType::Linear;
        // x holds the segment's kind and y the move's index, so after a merge {2, 1, 0} can only
        // be the second move of the segment of kind 2.
        m.target = {static_cast<double>(kind), static_cast<double>(i), 0.0};
        t.moves.push_back(m);
    }
    // The span here and the pass below are set so that a test can tell a whole copy, which keeps
    // them, from a merge, which does not.
    t.group_spans.push_back(toolpath::plan::GroupSpan{});
    t.kind = kind;
    t.pass = 1;
    return t;
}

TEST(GenerationState, FreshStateAndFirstStatus) {
    Fixture f;
    EXPECT_EQ(f.state->status(), GenerationStatus::Idle);
    EXPECT_EQ(f.state->requested_id(), 0u);
    EXPECT_EQ(f.state->debounce(), std::chrono::seconds(1));
    EXPECT_TRUE(f.state->auto_generate());
    EXPECT_EQ(f.state->toolpath(), nullptr);
    EXPECT_TRUE(f.state->toolpath_segments()->empty());
    // Id 0 is accepted because no run has started. The status was Idle already, so no
    // generationStatus event fires, but progress goes from nothing to a first value and does fire.
    f.state->set_status(0, GenerationStatus::Idle, std::nullopt);
    EXPECT_EQ(f.names(), std::vector<std::string>{"generationProgress"});
    EXPECT_EQ(f.state->progress(),
              (GenerationProgress{std::nullopt, 0, 0, GenerationStatus::Idle}));
}

TEST(GenerationState, StaleUpdatesChangeNothing) {
    Fixture f;
    f.start(3);
    // Run 3 has started, so all four updates for run 2 are dropped, the error included.
    f.state->set_status(2, GenerationStatus::Failed, CamError::invalid_state("old"));
    f.state->set_progress(2, GenerationProgress{"x", 1, 2, GenerationStatus::PlanningToolpath});
    f.state->set_stats(2, ToolpathStats{});
    f.state->set_toolpath(2, {segment(1, 0)});
    EXPECT_TRUE(f.seen.empty());
    EXPECT_EQ(f.state->status(), GenerationStatus::Idle);
    EXPECT_EQ(f.state->error(), nullptr);
    EXPECT_EQ(f.state->stats(), std::nullopt);
    EXPECT_EQ(f.state->highest_started_id(), 3u);
    f.state->set_status(4, GenerationStatus::CollectingOperations, std::nullopt);  // newer: applied
    EXPECT_EQ(f.state->status(), GenerationStatus::CollectingOperations);
    // A run whose id is not the newest request does not start.
    EXPECT_FALSE(f.state->start_run(2));
}

TEST(GenerationState, ProgressEvents) {
    Fixture f;
    f.start(1);
    const GenerationProgress p{"Pocket", 1, 4, GenerationStatus::PreparingPaths};
    f.state->set_progress(1, p);
    f.state->set_progress(1, p);
    // One set_progress with a new status fires the status first and then the progress; the equal
    // second call adds nothing.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"generationStatus", "generationProgress"}));
    const property::PropertyChangeEvent& status = f.seen[0];
    // The event carries the status as a uint8_t, not as the enum: Idle is 0 and PreparingPaths is
    // 4. A listener that asks for another type would not match what is stored.
    EXPECT_EQ(*status.old_value->get<uint8_t>(), 0);
    EXPECT_EQ(*status.new_value->get<uint8_t>(), 4);
    EXPECT_FALSE(f.seen[1].old_value.has_value());
    EXPECT_EQ(*f.seen[1].new_value->get<GenerationProgress>(), p);
    f.state->set_progress(1, GenerationProgress{"Pocket", 2, 4, GenerationStatus::PreparingPaths});
    EXPECT_EQ(f.names().size(), 3u);
    // The status stayed the same, so only progress fired, with the previous progress as its old
    // value.
    EXPECT_EQ(*f.seen[2].old_value->get<GenerationProgress>(), p);
}

TEST(GenerationState, ToolpathMergeAndEvents) {
    Fixture f;
    f.start(1);
    f.state->set_toolpath(1, {segment(2, 1)});
    ASSERT_NE(f.state->toolpath(), nullptr);
    EXPECT_EQ(*f.state->toolpath(), segment(2, 1));  // one segment is copied whole
    f.state->set_toolpath(1, {segment(1, 0), segment(2, 1), segment(3, 2)});
    const auto merged = f.state->toolpath();
    // The segments are joined in the order given: 1 + 2 + 3 = 6 moves. Index 0 is from kind 0,
    // indexes 1 and 2 from kind 1, and 3 to 5 from kind 2, so the last has y = 2.
    ASSERT_EQ(merged->moves.size(), 6u);
    EXPECT_EQ(merged->moves[0].target.x, 0.0);
    EXPECT_EQ(merged->moves[1].target.x, 1.0);
    EXPECT_EQ(merged->moves[5].target, (rid_uri::Point3D{2.0, 2.0, 0.0}));
    EXPECT_TRUE(merged->group_spans.empty());
    EXPECT_EQ(merged->kind, 0);
    EXPECT_EQ(merged->pass, std::nullopt);
    // An empty list clears the toolpath, which listeners see as an event without a new value.
    f.state->set_toolpath(1, {});
    EXPECT_TRUE(f.state->toolpath_segments()->empty());
    ASSERT_EQ(f.names(), (std::vector<std::string>{"toolpath", "toolpath", "toolpath"}));
    EXPECT_FALSE(f.seen[2].new_value.has_value());
    // The old value is the very object that toolpath() handed out, not an equal copy.
    EXPECT_EQ(*f.seen[2].old_value->get<SharedToolpath>(), merged);
    f.state->set_toolpath(1, {});  // nothing to nothing: no event
    EXPECT_EQ(f.seen.size(), 3u);
}

// A live preview stands in for the merged toolpath: its event carries the
// preview, the state answers its moves joined (the same list to every
// reader of one preview), and the finished toolpath replaces it.
TEST(GenerationState, PreviewStandsInForTheToolpath) {
    Fixture f;
    f.start(2);
    const toolpath::plan::Toolpath before = segment(2, 1);
    const toolpath::plan::Toolpath planned = segment(5, 0);
    // The preview starts from the 2 moves already there and takes kind 1; next() is then given all
    // moves of the current plan so far, not just the new ones.
    PreviewBlocks blocks(before.moves, 1);
    std::vector<toolpath::plan::ToolMove> moves(planned.moves.begin(), planned.moves.begin() + 3);
    const SharedPreview first = blocks.next(moves);
    f.state->publish_preview(2, first);
    const SharedToolpath joined = f.state->toolpath();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(f.state->toolpath(), joined);
    EXPECT_EQ(joined->moves.size(), 5u);
    EXPECT_EQ(joined->kind, 1);
    EXPECT_TRUE(joined->group_spans.empty());
    EXPECT_EQ(joined->moves[4], planned.moves[2]);

    // The newest move may still change (a collinear cut merged into it);
    // the moves before it are shared, never copied again.
    moves.back().target.x = 9.0;
    moves.push_back(planned.moves[3]);
    moves.push_back(planned.moves[4]);
    const SharedPreview second = blocks.next(moves);
    EXPECT_EQ(second->move_count(), 7u);
    // The first two blocks hold 4 moves, the 2 earlier ones and the first 2 planned. The third
    // begins at the changed move, so 4 + 3 gives the 7 counted above.
    ASSERT_EQ(second->blocks.size(), 3u);
    EXPECT_EQ(second->blocks[0], first->blocks[0]);
    EXPECT_EQ(second->blocks[1], first->blocks[1]);
    EXPECT_EQ(second->blocks[2]->front().target.x, 9.0);
    f.state->publish_preview(1, second);  // stale: dropped
    EXPECT_EQ(f.state->toolpath(), joined);
    f.state->publish_preview(2, second);
    std::vector<toolpath::plan::ToolMove> all = before.moves;
    all.insert(all.end(), moves.begin(), moves.end());
    EXPECT_EQ(f.state->toolpath()->moves, all);

    // The event for this call has a SharedPreview as old value and a SharedToolpath as new one, so
    // a listener must be ready for either type under the same name.
    f.state->set_toolpath(2, {planned});
    EXPECT_EQ(*f.state->toolpath(), planned);
    ASSERT_EQ(f.names(), (std::vector<std::string>{"toolpath", "toolpath", "toolpath"}));
    EXPECT_FALSE(f.seen[0].old_value.has_value());
    EXPECT_EQ(*f.seen[0].new_value->get<SharedPreview>(), first);
    EXPECT_EQ(*f.seen[1].old_value->get<SharedPreview>(), first);
    EXPECT_EQ(*f.seen[2].old_value->get<SharedPreview>(), second);
    EXPECT_EQ(**f.seen[2].new_value->get<SharedToolpath>(), planned);
}

TEST(GenerationState, StatsEvents) {
    Fixture f;
    f.start(1);
    // Clearing stats that are already absent still fires, with both values empty, whereas clearing
    // an absent toolpath fires nothing. Setting equal stats twice fires once.
    f.state->set_stats(1, std::nullopt);
    ASSERT_EQ(f.seen.size(), 1u);
    EXPECT_FALSE(f.seen[0].old_value.has_value());
    EXPECT_FALSE(f.seen[0].new_value.has_value());
    ToolpathStats stats;
    stats.total_moves = 12;
    f.state->set_stats(1, stats);
    f.state->set_stats(1, stats);
    EXPECT_EQ(f.seen.size(), 2u);
    EXPECT_EQ(f.state->stats(), stats);
}

TEST(GenerationState, FailFiresInOrder) {
    Fixture f;
    f.start(1);
    f.state->set_toolpath(1, {segment(1, 0)});
    f.state->set_stats(1, ToolpathStats{});
    // Forgets the two setup events, so that only those of fail() are compared.
    f.seen.clear();
    f.state->fail(1, CamError::invalid_argument("No tool"));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"toolpath", "toolpathStats", "generationStatus",
                                                   "generationProgress"}));
    EXPECT_EQ(f.state->status(), GenerationStatus::Failed);
    ASSERT_NE(f.state->error(), nullptr);
    EXPECT_EQ(f.state->error()->message(), "No tool");
    EXPECT_EQ(f.state->toolpath(), nullptr);
    EXPECT_EQ(f.state->stats(), std::nullopt);
    // The next status replaces the error.
    f.state->set_status(1, GenerationStatus::CollectingOperations, std::nullopt);
    EXPECT_EQ(f.state->error(), nullptr);
}

TEST(GenerationState, OverallPercent) {
    // Complete, Failed and Idle ignore the counts. In the other phases the counts move the result
    // within the phase: planning gives 52 with a total of 0, which must not divide, and 65 at 1 of
    // 3. A count far past its total, 50 of 2, still ends at 100.
    const struct {
        std::optional<GenerationProgress> progress;
        uint32_t percent;
    } cases[] = {
        {std::nullopt, 0},
        {GenerationProgress{{}, 5, 9, GenerationStatus::Complete}, 100},
        {GenerationProgress{{}, 5, 9, GenerationStatus::Failed}, 0},
        {GenerationProgress{{}, 5, 9, GenerationStatus::Idle}, 0},
        {GenerationProgress{{}, 1, 1, GenerationStatus::CollectingOperations}, 1},
        {GenerationProgress{{}, 1, 2, GenerationStatus::MarkingVolumes}, 17},
        {GenerationProgress{{}, 3, 4, GenerationStatus::PreparingPaths}, 47},
        {GenerationProgress{{}, 1, 3, GenerationStatus::PlanningToolpath}, 65},
        {GenerationProgress{{}, 9, 0, GenerationStatus::PlanningToolpath}, 52},
        {GenerationProgress{{}, 50, 2, GenerationStatus::ComputingStats}, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overall_percent(c.progress), c.percent);
    }
}

TEST(GenerationState, AutoGenerateSettingFires) {
    Fixture f;
    // The setting belongs to no run, so it takes no id and works before one has started.
    f.state->set_auto_generate(false);
    ASSERT_EQ(f.names(), std::vector<std::string>{"autoGenerateToolpaths"});
    EXPECT_TRUE(*f.seen[0].old_value->get<bool>());
    EXPECT_FALSE(*f.seen[0].new_value->get<bool>());
    EXPECT_FALSE(f.state->auto_generate());
}

}  // namespace
}  // namespace rid_uri::generation::generation_state_test
