/*
 * Renders a duration in the largest unit it fills at least once, keeping the remainder as a
 * decimal fraction.
 */
#include "velloran_client/duration_text.hpp"

#include <cstdint>
#include <string_view>

namespace velloran_client {

std::string compact_duration(std::chrono::nanoseconds duration) {
    struct Unit {
        int64_t nanos;
        int digits;
        std::string_view name;
    };
    static constexpr Unit kUnits[] = {
        {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
    const int64_t nanos = duration.count();
    for (const Unit& unit : kUnits) {
        // Zero and negative values fill no larger unit and end at ns, where dividing by 1 leaves
        // no rest.
        if (nanos >= unit.nanos || unit.nanos == 1) {
            std::string text = std::to_string(nanos / unit.nanos);
            if (const int64_t rest = nanos % unit.nanos; rest != 0) {
                std::string fraction = std::to_string(rest);
                // 1'050'000 ns gives 1 and rest 50000, padded to 050000 and trimmed to 1.05ms;
                // without the padding it would read 1.5ms.
                fraction.insert(0, static_cast<size_t>(unit.digits) - fraction.size(), '0');
                while (fraction.back() == '0') {
                    fraction.pop_back();
                }
                text += "." + fraction;
            }
            return text + std::string(unit.name);
        }
    }
    return "0ns";
}

}  // namespace velloran_client
