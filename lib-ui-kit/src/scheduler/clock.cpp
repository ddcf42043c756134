/*
 * Makes clocks that read nanoseconds since the first process_clock call; all of them share that
 * epoch, and a negative reading becomes zero.
 */
#include "lib_ui_kit/clock.hpp"

namespace lib_ui_kit {

Clock process_clock() {
    static const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    return [] {
        const auto elapsed = std::chrono::steady_clock::now() - epoch;
        if (elapsed < std::chrono::steady_clock::duration::zero())
            return std::chrono::nanoseconds::zero();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    };
}

}  // namespace lib_ui_kit
