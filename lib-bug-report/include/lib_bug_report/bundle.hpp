#pragma once
// The gathered files of a bug report: what the form shows and the archive
// carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"

namespace lib_bug_report {

// The largest sealed report (20 MiB): sealing refuses more, and the form's
// estimate is held against it.
inline constexpr uint64_t report_size_limit = 20 * 1'048'576;

struct Attachment {
    // Path inside the archive, parts separated by "/".
    std::string name;
    std::string data;
    // `data` gzip-compressed alone at level 6 (its plain length when that
    // fails): the form's estimate adds these.
    uint64_t size = 0;
    bool required = false;
    bool include = true;
};

struct ReportBundle {
    std::string app;
    std::string version;
    // Names unique, in the order they were first added.
    std::vector<Attachment> attachments;
    // The user's home folder, hidden in every text the report carries.
    std::optional<std::string> home;
    lib_base::Uuid id;
};

// The length of `data` gzip-compressed alone at level 6; nothing when the
// compressor fails.
std::optional<uint64_t> gzip_size(std::string_view data);

// Adds a file, or replaces the data, size and required flag of the one of
// that name in its place; either way it is included.
void add_attachment(ReportBundle& bundle, std::string name, std::string data, bool required);

}  // namespace lib_bug_report
