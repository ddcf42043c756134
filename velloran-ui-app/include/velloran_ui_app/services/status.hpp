#pragma once
// Where background work sends a one-line message for the status line: the
// window installs the sink once it exists; messages before that are
// dropped.
//
// Concurrency: any thread; the sink is called outside the lock, on the
// sender's thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace velloran_ui_app::services::status {

using StatusCallback = std::function<void(std::string_view text)>;

class StatusSink {
  public:
    void set_sink(StatusCallback sink);
    // A new reference to the sink, or none.
    std::shared_ptr<const StatusCallback> sink() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const StatusCallback> sink_;
};

// Hands the text to the sink; without one it goes nowhere.
void show_status_message(const StatusSink& status, std::string_view text);

}  // namespace velloran_ui_app::services::status
