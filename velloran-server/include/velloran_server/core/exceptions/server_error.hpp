#pragma once
// The error value of route bodies, undoable commands and the request filter:
// an engine error carried unchanged, or one of the server's own failures.
// Which status and error code a failure gets is decided by the code that
// answers, not here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"

namespace velloran_server::core::exceptions {

class ServerError {
  public:
    enum class Kind : uint8_t { Engine, NotFound, InvalidArgument, InvalidState };

    static ServerError engine(rid_uri::CamError error) { return ServerError(std::move(error)); }
    static ServerError not_found(std::string message) {
        return ServerError(Kind::NotFound, std::move(message));
    }
    static ServerError invalid_argument(std::string message) {
        return ServerError(Kind::InvalidArgument, std::move(message));
    }
    static ServerError invalid_state(std::string message) {
        return ServerError(Kind::InvalidState, std::move(message));
    }

    Kind kind() const { return kind_; }
    // The carried engine error; null for the server's own kinds.
    const rid_uri::CamError* engine_error() const { return engine_ ? &*engine_ : nullptr; }
    // Whether the failure came from the engine.
    bool is_engine() const { return kind_ == Kind::Engine; }
    // The display text: the engine error's own, else the message unchanged.
    std::string to_string() const;
    // "lib_cam::Error::<variant>" for engine errors, "Error::<kind>" for the
    // server's own.
    std::string class_name() const;

    friend bool operator==(const ServerError&, const ServerError&) = default;

  private:
    explicit ServerError(rid_uri::CamError error)
        : kind_(Kind::Engine), engine_(std::move(error)) {}
    ServerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::optional<rid_uri::CamError> engine_;
    std::string message_;
};

// The class name of an engine error: "lib_cam::Error::" and the variant name.
std::string engine_class_name(const rid_uri::CamError& error);

// One link of an error's cause chain.
struct ExceptionCause {
    std::string exception_class;
    std::optional<std::string> message;
    friend bool operator==(const ExceptionCause&, const ExceptionCause&) = default;
};

// The most links a cause chain records.
inline constexpr size_t kMaxCauseLinks = 32;

// The error and its underlying errors, outermost first, at most
// kMaxCauseLinks; empty for the server's own kinds.
std::vector<ExceptionCause> cause_chain(const ServerError& error);

}  // namespace velloran_server::core::exceptions
