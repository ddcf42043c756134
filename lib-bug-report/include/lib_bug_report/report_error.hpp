#pragma once
// The error value of the bug-report module: a kind and what its display
// text is built from.

#include <cstdint>
#include <string>
#include <string_view>

namespace lib_bug_report {

struct ReportError {
    enum class Kind : uint8_t { Io, Json, Key, Seal, TooLarge, OutboxFull, Intake, NoReport };

    Kind kind = Kind::Io;
    // Io, Json: their own text; Key, Seal, Intake: the reason after the
    // fixed words; NoReport: the report id.
    std::string text;
    // TooLarge: the sealed size and the limit; OutboxFull: the bytes the
    // waiting reports would hold and the outbox's bound.
    uint64_t size = 0;
    uint64_t limit = 0;

    static ReportError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static ReportError json(std::string text) { return {Kind::Json, std::move(text)}; }
    static ReportError key(std::string reason) { return {Kind::Key, std::move(reason)}; }
    static ReportError seal(std::string reason) { return {Kind::Seal, std::move(reason)}; }
    static ReportError intake(std::string text) { return {Kind::Intake, std::move(text)}; }
    static ReportError no_report(std::string id) { return {Kind::NoReport, std::move(id)}; }
    static ReportError too_large(uint64_t size, uint64_t limit) {
        return {Kind::TooLarge, {}, size, limit};
    }
    static ReportError outbox_full(uint64_t waiting, uint64_t limit) {
        return {Kind::OutboxFull, {}, waiting, limit};
    }

    // The display text ("no report <id> in the outbox", ...).
    std::string message() const;
};

}  // namespace lib_bug_report
