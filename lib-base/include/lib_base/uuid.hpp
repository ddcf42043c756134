#pragma once
// Random version-4 UUIDs: generation, parsing and the text forms.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lib_base {

class Uuid {
  public:
    constexpr Uuid() = default;
    explicit constexpr Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A fresh random version-4 (RFC 4122 variant) UUID: unique and hard to guess, but
    // not a secret (its generator is seeded once per thread from the system's random
    // source); secrets draw from a cryptographic source of their own.
    static Uuid new_v4();
    static constexpr Uuid nil() { return Uuid(); }
    static Uuid from_u64_pair(uint64_t high, uint64_t low);

    // Accepts the hyphenated form ("67e55044-10b1-426f-9247-bb680e5fe0c8"), the
    // 32-digit simple form, a braced hyphenated form and the "urn:uuid:" form;
    // hex digits in either case. The error is a readable message.
    [[nodiscard]] static std::expected<Uuid, std::string> parse(std::string_view text);

    // Lower-case hyphenated form.
    std::string to_string() const;
    // 32 lower-case hexadecimal digits.
    std::string simple() const;

    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    // The two big-endian 64-bit halves.
    uint64_t high() const;
    uint64_t low() const;
    bool is_nil() const { return *this == Uuid(); }
    uint8_t version() const { return bytes_[6] >> 4; }

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    std::array<uint8_t, 16> bytes_{};
};

// A fresh v4 UUID in its hyphenated text form.
std::string new_uuid_string();

}  // namespace lib_base

template <>
struct std::hash<lib_base::Uuid> {
    size_t operator()(const lib_base::Uuid& id) const noexcept {
        return static_cast<size_t>(id.high() ^ (id.low() * 0x9E3779B97F4A7C15ull));
    }
};
