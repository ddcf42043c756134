#include "velloran_ui_app/services/semver.hpp"

#include <algorithm>
#include <charconv>

#include "lib_base/quoted_text.hpp"

namespace velloran_ui_app::services::semver {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

std::expected<uint64_t, std::string> parse_number(std::string_view text, std::string_view what) {
    if (text.empty())
        return std::unexpected("the " + std::string(what) + " number is missing");
    if (!all_digits(text))
        return std::unexpected("the " + std::string(what) + " number " + quoted(text) +
                               " is not a decimal number");
    if (text.size() > 1 && text.front() == '0')
        return std::unexpected("the " + std::string(what) + " number " + quoted(text) +
                               " has a leading zero");
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::unexpected("the " + std::string(what) + " number " + quoted(text) +
                               " is too large");
    return value;
}

std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       bool pre_release) {
    const std::string_view part = pre_release ? "pre-release" : "build";
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string_view id = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty())
            return std::unexpected("an empty " + std::string(part) + " identifier");
        for (const char c : id)
            if (!is_identifier_char(c))
                return std::unexpected("the " + std::string(part) + " identifier " + quoted(id) +
                                       " holds a character other than 0-9, A-Z, a-z and -");
        if (pre_release && all_digits(id) && id.size() > 1 && id.front() == '0')
            return std::unexpected("the numeric pre-release identifier " + quoted(id) +
                                   " has a leading zero");
        out.emplace_back(id);
        if (dot == std::string_view::npos)
            return out;
        start = dot + 1;
    }
}

// Two all-digit texts by value, without converting (they may be long).
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
    const auto significant = [](std::string_view text) {
        const size_t first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : text.substr(first);
    };
    const std::string_view x = significant(a);
    const std::string_view y = significant(b);
    if (x.size() != y.size())
        return x.size() <=> y.size();
    return x.compare(y) <=> 0;
}

std::strong_ordering compare_text(std::string_view a, std::string_view b) {
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_release(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    // A release ranks above its pre-releases.
    if (a.empty() || b.empty())
        return a.empty() <=> b.empty();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool x = all_digits(a[i]);
        const bool y = all_digits(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (x && y)
            order = compare_digits(a[i], b[i]);
        else if (x != y)
            order = x ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = compare_text(a[i], b[i]);
        if (order != 0)
            return order;
    }
    return a.size() <=> b.size();
}

std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool x = all_digits(a[i]);
        const bool y = all_digits(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (x && y) {
            order = compare_digits(a[i], b[i]);
            if (order == 0)
                order = a[i].size() <=> b[i].size();
        } else if (x != y) {
            order = x ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            order = compare_text(a[i], b[i]);
        }
        if (order != 0)
            return order;
    }
    // No metadata ranks below any, and a list below a longer one it begins.
    return a.size() <=> b.size();
}

}  // namespace

// Outside text in a refusal, quoted by the one rule of every message.
std::string quoted(std::string_view text) {
    return lib_base::quoted_text(text);
}

std::expected<Version, std::string> parse_version(std::string_view text) {
    if (text.empty())
        return std::unexpected("the version is empty");
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    bool has_pre = false;
    bool has_build = false;
    if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (const size_t minus = core.find('-'); minus != std::string_view::npos) {
        pre = core.substr(minus + 1);
        core = core.substr(0, minus);
        has_pre = true;
    }
    Version version;
    uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
    const char* names[] = {"major", "minor", "patch"};
    size_t start = 0;
    for (size_t i = 0; i < 3; ++i) {
        const size_t dot = i < 2 ? core.find('.', start) : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos)
            return std::unexpected("expected major.minor.patch, found " + quoted(core));
        const std::string_view piece = core.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        auto number = parse_number(piece, names[i]);
        if (!number)
            return std::unexpected(number.error());
        *numbers[i] = *number;
        start = dot + 1;
    }
    if (has_pre) {
        auto ids = parse_identifiers(pre, true);
        if (!ids)
            return std::unexpected(ids.error());
        version.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = parse_identifiers(build, false);
        if (!ids)
            return std::unexpected(ids.error());
        version.build = std::move(*ids);
    }
    return version;
}

std::string to_string(const Version& version) {
    std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                      std::to_string(version.patch);
    const auto append = [&](char lead, const std::vector<std::string>& ids) {
        for (size_t i = 0; i < ids.size(); ++i) {
            out += i == 0 ? lead : '.';
            out += ids[i];
        }
    };
    append('-', version.pre_release);
    append('+', version.build);
    return out;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto order = a.major <=> b.major; order != 0)
        return order;
    if (auto order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto order = a.patch <=> b.patch; order != 0)
        return order;
    if (auto order = compare_pre_release(a.pre_release, b.pre_release); order != 0)
        return order;
    return compare_build(a.build, b.build);
}

bool is_dev_build(const Version& version) {
    return version.build.size() >= 2 && version.build.front() == "dev";
}

}  // namespace velloran_ui_app::services::semver
