#include "lib_base/uuid.hpp"

#include <pthread.h>

#include <atomic>
#include <random>

namespace lib_base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Counts the forks of this process; a thread's id generator reseeds when it
// changes.
std::atomic<uint64_t> fork_generation{0};

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

[[nodiscard]] std::expected<Uuid, std::string> parse_hex32(std::string_view hex,
                                                           std::string_view original) {
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < 16; ++i) {
        const int hi = hex_value(hex[2 * i]);
        const int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return std::unexpected("invalid character in UUID: " + std::string(original));
        }
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return Uuid(bytes);
}

}  // namespace

Uuid Uuid::new_v4() {
    // Ids must be unique and hard to guess, not secret (tokens and keys take
    // their own cryptographic source): a per-thread generator seeded once
    // from the system's random source, which is far too slow to read for
    // every id. A forked child seeds afresh, so parent and child never hand
    // out the same ids.
    static const bool fork_hook = [] {
        ::pthread_atfork(nullptr, nullptr,
                         [] { fork_generation.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)fork_hook;
    thread_local std::mt19937_64 engine;
    thread_local uint64_t seeded_generation = 0;
    thread_local bool seeded = false;
    const uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (!seeded || seeded_generation != generation) {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           device(), device(), device(), device()};
        engine.seed(seed);
        seeded = true;
        seeded_generation = generation;
    }
    const uint64_t words[2] = {engine(), engine()};
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < 16; ++i) {
        bytes[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

Uuid Uuid::from_u64_pair(uint64_t high, uint64_t low) {
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(high >> (56 - 8 * i));
        bytes[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(low >> (56 - 8 * i));
    }
    return Uuid(bytes);
}

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
    std::string_view body = text;
    if (body.starts_with("urn:uuid:")) {
        body.remove_prefix(9);
    } else if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
        body = body.substr(1, 36);
    }
    if (body.size() == 32) {
        return parse_hex32(body, text);
    }
    if (body.size() != 36) {
        return std::unexpected("invalid UUID length " + std::to_string(text.size()) + ": " +
                               std::string(text));
    }
    std::string hex;
    hex.reserve(32);
    for (size_t i = 0; i < 36; ++i) {
        const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_position != (body[i] == '-')) {
            return std::unexpected("invalid UUID group layout: " + std::string(text));
        }
        if (!dash_position) {
            hex.push_back(body[i]);
        }
    }
    return parse_hex32(hex, text);
}

std::string Uuid::simple() const {
    std::string out;
    out.reserve(32);
    for (uint8_t b : bytes_) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

std::string Uuid::to_string() const {
    const std::string s = simple();
    return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) +
           "-" + s.substr(20, 12);
}

uint64_t Uuid::high() const {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v = (v << 8) | bytes_[i];
    return v;
}

uint64_t Uuid::low() const {
    uint64_t v = 0;
    for (size_t i = 8; i < 16; ++i)
        v = (v << 8) | bytes_[i];
    return v;
}

std::string new_uuid_string() {
    return Uuid::new_v4().to_string();
}

}  // namespace lib_base
