#pragma once
// The error value of every fallible operation of the SVG module.

#include <cstdint>
#include <string>

namespace lib_svg {

struct SvgError {
    enum class Kind : uint8_t { InvalidArgument = 0, InvalidState = 1, Parse = 2 };

    Kind kind = Kind::Parse;
    std::string message;

    static SvgError invalid_argument(std::string message) {
        return {Kind::InvalidArgument, std::move(message)};
    }
    static SvgError invalid_state(std::string message) {
        return {Kind::InvalidState, std::move(message)};
    }
    static SvgError parse(std::string message) { return {Kind::Parse, std::move(message)}; }

    // "invalid argument: …", "invalid state: …", or a parse message alone.
    std::string to_string() const;

    friend bool operator==(const SvgError&, const SvgError&) = default;
};

}  // namespace lib_svg
