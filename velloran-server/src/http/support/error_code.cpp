#include "velloran_server/http/support/error_code.hpp"

#include <array>

namespace velloran_server::http::support {

namespace {

struct CodeRow {
    ErrorCode code;
    std::string_view text;
    uint16_t status;
};

constexpr std::array<CodeRow, 22> kCodes{{
    {ErrorCode::ValidationFailed, "validation_failed", 400},
    {ErrorCode::NotFound, "not_found", 404},
    {ErrorCode::RevisionConflict, "revision_conflict", 409},
    {ErrorCode::Conflict, "conflict", 409},
    {ErrorCode::UnsavedChanges, "unsaved_changes", 409},
    {ErrorCode::FileExists, "file_exists", 409},
    {ErrorCode::RecoveryAvailable, "recovery_available", 409},
    {ErrorCode::NoToolpath, "no_toolpath", 409},
    {ErrorCode::ToolpathsGenerating, "toolpaths_generating", 409},
    {ErrorCode::ToolpathsStale, "toolpaths_stale", 409},
    {ErrorCode::NothingToUndo, "nothing_to_undo", 409},
    {ErrorCode::NothingToRedo, "nothing_to_redo", 409},
    {ErrorCode::DefaultMachine, "default_machine", 409},
    {ErrorCode::ReferentialConflict, "referential_conflict", 409},
    {ErrorCode::IdempotencyKeyConflict, "idempotency_key_conflict", 409},
    {ErrorCode::IdempotencyKeyReuse, "idempotency_key_reuse", 422},
    {ErrorCode::NotADefault, "not_a_default", 422},
    {ErrorCode::PayloadTooLarge, "payload_too_large", 413},
    {ErrorCode::Unauthorized, "unauthorized", 401},
    {ErrorCode::Forbidden, "forbidden", 403},
    {ErrorCode::InsufficientStorage, "insufficient_storage", 507},
    {ErrorCode::Internal, "internal", 500},
}};

constexpr bool rows_in_enum_order() {
    for (size_t i = 0; i < kCodes.size(); ++i) {
        if (static_cast<size_t>(kCodes[i].code) != i)
            return false;
    }
    return true;
}
static_assert(rows_in_enum_order());

}  // namespace

std::string_view to_string(ErrorCode code) {
    return kCodes[static_cast<size_t>(code)].text;
}

std::optional<ErrorCode> parse_error_code(std::string_view text) {
    for (const auto& row : kCodes) {
        if (row.text == text)
            return row.code;
    }
    return std::nullopt;
}

uint16_t status_of(ErrorCode code) {
    return kCodes[static_cast<size_t>(code)].status;
}

}  // namespace velloran_server::http::support
