/*
 * Converts between clearing patterns, their names, their project file words and the strategy
 * variant that holds each pattern's settings. The conversions rest on one shared order: the enum's
 * values, both word tables and the variant's alternatives must line up, because indexes are cast
 * from one to another without a lookup. The remaining functions print a strategy or read and
 * replace its execution.
 */
#include "rid_uri/operation/pocket/clearing_strategy.hpp"

#include <array>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

namespace rid_uri::operation::pocket {
namespace {

// Indexed by the enum's value, so a new pattern needs an entry at the same place in both tables.
constexpr std::array<std::string_view, 4> kPatternNames{"LINE", "ZIGZAG", "OFFSET", "SPIRAL"};
// The project file's words, in the same order.
constexpr std::array<std::string_view, 4> kStrategyWords{"line", "zigzag", "offset", "spiral"};

}  // namespace

std::string_view to_string(ClearingPattern pattern) {
    return kPatternNames[static_cast<size_t>(pattern)];
}

std::span<const std::string_view> clearing_pattern_names() {
    return kPatternNames;
}

std::string_view clearing_strategy_word(ClearingPattern pattern) {
    return kStrategyWords[static_cast<size_t>(pattern)];
}

// The match is exact and case-sensitive: "zigzag" gives the pattern with value 1, "ZIGZAG" gives
// none.
std::optional<ClearingPattern> parse_clearing_strategy_word(std::string_view word) {
    for (size_t i = 0; i < kStrategyWords.size(); ++i) {
        if (kStrategyWords[i] == word) {
            return static_cast<ClearingPattern>(i);
        }
    }
    return std::nullopt;
}

// Reordering the variant's alternatives would still compile but change the pattern reported here.
ClearingPattern pattern_of(const ClearingStrategy& strategy) {
    return static_cast<ClearingPattern>(strategy.index());
}

// Starts each pattern with serial execution, and with angle 0, climb cutting or inside-out order
// where it has such a setting.
ClearingStrategy fresh_strategy(ClearingPattern pattern) {
    switch (pattern) {
        case ClearingPattern::Line:
            return LineClearingStrategy{0.0, property::CutDirection::Climb,
                                        lib_polygon::Execution::serial()};
        case ClearingPattern::ZigZag:
            return ZigZagClearingStrategy{0.0, lib_polygon::Execution::serial()};
        case ClearingPattern::Offset:
            return OffsetClearingStrategy{ClearingOrder::InsideOut,
                                          lib_polygon::Execution::serial()};
        case ClearingPattern::Spiral:
            break;
    }
    // Standing after the switch, this also gives a result for a value outside the enum.
    return SpiralClearingStrategy{lib_polygon::Execution::serial()};
}

// Adds the thread count where there is one, as in Threads(4); other kinds show just their name.
std::string debug_string(const lib_polygon::Execution& execution) {
    if (execution.kind == lib_polygon::Execution::Kind::Threads) {
        return fmt::format("Threads({})", execution.threads);
    }
    return std::string(execution.name());
}

std::string debug_string(const ClearingStrategy& strategy) {
    // One overload per alternative: std::visit will not compile if a strategy is added without
    // one. The doubled braces in the formats print as single ones.
    struct Writer {
        std::string operator()(const LineClearingStrategy& s) const {
            return fmt::format(
                "Line(LineClearingStrategy {{ angle: {}, cut_direction: {}, execution: {} }})",
                lib_base::format_short(s.angle), property::to_string(s.cut_direction),
                debug_string(s.execution));
        }
        std::string operator()(const ZigZagClearingStrategy& s) const {
            return fmt::format("ZigZag(ZigZagClearingStrategy {{ angle: {}, execution: {} }})",
                               lib_base::format_short(s.angle), debug_string(s.execution));
        }
        std::string operator()(const OffsetClearingStrategy& s) const {
            return fmt::format("Offset(OffsetClearingStrategy {{ order: {}, execution: {} }})",
                               toolpath::plan::to_string(s.order), debug_string(s.execution));
        }
        std::string operator()(const SpiralClearingStrategy& s) const {
            return fmt::format("Spiral(SpiralClearingStrategy {{ execution: {} }})",
                               debug_string(s.execution));
        }
    };
    return std::visit(Writer{}, strategy);
}

const lib_polygon::Execution& strategy_execution(const ClearingStrategy& strategy) {
    // The spelled-out return type matters, because the lambda would otherwise return a copy and
    // leave the reference dangling. The result lives only as long as the strategy passed in.
    return std::visit([](const auto& s) -> const lib_polygon::Execution& { return s.execution; },
                      strategy);
}

// Works on its own copy, so the caller's strategy keeps its execution, and the other settings
// carry over.
ClearingStrategy with_execution(ClearingStrategy strategy,
                                const lib_polygon::Execution& execution) {
    std::visit([&execution](auto& s) { s.execution = execution; }, strategy);
    return strategy;
}

}  // namespace rid_uri::operation::pocket
