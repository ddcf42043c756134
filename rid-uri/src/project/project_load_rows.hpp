#pragma once
// What the project-file load steps share: errors that name the row they met,
// the stepping of a statement's rows, and the reads of required columns.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::project::load_rows {

// The error, of its own kind, with `context` appended to its message.
inline CamError with_context(const CamError& error, std::string_view context) {
    std::string message = error.message();
    message += context;
    switch (error.kind()) {
        case CamError::Kind::InvalidArgument:
            return CamError::invalid_argument(std::move(message));
        case CamError::Kind::InvalidState:
            return CamError::invalid_state(std::move(message));
        case CamError::Kind::Load:
            return CamError::load(std::move(message));
        case CamError::Kind::Cancelled:
            return error;
        case CamError::Kind::Storage:
            break;
    }
    return CamError::storage(std::move(message));
}

// " [<table> row <key>]" from the row's stored key column, " [<table> row]"
// when the key cannot be read.
inline std::string row_context(const persistence::RowReader& row, std::string_view table,
                               std::string_view key_column) {
    if (auto key = persistence::read_stored_id(row, key_column); key && *key) {
        if (const auto* number = std::get_if<int64_t>(&**key)) {
            return fmt::format(" [{} row {}]", table, *number);
        }
        return fmt::format(" [{} row {}]", table, std::get<std::string>(**key));
    }
    return fmt::format(" [{} row]", table);
}

// Steps every row of the statement, handing each to `read` (which answers
// CamResult<void>); the first failure ends the walk.
template <typename Read>
[[nodiscard]] CamResult<void> for_each_row(persistence::Statement& stmt, Read&& read) {
    while (true) {
        auto more = stmt.step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
        if (auto done = read(stmt); !done) {
            return done;
        }
    }
}

// Each row's layer built over the current value (`wrap` answers
// CamResult<T>), so the first row is innermost and the last outermost.
template <typename T, typename Wrap>
[[nodiscard]] CamResult<T> stack_rows(persistence::Statement& stmt, T current, Wrap&& wrap) {
    auto read = for_each_row(stmt, [&](const persistence::Statement& row) -> CamResult<void> {
        auto layer = wrap(row, current);
        if (!layer) {
            return std::unexpected(std::move(layer.error()));
        }
        current = std::move(*layer);
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return current;
}

// Every row read into a record (`read` answers CamResult<T>); a failure
// names the row by its key column.
template <typename T, typename Read>
[[nodiscard]] CamResult<std::vector<T>> read_records(persistence::Statement& stmt,
                                                     std::string_view table,
                                                     std::string_view key_column, Read&& read) {
    std::vector<T> records;
    auto done = for_each_row(stmt, [&](const persistence::Statement& row) -> CamResult<void> {
        auto record = read(row);
        if (!record) {
            return std::unexpected(
                with_context(record.error(), row_context(row, table, key_column)));
        }
        records.push_back(std::move(*record));
        return {};
    });
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return records;
}

// The statement reset and its first parameter bound, ready to step again.
[[nodiscard]] inline CamResult<void> rebind(persistence::Statement& stmt, int64_t value) {
    if (auto reset = stmt.reset(); !reset) {
        return reset;
    }
    return stmt.bind_integer(1, value);
}

// A column that must hold a value: NULL is refused as the required text
// reader refuses it.
inline CamError null_column_error(std::string_view column) {
    return CamError::storage(fmt::format("Invalid column type Null for column {}", column));
}

[[nodiscard]] inline CamResult<int64_t> read_required_integer(const persistence::RowReader& row,
                                                              std::string_view column) {
    auto value = row.integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::unexpected(null_column_error(column));
    }
    return **value;
}

[[nodiscard]] inline CamResult<double> read_required_real(const persistence::RowReader& row,
                                                          std::string_view column) {
    auto value = row.real(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::unexpected(null_column_error(column));
    }
    return **value;
}

}  // namespace rid_uri::project::load_rows
