// Fuzz harness of the release check's readers (velloran-ui-app): the bytes
// read as a release file, as a semantic version, as a release date and as
// an https address.
// Oracles: a version that parses prints back as the same text and compares
// equal only to itself; the order is a total order (antisymmetric and
// transitive over the bytes split into three versions); a read release file
// names an https download address and a real date, and the same members
// written as an array read the same; a refusal is one line that names the
// address or the member; an https address splits into a host and a target
// from "/" without a space or a control character.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/services/release.hpp"
#include "velloran_ui_app/services/semver.hpp"

namespace {

namespace release = velloran_ui_app::services::release;
namespace semver = velloran_ui_app::services::semver;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::optional<semver::Version> check_version(std::string_view text) {
    auto version = semver::parse_version(text);
    if (!version) {
        check(!version.error().empty() && version.error().find('\n') == std::string::npos);
        return std::nullopt;
    }
    check(semver::to_string(*version) == text);
    check(semver::compare(*version, *version) == 0);
    return std::move(*version);
}

void check_order(std::string_view text) {
    // Three versions from the bytes split at '|'.
    std::vector<semver::Version> versions;
    size_t start = 0;
    while (versions.size() < 3 && start <= text.size()) {
        const size_t bar = text.find('|', start);
        const std::string_view piece = text.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (auto version = check_version(piece))
            versions.push_back(std::move(*version));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    for (const auto& a : versions) {
        for (const auto& b : versions) {
            const auto ab = semver::compare(a, b);
            check((0 <=> ab) == semver::compare(b, a));
            check((ab == 0) == (semver::to_string(a) == semver::to_string(b)));
            for (const auto& c : versions) {
                if (ab <= 0 && semver::compare(b, c) <= 0)
                    check(semver::compare(a, c) <= 0);
            }
        }
    }
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void check_release_file(std::string_view body) {
    constexpr std::string_view kAddress = "https://h.test/latest.json";
    const auto read = release::read_latest_release(kAddress, body);
    if (!read) {
        const std::string& error = read.error();
        check(!error.empty() && error.find('\n') == std::string::npos);
        check(error.starts_with(kAddress) || error.starts_with("version \"") ||
              error.starts_with("released \"") || error.starts_with("url \""));
        return;
    }
    check(release::split_https_address(read->url).has_value());
    const std::string date = release::to_string(read->released);
    check(release::parse_release_date(date) == read->released);
    const std::string version = semver::to_string(read->version);
    const std::string array =
        "[" + json_string(version) + "," + json_string(date) + "," + json_string(read->url) + "]";
    const auto again = release::read_latest_release(kAddress, array);
    check(again.has_value() && semver::to_string(again->version) == version &&
          again->released == read->released && again->url == read->url);
}

void check_date(std::string_view text) {
    const auto date = release::parse_release_date(text);
    if (!date)
        return;
    check(date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31);
    check(release::parse_release_date(release::to_string(*date)) == date);
}

void check_address(std::string_view text) {
    const auto address = release::split_https_address(text);
    if (!address)
        return;
    check(!address->host.empty() && address->port != 0);
    check(address->target.starts_with('/'));
    for (const std::string* part : {&address->host, &address->target})
        for (const char c : *part)
            check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_release_file(text);
    check_order(text);
    check_date(text);
    check_address(text);
    return 0;
}
