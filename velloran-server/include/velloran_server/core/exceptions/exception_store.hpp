#pragma once
// The bounded in-memory store of captured exceptions, shared between the
// capture side and the routes that read it.
//
// Concurrency: one mutex guards the records and the sequence number. It is
// held for drawing an id, for the append with its eviction, for each query
// and for clear; never while a stack is taken, a log line written, the sink
// called or an answer written. Queries return copies.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_server/core/exceptions/captured_exception.hpp"

namespace velloran_server::core::exceptions {

// How many records a store keeps (the diagnostics show only the newest 50).
inline constexpr size_t kExceptionStoreCapacity = 200;

class ExceptionStore {
  public:
    explicit ExceptionStore(size_t capacity = kExceptionStoreCapacity) : capacity_(capacity) {}

    // Raises the sequence number and gives "exc-" and its new value. The
    // number is never lowered, not even by clear.
    std::string draw_id();
    // Appends at the back; while more than the capacity are held, drops the
    // oldest.
    void append(CapturedException record);

    // The records after the one whose id is `since` (none when no record has
    // that id; from the oldest without `since`), of the given project when
    // `project_id` is set (records without a project never match), newest
    // first, at most `limit` when `limit` is at least 1.
    std::vector<CapturedException> recent_captures(int32_t limit,
                                                   const std::optional<std::string>& project_id,
                                                   const std::optional<std::string>& since) const;
    // The oldest record with exactly that id.
    std::optional<CapturedException> find(std::string_view id) const;
    // Removes every record; gives how many there were.
    size_t clear();

    size_t size() const;
    size_t capacity() const { return capacity_; }

  private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<CapturedException> records_;  // oldest at the front
    uint64_t last_number_ = 0;
};

}  // namespace velloran_server::core::exceptions
