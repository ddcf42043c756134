#pragma once
// The timer's waiting tasks: a binary min-heap ordered by due instant, ties
// broken by the order of scheduling (a sequence number that starts at 1).

#include <chrono>
#include <cstdint>
#include <vector>

#include "lib_ui_kit/task.hpp"

namespace lib_ui_kit {

class TimerQueue {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Gives the entry's sequence number.
    uint64_t push(Task task, TimePoint due);
    bool empty() const { return heap_.empty(); }
    // The earliest due instant; the queue must not be empty.
    TimePoint earliest() const;
    // Moves the earliest entry's task into `out` when it is due at `now`.
    bool pop_due(TimePoint now, Task& out);

  private:
    struct Entry {
        Task task;
        uint64_t sequence = 0;
        TimePoint due;
    };
    static bool before(const Entry& a, const Entry& b);
    void sift_up(size_t index);
    void sift_down(size_t index);

    std::vector<Entry> heap_;
    uint64_t next_sequence_ = 0;
};

}  // namespace lib_ui_kit
