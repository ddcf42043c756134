#pragma once
// A project file for the load tests: migrated, filled by the test's SQL,
// closed and opened again, with its uuid map.

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "temp_dir.hpp"

namespace rid_uri::project::test_support {

// An empty project file at the current schema, migrated once per test
// program and copied for each file.
inline const std::filesystem::path& migrated_template() {
    static rid_uri::test_support::TempDir dir{"project-template"};
    static const std::filesystem::path path = [] {
        std::filesystem::path p = dir.file("template.vlrn");
        auto db = persistence::open_project_db(p).value();
        EXPECT_TRUE(persistence::run_migrations(db, persistence::project_migrations()));
        return p;
    }();
    return path;
}

struct LoadedFile {
    rid_uri::test_support::TempDir dir{"project-load"};
    std::filesystem::path path = dir.file("p.vlrn");
    std::optional<persistence::Database> db;
    persistence::UuidMap map;

    explicit LoadedFile(const std::string& sql) {
        std::filesystem::copy_file(migrated_template(), path);
        {
            auto writer = persistence::open_project_db(path).value();
            auto ran = writer.execute(sql);
            EXPECT_TRUE(ran.has_value()) << (ran ? "" : ran.error().message());
        }
        db.emplace(persistence::open_project_db(path).value());
        map = persistence::UuidMap::load(*db).value();
    }
};

}  // namespace rid_uri::project::test_support
