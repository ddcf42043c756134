#pragma once
// The error value of the Gerber reader.

#include <cstdint>
#include <string>
#include <utility>

namespace lib_gerber {

struct GerberError {
    enum class Kind : uint8_t { InvalidNumber = 0, Message = 1 };

    Kind kind = Kind::Message;
    std::string text;

    static GerberError invalid_number(std::string text) {
        return {Kind::InvalidNumber, std::move(text)};
    }
    static GerberError message(std::string text) { return {Kind::Message, std::move(text)}; }

    // "Invalid numeric value: …" for InvalidNumber, the text itself for Message.
    std::string to_string() const;

    friend bool operator==(const GerberError&, const GerberError&) = default;
};

}  // namespace lib_gerber
