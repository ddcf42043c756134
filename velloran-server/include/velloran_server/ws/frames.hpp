#pragma once
// The frames of the event stream at /v1/events: what a client sends, read
// into a `ClientFrame` or an exact error message, and what the server sends,
// written from a `ServerFrame` as one compact JSON object with its keys in a
// fixed order and absent optional keys left out.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib_service/clock.hpp"

namespace velloran_server::ws {

// Nesting deeper than this reads as malformed JSON, as for request bodies.
inline constexpr int kMaxFrameDepth = 128;

struct SubscriptionTarget {
    enum class Kind : uint8_t { Project, Library, Projects };
    Kind kind = Kind::Project;
    std::string project_id;  // for Project only

    friend bool operator==(const SubscriptionTarget&, const SubscriptionTarget&) = default;
};

namespace frames {
struct Subscribe {
    SubscriptionTarget target;
};
struct Unsubscribe {
    SubscriptionTarget target;
};
struct Resync {
    std::string project_id;
    int64_t since_revision = 0;  // may be negative
};
struct Pong {};

struct Ack {
    std::string for_type;  // "subscribe", "unsubscribe" or "resync"
    bool ok = true;
    std::optional<std::string> project_id;
    std::optional<std::string> channel;  // "library" or "projects"
    std::optional<int64_t> revision;
};
struct Error {
    std::optional<std::string> for_type;
    std::string code;
    std::string message;
    std::optional<std::string> project_id;
};
struct Ping {
    lib_service::UtcTimestamp time;
};
struct ProjectEventFrame {
    std::string type;
    std::string project_id;
    int64_t revision = 0;
    lib_service::UtcTimestamp time;
    nlohmann::ordered_json data;
};
// Library-channel events and projects-channel broadcasts.
struct ChannelEventFrame {
    std::string type;
    lib_service::UtcTimestamp time;
    nlohmann::ordered_json data;
};
}  // namespace frames

using ClientFrame =
    std::variant<frames::Subscribe, frames::Unsubscribe, frames::Resync, frames::Pong>;
using ServerFrame = std::variant<frames::Ack, frames::Error, frames::Ping,
                                 frames::ProjectEventFrame, frames::ChannelEventFrame>;

// Reads one client text message. The first failure decides the message:
// "empty body", "malformed JSON: …", "frame must be a JSON object",
// "missing required field: type", "resync requires project_id",
// "resync requires integer since_revision",
// `<type> requires project_id or channel="library"|"projects"`,
// "unknown type: <type>".
[[nodiscard]] std::expected<ClientFrame, std::string> parse_client_frame(std::string_view text);

// The compact JSON text of a frame.
std::string encode_server_frame(const ServerFrame& frame);

frames::Ack ack_frame(std::string_view for_type, std::optional<std::string_view> project_id,
                      std::optional<std::string_view> channel, std::optional<int64_t> revision);
frames::Error error_frame(std::optional<std::string_view> for_type, std::string_view code,
                          std::string_view message, std::optional<std::string_view> project_id);

}  // namespace velloran_server::ws
