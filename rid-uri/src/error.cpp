#include "rid_uri/error.hpp"

#include "debug_text.hpp"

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
    out += "(";
    out += debug_quoted(message_);
    out += ")";
    return out;
}

}  // namespace rid_uri
