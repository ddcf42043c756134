#pragma once
// Semantic versions (2.0.0): the release check reads the version a release
// file names and ranks it against the running program's own.
//
// Ranking: the usual precedence (major, minor, patch; a pre-release below
// its release; pre-release identifiers one by one, numeric below
// alphanumeric), then build metadata so that two builds of one version
// still have an order: none below any; identifiers one by one, all-digit
// below any other, two all-digit ones by value and then by length (1 below
// 01), others in ASCII order; a shorter list below a longer one it begins.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_ui_app::services::semver {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    // The dot-separated identifiers after "-" and after "+".
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

// The strict syntax: three numbers without leading zeros, pre-release
// identifiers of [0-9A-Za-z-] (numeric ones without leading zeros), build
// identifiers of [0-9A-Za-z-]; none empty. The error says what is wrong.
[[nodiscard]] std::expected<Version, std::string> parse_version(std::string_view text);

// The text the version was parsed from (the syntax has one spelling).
std::string to_string(const Version& version);

// Precedence, then build metadata (above): a total order.
std::strong_ordering compare(const Version& a, const Version& b);

// "+dev." and at least one more identifier: build metadata whose first
// identifier is "dev", followed by another.
bool is_dev_build(const Version& version);

// The text in double quotes for a refusal (lib_base::quoted_text): control
// characters spelled out, so that it stays on one line whatever it names.
std::string quoted(std::string_view text);

}  // namespace velloran_ui_app::services::semver
