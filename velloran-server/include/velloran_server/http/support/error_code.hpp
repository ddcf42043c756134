#pragma once
// The error codes of the HTTP API, each with its status. Every failing
// request answers an error body whose `code` is one of these.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran_server::http::support {

enum class ErrorCode : uint8_t {
    ValidationFailed,
    NotFound,
    RevisionConflict,
    Conflict,
    UnsavedChanges,
    FileExists,
    RecoveryAvailable,
    NoToolpath,
    ToolpathsGenerating,
    ToolpathsStale,
    NothingToUndo,
    NothingToRedo,
    DefaultMachine,
    ReferentialConflict,
    IdempotencyKeyConflict,
    IdempotencyKeyReuse,
    NotADefault,
    PayloadTooLarge,
    Unauthorized,
    Forbidden,
    InsufficientStorage,
    Internal,
};

// The wire text ("validation_failed", "not_found", ...).
std::string_view to_string(ErrorCode code);
std::optional<ErrorCode> parse_error_code(std::string_view text);
// The status the code is answered with. validation_failed gives 400, the
// status of a request that cannot be read; a refused value answers it 422.
uint16_t status_of(ErrorCode code);

}  // namespace velloran_server::http::support
