#include "velloran_server/launch/config.hpp"

#include <limits>

#include <fmt/core.h>

namespace velloran_server::launch {

namespace {

// `whole` and the fraction `fraction` / `divisor` with its trailing zeros
// dropped, then the unit.
std::string decimal_text(uint64_t whole, uint64_t fraction, uint64_t divisor,
                         std::string_view unit) {
    std::string text = fmt::format("{}", whole);
    if (fraction != 0) {
        text += '.';
        for (uint64_t place = divisor / 10; place > 0 && fraction != 0; place /= 10) {
            text += static_cast<char>('0' + fraction / place);
            fraction %= place;
        }
    }
    text += unit;
    return text;
}

}  // namespace

int64_t Duration::saturating_millis() const {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t extra = nanos / 1'000'000u;
    if (seconds > (kMax - extra) / 1000u)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(seconds * 1000u + extra);
}

std::string duration_text(const Duration& duration) {
    if (duration.seconds > 0)
        return decimal_text(duration.seconds, duration.nanos, 1'000'000'000, "s");
    const uint32_t n = duration.nanos;
    if (n >= 1'000'000)
        return decimal_text(n / 1'000'000, n % 1'000'000, 1'000'000, "ms");
    if (n >= 1'000)
        return decimal_text(n / 1'000, n % 1'000, 1'000, "\xC2\xB5s");
    return decimal_text(n, 0, 1, "ns");
}

}  // namespace velloran_server::launch
