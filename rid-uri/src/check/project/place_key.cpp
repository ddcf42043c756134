/*
 * Hashes a place key by folding its flag and both 16-byte ids, eight bytes at a time, into one
 * running value.
 */
#include "rid_uri/check/project/place_key.hpp"

#include <cstring>

namespace rid_uri::check {
namespace {

// The offset must leave eight bytes to read; memcpy avoids any demand on alignment.
uint64_t half(const std::array<uint8_t, 16>& bytes, std::size_t offset) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A 64-bit finaliser (SplitMix64's) spreads every input bit.
uint64_t mix(uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

}  // namespace

std::size_t PlaceKeyHash::operator()(const PlaceKey& key) const noexcept {
    uint64_t h = key.has_operation ? 1 : 0;
    for (const uint64_t part :
         {half(key.operation, 0), half(key.operation, 8), half(key.other, 0), half(key.other, 8)}) {
        // Each step mixes the result so far, so swapping the two ids changes the hash.
        h = mix(h ^ part) + 0x9e3779b97f4a7c15ULL;
    }
    return static_cast<std::size_t>(h);
}

}  // namespace rid_uri::check
