// The grid export's wait for its toolpath job, scripted: job ends sent
// from another thread as the replica's notify thread would, polls of the
// job list answered by the script, and the program file written (or not).

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_ui_app/wizard/material/job_wait.hpp"

namespace velloran_ui_app::wizard_job_wait_test {
namespace {

namespace material = wizard::material;
namespace records = velloran_client::records;
using material::JobOutcome;
using material::JobOutcomeChannel;
using material::JobWaitCalls;
using material::JobWaitLimits;
using namespace std::chrono_literals;

// Short slices so that a scripted wait takes milliseconds.
constexpr JobWaitLimits kQuick{.attempts = 3, .per_attempt = 2000ms, .slice = 5ms};

// Each started job ends as the script says, reported by the listener's
// channel from a thread of its own.
struct EventScript {
    // Written by the sender threads and read by the wait, so it must outlive them all.
    JobOutcomeChannel channel;
    // Indexed by attempt. An empty entry, or an attempt past the last entry, sends nothing, which
    // leaves the wait only its poll and its time limit.
    std::vector<std::optional<JobOutcome>> ends;
    // Counts each start_job call, including those that have no scripted end.
    std::atomic<int> started{0};
    // Declared last, so it is destroyed first: each jthread joins in its destructor while the
    // channel is still there to be sent to.
    std::vector<std::jthread> senders;

    // The returned calls hold this pointer, so the script must stay in place and alive for as long
    // as they are used.
    JobWaitCalls calls() {
        return {.start_job = [this]() -> std::expected<void, std::string> {
                    // fetch_add gives the count before the increment: the first start takes
                    // ends[0] and leaves started at 1.
                    const int k = started.fetch_add(1);
                    if (k < static_cast<int>(ends.size()) && ends[k]) {
                        const JobOutcome end = *ends[k];
                        senders.emplace_back([this, end] {
                            // The pause makes it likely that start_job has returned and the wait
                            // is under way when the end arrives.
                            std::this_thread::sleep_for(2ms);
                            channel.send(end);
                        });
                    }
                    return {};
                },
                .poll = [] { return std::optional<JobOutcome>(); }};
    }
};

TEST(JobWait, EventsEndEachAttempt) {
    struct Case {
        const char* what;
        std::vector<std::optional<JobOutcome>> ends;
        // Empty when the wait should succeed.
        std::optional<std::string_view> error;
        int started;
    };
    // Only a cancelled job is started again. A failed one ends the wait after one start, and three
    // cancellations use up the three attempts of kQuick.
    const Case cases[] = {
        {"completed", {JobOutcome::Complete}, std::nullopt, 1},
        {"failed", {JobOutcome::Failed}, material::kJobFailed, 1},
        {"cancelled then completed",
         {JobOutcome::Cancelled, JobOutcome::Complete},
         std::nullopt,
         2},
        {"cancelled three times",
         {JobOutcome::Cancelled, JobOutcome::Cancelled, JobOutcome::Cancelled},
         material::kJobsCancelled,
         3},
    };
    for (const Case& c : cases) {
        EventScript script;
        script.ends = c.ends;
        const auto waited = material::wait_for_toolpath_job(script.channel, script.calls(), kQuick);
        // Clearing joins the senders, so no thread still touches the channel when the results are
        // checked.
        script.senders.clear();
        EXPECT_EQ(waited.has_value(), !c.error) << c.what;
        // Calling error() on a result that holds a value is undefined, so a mismatch is left to
        // the check above.
        if (c.error && !waited) {
            EXPECT_EQ(waited.error(), *c.error) << c.what;
        }
        EXPECT_EQ(script.started.load(), c.started) << c.what;
    }
}

TEST(JobWait, ThePollFindsAnEndWhoseEventWasLost) {
    JobOutcomeChannel channel;
    std::atomic<int> polls{0};
    const JobWaitCalls calls{.start_job = []() -> std::expected<void, std::string> { return {}; },
                             .poll = [&]() -> std::optional<JobOutcome> {
                                 // The counts before the increment are 0, 1 and 2, so the first
                                 // two polls find nothing and the third reports the end.
                                 if (polls.fetch_add(1) < 2)
                                     return std::nullopt;
                                 return JobOutcome::Complete;
                             }};
    EXPECT_TRUE(material::wait_for_toolpath_job(channel, calls, kQuick));
    // Exactly three: the wait kept polling after empty answers and stopped at the first end it
    // got.
    EXPECT_EQ(polls.load(), 3);
}

TEST(JobWait, AnEndLeftFromBeforeTheAttemptIsDropped) {
    EventScript script;
    // The two ends differ on purpose. Had the old Complete been taken for this attempt's end, the
    // wait would succeed instead of failing.
    script.ends = {JobOutcome::Failed};
    // Sent before the wait began (an earlier job's end).
    script.channel.send(JobOutcome::Complete);
    const auto waited = material::wait_for_toolpath_job(script.channel, script.calls(), kQuick);
    script.senders.clear();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), material::kJobFailed);
}

