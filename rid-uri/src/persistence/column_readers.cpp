#include "rid_uri/persistence/column_readers.hpp"

#include <limits>

#include <fmt/format.h>

namespace rid_uri::persistence {
namespace {

bool fits_i32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

CamResult<int32_t> read_opt_i64_column(const RowReader& row, std::string_view column) {
    auto value = row.integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value || !fits_i32(**value)) {
        return 0;
    }
    return static_cast<int32_t>(**value);
}

CamResult<double> read_opt_f64_column(const RowReader& row, std::string_view column) {
    auto value = row.real(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return value->value_or(0.0);
}

CamResult<std::optional<bool>> read_opt_bool_column(const RowReader& row, std::string_view column) {
    auto value = row.integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::optional<bool>();
    }
    return std::optional<bool>(**value != 0);
}

CamResult<std::optional<int32_t>> read_opt_i32_column(const RowReader& row,
                                                      std::string_view column) {
    auto value = row.integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::optional<int32_t>();
    }
    if (!fits_i32(**value)) {
        return std::unexpected(CamError::storage(
            fmt::format("Integer {} out of range for column {}", **value, column)));
    }
    return std::optional<int32_t>(static_cast<int32_t>(**value));
}

CamResult<std::string> read_required_text_column(const RowReader& row, std::string_view column) {
    auto value = row.text(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::unexpected(
            CamError::storage(fmt::format("Invalid column type Null for column {}", column)));
    }
    return std::move(**value);
}

CamResult<std::optional<property::EntryStrategy>> read_entry_strategy_columns(
    const RowReader& row, std::string_view kind_column, std::string_view angle_column) {
    using property::EntryStrategy;
    auto kind = row.text(kind_column);
    if (!kind) {
        return std::unexpected(std::move(kind.error()));
    }
    if (!*kind) {
        return std::optional<EntryStrategy>();
    }
    auto angle = row.real(angle_column);
    if (!angle) {
        return std::unexpected(std::move(angle.error()));
    }
    const std::string& text = **kind;
    CamResult<EntryStrategy> entry = EntryStrategy::plunge();
    if (text == "ramp") {
        entry = property::entry_ramp(*angle);
    } else if (text == "slot") {
        entry = property::entry_slot(*angle);
    } else if (text == "helix") {
        entry = property::entry_helix(*angle);
    }
    if (!entry) {
        return std::unexpected(std::move(entry.error()));
    }
    return std::optional<EntryStrategy>(*entry);
}

StoredEntryStrategy stored_entry_strategy(const property::EntryStrategy& entry) {
    using Kind = property::EntryStrategy::Kind;
    switch (entry.kind) {
        case Kind::Ramp:
            return {"ramp", entry.angle};
        case Kind::Slot:
            return {"slot", entry.angle};
        case Kind::Helix:
            return {"helix", entry.angle};
        default:
            return {"plunge", std::nullopt};
    }
}

}  // namespace rid_uri::persistence
