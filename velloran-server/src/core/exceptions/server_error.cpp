#include "velloran_server/core/exceptions/server_error.hpp"

namespace velloran_server::core::exceptions {

std::string engine_class_name(const rid_uri::CamError& error) {
    return "lib_cam::Error::" + std::string(rid_uri::to_string(error.kind()));
}

std::string ServerError::to_string() const {
    return engine_ ? engine_->to_string() : message_;
}

std::string ServerError::class_name() const {
    switch (kind_) {
        case Kind::Engine:
            return engine_class_name(*engine_);
        case Kind::NotFound:
            return "Error::NotFound";
        case Kind::InvalidArgument:
            return "Error::InvalidArgument";
        case Kind::InvalidState:
            return "Error::InvalidState";
    }
    return "error";
}

std::vector<ExceptionCause> cause_chain(const ServerError& error) {
    std::vector<ExceptionCause> causes;
    // Links are recognised by their type: an engine error is named by its
    // variant. CamError carries no underlying error, so its chain ends after
    // the first link.
    const rid_uri::CamError* link = error.engine_error();
    while (link && causes.size() < kMaxCauseLinks) {
        causes.push_back({engine_class_name(*link), link->to_string()});
        link = nullptr;
    }
    return causes;
}

}  // namespace velloran_server::core::exceptions
