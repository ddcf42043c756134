#include "rid_uri/error.hpp"

#include <fmt/format.h>

namespace rid_uri {

std::string_view to_string(CamError::Kind kind) {
    switch (kind) {
        case CamError::Kind::InvalidArgument:
            return "InvalidArgument";
        case CamError::Kind::InvalidState:
            return "InvalidState";
        case CamError::Kind::Storage:
            return "Storage";
        case CamError::Kind::Load:
            return "Load";
        case CamError::Kind::Cancelled:
            return "Cancelled";
    }
    return "Unknown";
}

std::string CamError::to_string() const {
    if (kind_ == Kind::Cancelled) {
        return "cancelled";
    }
    return message_;
}

std::string CamError::debug_string() const {
    std::string out(rid_uri::to_string(kind_));
    if (kind_ == Kind::Cancelled) {
        return out;
    }
    out += "(\"";
    for (const char c : message_) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                } else {
                    out += c;
                }
        }
    }
    out += "\")";
    return out;
}

}  // namespace rid_uri
