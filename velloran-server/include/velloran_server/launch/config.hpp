#pragma once
// The record a server is built from: where its library database lives and
// the fixed timings and limits of its background work and request handling.
// Both starters fill it with the constants below; only the library path
// differs between runs. The build is its only reader.

#include <cstdint>
#include <filesystem>
#include <string>

namespace velloran_server::launch {

// A non-negative span of whole seconds and nanoseconds (below 10^9).
struct Duration {
    uint64_t seconds = 0;
    uint32_t nanos = 0;

    bool is_zero() const { return seconds == 0 && nanos == 0; }
    // Seconds × 1000 plus the whole milliseconds of the nanoseconds,
    // saturating at the largest signed 64-bit value.
    int64_t saturating_millis() const;
    friend bool operator==(const Duration&, const Duration&) = default;
};

// The text of a duration in messages and log lines: whole seconds as "900s",
// a fraction of a second with its significant digits ("1.5s"), below one
// second in "ms", "µs" or "ns" by size ("250ms"), zero as "0ns".
std::string duration_text(const Duration& duration);

struct ServerConfig {
    std::filesystem::path library_db;
    Duration autosave_delay;
    Duration idempotency_ttl;
    uint64_t idempotency_max_entries = 0;
    Duration idle_ttl;
    Duration reaper_sweep_interval;
    Duration disconnect_grace;
    Duration grace_sweep_interval;
    uint64_t max_body_bytes = 0;
    // The limits every connection is held to (see lib_service::ServeLimits).
    uint64_t max_connections = 0;
    Duration body_timeout;
    uint64_t body_min_rate = 0;  // bytes per second
    Duration idle_timeout;
};

// The values both starters set.
inline constexpr Duration kAutosaveDelay{5, 0};
inline constexpr Duration kIdempotencyTtl{600, 0};
inline constexpr uint64_t kIdempotencyMaxEntries = 10000;
inline constexpr Duration kIdleTtl{900, 0};
inline constexpr Duration kReaperSweepInterval{60, 0};
inline constexpr Duration kDisconnectGrace{30, 0};
inline constexpr Duration kGraceSweepInterval{5, 0};
inline constexpr uint64_t kMaxBodyBytes = 33554432;  // 32 MiB
// At most this many connections are open at once, event-stream ones
// included; fewer when the descriptor limit leaves less room beside the
// descriptors kept for the rest of the process.
inline constexpr uint64_t kMaxConnections = 512;
inline constexpr uint64_t kDescriptorReserve = 64;
// A request body must have come this long after its head, plus one second
// for every kBodyMinRate bytes received, so that a large import is not cut
// off while it keeps coming.
inline constexpr Duration kBodyTimeout{60, 0};
inline constexpr uint64_t kBodyMinRate = 65536;
// A connection waiting this long for a request is closed.
inline constexpr Duration kIdleTimeout{75, 0};

}  // namespace velloran_server::launch
