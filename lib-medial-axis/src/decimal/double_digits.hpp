#pragma once
// Digits of formatted doubles, and the fixed-capacity text buffer the
// conversions format into without touching the heap.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lib_medial_axis::decimal {

// A text buffer of fixed capacity: a write that would not fit fails and
// leaves the buffer as it was.
template <size_t Capacity>
class FixedText {
  public:
    bool write_str(std::string_view text) noexcept {
        if (text.size() > Capacity - length_) {
            return false;
        }
        std::memcpy(bytes_ + length_, text.data(), text.size());
        length_ += text.size();
        return true;
    }
    // The character's UTF-8 bytes.
    bool write_char(char32_t c) noexcept {
        char buf[4];
        size_t n = 0;
        if (c < 0x80) {
            buf[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            buf[n++] = static_cast<char>(0xC0 | (c >> 6));
            buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buf[n++] = static_cast<char>(0xE0 | (c >> 12));
            buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            buf[n++] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
            buf[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        return write_str(std::string_view(buf, n));
    }
    std::string_view view() const noexcept { return {bytes_, length_}; }
    size_t size() const noexcept { return length_; }
    static constexpr size_t capacity() noexcept { return Capacity; }

  private:
    char bytes_[Capacity];
    size_t length_ = 0;
};

// The significant digits and exponent of a number in scientific text
// ("1.2345e-05"): at most 17 digits, trailing zeros removed.
struct DoubleDigits {
    size_t count = 0;
    int32_t exponent = 0;
    char digits[17] = {'0', '0', '0', '0', '0', '0', '0', '0', '0',
                       '0', '0', '0', '0', '0', '0', '0', '0'};

    // Reads the digits of `text`; a text longer than 32 bytes reads as empty.
    static DoubleDigits from_format(std::string_view text) noexcept;

    std::string_view significant() const noexcept { return {digits, count}; }
};

}  // namespace lib_medial_axis::decimal
