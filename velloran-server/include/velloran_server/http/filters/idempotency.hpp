#pragma once
// The Idempotency-Key store: the first request with a key runs and its
// answer is recorded; a retry with the same fingerprint gets the recorded
// answer without running again. Keys live in memory only, for a limited
// time and up to a maximum count.
//
// Concurrency: one mutex guards the entries, the age order and the
// sequence counter. It is held only inside begin, complete and release;
// never while a handler runs, a body is hashed or an answer is built.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

namespace velloran_server::http::filters {

// A wall clock in Unix milliseconds (0 for a time before 1970).
class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() const = 0;
};

// The system's precise wall clock.
class SystemClock final : public Clock {
  public:
    int64_t now_ms() const override;
};

// The recorded part of an answer: status, body and X-Project-Revision.
struct RecordedResponse {
    uint16_t status = 0;
    std::string body;
    std::optional<std::string> revision;
    friend bool operator==(const RecordedResponse&, const RecordedResponse&) = default;
};

struct Proceed {};
struct Replay {
    RecordedResponse response;
};
struct InProgress {};
struct Reused {};
using IdempotencyDecision = std::variant<Proceed, Replay, InProgress, Reused>;

// Recorded bodies kept at most, in total: 10000 answers of 32 MiB would
// exhaust memory. Older recorded answers are evicted to stay under it, and
// an answer larger than this is not recorded at all.
inline constexpr uint64_t kMaxRecordedBodyBytes = 64ull * 1024 * 1024;

class IdempotencyCache {
  public:
    IdempotencyCache(std::shared_ptr<const Clock> clock, int64_t ttl_ms, uint64_t max_entries,
                     uint64_t max_recorded_bytes = kMaxRecordedBodyBytes);

    // Drops every entry last touched at least ttl ago (in progress or not),
    // then decides for the key: another fingerprint is Reused (untouched);
    // the same one InProgress or Replay (touched); a new key Proceed with a
    // new in-progress entry.
    IdempotencyDecision begin(const std::string& key, const std::string& fingerprint, int64_t now);
    // Records the answer into whatever entry holds the key (nothing when it
    // expired meanwhile), then evicts the least recently touched recorded
    // entries while above the bounds. In-progress entries are never evicted.
    void complete(const std::string& key, RecordedResponse response, int64_t now);
    // Removes the key's entry when it is still in progress.
    void release(const std::string& key);

    int64_t now_ms() const { return clock_->now_ms(); }
    size_t size() const;
    uint64_t recorded_bytes() const;

  private:
    struct Entry {
        std::string fingerprint;
        std::optional<RecordedResponse> response;  // absent: in progress
        int64_t touched_at = 0;
        uint64_t seq = 0;
    };
    using AgeKey = std::pair<int64_t, uint64_t>;  // (touched_at, seq)

    void touch(Entry& entry, const std::string& key, int64_t now);
    void remove(std::unordered_map<std::string, Entry>::iterator it);

    const std::shared_ptr<const Clock> clock_;
    const int64_t ttl_ms_;
    const uint64_t max_entries_;
    const uint64_t max_recorded_bytes_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::map<AgeKey, std::string> order_;  // least recently touched first
    uint64_t next_seq_ = 0;
    uint64_t recorded_bytes_ = 0;
};

}  // namespace velloran_server::http::filters
