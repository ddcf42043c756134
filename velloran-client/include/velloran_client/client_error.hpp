#pragma once
// The error of every call of the client library: the server answered with an
// error (or did not answer, or its answer did not read), the caller's data
// could not become a request, or the call succeeded on the wire but its
// outcome is unusable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace velloran_client {

// What went wrong, by the server's error code.
enum class ApiErrorKind : uint8_t {
    NotFound,
    RevisionConflict,
    ReferentialConflict,
    ValidationFailed,
    UnsavedChanges,
    NoToolpath,
    ToolpathsGenerating,
    ToolpathsStale,
    RecoveryAvailable,
    Internal,
    ReplicaSyncTimeout,
    Other,
};

// The server's error code of each kind ("not_found", ...); empty for the
// kinds no server code names (ReplicaSyncTimeout, Other).
std::string_view api_error_code(ApiErrorKind kind);
// The kind of a server error code, compared exactly (letter case included):
// every code the table does not name, the empty code too, is Other.
ApiErrorKind api_error_kind_of(std::string_view code);

// The server's error body, or one the client made up.
struct ErrorDto {
    std::string code;
    std::string message;
    std::optional<nlohmann::ordered_json> details;  // an object
    std::optional<uint64_t> current_revision;
};

struct ApiError {
    ApiErrorKind kind = ApiErrorKind::Other;
    uint16_t status = 0;  // 0 when no answer came
    std::optional<ErrorDto> error;
};

struct ClientError {
    enum class Kind : uint8_t { Api, InvalidArgument, InvalidState };

    Kind kind = Kind::InvalidState;
    ApiError api;      // Api only
    std::string text;  // InvalidArgument and InvalidState only

    static ClientError from_api(ApiError error) {
        return ClientError{Kind::Api, std::move(error), {}};
    }
    static ClientError invalid_argument(std::string text) {
        return ClientError{Kind::InvalidArgument, {}, std::move(text)};
    }
    static ClientError invalid_state(std::string text) {
        return ClientError{Kind::InvalidState, {}, std::move(text)};
    }
};

// The text form of an error, as callers log and show it: an Api error gives
// the code of its body, ": " and its message, or "<no error body>" when it
// has none (status and kind are not part of the text); the other two kinds
// give their text unchanged.
std::string fmt_client_error(const ClientError& error);

}  // namespace velloran_client
