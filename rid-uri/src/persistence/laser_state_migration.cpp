#include "persistence/laser_state_migration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <lib_base/number_text.hpp>
#include <lib_base/unicode.hpp>

#include "rid_uri/persistence/properties/state_props.hpp"

namespace rid_uri::persistence {
namespace {

using Props = std::map<std::string, std::string>;

constexpr std::string_view kAddColumns = R"sql(
ALTER TABLE operation ADD COLUMN laser_dpmm REAL;
ALTER TABLE operation ADD COLUMN laser_dither_method TEXT;
ALTER TABLE operation ADD COLUMN laser_bidirectional INTEGER;
ALTER TABLE operation ADD COLUMN laser_min_power INTEGER;
ALTER TABLE operation ADD COLUMN laser_max_power INTEGER;
ALTER TABLE operation ADD COLUMN laser_relaxation_iterations INTEGER;
ALTER TABLE operation ADD COLUMN laser_seed INTEGER;
ALTER TABLE operation ADD COLUMN laser_hatch_angle REAL;
ALTER TABLE operation ADD COLUMN laser_overscan_distance REAL;
CREATE TABLE IF NOT EXISTS operation_image (
    operation_id INTEGER PRIMARY KEY,
    data BLOB NOT NULL
);
)sql";

struct StateRow {
    int64_t id = 0;
    std::optional<std::string> type;
    std::string state;
};

// A signed decimal with an optional sign and nothing else around it.
template <typename Int>
std::optional<Int> parse_int(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate towards the negative side, which holds one more value.
    Int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const Int digit = static_cast<Int>(c - '0');
        if (value < (std::numeric_limits<Int>::min() + digit) / 10) {
            return std::nullopt;
        }
        value = static_cast<Int>(value * 10 - digit);
    }
    if (!negative) {
        if (value == std::numeric_limits<Int>::min()) {
            return std::nullopt;
        }
        value = static_cast<Int>(-value);
    }
    return value;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

const std::string* find(const Props& props, const char* key) {
    const auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
}

int64_t int_prop(const Props& props, const char* key, int32_t fallback) {
    const std::string* value = find(props, key);
    if (value == nullptr) {
        return fallback;
    }
    return parse_int<int32_t>(*value).value_or(fallback);
}

int64_t i64_prop(const Props& props, const char* key) {
    const std::string* value = find(props, key);
    return value == nullptr ? 0 : parse_int<int64_t>(*value).value_or(0);
}

double real_prop(const Props& props, const char* key) {
    const std::string* value = find(props, key);
    return value == nullptr ? 0.0 : lib_base::parse_decimal_or_non_finite(*value).value_or(0.0);
}

int64_t flag_prop(const Props& props, const char* key) {
    const std::string* value = find(props, key);
    return value != nullptr && equals_ignoring_ascii_case(*value, "true") ? 1 : 0;
}

// One bound value of an UPDATE.
struct Value {
    enum class Kind { Integer, Real, Text, Null } kind;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

Value integer(int64_t v) {
    return Value{Value::Kind::Integer, v, 0.0, {}};
}
Value real(double v) {
    return Value{Value::Kind::Real, 0, v, {}};
}
Value optional_text(const std::string* v) {
    return v == nullptr ? Value{Value::Kind::Null, 0, 0.0, {}}
                        : Value{Value::Kind::Text, 0, 0.0, *v};
}

[[nodiscard]] CamResult<void> run(Database& db, std::string_view sql,
                                  const std::vector<Value>& values) {
    auto stmt = db.prepare(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const Value& v = values[i];
        CamResult<void> bound;
        switch (v.kind) {
            case Value::Kind::Integer:
                bound = stmt->bind_integer(index, v.integer);
                break;
            case Value::Kind::Real:
                bound = stmt->bind_real(index, v.real);
                break;
            case Value::Kind::Text:
                bound = stmt->bind_text(index, v.text);
                break;
            case Value::Kind::Null:
                bound = stmt->bind_null(index);
                break;
        }
        if (!bound) {
            return bound;
        }
    }
    auto done = stmt->step();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// A missing or undecodable image is skipped: the operation keeps its
// settings and the user loads the picture again.
[[nodiscard]] CamResult<void> move_image(Database& db, int64_t id, const Props& props) {
    const std::string* encoded = find(props, "image");
    if (encoded == nullptr) {
        return {};
    }
    const auto bytes = properties::decode_base64(*encoded);
    if (!bytes) {
        return {};
    }
    auto stmt =
        db.prepare("INSERT OR REPLACE INTO operation_image (operation_id, data) VALUES (?1, ?2)");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    CamResult<void> bound = stmt->bind_integer(1, id);
    if (bound)
        bound = stmt->bind_blob(2, *bytes);
    if (!bound) {
        return bound;
    }
    auto done = stmt->step();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

[[nodiscard]] CamResult<void> migrate_row(Database& db, const StateRow& row) {
    if (!row.type) {
        return {};
    }
    const Props props = properties::parse_state_props(row.state);
    const std::string& type = *row.type;
    if (type == "laser_hatch") {
        return run(db,
                   "UPDATE operation SET laser_power=?1, laser_num_passes=?2, laser_z_step=?3, "
                   "laser_hatch_angle=?4, laser_overscan_distance=?5 WHERE id=?6",
                   {integer(int_prop(props, "power", 0)), integer(int_prop(props, "numPasses", 1)),
                    real(real_prop(props, "zStep")), real(real_prop(props, "hatchAngle")),
                    real(real_prop(props, "overscanDistance")), integer(row.id)});
    }
    if (type == "laser_raster") {
        auto updated = run(db,
                           "UPDATE operation SET laser_dpmm=?1, laser_min_power=?2, "
                           "laser_max_power=?3, laser_bidirectional=?4 WHERE id=?5",
                           {real(real_prop(props, "dpmm")), integer(int_prop(props, "minPower", 0)),
                            integer(int_prop(props, "maxPower", 0)),
                            integer(flag_prop(props, "bidirectional")), integer(row.id)});
        return updated ? move_image(db, row.id, props) : updated;
    }
    if (type == "laser_halftone") {
        auto updated = run(db,
                           "UPDATE operation SET laser_power=?1, laser_dpmm=?2, "
                           "laser_dither_method=?3, laser_bidirectional=?4 WHERE id=?5",
                           {integer(int_prop(props, "power", 0)), real(real_prop(props, "dpmm")),
                            optional_text(find(props, "ditherMethod")),
                            integer(flag_prop(props, "bidirectional")), integer(row.id)});
        return updated ? move_image(db, row.id, props) : updated;
    }
    if (type == "laser_stippling") {
        auto updated = run(db,
                           "UPDATE operation SET laser_power=?1, laser_dpmm=?2, "
                           "laser_relaxation_iterations=?3, laser_seed=?4 WHERE id=?5",
                           {integer(int_prop(props, "power", 0)), real(real_prop(props, "dpmm")),
                            integer(int_prop(props, "relaxationIterations", 0)),
                            integer(i64_prop(props, "seed")), integer(row.id)});
        return updated ? move_image(db, row.id, props) : updated;
    }
    return {};
}

[[nodiscard]] CamResult<std::vector<StateRow>> read_rows(Database& db) {
    auto stmt =
        db.prepare("SELECT id, type, state_props FROM operation WHERE state_props IS NOT NULL");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    std::vector<StateRow> rows;
    while (true) {
        auto more = stmt->step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return rows;
        }
        StateRow row;
        const StorageClass id_class = stmt->storage_class("id").value();
        if (id_class == StorageClass::Integer) {
            row.id = stmt->integer("id").value().value_or(0);
        } else if (id_class == StorageClass::Text) {
            const std::string text = stmt->text("id").value().value_or("");
            const auto trimmed = lib_base::unicode::trim_white_space(text);
            row.id = parse_int<int64_t>(trimmed).value_or(0);
        }
        const StorageClass type_class = stmt->storage_class("type").value();
        if (type_class == StorageClass::Text) {
            row.type = stmt->text("type").value();
        } else if (type_class != StorageClass::Null) {
            return std::unexpected(CamError::storage(fmt::format(
                "Invalid column type {} at index: 1, name: type", to_string(type_class))));
        }
        const StorageClass state_class = stmt->storage_class("state_props").value();
        if (state_class != StorageClass::Text) {
            return std::unexpected(CamError::storage(fmt::format(
                "Invalid column type {} at index: 2, name: state_props", to_string(state_class))));
        }
        row.state = stmt->text("state_props").value().value_or("");
        rows.push_back(std::move(row));
    }
}

}  // namespace

CamResult<void> migrate_laser_state_props(Database& db) {
    if (auto added = db.execute(kAddColumns); !added) {
        return added;
    }
    // Read everything before the first change.
    auto rows = read_rows(db);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    for (const StateRow& row : *rows) {
        if (auto migrated = migrate_row(db, row); !migrated) {
            return migrated;
        }
    }
    return db.execute("ALTER TABLE operation DROP COLUMN state_props");
}

}  // namespace rid_uri::persistence
