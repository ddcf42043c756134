#pragma once
// The main window's status line: a text, a progress bar and the count of
// changes still arriving from the server, shown in the generation panel's
// notice row. Any thread changes it; the notifier keeps the line in shared
// state and posts at most one update task at a time to the GUI thread, so a
// burst of changes costs one view call and no change is lost. A timed text
// disappears after the notice duration, counted down by one expiry thread
// that exists only while a timed text is showing.
//
// Concurrency: every operation may be called from any thread and returns at
// once. The status line's, the timer's and the duration's locks are each
// held only to copy or store their fields, never two at a time. The notice
// generation decides at expiry whether the text on screen is still the one
// the countdown belongs to; only the expiry thread clears the timer's
// running flag, so at most one such thread exists per notifier.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib_ui_kit/task.hpp"

namespace velloran_qt::notice {

inline constexpr std::chrono::nanoseconds kNoticeDuration = std::chrono::seconds(6);
// The pending count shown is capped to what the view call carries.
inline constexpr int32_t kMaxPendingShown = 2147483647;

struct StatusLine {
    std::string text;
    // 0 to 1; negative while the progress is unknown.
    float fraction = 0.0F;
    int32_t pending = 0;
    bool busy = false;
};

// Where the line is shown: the main window's set_status.
class StatusDisplay {
  public:
    virtual void set_status(std::string_view text, bool busy, float fraction, int32_t pending) = 0;

  protected:
    ~StatusDisplay() = default;
};

using DisplayCall = std::move_only_function<void(StatusDisplay&)>;
// GUI thread: runs the call with the display. While the display is held by
// another view call it posts the same call again at the end of the UI task
// queue; without a display it drops the call.
using DisplayAccess = std::function<void(DisplayCall)>;

// The main window, reached through its slot.
DisplayAccess main_window_display();

class StatusNotifier {
  public:
    // `post` carries the update task to the GUI thread (post_ui_task);
    // `display` reaches the status line there.
    StatusNotifier(std::chrono::nanoseconds duration, lib_ui_kit::Executor post,
                   DisplayAccess display);

    // Replaces the text. A timed, non-empty text is removed after the
    // duration unless another text replaced it meanwhile.
    void show_text(std::string_view text, bool timed);
    void set_busy(bool busy);
    void set_fraction(float fraction);
    // Capped at kMaxPendingShown.
    void set_pending_changes(uint64_t count);

    // A copy of the line as it stands.
    StatusLine status_line() const;
    // Whether an expiry thread is counting down, and how many were started.
    bool timer_running() const;
    uint64_t expiry_threads_started() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace velloran_qt::notice
