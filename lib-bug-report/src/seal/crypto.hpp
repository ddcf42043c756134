#pragma once
// The primitives of the seal, over libsodium: X25519, HKDF-SHA256 (two
// HMAC-SHA256 steps: libsodium 1.0.18 has no HKDF), XChaCha20-Poly1305 and
// SHA-256.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lib_bug_report::seal {

using Key32 = std::array<uint8_t, 32>;

// Lower-case hexadecimal text of bytes.
std::string to_hex(std::string_view bytes);
std::string to_hex(const Key32& bytes);
std::string sha256_hex(std::string_view bytes);

// Fills `out` from the operating system's random source.
void random_bytes(uint8_t* out, size_t size);

// X25519 of a secret with the base point.
Key32 x25519_public(const Key32& secret);
// X25519 of a secret with a peer's public key; fails for a low-order point
// (an all-zero result).
[[nodiscard]] std::expected<Key32, std::string> x25519(const Key32& secret, const Key32& peer);

// HKDF-SHA256 (RFC 5869): extract with the salt, expand with the info to
// `length` bytes (at most 255 × 32).
std::string hkdf_sha256(std::string_view salt, std::string_view ikm, std::string_view info,
                        size_t length);

// XChaCha20-Poly1305 (IETF): ciphertext followed by the 16-byte tag.
[[nodiscard]] std::expected<std::string, std::string> xchacha20poly1305_encrypt(
    std::string_view plaintext, std::string_view aad, const Key32& key,
    const std::array<uint8_t, 24>& nonce);

// The same in place: `buffer` from `offset` to its end is the plaintext; it
// becomes the ciphertext, and the tag is appended.
[[nodiscard]] std::expected<void, std::string> xchacha20poly1305_encrypt_in_place(
    std::string& buffer, size_t offset, const Key32& key, const std::array<uint8_t, 24>& nonce);

}  // namespace lib_bug_report::seal
