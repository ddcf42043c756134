/*
 * Renders an error as text, with its kind as a prefix except for parse errors, which give the bare
 * message.
 */
#include "lib_svg/svg_error.hpp"

namespace lib_svg {

std::string SvgError::to_string() const {
    switch (kind) {
        case Kind::InvalidArgument:
            return "invalid argument: " + message;
        case Kind::InvalidState:
            return "invalid state: " + message;
        case Kind::Parse:
            break;
    }
    return message;
}

}  // namespace lib_svg
