/*
 * Exercises how row ids in a project database are read back: the map between integer ids and
 * UUIDs, the coercion of loosely typed id columns, the set of row keys a file holds, and the
 * binding that ties both to a path on disk. Tests that need project tables start from the
 * ProjectFile fixture, while the others use an in-memory database with no schema. Rows go in as
 * raw SQL, so malformed ids can reach the loaders. A loader reads the tables as they stand when it
 * is called, so inserts come before the load they are meant to affect.
 */
#include "rid_uri/persistence/row_ids.hpp"

#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rid_uri/persistence/project_file.hpp"
#include "temp_dir.hpp"

namespace rid_uri::persistence::row_ids_test {
namespace {

using test_support::TempDir;

// A project file at the current schema, in a fresh folder.
struct ProjectFile {
    // Declaration order matters: path is built from dir, and the initializer of db opens path.
    // Destruction runs in reverse, so the database goes before the folder object.
    TempDir dir{"row-ids"};
    std::filesystem::path path = dir.file("p.vlrn");
    Database db = [this] {
        auto db = open_project_db(path).value();
        EXPECT_TRUE(run_migrations(db, project_migrations()).has_value());
        return db;
    }();
};

const Uuid kA = Uuid::parse("11111111-2222-4333-8444-555555555555").value();
const Uuid kB = Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee").value();

TEST(UuidMap, LoadsEveryFormAndCountsOnFromTheLargestId) {
    ProjectFile file;
    auto empty = UuidMap::load(file.db).value();
    EXPECT_TRUE(empty.uuids().empty());
    EXPECT_EQ(empty.next_int_id(), 1);

    // The ids are out of order on purpose: the next id follows the largest, 7 + 1 = 8, not the
    // last row's 4 or the row count. The UUID texts mix hyphenated, bare upper-case, braced and
    // urn forms.
    ASSERT_TRUE(
        file.db.execute("INSERT INTO uuid_map (int_id, uuid) VALUES "
                        "(1, '11111111-2222-4333-8444-555555555555'), "
                        "(7, 'AAAAAAAABBBB4CCC8DDDEEEEEEEEEEEE'), "
                        "(3, '{00000000-0000-4000-8000-000000000003}'), "
                        "(4, 'urn:uuid:00000000-0000-4000-8000-000000000004')"));
    auto map = UuidMap::load(file.db).value();
    EXPECT_EQ(map.next_int_id(), 8);
    EXPECT_EQ(map.uuids().size(), 4u);
    EXPECT_EQ(map.int_id_of(kA).value(), 1);
    EXPECT_EQ(map.int_id_of(kB).value(), 7);
    EXPECT_EQ(map.uuid_of(3), Uuid::parse("00000000-0000-4000-8000-000000000003").value());
    // An absent UUID is a success holding no id, whereas a UUID the map does not know, as below,
    // is an error.
    EXPECT_EQ(map.int_id_of(std::optional<Uuid>()).value(), std::nullopt);

    const Uuid unknown = Uuid::parse("99999999-9999-4999-8999-999999999999").value();
    auto missing = map.int_id_of(unknown);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(missing.error().message(),
              "Id 99999999-9999-4999-8999-999999999999 was not registered for saving");

    // Ids below 1 leave the next id at 1.
    ASSERT_TRUE(
        file.db.execute("DELETE FROM uuid_map; INSERT INTO uuid_map VALUES "
                        "(-4, '11111111-2222-4333-8444-555555555555')"));
    // The largest id plus one would be -3 here, so the result is held at a minimum of 1.
    EXPECT_EQ(UuidMap::load(file.db).value().next_int_id(), 1);

    // The valid row with id -4 is still in the table, so one unreadable UUID fails the whole load
    // rather than being skipped.
    ASSERT_TRUE(file.db.execute("INSERT INTO uuid_map VALUES (9, 'not an id')"));
    auto bad = UuidMap::load(file.db);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message().rfind("Bad id in uuid_map: ", 0), 0u) << bad.error().message();
}

TEST(StoredIds, ValuesCoerceToIntegersTextsOrNothing) {
    auto db = Database::open_in_memory().value();
    struct Case {
        const char* sql;
        std::optional<StoredId> expected;
    };
    // Text becomes an integer if, once trimmed, it is one optional sign and digits that fit in 64
    // bits; otherwise the trimmed text is kept. Reals round down, so -0.5 gives -1 and not 0, and
    // saturate at the 64-bit limits. NULL, blobs and invalid UTF-8 give no id.
    const Case cases[] = {
        {"12", StoredId(int64_t{12})},
        {"' 12 '", StoredId(int64_t{12})},
        {"'+5'", StoredId(int64_t{5})},
        {"'-5'", StoredId(int64_t{-5})},
        {"'\u00a07\u2003'", StoredId(int64_t{7})},  // Unicode white space is trimmed
        {"'12a'", StoredId(std::string("12a"))},
        {"' project '", StoredId(std::string("project"))},
        {"'-'", StoredId(std::string("-"))},
        {"'+-5'", StoredId(std::string("+-5"))},
        {"'99999999999999999999'", StoredId(std::string("99999999999999999999"))},
        {"12.9", StoredId(int64_t{12})},
        {"-0.5", StoredId(int64_t{-1})},
        {"1e300", StoredId(INT64_MAX)},
        {"-1e300", StoredId(INT64_MIN)},
        {"NULL", std::nullopt},
        {"x'0102'", std::nullopt},
        {"CAST(x'ff31' AS TEXT)", std::nullopt},  // not UTF-8
    };
    for (const Case& c : cases) {
        auto stmt = db.prepare(fmt::format("SELECT {} AS id", c.sql)).value();
        ASSERT_TRUE(stmt.step().value());
        EXPECT_EQ(read_stored_id(stmt, "id").value(), c.expected) << c.sql;
    }
    auto stmt = db.prepare("SELECT 1 AS id").value();
    ASSERT_TRUE(stmt.step().value());
    // A column name absent from the result is an error, unlike a NULL value, which is a success
    // without an id.
    EXPECT_FALSE(read_stored_id(stmt, "other").has_value());
}

TEST(StoredIds, UuidColumnsResolveThroughTheMap) {
    ProjectFile file;
    ASSERT_TRUE(file.db.execute(
        "INSERT INTO uuid_map VALUES (12, '11111111-2222-4333-8444-555555555555')"));
    const auto map = UuidMap::load(file.db).value();
    struct Case {
        const char* sql;
        std::optional<Uuid> expected;
    };
    // The value is coerced as a stored id first, so 12.9 becomes 12 and finds kA. Text ids and
    // integers without a map entry read as no UUID instead of failing.
    const Case cases[] = {
        {"12", kA},
        {"' 12 '", kA},
        {"12.9", kA},
        {"'12a'", std::nullopt},
        {"13", std::nullopt},  // dangling
        {"NULL", std::nullopt},
    };
    for (const Case& c : cases) {
        auto stmt = file.db.prepare(fmt::format("SELECT {} AS ref", c.sql)).value();
        ASSERT_TRUE(stmt.step().value());
        EXPECT_EQ(read_uuid_column(stmt, map, "ref").value(), c.expected) << c.sql;
    }
}

TEST(FileRowIds, CollectsOwnAndChildRowsPerKind) {
    ProjectFile file;
    ASSERT_TRUE(file.db.execute(
        // A segment whose path row is gone still names its path; an id held as
        // text that is no integer stays text.
        "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, end_y) "
        "VALUES (41, 0, 'LINE', 0, 0, 1, 1);"
        "INSERT INTO tool_preset (id, name, tool_id) VALUES ('12a', 'P', 3);"
        "INSERT INTO keep_out (project_id, keep_out_order, keep_out_id, name, shape, bottom, "
        "top, margin, frame) VALUES ('project', 0, 'k', 'K', 'CIRCLE', 0, 1, 0, 'WORK');"
        "INSERT INTO uuid_map VALUES (5, '11111111-2222-4333-8444-555555555555');"));
    const FileRowIds ids = collect_file_row_ids(file.db).value();
    EXPECT_TRUE(ids.contains(RowKey{int64_t{41}, RowKind::Path}));
    EXPECT_FALSE(ids.contains(RowKey{int64_t{41}, RowKind::Part}));
    EXPECT_TRUE(ids.contains(RowKey{std::string("12a"), RowKind::ToolPreset}));
    EXPECT_TRUE(ids.contains(RowKey{std::string("project"), RowKind::Project}));
    EXPECT_TRUE(ids.contains(RowKey{int64_t{5}, RowKind::UuidMap}));
    // One key per inserted row: the preset's tool_id 3 and the keep-out's own id 'k' add none.
    EXPECT_EQ(ids.size(), 4u);
    // The outer optional says the key is present, the inner one that no number is recorded for it.
    // An unknown key, such as path 42 below, gives an empty outer optional.
    EXPECT_EQ(ids.get(RowKey{int64_t{41}, RowKind::Path}),
              std::optional<std::optional<uint64_t>>(std::optional<uint64_t>()));

    FileRowIds edited = ids;
    // Inserting a key that is already there replaces its number, so the size stays at 4.
    edited.insert(RowKey{int64_t{41}, RowKind::Path}, 99u);
    EXPECT_EQ(edited.get(RowKey{int64_t{41}, RowKind::Path}).value(), 99u);
    EXPECT_EQ(edited.size(), 4u);
    EXPECT_EQ(edited.get(RowKey{int64_t{42}, RowKind::Path}), std::nullopt);

    // Without the project tables collection fails, so a wrong database cannot pass for an empty
    // file.
    auto plain = Database::open_in_memory().value();
    EXPECT_FALSE(collect_file_row_ids(plain).has_value());
}

TEST(ProjectFileBinding, RecordsTheCanonicalPathAndStamp) {
    ProjectFile file;
    ASSERT_TRUE(
        file.db.execute("INSERT INTO uuid_map VALUES (3, '11111111-2222-4333-8444-555555555555')"));
    const auto map = UuidMap::load(file.db).value();
    FileRowIds ids;
    ids.insert(RowKey{int64_t{3}, RowKind::Tool}, std::nullopt);

    const auto indirect = file.dir.path() / "sub" / ".." / "p.vlrn";
    // The folder has to exist before the binding is made, because resolving "sub/.." to a
    // canonical path needs a real "sub".
    std::filesystem::create_directories(file.dir.path() / "sub");
    const auto binding = ProjectFileBinding::create(indirect, map, ids);
    EXPECT_EQ(binding->path(), std::filesystem::canonical(file.path));
    ASSERT_TRUE(binding->stamp().has_value());
    EXPECT_EQ(binding->stamp()->size, std::filesystem::file_size(file.path));
    EXPECT_EQ(binding->stamp()->last_write, std::filesystem::last_write_time(file.path));
    EXPECT_EQ(binding->int_by_uuid().at(kA), 3);
    EXPECT_EQ(binding->next_int_id(), 4);
    EXPECT_TRUE(binding->row_ids().contains(RowKey{int64_t{3}, RowKind::Tool}));

    // A path that cannot be resolved does not make creation fail: the path is kept as given and
    // the stamp stays empty.
    const auto gone = file.dir.path() / "missing" / "q.vlrn";
    const auto unresolved = ProjectFileBinding::create(gone, map, {});
    EXPECT_EQ(unresolved->path(), gone);
    EXPECT_FALSE(unresolved->stamp().has_value());
}

}  // namespace
}  // namespace rid_uri::persistence::row_ids_test
