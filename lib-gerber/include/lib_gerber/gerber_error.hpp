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
    // Where the parse stopped: the file's line (from 1) and the statement
    // met there, named and shown as written ("aperture definition
    // %ADD10C,1*%"); line 0 when the failure belongs to no statement.
    uint64_t line = 0;
    std::string statement;

    static GerberError invalid_number(std::string text) {
        return {Kind::InvalidNumber, std::move(text), 0, {}};
    }
    static GerberError message(std::string text) { return {Kind::Message, std::move(text), 0, {}}; }

    // "line 412: aperture definition %ADD125R,0.03260.326*%: invalid number
    // '0.03260.326'" for a failure of a statement; without one,
    // "Invalid numeric value: …" for InvalidNumber, the text itself for
    // Message.
    std::string to_string() const;

    friend bool operator==(const GerberError&, const GerberError&) = default;
};

}  // namespace lib_gerber
