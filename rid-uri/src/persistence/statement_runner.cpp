/*
 * Runs parameterized SQL through interchangeable runners and hashes it, so that a group of rows is
 * rewritten only when its statements or values have changed. A writer callback issues its
 * statements to a runner: DigestRunner only hashes them, while ExecutingRunner hashes them and
 * passes them on to a target. write_keyed_row_group compares the first digest with the one kept
 * from the previous save and either carries it over or deletes and rewrites the rows. Both runners
 * must hash identically, and a change to the hashing makes earlier digests stop matching.
 */
#include "rid_uri/persistence/statement_runner.hpp"

#include <sqlite3.h>

#include <bit>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace rid_uri::persistence {
namespace {

constexpr uint64_t rotl(uint64_t x, int b) {
    return std::rotl(x, b);
}

// One SipHash round over the four state words.
void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// Each value starts with a byte for its type, so the integer 1 and the real 1.0 hash differently.
// Texts and blobs also carry their length, which keeps "ab", "c" apart from "a", "bc". The text
// "ab" feeds 11 bytes: the 3, the length 2 in eight bytes, then the two letters.
struct ValueFeeder {
    RowDigest& digest;
    void operator()(std::monostate) const { digest.feed_byte(0); }
    void operator()(int64_t value) const {
        digest.feed_byte(1);
        digest.feed_u64(static_cast<uint64_t>(value));
    }
    void operator()(double value) const {
        digest.feed_byte(2);
        // The bits are hashed, not the number, so 0.0 and -0.0 count as different.
        digest.feed_u64(std::bit_cast<uint64_t>(value));
    }
    void operator()(const std::string& text) const {
        digest.feed_byte(3);
        digest.feed_u64(text.size());
        digest.feed(text);
    }
    void operator()(const std::vector<uint8_t>& blob) const {
        digest.feed_byte(4);
        digest.feed_u64(blob.size());
        digest.feed(blob);
    }
};

}  // namespace

// The block goes into v3_ before the round and into v0_ after it; the order is part of SipHash.
void RowDigest::compress(uint64_t block) {
    v3_ ^= block;
    sip_round(v0_, v1_, v2_, v3_);  // SipHash-1-3: one compression round
    v0_ ^= block;
}

// Gathers bytes into tail_, lowest position first. With length_ at 10, two bytes are waiting and
// the new one is shifted by 16 bits. The eighth byte completes the block, and tail_ must be zero
// again for the next one.
void RowDigest::feed_byte(uint8_t byte) {
    const unsigned filled = static_cast<unsigned>(length_ % 8);
    tail_ |= static_cast<uint64_t>(byte) << (8 * filled);
    ++length_;
    if (filled == 7) {
        compress(tail_);
        tail_ = 0;
    }
}

// Gives the same digest however the input is split into calls. With length_ at 5 and 20 new bytes,
// 3 go singly to reach 8, two whole blocks follow, and 1 byte is left in tail_.
void RowDigest::feed(std::span<const uint8_t> bytes) {
    size_t i = 0;
    // Byte by byte up to a block boundary, then whole blocks.
    while (i < bytes.size() && length_ % 8 != 0) {
        feed_byte(bytes[i++]);
    }
    while (bytes.size() - i >= 8) {
        uint64_t block = 0;
        // Running from the last byte down leaves the first byte lowest, the same layout feed_byte
        // builds and independent of the machine's byte order. tail_ is empty here, so the block
        // can skip it.
        for (int b = 7; b >= 0; --b) {
            block = (block << 8) | bytes[i + static_cast<size_t>(b)];
        }
        compress(block);
        length_ += 8;
        i += 8;
    }
    while (i < bytes.size()) {
        feed_byte(bytes[i++]);
    }
}

