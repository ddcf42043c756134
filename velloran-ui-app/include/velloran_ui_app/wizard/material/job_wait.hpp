#pragma once
// The G-code of a tuning grid: a new grid project has no toolpaths, so the
// export starts a toolpath job on it, waits until the job ends, asks the
// server for the program text and writes it into the chosen file.
//
// The wait listens for the job events of the grid's replica and polls the
// job list after every quiet slice, so a lost event costs half a second; the
// listener is registered before the first job starts and removed on every
// path. A job the server cancels (another job of the project started) costs
// an attempt.
//
// Threads: the export runs on the page's file-task thread and blocks it;
// the listener only pushes into the channel, from the replica's notify
// thread, and never blocks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velloran_client/project/listener.hpp"
#include "velloran_client/records/gcode_export.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_app/wizard/material/grid.hpp"

namespace velloran_ui_app::wizard::material {

enum class JobOutcome : uint8_t { Complete, Failed, Cancelled };

// Toolpath jobs started at most for one export.
inline constexpr int kJobAttempts = 3;
// How long one job may run, from the moment its request returned.
inline constexpr std::chrono::milliseconds kJobWaitPerAttempt{600'000};
// The longest wait for an event before the job list is polled.
inline constexpr std::chrono::milliseconds kJobWaitSlice{500};

inline constexpr std::string_view kJobsCancelled = "Toolpath generation was cancelled.";
inline constexpr std::string_view kJobFailed = "Toolpath generation failed.";
inline constexpr std::string_view kJobTimedOut = "Toolpath generation timed out.";
inline constexpr std::string_view kNoProgram = "The export has no program.";

// An unbounded channel of job outcomes: any thread sends, the waiter takes.
class JobOutcomeChannel {
  public:
    void send(JobOutcome outcome);
    // The next outcome, waiting at most `wait`.
    [[nodiscard]] std::optional<JobOutcome> receive_for(std::chrono::milliseconds wait);
    // Drops every outcome waiting now.
    void drain();

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<JobOutcome> outcomes_;
};

// Sends the end of every toolpath job of the project it listens to (the
// events carry no job identity the waiter could check); ignores the rest.
class JobWaitListener final : public velloran_client::project::ProjectListener {
  public:
    explicit JobWaitListener(std::shared_ptr<JobOutcomeChannel> channel)
        : channel_(std::move(channel)) {}

    void on_job_completed(const velloran_client::records::JobDto&) override;
    void on_job_failed(const velloran_client::records::JobDto&) override;
    void on_job_cancelled(const velloran_client::records::JobDto&) override;

  private:
    const std::shared_ptr<JobOutcomeChannel> channel_;
};

// The outcome the job list shows: the state of its last job when that is
// "complete", "failed" or "cancelled"; none for any other state or an empty
// list.
[[nodiscard]] std::optional<JobOutcome> last_job_outcome(
    std::span<const velloran_client::records::JobDto> jobs);

// What the wait does on the server; the export fills them from the grid's
// replica.
struct JobWaitCalls {
    // Starts one toolpath job; the error's text on failure.
    std::function<std::expected<void, std::string>()> start_job;
    // One poll of the job list; none when it shows no end (or failed).
    std::function<std::optional<JobOutcome>()> poll;
};

struct JobWaitLimits {
    int attempts = kJobAttempts;
    std::chrono::milliseconds per_attempt = kJobWaitPerAttempt;
    std::chrono::milliseconds slice = kJobWaitSlice;
};

// Starts jobs until one completes: success, or the error text of a failed
// job, a job that did not end in time, a failed start or the last of the
// cancelled attempts. Outcomes left in the channel from before an attempt
// are dropped when it starts.
[[nodiscard]] std::expected<void, std::string> wait_for_toolpath_job(JobOutcomeChannel& channel,
                                                                     const JobWaitCalls& calls,
                                                                     JobWaitLimits limits = {});

// The first program's text written to `path` (a new file, or one whose old
// content is replaced only once the new text is whole on disk).
[[nodiscard]] std::expected<void, std::string> write_grid_program(
    const velloran_client::records::GcodeExportDto& exported, const std::filesystem::path& path);

// The whole export of a grid into `path`: the job wait, the export with the
// program texts, the file. Success, or the text the page shows after
// "G-code export failed: ".
[[nodiscard]] std::expected<void, std::string> export_grid_gcode(const GridRun& grid,
                                                                 const std::filesystem::path& path);

}  // namespace velloran_ui_app::wizard::material
