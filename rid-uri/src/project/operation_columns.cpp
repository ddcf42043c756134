/*
 * Reads typed columns while holding on to the first error in error_. Each read skips the row once
 * an error is held, and failures pass through take or check to fail. NULL and failure both come
 * back as unset, so a caller must ask result() before relying on the values.
 */
#include "project/operation_columns.hpp"

#include <limits>

#include "rid_uri/persistence/column_readers.hpp"

namespace rid_uri::project::operation_rows {

std::optional<double> Columns::real(std::string_view column) {
    // take yields an optional inside an optional: the outer one is empty on an error, the inner
    // one on NULL. value_or folds both into one unset.
    return failed() ? std::nullopt : take(row_.real(column)).value_or(std::nullopt);
}

std::optional<int64_t> Columns::integer(std::string_view column) {
    return failed() ? std::nullopt : take(row_.integer(column)).value_or(std::nullopt);
}

std::optional<bool> Columns::flag(std::string_view column) {
    return failed() ? std::nullopt
                    : take(persistence::read_opt_bool_column(row_, column)).value_or(std::nullopt);
}

std::optional<int32_t> Columns::strict_i32(std::string_view column) {
    return failed() ? std::nullopt
                    : take(persistence::read_opt_i32_column(row_, column)).value_or(std::nullopt);
}

std::optional<int32_t> Columns::lenient_i32(std::string_view column) {
    const auto value = integer(column);
    // Only the range is forgiven: 2147483648 reads as unset, but a column that cannot be read
    // still records its error through integer.
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

std::optional<std::string> Columns::text(std::string_view column) {
    return failed() ? std::nullopt : take(row_.text(column)).value_or(std::nullopt);
}

std::optional<size_t> Columns::choice(std::string_view column,
                                      std::span<const std::string_view> names,
                                      std::string_view label) {
    const auto stored = text(column);
    if (!stored) {
        return std::nullopt;
    }
    // The index is what enum_choice casts, so names must be listed in the order of the
    // enumerators.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == *stored) {
            return i;
        }
    }
    fail(CamError::storage("Unknown " + std::string(label) + ": " + *stored));
    return std::nullopt;
}

void Columns::check(CamResult<void> result) {
    if (!result) {
        fail(std::move(result.error()));
    }
}

void Columns::fail(CamError error) {
    if (!error_) {
        error_ = std::move(error);
    }
}

CamResult<void> Columns::result() const {
    if (error_) {
        // Hands out a copy, so the result can be asked for again.
        return std::unexpected(*error_);
    }
    return {};
}

}  // namespace rid_uri::project::operation_rows
