#pragma once
// What a check of a project or an operation reports: one finding with its
// severity, where it was found, what is wrong and what to do about it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rid_uri::check {

enum class Severity : uint8_t { Critical = 0, Warning = 1, Info = 2 };
// "critical", "warning", "info": the only forms used on the wire.
std::string_view to_string(Severity severity);
std::optional<Severity> parse_severity(std::string_view text);

struct ValidationIssue {
    Severity severity = Severity::Info;
    // The operation's display name, or a subject such as "Stock".
    std::string source;
    std::string message;
    std::optional<std::string> suggestion;

    // An issue without a suggestion.
    static ValidationIssue create(Severity severity, std::string_view source,
                                  std::string_view message);
    // The issue with its suggestion set (an earlier one is replaced).
    ValidationIssue with_suggestion(std::string_view text) &&;
    ValidationIssue with_suggestion(std::string_view text) const&;

    // Defaulted in the source, compiled once.

    friend bool operator==(const ValidationIssue&, const ValidationIssue&);
};

// A list passes when none of its issues is critical.
bool passes(std::span<const ValidationIssue> issues);

// A number with exactly `decimals` digits after the point (none for 0); a
// tie within one rounding unit of the scaled value goes away from zero.
std::string format_fixed(double value, int decimals);
// A measurement with `digits` significant digits, in exponent form
// (1.23e+03, 1.23e-05) outside 1e-4 to 10^digits.
std::string format_significant(double value, int digits);

}  // namespace rid_uri::check
