#pragma once
// The engine's error value. Every fallible call of the CAM engine answers
// std::expected<T, CamError>; the server turns the kind into an error body.

#include <expected>
#include <string>
#include <string_view>

#include "lib_medial_axis/error.hpp"
#include "lib_polygon/polygon_error.hpp"

namespace rid_uri {

class CamError {
  public:
    // The stored codes of the kinds, in this order.
    enum class Kind : int {
        InvalidArgument = 0,
        InvalidState = 1,
        Storage = 2,
        Load = 3,
        Cancelled = 4
    };

    static CamError invalid_argument(std::string message) {
        return CamError(Kind::InvalidArgument, std::move(message));
    }
    static CamError invalid_state(std::string message) {
        return CamError(Kind::InvalidState, std::move(message));
    }
    static CamError storage(std::string message) {
        return CamError(Kind::Storage, std::move(message));
    }
    static CamError load(std::string message) { return CamError(Kind::Load, std::move(message)); }
    static CamError cancelled() { return CamError(Kind::Cancelled, {}); }
    // A geometry failure met while the engine computed something: InvalidState
    // carrying the polygon error's own text.
    static CamError from_polygon_error(const lib_polygon::PolygonError& error) {
        return invalid_state(error.to_string());
    }
    // A medial-axis failure: InvalidState carrying "invalid argument: ",
    // "invalid state: " or "computation failed: " and the error's message.
    static CamError from_medial_axis_error(const lib_medial_axis::MedialAxisApiError& error) {
        return invalid_state(error.to_string());
    }

    Kind kind() const { return kind_; }
    // The carried message; empty for Cancelled.
    const std::string& message() const { return message_; }
    // The display text: the message, or "cancelled" for Cancelled.
    std::string to_string() const;
    // The debug text: the variant name, then the message as a quoted, escaped
    // string literal in parentheses (Cancelled is its name alone).
    std::string debug_string() const;

    friend bool operator==(const CamError&, const CamError&) = default;

  private:
    CamError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

std::string_view to_string(CamError::Kind kind);

template <typename T>
using CamResult = std::expected<T, CamError>;

}  // namespace rid_uri
