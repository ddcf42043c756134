/*
 * Reads optional settings out of one row: a point, a work offset, a two-sided setup, and the
 * fixtures columns, which go straight into the project. The readers keep three outcomes apart: a
 * column that cannot be read passes its error on, NULL means the setting is absent, and text that
 * is present but does not fit its setting ends the load with an error.
 */
#include "rid_uri/project/project_rows.hpp"

#include <fmt/format.h>

#include "rid_uri/project/fixture.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {

CamResult<std::optional<Xy>> read_xy_columns(const persistence::RowReader& row,
                                             std::string_view x_column, std::string_view y_column) {
    auto x = row.real(x_column);
    if (!x) {
        return std::unexpected(std::move(x.error()));
    }
    auto y = row.real(y_column);
    if (!y) {
        return std::unexpected(std::move(y.error()));
    }
    // Half a point counts as none: x = 12.5 with y NULL answers an empty optional, neither an
    // error nor (12.5, 0).
    if (!*x || !*y) {
        return std::optional<Xy>();
    }
    return std::optional<Xy>(Xy{**x, **y});
}

CamResult<std::optional<WorkOffset>> read_work_offset_column(const persistence::RowReader& row,
                                                             std::string_view column) {
    auto text = row.text(column);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (!*text) {
        return std::optional<WorkOffset>();
    }
    return parse_work_offset(**text);
}

CamResult<std::optional<TwoSided>> read_two_sided_columns(const persistence::RowReader& row) {
    auto turn_text = row.text("two_sided_turn");
    if (!turn_text) {
        return std::unexpected(std::move(turn_text.error()));
    }
    // The turn column alone decides whether there is a setup. When it is NULL the six pin columns
    // are not even read, so values left in them have no effect.
    if (!*turn_text) {
        return std::optional<TwoSided>();
    }
    const auto turn = parse_turn(**turn_text);
    if (!turn) {
        return std::unexpected(CamError::storage(fmt::format("Unknown turn: {}", **turn_text)));
    }
    double values[6] = {};
    const char* columns[6] = {"pin1_x",   "pin1_y", "pin2_x", "pin2_y", "pin_hole_diameter",
                              "pin_pitch"};
    for (int i = 0; i < 6; ++i) {
        auto v = row.real(columns[i]);
        if (!v) {
            return std::unexpected(std::move(v.error()));
        }
        // A NULL pin column becomes 0.0, and TwoSided::create then judges the resulting numbers as
        // a pair.
        values[i] = v->value_or(0.0);
    }
    auto setup = TwoSided::create(*turn, Xy{values[0], values[1]}, Xy{values[2], values[3]},
                                  values[4], values[5]);
    if (!setup) {
        return std::unexpected(
            CamError::storage(fmt::format("Invalid pin pair: {}", setup.error().message())));
    }
    return std::optional<TwoSided>(*setup);
}

CamResult<void> read_fixture_columns(const persistence::RowReader& row, Project& project) {
    auto fixtures_text = row.text("fixtures");
    if (!fixtures_text) {
        return std::unexpected(std::move(fixtures_text.error()));
    }
    if (*fixtures_text) {
        auto fixtures = parse_fixtures_toml(**fixtures_text);
        if (!fixtures) {
            return std::unexpected(
                CamError::storage(fmt::format("Invalid fixtures: {}", fixtures.error().message())));
        }
        // NULL leaves the project's fixtures as they were. They are set before located_by is
        // parsed, so a bad located_by fails with the new fixtures already in place.
        project.set_fixtures(std::move(*fixtures));
    }
    auto located_text = row.text("located_by");
    if (!located_text) {
        return std::unexpected(std::move(located_text.error()));
    }
    std::optional<lib_base::Uuid> located;
    if (*located_text) {
        auto id = lib_base::Uuid::parse(**located_text);
        if (!id) {
            return std::unexpected(
                CamError::storage(fmt::format("Invalid located_by: {}", id.error())));
        }
        located = *id;
    }
    // Unlike the fixtures, this is set for NULL too, which clears an earlier value.
    project.set_located_by(located);
    return {};
}

}  // namespace rid_uri::project
