#include "rid_uri/persistence/migration.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace rid_uri::persistence {
namespace {

constexpr std::string_view kHistoryTable =
    R"(CREATE TABLE IF NOT EXISTS "flyway_schema_history" ()"
    R"("installed_rank" INT NOT NULL PRIMARY KEY, )"
    R"("version" VARCHAR(50), )"
    R"("description" VARCHAR(200) NOT NULL, )"
    R"("type" VARCHAR(20) NOT NULL, )"
    R"("script" VARCHAR(1000) NOT NULL, )"
    R"("checksum" INT, )"
    R"("installed_by" VARCHAR(100) NOT NULL, )"
    R"("installed_on" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')), )"
    R"("execution_time" INT NOT NULL, )"
    R"("success" BOOLEAN NOT NULL);)"
    R"(CREATE INDEX IF NOT EXISTS "flyway_schema_history_s_idx" )"
    R"(ON "flyway_schema_history" ("success");)";

constexpr std::string_view kReadHistory =
    R"(SELECT "version", "checksum" FROM "flyway_schema_history" )"
    R"(WHERE "success" = 1 AND "version" IS NOT NULL)";

// The rank is computed inside the INSERT, so it follows whatever rows exist.
constexpr std::string_view kInsertHistory =
    R"(INSERT INTO "flyway_schema_history" ("installed_rank", "version", "description", )"
    R"("type", "script", "checksum", "installed_by", "execution_time", "success") )"
    R"(VALUES ((SELECT COALESCE(MAX("installed_rank"), 0) + 1 FROM "flyway_schema_history"), )"
    R"(?1, ?2, ?3, ?4, ?5, '', ?6, 1))";

struct HistoryEntry {
    uint32_t version = 0;
    std::optional<int32_t> checksum;
};

// An unsigned 32-bit decimal: an optional "+", then digits only.
std::optional<uint32_t> parse_version(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

CamError column_type_error(StorageClass found, int index, std::string_view column) {
    return CamError::storage(fmt::format("Invalid column type {} at index: {}, name: {}",
                                         to_string(found), index, column));
}

// Whether a column declared with this type keeps bound text as text, by
// SQLite's affinity rules: TEXT affinity, or BLOB (no conversion). A
// history table whose version column has another affinity (a damaged
// declaration reads as NUMERIC) turns the versions it records into
// numbers, which the next opening refuses.
bool keeps_text(std::string_view declared) {
    std::string upper(declared);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const auto has = [&](std::string_view part) { return upper.find(part) != std::string::npos; };
    if (has("INT")) {
        return false;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || upper.empty()) {
        return true;
    }
    return false;
}

[[nodiscard]] CamResult<void> require_text_versions(Database& db) {
    auto stmt = db.prepare(
        R"(SELECT "type" FROM pragma_table_info('flyway_schema_history') WHERE "name" = 'version')");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return {};
    }
    auto declared = stmt->text("type");
    if (!declared) {
        return std::unexpected(std::move(declared.error()));
    }
    if (!keeps_text(declared->value_or(""))) {
        return std::unexpected(
            CamError::storage("Invalid column type declared at index: 0, name: version"));
    }
    return {};
}

[[nodiscard]] CamResult<std::vector<HistoryEntry>> read_history(Database& db) {
    auto stmt = db.prepare(kReadHistory);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    std::vector<HistoryEntry> entries;
    while (true) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            break;
        }
        auto version_class = stmt->storage_class("version");
        if (!version_class) {
            return std::unexpected(std::move(version_class.error()));
        }
        if (*version_class != StorageClass::Text) {
            return std::unexpected(column_type_error(*version_class, 0, "version"));
        }
        auto version_text = stmt->text("version");
        if (!version_text) {
            return std::unexpected(std::move(version_text.error()));
        }
        auto checksum_class = stmt->storage_class("checksum");
        if (!checksum_class) {
            return std::unexpected(std::move(checksum_class.error()));
        }
        std::optional<int32_t> checksum;
        if (*checksum_class == StorageClass::Integer) {
            const int64_t value = stmt->integer("checksum").value().value_or(0);
            if (value < std::numeric_limits<int32_t>::min() ||
                value > std::numeric_limits<int32_t>::max()) {
                return std::unexpected(CamError::storage(
                    fmt::format("Integer {} out of range at index: 1, name: checksum", value)));
            }
            checksum = static_cast<int32_t>(value);
        } else if (*checksum_class != StorageClass::Null) {
            return std::unexpected(column_type_error(*checksum_class, 1, "checksum"));
        }
        // Versions that are no plain number ("1.1") are no version of ours.
        if (const auto version = parse_version(version_text->value_or(""))) {
            entries.push_back({*version, checksum});
        }
    }
    return entries;
}

struct Applied {
    std::string_view type;
    std::optional<int32_t> checksum;
};

[[nodiscard]] CamResult<Applied> apply_body(Database& db, const Migration& migration) {
    if (const auto* script = std::get_if<std::string_view>(&migration.body)) {
        if (auto done = db.execute(*script); !done) {
            return std::unexpected(std::move(done.error()));
        }
        return Applied{"SQL", migration_checksum(*script)};
    }
    const MigrationCode code = std::get<MigrationCode>(migration.body);
    // No exception leaves the runner; the caller's transaction guard rolls
    // the run back on the error returned here.
    try {
        if (auto done = code(db); !done) {
            return std::unexpected(std::move(done.error()));
        }
    } catch (const std::exception& e) {
        return std::unexpected(
            CamError::storage(fmt::format("Migration {} failed: {}", migration.name, e.what())));
    }
    return Applied{"JDBC", std::nullopt};
}

