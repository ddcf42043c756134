#pragma once
// Checks of internal invariants that only the sanitizer tree pays for.
//
// VELLORAN_SANITIZER_CHECK(condition, message): where VELLORAN_CHECKS is
// defined (wherever AddressSanitizer or ThreadSanitizer is compiled in, that
// is in the trees built with VELLORAN_SANITIZE or VELLORAN_TSAN), a false
// condition prints the message with the place of the check and aborts, so the
// tests stop at the broken invariant. Elsewhere the condition is not
// evaluated.

#include <source_location>
#include <string_view>

#if !defined(VELLORAN_CHECKS) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define VELLORAN_CHECKS 1
#endif

namespace lib_base {

[[noreturn]] void sanitizer_check_failed(std::string_view condition, std::string_view message,
                                         std::source_location where);

}  // namespace lib_base

#if defined(VELLORAN_CHECKS)
#define VELLORAN_SANITIZER_CHECK(condition, message)                             \
    do {                                                                         \
        if (!(condition)) {                                                      \
            ::lib_base::sanitizer_check_failed(#condition, message,              \
                                               std::source_location::current()); \
        }                                                                        \
    } while (false)
#else
// Named but never evaluated, so a variable kept only for the check (or its
// message) is used.
#define VELLORAN_SANITIZER_CHECK(condition, message) \
    static_cast<void>(sizeof(!(condition)) + sizeof(message))
#endif
