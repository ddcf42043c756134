/*
 * Runs numbered SQL seed sections against the library database, either the whole list or the ones
 * after the version stored in library_version. Both entry points share one loop that holds a
 * savepoint around the sections it applies. A section is stripped of comment lines, cut at
 * semicolons and stepped to its end statement by statement. The first error goes back to the
 * caller at once and skips the commit.
 */
#include "rid_uri/library/seed.hpp"

#include <charconv>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "library/seed_sections.hpp"

namespace rid_uri::library {
namespace {

using persistence::Database;
using persistence::Transaction;

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// Comment lines have to go before the text is cut at semicolons, since a comment may hold one, as
// a comment in section 28 does.
std::string without_comment_lines(std::string_view section) {
    std::string kept;
    bool first = true;
    size_t start = 0;
    // The inclusive bound also visits the empty line after a final newline, so "a\n" comes back as
    // "a\n".
    while (start <= section.size()) {
        size_t end = section.find('\n', start);
        if (end == std::string_view::npos) {
            end = section.size();
        }
        std::string_view line = section.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!trim(line).starts_with("--")) {
            if (!first) {
                kept += '\n';
            }
            kept += line;
            first = false;
        }
        start = end + 1;
    }
    return kept;
}

[[nodiscard]] CamResult<void> apply_sections(Database& db, int first, int last) {
    // One savepoint for the lot: a failing section leaves the library as it was.
    auto savepoint = Transaction::savepoint(db, "defaults");
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    const auto sections = seed_sections();
    // Sections count from 1 and the span from 0, hence n - 1. When first is past last, no section
    // runs and the empty savepoint is committed.
    for (int n = first; n <= last; ++n) {
        if (auto applied = apply_seed_section(db, sections[static_cast<size_t>(n - 1)]); !applied) {
            return applied;
        }
    }
    return savepoint->commit();
}

// The stored "defaults_version": 0 when missing, not a number, or below 1.
[[nodiscard]] CamResult<int> stored_defaults_version(Database& db) {
    auto stmt = db.prepare("SELECT value FROM library_version WHERE key = 'defaults_version'");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return 0;
    }
    auto value = stmt->text("value");
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    const std::string stored = value->value_or("");
    std::string_view text = trim(stored);
    // from_chars accepts no leading plus, so it is taken off here and "+12" reads as 12.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return 0;
        }
    }
    int32_t version = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
    // The end check refuses trailing characters: "12a" gives 0, and the run starts over from
    // section 1.
    if (ec != std::errc() || end != text.data() + text.size() || version < 1) {
        return 0;
    }
    return version;
}

}  // namespace

// The cut knows nothing of quotes, so a semicolon inside a string literal would split its
// statement in two. Statements that ran before a failing one are undone only by a transaction the
// caller holds.
CamResult<void> apply_seed_section(Database& db, std::string_view section) {
    const std::string text = without_comment_lines(section);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view piece = trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        auto stmt = db.prepare(piece);
        if (!stmt) {
            return std::unexpected(std::move(stmt.error()));
        }
        // Seed data is plain SQL: nothing is ever bound into it.
        if (const int count = stmt->parameter_count(); count != 0) {
            return std::unexpected(CamError::storage(fmt::format(
                "Wrong number of parameters passed to query. Got 0, needed {}", count)));
        }
        // Rows are stepped over and dropped; the statement is done once step reports no further
        // row.
        while (true) {
            auto row = stmt->step();
            if (!row) {
                return std::unexpected(std::move(row.error()));
            }
            if (!*row) {
                break;
            }
        }
    }
    return {};
}

CamResult<void> apply_default_seed_data(Database& db) {
    return apply_sections(db, 1, kSeedSectionCount);
}

CamResult<void> apply_outstanding_seed_sections(Database& db) {
    auto version = stored_defaults_version(db);
    if (!version) {
        return std::unexpected(std::move(version.error()));
    }
    return apply_sections(db, *version + 1, kSeedSectionCount);
}

}  // namespace rid_uri::library