[[nodiscard]] CamResult<void> record(Database& db, const Migration& migration,
                                     const Applied& applied, int64_t elapsed_ms) {
    auto stmt = db.prepare(kInsertHistory);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    Statement& insert = *stmt;
    const std::string version = fmt::format("{}", migration.version);
    const std::string description = migration_description(migration.name);
    CamResult<void> bound = insert.bind_text(1, version);
    if (bound)
        bound = insert.bind_text(2, description);
    if (bound)
        bound = insert.bind_text(3, applied.type);
    if (bound)
        bound = insert.bind_text(4, migration.name);
    if (bound) {
        bound = applied.checksum ? insert.bind_integer(5, *applied.checksum) : insert.bind_null(5);
    }
    if (bound)
        bound = insert.bind_integer(6, elapsed_ms);
    if (!bound) {
        return bound;
    }
    auto done = insert.step();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

}  // namespace

CamResult<void> set_foreign_keys(Database& db, bool on) {
    return db.execute(on ? "PRAGMA foreign_keys = 1" : "PRAGMA foreign_keys = 0");
}

int32_t migration_checksum(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.starts_with(kBom)) {
        text.remove_prefix(kBom.size());
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto feed = [&crc](std::string_view line) {
        // Lines are far below 4 GB, but feed in uInt-sized pieces regardless.
        while (!line.empty()) {
            const size_t n = std::min<size_t>(line.size(), std::numeric_limits<uInt>::max());
            crc = crc32(crc, reinterpret_cast<const Bytef*>(line.data()), static_cast<uInt>(n));
            line.remove_prefix(n);
        }
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            feed(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    feed(text.substr(std::min(start, text.size())));
    return static_cast<int32_t>(static_cast<uint32_t>(crc));
}

std::string migration_description(std::string_view name) {
    std::string_view rest = name;
    if (rest.ends_with(".sql")) {
        rest.remove_suffix(4);
    } else if (const size_t dot = rest.rfind('.'); dot != std::string_view::npos) {
        rest.remove_prefix(dot + 1);
    }
    if (const size_t sep = rest.find("__"); sep != std::string_view::npos) {
        rest.remove_prefix(sep + 2);
    }
    std::string description(rest);
    std::replace(description.begin(), description.end(), '_', ' ');
    return description;
}

CamResult<void> require_migration_history(Database& db, std::string_view refusal) {
    auto stmt = db.prepare(
        "SELECT count(*) AS tables, "
        "count(CASE WHEN name = 'flyway_schema_history' THEN 1 END) AS history "
        "FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    const int64_t tables = stmt->integer("tables").value().value_or(0);
    const int64_t history = stmt->integer("history").value().value_or(0);
    if (tables > 0 && history == 0) {
        return std::unexpected(CamError::storage(std::string(refusal)));
    }
    return {};
}

CamResult<MigrationRun> run_migrations(Database& db, std::span<const Migration> migrations) {
    if (auto off = set_foreign_keys(db, false); !off) {
        return std::unexpected(std::move(off.error()));
    }
    if (auto created = db.execute(kHistoryTable); !created) {
        return std::unexpected(std::move(created.error()));
    }
    if (auto text_versions = require_text_versions(db); !text_versions) {
        return std::unexpected(std::move(text_versions.error()));
    }
    auto history = read_history(db);
    if (!history) {
        return std::unexpected(std::move(history.error()));
    }

    MigrationRun run;
    for (const HistoryEntry& entry : *history) {
        const bool known =
            std::any_of(migrations.begin(), migrations.end(),
                        [&](const Migration& m) { return m.version == entry.version; });
        if (!known) {
            run.unknown_versions.push_back(entry.version);
        }
    }
    std::sort(run.unknown_versions.begin(), run.unknown_versions.end());
    run.unknown_versions.erase(
        std::unique(run.unknown_versions.begin(), run.unknown_versions.end()),
        run.unknown_versions.end());

    auto transaction = Transaction::begin(db);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    for (const Migration& migration : migrations) {
        const auto found =
            std::find_if(history->begin(), history->end(),
                         [&](const HistoryEntry& e) { return e.version == migration.version; });
        if (found != history->end()) {
            const auto* script = std::get_if<std::string_view>(&migration.body);
            if (script != nullptr && found->checksum &&
                *found->checksum != migration_checksum(*script)) {
                return std::unexpected(CamError::storage(fmt::format(
                    "Migration checksum mismatch for migration version {}", migration.version)));
            }
            continue;
        }

        const auto started = std::chrono::steady_clock::now();
        auto applied = apply_body(db, migration);
        if (!applied) {
            return std::unexpected(std::move(applied.error()));
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);

        if (auto recorded = record(db, migration, *applied, elapsed.count()); !recorded) {
            return std::unexpected(std::move(recorded.error()));
        }
        run.applied.push_back(migration.version);
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return run;
}

}  // namespace rid_uri::persistence
