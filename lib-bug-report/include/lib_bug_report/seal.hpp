#pragma once
// Sealing a report: the kept attachments packed as a gzip-compressed GNU tar
// archive, encrypted for the intake's X25519 public key with an ephemeral
// key, HKDF-SHA256 and XChaCha20-Poly1305, and put into the outbox with its
// entry.
//
// Sealed file: "VLBR1\n", the ephemeral public key (32 bytes, at 6), the
// nonce (24, at 38), the ciphertext (at 62) and the 16-byte tag: 78 bytes
// more than the archive.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib_bug_report/bundle.hpp"
#include "lib_bug_report/outbox.hpp"
#include "lib_bug_report/report_error.hpp"

namespace lib_bug_report {

// Sealed files still waiting for the intake (sending, received) hold at most
// this many bytes together: the outbox never grows without bound while the
// intake cannot be reached.
inline constexpr uint64_t outbox_waiting_limit = 10 * report_size_limit;
// The info input of the key derivation; the intake uses the same 22 bytes.
inline constexpr std::string_view sealing_info_label = "velloran-bug-report v1";
static_assert(sealing_info_label.size() == 22);
inline constexpr std::string_view sealed_magic = "VLBR1\n";

struct SealedReport {
    Envelope envelope;
    std::string bytes;
    std::string token;
};

// Reads an intake key text (white space around it ignored): 64 hexadecimal
// digits of a canonical X25519 public key.
[[nodiscard]] std::expected<std::array<uint8_t, 32>, ReportError> parse_intake_key(
    std::string_view text);

// Seals the bundle's included attachments for the key and writes the sealed
// file and its entry (status sending) into the outbox folder; the bundle is
// not changed. Refused before anything is written when the sealed file is
// over report_size_limit, or would take the waiting reports over
// outbox_waiting_limit.
[[nodiscard]] std::expected<SealedReport, ReportError> build_sealed_report(
    const std::filesystem::path& folder, const ReportBundle& bundle, std::string_view title,
    std::string_view intake_key);
// The same for the intake key of this run (intake_public_key()).
[[nodiscard]] std::expected<SealedReport, ReportError> build_sealed_report(
    const std::filesystem::path& folder, const ReportBundle& bundle, std::string_view title);

// The id up to its first "-" (the whole id without one).
std::string report_number(std::string_view id);

}  // namespace lib_bug_report
