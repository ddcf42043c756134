#pragma once
// The column readers of an operation row. Every read keeps the first error
// it meets and answers "unset" from then on, so a kind's reader runs its
// column table top to bottom as the table reads, and the load reports the
// first failing column (the operation is dropped with the load).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"

namespace rid_uri::project::operation_rows {

class Columns {
  public:
    explicit Columns(const persistence::RowReader& row) : row_(row) {}

    const persistence::RowReader& row() const { return row_; }

    // REAL, or INTEGER as a double; NULL unset.
    std::optional<double> real(std::string_view column);
    // As real, NULL 0.0.
    double real_or_zero(std::string_view column) { return real(column).value_or(0.0); }
    // INTEGER (64-bit); NULL unset.
    std::optional<int64_t> integer(std::string_view column);
    // INTEGER, true when non-zero; NULL unset.
    std::optional<bool> flag(std::string_view column);
    // INTEGER within 32 bits; one outside fails the load.
    std::optional<int32_t> strict_i32(std::string_view column);
    // INTEGER within 32 bits; one outside reads as unset.
    std::optional<int32_t> lenient_i32(std::string_view column);
    // Valid UTF-8 TEXT; NULL unset.
    std::optional<std::string> text(std::string_view column);
    // An optional text that must be one of `names` exactly: its index; any
    // other text fails with "Unknown " + label + ": " + the text.
    std::optional<size_t> choice(std::string_view column, std::span<const std::string_view> names,
                                 std::string_view label);
    template <typename E>
    std::optional<E> enum_choice(std::string_view column, std::span<const std::string_view> names,
                                 std::string_view label) {
        const auto index = choice(column, names, label);
        return index ? std::optional<E>(static_cast<E>(*index)) : std::nullopt;
    }

    // Keeps the error of a setter or side read (the first error stands).
    void check(CamResult<void> result);
    template <typename T>
    std::optional<T> take(CamResult<T> result) {
        if (!result) {
            fail(std::move(result.error()));
            return std::nullopt;
        }
        return std::move(*result);
    }
    void fail(CamError error);

    bool failed() const { return error_.has_value(); }
    // The first error, or success.
    [[nodiscard]] CamResult<void> result() const;

  private:
    const persistence::RowReader& row_;
    std::optional<CamError> error_;
};

}  // namespace rid_uri::project::operation_rows
