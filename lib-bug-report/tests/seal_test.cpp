/*
 * Tests sealing from the primitives up to the finished report. Published test vectors and OpenSSL
 * pin the cryptography first; then whole bundles are sealed into a temporary outbox, opened with a
 * test intake key, and the archive is listed by the bsdtar program, which must therefore be on the
 * path. The remaining tests cover the refusals: bad keys, a report over the size limit and a full
 * outbox, where the folder must be left as it was.
 */
#include "lib_bug_report/seal.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include "lib_base/atomic_file.hpp"
#include "seal/archive.hpp"
#include "seal/crypto.hpp"
#include "seal_support.hpp"
#include "test_support.hpp"

namespace lib_bug_report::seal_test {
namespace {

namespace fs = std::filesystem;
using testing::open_sealed;
using testing::openssl_hkdf;
using testing::TempDir;
using testing::TestKeyPair;

// Takes the digits in pairs; a single digit left at the end is ignored, and a pair that does not
// start with a hexadecimal digit makes std::stoi throw.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

using testing::key_from;

// The entry names bsdtar lists in a gzip-compressed archive.
std::vector<std::string> bsdtar_list(const fs::path& folder, std::string_view archive) {
    // The archive stays in the given folder after the call, so a test that counts files there has
    // to do so before listing.
    const fs::path file = folder / "listed.tar.gz";
    EXPECT_TRUE(lib_base::write_file_atomic(file, archive).has_value());
    std::vector<std::string> names;
    // Standard error is merged into the output, so a warning from bsdtar appears as an extra name
    // and fails the comparison in the caller.
    FILE* pipe = ::popen(("bsdtar -tf '" + file.string() + "' 2>&1").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr)
        return names;
    std::string line;
    // `c` is an int so that EOF stays distinct from the byte 0xff. Text after the last line break
    // is not added to the names; it is shown if the exit status is not 0.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            names.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    EXPECT_EQ(::pclose(pipe), 0) << line;
    return names;
}

// The attachments are picked for their edge cases: one is excluded and sits between included ones,
// and one has a name of 6 + 144 = 150 bytes, more than the 100 that the name field of a tar header
// holds. The id is new at each call, so a test that seals one bundle twice must keep the object.
ReportBundle small_bundle() {
    ReportBundle bundle;
    bundle.app = "velloran";
    bundle.version = "0.8.35";
    bundle.id = lib_base::Uuid::new_v4();
    add_attachment(bundle, "report.json", "{\n  \"title\": \"t\"\n}", true);
    add_attachment(bundle, "system.json", "{}", false);
    add_attachment(bundle, "left-out.txt", "not sent", false);
    bundle.attachments.back().include = false;
    add_attachment(bundle, "state/" + std::string(150 - 6, 'n'), "long name", false);
    return bundle;
}

TEST(KnownAnswers, X25519OfRfc7748) {
    const auto alice =
        key_from(from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const auto bob =
        key_from(from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    EXPECT_EQ(seal::to_hex(seal::x25519_public(alice)),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(seal::to_hex(seal::x25519_public(bob)),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const auto shared = seal::x25519(alice, seal::x25519_public(bob));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(seal::to_hex(*shared),
              "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // Both sides must reach the same secret, each from its own secret key and the other's public
    // key.
    EXPECT_EQ(*shared, *seal::x25519(bob, seal::x25519_public(alice)));
}

TEST(KnownAnswers, HkdfOfRfc5869CaseOneAndOpenSsl) {
    const std::string ikm(22, '\x0b');
    const std::string salt = from_hex("000102030405060708090a0b0c");
    const std::string info = from_hex("f0f1f2f3f4f5f6f7f8f9");
    EXPECT_EQ(
        seal::to_hex(seal::hkdf_sha256(salt, ikm, info, 42)),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Lengths across block boundaries, against OpenSSL.
    std::mt19937 random(7);
    // SHA-256 gives 32 bytes per HKDF round, so 31, 32 and 33 surround the first boundary, 64 and
    // 65 the second, and 200 takes seven rounds with the last one cut. The generator's fixed seed
    // makes a failure repeatable.
    for (const size_t length : {1u, 31u, 32u, 33u, 64u, 65u, 200u}) {
        std::string key(40, '\0');
        for (char& c : key)
            c = static_cast<char>(random());
        EXPECT_EQ(seal::hkdf_sha256(salt + key, key, info, length),
                  openssl_hkdf(salt + key, key, info, length))
            << length;
    }
}

TEST(KnownAnswers, XChaCha20Poly1305OfTheIetfDraft) {
    const std::string plain =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    const std::string aad = from_hex("50515253c0c1c2c3c4c5c6c7");
    const auto key =
        key_from(from_hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"));
    std::array<uint8_t, 24> nonce{};
    const std::string nonce_bytes = from_hex("404142434445464748494a4b4c4d4e4f5051525354555657");
    std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce.begin());
    const auto sealed = seal::xchacha20poly1305_encrypt(plain, aad, key, nonce);
    ASSERT_TRUE(sealed.has_value());
    // The first 114 bytes are the ciphertext, as long as the plain text; the last 16 are the tag,
    // which the function appends.
    EXPECT_EQ(seal::to_hex(*sealed),
              "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
              "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
              "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
              "21f9664c97637da9768812f615c68b13b52e"
              "c0875924c1c7987947deafd8780acf49");
}

TEST(SealedReport, OpensWithTheIntakeKeyAndListsInOrder) {
    TempDir dir;
    const TestKeyPair intake;
    const ReportBundle bundle = small_bundle();
    const auto sealed = build_sealed_report(dir.path(), bundle, "A title", intake.public_hex());
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message();

    const std::string& bytes = sealed->bytes;
    EXPECT_EQ(bytes.substr(0, 6), "VLBR1\n");
    const auto archive = open_sealed(intake, bytes);
    ASSERT_TRUE(archive.has_value());
    // Encryption adds no padding: the file is the archive plus 6 + 32 + 24 + 16 bytes.
    EXPECT_EQ(bytes.size(), archive->size() + 78);
    // The gzip header has a zero modification time and 255, unknown, as the operating system. With
    // no clock value in it, the same attachments can give the same archive bytes.
    EXPECT_EQ(seal::to_hex(archive->substr(0, 10)), "1f8b08000000000000ff");
    // The ephemeral key at 6 is the public key of the secret that made the
    // shared secret: a different intake key does not open the file.
    EXPECT_FALSE(open_sealed(TestKeyPair(), bytes).has_value());

    const std::vector<std::string> names = bsdtar_list(dir.path(), *archive);
    // The excluded attachment is missing, the others keep the order in which they were added, and
    // the 150-byte name arrives uncut.
    EXPECT_EQ(names, (std::vector<std::string>{"report.json", "system.json",
                                               "state/" + std::string(144, 'n')}));

    // The envelope and the two files in the outbox.
    EXPECT_EQ(sealed->envelope.id, bundle.id.to_string());
    EXPECT_EQ(sealed->envelope.app, "velloran");
    EXPECT_EQ(sealed->envelope.version, "0.8.35");
    EXPECT_EQ(sealed->envelope.size, bytes.size());
    EXPECT_EQ(sealed->envelope.sha256, seal::sha256_hex(bytes));
    EXPECT_EQ(sealed->token.size(), 64u);
    // The hash is taken over the token's 64 characters as text, not over bytes decoded from them.
    EXPECT_EQ(sealed->envelope.token_hash, seal::sha256_hex(sealed->token));
    // The returned bytes are also what the outbox holds, so sending can start later from the file
    // alone.
    EXPECT_EQ(*read_sealed_report(dir.path(), sealed->envelope.id), bytes);
    const auto entry = read_outbox_entry(dir.path(), sealed->envelope.id);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->envelope, sealed->envelope);
    EXPECT_EQ(entry->title, "A title");
    EXPECT_EQ(entry->status, Status{});
    EXPECT_EQ(entry->token, sealed->token);
    struct stat info {};
    ASSERT_EQ(::stat(outbox_entry_path(dir.path(), entry->envelope.id).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SealedReport, TwoSealsOfOneBundleShareNothingSecret) {
    TempDir first_dir;
    TempDir second_dir;
    const TestKeyPair intake;
    const ReportBundle bundle = small_bundle();
    const auto a = build_sealed_report(first_dir.path(), bundle, "t", intake.public_hex());
    const auto b = build_sealed_report(second_dir.path(), bundle, "t", intake.public_hex());
    ASSERT_TRUE(a && b);
    // The ephemeral public key at 6 and the nonce at 38 are new for each seal, although bundle and
    // intake are the same.
    EXPECT_NE(a->bytes.substr(6, 32), b->bytes.substr(6, 32));
    EXPECT_NE(a->bytes.substr(38, 24), b->bytes.substr(38, 24));
    EXPECT_NE(a->envelope.sha256, b->envelope.sha256);
    EXPECT_NE(a->token, b->token);
    EXPECT_NE(a->envelope.token_hash, b->envelope.token_hash);
    // The opened archives are equal, so the differences above come from the sealing and not from
    // the packing.
    EXPECT_EQ(*open_sealed(intake, a->bytes), *open_sealed(intake, b->bytes));
}

TEST(SealedReport, NoIncludedAttachmentGivesTheTwoEndBlocks) {
    TempDir dir;
    const TestKeyPair intake;
    ReportBundle bundle = small_bundle();
    // With nothing included the report is still sealed, not refused. Its archive equals that of a
    // writer to which nothing was added, and bsdtar reads it without an error.
    for (Attachment& a : bundle.attachments)
        a.include = false;
    const auto sealed = build_sealed_report(dir.path(), bundle, "t", intake.public_hex());
    ASSERT_TRUE(sealed.has_value());
    const auto archive = open_sealed(intake, sealed->bytes);
    ASSERT_TRUE(archive.has_value());
    EXPECT_TRUE(bsdtar_list(dir.path(), *archive).empty());
    seal::TarGzWriter empty;
    EXPECT_EQ(*archive, *empty.finish());
}

TEST(SealedReport, KeyTextsThatAreNoKey) {
    const std::string valid(64, '1');
    struct Case {
        std::string key;
        std::string message;
    };
    const std::string prefix = "the intake's key is not an X25519 public key: ";
    // Keys are little-endian, so this text is 2^255 - 19, the prime of the field itself. It is the
    // smallest value outside the canonical range 0 to 2^255 - 20.
    std::string non_canonical = "ed" + std::string(60, 'f') + "7f";
    // Three refusals are told apart: 65 digits or the letters zz are not hexadecimal, 62 digits
    // decode to 31 bytes, and a full-length key can still be too large. The text is quoted back
    // only in the first.
    const std::vector<Case> cases = {
        {valid + "1", prefix + valid + "1 is not a key in hexadecimal"},
        {valid.substr(0, 62) + "zz",
         prefix + valid.substr(0, 62) + "zz is not a key in hexadecimal"},
        {valid.substr(0, 62), prefix + "the key is 31 bytes, not 32"},
        {non_canonical, prefix + "the key is not in canonical form"},
        {"ff" + std::string(60, 'f') + "7f", prefix + "the key is not in canonical form"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto sealed = build_sealed_report(dir.path(), small_bundle(), "t", c.key);
        ASSERT_FALSE(sealed.has_value()) << c.key;
        EXPECT_EQ(sealed.error().kind, ReportError::Kind::Key);
        EXPECT_EQ(sealed.error().message(), c.message);
        // A refused key leaves neither a sealed file nor an entry behind.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // Upper case and white space around the text are accepted; the largest
    // canonical key too.
    EXPECT_TRUE(parse_intake_key("  " + std::string(64, 'A') + "\n").has_value());
    // One less than the refused ed...7f, that is 2^255 - 20.
    EXPECT_TRUE(parse_intake_key("ec" + std::string(60, 'f') + "7f").has_value());
}

// Random bytes (SplitMix64, seed 11) do not compress: the sealed size
// follows the data's length.
std::string incompressible(size_t size) {
    std::string data;
    // Eight bytes are added per round, so the data may run up to 7 past `size` before the final
    // resize cuts it. The start value is fixed, which makes a shorter result a prefix of a longer
    // one.
    data.reserve(size + 8);
    uint64_t x = 11;
    while (data.size() < size) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Bytes are taken by shifting, lowest first, so the data does not depend on the machine's
        // byte order.
        for (int j = 0; j < 8; ++j)
            data.push_back(static_cast<char>(z >> (8 * j)));
    }
    data.resize(size);
    return data;
}

// Packs one file under the same name as the attachment in the size test, so that the size of the
// archive is known before sealing.
size_t archive_size(std::string_view data) {
    seal::TarGzWriter writer;
    EXPECT_TRUE(writer.add("big.bin", data).has_value());
    return writer.finish()->size();
}

TEST(SealedReport, SizeLimitIsInclusive) {
    // The sealed overhead is 78 bytes, so an archive of 20971520 - 78 = 20971442 bytes lands
    // exactly on the limit.
    const size_t target = report_size_limit - 78;
    const std::string pool = incompressible(report_size_limit);
    // Found once by a search over the length: its archive is 78 bytes short
    // of the limit, and one byte more makes it one byte longer.
    const size_t length = 20'964'905;
    // Stops the test when the compressor in use gives another size for this length. The length
    // then has to be searched anew, since the checks below would no longer sit on the boundary.
    ASSERT_EQ(archive_size(std::string_view(pool).substr(0, length)), target);

    const TestKeyPair intake;
    ReportBundle bundle;
    bundle.id = lib_base::Uuid::new_v4();
    bundle.attachments.push_back({"big.bin", pool.substr(0, length), 0, false, true});
    {
        TempDir dir;
        const auto sealed = build_sealed_report(dir.path(), bundle, "t", intake.public_hex());
        ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
        EXPECT_EQ(sealed->bytes.size(), report_size_limit);
    }
    // One more byte of data makes the archive 20971443 bytes and the sealed file 20971521, the
    // first size that is refused.
    bundle.attachments[0].data = pool.substr(0, length + 1);
    ASSERT_EQ(archive_size(bundle.attachments[0].data), target + 1);
    TempDir dir;
    const auto sealed = build_sealed_report(dir.path(), bundle, "t", intake.public_hex());
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(sealed.error().kind, ReportError::Kind::TooLarge);
    EXPECT_EQ(sealed.error().message(),
              "the report is 20971521 bytes sealed, over the 20971520-byte limit: leave some "
              "attachments out");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SealedReport, AFullOutboxRefusesAndKeepsWhatItHolds) {
    TempDir dir;
    const TestKeyPair intake;
    // Ten waiting reports of the largest size (sparse files), one of them
    // received; one stored report does not count.
    std::vector<std::string> ids;
    // Entry 0 is Received, 1 to 9 are Sending and 10 is Stored. The ten that count add up to 10 *
    // 20971520 = 209715200 bytes, exactly the limit, so a report of whatever size no longer fits.
    for (int i = 0; i < 11; ++i) {
        Entry entry;
        entry.envelope.id = lib_base::new_uuid_string();
        entry.envelope.size = report_size_limit;
        entry.status.kind = i == 0    ? Status::Kind::Received
                            : i == 10 ? Status::Kind::Stored
                                      : Status::Kind::Sending;
        ASSERT_TRUE(write_outbox_entry(dir.path(), entry).has_value());
        { std::ofstream touch(outbox_sealed_path(dir.path(), entry.envelope.id)); }
        // The resize sets the length without writing data, which lets the test claim over 200 MB
        // cheaply on file systems with sparse files.
        fs::resize_file(outbox_sealed_path(dir.path(), entry.envelope.id), report_size_limit);
        ids.push_back(entry.envelope.id);
    }
    const auto count_files = [&] {
        return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    };
    const auto before = count_files();
    // The size is measured by sealing an equal bundle into another outbox. The fresh keys and
    // nonces change the bytes but not the length, so the number holds for the refused report too.
    uint64_t small_sealed_size = 0;
    {
        TempDir other;
        small_sealed_size =
            build_sealed_report(other.path(), small_bundle(), "t", intake.public_hex())
                ->bytes.size();
    }
    const auto sealed = build_sealed_report(dir.path(), small_bundle(), "t", intake.public_hex());
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(sealed.error().kind, ReportError::Kind::OutboxFull);
    // What it would hold with this report.
    const std::string held = std::to_string(10 * report_size_limit + small_sealed_size);
    EXPECT_TRUE(sealed.error().message().starts_with("the outbox holds " + held + " bytes"))
        << sealed.error().message();
    EXPECT_TRUE(sealed.error().message().ends_with(
        " bytes of reports waiting to be sent, over its 209715200-byte limit"));
    // The refusal neither adds the new report nor removes an old one to make room.
    EXPECT_EQ(count_files(), before);

    // Once one of them is stored there is room again.
    auto entry = read_outbox_entry(dir.path(), ids[1]);
    // Only the status changes and the sealed file stays in place, so it is the status that decides
    // what counts. Nine waiting reports make 188743680 bytes, which leaves room for the small one.
    entry->status.kind = Status::Kind::Stored;
    ASSERT_TRUE(write_outbox_entry(dir.path(), *entry).has_value());
    EXPECT_TRUE(build_sealed_report(dir.path(), small_bundle(), "t", intake.public_hex()));
}

TEST(SealedReport, ReportNumber) {
    EXPECT_EQ(report_number("67e55044-10b1-426f-9247-bb680e5fe0c8"), "67e55044");
    // A text without a hyphen and shorter than eight characters comes back whole.
    EXPECT_EQ(report_number("abcdef"), "abcdef");
}

TEST(Archive, LongNamesAreCutAtWholeCharacters) {
    const std::string name = std::string(99, 'a') + "\xc3\xa9" + "b";
    // The cut at 100 would fall between the two bytes of the character at 99, so the whole
    // character goes and 99 bytes remain.
    EXPECT_EQ(seal::cut_utf8(name, 100), std::string(99, 'a'));
    EXPECT_EQ(seal::cut_utf8("short", 100), "short");
    const std::string header = seal::tar_header(std::string(99, 'a'), 5, '\0');
    // The explicit lengths keep the NUL bytes, which a plain string literal would lose. Numbers
    // are octal digits ended by a NUL: a size of 5 gives ten zeros and a 5.
    EXPECT_EQ(header.substr(100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(header.substr(108, 16), std::string(16, '\0'));
    EXPECT_EQ(header.substr(124, 12), std::string("00000000005\0", 12));
    // The modification time is fixed at zero, and the owner fields checked around it are empty, so
    // the header tells nothing of the machine or the moment.
    EXPECT_EQ(header.substr(136, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(header.substr(257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(header.substr(265, 64), std::string(64, '\0'));
}

}  // namespace
}  // namespace lib_bug_report::seal_test
