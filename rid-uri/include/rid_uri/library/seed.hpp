#pragma once
// The default rows shipped in the library: numbered seed sections of SQL,
// applied in order, each safe to apply again and none overwriting the user's
// own rows or the shipped rows the user changed.

#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::library {

// The number of seed sections; "defaults_version" names the last applied.
inline constexpr int kSeedSectionCount = 28;

// Runs one section's statements: "--" comment lines dropped, the rest split
// at ";". A statement with a parameter placeholder is refused. Statements
// already run stay; callers wrap sections in a savepoint.
[[nodiscard]] CamResult<void> apply_seed_section(persistence::Database& db,
                                                 std::string_view section);

// Sections 1 to 26 in one savepoint: all or nothing.
[[nodiscard]] CamResult<void> apply_default_seed_data(persistence::Database& db);

// The sections after the library's "defaults_version" (all of them when it is
// missing or no number), in one savepoint: all or nothing.
[[nodiscard]] CamResult<void> apply_outstanding_seed_sections(persistence::Database& db);

}  // namespace rid_uri::library
