#pragma once
// What a bug report says about the program and the machine (system.json),
// and the small helpers its gathering writes entries with: a JSON value as
// an indented entry, names made fit for an entry's file name, and the
// warning written when a piece of the report is missing.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib_bug_report/bundle.hpp"
#include "lib_bug_report/report_error.hpp"

namespace velloran_ui_app::bug_report {

inline constexpr std::string_view kGatherTarget = "velloran_ui_app::bug_report::gather";
// The product's name in lower case, as reports carry it.
inline constexpr std::string_view kReportApp = "velloran";

struct SystemInfo {
    std::string app;
    std::string version;
    // This build carries no source revision.
    std::string commit;
    std::string channel;
    std::string os;
    std::string arch;
    std::string desktop;
    std::string locale;
    std::map<std::string, std::string> more;
    friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

// Reads one environment variable; none when unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
// The process's environment.
std::optional<std::string> process_environment(const char* name);

// "dev" for a semantic version with a pre-release part, "release" for every
// other text (one that does not parse included).
std::string release_channel(std::string_view version);
// The set, valid-UTF-8, non-empty values of XDG_SESSION_TYPE and
// XDG_CURRENT_DESKTOP, in that order, joined by one space.
std::string desktop_facts(const EnvironmentReader& environment);
// The record for this build and the environment.
SystemInfo make_system_info(std::string_view version, const EnvironmentReader& environment);
// Two-space indented JSON, fields in their order, no line feed at the end.
[[nodiscard]] std::expected<std::string, lib_bug_report::ReportError> write_system_json(
    const SystemInfo& info);

// The user's home folder from HOME (bad bytes as U+FFFD); none when unset
// or empty.
std::optional<std::string> home_folder(const EnvironmentReader& environment);

// Writes `value` as two-space indented JSON, hides the bundle's home folder
// and adds it under `name`; the bundle is unchanged when writing fails.
[[nodiscard]] std::expected<void, lib_bug_report::ReportError> add_json_entry(
    lib_bug_report::ReportBundle& bundle, std::string name, const nlohmann::ordered_json& value,
    bool required);

// `name` with the home folder as "~" and every "/" and "\" as "_", so that
// it adds no folder to an entry's path.
std::string safe_name(std::string_view name, const std::optional<std::string>& home);

// Logs "a bug report goes without <what>: <error>" at warn level under the
// gathering's target.
void warn_left_without(std::string_view what, std::string_view error);

}  // namespace velloran_ui_app::bug_report
