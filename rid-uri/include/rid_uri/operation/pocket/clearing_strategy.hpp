#pragma once
// How a pocket-family operation fills its tool-centre region: one of four
// clearing patterns with the fields each needs. The stored execution is
// replaced by the project's before any clearing runs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "lib_polygon/execution.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation::pocket {

using toolpath::plan::ClearingOrder;

struct LineClearingStrategy {
    double angle = 0.0;  // degrees, counter-clockwise from +X
    property::CutDirection cut_direction = property::CutDirection::Climb;
    lib_polygon::Execution execution = lib_polygon::Execution::serial();

    friend bool operator==(const LineClearingStrategy&, const LineClearingStrategy&) = default;
};

struct ZigZagClearingStrategy {
    double angle = 0.0;
    lib_polygon::Execution execution = lib_polygon::Execution::serial();

    friend bool operator==(const ZigZagClearingStrategy&, const ZigZagClearingStrategy&) = default;
};

struct OffsetClearingStrategy {
    ClearingOrder order = ClearingOrder::Optimal;
    lib_polygon::Execution execution = lib_polygon::Execution::serial();

    friend bool operator==(const OffsetClearingStrategy&, const OffsetClearingStrategy&) = default;
};

struct SpiralClearingStrategy {
    lib_polygon::Execution execution = lib_polygon::Execution::serial();

    friend bool operator==(const SpiralClearingStrategy&, const SpiralClearingStrategy&) = default;
};

using ClearingStrategy = std::variant<LineClearingStrategy, ZigZagClearingStrategy,
                                      OffsetClearingStrategy, SpiralClearingStrategy>;

// The pattern a strategy clears with, one per variant, in variant order.
enum class ClearingPattern : uint8_t { Line = 0, ZigZag = 1, Offset = 2, Spiral = 3 };
// "LINE", "ZIGZAG", "OFFSET", "SPIRAL".
std::string_view to_string(ClearingPattern pattern);
std::span<const std::string_view> clearing_pattern_names();
// "line", "zigzag", "offset", "spiral": the words a project file stores;
// exact words only.
std::string_view clearing_strategy_word(ClearingPattern pattern);
std::optional<ClearingPattern> parse_clearing_strategy_word(std::string_view word);
ClearingPattern pattern_of(const ClearingStrategy& strategy);
// The strategy a pattern chosen by name stores: angle 0, CLIMB, INSIDE_OUT,
// Serial.
ClearingStrategy fresh_strategy(ClearingPattern pattern);

// "Serial", "Available" or "Threads(4)".
std::string debug_string(const lib_polygon::Execution& execution);
// The variant name around its record, e.g.
// "Line(LineClearingStrategy { angle: 45.0, cut_direction: CLIMB, execution: Serial })".
std::string debug_string(const ClearingStrategy& strategy);

// The strategy's execution.
const lib_polygon::Execution& strategy_execution(const ClearingStrategy& strategy);
// A copy of the strategy running with `execution`, every other field kept.
ClearingStrategy with_execution(ClearingStrategy strategy, const lib_polygon::Execution& execution);

}  // namespace rid_uri::operation::pocket
