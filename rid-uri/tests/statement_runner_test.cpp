#include "rid_uri/persistence/statement_runner.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_runner.hpp"

namespace rid_uri::persistence::statement_runner_test {
namespace {

using test_support::RecordingRunner;

TEST(RowDigest, IsSipHash13WithZeroKeysOverTheStatementBytes) {
    // Reference values of SipHash-1-3 with both keys 0 (CPython's bytes hash
    // with hash randomisation off), over the bytes 0, 1, ..., n-1.
    struct Case {
        size_t length;
        uint64_t expected;
    };
    const Case cases[] = {
        {1, 0x68a914128e01e473ull},  {7, 0x2f098ab0c751325aull},  {8, 0xead411e67ebe2eeaull},
        {9, 0x75927f9d95124362ull},  {15, 0xf30eb725bb91c9eaull}, {16, 0x8972188433a5c5b7ull},
        {17, 0x4883c49a2c009c1dull},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < c.length; ++i) {
            bytes.push_back(static_cast<uint8_t>(i));
        }
        RowDigest whole;
        whole.feed(bytes);
        EXPECT_EQ(whole.finish(), c.expected) << c.length;
        RowDigest bytewise;
        for (uint8_t b : bytes) {
            bytewise.feed_byte(b);
        }
        EXPECT_EQ(bytewise.finish(), c.expected) << c.length;
    }

    // The SQL text, 0xFF, then each value's tag and payload.
    const std::vector<SqlValue> values = {std::monostate{}, int64_t{-2}, 1.5, std::string("Oak"),
                                          std::vector<uint8_t>{1, 2, 3}};
    RowDigest digest;
    ASSERT_TRUE(digest_statement(
        digest, "INSERT INTO t (a, b, c, d, e) VALUES (?1, ?2, ?3, ?4, ?5)", values));
    EXPECT_EQ(digest.finish(), 0x95cc4c04ca65f51cull);
}

TEST(RowGroups, UnchangedGroupsAreSkippedAndChangedOnesRewritten) {
    const RowKey key{int64_t{5}, RowKind::Path};
    const RowGroupWriter writer = [](StatementRunner& runner) {
        const SqlValue values[] = {int64_t{5}, std::string("outline")};
        return runner.run("INSERT OR REPLACE INTO path (id, name) VALUES (?1, ?2)", values);
    };
    RowDigest expected_digest;
    {
        DigestRunner digest_only(expected_digest);
        ASSERT_TRUE(writer(digest_only));
    }
    const uint64_t digest = expected_digest.finish();

    struct Case {
        const char* name;
        std::optional<std::optional<uint64_t>> stored;  // absent: not in the file
        size_t deletes;
        size_t writes;
    };
    const Case cases[] = {
        {"equal digest", std::optional<uint64_t>(digest), 0, 0},
        {"other digest", std::optional<uint64_t>(digest + 1), 4, 1},
        {"found without digest", std::optional<uint64_t>(), 4, 1},
        {"not in the file", std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        FileRowIds previous;
        if (c.stored) {
            previous.insert(key, *c.stored);
        }
        RecordingRunner target;
        SaveContext context{target, {}, nullptr};
        if (c.stored) {
            context.previous =
                ProjectFileBinding::create("/nonexistent/p.vlrn", UuidMap{}, previous);
        }
        ASSERT_TRUE(write_keyed_row_group(context, key, writer)) << c.name;
        ASSERT_EQ(target.statements.size(), c.deletes + c.writes) << c.name;
        if (c.deletes > 0) {
            // The path's child rows in the table's order, keyed by its id.
            EXPECT_EQ(target.statements[0].sql, "DELETE FROM path_segment WHERE path_id = ?1");
            EXPECT_EQ(target.statements[3].sql,
                      "DELETE FROM path_modifier_corner WHERE path_id = ?1");
            EXPECT_EQ(target.statements[0].values, std::vector<SqlValue>{int64_t{5}});
        }
        EXPECT_EQ(context.new_row_ids.get(key).value(), std::optional<uint64_t>(digest)) << c.name;
    }

    // The project group is keyed by text; a failing statement ends the save.
    RecordingRunner target;
    target.fail_on = "waste_area";
    FileRowIds previous;
    previous.insert(RowKey{std::string("project"), RowKind::Project}, std::nullopt);
    SaveContext context{
        target, {}, ProjectFileBinding::create("/nonexistent/p.vlrn", UuidMap{}, previous)};
    auto failed =
        write_keyed_row_group(context, RowKey{std::string("project"), RowKind::Project}, writer);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(target.statements.size(), 1u);
    EXPECT_EQ(target.statements[0].values, std::vector<SqlValue>{std::string("project")});
    EXPECT_TRUE(context.new_row_ids.empty());
}

TEST(RowGroups, ConnectionSinkBindsInOrderAndDeletesRunNothingForNoTables) {
    auto db = Database::open_in_memory().value();
    ASSERT_TRUE(db.execute("CREATE TABLE t (a, b, c)"));
    ConnectionSink direct(db);
    const SqlValue values[] = {int64_t{1}, std::string("x"), std::vector<uint8_t>{}};
    ASSERT_TRUE(direct.run("INSERT INTO t VALUES (?1, ?2, ?3)", values));
    auto stmt = db.prepare("SELECT typeof(a) AS a, b, typeof(c) AS c FROM t").value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.text("a").value(), "integer");
    EXPECT_EQ(stmt.text("b").value(), "x");
    EXPECT_EQ(stmt.text("c").value(), "blob");
    EXPECT_FALSE(direct.run("INSERT INTO missing VALUES (1)", {}).has_value());

    RecordingRunner recording;
    ASSERT_TRUE(delete_dependent_rows(recording, dependent_rows(RowKind::Machine), int64_t{1}));
    EXPECT_TRUE(recording.statements.empty());
    EXPECT_EQ(own_rows(RowKind::Operation).table, "operation");
}

}  // namespace
}  // namespace rid_uri::persistence::statement_runner_test
