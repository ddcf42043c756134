/*
 * Keeps timer tasks in a vector laid out as a binary min-heap, with the entry due first at the
 * front. A push appends and sifts up; a pop moves the last entry to the front and sifts it down.
 * There is no lock here, so callers must serialise access.
 */
#include "scheduler/timer_queue.hpp"

#include <utility>

#include "lib_base/check.hpp"

namespace lib_ui_kit {

bool TimerQueue::before(const Entry& a, const Entry& b) {
    if (a.due != b.due)
        return a.due < b.due;
    // Sequence numbers rise with each push, so tasks due at the same instant come out in the order
    // they were pushed.
    return a.sequence < b.sequence;
}

uint64_t TimerQueue::push(Task task, TimePoint due) {
    const uint64_t sequence = ++next_sequence_;
    heap_.push_back(Entry{std::move(task), sequence, due});
    sift_up(heap_.size() - 1);
    return sequence;
}

TimerQueue::TimePoint TimerQueue::earliest() const {
    VELLORAN_SANITIZER_CHECK(!heap_.empty(), "the earliest entry of an empty timer queue");
    return heap_.front().due;
}

bool TimerQueue::pop_due(TimePoint now, Task& out) {
    if (heap_.empty() || now < heap_.front().due)
        return false;
    out = std::move(heap_.front().task);
    // With a single entry, front and back are the same object, so the move is skipped.
    if (heap_.size() > 1)
        heap_.front() = std::move(heap_.back());
    heap_.pop_back();
    if (!heap_.empty())
        sift_down(0);
    return true;
}

void TimerQueue::sift_up(size_t index) {
    while (index > 0) {
        // Index 4 has parent (4 - 1) / 2 = 1, whose children are 3 and 4.
        const size_t parent = (index - 1) / 2;
        if (!before(heap_[index], heap_[parent]))
            return;
        std::swap(heap_[index], heap_[parent]);
        index = parent;
    }
}

void TimerQueue::sift_down(size_t index) {
    const size_t size = heap_.size();
    for (;;) {
        const size_t left = 2 * index + 1;
        const size_t right = left + 1;
        size_t smallest = index;
        if (left < size && before(heap_[left], heap_[smallest]))
            smallest = left;
        if (right < size && before(heap_[right], heap_[smallest]))
            smallest = right;
        if (smallest == index)
            return;
        std::swap(heap_[index], heap_[smallest]);
        index = smallest;
    }
}

}  // namespace lib_ui_kit
