#pragma once
// The call log, a bounded list of the last answered API calls for bug
// reports, and the request timing lines. Neither holds a header or a body.
//
// Concurrency: the call log's mutex is held only to drop and append, or to
// copy; never while a record is built or a body parsed.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_server::http::filters {

inline constexpr std::string_view kFiltersTarget = "velloran_server::http::filters";
inline constexpr size_t kCallLogCapacity = 500;

// One answered request.
struct Call {
    int64_t at_ms = 0;
    // The matched route's operation id; empty when no route serves it.
    std::string operation;
    std::string method;
    // Without the query string.
    std::string path;
    uint16_t status = 0;
    int64_t duration_ms = 0;
    // Absent below 400; else "code: message" of an error body, or the first
    // 200 characters of any other body.
    std::optional<std::string> error;
    friend bool operator==(const Call&, const Call&) = default;
};

class CallLog {
  public:
    // Appends, dropping the oldest when kCallLogCapacity are held.
    void append(Call call);
    // A copy, oldest first.
    std::vector<Call> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::deque<Call> calls_;
};

// The error text of an answer of status 400 or above.
std::string call_error_text(std::string_view body);

// Whole milliseconds of a duration (a negative one gives 0).
int64_t whole_millis(std::chrono::steady_clock::duration elapsed);

// Logs "slow request: {} {} -> {} in {}ms (threshold {}ms)" at warn when
// `elapsed` reaches the threshold, else "request: {} {} -> {} in {}ms" at
// debug, under kFiltersTarget.
void log_request_timing(std::string_view method, std::string_view path, uint16_t status,
                        std::chrono::steady_clock::duration elapsed,
                        std::chrono::milliseconds threshold);

}  // namespace velloran_server::http::filters
