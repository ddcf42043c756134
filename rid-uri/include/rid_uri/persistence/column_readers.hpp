#pragma once
// Typed reads of stored columns by name, shared by the project file and the
// library: NULL rules per reader, and a Storage error with the wrapper's text
// for a missing column or a value of a storage class the reader refuses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::persistence {

// An INTEGER that fits 32 bits; NULL or an INTEGER outside 32 bits gives 0.
[[nodiscard]] CamResult<int32_t> read_opt_i64_column(const RowReader& row, std::string_view column);
// REAL or INTEGER; NULL gives 0.0.
[[nodiscard]] CamResult<double> read_opt_f64_column(const RowReader& row, std::string_view column);
// INTEGER: 0 false, anything else true; NULL gives none.
[[nodiscard]] CamResult<std::optional<bool>> read_opt_bool_column(const RowReader& row,
                                                                  std::string_view column);
// INTEGER within 32 bits; one outside is an out-of-range error; NULL gives none.
[[nodiscard]] CamResult<std::optional<int32_t>> read_opt_i32_column(const RowReader& row,
                                                                    std::string_view column);
// A TEXT that must be there.
[[nodiscard]] CamResult<std::string> read_required_text_column(const RowReader& row,
                                                               std::string_view column);

// An entry strategy from a kind column and an angle column: NULL kind gives
// none (the angle is not read); "ramp", "slot", "helix" take the angle (3
// degrees when NULL; not positive fails); any other text is a plunge.
[[nodiscard]] CamResult<std::optional<property::EntryStrategy>> read_entry_strategy_columns(
    const RowReader& row, std::string_view kind_column, std::string_view angle_column);

// The stored form of an entry strategy, the inverse of the reader above:
// "ramp", "slot" or "helix" with the angle; every other strategy "plunge"
// without one.
struct StoredEntryStrategy {
    std::string_view kind;
    std::optional<double> angle;
};
StoredEntryStrategy stored_entry_strategy(const property::EntryStrategy& entry);

}  // namespace rid_uri::persistence