TEST(JobWait, AJobThatNeverEndsTimesOutWithoutANewAttempt) {
    EventScript script;
    // The script has no ends and its poll stays empty, so the wait can finish only through the
    // 60ms limit, passed in slices of 10ms.
    const JobWaitLimits limits{.attempts = 3, .per_attempt = 60ms, .slice = 10ms};
    const auto started_at = std::chrono::steady_clock::now();
    const auto waited = material::wait_for_toolpath_job(script.channel, script.calls(), limits);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), material::kJobTimedOut);
    // Two attempts were still allowed, but a time-out, unlike a cancellation, does not use them.
    EXPECT_EQ(script.started.load(), 1);
    // Only a lower bound is checked, so a slow test machine cannot fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - started_at, 60ms);
}

TEST(JobWait, AFailedStartIsTheResult) {
    JobOutcomeChannel channel;
    int polls = 0;
    const JobWaitCalls calls{.start_job = []() -> std::expected<void, std::string> {
                                 return std::unexpected(std::string("conflict: a job is running"));
                             },
                             .poll =
                                 [&] {
                                     ++polls;
                                     return std::optional<JobOutcome>();
                                 }};
    const auto waited = material::wait_for_toolpath_job(channel, calls, kQuick);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), "conflict: a job is running");
    // The start's own error text comes back unchanged, and the job list is not asked about a job
    // that never began.
    EXPECT_EQ(polls, 0);
}

TEST(JobWait, TheJobListsLastEntryDecides) {
    const auto job = [](std::string state) {
        records::JobDto j;
        j.state = std::move(state);
        return j;
    };
    EXPECT_EQ(material::last_job_outcome(std::vector<records::JobDto>{}), std::nullopt);
    // The order matters: the earlier failure is ignored because a later job completed.
    EXPECT_EQ(material::last_job_outcome(std::vector{job("failed"), job("complete")}),
              JobOutcome::Complete);
    // A last job still running gives no outcome, even though an older one completed. Otherwise a
    // poll could end the wait with an earlier job's result.
    EXPECT_EQ(material::last_job_outcome(std::vector{job("complete"), job("running")}),
              std::nullopt);
    EXPECT_EQ(material::last_job_outcome(std::vector{job("cancelled")}), JobOutcome::Cancelled);
    EXPECT_EQ(material::last_job_outcome(std::vector{job("failed")}), JobOutcome::Failed);
}

TEST(JobWait, TheProgramReplacesTheFileOnlyWhenThereIsOne) {
    const lib_service::testing::TempDir temp;
    const auto dir = temp.path();
    const auto path = dir / "speed-tune.nc";
    {
        // The inner scope closes the stream, so the old text is on disk before anything reads it.
        std::ofstream old(path);
        old << "old program\n";
    }
    // Opens the file anew at each call, so it sees what is on disk at that moment.
    const auto read = [&] {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    records::GcodeExportDto exported;
    auto refused = material::write_grid_program(exported, path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), material::kNoProgram);
    // An entry whose gcode was never set is refused just like an empty list.
    exported.programs.emplace_back();
    refused = material::write_grid_program(exported, path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), material::kNoProgram);
    // Checked after both refusals: neither may truncate or replace the program already there.
    EXPECT_EQ(read(), "old program\n");

    exported.programs.front().gcode = "G21\nM30\n";
    EXPECT_TRUE(material::write_grid_program(exported, path));
    EXPECT_EQ(read(), "G21\nM30\n");
    // The parent folder does not exist, so the write has to report an error rather than create it.
    EXPECT_FALSE(material::write_grid_program(exported, dir / "missing" / "x.nc"));
}

}  // namespace
}  // namespace velloran_ui_app::wizard_job_wait_test
