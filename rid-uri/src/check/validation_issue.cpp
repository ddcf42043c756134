#include "rid_uri/check/validation_issue.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace rid_uri::check {
namespace {

std::string non_finite(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string_view to_string(Severity severity) {
    switch (severity) {
        case Severity::Critical:
            return "critical";
        case Severity::Warning:
            return "warning";
        case Severity::Info:
            return "info";
    }
    return "info";
}

std::optional<Severity> parse_severity(std::string_view text) {
    for (const Severity s : {Severity::Critical, Severity::Warning, Severity::Info}) {
        if (to_string(s) == text) {
            return s;
        }
    }
    return std::nullopt;
}

ValidationIssue ValidationIssue::create(Severity severity, std::string_view source,
                                        std::string_view message) {
    return ValidationIssue{severity, std::string(source), std::string(message), std::nullopt};
}

ValidationIssue ValidationIssue::with_suggestion(std::string_view text) && {
    suggestion = std::string(text);
    return std::move(*this);
}

ValidationIssue ValidationIssue::with_suggestion(std::string_view text) const& {
    ValidationIssue copy = *this;
    copy.suggestion = std::string(text);
    return copy;
}

bool passes(std::span<const ValidationIssue> issues) {
    return std::none_of(issues.begin(), issues.end(),
                        [](const ValidationIssue& i) { return i.severity == Severity::Critical; });
}

std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    const int d = std::max(decimals, 0);
    const double scale = std::pow(10.0, d);
    const double scaled = std::abs(value) * scale;
    // A value that sits on a tie of the last place (up to one unit of
    // rounding in the scaling) goes away from zero instead of to even.
    if (scaled < 4.5e15) {
        const double fraction = scaled - std::floor(scaled);
        if (std::abs(fraction - 0.5) <= 2.220446049250313e-16) {
            value = std::copysign((std::floor(scaled) + 1.0) / scale, value);
        }
    }
    return fmt::format("{:.{}f}", value, d);
}

std::string format_significant(double value, int digits) {
    const int n = std::max(digits, 1);
    if (value == 0.0) {
        return format_fixed(0.0, n - 1);
    }
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    int e = static_cast<int>(std::floor(std::log10(std::abs(value))));
    const double scaled = std::round(std::abs(value) * std::pow(10.0, n - 1 - e));
    if (scaled / std::pow(10.0, n - 1 - e) >= std::pow(10.0, e + 1)) {
        ++e;
    }
    if (e >= -4 && e < n) {
        return format_fixed(value, std::max(n - 1 - e, 0));
    }
    const double mantissa = value / std::pow(10.0, e);
    return fmt::format("{}e{}{:02d}", format_fixed(mantissa, n - 1), e < 0 ? '-' : '+',
                       std::abs(e));
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const ValidationIssue&, const ValidationIssue&) = default;

}  // namespace rid_uri::check
