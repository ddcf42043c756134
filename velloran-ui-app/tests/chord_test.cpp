/*
 * Checks which operation each chord letter stands for, and that an unanswered chord clears itself.
 * Chords builds a ChordContext whose callbacks record instead of act: hints go to a HintLog,
 * created operations to a vector. The time-out test starts a chord on the real timer, waits for
 * the state to clear and then for the second hint, and shows that a late letter makes nothing.
 */
#include "velloran_ui_app/keys/chord.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velloran_ui_app::keys::chord::chord_test {
namespace {

class HintLog {
  public:
    void add(std::string_view text) {
        std::lock_guard lock(mutex_);
        hints_.emplace_back(text);
    }
    // Returns a copy made under the lock, so a test can compare it while the timer thread adds
    // another hint.
    std::vector<std::string> hints() const {
        std::lock_guard lock(mutex_);
        return hints_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> hints_;
};

struct Chords {
    std::shared_ptr<HintLog> log = std::make_shared<HintLog>();
    std::vector<std::string> created;
    ChordContext context;

    explicit Chords(std::shared_ptr<lib_ui_kit::Scheduler> scheduler) {
        context.state = std::make_shared<ChordState>();
        context.scheduler = std::move(scheduler);
        // Captures this, so a Chords must stay where it was built for as long as its context is
        // used. The hint callback holds its own reference to the log instead.
        context.create_operation = [this](std::string_view kind) { created.emplace_back(kind); };
        context.show_hint = std::make_shared<const ShowHint>(
            [log = log](std::string_view text) { log->add(text); });
        context.endmill_allowed = [] { return true; };
        context.laser_allowed = [] { return true; };
    }
};

TEST(ChordLetters, EachChordKnowsOnlyItsOwnLettersInEitherCase) {
    const struct {
        ChordKind kind;
        char letter;
        std::optional<std::string_view> operation;
    } cases[] = {
        {ChordKind::Endmill, 'c', "Contour"},      {ChordKind::Endmill, 'M', "Chamfer"},
        {ChordKind::Endmill, 'p', "Pocket"},       {ChordKind::Endmill, 'f', "Facing"},
        {ChordKind::Endmill, 'o', "ClearOutside"}, {ChordKind::Endmill, 'n', "Engrave"},
        {ChordKind::Endmill, 'V', "VCarve"},       {ChordKind::Endmill, 'd', "Drill"},
        {ChordKind::Endmill, 'b', "Bore"},         {ChordKind::Endmill, 'e', std::nullopt},
        {ChordKind::Laser, 'c', "LaserContour"},   {ChordKind::Laser, 'E', "LaserEngrave"},
        {ChordKind::Laser, 'f', "LaserFill"},      {ChordKind::Laser, 'p', std::nullopt},
        {ChordKind::None, 'p', std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chord_operation(c.kind, c.letter), c.operation) << c.letter;
    }
}

// The time-out runs on the process's timer thread while the GUI thread
// reads and changes the same state.
TEST(ChordTimeout, TheTimerThreadClearsAnUnansweredChordAfterTwoSeconds) {
    auto timer = lib_ui_kit::ui_timer();
    ASSERT_TRUE(timer);
    Chords chords(timer);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_chord(chords.context, 'e'));
    EXPECT_EQ(chords.log->hints(), std::vector<std::string>{std::string(kEndmillHint)});

    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] { return pending_chord(chords.context) == ChordKind::None; },
        std::chrono::seconds(30)));
    // The start was taken before the chord began, so the elapsed time can't come out shorter than
    // the time-out. The 30 seconds only bound a slow run.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kChordTimeout);
    // Waited for separately, because the state may be seen cleared before the hint has been
    // logged.
    ASSERT_TRUE(lib_service::testing::wait_until([&] { return chords.log->hints().size() == 2; },
                                                 std::chrono::seconds(30)));
    EXPECT_EQ(chords.log->hints().back(), "");
    EXPECT_EQ(continue_chord(chords.context, false, 'p'), ChordStep::NotPending);
    EXPECT_TRUE(chords.created.empty());
}

}  // namespace
}  // namespace velloran_ui_app::keys::chord::chord_test
