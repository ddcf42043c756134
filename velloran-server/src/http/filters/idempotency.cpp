/*
 * Remembers the outcome of requests by key, so that a repeat can be answered without running
 * again. A caller claims a key with begin, then ends the claim with complete, which stores the
 * answer, or release, which frees the key. Entries are held by key and also indexed by age, next
 * to a running total of recorded body bytes, and these three must change together. The private
 * helpers touch and remove take no lock themselves and rely on the caller holding the mutex.
 */
#include "velloran_server/http/filters/idempotency.hpp"

#include <limits>

#include "lib_service/clock.hpp"

namespace velloran_server::http::filters {

int64_t SystemClock::now_ms() const {
    const lib_service::UtcTimestamp now = lib_service::utc_now();
    if (now.seconds < 0)
        return 0;
    // Nanoseconds are truncated to milliseconds: 5 s and 999999999 ns give 5999.
    return now.seconds * 1000 + now.nanos / 1000000;
}

IdempotencyCache::IdempotencyCache(std::shared_ptr<const Clock> clock, int64_t ttl_ms,
                                   uint64_t max_entries, uint64_t max_recorded_bytes)
    : clock_(std::move(clock)),
      ttl_ms_(ttl_ms),
      max_entries_(max_entries),
      max_recorded_bytes_(max_recorded_bytes) {}

void IdempotencyCache::touch(Entry& entry, const std::string& key, int64_t now) {
    // The sequence number keeps index keys distinct when several touches share one millisecond,
    // and orders them by use.
    const uint64_t seq = ++next_seq_;
    // The old index key is rebuilt from the entry's fields, so it has to be erased before they are
    // overwritten.
    order_.erase({entry.touched_at, entry.seq});
    entry.touched_at = now;
    entry.seq = seq;
    order_.emplace(AgeKey{now, seq}, key);
}

void IdempotencyCache::remove(std::unordered_map<std::string, Entry>::iterator it) {
    // The index key and the body size are both read from the entry, so the entry itself is erased
    // last.
    order_.erase({it->second.touched_at, it->second.seq});
    if (it->second.response)
        recorded_bytes_ -= it->second.response->body.size();
    entries_.erase(it);
}

IdempotencyDecision IdempotencyCache::begin(const std::string& key, const std::string& fingerprint,
                                            int64_t now) {
    std::lock_guard lock(mutex_);
    // Expiry sweep, oldest first, stopping at the first live entry.
    const int64_t cutoff = now < std::numeric_limits<int64_t>::min() + ttl_ms_
                               ? std::numeric_limits<int64_t>::min()
                               : now - ttl_ms_;
    while (!order_.empty() && order_.begin()->first.first <= cutoff) {
        const auto it = entries_.find(order_.begin()->second);
        if (it == entries_.end()) {
            order_.erase(order_.begin());
            continue;
        }
        remove(it);
    }

    const auto it = entries_.find(key);
    if (it != entries_.end()) {
        Entry& entry = it->second;
        // A mismatch returns before the touch, so a different request cannot prolong the entry's
        // life.
        if (entry.fingerprint != fingerprint)
            return Reused{};
        // The ttl runs from the last matching use, not from the first request.
        touch(entry, key, now);
        if (!entry.response)
            return InProgress{};
        return Replay{*entry.response};
    }
    const uint64_t seq = ++next_seq_;
    // An entry without a response marks a claim in progress. The size limits are not applied here
    // but in complete.
    entries_.emplace(key, Entry{fingerprint, std::nullopt, now, seq});
    order_.emplace(AgeKey{now, seq}, key);
    return Proceed{};
}

void IdempotencyCache::complete(const std::string& key, RecordedResponse response, int64_t now) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    // The claim may have expired while the request ran, and then there is nothing to attach the
    // answer to.
    if (it == entries_.end())
        return;
    if (response.body.size() > max_recorded_bytes_) {
        // Too large to keep: the key is freed, so a retry runs again as after
        // an eviction.
        remove(it);
        return;
    }
    Entry& entry = it->second;
    if (entry.response)
        recorded_bytes_ -= entry.response->body.size();
    recorded_bytes_ += response.body.size();
    entry.response = std::move(response);
    touch(entry, key, now);

    // Evicts recorded entries from the oldest on and passes over claims in progress. With a limit
    // of 2 and, by age, A in progress, B and C recorded, B goes. If only claims are left, the loop
    // stops even though the limit is still exceeded.
    while (entries_.size() > max_entries_ || recorded_bytes_ > max_recorded_bytes_) {
        auto victim = entries_.end();
        for (const auto& [age, name] : order_) {
            const auto candidate = entries_.find(name);
            if (candidate != entries_.end() && candidate->second.response) {
                victim = candidate;
                break;
            }
        }
        if (victim == entries_.end())
            break;
        remove(victim);
    }
}

void IdempotencyCache::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    // Only an unfinished claim is dropped; a recorded answer survives a release.
    if (it != entries_.end() && !it->second.response)
        remove(it);
}

size_t IdempotencyCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

uint64_t IdempotencyCache::recorded_bytes() const {
    std::lock_guard lock(mutex_);
    return recorded_bytes_;
}

}  // namespace velloran_server::http::filters
