#pragma once
// The report outbox: per report a sealed file (stem + ".age") and an entry
// (stem + ".json") in one folder. The folder is the store's whole state; the
// store takes no lock, since entries are replaced whole by a rename.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib_bug_report/report_error.hpp"

namespace lib_bug_report {

// The identity and fingerprint of one sealed report.
struct Envelope {
    std::string id;
    std::string app;
    std::string version;
    uint64_t size = 0;
    std::string sha256;
    std::string token_hash;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Where a report stands at the intake, in the order the courier relies on.
struct Status {
    enum class Kind : uint8_t {
        Sending,
        Received,
        Stored,
        Reviewed,
        Known,
        Fixed,
        NeedsInfo,
        NotABug
    };
    Kind kind = Kind::Sending;
    // Only fixed, needs_info and not_a_bug carry one.
    std::string detail;
    friend bool operator==(const Status&, const Status&) = default;
};

std::string_view to_string(Status::Kind kind);
// Whether the variant carries a detail text.
bool has_detail(Status::Kind kind);
// "Sending", ..., "Fixed in " + detail, ...
std::string status_text(const Status& status);

struct Entry {
    Envelope envelope;
    std::string title;
    uint64_t made = 0;
    Status status;
    // The report's bearer token: only on this machine, in this file.
    std::string token;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Permissions of the outbox: entries hold a bearer token.
inline constexpr unsigned kEntryMode = 0600;
inline constexpr unsigned kOutboxFolderMode = 0700;

// The id with every character but ASCII letters, digits and "-" removed.
std::string report_file_stem(std::string_view id);
std::filesystem::path outbox_entry_path(const std::filesystem::path& folder, std::string_view id);
std::filesystem::path outbox_sealed_path(const std::filesystem::path& folder, std::string_view id);

// The entry's text: two-space indented JSON, no line feed at the end.
[[nodiscard]] std::expected<std::string, ReportError> write_entry_json(const Entry& entry);
// The envelope alone in the same layout.
[[nodiscard]] std::expected<std::string, ReportError> write_envelope_json(const Envelope& envelope);
// Reads an entry's text; the Json error names the fault and its line and column.
[[nodiscard]] std::expected<Entry, ReportError> read_entry_json(std::string_view text);
// Reads a status answer's text by the same rules.
[[nodiscard]] std::expected<Status, ReportError> read_status_json(std::string_view text);

// Writes the entry under a unique temporary name (0600) and renames it into
// place; the folder must exist.
[[nodiscard]] std::expected<void, ReportError> write_outbox_entry(
    const std::filesystem::path& folder, const Entry& entry);
[[nodiscard]] std::expected<Entry, ReportError> read_outbox_entry(
    const std::filesystem::path& folder, std::string_view id);
// Every readable entry, newest first (then by id); unreadable files are left
// out silently; a folder that cannot be listed is an Io error.
[[nodiscard]] std::expected<std::vector<Entry>, ReportError> list_outbox_entries(
    const std::filesystem::path& folder);
[[nodiscard]] std::expected<std::string, ReportError> read_sealed_report(
    const std::filesystem::path& folder, std::string_view id);

}  // namespace lib_bug_report
