/*
 * Maps API error kinds to the server's code strings and back through one table, and turns a
 * ClientError into a line of text. A kind's numeric value is its index in the table, so a code
 * added or moved out of step with the enum shifts both lookups.
 */
#include "velloran_client/client_error.hpp"

#include <array>

namespace velloran_client {

namespace {

// The kinds a server code names, in the order of their values.
constexpr std::array<std::string_view, 10> kServerCodes = {
    "not_found",          "revision_conflict", "referential_conflict", "validation_failed",
    "unsaved_changes",    "no_toolpath",       "toolpaths_generating", "toolpaths_stale",
    "recovery_available", "internal",
};

}  // namespace

std::string_view api_error_code(ApiErrorKind kind) {
    const auto index = static_cast<size_t>(kind);
    // A kind whose value lies past the table has no server code and gives an empty view.
    return index < kServerCodes.size() ? kServerCodes[index] : std::string_view();
}

ApiErrorKind api_error_kind_of(std::string_view code) {
    for (size_t i = 0; i < kServerCodes.size(); ++i) {
        if (kServerCodes[i] == code) {
            return static_cast<ApiErrorKind>(i);
        }
    }
    // A code the table lacks is still an API error, so it becomes Other rather than a failure.
    return ApiErrorKind::Other;
}

std::string fmt_client_error(const ClientError& error) {
    if (error.kind != ClientError::Kind::Api) {
        return error.text;
    }
    if (!error.api.error) {
        return "<no error body>";
    }
    return error.api.error->code + ": " + error.api.error->message;
}

}  // namespace velloran_client
