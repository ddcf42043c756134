/*
 * Produces the facts about program and machine that a report carries, and helps turn report data
 * into attachments. make_system_info joins build-time constants with a channel worked out from the
 * version and a few environment values, and write_system_json turns such a record into text.
 * Environment access goes through a reader passed in; process_environment is the one backed by the
 * real process. add_json_entry and safe_name pass their text through redact_home, so they need the
 * home folder to be known beforehand.
 */
#include "velloran_ui_app/bug_report/system.hpp"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_bug_report/form.hpp"

namespace velloran_ui_app::bug_report {
namespace {

// The platform this program was built for, as reports name it.
constexpr std::string_view kBuildOs = "linux";
#if defined(__x86_64__)
constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kBuildArch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kBuildArch = "x86";
#elif defined(__arm__)
constexpr std::string_view kBuildArch = "arm";
#elif defined(__riscv)
constexpr std::string_view kBuildArch = "riscv64";
#else
constexpr std::string_view kBuildArch = "unknown";
#endif

// A numeric identifier of a semantic version: digits, no leading zero.
bool numeric_identifier(std::string_view text) {
    // A lone "0" passes, "01" does not.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Dot-separated identifiers of letters, digits and "-", none empty.
bool identifiers(std::string_view text) {
    if (text.empty())
        return false;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        // For the last piece dot is npos, and substr clamps the huge length to the end of the
        // text. A trailing dot leaves an empty piece, so "rc." fails.
        const std::string_view piece = text.substr(start, dot - start);
        if (piece.empty())
            return false;
        for (char c : piece)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

// Whether `version` parses as a semantic version with a pre-release part.
bool has_pre_release(std::string_view version) {
    // Build metadata is cut off before the search for a dash, as it may hold one itself:
    // "1.2.0+a-b" has no pre-release part, while "1.2.0-rc.1+a" has "rc.1".
    const size_t plus = version.find('+');
    if (plus != std::string_view::npos) {
        if (!identifiers(version.substr(plus + 1)))
            return false;
        version = version.substr(0, plus);
    }
    std::optional<std::string_view> pre_release;
    if (const size_t dash = version.find('-'); dash != std::string_view::npos) {
        pre_release = version.substr(dash + 1);
        if (!identifiers(*pre_release))
            return false;
        version = version.substr(0, dash);
    }
    for (int part = 0; part < 3; ++part) {
        const size_t dot = version.find('.');
        if ((part < 2) == (dot == std::string_view::npos))
            return false;
        if (!numeric_identifier(version.substr(0, dot)))
            return false;
        version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
    }
    return pre_release.has_value();
}

// An environment value that counts: set, valid UTF-8.
std::optional<std::string> unicode_value(const EnvironmentReader& environment, const char* name) {
    std::optional<std::string> value = environment(name);
    // A JSON dump throws on invalid UTF-8, so a bad value is dropped here instead of making the
    // whole record fail later.
    if (!value || !lib_base::unicode::is_valid_utf8(*value))
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // Copied, since a later change to the environment can alter the buffer getenv points to.
    return std::string(value);
}

// "1.2.0-rc.1" gives "dev" and "1.2.0" gives "release"; a version that does not parse also counts
// as "release".
std::string release_channel(std::string_view version) {
    return has_pre_release(version) ? "dev" : "release";
}

// Joins the values that are set and not empty, session type first: "wayland" and "GNOME" give
// "wayland GNOME", and either one alone comes without a space.
std::string desktop_facts(const EnvironmentReader& environment) {
    std::string desktop;
    for (const char* name : {"XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
        std::optional<std::string> value = unicode_value(environment, name);
        if (!value || value->empty())
            continue;
        if (!desktop.empty())
            desktop += ' ';
        desktop += *value;
    }
    return desktop;
}

SystemInfo make_system_info(std::string_view version, const EnvironmentReader& environment) {
    return SystemInfo{
        .app = std::string(kReportApp),
        .version = std::string(version),
        .commit = {},
        .channel = release_channel(version),
        .os = std::string(kBuildOs),
        .arch = std::string(kBuildArch),
        .desktop = desktop_facts(environment),
        .locale = unicode_value(environment, "LANG").value_or(std::string()),
        .more = {},
    };
}

std::expected<std::string, lib_bug_report::ReportError> write_system_json(const SystemInfo& info) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["app"] = info.app;
    object["version"] = info.version;
    object["commit"] = info.commit;
    object["channel"] = info.channel;
    object["os"] = info.os;
    object["arch"] = info.arch;
    object["desktop"] = info.desktop;
    object["locale"] = info.locale;
    nlohmann::ordered_json more = nlohmann::ordered_json::object();
    for (const auto& [name, value] : info.more)
        more[name] = value;
    object["more"] = std::move(more);
    // Nothing in this function checks the strings, and dump throws on text that is not UTF-8; the
    // caller gets that as an error value.
    try {
        return object.dump(2);
    } catch (const nlohmann::json::exception& failure) {
        return std::unexpected(lib_bug_report::ReportError::json(failure.what()));
    }
}

std::optional<std::string> home_folder(const EnvironmentReader& environment) {
    std::optional<std::string> home = environment("HOME");
    if (!home || home->empty())
        return std::nullopt;
    // Unlike the desktop and locale values, a home that is not valid UTF-8 is kept in a lossy
    // form, not dropped.
    return lib_base::unicode::lossy_utf8(*home);
}

std::expected<void, lib_bug_report::ReportError> add_json_entry(
    lib_bug_report::ReportBundle& bundle, std::string name, const nlohmann::ordered_json& value,
    bool required) {
    std::string text;
    try {
        text = value.dump(2);
    } catch (const nlohmann::json::exception& failure) {
        return std::unexpected(lib_bug_report::ReportError::json(failure.what()));
    }
    // Redaction works on the finished text, so it covers names and strings at any depth. When dump
    // throws, the bundle is left as it was.
    lib_bug_report::add_attachment(bundle, std::move(name),
                                   lib_bug_report::redact_home(text, bundle.home), required);
    return {};
}

std::string safe_name(std::string_view name, const std::optional<std::string>& home) {
    // Redaction has to come first: once the separators are "_", a home path would no longer be
    // recognized in the name. "logs/a.txt" ends up as "logs_a.txt".
    std::string safe = lib_bug_report::redact_home(name, home);
    for (char& c : safe)
        if (c == '/' || c == '\\')
            c = '_';
    return safe;
}

void warn_left_without(std::string_view what, std::string_view error) {
    lib_base::log::warn(kGatherTarget, "a bug report goes without {}: {}", what, error);
}

}  // namespace velloran_ui_app::bug_report
