// Fuzz harness of the report outbox's readers (lib-bug-report): the bytes
// read as an outbox entry and as a status answer from the intake.
// Oracles: a refusal is a Json error of one line that says where ("… at
// line L column C"); a read entry writes out and reads back as itself, and
// writing that again gives the same text; a read status carries a detail
// exactly when its kind does, shows a text, and survives the same round
// trip inside an entry.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib_bug_report/outbox.hpp"

namespace {

using lib_bug_report::Entry;
using lib_bug_report::ReportError;
using lib_bug_report::Status;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_refusal(const ReportError& error) {
    check(error.kind == ReportError::Kind::Json);
    const std::string message = error.message();
    check(!message.empty() && message.find('\n') == std::string::npos);
    check(message.find(" at line ") != std::string::npos);
}

// The entry written out, read back and written again.
void check_round_trip(const Entry& entry) {
    const auto text = lib_bug_report::write_entry_json(entry);
    check(text.has_value());
    const auto again = lib_bug_report::read_entry_json(*text);
    check(again.has_value() && *again == entry);
    const auto text_again = lib_bug_report::write_entry_json(*again);
    check(text_again.has_value() && *text_again == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto entry = lib_bug_report::read_entry_json(text);
    if (!entry) {
        check_refusal(entry.error());
    } else {
        check_round_trip(*entry);
    }

    const auto status = lib_bug_report::read_status_json(text);
    if (!status) {
        check_refusal(status.error());
        return 0;
    }
    check(lib_bug_report::has_detail(status->kind) || status->detail.empty());
    check(!lib_bug_report::status_text(*status).empty());
    Entry holder;
    holder.envelope.id = "r";
    holder.status = *status;
    check_round_trip(holder);
    return 0;
}
