/*
 * Wraps libsodium calls so that the sealing code can pass strings and 32-byte keys instead of C
 * buffers. The public functions that call libsodium go through ensure_sodium first, while
 * hmac_sha256 relies on hkdf_sha256 having done so. Key agreement and encryption report failure as
 * text in std::expected; the other functions have no error result.
 */
#include "seal/crypto.hpp"

#include <cassert>

#include <sodium.h>

namespace lib_bug_report::seal {

namespace {

// The function-local static runs sodium_init on the first call, and C++ makes other threads wait
// until that has finished.
void ensure_sodium() {
    // sodium_init is safe to call from several threads and more than once.
    [[maybe_unused]] static const int ready = sodium_init();
    assert(ready >= 0);
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The init, update and final form takes a key of any length, which HKDF needs because its salt
// need not be 32 bytes.
std::string hmac_sha256(std::string_view key, std::string_view message) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, bytes_of(key), key.size());
    crypto_auth_hmacsha256_update(&state, bytes_of(message), message.size());
    std::string out(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
    // The state is derived from the key, so it is wiped before the stack is reused.
    sodium_memzero(&state, sizeof state);
    return out;
}

}  // namespace

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F would shift to a negative index; as unsigned,
        // 0xA7 gives 'a' and then '7'.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string to_hex(const Key32& bytes) {
    return to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string sha256_hex(std::string_view bytes) {
    ensure_sodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes_of(bytes), bytes.size());
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

void random_bytes(uint8_t* out, size_t size) {
    ensure_sodium();
    randombytes_buf(out, size);
}

Key32 x25519_public(const Key32& secret) {
    ensure_sodium();
    Key32 out{};
    crypto_scalarmult_base(out.data(), secret.data());
    return out;
}

std::expected<Key32, std::string> x25519(const Key32& secret, const Key32& peer) {
    ensure_sodium();
    Key32 out{};
    if (crypto_scalarmult(out.data(), secret.data(), peer.data()) != 0)
        return std::unexpected("the intake's key is a low-order point (no shared secret)");
    return out;
}

std::string hkdf_sha256(std::string_view salt, std::string_view ikm, std::string_view info,
                        size_t length) {
    assert(length <= 255 * 32);
    ensure_sodium();
    std::string prk = hmac_sha256(salt, ikm);
    std::string out;
    std::string block;
    // Each round adds 32 bytes: a length of 40 takes two rounds, and the 64 bytes are cut to 40
    // below. At the largest length, 8160, the 255th round ends the loop just as the one-byte
    // counter wraps.
    for (uint8_t counter = 1; out.size() < length; ++counter) {
        // The block is empty in the first round, so that message is the info and the byte 1; later
        // ones begin with the previous block.
        std::string message = block;
        message.append(info);
        message.push_back(static_cast<char>(counter));
        block = hmac_sha256(prk, message);
        out += block;
    }
    sodium_memzero(prk.data(), prk.size());
    out.resize(length);
    return out;
}

std::expected<std::string, std::string> xchacha20poly1305_encrypt(
    std::string_view plaintext, std::string_view aad, const Key32& key,
    const std::array<uint8_t, 24>& nonce) {
    ensure_sodium();
    if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX)
        return std::unexpected("aead::Error");
    std::string out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(out.data()), &written, bytes_of(plaintext),
            plaintext.size(), aad.empty() ? nullptr : bytes_of(aad), aad.size(), nullptr,
            nonce.data(), key.data()) != 0)
        return std::unexpected("aead::Error");
    out.resize(written);
    return out;
}

std::expected<void, std::string> xchacha20poly1305_encrypt_in_place(
    std::string& buffer, size_t offset, const Key32& key, const std::array<uint8_t, 24>& nonce) {
    ensure_sodium();
    // The offset must not be past the end of the buffer, since this subtraction is unsigned. The
    // length is taken before the resize, so the room for the tag is not encrypted as plaintext.
    const size_t length = buffer.size() - offset;
    if (length > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX)
        return std::unexpected("aead::Error");
    buffer.resize(buffer.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // Taken after the resize, which may move the buffer.
    auto* data = reinterpret_cast<unsigned char*>(buffer.data() + offset);
    unsigned long long written = 0;
    // libsodium encrypts in place when the output is the input.
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(data, &written, data, length, nullptr, 0,
                                                   nullptr, nonce.data(), key.data()) != 0)
        return std::unexpected("aead::Error");
    return {};
}

}  // namespace lib_bug_report::seal
