/*
 * Plays the receiving end for the tests: it makes a key pair, derives the file key from the
 * ephemeral public key in the sealed bytes, decrypts, and can unpack the gzip result. The key
 * derivation runs through OpenSSL and is compared with the library's own on each opening, so a
 * sealed file that opens also confirms the derivation. Failures to open or unpack come back as an
 * empty optional, while a failing OpenSSL call or a mismatch of keys is recorded as a test
 * failure.
 */
#pragma once
// The intake's side of a sealed report, for tests: a key pair made in the
// test and the opening of a sealed file with it (HKDF by OpenSSL, as an
// independent check of ours).

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>
#include <zlib.h>

#include "lib_bug_report/seal.hpp"
#include "seal/crypto.hpp"

namespace lib_bug_report::testing {

// The view points into `key` and owns nothing, so the key has to outlive it.
inline std::string_view as_text(const seal::Key32& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// The input must not be longer than the key, since the copy has no bound of its own; a shorter one
// leaves zeros at the end.
inline seal::Key32 key_from(std::string_view bytes) {
    seal::Key32 out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// HKDF-SHA256 as OpenSSL computes it: the independent check of ours.
inline std::string openssl_hkdf(std::string_view salt, std::string_view ikm, std::string_view info,
                                size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    char digest[] = "SHA256";
    // The parameters keep pointers to `digest` and to the callers' bytes, so these must live until
    // the derivation is done. The casts only satisfy the parameter type, as the derivation reads
    // these inputs. A length of 0 for the digest name makes OpenSSL measure the string.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.data()),
                                          ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                          info.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string out(length, '\0');
    const int ok =
        EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), length, params);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    EXPECT_EQ(ok, 1);
    return out;
}

// Each object draws a new secret, so two pairs can stand for two different intakes.
struct TestKeyPair {
    seal::Key32 secret{};
    seal::Key32 public_key{};
    TestKeyPair() {
        seal::random_bytes(secret.data(), secret.size());
        public_key = seal::x25519_public(secret);
    }
    std::string public_hex() const { return seal::to_hex(public_key); }
};

// Opens a sealed file as the intake does; nothing when it does not open.
inline std::optional<std::string> open_sealed(const TestKeyPair& intake, std::string_view sealed) {
    // 78 bytes are the fixed part: 6 of magic, 32 of ephemeral key, 24 of nonce and 16 of
    // authentication tag. The check also keeps the later `ciphertext.size() - 16` from wrapping
    // around.
    if (sealed.size() < 78 || sealed.substr(0, 6) != "VLBR1\n")
        return std::nullopt;
    const seal::Key32 ephemeral = key_from(sealed.substr(6, 32));
    const std::string_view nonce = sealed.substr(38, 24);
    const std::string_view ciphertext = sealed.substr(62);
    auto shared = seal::x25519(intake.secret, ephemeral);
    if (!shared)
        return std::nullopt;
    // The salt is the ephemeral key followed by the intake's public key; the other order would
    // give another file key.
    std::string salt(as_text(ephemeral));
    salt.append(as_text(intake.public_key));
    const std::string key = openssl_hkdf(salt, as_text(*shared), sealing_info_label, 32);
    EXPECT_EQ(key, seal::hkdf_sha256(salt, as_text(*shared), sealing_info_label, 32));
    std::string plain(ciphertext.size() - 16, '\0');
    unsigned long long length = 0;
    // Decryption fails when the tag does not match, be it from a wrong key or from altered bytes.
    // No additional data is authenticated, hence the null pointer and the 0.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
            reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size(), nullptr,
            0, reinterpret_cast<const unsigned char*>(nonce.data()),
            reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return std::nullopt;
    plain.resize(length);
    return plain;
}

// The bytes of a gzip stream.
inline std::optional<std::string> gunzip(std::string_view compressed) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead
    // of its own.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int rc = Z_OK;
    // The loop ends at the end of the stream or on an error. Truncated input ends it too, because
    // inflate reports a buffer error once it can make no progress.
    while (rc == Z_OK) {
        char chunk[65536];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

}  // namespace lib_bug_report::testing
