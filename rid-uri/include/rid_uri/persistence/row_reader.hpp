#pragma once
// Typed reads of one stored row by column name. The project-file and library
// loaders read their rows through it; tests may feed rows of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"

namespace rid_uri::persistence {

// The start of the message of a text read that met ill-formed UTF-8; the
// column's name follows.
inline constexpr std::string_view kIllFormedText = "invalid utf-8 sequence in column ";

class RowReader {
  public:
    virtual ~RowReader() = default;
    // Each answers nothing for a null column, and a Storage error (with the
    // database's text) when the column cannot be read or holds a value of
    // another storage class (a real also takes an integer); a text that is
    // not well-formed UTF-8 fails with "invalid utf-8 sequence in column "
    // and the column's name.
    [[nodiscard]] virtual CamResult<std::optional<double>> real(std::string_view column) const = 0;
    [[nodiscard]] virtual CamResult<std::optional<int64_t>> integer(
        std::string_view column) const = 0;
    [[nodiscard]] virtual CamResult<std::optional<std::string>> text(
        std::string_view column) const = 0;
    [[nodiscard]] virtual CamResult<std::optional<std::vector<uint8_t>>> blob(
        std::string_view column) const = 0;
};

}  // namespace rid_uri::persistence
