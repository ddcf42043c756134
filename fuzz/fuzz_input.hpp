#pragma once
// Reading structured values from a fuzzer's bytes: each read takes what it
// needs from the front and yields zeros once the bytes run out.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velloran_fuzz {

// Decimal and binary scales that the geometry harnesses put their grid
// coordinates under (geometry is scale-free).
inline constexpr double kScales[] = {1e-4, 0.001, 0.07, 0.3, 1, 2.5, 123.456, 1e4};

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return size_ - pos_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::int16_t int16() {
        const auto lo = static_cast<std::uint16_t>(byte());
        const auto hi = static_cast<std::uint16_t>(byte());
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }

    // Any double, NaN and infinities included.
    double raw_double() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
        }
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // The rest as text.
    std::string_view rest() {
        const std::string_view text(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return text;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace velloran_fuzz
