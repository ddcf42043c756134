#pragma once
// The recovery journal of a project file: the statements a save would run
// against the file's saved rows, kept in the file instead of being run, so
// that an autosave loses nothing in a crash while the saved rows stay as the
// last explicit save left them. One statement is a recovery_statement row
// (seq, sql) and one recovery_param row (seq, idx, value) per bound value,
// the value in its own storage class; an opened file may replay them.
// Before its first statement a sink names the file it writes for (its path,
// device and inode) in recovery_param rows under seq -1, so that a copy of
// the file does not offer the original's changes as its own.
//
// The sink and its connection belong to one autosave on one thread; the
// sink must go before its connection closes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::persistence {

// Appends each statement to the journal instead of running it. The
// sequence number is taken before anything is written, so it goes up even
// for a statement that fails.
class JournalSink final : public StatementRunner {
  public:
    JournalSink(Database& db, int64_t next_seq) : db_(db), next_seq_(next_seq) {}
    [[nodiscard]] CamResult<void> run(std::string_view sql,
                                      std::span<const SqlValue> values) override;
    using StatementRunner::run;

    int64_t next_seq() const { return next_seq_; }

  private:
    [[nodiscard]] CamResult<void> write_owner();

    Database& db_;
    int64_t next_seq_;
    bool owner_written_ = false;
    std::optional<Statement> statement_insert_;
    std::optional<Statement> param_insert_;
};

// "DELETE FROM recovery_statement", then "DELETE FROM recovery_param", run
// directly on the connection; the first failure is returned.
[[nodiscard]] CamResult<void> clear_recovery_journal(Database& db);

// Empties, in one transaction, a journal that names another file than the
// connection's: neither its path nor its device and inode are this file's,
// so the file is a copy and the changes belong to the original. Answers
// whether it did; a journal that names no file is left alone.
[[nodiscard]] CamResult<bool> discard_journal_of_another_file(Database& db);

}  // namespace rid_uri::persistence
