/*
 * Holds one installed context per thread; a scope swaps its own in and restores the previous one
 * on destruction, so scopes nest.
 */
#include "rid_uri/cancellation.hpp"

namespace rid_uri {
namespace {

thread_local const CancellationContext* installed = nullptr;

}  // namespace

const CancellationContext* CancellationContext::current() {
    return installed;
}

CancellationScope::CancellationScope(const CancellationContext* context) : previous_(installed) {
    installed = context;
}

CancellationScope::~CancellationScope() {
    installed = previous_;
}

// With no context installed on this thread, the check succeeds.
CamResult<void> check_cancelled() {
    if (installed != nullptr && installed->is_cancelled()) {
        return std::unexpected(CamError::cancelled());
    }
    return {};
}

}  // namespace rid_uri