void RowDigest::feed(std::string_view bytes) {
    feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Feeds the low byte first on every machine, so digests can be compared across platforms.
void RowDigest::feed_u64(uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        feed_byte(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Works on a copy, so the digest can take more bytes afterwards and finish() can be repeated.
uint64_t RowDigest::finish() const {
    RowDigest last = *this;
    // At most seven bytes wait in tail_, so the top byte is free for the length. The shift keeps
    // the length modulo 256: 258 bytes leave a 2 there.
    const uint64_t block = last.tail_ | (last.length_ << 56);
    last.compress(block);
    last.v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) {
        sip_round(last.v0_, last.v1_, last.v2_, last.v3_);
    }
    return last.v0_ ^ last.v1_ ^ last.v2_ ^ last.v3_;
}

CamResult<void> digest_statement(RowDigest& digest, std::string_view sql,
                                 std::span<const SqlValue> values) {
    digest.feed(sql);
    // This byte cannot occur in valid UTF-8, so it marks where such SQL text ends and the values
    // begin.
    digest.feed_byte(0xFF);
    for (const SqlValue& value : values) {
        std::visit(ValueFeeder{digest}, value);
    }
    return {};
}

// Prepares each distinct text once and keeps the statement for as long as the map lives. A text
// that fails to prepare is not stored, so the next call tries again.
CamResult<void> ConnectionSink::run(std::string_view sql, std::span<const SqlValue> values) {
    auto found = prepared_.find(std::string(sql));
    if (found == prepared_.end()) {
        auto stmt = db_.prepare(sql);
        if (!stmt) {
            return std::unexpected(std::move(stmt.error()));
        }
        found = prepared_.emplace(std::string(sql), std::move(*stmt)).first;
    }
    return run_prepared(found->second, values);
}

// The guard in stmt gives the statement back to the connection's cache on return, also after an
// error.
CamResult<void> run_cached(Database& db, std::string_view sql, std::span<const SqlValue> values) {
    auto stmt = db.prepare_cached(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    return run_prepared(**stmt, values);
}

CamResult<void> run_prepared(Statement& stmt, std::span<const SqlValue> values) {
    // Leaves the statement reusable on every way out, including a failed bind: binding to a
    // statement that was not reset would fail. Error values are built before this destructor runs,
    // so resetting does not disturb their message.
    struct ResetOnExit {
        Statement& stmt;
        ~ResetOnExit() {
            (void)stmt.reset();
            stmt.clear_bindings();
        }
    } reset_on_exit{stmt};
    for (size_t i = 0; i < values.size(); ++i) {
        // SQLite counts parameters from 1, so values[0] goes to ?1. Parameters beyond the given
        // values stay as they were, which is NULL after a cleanup.
        if (auto bound = stmt.bind_value(static_cast<int>(i) + 1, values[i]); !bound) {
            return bound;
        }
    }
    // Steps to the end and drops any rows, because a statement that returns rows may not have
    // finished its work after the first one.
    while (true) {
        auto more = stmt.step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
    }
}

CamResult<void> DigestRunner::run(std::string_view sql, std::span<const SqlValue> values) {
    return digest_statement(digest_, sql, values);
}

// Hashes before running, in the same way as DigestRunner, so equal calls give equal digests
// whichever runner receives them.
CamResult<void> ExecutingRunner::run(std::string_view sql, std::span<const SqlValue> values) {
    if (auto digested = digest_statement(digest_, sql, values); !digested) {
        return digested;
    }
    return target_.run(sql, values);
}

// Deletes in the order of rows, so tables that refer to others in the list belong before them. The
// first failure stops the loop and leaves earlier deletions in place.
CamResult<void> delete_dependent_rows(StatementRunner& target, std::span<const TableColumn> rows,
                                      const StoredId& key) {
    const SqlValue value = std::holds_alternative<int64_t>(key)
                               ? SqlValue(std::get<int64_t>(key))
                               : SqlValue(std::get<std::string>(key));
    for (const TableColumn& row : rows) {
        // Table and column names come from the fixed kind table only.
        const std::string sql = fmt::format("DELETE FROM {} WHERE {} = ?1", row.table, row.column);
        if (auto deleted = target.run(sql, std::span<const SqlValue>(&value, 1)); !deleted) {
            return deleted;
        }
    }
    return {};
}

// The writer may run twice, so it must issue the same statements both times and change data
// through its runner alone. A new key is just written; a known key with an equal digest is
// skipped; a known key with another digest, or with none, is deleted and rewritten. The new digest
// is recorded only on success, and undoing a half-finished write is left to the caller.
CamResult<void> write_keyed_row_group(SaveContext& context, const RowKey& key,
                                      const RowGroupWriter& writer) {
    // The outer optional tells whether the key was there in the previous save, the inner one
    // whether a digest was kept for it.
    std::optional<std::optional<uint64_t>> previous;
    if (context.previous) {
        previous = context.previous->row_ids().get(key);
    }
    if (previous && *previous) {
        RowDigest digest;
        DigestRunner runner(digest);
        if (auto rendered = writer(runner); !rendered) {
            return rendered;
        }
        if (digest.finish() == **previous) {
            context.new_row_ids.insert(key, **previous);
            return {};
        }
    }
    if (previous) {
        if (auto deleted = delete_dependent_rows(context.target, dependent_rows(key.kind), key.id);
            !deleted) {
            return deleted;
        }
    }
    // Starts from a fresh digest, since the one from the trial run has already taken in these
    // statements.
    RowDigest digest;
    ExecutingRunner runner(digest, context.target);
    if (auto written = writer(runner); !written) {
        return written;
    }
    context.new_row_ids.insert(key, digest.finish());
    return {};
}

// Runs exactly one statement that returns no rows and gives the number of rows it changed.
CamResult<int64_t> execute_with_values(Database& db, std::string_view sql,
                                       std::span<const SqlValue> values) {
    auto stmt = db.prepare_single(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    const int expected = stmt->parameter_count();
    // SQLite would treat a missing value as NULL without complaint, so the counts must agree: two
    // values for "?1, ?2, ?3" are refused.
    if (static_cast<size_t>(expected) != values.size()) {
        return std::unexpected(CamError::storage(
            fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                        values.size(), expected)));
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (auto bound = stmt->bind_value(static_cast<int>(i) + 1, values[i]); !bound) {
            return std::unexpected(std::move(bound.error()));
        }
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (*row) {
        return std::unexpected(
            CamError::storage("Execute returned results - did you mean to call query?"));
    }
    // Counts the rows changed directly by the latest INSERT, UPDATE or DELETE on the connection,
    // without those changed by triggers. It has to be read before another statement runs.
    return static_cast<int64_t>(sqlite3_changes64(db.handle()));
}

}  // namespace rid_uri::persistence
