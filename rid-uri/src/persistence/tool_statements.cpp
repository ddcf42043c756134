/*
 * Builds the SQL text that inserts or updates one row of the tool table, and turns a tool kind's
 * name into its discriminator word through a fixed table. Both work on text alone and share no
 * state.
 */
#include "rid_uri/persistence/tool_statements.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace rid_uri::persistence {
namespace {

// TwistDrill maps to drill, so the words cannot be derived from the names by a change of case
// alone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDiscriminators = {{
    {"FlatEndmill", "flat_endmill"},
    {"BallEndmill", "ball_endmill"},
    {"BurrEndmill", "burr_endmill"},
    {"VBit", "vbit"},
    {"TaperedBallEndmill", "tapered_ball_endmill"},
    {"TwistDrill", "drill"},
}};

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

// Columns "id, name" with values "?, ?" end in "DO UPDATE SET name = excluded.name". Both texts go
// into the statement as they stand.
std::string tool_upsert_statement(std::string_view columns, std::string_view values) {
    std::string assignments;
    std::string_view rest = columns;
    while (true) {
        const size_t comma = rest.find(',');
        // Without a further comma the count is npos, so substr takes all that is left as the last
        // column.
        const std::string_view column = trim(rest.substr(0, comma));
        // The id is the conflict key, so an existing row keeps it.
        if (column != "id") {
            if (!assignments.empty()) {
                assignments += ", ";
            }
            assignments += fmt::format("{0} = excluded.{0}", column);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return fmt::format("INSERT INTO tool ({}) VALUES ({}) ON CONFLICT(id) DO UPDATE SET {}",
                       columns, values, assignments);
}

CamResult<std::string> tool_type_discriminator(std::string_view kind_name) {
    for (const auto& [name, word] : kDiscriminators) {
        if (name == kind_name) {
            return std::string(word);
        }
    }
    return std::unexpected(
        CamError::storage(fmt::format("No discriminator registered for tool: {}", kind_name)));
}

}  // namespace rid_uri::persistence
