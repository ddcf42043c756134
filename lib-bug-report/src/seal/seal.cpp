/*
 * Turns a report bundle into a sealed file and an entry in the outbox folder. The included
 * attachments become a compressed archive, which is encrypted under a key derived from a one-time
 * X25519 pair and the intake's public key. The size of the result and the space left in the outbox
 * are checked before anything is written. The sealed file is written before the entry that refers
 * to it, and a failing step returns its error at once.
 */
#include "lib_bug_report/seal.hpp"

#include <chrono>

#include <fmt/core.h>

#include "lib_base/atomic_file.hpp"
#include "lib_bug_report/intake_settings.hpp"
#include "seal/archive.hpp"
#include "seal/crypto.hpp"

namespace lib_bug_report {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns a view into the argument, so the text must outlive the result. Text of nothing but white
// space gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

uint64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

std::string_view as_text(const seal::Key32& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// Bytes of the sealed files that still wait for the intake.
std::expected<uint64_t, ReportError> waiting_bytes(const std::filesystem::path& folder) {
    auto entries = list_outbox_entries(folder);
    if (!entries)
        return std::unexpected(entries.error());
    uint64_t total = 0;
    for (const Entry& entry : *entries) {
        if (entry.status.kind != Status::Kind::Sending &&
            entry.status.kind != Status::Kind::Received)
            continue;
        std::error_code ec;
        const auto size =
            std::filesystem::file_size(outbox_sealed_path(folder, entry.envelope.id), ec);
        // A file whose size cannot be read, for instance because it is gone, counts as nothing and
        // does not fail the sum.
        if (!ec)
            total += size;
    }
    return total;
}

}  // namespace

// Accepts 64 hexadecimal digits in either case, with white space around them. Empty text passes
// the parity check and the loop, and is then refused as 0 bytes.
std::expected<std::array<uint8_t, 32>, ReportError> parse_intake_key(std::string_view text) {
    const std::string_view key = trim(text);
    const auto not_hex = [&] {
        return std::unexpected(ReportError::key(std::string(key) + " is not a key in hexadecimal"));
    };
    if (key.size() % 2 != 0)
        return not_hex();
    std::string bytes;
    for (size_t i = 0; i < key.size(); i += 2) {
        const int high = hex_value(key[i]);
        const int low = hex_value(key[i + 1]);
        if (high < 0 || low < 0)
            return not_hex();
        // The digits "1f" give 1 * 16 + 15 = 31.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    if (bytes.size() != 32)
        return std::unexpected(
            ReportError::key(fmt::format("the key is {} bytes, not 32", bytes.size())));
    std::array<uint8_t, 32> out{};
    for (size_t i = 0; i < 32; ++i)
        out[i] = static_cast<uint8_t>(bytes[i]);
    // Little-endian values from 2^255 - 19 to 2^255 - 1 are not canonical.
    bool middle_all_ff = true;
    for (size_t i = 1; i < 31; ++i)
        middle_all_ff = middle_all_ff && out[i] == 0xFF;
    // The keys are little-endian, so 2^255 - 19 is the byte ED, thirty bytes FF and then 7F. The
    // same key starting with EC is one below the prime and is accepted.
    if (out[0] >= 0xED && middle_all_ff && out[31] == 0x7F)
        return std::unexpected(ReportError::key("the key is not in canonical form"));
    return out;
}

std::expected<SealedReport, ReportError> build_sealed_report(const std::filesystem::path& folder,
                                                             const ReportBundle& bundle,
                                                             std::string_view title,
                                                             std::string_view intake_key) {
    // Parsed before the archive is built, so a bad key costs no compression.
    auto intake = parse_intake_key(intake_key);
    if (!intake)
        return std::unexpected(intake.error());

    seal::TarGzWriter archive;
    // The sizes measured when the attachments were added tell how much the
    // archive will take: its buffer grows once.
    size_t expected = 2 * 512;
    for (const Attachment& attachment : bundle.attachments)
        expected += attachment.include ? static_cast<size_t>(attachment.size) + 1024 : 0;
    archive.reserve(expected + expected / 64);
    for (const Attachment& attachment : bundle.attachments) {
        if (!attachment.include)
            continue;
        if (auto added = archive.add(attachment.name, attachment.data); !added)
            return std::unexpected(added.error());
    }
    auto compressed = archive.finish();
    if (!compressed)
        return std::unexpected(compressed.error());

    // Each report gets its own key pair. The public half travels in the head of the sealed file,
    // and the secret half is wiped as soon as the shared secret is computed.
    seal::Key32 secret{};
    seal::random_bytes(secret.data(), secret.size());
    const seal::Key32 ephemeral = seal::x25519_public(secret);
    auto shared = seal::x25519(secret, *intake);
    std::fill(secret.begin(), secret.end(), 0);
    if (!shared)
        return std::unexpected(ReportError::seal(shared.error()));

    std::array<uint8_t, 24> nonce{};
    seal::random_bytes(nonce.data(), nonce.size());

    // The salt is the ephemeral key followed by the intake's key, 64 bytes. Whoever opens the
    // report must join them in this order and use the same info label, or the derived key differs.
    std::string salt(as_text(ephemeral));
    salt.append(as_text(*intake));
    const std::string derived = seal::hkdf_sha256(salt, as_text(*shared), sealing_info_label, 32);
    seal::Key32 key{};
    std::copy(derived.begin(), derived.end(), key.begin());

    // The sealed file is built in one buffer: its head, then the archive
    // encrypted in place with the tag after it.
    std::string sealed;
    // Room for the ephemeral key (32), the nonce (24), the archive and the tag (16), so appending
    // the tag does not move the buffer.
    sealed.reserve(sealed_magic.size() + 32 + 24 + compressed->size() + 16);
    sealed.append(sealed_magic);
    sealed.append(as_text(ephemeral));
    sealed.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    // Encryption starts here; the bytes before it stay readable, because the ephemeral key and the
    // nonce are needed for opening.
    const size_t head = sealed.size();
    sealed.append(*compressed);
    // Swapping with an empty string releases the archive's memory now, where clear() would usually
    // keep it; otherwise both copies would last until the function returns.
    std::string().swap(*compressed);
    auto encrypted = seal::xchacha20poly1305_encrypt_in_place(sealed, head, key, nonce);
    std::fill(key.begin(), key.end(), 0);
    if (!encrypted)
        return std::unexpected(ReportError::seal(encrypted.error()));
    // The limit covers the whole file, head and tag included; a file of exactly the limit passes.
    if (sealed.size() > report_size_limit)
        return std::unexpected(ReportError::too_large(sealed.size(), report_size_limit));

    std::array<uint8_t, 32> token_bytes{};
    seal::random_bytes(token_bytes.data(), token_bytes.size());
    std::string token = seal::to_hex(token_bytes);

    // The envelope carries only the hash of the token. That hash is taken over the 64 hexadecimal
    // characters, not the 32 raw bytes, so a check must hash the text as it is sent.
    Envelope envelope{
        .id = bundle.id.to_string(),
        .app = bundle.app,
        .version = bundle.version,
        .size = sealed.size(),
        .sha256 = seal::sha256_hex(sealed),
        .token_hash = seal::sha256_hex(token),
    };

    auto waiting = waiting_bytes(folder);
    if (!waiting)
        return std::unexpected(waiting.error());
    // The new report counts towards the limit before it is written; a sum equal to the limit still
    // fits.
    if (*waiting + sealed.size() > outbox_waiting_limit)
        return std::unexpected(
            ReportError::outbox_full(*waiting + sealed.size(), outbox_waiting_limit));

    // Written whole under a temporary name, so the courier never uploads a
    // half-written report.
    if (auto written = lib_base::write_file_atomic(outbox_sealed_path(folder, envelope.id), sealed,
                                                   {.mode = kEntryMode});
        !written)
        return std::unexpected(ReportError::io(written.error()));

    Entry entry{
        .envelope = envelope,
        .title = std::string(title),
        .made = now_seconds(),
        .status = Status{},
        .token = token,
    };
    // Reached only once the sealed file is in place, so no entry is written for a report whose
    // sealed file could not be.
    if (auto written = write_outbox_entry(folder, entry); !written)
        return std::unexpected(written.error());
    // The entry holds its own copies of the envelope and the token, so both can be moved out here.
    return SealedReport{std::move(envelope), std::move(sealed), std::move(token)};
}

std::expected<SealedReport, ReportError> build_sealed_report(const std::filesystem::path& folder,
                                                             const ReportBundle& bundle,
                                                             std::string_view title) {
    return build_sealed_report(folder, bundle, title, intake_public_key());
}

// The part of the id before its first hyphen: "1a2b3c4d-55" gives "1a2b3c4d". Without a hyphen,
// find returns npos and the whole id is kept.
std::string report_number(std::string_view id) {
    return std::string(id.substr(0, id.find('-')));
}

}  // namespace lib_bug_report
