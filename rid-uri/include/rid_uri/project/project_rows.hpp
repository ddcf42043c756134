#pragma once
// Readers of the setup columns of a stored project row.

#include <optional>
#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/project/setup.hpp"

namespace rid_uri::project {

class Project;

// Both columns as optional reals; the pair only when both are present.
[[nodiscard]] CamResult<std::optional<Xy>> read_xy_columns(const persistence::RowReader& row,
                                                           std::string_view x_column,
                                                           std::string_view y_column);
// Null gives none; a text through parse_work_offset (other texts: none).
[[nodiscard]] CamResult<std::optional<WorkOffset>> read_work_offset_column(
    const persistence::RowReader& row, std::string_view column);
// "two_sided_turn" and the pin columns, checked; a failed check is a
// Storage error "Invalid pin pair: " and its message.
[[nodiscard]] CamResult<std::optional<TwoSided>> read_two_sided_columns(
    const persistence::RowReader& row);
// "fixtures" (null keeps the project's list) and "located_by", applied to
// the project.
[[nodiscard]] CamResult<void> read_fixture_columns(const persistence::RowReader& row,
                                                   Project& project);

}  // namespace rid_uri::project
