#pragma once
// A project file for the save tests: migrated, written through the direct
// runner, read back by query, and opened again as a load would open it (its
// uuid map and row ids, bound without digests).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "project_load_support.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::project::test_support {

// The UUID the tests map the stored integer n to.
inline lib_base::Uuid uuid(int n) {
    return lib_base::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n)).value();
}

// uuid(n) mapped to n for each integer.
inline persistence::UuidMap map_of(std::initializer_list<int> ids) {
    persistence::UuidMap map;
    for (const int id : ids) {
        map.insert(id, uuid(id));
    }
    return map;
}

struct SavedFile {
    rid_uri::test_support::TempDir dir{"project-save"};
    std::filesystem::path path = dir.file("p.vlrn");
    persistence::Database db = [this] {
        std::filesystem::copy_file(migrated_template(), path);
        return persistence::open_project_db(path).value();
    }();
    persistence::ConnectionSink direct{db};

    // The map's pairs as uuid_map rows, as the save writes them first.
    void write_map(const persistence::UuidMap& map) {
        for (const auto& [id, row] : map.int_by_uuid()) {
            auto ran = db.execute(
                fmt::format("INSERT OR REPLACE INTO uuid_map (int_id, uuid) VALUES ({}, '{}')", row,
                            id.to_string()));
            ASSERT_TRUE(ran.has_value()) << ran.error().message();
        }
    }

    static std::string value_text(const persistence::SqlValue& value) {
        struct Text {
            std::string operator()(std::monostate) const { return "NULL"; }
            std::string operator()(int64_t v) const { return std::to_string(v); }
            std::string operator()(double v) const { return fmt::format("{}", v); }
            std::string operator()(const std::string& v) const { return v; }
            std::string operator()(const std::vector<uint8_t>& v) const {
                return fmt::format("blob:{}", v.size());
            }
        };
        return std::visit(Text{}, value);
    }

    // The rows of a query, each as its columns' values joined by ",": NULL
    // as "NULL", reals in their shortest form, a blob as "blob:" and its
    // size.
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        auto stmt = db.prepare(sql).value();
        while (stmt.step().value()) {
            std::string line;
            for (int c = 0; c < stmt.column_count(); ++c) {
                line += (c > 0 ? "," : "") + value_text(stmt.value_at(c).value());
            }
            out.push_back(line);
        }
        return out;
    }

    // The binding of the file as an open leaves it: its uuid map and the
    // row ids found, none with a digest.
    persistence::SharedFileBinding open_binding(persistence::UuidMap& map) {
        map = persistence::UuidMap::load(db).value();
        return persistence::ProjectFileBinding::create(
            path, map, persistence::collect_file_row_ids(db).value());
    }
};

}  // namespace rid_uri::project::test_support
