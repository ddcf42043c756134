/*
 * Builds the readable sentence for an error, where the kind decides which fields count: text for
 * most, size and limit for the two size errors.
 */
#include "lib_bug_report/report_error.hpp"

#include <fmt/core.h>

#include "lib_bug_report/intake_settings.hpp"

namespace lib_bug_report {

std::string ReportError::message() const {
    switch (kind) {
        case Kind::Io:
        case Kind::Json:
            return text;
        case Kind::Key:
            return "the intake's key is not an X25519 public key: " + text;
        case Kind::Seal:
            return "the report could not be sealed: " + text;
        case Kind::TooLarge:
            return fmt::format(
                "the report is {} bytes sealed, over the {}-byte limit: leave some attachments "
                "out",
                size, limit);
        case Kind::OutboxFull:
            return fmt::format(
                "the outbox holds {} bytes of reports waiting to be sent, over its {}-byte limit",
                size, limit);
        case Kind::Intake:
            // Names the built-in default host, even when the environment points the intake
            // elsewhere.
            return std::string(default_intake_host()) + ": " + text;
        case Kind::NoReport:
            return "no report " + text + " in the outbox";
    }
    // Fallback for a value outside the enumerators.
    return text;
}

}  // namespace lib_bug_report
